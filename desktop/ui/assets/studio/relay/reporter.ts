// Keeps a long studio job (an export, a publish, a transcription) alive for the assistant waiting on
// it: a keep-alive every 10 s, a progress note every 5 per cent, and one final answer, which the
// studio page's going away sends by itself.
export const KEEP_ALIVE_MS = 10_000;
export const PROGRESS_STEP = 5;

export type AnswerFields = Record<string, unknown>;

export interface JobReporter {
  /** `fraction` of 0..1 of the work named by `label` ("Exporting") is done. */
  progress(label: string, fraction: number): void;
  /** Sends the final answer; only the first call counts. */
  finish(value: AnswerFields): void;
}

/**
 * `send` puts the job's id on the fields and emits them; `closed` is what the job ends with when the
 * page goes away: a text becomes the answer's error, an object is sent as it is.
 */
export function jobReporter(
  send: (fields: AnswerFields) => void,
  closed: string | AnswerFields,
  target: Pick<Window, "addEventListener" | "removeEventListener"> = window,
): JobReporter {
  let last = 0;
  let done = false;
  const keepAlive = setInterval(() => send({ taken: true }), KEEP_ALIVE_MS);
  const onHide = () => reporter.finish(typeof closed === "string" ? { error: closed } : closed);
  target.addEventListener("pagehide", onHide);
  const reporter: JobReporter = {
    progress(label, fraction) {
      if (done || !Number.isFinite(fraction)) return;
      const percent = Math.floor(fraction * 100);
      if (percent < last + PROGRESS_STEP) return;
      last = percent;
      send({ taken: true, progress: `${label} ${percent}%` });
    },
    finish(value) {
      if (done) return;
      done = true;
      clearInterval(keepAlive);
      target.removeEventListener("pagehide", onHide);
      send(value);
    },
  };
  return reporter;
}
