// The video editor's side of an assistant's studio job: it tells the agent page which recording it
// shows, takes the requests for that recording, and answers each once, after its `taken`.
import { useEffect, useRef } from "preact/hooks";

import { renameRecording } from "../../library/recordings";
import { ai, EVENTS, listen, type Unlisten } from "../../runtime/os";
import { reduce, type Action } from "../video";
import { type VideoDocument } from "../../model/document";
import { canonicalJson, storedForm } from "../../model/stored";
import { pageReaders, readEditResources, type EditReaders } from "./reading";
import { buildEditSteps, EditRefusal, type BuiltSteps } from "./steps";

export const SAVE_WAIT_MS = 2_000;

export const HISTORY_TEXTS = {
  undo: "There is nothing to undo in this recording.",
  redo: "There is nothing to redo in this recording.",
} as const;

export const UNCHANGED_TEXT = "That changes nothing in this recording. describe_recording shows how it is now.";

export type AnswerFields = Record<string, unknown>;
export type Way = "undo" | "redo";

/** A request kind the video editor hands to another part of the studio (export, captions, voice-over). */
export type RecordingHandler = (request: Record<string, unknown>, answer: (fields: AnswerFields) => void) => void;

export interface VideoAgentEditor {
  /** The document as it is now. */
  present(): VideoDocument;
  history: { can(way: Way): boolean; press(way: Way): void };
  /** The recording's pointer is not part of the picture, so its look can be changed. */
  cursorEditable: boolean;
  /** Settles when the document as it is now has been saved. */
  saved(): Promise<void>;
  /** Renames the recording in the library. */
  rename?: (name: string) => Promise<unknown>;
  export?: RecordingHandler;
  publish?: RecordingHandler;
  subtitles?: RecordingHandler;
  voiceOver?: RecordingHandler;
  transcribe?: RecordingHandler;
  /** The camera picture's size, once it has loaded. */
  cameraSize?: () => { width: number; height: number } | null;
  /** The studio's file reads for an edit; the page's own where left out. */
  readers?: Partial<EditReaders>;
}

export interface VideoReceiver {
  recordingId: string;
  dispatch(action: Action): void;
  /** Run after an edit was dispatched (ends the gesture so the edit is one undo step). */
  afterEdit(): void;
  editor: VideoAgentEditor;
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

const reply = (jobId: string, fields: AnswerFields) => void ai.studioReply({ jobId, ...fields }).catch(() => undefined);

function savedWithin(editor: VideoAgentEditor, ms: number): Promise<void> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<void>((resolve) => (timer = setTimeout(resolve, ms)));
  return Promise.race([editor.saved().catch(() => undefined), limit]).finally(() => clearTimeout(timer));
}

async function pressHistory(receiver: VideoReceiver, way: Way): Promise<AnswerFields> {
  const { editor } = receiver;
  if (!editor.history.can(way)) return { error: HISTORY_TEXTS[way] };
  editor.history.press(way);
  await savedWithin(editor, SAVE_WAIT_MS);
  return {};
}

/** Checks the steps on a copy of the document: a request that changes nothing is refused. */
function checkSteps(doc: VideoDocument, built: BuiltSteps): void {
  // A request with no step (opening the recording, or only a new name) changes nothing on purpose.
  if (built.steps.length === 0) return;
  const after = reduce(doc, { type: "AGENT_STEPS", steps: built.steps });
  // A step may rebuild an item with the values it had; what would be saved is what counts.
  const same = after === doc || canonicalJson(storedForm(after)) === canonicalJson(storedForm(doc));
  if (same) throw new EditRefusal(UNCHANGED_TEXT, "failed");
}

async function applyEdit(receiver: VideoReceiver, edit: Record<string, unknown>): Promise<AnswerFields> {
  const { editor } = receiver;
  const cameraSize = editor.cameraSize?.() ?? undefined;
  const context = () => {
    const present = editor.present();
    return {
      cursorEditable: editor.cursorEditable,
      zoomFeel: present.zoomFeel,
      present,
      resources: cameraSize ? { cameraSize } : undefined,
    };
  };
  // Built once before anything is read, so an argument the document refuses reads no file.
  buildEditSteps(edit, context());
  const readers = { ...pageReaders, ...(editor.readers ?? {}) };
  const resources = await readEditResources(edit, editor.present(), readers);
  const present = editor.present();
  const built = buildEditSteps(edit, {
    ...context(),
    resources: { ...resources, ...(cameraSize ? { cameraSize } : {}) },
  });
  checkSteps(present, built);
  if (built.steps.length > 0) {
    receiver.dispatch({ type: "AGENT_STEPS", steps: built.steps });
    receiver.afterEdit();
    await savedWithin(editor, SAVE_WAIT_MS);
  }
  if (built.name !== undefined) {
    const rename = editor.rename ?? ((name: string) => renameRecording(receiver.recordingId, name));
    await rename(built.name).catch(() => undefined);
  }
  return built.added.length > 0 ? { added: built.added } : {};
}

const KINDS = ["export", "publish", "subtitles", "history", "voiceOver", "transcribe"] as const;

/** Handles one request; answers nothing for a request about another recording. */
export function receiveRecordingJob(receiver: VideoReceiver, payload: unknown): void {
  if (!isObject(payload) || typeof payload.jobId !== "string") return;
  if (payload.recordingId !== receiver.recordingId) return;
  const jobId = payload.jobId;
  reply(jobId, { taken: true });
  const kind = KINDS.find((key) => payload[key] !== undefined);
  const answerOnce = (() => {
    let sent = false;
    return (fields: AnswerFields) => {
      if (sent) return;
      sent = true;
      reply(jobId, fields);
    };
  })();
  const handled: Promise<AnswerFields | null> = (async () => {
    if (kind === "history") {
      const way = payload.history === "redo" ? "redo" : payload.history === "undo" ? "undo" : null;
      if (!way) return { error: HISTORY_TEXTS.undo };
      return pressHistory(receiver, way);
    }
    if (kind !== undefined) {
      const handler = receiver.editor[kind];
      // No sentence: the assistant hears the failure code's own.
      if (!handler) return { error: "" };
      // The handler answers when its work ends, which may be long after this returns.
      handler(payload, answerOnce);
      return null;
    }
    return applyEdit(receiver, isObject(payload.edit) ? payload.edit : {});
  })();
  void handled.then(
    (fields) => fields && answerOnce(fields),
    (failure: unknown) => {
      if (failure instanceof EditRefusal) answerOnce({ error: failure.message, code: failure.code });
      else {
        console.error("An assistant's recording edit failed:", failure);
        answerOnce({ error: "" });
      }
    },
  );
}

/** Starts listening for requests and reports the recording ready once listening. */
export async function startVideoReceiver(receiver: () => VideoReceiver): Promise<Unlisten> {
  const stop = await listen<unknown>(EVENTS.aiStudioJob, (payload) => receiveRecordingJob(receiver(), payload));
  await ai.studioReady(receiver().recordingId).catch(() => undefined);
  return stop;
}

/** The video editor's hook: listens while `loaded` is true for this recording. */
export function useAgentJobs(
  recordingId: string,
  loaded: boolean,
  dispatch: (action: Action) => void,
  afterEdit: () => void,
  editor: VideoAgentEditor,
): void {
  const current = useRef<VideoReceiver>({ recordingId, dispatch, afterEdit, editor });
  current.current = { recordingId, dispatch, afterEdit, editor };
  useEffect(() => {
    if (!loaded || recordingId === "") return;
    let stop: Unlisten | null = null;
    let live = true;
    void startVideoReceiver(() => current.current).then(
      (unlisten) => (live ? (stop = unlisten) : unlisten()),
      (failure: unknown) => console.warn("studio: assistant jobs not heard", failure),
    );
    return () => {
      live = false;
      stop?.();
    };
  }, [recordingId, loaded]);
}
