// The picture editor as the assistant's requests reach it: its frames, undo and redo, opening a
// screenshot, and the screenshot changes run through the editor's own actions, each committed as
// one change of the editor's state and saved at once.
import { HISTORY_KEY, PINNED_KEY, pictureKey } from "../../library/keys";
import { deleteScreenshots } from "../../library/screenshots";
import { kv } from "../../runtime/kv";
import { mediaUrl } from "../../runtime/mediaDirectory";
import type { Picture } from "../../picture/backdrop";
import { loadFrameAssets, waitForFonts, type AssetLoader } from "../../picture/assets";
import { frameLayout, renderFrame, type FrameInput } from "../../picture/frame";
import { pictureFileName, storedPictureName } from "../../save/names";
import {
  encodePicture,
  loadShotExport,
  pictureExtension,
  scaledSize,
  zipFileName,
  zipPictures,
  type PictureCanvas,
} from "../../save/picture";
import { copyPngBytes, isSaveCanceled, saveBytes } from "../../save/save";
import { media, wallpapers } from "../../runtime/os";
import { readOneDocument, frameKey, type Frame } from "../edits/load";
import { LOGO_UNDECODABLE, LOGO_UNREAD, pageLogoDeps, pickLogo, type LogoDeps } from "../editor/logo";
import { pictureSize } from "../../capture/pictureUrl";
import { fromPicked, isHandle, pickedFiles } from "../imports/picked";
import { keepPlacedPicture, type PlaceParts } from "../imports/placed";
import { writePieces } from "../imports/write";
import { duplicateFrame, writeOpenSet } from "../editor/frames";
import { canRedo, canUndo, change, emptyParts, redo, undo, type EditorState } from "../editor/state";
import { PICTURE_TEXTS, ShotRefusal, type AnswerFields, type PictureAgentEditor } from "./picture";
import { liveShotSheetHost, shotPublishHandler } from "./publish";
import {
  annotateShot,
  decorateShot,
  editShot,
  exportShot,
  framesShot,
  shownFrames,
  type Opening,
  type Outcome,
  type ExportParts,
  type PictureSize,
} from "./shots";

export interface ShotHost {
  /** The editor's latest state. */
  latest: () => EditorState | null;
  /** Puts a new state in place (and on screen). */
  put: (state: EditorState) => void;
  /** Where each frame's picture loads from, by frame key. */
  sources: Map<string, string>;
  newId: () => string;
  /** Saves the state's edits now. */
  save: (state: EditorState) => Promise<void>;
  /** A picture, decoded, by where it loads from. */
  loadPicture: (src: string) => Promise<Picture>;
  /** Keeps a picked picture placed on the capture with that id; the page's own when left out. */
  keepPicture?: (picture: Record<string, unknown>, captureId: string) => Promise<Record<string, unknown>>;
  /** Reads a picked file as the watermark's logo; the Watermark panel's checks when left out. */
  readLogo?: (picked: Record<string, unknown>) => Promise<string>;
}

/**
 * A picked file as the watermark's logo, through the Watermark panel's own checks (at most 512 KB, a
 * picture that decodes); a refusal carries the panel's text.
 */
export async function pickedLogo(picked: Record<string, unknown>, deps: LogoDeps = pageLogoDeps): Promise<string> {
  const outcome = await pickLogo({ ...deps, pick: async () => [picked] });
  if (outcome && "url" in outcome) return outcome.url;
  // A file that cannot be read is, to the assistant, a logo that could not be read.
  throw new ShotRefusal(outcome && outcome.note !== LOGO_UNREAD ? outcome.note : LOGO_UNDECODABLE, "invalid");
}

/**
 * A picked picture kept beside the capture's file as a dropped one is, with its size in pixels so it
 * can be placed at its own size.
 */
async function keepPickedPicture(picture: Record<string, unknown>, captureId: string) {
  const [file] = pickedFiles([picture.picked]);
  if (!file) throw new Error("no picked file");
  const source = await fromPicked(file);
  if (isHandle(source)) throw new Error("not a picture");
  let pixels: { width: number; height: number } | null = null;
  const parts: PlaceParts = {
    names: async () => (await media.list()).map((entry) => entry.name),
    size: async (bytes, type) => (pixels = await pictureSize(bytes, type)),
    write: (name, bytes) => writePieces(name, bytes),
  };
  const image = await keepPlacedPicture(source, captureId, parts);
  return { ...image, ...(pixels ? { pixels } : {}) };
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/** A screenshot's record ready to open as a frame: pinned first, then the history. */
async function lookupScreenshot(id: string): Promise<Opening | null> {
  const stored = await kv.local.get([PINNED_KEY, HISTORY_KEY, pictureKey(id)]);
  const find = (key: string) =>
    (Array.isArray(stored[key]) ? (stored[key] as unknown[]) : []).find(
      (r): r is Record<string, unknown> => isObject(r) && r.id === id,
    );
  const record = find(PINNED_KEY) ?? find(HISTORY_KEY);
  if (!record) return null;
  const label = typeof record.label === "string" ? record.label : "";
  const kept = stored[pictureKey(id)];
  const src = typeof record.file === "string" ? mediaUrl(record.file) : typeof kept === "string" ? kept : "";
  const url = typeof record.url === "string" ? record.url : "";
  if (src === "" && url === "") return null;
  const doc = await readOneDocument(id).catch(() => null);
  const parts = doc
    ? {
        annotations: doc.annotations as Opening["parts"]["annotations"],
        crop: doc.crop,
        transform: doc.transform,
        shapes: doc.shapes,
        subjectOutline: doc.subjectOutline,
      }
    : emptyParts();
  const frame: Frame = { id, url, label, filename: label };
  return { frame, src: src || url, parts };
}

const pageCanvas = (width: number, height: number): PictureCanvas => {
  const canvas = document.createElement("canvas");
  canvas.width = Math.max(1, Math.round(width));
  canvas.height = Math.max(1, Math.round(height));
  return canvas;
};

/** What an export draws from, loaded as the editor's own Save loads it. */
const outputLoader = (host: ShotHost): AssetLoader => ({
  loadPicture: host.loadPicture,
  mediaUrl,
  fonts: () => waitForFonts(),
  async wallpaperUrl(file) {
    await wallpapers.fetch(file);
    return mediaUrl(`wallpapers/${file}`);
  },
});

/** Saving as the editor's own Save does: the person's settings, the export folder, the save panel. */
function exportParts(host: ShotHost): ExportParts {
  return {
    settings: loadShotExport,
    render: async (frame, parts, look, settings) => {
      const src = host.sources.get(frameKey(frame));
      if (!src) throw new Error("no picture");
      const label = frame.label || frame.filename || "Screenshot";
      const input: FrameInput = { look, ...parts, label };
      // As the editor's own Save: the text faces, the wallpaper, the logo, placed pictures and patterns.
      const assets = await loadFrameAssets(input, await host.loadPicture(src), outputLoader(host));
      const layout = frameLayout(input, assets);
      const canvas = pageCanvas(layout.canvasWidth, layout.canvasHeight);
      const ctx = canvas.getContext("2d");
      if (!ctx) throw new Error("no canvas");
      renderFrame(ctx, input, assets, canvas.width / layout.canvasWidth);
      const solid = look.backdropEnabled !== false && (look.type === "solid" || look.type === "custom_solid");
      const bytes = encodePicture(canvas, settings, {
        makeCanvas: pageCanvas,
        solidBackdrop: solid && typeof look.solidColor === "string" ? look.solidColor : null,
      });
      const size = scaledSize(canvas.width, canvas.height, settings.scale);
      const name = pictureFileName(storedPictureName(label), pictureExtension(settings.format));
      return { bytes, ...size, name };
    },
    save: async (name, bytes, many) => {
      try {
        return await saveBytes(name, bytes, { announce: many ? "screenshots" : "screenshot" });
      } catch (failure) {
        if (isSaveCanceled(failure)) return null;
        throw failure;
      }
    },
    copy: async (png) => {
      await copyPngBytes(png);
    },
    zip: (files) => ({ name: zipFileName(new Date()), bytes: zipPictures(files) }),
  };
}

/** The editor object the picture receiver runs its requests with. */
export function shotEditor(host: ShotHost): PictureAgentEditor {
  const now = () => {
    const state = host.latest();
    if (!state) throw new ShotRefusal(PICTURE_TEXTS.unexpected);
    return state;
  };
  /** The frame key of the screenshot a request is about: its id, else the frame on show. */
  const keyOf = (state: EditorState, captureId: string | undefined) => {
    const frame = captureId ? state.frames.find((f) => f.id === captureId) : state.frames[state.active];
    if (!frame) throw new ShotRefusal(PICTURE_TEXTS.noScreenshot, "not_found");
    return frameKey(frame);
  };
  const sizeOf = (key: string) => {
    let read: Promise<PictureSize | null> | null = null;
    return () => {
      const src = host.sources.get(key);
      read ??= src
        ? host.loadPicture(src).then(
            (p) => ({ width: p.width, height: p.height }),
            () => null,
          )
        : Promise.resolve(null);
      return read;
    };
  };
  const commit = (outcome: Outcome): AnswerFields => {
    host.put(change(now(), outcome.action));
    return outcome.fields();
  };
  const openOne = async (id: string) => {
    const found = await lookupScreenshot(id);
    if (!found) return false;
    const state = now();
    if (state.frames.some((f) => f.id === id)) return true;
    host.sources.set(frameKey(found.frame), found.src);
    const frames = [found.frame, ...state.frames];
    host.put({
      ...state,
      frames,
      active: 0,
      parts: { ...state.parts, [frameKey(found.frame)]: found.parts },
      selection: [],
    });
    await writeOpenSet(frames, new Map([[frameKey(found.frame), { ...found.frame, dataUrl: found.src }]]));
    return true;
  };
  return {
    frames: () => {
      const state = host.latest();
      return state ? shownFrames(state) : [];
    },
    openCapture: openOne,
    canUndo: (way) => {
      const state = host.latest();
      return state !== null && (way === "undo" ? canUndo(state) : canRedo(state));
    },
    press: (way) => host.put((way === "undo" ? undo : redo)(now())),
    saveNow: () => host.save(now()),
    handlers: {
      annotate: async (shot, captureId) => {
        const state = now();
        const key = keyOf(state, captureId);
        const frameId = state.frames.find((f) => frameKey(f) === key)?.id;
        const keep = host.keepPicture ?? keepPickedPicture;
        const outcome = await annotateShot(state, key, shot, {
          newId: host.newId,
          pictureSize: sizeOf(key),
          // Placed pictures are kept beside the capture's own file, so only captures take them.
          keepPicture: (picture) => (frameId ? keep(picture, frameId) : Promise.reject(new Error("no capture"))),
        });
        return { ...commit(outcome), undoable: true };
      },
      decorate: async (shot, captureId) => {
        const state = now();
        const outcome = decorateShot(state, keyOf(state, captureId), shot, { newId: host.newId });
        return { ...commit(outcome), undoable: true };
      },
      edit: async (shot, captureId) => {
        const state = now();
        const key = keyOf(state, captureId);
        return commit(
          await editShot(state, key, shot, { pictureSize: sizeOf(key), readLogo: host.readLogo ?? pickedLogo }),
        );
      },
      export: (shot, captureId) => exportShot(now(), shot, captureId, exportParts(host)),
      publish: shotPublishHandler(liveShotSheetHost((id) => host.latest()?.frames.findIndex((f) => f.id === id) ?? -1)),
      frames: async (shot) => {
        const outcome = await framesShot(now(), shot, {
          lookup: lookupScreenshot,
          duplicate: async (frame, parts, look, labels) => {
            const made = await duplicateFrame(frame, parts, look, labels);
            return { frame: made.frame, src: made.src, parts: made.parts, label: made.label };
          },
          discard: deleteScreenshots,
        });
        for (const [key, src] of outcome.sources) host.sources.set(key, src);
        // Frames are not part of the undo history.
        const next = outcome.action(now());
        host.put(next);
        await writeOpenSet(next.frames, outcome.entries);
        return {
          frames: shownFrames(next),
          ...(outcome.duplicated.length > 0 ? { duplicated: outcome.duplicated } : {}),
        };
      },
    },
  };
}
