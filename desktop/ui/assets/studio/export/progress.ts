// How a running export reports itself and is kept from hanging: progress records with a time estimate,
// cancellation, and a watchdog on every step that waits for a decoder or an encoder.
export interface ExportProgress {
  framesDone: number;
  framesTotal: number;
  ratio: number;
  etaSeconds: number | null;
  finishing: boolean;
}

export class ExportCancelledError extends Error {
  constructor(readonly by: string = "unknown") {
    super("Export cancelled");
    this.name = "ExportCancelledError";
  }
}

export const isCancelled = (value: unknown): value is ExportCancelledError => value instanceof ExportCancelledError;

/** Who cancelled, from the signal's reason when it is a text. */
export const cancelReason = (signal: AbortSignal | undefined) =>
  typeof signal?.reason === "string" ? signal.reason : "unknown";

export function throwIfCancelled(signal: AbortSignal | undefined): void {
  if (signal?.aborted) throw new ExportCancelledError(cancelReason(signal));
}

export const PROGRESS_EVERY_FRAMES = 5;
/** The estimate waits for this many frames, so a slow start does not promise hours. */
export const ETA_AFTER_FRAMES = 15;

/** Progress records for the frame loop: one every 5 frames, with a time estimate after 15. */
export class ProgressClock {
  private readonly startedAt: number;

  constructor(
    readonly framesTotal: number,
    private readonly report: ((progress: ExportProgress) => void) | undefined,
    private readonly now: () => number = () => performance.now(),
  ) {
    this.startedAt = now();
  }

  frameDone(framesDone: number): void {
    if (this.report === undefined || framesDone % PROGRESS_EVERY_FRAMES !== 0) return;
    const ratio = Math.min(0.999, framesDone / this.framesTotal);
    const elapsed = (this.now() - this.startedAt) / 1000;
    const etaSeconds = framesDone > ETA_AFTER_FRAMES && ratio > 0 ? elapsed / ratio - elapsed : null;
    this.report({ framesDone, framesTotal: this.framesTotal, ratio, etaSeconds, finishing: false });
  }

  finishing(framesDone: number): void {
    const ratio = Math.min(0.999, framesDone / this.framesTotal);
    this.report?.({ framesDone, framesTotal: this.framesTotal, ratio, etaSeconds: null, finishing: true });
  }
}

/**
 * The taskbar's progress is told at most this often: each telling is a request to the program, and a
 * whole percent at a time was about four a second through a 30-second export.
 */
export const TASKBAR_EVERY_MS = 500;

/**
 * The window's progress in the taskbar, a whole percent told as the export goes: the first at once, then
 * at most every `TASKBAR_EVERY_MS`, and the newest always told in the end (after a quiet spell, or
 * before `end` clears it), so the bar never stops short of where the export got.
 */
export class TaskbarProgress {
  private told: number | null = null;
  private waiting: number | null = null;
  private toldAt = -Infinity;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly send: (percent: number | null) => void,
    private readonly now: () => number = () => performance.now(),
  ) {}

  tell(ratio: number): void {
    const percent = Math.round(ratio * 100);
    if (percent === (this.waiting ?? this.told)) return;
    const since = this.now() - this.toldAt;
    if (since >= TASKBAR_EVERY_MS) {
      this.drop();
      this.sendNow(percent);
      return;
    }
    this.waiting = percent;
    this.timer ??= setTimeout(() => {
      this.timer = null;
      this.flush();
    }, TASKBAR_EVERY_MS - since);
  }

  /** The export is over: the newest percent if it was still waiting, then the bar cleared. */
  end(): void {
    this.flush();
    this.drop();
    this.send(null);
    this.told = null;
    this.toldAt = -Infinity;
  }

  private flush() {
    const percent = this.waiting;
    if (percent !== null) this.sendNow(percent);
  }

  private drop() {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.waiting = null;
  }

  private sendNow(percent: number) {
    this.waiting = null;
    this.told = percent;
    this.toldAt = this.now();
    this.send(percent);
  }
}

export const WATCHDOG_MS = 30_000;
export const DECODE_STALLED = "Reading the recording stopped responding, so the export was stopped. Try again.";
export const ENCODE_STALLED =
  "The video encoder stopped responding, so the export was stopped. Try again, or export as WebM.";

/**
 * Races `step` against a limit and the signal: past the limit it fails with `message` (and says so in the
 * log), an abort fails with `ExportCancelledError`.
 */
export function watched<T>(
  step: Promise<T>,
  message: string,
  signal?: AbortSignal,
  limitMs = WATCHDOG_MS,
  log: (line: string) => void = (line) => console.warn(line),
): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => {
      cleanup();
      log(`Export step did not answer in ${limitMs} ms: ${message}`);
      reject(new Error(message));
    }, limitMs);
    const onAbort = () => {
      cleanup();
      reject(new ExportCancelledError(cancelReason(signal)));
    };
    const cleanup = () => {
      clearTimeout(timer);
      signal?.removeEventListener("abort", onAbort);
    };
    if (signal?.aborted) {
      onAbort();
      return;
    }
    signal?.addEventListener("abort", onAbort);
    step.then(
      (value) => {
        cleanup();
        resolve(value);
      },
      (failure: unknown) => {
        cleanup();
        reject(failure);
      },
    );
  });
}

/** A text cut to at most `limit` UTF-16 units without splitting a character made of a surrogate pair. */
export function cutText(text: string, limit: number): string {
  if (text.length <= limit) return text;
  const last = text.charCodeAt(limit - 1);
  const splitsPair = last >= 0xd800 && last <= 0xdbff;
  return text.slice(0, splitsPair ? limit - 1 : limit);
}
