// Subtitle files brought in as a source's transcript, and the captions written out as subtitle files.
// Reading checks the size before a byte is read, decodes, parses and spreads the cues' words over their
// times; the transcript is then saved over the old one so that a failed save keeps the old one.
import type { Ms, VideoDocument } from "../../model/document";
import {
  cuesToWords,
  decodeSubtitleBytes,
  leftOutText,
  parseSubtitles,
  SUBTITLE_MAX_BYTES,
  SUBTITLE_TOO_LARGE,
  writePlainText,
  writeSrt,
  writeVtt,
  type SubtitleCaption,
} from "../../model/subtitles";
import { saveTranscript, type Transcript, type TranscriptFiles } from "../../model/transcripts";
import { captionIsRtl, timelineCaptions, type SourceWords } from "./captions";
import { DEFAULT_CAPTIONS } from "../../model/document";
import { readCaptions } from "../../model/records";
import { projectSpeed } from "./playback";

export const SUBTITLE_UNREADABLE = "That file couldn’t be read. Check that it’s still there, then import it again.";
export const SUBTITLE_SAVE_FAILED = "The subtitles couldn’t be saved. Check that the captures folder is available.";
export const SUBTITLE_WAIT = "Wait for the transcription to finish, then import.";
export const IMPORT_SUBTITLES = "Import .srt or .vtt…";
export const IMPORT_NOTE = "Times are read from the start of the original video, not the edit.";

/** The footage a file's times count in: its id, the name shown, and its length. */
export interface SubtitleSource {
  id: string;
  name: string;
  durationMs: Ms;
}

export type SubtitleImport =
  { ok: true; transcript: Transcript; notice: string | null } | { ok: false; message: string };

/** A subtitle text as the source's transcript, and how many of its cues fell after the footage's end. */
export type SubtitleTranscript =
  { ok: true; transcript: Transcript; cues: number; leftOut: number } | { ok: false; message: string };

/**
 * Subtitle text (SRT or WebVTT) as the source's transcript, its cues' words spread over their times; cues
 * after the footage's end are left out, and a text with none before it is refused. `importer` is the
 * name the transcript says it came from (the file, or who gave the text).
 */
export function transcriptFromSubtitleText(
  text: string,
  importer: string,
  source: Pick<SubtitleSource, "id" | "durationMs">,
  now: number,
): SubtitleTranscript {
  const parsed = parseSubtitles(text);
  if (!parsed.ok) return parsed;
  const words = cuesToWords(parsed.value.cues, source.durationMs > 0 ? source.durationMs : Infinity);
  if (!words.ok) return words;
  const transcript: Transcript = {
    version: 1,
    sourceId: source.id,
    language: "",
    createdAt: now,
    words: words.value.words,
    origin: { kind: "import", name: importer, format: parsed.value.format },
  };
  return { ok: true, transcript, cues: parsed.value.cues.length, leftOut: words.value.leftOut };
}

/** A subtitle file's bytes as the source's transcript, with the left-out sentence when cues were dropped. */
export function transcriptFromSubtitles(
  bytes: Uint8Array,
  fileName: string,
  source: SubtitleSource,
  now: number,
): SubtitleImport {
  const text = decodeSubtitleBytes(bytes);
  if (!text.ok) return text;
  const made = transcriptFromSubtitleText(text.value, fileName, source, now);
  if (!made.ok) return made;
  const { transcript, leftOut } = made;
  return { ok: true, transcript, notice: leftOut > 0 ? leftOutText(leftOut, source.name) : null };
}

/** What an import needs: the picked file's size and a way to read it, and the captures folder. */
export interface ImportDeps {
  files: TranscriptFiles;
  read: () => Promise<Uint8Array>;
  now: () => number;
}

/**
 * Imports a picked subtitle file for a source of the recording: refused over 5 MB before reading, and
 * "couldn't be read" when its bytes do not come; the transcript is saved through `saveTranscript`.
 */
export async function importSubtitles(
  deps: ImportDeps,
  recordingId: string,
  file: { name: string; bytes: number },
  source: SubtitleSource,
): Promise<SubtitleImport> {
  if (file.bytes > SUBTITLE_MAX_BYTES) return { ok: false, message: SUBTITLE_TOO_LARGE };
  let bytes: Uint8Array;
  try {
    bytes = await deps.read();
  } catch {
    return { ok: false, message: SUBTITLE_UNREADABLE };
  }
  const made = transcriptFromSubtitles(bytes, file.name, source, deps.now());
  if (!made.ok) return made;
  if (!(await saveTranscript(deps.files, recordingId, made.transcript)))
    return { ok: false, message: SUBTITLE_SAVE_FAILED };
  return made;
}

/** The three subtitle files the captions can be saved as. */
export const SUBTITLE_FORMATS = {
  srt: { extension: "srt", label: "SRT", hint: "Subtitles for YouTube, Vimeo and most players", write: writeSrt },
  vtt: { extension: "vtt", label: "WebVTT", hint: "WebVTT subtitles for the web", write: writeVtt },
  txt: { extension: "txt", label: "Plain text", hint: "The transcript as plain text", write: writePlainText },
} as const;

type SubtitleDocument = Pick<
  VideoDocument,
  "lanes" | "sources" | "trimStartMs" | "trimEndMs" | "recordingMuted" | "captions" | "speed"
>;

/** The current edit's captions as subtitle files carry them, each with the direction of its own transcript. */
export function subtitleCaptions(
  doc: SubtitleDocument,
  transcripts: Readonly<Record<string, SourceWords>>,
): SubtitleCaption[] {
  const style = readCaptions(doc.captions ?? DEFAULT_CAPTIONS);
  return timelineCaptions(doc, transcripts, style.lines).captions.map((c) => ({
    startMs: c.startMs,
    endMs: c.endMs,
    lines: c.lines,
    rtl: captionIsRtl(c.lines.join(" "), style.direction, c.transcriptRtl === true),
  }));
}

/** Subtitle captions as a file's text, in the exported video's times. */
export function writeSubtitles(
  doc: Pick<VideoDocument, "trimStartMs" | "speed">,
  captions: readonly SubtitleCaption[],
  format: keyof typeof SUBTITLE_FORMATS,
): string {
  return SUBTITLE_FORMATS[format].write(captions, doc.trimStartMs, projectSpeed(doc));
}

/** The current edit's captions as a subtitle file's text, in the exported video's times. */
export const subtitleText = (
  doc: SubtitleDocument,
  transcripts: Readonly<Record<string, SourceWords>>,
  format: keyof typeof SUBTITLE_FORMATS,
) => writeSubtitles(doc, subtitleCaptions(doc, transcripts), format);
