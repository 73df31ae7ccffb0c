// The export tools of recordings: the video editor exports a video, a still or the captions as the
// person's Export dialog would; the page checks the request, waits while the studio reports progress,
// and can leave a further copy where the assistant was asked to.
import { input as exportInput } from "../../../../common/catalogue/tools/export_recording.json";
import { input as subtitlesInput } from "../../../../common/catalogue/tools/export_subtitles.json";
import { listRecordings } from "../library/recordings";
import { ai } from "../runtime/os";
import { withPieces } from "./catalogue";
import { allowedKeys, isPlainObject } from "./checks";
import { fail, TEXTS } from "./failure";
import type { Job, ToolOutcome } from "./job";
import { ANSWER_MS, OPEN_MS, studioRound } from "./studio";

export const EXPORT_MESSAGES = {
  still: "still_at_ms saves one PNG at the recording's own size, so it does not take format or height.",
  stillTime: "still_at_ms is a time inside the recording's trim. describe_recording gives the trim.",
  busy: "The studio is already exporting. Wait for it to finish, then try again.",
  cancelled: "The person cancelled the export.",
  panel: "The person closed the save panel without saving the export.",
  failed: "The export failed. The studio is showing the person why.",
  closed: "The studio was closed before the export finished.",
  format: "format is webm, mp4 or gif.",
  height: "height is 0 (the recording's own) or one of 480, 720, 1080, 1440, 2160.",
} as const;

export const SUBTITLE_MESSAGES = {
  none: "This recording has no transcript yet. transcribe_recording makes one.",
  request: "format is srt, vtt or txt, and to is file or clipboard.",
  clipboard: "The clipboard takes the plain text: use format txt with to clipboard.",
  clipboardSave: "save_to takes a file; the clipboard has no file to copy.",
  copyFailed: "The clipboard did not take the text. Try again.",
  panel: "The person closed the save panel without saving the subtitles.",
  failed: "The subtitles could not be saved. The person can check the export folder in Vestrolux's Settings.",
} as const;

export const EXPORT_WAIT_MS = 3_600_000;
export const SUBTITLES_WAIT_MS = 600_000;
export const QUIET_MS = 60_000;

const VIDEO = withPieces(exportInput).properties ?? {};
const FORMATS = VIDEO.format?.enum ?? [];
const HEIGHTS = VIDEO.height?.enum ?? [];
const SUBTITLES = withPieces(subtitlesInput).properties ?? {};
const SUBTITLE_FORMATS = SUBTITLES.format?.enum ?? [];
const DESTINATIONS = SUBTITLES.to?.enum ?? [];

const isNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);
const whole = (value: unknown): number => (isNumber(value) ? Math.round(value) : 0);

async function needRecording(id: string): Promise<void> {
  if (!(await listRecordings()).some((r) => r.id === id && r.pending !== true)) fail("not_found", TEXTS.noRecording);
}

/** A further copy of an exported file where the assistant was asked to put one. */
async function copyFor(job: Job, path: string, name: unknown): Promise<string | undefined> {
  const fileName = typeof name === "string" && name !== "" ? name : path.slice(path.lastIndexOf("/") + 1);
  const saved = await ai.saveCopy(job.id, path, fileName, true);
  return typeof saved === "string" ? saved : undefined;
}

export async function exportRecording(job: Job): Promise<ToolOutcome> {
  const args = allowedKeys(job.args, Object.keys(VIDEO));
  if (typeof args.id !== "string" || args.id === "") fail("invalid");
  if (args.save_to !== undefined && typeof args.save_to !== "string") fail("invalid");
  let request: Record<string, unknown>;
  if (args.still_at_ms !== undefined) {
    if (args.format !== undefined || args.height !== undefined) fail("invalid", EXPORT_MESSAGES.still);
    if (!isNumber(args.still_at_ms) || args.still_at_ms < 0) fail("invalid", EXPORT_MESSAGES.stillTime);
    request = { format: "mp4", height: 0, stillAtMs: args.still_at_ms };
  } else {
    const format = args.format ?? "mp4";
    const height = args.height ?? 0;
    if (!FORMATS.includes(format)) fail("invalid", EXPORT_MESSAGES.format);
    if (!HEIGHTS.includes(height)) fail("invalid", EXPORT_MESSAGES.height);
    request = { format, height };
  }
  await needRecording(args.id);
  const answer = await studioRound(
    job,
    { recordingId: args.id, export: request },
    { limits: { answer: ANSWER_MS, open: OPEN_MS, wait: EXPORT_WAIT_MS, quiet: QUIET_MS }, note: "Exporting" },
  );
  const exported = answer.exported;
  if (!isPlainObject(exported) || typeof exported.path !== "string" || exported.path === "") {
    fail("failed", EXPORT_MESSAGES.failed);
  }
  // Whole numbers, as the answer's schema takes them.
  const result: Record<string, unknown> = {
    id: args.id,
    path: exported.path,
    bytes: whole(exported.bytes),
    width: whole(exported.width),
    height: whole(exported.height),
  };
  if (request.stillAtMs !== undefined) result.atMs = whole(request.stillAtMs);
  else result.durationMs = whole(exported.durationMs);
  if (args.save_to !== undefined) {
    const savedTo = await copyFor(job, exported.path, exported.name);
    if (savedTo !== undefined) result.savedTo = savedTo;
  }
  return { result };
}

export async function exportSubtitles(job: Job): Promise<ToolOutcome> {
  const args = allowedKeys(job.args, Object.keys(SUBTITLES));
  if (typeof args.id !== "string" || args.id === "") fail("invalid");
  if (args.save_to !== undefined && typeof args.save_to !== "string") fail("invalid");
  const format = args.format ?? "srt";
  const to = args.to ?? "file";
  if (!SUBTITLE_FORMATS.includes(format) || !DESTINATIONS.includes(to)) fail("invalid", SUBTITLE_MESSAGES.request);
  if (to === "clipboard" && format !== "txt") fail("invalid", SUBTITLE_MESSAGES.clipboard);
  if (to === "clipboard" && args.save_to !== undefined) fail("invalid", SUBTITLE_MESSAGES.clipboardSave);
  await needRecording(args.id);
  const answer = await studioRound(
    job,
    { recordingId: args.id, subtitles: { format, to } },
    { limits: { answer: ANSWER_MS, open: OPEN_MS, wait: SUBTITLES_WAIT_MS } },
  );
  const subtitles = answer.subtitles;
  if (!isPlainObject(subtitles)) fail("failed", SUBTITLE_MESSAGES.failed);
  const result: Record<string, unknown> = { id: args.id, to, captions: whole(subtitles.captions) };
  if (to === "file") {
    if (typeof subtitles.path !== "string" || subtitles.path === "") fail("failed", SUBTITLE_MESSAGES.failed);
    result.path = subtitles.path;
    result.bytes = whole(subtitles.bytes);
    if (args.save_to !== undefined) {
      const savedTo = await copyFor(job, subtitles.path, subtitles.name);
      if (savedTo !== undefined) result.savedTo = savedTo;
    }
  }
  return { result };
}
