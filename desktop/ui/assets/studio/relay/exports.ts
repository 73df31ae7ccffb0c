// The video editor's answers to an assistant's export request, over whatever runs the studio's own
// export: one export at a time, progress every 5 per cent, a keep-alive, and an answer even when the
// studio page goes away mid-export.
import type { VideoDocument } from "../../model/document";
import { ai } from "../../runtime/os";
import type { RunOutcome } from "../export/run";
import { jobReporter, type AnswerFields } from "./reporter";
import type { RecordingHandler } from "./video";

export const EXPORT_TEXTS = {
  busy: "The studio is already exporting. Wait for it to finish, then try again.",
  stillTime: "still_at_ms is a time inside the recording's trim. describe_recording gives the trim.",
  cancelled: "The person cancelled the export.",
  panel: "The person closed the save panel without saving the export.",
  failed: "The export failed. The studio is showing the person why.",
  closed: "The studio was closed before the export finished.",
} as const;

export type ExportStopReason = "stillTime" | "cancelled" | "panel" | "failed";

/** How the studio's export says it did not finish. */
export class ExportStop extends Error {
  constructor(readonly reason: ExportStopReason) {
    super(reason);
    this.name = "ExportStop";
  }
}

export interface ExportedVideo {
  path: string;
  name: string;
  bytes: number;
  width: number;
  height: number;
  durationMs: number;
}

export interface VideoExportRequest {
  format: "mp4" | "webm" | "gif";
  height: number;
  stillAtMs?: number;
}

/** What the studio's export offers an assistant's request. */
export interface StudioExporter {
  /** An export (the person's or an assistant's) is running. */
  running: () => boolean;
  /** Runs the export; fails with an ExportStop, or anything else for an unexpected failure. */
  exportVideo: (request: VideoExportRequest, progress: (fraction: number) => void) => Promise<ExportedVideo>;
}

/** The studio export's outcome as an assistant's export hears it: the saved file, or why there is none. */
export function exportedFrom(outcome: RunOutcome): ExportedVideo {
  if (outcome.kind === "cancelled") throw new ExportStop(outcome.panel ? "panel" : "cancelled");
  if (outcome.kind === "failed") throw new ExportStop("failed");
  const { path, fileName: name, bytes, width, height, durationMs } = outcome;
  return { path, name, bytes, width, height, durationMs };
}

/** Whether a still's time lies inside what the project keeps of the recording. */
export function stillInTrim(doc: VideoDocument, atMs: number): boolean {
  const end = doc.trimEndMs > 0 ? doc.trimEndMs : doc.durationMs;
  return atMs >= doc.trimStartMs && atMs <= end;
}

const CODES: Record<ExportStopReason, string> = {
  stillTime: "invalid",
  cancelled: "failed",
  panel: "failed",
  failed: "failed",
};

function readRequest(value: unknown): VideoExportRequest {
  const raw = (typeof value === "object" && value !== null ? value : {}) as Record<string, unknown>;
  const format = raw.format === "webm" || raw.format === "gif" ? raw.format : "mp4";
  const height = typeof raw.height === "number" ? raw.height : 0;
  return typeof raw.stillAtMs === "number" ? { format, height, stillAtMs: raw.stillAtMs } : { format, height };
}

/** The handler of `export` requests for the video editor's receiver. */
export function exportHandler(
  exporter: StudioExporter,
  page: Pick<Window, "addEventListener" | "removeEventListener"> = window,
): RecordingHandler {
  return (request, answer) => {
    if (exporter.running()) {
      answer({ error: EXPORT_TEXTS.busy, code: "busy" });
      return;
    }
    const jobId = request.jobId;
    const send = (fields: AnswerFields) => void ai.studioReply({ jobId, ...fields }).catch(() => undefined);
    // The reporter's final answer goes through `answer`, so the job is answered once whatever ends it.
    const reporter = jobReporter(
      (fields) => (fields.taken === true ? send(fields) : answer(fields)),
      EXPORT_TEXTS.closed,
      page,
    );
    exporter
      .exportVideo(readRequest(request.export), (fraction) => reporter.progress("Exporting", fraction))
      .then(
        (exported) => reporter.finish({ exported }),
        (failure: unknown) => {
          const reason = failure instanceof ExportStop ? failure.reason : "failed";
          if (!(failure instanceof ExportStop)) console.error("An assistant's export failed:", failure);
          reporter.finish({ error: EXPORT_TEXTS[reason], code: CODES[reason] });
        },
      );
  };
}
