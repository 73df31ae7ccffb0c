// The one layer pages use for the edits database: batched reads and deletes, JSON bodies, and change
// notices. Outside the program (a page in a plain browser) the same calls work on maps in memory.
import { inDesktopApp, nativeEdits, type Unlisten } from "../runtime/os";

export type EditsKind = "recording" | "picture";
export const EDITS_BATCH = 500;

type Listener = (kind: EditsKind, ids: string[]) => void;

const memory: Record<EditsKind, Map<string, string>> = { recording: new Map(), picture: new Map() };
const listeners = new Set<Listener>();
let listening: Promise<Unlisten> | null = null;

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

function batches(ids: readonly string[]): string[][] {
  const unique = [...new Set(ids)];
  const out: string[][] = [];
  for (let at = 0; at < unique.length; at += EDITS_BATCH) out.push(unique.slice(at, at + EDITS_BATCH));
  return out;
}

function decodeObject(answer: unknown): Record<string, unknown> {
  const text =
    typeof answer === "string"
      ? answer
      : new TextDecoder("utf-8", { fatal: true }).decode(answer as ArrayBuffer | ArrayBufferView);
  const parsed: unknown = JSON.parse(text);
  if (!isObject(parsed)) throw new Error("the edits answer is not an object");
  return parsed;
}

function notify(kind: EditsKind, ids: string[]): void {
  if (ids.length === 0) return;
  for (const listener of [...listeners]) listener(kind, ids);
}

async function getBatch(kind: EditsKind, ids: string[]): Promise<Record<string, unknown>> {
  if (!inDesktopApp()) {
    const answer: Record<string, unknown> = {};
    for (const id of ids) {
      const text = memory[kind].get(id);
      if (text !== undefined) answer[id] = JSON.parse(text) as unknown;
    }
    return answer;
  }
  return decodeObject(await nativeEdits.get(kind, ids));
}

export const editsStore = {
  /** Stored values by id; a batch that fails raises. The batches are asked together. */
  async get(kind: EditsKind, ids: readonly string[]): Promise<Map<string, unknown>> {
    const found = new Map<string, unknown>();
    const answers = await Promise.all(batches(ids).map((batch) => getBatch(kind, batch)));
    for (const answer of answers) for (const [id, value] of Object.entries(answer)) found.set(id, value);
    return found;
  },

  /**
   * Like `get`, but a batch that fails is asked again id by id, so one unreadable row costs only its
   * own capture; the ids that still fail come back as `unread`.
   */
  async getEach(kind: EditsKind, ids: readonly string[]): Promise<{ found: Map<string, unknown>; unread: string[] }> {
    const found = new Map<string, unknown>();
    const unread: string[] = [];
    const all = batches(ids);
    const answers = await Promise.all(all.map((batch) => getBatch(kind, batch).catch(() => null)));
    for (const [at, batch] of all.entries()) {
      const answer = answers[at];
      if (answer !== null) {
        for (const [id, value] of Object.entries(answer)) found.set(id, value);
        continue;
      }
      for (const id of batch) {
        try {
          const one = await getBatch(kind, [id]);
          if (id in one) found.set(id, one[id]);
        } catch {
          unread.push(id);
        }
      }
    }
    return { found, unread };
  },

  async put(kind: EditsKind, id: string, value: unknown): Promise<void> {
    const text = JSON.stringify(value);
    if (!inDesktopApp()) {
      memory[kind].set(id, text);
      notify(kind, [id]);
      return;
    }
    await nativeEdits.put(kind, id, new TextEncoder().encode(text));
  },

  /** Removes the rows; answers the ids that had one. */
  async remove(kind: EditsKind, ids: readonly string[]): Promise<string[]> {
    const removed: string[] = [];
    for (const batch of batches(ids)) {
      if (!inDesktopApp()) {
        const gone = batch.filter((id) => memory[kind].delete(id));
        removed.push(...gone);
        notify(kind, gone);
        continue;
      }
      const answer = await nativeEdits.remove(kind, batch);
      if (Array.isArray(answer)) removed.push(...answer.filter((id): id is string => typeof id === "string"));
    }
    return removed;
  },

  async ids(kind: EditsKind): Promise<string[]> {
    if (!inDesktopApp()) return [...memory[kind].keys()];
    const answer = await nativeEdits.ids(kind);
    return Array.isArray(answer) ? answer : [];
  },

  /** Follows changes made by any window; the first subscriber starts listening to the core. */
  onChanged(listener: Listener): () => void {
    listeners.add(listener);
    if (listening === null && inDesktopApp()) {
      listening = nativeEdits.onChanged((payload) => {
        if (!isObject(payload) || !Array.isArray(payload.ids)) return;
        const kind = payload.kind === "recording" ? "recording" : payload.kind === "picture" ? "picture" : null;
        const ids = payload.ids.filter((id): id is string => typeof id === "string");
        if (kind) notify(kind, ids);
      });
    }
    return () => listeners.delete(listener);
  },
};

/** Forgets the in-memory rows (tests of pages outside the program). */
export function clearMemoryEdits(): void {
  memory.recording.clear();
  memory.picture.clear();
}

/** Picture edits: the stored value holds only the document, under `edits`. */
export const pictureEdits = {
  async read(ids: readonly string[]): Promise<Map<string, Record<string, unknown>>> {
    const documents = new Map<string, Record<string, unknown>>();
    for (const [id, value] of await editsStore.get("picture", ids)) {
      if (isObject(value) && isObject(value.edits)) documents.set(id, value.edits);
    }
    return documents;
  },
  write: (id: string, stored: Record<string, unknown>) => editsStore.put("picture", id, { edits: stored }),
  delete: async (ids: readonly string[]): Promise<string[]> =>
    ids.length === 0 ? [] : editsStore.remove("picture", ids),
};
