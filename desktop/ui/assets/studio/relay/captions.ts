// The video editor's answers to an assistant's captions requests: transcripts made on this computer,
// subtitles imported, captions corrected at given times, transcripts deleted, captions restyled, and
// the captions saved or copied as subtitles. Transcripts live in files beside the recording, one per
// footage source; the caption style is part of the document and changes as one undo step.
import { COLOR_SOURCE_ID, DEFAULT_CAPTIONS, type CaptionStyle, type VideoDocument } from "../../model/document";
import { readCaptions } from "../../model/records";
import { canonicalJson } from "../../model/stored";
import { SUBTITLE_ALL_AFTER_END } from "../../model/subtitles";
import {
  correctWords,
  normaliseWords,
  saveTranscript,
  transcriptFileName,
  type Transcript,
  type TranscriptFiles,
} from "../../model/transcripts";
import { ai, isNativeError, media, transcribe as speech } from "../../runtime/os";
import { shellOp } from "../../runtime/transport";
import { words } from "../../runtime/words";
import { isSaveCanceled, saveBytes } from "../../save/save";
import { exportFileName } from "../export/tables";
import { subtitleCaptions, transcriptFromSubtitleText, writeSubtitles } from "../video/subtitleImport";
import type { Action } from "../video";
import { captionSources, footageSources, loadTranscripts, timelineCaptions } from "../video/captions";
import { studioTranscribeGuard, type TranscribeGuard } from "../video/transcribeGuard";
import { jobReporter, type AnswerFields } from "./reporter";
import type { RecordingHandler } from "./video";

export const CAPTION_TEXTS = {
  download: `The speech model is not on ${words.thisComputer} yet. Ask the person to open Captions in the studio and press Download and transcribe; it downloads once.`,
  language: `That language is not one ${words.thisComputer} recognises speech in. Leave language out to use ${words.thisComputer}'s own.`,
  offline: `That language is not available offline on ${words.thisComputer}. The person can add it in System Settings → Keyboard → Dictation, or choose another.`,
  format: "This video's format cannot be transcribed. Re-import it as MP4 or MOV.",
  busy: "The studio is already transcribing. Wait for it to finish, then try again.",
  cancelled: "The person cancelled the transcription.",
  stopped: "Transcription stopped. Try again; if it keeps stopping, the person should restart Vestrolux.",
  save: `The transcript could not be saved or moved to the ${words.trash}. Check that the captures folder is available.`,
  noSound: "This recording has no footage to transcribe.",
  noTranscript:
    "This recording has no transcript yet. Transcribe it first with transcribe: missing, or give subtitles with import.",
  notSubtitles: "That text has no subtitles Vestrolux can read. Give the whole text of an SRT or WebVTT file.",
  pastEnd:
    "Every caption in that text starts after the clip's video ends. Times count from the start of the original video.",
  noClip: "That clip is not footage in this recording. describe_recording's timeline lists each clip's id and kind.",
  replace:
    "That clip already has a transcript. Ask the person, then call again with replace: true to replace it, corrections included.",
  done: "Every clip already has a transcript. transcribe: all makes them again, replacing corrections.",
  noCaption:
    "There is no caption at that time. transcribe_recording's answer lists each caption's start_ms and end_ms.",
  unchanged: "That changes nothing in this recording. describe_recording shows how it is now.",
} as const;

export const TRANSCRIBE_CLOSED = "The studio was closed before the transcription finished.";

export const SUBTITLE_TEXTS = {
  none: "This recording has no transcript yet. transcribe_recording makes one.",
  copyFailed: "The clipboard did not take the text. Try again.",
  panel: "The person closed the save panel without saving the subtitles.",
  failed: "The subtitles could not be saved. The person can check the export folder in Vestrolux's Settings.",
} as const;

/** The most captions an answer lists. */
export const ANSWER_CAPTIONS = 500;
const IMPORTER = "an assistant";

class CaptionStop extends Error {
  constructor(
    message: string,
    readonly code = "failed",
  ) {
    super(message);
  }
}
const stop = (key: keyof typeof CAPTION_TEXTS, code?: string): never => {
  throw new CaptionStop(CAPTION_TEXTS[key], code);
};

/** A transcription segment as the native side answers it, in source ms. */
interface Segment {
  startMs: number;
  endMs: number;
  text: string;
}

/**
 * What the handlers read and write outside the document; the studio's own by default. Transcripts are
 * written as the Captions panel writes them (`saveTranscript`: the new file whole first, then a copy
 * of the old one to the Trash, then the new one under its name).
 */
export interface CaptionsIo extends TranscriptFiles {
  read(name: string): Promise<unknown>;
  write(name: string, mode: "create" | "append" | "commit", body: Uint8Array): Promise<unknown>;
  trash(names: string[]): Promise<unknown>;
  support(): Promise<unknown>;
  transcribe(file: string, language: string, progress: (fraction: number) => void): Promise<Segment[]>;
  saveText(fileName: string, bytes: Uint8Array): Promise<string>;
  copyText(text: string): Promise<void>;
  now(): number;
}

const jobIdNow = (now: number) =>
  `tx-${now.toString(36)}-${Array.from({ length: 6 }, () => Math.floor(Math.random() * 36).toString(36)).join("")}`;

export const studioCaptionsIo: CaptionsIo = {
  read: async (name) => {
    const bytes = await media.read(name).catch(() => null);
    if (bytes === null) return null;
    try {
      return JSON.parse(new TextDecoder().decode(bytes)) as unknown;
    } catch {
      return null;
    }
  },
  write: (name, mode, body) => media.write(name, mode, body),
  stat: (name) => media.stat(name),
  copy: (from, to) => media.copy(from, to),
  trash: async (names) => void (await media.trash(names)),
  support: () => speech.support(),
  transcribe: async (file, language, progress) => {
    const job = jobIdNow(Date.now());
    const unlisten = await speech.onProgress((payload: unknown) => {
      const p = (payload ?? {}) as Record<string, unknown>;
      if (p.job === job && typeof p.doneMs === "number" && typeof p.totalMs === "number" && p.totalMs > 0)
        progress(Math.min(1, p.doneMs / p.totalMs));
    });
    try {
      const answer = await speech.start(job, file, language);
      return Array.isArray(answer) ? (answer as Segment[]) : [];
    } finally {
      unlisten();
    }
  },
  saveText: (fileName, bytes) => saveBytes(fileName, bytes),
  copyText: async (text) => void (await shellOp("clipboard:write_text", { text })),
  now: () => Date.now(),
};

const sourceKind = (doc: VideoDocument, sourceId: string) =>
  doc.sources[sourceId]?.kind ?? (sourceId === COLOR_SOURCE_ID ? "color" : "recording");

async function saved<T>(work: Promise<T>): Promise<T> {
  return work.catch(() => stop("save"));
}

/** Saves a transcript over the source's old one, the old one kept when the new one cannot be written. */
async function store(io: CaptionsIo, recordingId: string, transcript: Transcript): Promise<void> {
  if (!(await saveTranscript(io, recordingId, transcript))) stop("save");
}

// ---- transcribe_recording ----

interface Correction {
  atMs: number;
  text: string;
}

/** What the studio side needs of the video editor for captions. */
export interface CaptionsEditor {
  present(): VideoDocument;
  dispatch(action: Action): void;
  afterEdit(): void;
  saved(): Promise<void>;
  /** The recording's name, for the subtitle file's name. */
  label(): string;
  /** Told when a request wrote or removed transcripts, so the editor draws the captions anew. */
  transcriptsChanged?: () => void;
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

function chooseLanguage(support: Record<string, unknown>, wanted: string | undefined, existing: string[]) {
  const listed = (Array.isArray(support.languages) ? support.languages : []).filter(isObject);
  const ids = listed.map((l) => String(l.id));
  const onDevice = listed.filter((l) => l.onDevice === true).map((l) => String(l.id));
  const fallback = typeof support.defaultLanguage === "string" ? support.defaultLanguage : undefined;
  if (wanted !== undefined) return ids.includes(wanted) ? wanted : stop("language");
  return (
    existing.find((id) => ids.includes(id)) ??
    (fallback !== undefined && onDevice.includes(fallback) ? fallback : undefined) ??
    onDevice[0] ??
    fallback ??
    ids[0] ??
    ""
  );
}

function transcribeFailure(failure: unknown): never {
  if (failure instanceof CaptionStop) throw failure;
  const kind = isNativeError(failure) ? failure.kind : "";
  const message = isNativeError(failure) ? failure.message : "";
  if (kind === "cancelled") stop("cancelled");
  if (kind === "permission") stop("download");
  if (kind === "unsupported") stop(/format/i.test(message) ? "format" : "offline");
  if (kind === "io") stop("save");
  if (/already running/.test(message)) stop("busy");
  return stop("stopped");
}

/** Runs one transcribe request against the editor; answers the fields of the final answer. */
export async function runTranscribe(
  editor: CaptionsEditor,
  io: CaptionsIo,
  request: Record<string, unknown>,
  progress: (fraction: number) => void,
  guard: TranscribeGuard = studioTranscribeGuard,
): Promise<AnswerFields> {
  const doc = editor.present();
  const corrections = (Array.isArray(request.corrections) ? request.corrections : []) as Correction[];
  const styling = isObject(request.captions) ? request.captions : null;
  const deleting = request.deleteTranscript === true;
  const imported = isObject(request.import) ? request.import : null;
  // A request that writes transcripts claims the recording before it reads them, so it is refused while
  // the panel transcribes or imports (changing nothing), and nothing else writes them until it is done.
  const writes = request.transcribe !== undefined || corrections.length > 0 || deleting || imported !== null;
  const release = writes ? guard.claim(doc.recordingId) : null;
  if (writes && release === null) stop("busy");
  let written: Written;
  try {
    written = await writeTranscripts(doc, io, request, progress, { corrections, styling, deleting, imported });
  } finally {
    release?.();
  }
  const { transcripts, todo, language, imported: importedCount, style, restyled } = written;

  if (deleting || corrections.length > 0 || todo.length > 0 || importedCount) editor.transcriptsChanged?.();
  if (restyled && styling) {
    editor.dispatch({ type: "AGENT_STEPS", steps: [{ type: "SET_CAPTIONS", changes: styling }] });
    editor.afterEdit();
    await Promise.race([editor.saved().catch(() => undefined), new Promise((r) => setTimeout(r, 2_000))]);
  }

  const { captions } = timelineCaptions(editor.present(), captionSources(transcripts), style.lines);
  return {
    transcript: {
      transcribed: todo.length,
      ...(language !== undefined && language !== "" ? { language } : {}),
      captions: captions
        .slice(0, ANSWER_CAPTIONS)
        .map((c) => ({ startMs: c.startMs, endMs: c.endMs, text: c.lines.join(" ") })),
      more: Math.max(0, captions.length - ANSWER_CAPTIONS),
      ...(importedCount ? { imported: importedCount } : {}),
    },
  };
}

/** What a request did to the transcripts, and the caption style it asks for. */
interface Written {
  transcripts: Map<string, Transcript>;
  todo: string[];
  language: string | undefined;
  imported?: { captions: number; pastEnd: number };
  style: CaptionStyle;
  restyled: boolean;
}

/**
 * The part of a request that reads and writes the transcript files: checks what is asked against the
 * transcripts there are, then deletes, corrects, transcribes and imports. The caller holds the recording.
 */
async function writeTranscripts(
  doc: VideoDocument,
  io: CaptionsIo,
  request: Record<string, unknown>,
  progress: (fraction: number) => void,
  asked: {
    corrections: Correction[];
    styling: Record<string, unknown> | null;
    deleting: boolean;
    imported: Record<string, unknown> | null;
  },
): Promise<Written> {
  const { corrections, styling, deleting, imported } = asked;
  const sources = footageSources(doc);
  const transcripts = await loadTranscripts((name) => io.read(name), doc.recordingId, sources);
  const hasTranscript = sources.filter((s) => transcripts.has(s));

  let todo: string[] = [];
  if (request.transcribe !== undefined) {
    if (sources.length === 0) stop("noSound");
    todo = request.transcribe === "all" ? sources : sources.filter((s) => !transcripts.has(s));
    if (todo.length === 0 && !styling && corrections.length === 0 && !deleting) stop("done");
  }
  if ((styling || corrections.length > 0 || deleting) && hasTranscript.length === 0 && todo.length === 0 && !imported)
    stop("noTranscript");

  // The source an import goes to: the recording's own, or the footage of the clip named.
  let target: string | null = null;
  if (imported) {
    if (imported.clip === undefined) target = doc.recordingId;
    else {
      const clip = doc.lanes.flatMap((lane) => lane.clips).find((c) => c.id === imported.clip);
      if (!clip || sourceKind(doc, clip.sourceId) === "color") stop("noClip");
      target = clip?.sourceId ?? null;
    }
    if (target !== null && transcripts.has(target) && request.replace !== true) stop("replace");
  }

  const current = readCaptions(doc.captions ?? DEFAULT_CAPTIONS);
  const style: CaptionStyle = styling ? readCaptions(styling, current) : current;
  const restyled = styling !== null && canonicalJson(style) !== canonicalJson(current);
  const onlyStyle = styling !== null && Object.keys(request).filter((k) => k !== "captions").length === 0;
  if (onlyStyle && !restyled) stop("unchanged");

  // Corrections, each on the captions as the ones before left them.
  const corrected = new Set<string>();
  for (const correction of corrections) {
    const { captions, pieces, sourceIndex } = timelineCaptions(doc, captionSources(transcripts), style.lines);
    const caption = captions.find((c) => c.startMs <= correction.atMs && correction.atMs <= c.endMs);
    const piece = caption ? pieces[caption.words[0].piece] : undefined;
    const transcript = piece ? transcripts.get(piece.sourceId) : undefined;
    const first = caption ? sourceIndex.get(caption.words[0]) : undefined;
    const last = caption ? sourceIndex.get(caption.words[caption.words.length - 1]) : undefined;
    if (!piece || !transcript || first === undefined || last === undefined) return stop("noCaption");
    transcripts.set(piece.sourceId, {
      ...transcript,
      words: correctWords(transcript.words, first, last, correction.text),
    });
    corrected.add(piece.sourceId);
  }

  let language: string | undefined;
  if (todo.length > 0) {
    const support = await io.support().catch(() => ({}));
    const answer = isObject(support) ? support : {};
    if (answer.permission === "download") stop("download");
    const existing = hasTranscript.flatMap((s) => transcripts.get(s)?.language || []);
    language = chooseLanguage(answer, typeof request.language === "string" ? request.language : undefined, existing);
  }

  if (deleting) {
    await saved(io.trash(hasTranscript.map((s) => transcriptFileName(doc.recordingId, s))));
    for (const source of hasTranscript) transcripts.delete(source);
  }
  for (const source of corrected) {
    const transcript = transcripts.get(source);
    if (transcript) await store(io, doc.recordingId, transcript);
  }

  for (const [done, source] of todo.entries()) {
    const file = source === doc.recordingId ? `${doc.recordingId}.mp4` : `${doc.recordingId}.video-${source}`;
    const segments = await io
      .transcribe(file, language ?? "", (fraction) => progress((done + fraction) / todo.length))
      .catch(transcribeFailure);
    const made: Transcript = {
      version: 1,
      sourceId: source,
      language: language ?? "",
      createdAt: io.now(),
      words: normaliseWords(segments.map((s) => ({ s: s.startMs, e: s.endMs, w: s.text }))),
    };
    await store(io, doc.recordingId, made);
    transcripts.set(source, made);
  }

  let importedCount: { captions: number; pastEnd: number } | undefined;
  if (imported && target !== null) {
    const durationMs =
      target === doc.recordingId ? doc.durationMs : (doc.sources[target]?.durationMs ?? doc.durationMs);
    const made = transcriptFromSubtitleText(String(imported.text), IMPORTER, { id: target, durationMs }, io.now());
    if (!made.ok) return stop(made.message === SUBTITLE_ALL_AFTER_END ? "pastEnd" : "notSubtitles");
    await store(io, doc.recordingId, made.transcript);
    transcripts.set(target, made.transcript);
    importedCount = { captions: made.cues - made.leftOut, pastEnd: made.leftOut };
  }
  return { transcripts, todo, language, ...(importedCount ? { imported: importedCount } : {}), style, restyled };
}

/** The handler of `transcribe` requests for the video editor's receiver. */
export function transcribeHandler(
  editor: CaptionsEditor,
  io: CaptionsIo = studioCaptionsIo,
  page: Pick<Window, "addEventListener" | "removeEventListener"> = window,
  guard: TranscribeGuard = studioTranscribeGuard,
): RecordingHandler {
  return (request, answer) => {
    const jobId = request.jobId;
    const send = (fields: AnswerFields) => void ai.studioReply({ jobId, ...fields }).catch(() => undefined);
    const reporter = jobReporter(
      (fields) => (fields.taken === true ? send(fields) : answer(fields)),
      TRANSCRIBE_CLOSED,
      page,
    );
    const asked = isObject(request.transcribe) ? request.transcribe : {};
    runTranscribe(editor, io, asked, (fraction) => reporter.progress("Transcribing", fraction), guard).then(
      (fields) => reporter.finish(fields),
      (failure: unknown) => {
        if (failure instanceof CaptionStop) reporter.finish({ error: failure.message, code: failure.code });
        else {
          console.error("An assistant's transcription failed:", failure);
          reporter.finish({ error: CAPTION_TEXTS.stopped });
        }
      },
    );
  };
}

// ---- export_subtitles ----

/** The handler of `subtitles` requests: saves the captions in a format, or copies their plain text. */
export function subtitlesHandler(editor: CaptionsEditor, io: CaptionsIo = studioCaptionsIo): RecordingHandler {
  return (request, answer) => {
    const wanted = isObject(request.subtitles) ? request.subtitles : {};
    const format = wanted.format === "vtt" || wanted.format === "txt" ? wanted.format : "srt";
    void (async () => {
      const doc = editor.present();
      const transcripts = await loadTranscripts((name) => io.read(name), doc.recordingId, footageSources(doc));
      const captions = subtitleCaptions(doc, captionSources(transcripts));
      if (captions.length === 0) return answer({ error: SUBTITLE_TEXTS.none });
      if (wanted.to === "clipboard") {
        const copied = await io.copyText(writeSubtitles(doc, captions, "txt")).then(
          () => true,
          () => false,
        );
        return answer(copied ? { subtitles: { captions: captions.length } } : { error: SUBTITLE_TEXTS.copyFailed });
      }
      const bytes = new TextEncoder().encode(writeSubtitles(doc, captions, format));
      const name = `${exportFileName(editor.label(), "mp4").replace(/\.[^.]+$/, "")}.${format}`;
      try {
        const path = await io.saveText(name, bytes);
        answer({
          subtitles: { path, name: path.split("/").pop() || name, bytes: bytes.byteLength, captions: captions.length },
        });
      } catch (failure) {
        answer({ error: isSaveCanceled(failure) ? SUBTITLE_TEXTS.panel : SUBTITLE_TEXTS.failed });
      }
    })();
  };
}
