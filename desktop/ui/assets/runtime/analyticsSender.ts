// The pages' sender of usage events: takes batches from the core's queue, posts them to the product
// server, gives back what could not be delivered and drops what the server refuses. Eight windows
// run one each; taking removes events from the queue, so two senders never post the same event.

import { readAnalyticsId } from "./analytics";
import { nativeAnalytics } from "./os";
import { VERSION } from "./identity";
import { inDesktopApp, shellGlobals, windowLabel } from "./transport";

export const BATCH_SIZE = 25;
export const REQUEST_LIMIT_MS = 8_000;
export const FLUSH_DELAY_MS = 2_000;
export const RETRY_DELAY_MS = 30_000;
export const SENDING_WINDOWS = ["home", "settings", "studio", "recorder", "panel", "bubble", "camera", "tray"];

export type Outcome = "sent" | "refused" | "unreachable";

export interface SenderDeps {
  take(max: number): Promise<unknown[]>;
  restore(events: unknown[]): Promise<unknown>;
  onQueued(listener: () => void): unknown;
  fetch: typeof fetch;
  /** The product server's origin; without one nothing is sent. */
  server: string | null;
  /** The random id while the person agreed, else null. */
  analyticsId(): Promise<string | null>;
  setTimer(run: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
}

/** What the server's answer (or its absence) means for the batch. */
export function outcomeOf(status: number | null): Outcome {
  if (status !== null && status >= 200 && status <= 299) return "sent";
  if (status !== null && status >= 400 && status <= 499 && status !== 429) return "refused";
  return "unreachable";
}

export function createSender(deps: SenderDeps) {
  let running: Promise<number> | null = null;
  let timer: unknown = null;

  async function post(client: unknown, events: unknown[]): Promise<Outcome> {
    const abort = new AbortController();
    const limit = deps.setTimer(() => abort.abort(), REQUEST_LIMIT_MS);
    try {
      const response = await deps.fetch(`${deps.server}/api/analytics/events`, {
        method: "POST",
        headers: { "Content-Type": "application/json", Accept: "application/json" },
        body: JSON.stringify({ client, events }),
        signal: abort.signal,
        // A redirect is an answer of its own here, not something to follow.
        redirect: "manual",
      });
      return outcomeOf(response.type === "opaqueredirect" ? 302 : response.status);
    } catch {
      // A network failure, a refused preflight or the time limit.
      return "unreachable";
    } finally {
      deps.clearTimer(limit);
    }
  }

  function schedule(delay = FLUSH_DELAY_MS) {
    if (timer !== null) return;
    timer = deps.setTimer(() => {
      timer = null;
      flush().catch(() => {});
    }, delay);
  }

  async function run(): Promise<number> {
    let sent = 0;
    let client: unknown = null;
    for (;;) {
      const events = await deps.take(BATCH_SIZE);
      if (!Array.isArray(events) || events.length === 0) return sent;
      client ??= { platform: "desktop", version: VERSION, os: "Linux", analytics_id: await deps.analyticsId() };
      const outcome = await post(client, events);
      if (outcome === "unreachable") {
        await deps.restore(events);
        schedule(RETRY_DELAY_MS);
        return sent;
      }
      if (outcome === "sent") sent += events.length;
    }
  }

  function flush(): Promise<number> {
    if (timer !== null) {
      deps.clearTimer(timer);
      timer = null;
    }
    if (!deps.server) return Promise.resolve(0);
    if (running) return running;
    running = run().finally(() => {
      running = null;
    });
    return running;
  }

  function start() {
    deps.onQueued(() => schedule());
    flush().catch(() => {});
  }

  return { flush, schedule, start };
}

/** Starts this window's sender when it is one of the eight that send. */
export function startAnalyticsSender(readId: () => Promise<string | null> = readAnalyticsId) {
  if (!inDesktopApp() || !SENDING_WINDOWS.includes(windowLabel())) return null;
  const sender = createSender({
    take: (max) => nativeAnalytics.take(max),
    restore: (events) => nativeAnalytics.restore(events),
    onQueued: (listener) => nativeAnalytics.onQueued(listener),
    fetch: (...args) => fetch(...args),
    server: shellGlobals()?.productServer ?? null,
    analyticsId: readId,
    setTimer: (run, ms) => setTimeout(run, ms),
    clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  });
  sender.start();
  return sender;
}
