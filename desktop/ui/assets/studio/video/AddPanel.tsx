// What a person adds at the playhead: a zoom, a text, a shade, a mark of a kind, or a music or narration
// file. Each addition is one undo step and leaves the new item selected, ready to be moved or trimmed.
import { useEffect, useState } from "preact/hooks";

import type { Ms, VideoDocument } from "../../model/document";
import { files } from "../../runtime/os";
import { pickedFiles } from "../imports/picked";
import { addedSound, pageReaders, type EditReaders } from "../relay/reading";
import { EditRefusal, placedSound } from "../relay/steps";
import type { Action } from "./actions";
import { TOOL_NOTE, type HeldTool } from "./markTools";

export const ADD_TEXTS = {
  zoom: "Add zoom",
  text: "Add text",
  shade: "Add shade",
  mark: "Add mark",
  markKind: "Mark",
  music: "Add music…",
  adding: "Adding the sound…",
} as const;

/** The marks a person places with one press; a pen is drawn on the stage, a picture is dropped or picked. */
export const ADDED_MARKS = [
  ["arrow", "Arrow"],
  ["box", "Box"],
  ["ellipse", "Ellipse"],
  ["highlight", "Highlight"],
  ["spotlight", "Spotlight"],
  ["blur", "Blur"],
  ["step", "Step"],
  ["magnify", "Magnifier"],
] as const;
export type AddedMark = (typeof ADDED_MARKS)[number][0];

/** The Mark list: the one-press marks, then the pen, which the Add mark button picks up to draw with. */
export const MARK_CHOICES = [...ADDED_MARKS, ["pen", "Pen"]] as const;
type MarkChoice = (typeof MARK_CHOICES)[number][0];

export type Addition = { kind: "zoom" | "text" | "shade" } | { kind: "mark"; mark: AddedMark };

/** The action that adds one item at the playhead. */
export function additionAt(addition: Addition, atMs: Ms): Action {
  switch (addition.kind) {
    case "zoom":
      return { type: "ADD_ZOOM", atMs };
    case "text":
      return { type: "ADD_OVERLAY", atMs };
    case "shade":
      return { type: "ADD_SHADE", atMs };
    case "mark":
      return { type: "ADD_ANNOTATION", kind: addition.mark, atMs };
  }
}

/**
 * Reads a picked sound file, writes it beside the recording and answers the action that places it at
 * the playhead; the sentence the person is told when it cannot be read.
 */
export async function musicAt(
  picked: unknown,
  doc: VideoDocument,
  playhead: Ms,
  readers: EditReaders = pageReaders,
): Promise<{ action: Action } | { message: string }> {
  try {
    const read = await addedSound(picked, doc, readers);
    return { action: { type: "ADD_AUDIO", clip: placedSound(read, playhead, doc) } };
  } catch (failure) {
    if (failure instanceof EditRefusal) return { message: failure.message };
    throw failure;
  }
}

export function AddPanel({
  doc,
  playhead,
  dispatch,
  endGesture,
  say,
  tool,
  holdTool,
}: {
  doc: VideoDocument;
  playhead: Ms;
  dispatch: (action: Action) => void;
  endGesture: () => void;
  say: (text: string) => void;
  /** The mark tool held on the stage (picked up with its letter or here), null when none is. */
  tool: HeldTool | null;
  holdTool: (tool: HeldTool | null) => void;
}) {
  const [picked, setMark] = useState<MarkChoice>("arrow");
  // A tool picked up with its letter becomes the list's choice, and stays it once put down.
  useEffect(() => {
    if (tool !== null) setMark(tool);
  }, [tool]);
  const mark = tool ?? picked;
  const penHeld = tool === "pen";
  const [adding, setAdding] = useState(false);
  const add = (addition: Addition) => {
    dispatch(additionAt(addition, playhead));
    endGesture();
  };
  const music = async () => {
    const [file] = pickedFiles(await files.pick("audio").catch(() => []));
    if (!file) return;
    setAdding(true);
    try {
      const outcome = await musicAt(file, doc, playhead);
      if ("message" in outcome) return say(outcome.message);
      dispatch(outcome.action);
      endGesture();
    } finally {
      setAdding(false);
    }
  };
  return (
    <section class="video-add" aria-label="Add">
      <h3>Add at the playhead</h3>
      <div class="video-add-row">
        <button type="button" onClick={() => add({ kind: "zoom" })}>
          {ADD_TEXTS.zoom}
        </button>
        <button type="button" onClick={() => add({ kind: "text" })}>
          {ADD_TEXTS.text}
        </button>
        <button type="button" onClick={() => add({ kind: "shade" })}>
          {ADD_TEXTS.shade}
        </button>
      </div>
      <div class="video-add-row">
        <select
          aria-label={ADD_TEXTS.markKind}
          value={mark}
          onChange={(event) => {
            const choice = event.currentTarget.value as MarkChoice;
            setMark(choice);
            if (choice !== tool) holdTool(null);
          }}
        >
          {MARK_CHOICES.map(([id, name]) => (
            <option key={id} value={id}>
              {name}
            </option>
          ))}
        </select>
        {mark === "pen" ? (
          <button
            type="button"
            aria-pressed={penHeld}
            title={TOOL_NOTE}
            onClick={() => holdTool(penHeld ? null : "pen")}
          >
            {ADD_TEXTS.mark}
          </button>
        ) : (
          <button type="button" onClick={() => add({ kind: "mark", mark })}>
            {ADD_TEXTS.mark}
          </button>
        )}
        <button type="button" disabled={adding} onClick={() => void music()}>
          {adding ? ADD_TEXTS.adding : ADD_TEXTS.music}
        </button>
      </div>
    </section>
  );
}
