// Saving a recording's project: the body written through edits_put, kept under the database's size
// limit by forgetting the oldest undo steps (the edits themselves always go in), the project change
// counter raised only on a real change, and a saver that writes 400 ms after the last change.
import { editsStore } from "../../library/edits";
import { projectChangeKey } from "../../library/keys";
import { kv } from "../../runtime/kv";
import { inDesktopApp, nativeEdits } from "../../runtime/os";
import type { VideoDocument } from "../../model/document";
import type { History } from "./history";
import { projectChanged, storedForm, type StoredForm, type StoredHistory } from "../../model/stored";

/** The edits database refuses a body larger than this many bytes. */
export const EDITS_BODY_LIMIT = 8_388_608;
export const VIDEO_SAVE_DELAY_MS = 400;
export const HISTORY_TRIMMED =
  "This project's undo history was too large to save whole; the oldest steps were left out so the edits could be saved.";

const encoder = new TextEncoder();
const bytes = (text: string) => encoder.encode(text).length;

export interface SaveBody {
  edits: StoredForm;
  history: StoredHistory;
}

export interface FittedBody {
  body: SaveBody;
  text: string;
  /** How many past and future steps were left out to fit. */
  droppedPast: number;
  droppedFuture: number;
}

/**
 * The body of a save within the limit: while it is too large, the oldest past step is left out, then
 * (with no past left) the farthest future step. Each step is serialised once, so a long history of a
 * large project is fitted without writing the whole body again for every step dropped.
 */
export function fitBody(edits: StoredForm, history: StoredHistory, limit: number = EDITS_BODY_LIMIT): FittedBody {
  return fitTexts(
    edits,
    history,
    JSON.stringify(edits),
    history.past.map(serialise),
    history.future.map(serialise),
    limit,
  );
}

interface Serialised {
  text: string;
  bytes: number;
}
const serialise = (value: unknown): Serialised => {
  const text = JSON.stringify(value);
  return { text, bytes: bytes(text) };
};

// Steps of the history never change once made, so each is serialised and measured once for all the
// saves after it.
const serialised = new WeakMap<VideoDocument, Serialised>();
function storedText(doc: VideoDocument): Serialised {
  let known = serialised.get(doc);
  if (known === undefined) {
    known = serialise(storedForm(doc));
    serialised.set(doc, known);
  }
  return known;
}

function fitTexts(
  edits: StoredForm,
  history: StoredHistory,
  editsText: string,
  pastSteps: Serialised[],
  futureSteps: Serialised[],
  limit: number,
): FittedBody {
  const pastTexts = pastSteps.map((s) => s.text);
  const futureTexts = futureSteps.map((s) => s.text);
  const pastSizes = pastSteps.map((s) => s.bytes);
  const futureSizes = futureSteps.map((s) => s.bytes);
  const frame = bytes(`{"edits":${editsText},"history":{"past":[],"future":[]}}`);
  const listBytes = (list: number[], from: number, to: number) => {
    let sum = 0;
    for (let i = from; i < to; i++) sum += list[i];
    return sum + Math.max(0, to - from - 1);
  };
  let pastFrom = 0;
  let futureTo = futureSizes.length;
  const total = () => frame + listBytes(pastSizes, pastFrom, pastSizes.length) + listBytes(futureSizes, 0, futureTo);
  while (total() > limit && (pastFrom < pastSizes.length || futureTo > 0)) {
    if (pastFrom < pastSizes.length) pastFrom++;
    else futureTo--;
  }
  const past = pastTexts.slice(pastFrom);
  const future = futureTexts.slice(0, futureTo);
  const text = `{"edits":${editsText},"history":{"past":[${past.join(",")}],"future":[${future.join(",")}]}}`;
  return {
    body: { edits, history: { past: history.past.slice(pastFrom), future: history.future.slice(0, futureTo) } },
    text,
    droppedPast: pastFrom,
    droppedFuture: futureSizes.length - futureTo,
  };
}

export interface SaveDeps {
  /** The stored record of the recording (`edits_get`), undefined when there is none. */
  read(id: string): Promise<unknown>;
  /** Writes the body (`edits_put`); `text` is its JSON, already measured against the limit. */
  write(id: string, body: SaveBody, text: string): Promise<void>;
  /** The project change counter `vestrolux_project_change:<id>`. */
  readCounter(id: string): Promise<number>;
  writeCounter(id: string, value: number): Promise<void>;
  /** Tells cloud sync that the project changed. */
  changed?(id: string): void;
  /** Told once per saver when history had to be left out. */
  warn?(text: string): void;
}

export interface SaveOutcome {
  changed: boolean;
  droppedPast: number;
  droppedFuture: number;
}

/** One save of a recording's project with its history. */
export async function saveProject(
  doc: VideoDocument,
  history: Pick<History, "past" | "future">,
  deps: SaveDeps,
): Promise<SaveOutcome> {
  const id = doc.recordingId;
  const [previous, counter] = await Promise.all([deps.read(id), deps.readCounter(id)]);
  const stored: StoredHistory = { past: history.past.map(storedForm), future: history.future.map(storedForm) };
  const edits = storedForm(doc);
  const fitted = fitTexts(
    edits,
    stored,
    JSON.stringify(edits),
    history.past.map(storedText),
    history.future.map(storedText),
    EDITS_BODY_LIMIT,
  );
  await deps.write(id, fitted.body, fitted.text);
  const changed = projectChanged(previous, fitted.body, id);
  if (changed) {
    await deps.writeCounter(id, (Number.isFinite(counter) ? counter : 0) + 1);
    deps.changed?.(id);
  }
  return { changed, droppedPast: fitted.droppedPast, droppedFuture: fitted.droppedFuture };
}

export interface SaverOptions {
  delayMs?: number;
  onError?: (failure: unknown) => void;
  setTimer?: (run: () => void, ms: number) => unknown;
  clearTimer?: (timer: unknown) => void;
}

/**
 * Saves 400 ms after the last change (a newer change restarts the wait); `flush` saves at once. A
 * failed save is not retried until the next change. The history note is logged once per saver.
 */
export class ProjectSaver {
  private timer: unknown = null;
  private pending: { doc: VideoDocument; history: Pick<History, "past" | "future"> } | null = null;
  private running: Promise<void> = Promise.resolve();
  private warned = false;

  constructor(
    private readonly deps: SaveDeps,
    private readonly options: SaverOptions = {},
  ) {}

  /** A change of the document or its history: save after the wait (only once the length is known). */
  changed(doc: VideoDocument, history: Pick<History, "past" | "future">): void {
    if (doc.durationMs <= 0) return;
    this.pending = { doc, history };
    const clear = this.options.clearTimer ?? ((t: unknown) => clearTimeout(t as ReturnType<typeof setTimeout>));
    const set = this.options.setTimer ?? ((run: () => void, ms: number) => setTimeout(run, ms));
    if (this.timer !== null) clear(this.timer);
    this.timer = set(() => void this.flush(), this.options.delayMs ?? VIDEO_SAVE_DELAY_MS);
  }

  /** Saves what is waiting now; resolves when it is written (or has failed). */
  flush(): Promise<void> {
    if (this.timer !== null) {
      (this.options.clearTimer ?? ((t: unknown) => clearTimeout(t as ReturnType<typeof setTimeout>)))(this.timer);
      this.timer = null;
    }
    const job = this.pending;
    this.pending = null;
    if (!job) return this.running;
    this.running = this.running.then(async () => {
      try {
        const outcome = await saveProject(job.doc, job.history, this.deps);
        if ((outcome.droppedPast > 0 || outcome.droppedFuture > 0) && !this.warned) {
          this.warned = true;
          (this.deps.warn ?? console.warn)(HISTORY_TRIMMED);
        }
      } catch (failure) {
        this.options.onError?.(failure);
      }
    });
    return this.running;
  }
}

/** The saver's ties to the edits database and the page store, for the open studio. */
export function recordingSaveDeps(changed?: (id: string) => void): SaveDeps {
  return {
    read: async (id) => (await editsStore.get("recording", [id])).get(id),
    // The body's JSON was measured against the limit; the program is handed those very bytes.
    write: async (id, body, text) => {
      if (inDesktopApp()) await nativeEdits.put("recording", id, new TextEncoder().encode(text));
      else await editsStore.put("recording", id, body);
    },
    readCounter: async (id) => {
      const value = (await kv.local.get(projectChangeKey(id)))[projectChangeKey(id)];
      return typeof value === "number" && Number.isFinite(value) ? value : 0;
    },
    writeCounter: (id, value) => kv.local.set({ [projectChangeKey(id)]: value }),
    changed,
  };
}
