// transcribe_recording: transcripts made on this computer, subtitles imported, captions corrected at given
// times, transcripts deleted and captions restyled. The page checks the arguments; the studio does the
// work with the video editor's captions and answers with the captions as they now read.
import { allowedKeys, isPlainObject } from "./checks";
import { libraryRecording } from "./edits";
import { fail } from "./failure";
import type { Job, ToolOutcome } from "./job";
import { ANSWER_MS, OPEN_MS, studioRound } from "./studio";

export const TRANSCRIBE_MESSAGES = {
  nothing: "Name at least one of transcribe, import, captions, corrections or delete_transcript.",
  importShape:
    "import is {format: srt or vtt, text: the whole file up to 100,000 characters, clip: a footage clip's id}.",
  importAlone: "import is not combined with transcribe, corrections or delete_transcript.",
  replace: "replace is true, and goes with import.",
  transcribe:
    "transcribe is missing (the clips with no transcript yet) or all (every clip again, replacing corrections).",
  language: "language is an id such as en-US, and goes with transcribe.",
  captions:
    "captions.size is s, m or l; position bottom or top; look plate, outline or plain; lines 1 or 2; highlight off, box or word; direction auto, ltr or rtl; colours #rrggbb; on true or false.",
  corrections:
    "corrections are 1 to 50 {at_ms, text}: at_ms a time in the recording when the caption is on screen, text up to 500 characters.",
  later: "Correct captions in a later call, at the times this call's answer gives.",
  alone: "delete_transcript is true, and is not combined with transcribe or corrections.",
} as const;

type Key = keyof typeof TRANSCRIBE_MESSAGES;

export const TRANSCRIBE_LIMITS = { answer: ANSWER_MS, open: OPEN_MS, wait: 3_600_000, quiet: 60_000 };
export const TRANSCRIBING_NOTE = "Transcribing";
const MAX_IMPORT = 100_000;
const LANGUAGE = /^[a-z]{2,3}([-_][A-Za-z0-9]{2,8})*$/;
const COLOUR = /^#[0-9a-fA-F]{6}$/;
const KEYS = ["id", "transcribe", "language", "captions", "corrections", "delete_transcript", "import", "replace"];

function bad(key: Key): never {
  return fail("invalid", TRANSCRIBE_MESSAGES[key]);
}

/** Caption style keys, their editor names and the values each takes. */
const CAPTION_RULES: Record<string, [string, (value: unknown) => boolean]> = {
  on: ["enabled", (v) => typeof v === "boolean"],
  size: ["size", (v) => ["s", "m", "l"].includes(v as string)],
  position: ["position", (v) => ["bottom", "top"].includes(v as string)],
  look: ["look", (v) => ["plate", "outline", "plain"].includes(v as string)],
  lines: ["lines", (v) => v === 1 || v === 2],
  highlight: ["highlight", (v) => ["off", "box", "word"].includes(v as string)],
  highlight_color: ["highlightColor", (v) => typeof v === "string" && COLOUR.test(v)],
  text_color: ["textColor", (v) => typeof v === "string" && COLOUR.test(v)],
  direction: ["direction", (v) => ["auto", "ltr", "rtl"].includes(v as string)],
};

function captionsOf(value: unknown): Record<string, unknown> {
  if (!isPlainObject(value) || Object.keys(value).length === 0) bad("captions");
  const captions: Record<string, unknown> = {};
  for (const [key, member] of Object.entries(value)) {
    const rule = Object.hasOwn(CAPTION_RULES, key) ? CAPTION_RULES[key] : null;
    if (!rule || !rule[1](member)) return bad("captions");
    captions[rule[0]] = typeof member === "string" && key.endsWith("_color") ? member.toLowerCase() : member;
  }
  return captions;
}

function correctionsOf(value: unknown): { atMs: number; text: string }[] {
  if (!Array.isArray(value) || value.length < 1 || value.length > 50) bad("corrections");
  return value.map((item: unknown) => {
    if (!isPlainObject(item) || Object.keys(item).some((key) => key !== "at_ms" && key !== "text")) bad("corrections");
    const { at_ms: at, text } = item as Record<string, unknown>;
    if (typeof at !== "number" || !Number.isFinite(at) || at < 0) bad("corrections");
    if (typeof text !== "string" || [...text].length > 500) bad("corrections");
    return { atMs: at, text: text.trim() };
  });
}

function importOf(value: unknown): Record<string, unknown> {
  if (!isPlainObject(value)) bad("importShape");
  const { format, text, clip } = value as Record<string, unknown>;
  if (Object.keys(value).some((key) => !["format", "text", "clip"].includes(key))) bad("importShape");
  if (format !== "srt" && format !== "vtt") bad("importShape");
  if (typeof text !== "string" || text.trim() === "" || text.length > MAX_IMPORT) bad("importShape");
  if (clip !== undefined && (typeof clip !== "string" || clip === "")) bad("importShape");
  return { format, text, ...(clip !== undefined ? { clip } : {}) };
}

/** The transcribe request, checked before the studio is asked. */
export function transcribeRequest(args: Record<string, unknown>): Record<string, unknown> {
  const given = (key: string) => args[key] !== undefined;
  if (!["transcribe", "import", "captions", "corrections", "delete_transcript"].some(given)) bad("nothing");
  const request: Record<string, unknown> = {};
  if (given("import")) {
    if (given("transcribe") || given("corrections") || given("delete_transcript")) bad("importAlone");
    request.import = importOf(args.import);
  }
  if (given("replace")) {
    if (args.replace !== true || !given("import")) bad("replace");
    request.replace = true;
  }
  if (given("transcribe")) {
    if (args.transcribe !== "missing" && args.transcribe !== "all") bad("transcribe");
    request.transcribe = args.transcribe;
  }
  if (given("language")) {
    if (!given("transcribe") || typeof args.language !== "string" || !LANGUAGE.test(args.language)) bad("language");
    request.language = args.language;
  }
  if (given("delete_transcript")) {
    if (args.delete_transcript !== true || given("transcribe") || given("corrections")) bad("alone");
    request.deleteTranscript = true;
  }
  if (given("corrections")) {
    // Captions move when a transcript is made, so the times this call knows would point elsewhere.
    if (given("transcribe")) bad("later");
    request.corrections = correctionsOf(args.corrections);
  }
  if (given("captions")) request.captions = captionsOf(args.captions);
  return request;
}

interface Caption {
  startMs?: unknown;
  endMs?: unknown;
  text?: unknown;
}

export async function transcribeRecording(job: Job): Promise<ToolOutcome> {
  const args = allowedKeys(job.args, KEYS);
  if (typeof args.id !== "string" || args.id === "") fail("invalid");
  await libraryRecording(args.id);
  const request = transcribeRequest(args);
  const answer = await studioRound(
    job,
    { recordingId: args.id, transcribe: request },
    { limits: TRANSCRIBE_LIMITS, ...(request.transcribe !== undefined ? { note: TRANSCRIBING_NOTE } : {}) },
  );
  const transcript = isPlainObject(answer.transcript) ? answer.transcript : fail("failed");
  const captions = (Array.isArray(transcript.captions) ? (transcript.captions as Caption[]) : []).map((c) => ({
    start_ms: Math.round(Number(c.startMs) || 0),
    end_ms: Math.round(Number(c.endMs) || 0),
    text: typeof c.text === "string" ? c.text : "",
  }));
  const imported = isPlainObject(transcript.imported) ? transcript.imported : null;
  return {
    result: {
      id: args.id,
      applied: Object.keys(args).filter((key) => key !== "id"),
      transcribed: Math.round(Number(transcript.transcribed) || 0),
      ...(typeof transcript.language === "string" && transcript.language !== ""
        ? { language: transcript.language }
        : {}),
      captions: captions.slice(0, 500),
      more_captions: Math.round(Number(transcript.more) || 0),
      ...(imported
        ? {
            imported: {
              captions: Math.round(Number(imported.captions) || 0),
              past_end: Math.round(Number(imported.pastEnd) || 0),
            },
          }
        : {}),
    },
  };
}
