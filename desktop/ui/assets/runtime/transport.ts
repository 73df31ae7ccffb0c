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
    /** Called by the shell as it closes the window; see `leavePage`. */
    __vxLeave?: () => Promise<void>;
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
  const call = fetch(`${APP_ORIGIN}/${path}`, {
    method: "POST",
    headers: init.headers,
    body: init.body as BodyInit,
  }).then(answerOf);
  hearing?.add(call);
  return call;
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

// ---- leaving ----

/** How long a closing page waits for what its `pagehide` started; the shell's own limit is longer. */
export const LEAVE_LIMIT_MS = 2_000;

// While the page is leaving, what it waits for: the work handed to `whileLeaving`, and (only while
// `pagehide` is being heard) every call made.
let leaving: Set<Promise<unknown>> | null = null;
let hearing: Set<Promise<unknown>> | null = null;

/**
 * Work that a `pagehide` handler starts and that must end before the window goes (a save that reads,
 * then writes). Calls made during the `pagehide` itself are waited for without this; outside a
 * leave it does nothing.
 */
export function whileLeaving(work: Promise<unknown> | undefined): void {
  if (work !== undefined) leaving?.add(work);
}

function pagehideEvent(): Event {
  return typeof PageTransitionEvent === "function"
    ? new PageTransitionEvent("pagehide", { persisted: false })
    : new Event("pagehide");
}

/**
 * What the shell runs as it closes the window (WebKitGTK says nothing to a page whose view is
 * destroyed): the page hears `pagehide`, as when a browser unloads it, and the answer settles once the
 * calls made while it was heard (until the next turn) and the work handed to `whileLeaving` have
 * ended, or after `limitMs`. Calls of work that goes on regardless (an export's frames) are not
 * waited for, so such work ends with the window.
 */
export async function leavePage(
  target: Pick<Window, "dispatchEvent"> = window,
  limitMs = LEAVE_LIMIT_MS,
): Promise<void> {
  const deadline = Date.now() + limitMs;
  const waits = new Set<Promise<unknown>>();
  leaving = waits;
  hearing = waits;
  try {
    target.dispatchEvent(pagehideEvent());
    await new Promise<void>((done) => setTimeout(done, 0));
    hearing = null;
    for (;;) {
      const left = deadline - Date.now();
      const open = [...waits];
      if (open.length === 0 || left <= 0) return;
      let timer: ReturnType<typeof setTimeout> | undefined;
      const ended = Promise.allSettled(open).then(() => open.forEach((work) => waits.delete(work)));
      await Promise.race([ended, new Promise<void>((done) => (timer = setTimeout(done, left)))]);
      clearTimeout(timer);
    }
  } finally {
    if (hearing === waits) hearing = null;
    if (leaving === waits) leaving = null;
  }
}

if (typeof window !== "undefined") window.__vxLeave = () => leavePage();
