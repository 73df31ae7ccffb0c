// The agent page's side of a studio job: the studio page edits, exports and publishes; a tool sends it
// one request, opens or points the studio when nobody answers, and waits for the final answer while
// passing the studio's progress on to the assistant.
import { HISTORY_KEY, OPEN_SHOTS_COUNT_KEY, OPEN_SHOTS_KEY, PINNED_KEY, pictureKey } from "../library/keys";
import type { OpenScreenshot, ScreenshotRecord } from "../library/screenshots";
import { kv } from "../runtime/kv";
import { mediaUrl } from "../runtime/mediaDirectory";
import { ai, EVENTS, listen, windows, type Unlisten } from "../runtime/os";
import { fail, type FailureCode } from "./failure";
import type { Job } from "./job";

/** What the studio answers: an acknowledgement or keep-alive (`taken`), a note, or the final answer. */
export interface StudioAnswer extends Record<string, unknown> {
  jobId: string;
  taken?: boolean;
  progress?: string;
  error?: string;
  code?: string;
}

/** A request without its job id, which the exchange adds. */
export type StudioRequest = Record<string, unknown>;

export interface StudioLimits {
  /** How long an open studio has to acknowledge. */
  answer: number;
  /** How long a studio that had to be opened or pointed has to take the request or report ready. */
  open: number;
  /** How long the final answer may take after that. */
  wait: number;
  /** The longest silence allowed between two messages of the studio while waiting. */
  quiet?: number;
}

export const ANSWER_MS = 1_500;
export const OPEN_MS = 30_000;
export const EDIT_WAIT_MS = 10_000;
/** The limits of most edits. */
export const EDIT_LIMITS: StudioLimits = { answer: ANSWER_MS, open: OPEN_MS, wait: EDIT_WAIT_MS };

export interface RoundOptions {
  limits: StudioLimits;
  /** Sent once the studio has the request. */
  note?: string;
  /** When given, the studio must already show the item: no answer fails with this text. */
  closed?: string;
  /** Screenshot ids the studio must open first (a screenshot request's own id when not given). */
  opens?: readonly string[];
}

export const STUDIO_TEXTS = {
  noScreenshot: "There is no screenshot with that id. capture_screenshot answers one.",
  shotNotOpened:
    "The screenshot editor did not open that screenshot. Ask the person whether Vestrolux's editor is showing an error.",
  recordingNotOpened:
    "The studio did not open that recording. Ask the person whether Vestrolux's studio is showing an error.",
  silent:
    "The studio stopped answering, so the job was stopped. Ask the person whether Vestrolux's studio is still open, then try again.",
} as const;

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

const FAILURE_CODES: readonly FailureCode[] = [
  "off",
  "consent",
  "busy",
  "permission",
  "not_found",
  "invalid",
  "failed",
];

/** A value that can be waited for once and settled once. */
function signal<T>() {
  let settle: (value: T) => void = () => undefined;
  let settled = false;
  const promise = new Promise<T>((resolve) => (settle = resolve));
  return {
    promise,
    get settled() {
      return settled;
    },
    set(value: T) {
      if (settled) return;
      settled = true;
      settle(value);
    },
  };
}

const TIMED_OUT = Symbol("timed out");

/** The promise's value, or TIMED_OUT after `ms`; the timer is always cleared. */
function within<T>(promise: Promise<T>, ms: number): Promise<T | typeof TIMED_OUT> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<typeof TIMED_OUT>((resolve) => (timer = setTimeout(() => resolve(TIMED_OUT), ms)));
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

const note = (job: Job, text: string) => ai.progress(job.id, text).catch(() => undefined);

/** The records of the ids, pinned first, else from the history; null when one of them is in neither. */
async function screenshotsByIds(ids: readonly string[]): Promise<Map<string, OpenScreenshot> | null> {
  const stored = await kv.local.get([HISTORY_KEY, PINNED_KEY, ...ids.map(pictureKey)]);
  const list = (key: string) =>
    (Array.isArray(stored[key]) ? stored[key] : []).filter(
      (r: unknown): r is ScreenshotRecord & { url?: string } => isObject(r) && typeof r.id === "string",
    );
  const pinned = list(PINNED_KEY);
  const history = list(HISTORY_KEY);
  const found = new Map<string, OpenScreenshot>();
  for (const id of ids) {
    const record = pinned.find((r) => r.id === id) ?? history.find((r) => r.id === id);
    if (!record) return null;
    const label = typeof record.label === "string" ? record.label : "";
    const kept = stored[pictureKey(id)];
    const dataUrl = record.file ? mediaUrl(record.file) : typeof kept === "string" ? kept : "";
    found.set(id, { id, url: typeof record.url === "string" ? record.url : "", label, dataUrl, filename: label });
  }
  return found;
}

/**
 * Puts the screenshots at the front of the editor's open set, in the order given. Every id is looked up
 * before the set changes, so an unknown id leaves the person's open set as it was.
 */
export async function openInEditor(ids: readonly string[]): Promise<void> {
  const distinct = [...new Set(ids)];
  const found = await screenshotsByIds(distinct);
  if (!found) fail("not_found", STUDIO_TEXTS.noScreenshot);
  if (distinct.length === 0) return;
  const stored = (await kv.local.get(OPEN_SHOTS_KEY))[OPEN_SHOTS_KEY];
  const open = Array.isArray(stored) ? (stored as OpenScreenshot[]) : [];
  const rest = open.filter((shot) => !(isObject(shot) && typeof shot.id === "string" && found.has(shot.id)));
  const next = [...distinct.map((id) => found.get(id) as OpenScreenshot), ...rest];
  await kv.local.set({ [OPEN_SHOTS_KEY]: next, [OPEN_SHOTS_COUNT_KEY]: next.length });
}

/** The ids a screenshot request opens: the frames request's, else its own id. */
function idsToOpen(request: Record<string, unknown>, options: RoundOptions): string[] {
  if (options.opens) return [...options.opens];
  return typeof request.captureId === "string" ? [request.captureId] : [];
}

/**
 * Sends one request to the studio and answers its final answer; fails as the assistant should read
 * it. Every subscription is removed, whatever happens.
 */
export async function studioRound(job: Job, body: StudioRequest, options: RoundOptions): Promise<StudioAnswer> {
  const { limits } = options;
  const request: Record<string, unknown> = { jobId: job.id, ...body };
  const recordingId = typeof request.recordingId === "string" ? request.recordingId : null;
  const forRecording = recordingId !== null;
  const opens = forRecording ? [] : idsToOpen(request, options);

  const acknowledged = signal<void>();
  const final = signal<StudioAnswer>();
  const ready = signal<void>();
  // When the studio was last heard from, for the quiet limit.
  const last = { heard: 0 };
  let heard = signal<void>();
  const stops: Unlisten[] = [];
  try {
    stops.push(
      await listen<unknown>(EVENTS.aiStudioReply, (payload) => {
        if (!isObject(payload) || payload.jobId !== job.id) return;
        last.heard = Date.now();
        heard.set();
        acknowledged.set();
        if (typeof payload.progress === "string" && payload.progress !== "") void note(job, payload.progress);
        if (payload.taken !== true) final.set(payload as StudioAnswer);
      }),
    );
    stops.push(
      await listen<unknown>(EVENTS.aiStudioReady, (payload) => {
        if (!isObject(payload)) return;
        if (forRecording) {
          if (payload.recordingId === recordingId) ready.set();
          return;
        }
        const shown = payload.captureIds;
        if (Array.isArray(shown) && opens.every((id) => shown.includes(id))) ready.set();
      }),
    );

    // The round's note goes out the moment the studio takes the request, not after its window came
    // forward: a person may answer the studio at once, and a note sent just before the final answer
    // can reach the assistant's client in one read with it, where MCP clients drop it.
    const noted =
      options.note === undefined
        ? Promise.resolve()
        : acknowledged.promise.then(() => note(job, options.note as string));
    await ai.studioJob(request);
    if ((await within(acknowledged.promise, limits.answer)) !== TIMED_OUT) {
      // The studio shows the item: bring it to the front without reloading it.
      await windows.open("studio", null).catch(() => undefined);
    } else if (options.closed !== undefined) {
      fail("failed", options.closed);
    } else {
      if (forRecording) {
        await note(job, "Opening the recording in the studio");
        await windows.open("studio", `id=${encodeURIComponent(recordingId)}`);
      } else {
        await note(job, opens.length > 0 ? "Opening the screenshot in the editor" : "Opening the screenshot editor");
        await openInEditor(opens);
        await windows.open("studio", "shots=1");
      }
      const first = await within(
        Promise.race([acknowledged.promise.then(() => "taken" as const), ready.promise.then(() => "ready" as const)]),
        limits.open,
      );
      if (first === TIMED_OUT)
        fail("failed", forRecording ? STUDIO_TEXTS.recordingNotOpened : STUDIO_TEXTS.shotNotOpened);
      // The studio was not listening when the request first went out.
      if (first === "ready") await ai.studioJob(request);
    }
    await noted;

    const deadline = Date.now() + limits.wait;
    last.heard = Date.now();
    while (!final.settled) {
      const left = deadline - Date.now();
      if (left <= 0) break;
      heard = signal<void>();
      const quietLeft = limits.quiet === undefined ? Infinity : last.heard + limits.quiet - Date.now();
      if (quietLeft <= 0) fail("failed", STUDIO_TEXTS.silent);
      await within(Promise.race([final.promise, heard.promise]), Math.min(left, quietLeft));
    }
    if (!final.settled) fail("failed");
    const answer = await final.promise;
    if (typeof answer.error === "string") {
      const code = FAILURE_CODES.includes(answer.code as FailureCode) ? (answer.code as FailureCode) : "failed";
      fail(code, answer.error);
    }
    return answer;
  } finally {
    for (const stop of stops) stop();
  }
}
