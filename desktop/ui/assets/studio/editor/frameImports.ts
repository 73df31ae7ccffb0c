// Pictures that come into the picture editor: a frame duplicated, pictures brought in as new frames (the
// button, a drop, a paste) and pictures dropped onto the shown picture as placed marks. Each runs one at
// a time and says what it made, skipped or could not do in the page's note.
import { useCallback, useRef, type Dispatch } from "preact/hooks";

import { OPEN_SHOTS_KEY } from "../../library/keys";
import { readHistory } from "../../library/screenshots";
import { normaliseAnnotations } from "../../model/marks";
import { kv } from "../../runtime/kv";
import { files } from "../../runtime/os";
import { frameKey } from "../edits/load";
import { fromPicked, isHandle, pickedFiles, type Source } from "../imports/picked";
import { notAPictureText } from "../imports/picture";
import { keepPlacedPicture, placedBox } from "../imports/placed";
import { importPictures, skippedText } from "../imports/several";
import { readOpenSet, type EditorDocument } from "./editorHooks";
import type { PageEvent } from "./editorModel";
import { appendFrames, DUPLICATE_FAILED, duplicatedText, duplicateFrame, writeOpenSet } from "./frames";
import { TILT_NOTE, type PictureSpace, type Point } from "./pointer";
import { addAnnotation, addFrameCopy, select, settle, type Annotation } from "./state";

type Incoming = readonly (() => Promise<Source>)[];

const messageOf = (failure: unknown) => (failure instanceof Error ? failure.message : String(failure));

/**
 * The import flows of the editor. `canvas` gives the shown picture's space and tilt once it is drawn
 * (null before): a drop on the picture before then comes in as new frames.
 */
export function useFrameImports(
  doc: EditorDocument,
  say: Dispatch<PageEvent>,
  newId: () => string,
  canvas: () => { space: PictureSpace; tilted: boolean } | null,
) {
  const { latest, put, apply, sources, knownHistory } = doc;
  const note = (text: string | null) => say({ type: "note", note: text });

  // Duplicating a frame copies files: one at a time, the copy shown once everything is stored.
  const copying = useRef(false);
  const copyFrame = useCallback(
    async (index: number) => {
      const state = latest.current;
      const frame = state?.frames[index];
      const parts = frame && state ? state.parts[frameKey(frame)] : undefined;
      if (!state || !frame || !parts || copying.current) return;
      copying.current = true;
      try {
        const made = await duplicateFrame(
          frame,
          parts,
          state.look,
          state.frames.map((f) => f.label ?? ""),
        );
        sources.current.set(frameKey(made.frame), made.src);
        const now = settle(latest.current ?? state);
        const added = addFrameCopy(frameKey(frame), made.frame)(now);
        put({ ...added, parts: { ...added.parts, [frameKey(made.frame)]: made.parts } });
        const entry = { id: made.frame.id, url: "", label: made.label, dataUrl: made.src, filename: made.label };
        await writeOpenSet(added.frames, new Map([[frameKey(made.frame), entry]]));
        const { thumbnail } = made;
        if (thumbnail && made.frame.id) say({ type: "thumbnails", thumbnails: [[made.frame.id, thumbnail]] });
        note(duplicatedText(made.label));
      } catch {
        note(DUPLICATE_FAILED);
      } finally {
        copying.current = false;
      }
    },
    [put],
  );

  // Pictures brought in (the button, a drop, a paste) become frames after the ones there are: one batch
  // at a time, what was skipped or failed said in the note.
  const addingNow = useRef(false);
  const addPictures = useCallback(
    async (incoming: Incoming) => {
      if (incoming.length === 0 || addingNow.current) return;
      addingNow.current = true;
      say({ type: "adding", adding: true });
      try {
        const stored = readOpenSet((await kv.local.get(OPEN_SHOTS_KEY))[OPEN_SHOTS_KEY]);
        const openNames = [...(latest.current?.frames ?? []), ...stored].map((f) => f.filename);
        const made = await importPictures(incoming, openNames);
        const said = [skippedText(made.skipped), ...made.failures].filter((t): t is string => t !== null);
        note(said.length > 0 ? said.join(" ") : null);
        if (made.pages.length === 0 || !latest.current) return;
        for (const page of made.pages) sources.current.set(frameKey(page), page.dataUrl);
        for (const page of made.pages) if (page.id) knownHistory.current?.add(page.id);
        const next = appendFrames(latest.current, made.pages);
        put(next);
        await writeOpenSet(next.frames, new Map(made.pages.map((page) => [frameKey(page), page])));
        const history = await readHistory().catch(() => []);
        const added = new Set(made.pages.map((page) => page.id));
        const shown = history.flatMap((r) =>
          added.has(r.id) && r.thumbnail ? [[r.id, r.thumbnail] as [string, string]] : [],
        );
        say({ type: "thumbnails", thumbnails: shown });
      } catch {
        say({ type: "failed", failed: "The frames could not be saved." });
      } finally {
        addingNow.current = false;
        say({ type: "adding", adding: false });
      }
    },
    [put],
  );
  const chooseImages = useCallback(async () => {
    let picked;
    try {
      picked = pickedFiles(await files.pick("image", true));
    } catch (failure) {
      note(messageOf(failure));
      return;
    }
    await addPictures(picked.map((file) => () => fromPicked(file)));
  }, [addPictures]);

  // Pictures dropped on the shown picture are placed on it, each centred where it was let go.
  const placePictures = useCallback(
    async (incoming: Incoming, at: Point) => {
      const now = latest.current;
      const frame = now?.frames[now.active];
      const shown = canvas();
      if (!now || !frame?.id || !shown) return addPictures(incoming);
      if (shown.tilted) return note(TILT_NOTE);
      const key = frameKey(frame);
      const marks: Annotation[] = [];
      const failures: string[] = [];
      for (const next of incoming) {
        try {
          const source = await next();
          if (isHandle(source)) throw new Error(notAPictureText(source.name));
          const image = await keepPlacedPicture(source, frame.id);
          const box = placedBox(at, image.aspect, shown.space.width / shown.space.height);
          const made = normaliseAnnotations([{ id: newId(), kind: "image", ...box, image }])[0];
          if (made) marks.push(made as Annotation);
        } catch (failure) {
          failures.push(messageOf(failure));
        }
      }
      note(failures.length > 0 ? failures.join(" ") : null);
      if (marks.length > 0)
        apply((s) => select(marks.map((m) => m.id))(marks.reduce((acc, m) => addAnnotation(key, m)(acc), s)));
    },
    [addPictures, apply, newId],
  );

  return { copyFrame, addPictures, chooseImages, placePictures };
}
