// How a page talks to the shell: commands and shell operations are POSTs to the app origin, events
// arrive through `window.__vxReceive`. Nothing else in the pages touches these channels.

import { APP_ORIGIN } from "./identity";

export { APP_ORIGIN };

/** What the shell puts on every page before its scripts run. */
export interface ShellGlobals {
  label: string;
  mediaOrigin: string | null;
  accent: string | null;
  /** The product server's origin, where usage events are sent. */
  productServer?: string;
  /** "false" when no compositing manager runs: see-through windows then show black where clear. */
  composited?: string;
  /** The Google Drive client the program was built with; absent or empty when it has none. */
  googleDriveClientId?: string;
  googleDriveClientSecret?: string;
}

declare global {
  interface Window {
    __vxShell?: ShellGlobals;
    __vxReceive?: (envelope: string | EventEnvelope) => void;
  }
}

export function shellGlobals(): ShellGlobals | undefined {
  return typeof window === "undefined" ? undefined : window.__vxShell;
}

/** True when the page runs inside the program's shell (which marks every page it shows). */
export function inDesktopApp(): boolean {
  return shellGlobals() !== undefined;
}

/** The calling window's label, as the shell told the page. */
export function windowLabel(): string {
  return shellGlobals()?.label ?? "";
}

export type RawBody = ArrayBuffer | ArrayBufferView | Blob | string;

async function answerOf(response: Response): Promise<unknown> {
  const type = (response.headers.get("content-type") ?? "").toLowerCase();
  if (response.ok) {
    if (type.startsWith("application/octet-stream")) return response.arrayBuffer();
    const text = await response.text();
    return text === "" ? null : JSON.parse(text);
  }
  const text = await response.text();
  if (type.startsWith("application/json")) {
    let failure: unknown;
    try {
      failure = JSON.parse(text);
    } catch {
      throw text;
    }
    throw failure;
  }
  throw text;
}

function post(path: string, init: { headers: Record<string, string>; body: RawBody }): Promise<unknown> {
  return fetch(`${APP_ORIGIN}/${path}`, { method: "POST", headers: init.headers, body: init.body as BodyInit }).then(
    answerOf,
  );
}

/** Calls a command with named arguments. Rejects with a `CommandFailure` or the shell's refusal text. */
export function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return post(`ipc/${command}`, {
    headers: { "content-type": "application/json" },
    body: JSON.stringify(args),
  }) as Promise<T>;
}

/** Calls a raw-body command; its arguments travel as `x-` headers. */
export async function invokeRaw<T = unknown>(
  command: string,
  body: RawBody,
  headers: Record<string, string> = {},
): Promise<T> {
  // WebKitGTK crashes the program when the shell reads a request body made from a Blob, so a Blob
  // goes out as its bytes.
  const bytes = body instanceof Blob ? await body.arrayBuffer() : body;
  return (await post(`ipc/${command}`, {
    headers: { ...headers, "content-type": "application/octet-stream" },
    body: bytes,
  })) as T;
}

/** Calls one of the shell's own operations ("window:show"), which the capability governs. */
export function shellOp<T = unknown>(operation: string, body: Record<string, unknown> = {}): Promise<T> {
  const [area, name] = operation.split(":");
  return post(`shell/${area}/${name}`, {
    headers: { "content-type": "application/json" },
    body: JSON.stringify(body),
  }) as Promise<T>;
}

// ---- events ----

export interface EventEnvelope {
  event: string;
  payload: unknown;
  source: string | null;
}

export type EventHandler<T = unknown> = (payload: T, envelope: EventEnvelope) => void;
export type Unlisten = () => void;

const listeners = new Map<string, Set<EventHandler>>();

function deliver(envelope: string | EventEnvelope): void {
  let parsed: EventEnvelope;
  try {
    parsed = typeof envelope === "string" ? (JSON.parse(envelope) as EventEnvelope) : envelope;
  } catch (error) {
    console.error("Event not readable:", error);
    return;
  }
  const handlers = listeners.get(parsed.event);
  if (!handlers) return;
  for (const handler of [...handlers]) {
    try {
      handler(parsed.payload, parsed);
    } catch (error) {
      console.error(`Listener of ${parsed.event} failed:`, error);
    }
  }
}

if (typeof window !== "undefined") window.__vxReceive = deliver;

/** Delivers an envelope as the shell would; for tests and for the page's own loopback. */
export const receiveEvent = deliver;

/** Listens to an event; the answer stops the listening (calling it twice is harmless). */
export async function listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<Unlisten> {
  let set = listeners.get(event);
  if (!set) listeners.set(event, (set = new Set()));
  // A wrapper per call, so that listening twice with one function gives two independent listeners.
  const entry: EventHandler = (payload, envelope) => handler(payload as T, envelope);
  set.add(entry);
  return () => {
    set.delete(entry);
  };
}

/** Listens for the first delivery only. */
export async function once<T = unknown>(event: string, handler: EventHandler<T>): Promise<Unlisten> {
  let stop: Unlisten | undefined = undefined;
  let done = false;
  stop = await listen<T>(event, (payload, envelope) => {
    if (done) return;
    done = true;
    stop?.();
    handler(payload, envelope);
  });
  return stop;
}

/** Sends an event to every window (this one included). */
export function emit(event: string, payload: unknown = null): Promise<void> {
  return shellOp<void>("event:emit", { event, payload });
}

/** Sends an event to the window labelled `target`. */
export function emitTo(target: string, event: string, payload: unknown = null): Promise<void> {
  return shellOp<void>("event:emit_to", { target, event, payload });
}
