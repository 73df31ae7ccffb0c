// Page storage over the program's settings store, shaped like a browser extension's key-value
// storage: `local` for everything pages keep, `session` for short hand-overs between windows. Both
// live in the one store; the session area is only a key prefix that callers never see.
import { store } from "./os";
import { inDesktopApp, type Unlisten } from "./transport";

export const SESSION_PREFIX = "__session__/";

export type AreaName = "local" | "session";
export type StorageChange = { newValue?: unknown };
export type StorageChanges = Record<string, StorageChange>;
export type ChangeListener = (changes: StorageChanges, areaName: AreaName) => void;
export type KeysQuery = string | string[] | Record<string, unknown> | null | undefined;

const decoder = new TextDecoder();

function noStorage(): Error {
  return new Error("There is no storage here: the page does not run inside Vestrolux");
}

function requireShell(): void {
  if (!inDesktopApp()) throw noStorage();
}

async function readStore(keys: string[] | null): Promise<Record<string, unknown>> {
  const bytes = await store.get(keys);
  const text = decoder.decode(bytes);
  return text === "" ? {} : (JSON.parse(text) as Record<string, unknown>);
}

function normalise(keys: KeysQuery): { names: string[] | null; defaults: Record<string, unknown> } {
  if (keys == null) return { names: null, defaults: {} };
  if (typeof keys === "string") return { names: [keys], defaults: {} };
  if (Array.isArray(keys)) return { names: keys, defaults: {} };
  return { names: Object.keys(keys), defaults: { ...keys } };
}

export class StorageArea {
  constructor(
    readonly areaName: AreaName,
    private readonly prefix: string,
  ) {}

  private owns(fullKey: string): boolean {
    const isSession = fullKey.startsWith(SESSION_PREFIX);
    return this.prefix === SESSION_PREFIX ? isSession : !isSession;
  }

  async get(keys?: KeysQuery): Promise<Record<string, unknown>> {
    requireShell();
    const { names, defaults } = normalise(keys);
    if (names !== null && names.length === 0) return {};
    const stored = await readStore(names === null ? null : names.map((name) => this.prefix + name));
    const answer: Record<string, unknown> = { ...defaults };
    for (const [fullKey, value] of Object.entries(stored)) {
      if (this.owns(fullKey)) answer[fullKey.slice(this.prefix.length)] = value;
    }
    return answer;
  }

  async set(items: Record<string, unknown>): Promise<void> {
    requireShell();
    const prefixed: Record<string, unknown> = {};
    let any = false;
    for (const [key, value] of Object.entries(items)) {
      if (value === undefined) continue;
      prefixed[this.prefix + key] = value;
      any = true;
    }
    if (!any) return;
    await store.set(JSON.stringify(prefixed));
  }

  async remove(keys: string | string[]): Promise<void> {
    requireShell();
    const list = typeof keys === "string" ? [keys] : keys;
    if (list.length === 0) return;
    await store.remove(list.map((key) => this.prefix + key));
  }

  async clear(): Promise<void> {
    requireShell();
    if (this.prefix !== SESSION_PREFIX) {
      await store.clear();
      return;
    }
    const all = await readStore(null);
    const sessionKeys = Object.keys(all).filter((key) => key.startsWith(SESSION_PREFIX));
    if (sessionKeys.length > 0) await store.remove(sessionKeys);
  }

  async getBytesInUse(keys?: string | string[] | null): Promise<number> {
    requireShell();
    const list = keys == null ? null : (typeof keys === "string" ? [keys] : keys).map((key) => this.prefix + key);
    return store.bytesInUse(list);
  }
}

// ---- change delivery ----

type ChangeRecord = { newValue?: unknown; spilled?: unknown };

const changeListeners: ChangeListener[] = [];
let delivery: Promise<Unlisten> | null = null;

function isSpilled(record: ChangeRecord): boolean {
  return record.spilled === true;
}

/** Turns one "store://changed" payload into the calls of the listeners registered now. */
export async function deliverStoreChange(payload: Record<string, ChangeRecord>): Promise<void> {
  const listeners = [...changeListeners];
  const spilledKeys = Object.keys(payload).filter((key) => isSpilled(payload[key] ?? {}));
  let reread: Record<string, unknown> = {};
  if (spilledKeys.length > 0) {
    try {
      reread = await readStore(spilledKeys);
    } catch (error) {
      console.warn("Storage change dropped: the changed values could not be read:", error);
      return;
    }
  }
  const local: StorageChanges = {};
  const session: StorageChanges = {};
  for (const [fullKey, record] of Object.entries(payload)) {
    const rec = record ?? {};
    // The store announces a removed key with an empty record; listeners see it as a null value.
    let change: StorageChange = { newValue: null };
    if (isSpilled(rec)) change = { newValue: reread[fullKey] ?? null };
    else if ("newValue" in rec) change = { newValue: rec.newValue };
    if (fullKey.startsWith(SESSION_PREFIX)) session[fullKey.slice(SESSION_PREFIX.length)] = change;
    else local[fullKey] = change;
  }
  const hasLocal = Object.keys(local).length > 0;
  const hasSession = Object.keys(session).length > 0;
  for (const listener of listeners) {
    if (hasLocal) callSafely(listener, local, "local");
    if (hasSession) callSafely(listener, session, "session");
  }
}

function callSafely(listener: ChangeListener, changes: StorageChanges, area: AreaName): void {
  try {
    listener(changes, area);
  } catch (error) {
    console.error("Storage listener failed:", error);
  }
}

function ensureDelivery(): void {
  if (delivery) return;
  delivery = store.onChanged((payload) => {
    void deliverStoreChange((payload ?? {}) as Record<string, ChangeRecord>);
  });
}

export const onChanged = {
  addListener(listener: ChangeListener): void {
    if (!inDesktopApp()) return;
    changeListeners.push(listener);
    ensureDelivery();
  },
  removeListener(listener: ChangeListener): void {
    const at = changeListeners.indexOf(listener);
    if (at >= 0) changeListeners.splice(at, 1);
  },
};

export const kv = {
  available: inDesktopApp,
  local: new StorageArea("local", ""),
  session: new StorageArea("session", SESSION_PREFIX),
  onChanged,
};

export default kv;
