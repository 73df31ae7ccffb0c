// The picture editor's side of an assistant's studio job: it tells the agent page which screenshots
// are open, lists its frames, undoes and redoes, and runs each change of a screenshot through the
// editor's own actions, saving at once.
import { ai, EVENTS, listen, type Unlisten } from "../../runtime/os";

export const PICTURE_TEXTS = {
  undo: "There is nothing to undo on this screenshot.",
  redo: "There is nothing to redo on this screenshot.",
  unknownChange: "The screenshot editor does not know that change. Update Vestrolux and try again.",
  noScreenshot: "There is no screenshot with that id. capture_screenshot answers one.",
  unexpected:
    "The screenshot editor could not make that change. Ask the person whether Vestrolux's editor is showing an error.",
} as const;

export type AnswerFields = Record<string, unknown>;
export type ShotKind = "annotate" | "edit" | "decorate" | "frames" | "export" | "publish";
const SHOT_KINDS: readonly ShotKind[] = ["annotate", "edit", "decorate", "frames", "export", "publish"];

/** A failure a handler answers with its text (and code). */
export class ShotRefusal extends Error {
  constructor(
    message: string,
    readonly code?: string,
  ) {
    super(message);
    this.name = "ShotRefusal";
  }
}

export interface ShownFrame {
  frame: string;
  id?: string;
  label: string;
  active: boolean;
}

export interface PictureAgentEditor {
  /** The open frames in order. */
  frames: () => ShownFrame[];
  /** Opens the screenshot with that id (pinned first, then the history); false when there is none. */
  openCapture: (id: string) => Promise<boolean>;
  canUndo: (way: "undo" | "redo") => boolean;
  press: (way: "undo" | "redo") => void;
  saveNow: () => Promise<void>;
  /** The change kinds this editor runs; each answers its fields or throws a ShotRefusal. */
  handlers: Partial<
    Record<ShotKind, (shot: Record<string, unknown>, captureId: string | undefined) => Promise<AnswerFields>>
  >;
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

const reply = (jobId: string, fields: AnswerFields) => void ai.studioReply({ jobId, ...fields }).catch(() => undefined);

const openIds = (editor: PictureAgentEditor) => editor.frames().flatMap((f) => (f.id ? [f.id] : []));

async function handle(
  editor: PictureAgentEditor,
  payload: Record<string, unknown>,
  shown: boolean,
): Promise<AnswerFields> {
  const captureId = typeof payload.captureId === "string" ? payload.captureId : undefined;
  if (payload.history !== undefined) {
    const way = payload.history === "redo" ? "redo" : "undo";
    if (!editor.canUndo(way)) return { error: PICTURE_TEXTS[way] };
    editor.press(way);
    await editor.saveNow();
    return { undoable: true };
  }
  const shot = payload.shot;
  const kind = isObject(shot) ? SHOT_KINDS.find((k) => k === shot.kind) : undefined;
  const handler = kind ? editor.handlers[kind] : undefined;
  if (!isObject(shot) || !handler) return { error: PICTURE_TEXTS.unknownChange };
  if (captureId !== undefined && !shown && !(await editor.openCapture(captureId))) {
    return { error: PICTURE_TEXTS.noScreenshot, code: "not_found" };
  }
  const fields = await handler(shot, captureId);
  await editor.saveNow();
  return fields;
}

/** Handles one request; some requests are not for this editor and get no answer at all. */
export function receiveShotJob(editor: PictureAgentEditor, payload: unknown): void {
  if (!isObject(payload) || typeof payload.jobId !== "string") return;
  if (payload.captureId === undefined && payload.shot === undefined) return;
  const jobId = payload.jobId;
  if (isObject(payload.shot) && payload.shot.kind === "shown") {
    reply(jobId, { frames: editor.frames() });
    return;
  }
  const shown = payload.captureId === undefined || openIds(editor).includes(payload.captureId as string);
  // Undo and redo are for the screenshot on show only: the agent reads silence as "not showing it".
  if (payload.history !== undefined && !shown) return;
  reply(jobId, { taken: true });
  void handle(editor, payload, shown).then(
    (fields) => reply(jobId, fields),
    (failure: unknown) => {
      if (failure instanceof ShotRefusal) {
        reply(jobId, failure.code ? { error: failure.message, code: failure.code } : { error: failure.message });
        return;
      }
      console.error("An assistant's screenshot edit failed:", failure);
      reply(jobId, { error: PICTURE_TEXTS.unexpected });
    },
  );
}

/** Starts listening for requests and reports the open screenshots once listening. */
export async function startPictureReceiver(editor: () => PictureAgentEditor): Promise<Unlisten> {
  const stop = await listen<unknown>(EVENTS.aiStudioJob, (payload) => receiveShotJob(editor(), payload));
  await ai.shotsReady(openIds(editor())).catch(() => undefined);
  return stop;
}
