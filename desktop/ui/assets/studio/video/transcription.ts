// Transcripts made on this computer from the editor, and lines corrected by hand. A run fetches the
// speech model first when it is not on disk yet, transcribes the footage sources one job at a time,
// and saves each transcript over the old one (the old one kept when the new one cannot be written).
import type { VideoDocument } from "../../model/document";
import {
  correctWords,
  normaliseWords,
  saveTranscript,
  transcriptFileName,
  type Transcript,
  type TranscriptFiles,
} from "../../model/transcripts";
import { isNativeError, media } from "../../runtime/os";
import { words as systemWords } from "../../runtime/words";
import { captionSources, footageSources, loadTranscripts, timelineCaptions, type SourceWords } from "./captions";

export const TRANSCRIBE_TEXTS = {
  first: "Transcribe this video",
  newFootage: "Transcribe the new footage",
  again: "Transcribe again",
  againQuestion: "Transcribe again?",
  againWarning: "The transcript is made again from the sound, and corrections you’ve typed are replaced.",
  download: "Download and transcribe",
  downloading: "Downloading the speech model…",
  once: "Once. Transcribing starts when it’s done.",
  network: "The speech model needs an internet connection the first time. Check you’re online, then try again.",
  digest: "The speech model didn’t download correctly. Try again.",
  space: `The speech model couldn’t be saved on ${systemWords.thisComputer}. Check there’s free space, then try again.`,
  format: "This video’s format can’t be transcribed. Re-import it as MP4 or MOV.",
  language: "That language isn’t available for transcribing. Choose another one.",
  stopped: "Transcription stopped. Try again — if it keeps stopping, restart Vestrolux.",
  nothingKept: "Nothing is said in the part of the video you’re keeping.",
  noSpeechHint:
    "If the video is in another language, choose it and transcribe again. A language that isn’t in the list ...",
  correct: "Correct this line",
  correctionFailed: "The correction couldn’t be saved. Check that the captures folder is available.",
  listNote:
    "Click a word to jump to it. Edit a line to correct it — corrections stay with the recording through every cut. Times are the exported video’s.",
  cancel: "Cancel",
  copy: "Copy the transcript as text",
  copyFailed: "Could not copy to the clipboard. Try again.",
  remove: "Delete the transcript…",
  removeQuestion: "Delete the transcript?",
  removeConfirm: "Delete",
  removeFailed: `The transcript couldn’t be moved to the ${systemWords.trash}. Check that the captures folder is available.`,
} as const;

export const noSpeechText = (sourceName: string) => `No speech recognised in ${sourceName}`;
export const aboutMegabytes = (bytes: number) => `about ${Math.max(1, Math.round(bytes / 1_000_000))} MB`;

/** What the support answer says: whether the model must be fetched first, and the languages. */
export interface Support {
  permission: string;
  defaultLanguage: string | null;
  languages: { id: string; name: string; onDevice: boolean }[];
}

export function readSupport(raw: unknown): Support {
  const r = (typeof raw === "object" && raw !== null ? raw : {}) as Record<string, unknown>;
  const languages = (Array.isArray(r.languages) ? r.languages : []).flatMap((l: unknown) => {
    if (typeof l !== "object" || l === null) return [];
    const { id, name, onDevice } = l as Record<string, unknown>;
    if (typeof id !== "string" || id === "") return [];
    return [{ id, name: typeof name === "string" && name !== "" ? name : id, onDevice: onDevice === true }];
  });
  return {
    permission: typeof r.permission === "string" ? r.permission : "authorized",
    defaultLanguage: typeof r.defaultLanguage === "string" ? r.defaultLanguage : null,
    languages,
  };
}

/**
 * The language a run uses: the chosen one when listed, else the default when it is on the device, else
 * the first on the device, else the default, else the first listed ("" with none).
 */
export function chooseLanguage(support: Support, chosen: string | null): string {
  const ids = support.languages.map((l) => l.id);
  const onDevice = support.languages.filter((l) => l.onDevice).map((l) => l.id);
  const fallback = support.defaultLanguage;
  if (chosen !== null && ids.includes(chosen)) return chosen;
  if (fallback !== null && onDevice.includes(fallback)) return fallback;
  return onDevice[0] ?? fallback ?? ids[0] ?? "";
}

/** A job id: `tx-` the time in base 36, `-` and six base-36 characters. */
export function jobId(now: number, random: () => number = Math.random): string {
  const tail = Array.from({ length: 6 }, () => Math.floor(random() * 36).toString(36)).join("");
  return `tx-${now.toString(36)}-${tail}`;
}

/** The file a source's sound is read from: the recording's own video, or an imported one's copy. */
export const sourceFile = (recordingId: string, sourceId: string) =>
  sourceId === recordingId ? `${recordingId}.mp4` : `${recordingId}.video-${sourceId}`;

/** Which button the panel offers, and the sources it transcribes. */
export function transcribePlan(
  doc: Pick<VideoDocument, "lanes" | "sources" | "recordingId">,
  transcribed: ReadonlySet<string>,
): { label: string; sources: string[]; again: boolean } | null {
  const sources = footageSources(doc);
  if (sources.length === 0) return null;
  const missing = sources.filter((s) => !transcribed.has(s));
  if (missing.length === sources.length) return { label: TRANSCRIBE_TEXTS.first, sources, again: false };
  if (missing.length > 0) return { label: TRANSCRIBE_TEXTS.newFootage, sources: missing, again: false };
  return { label: TRANSCRIBE_TEXTS.again, sources, again: true };
}

/** The text a failed model download shows; null for a download the person cancelled. */
export function downloadFailureText(failure: unknown): string | null {
  const kind = isNativeError(failure) ? failure.kind : "";
  if (kind === "cancelled") return null;
  if (kind === "network") return TRANSCRIBE_TEXTS.network;
  if (kind === "verify") return TRANSCRIBE_TEXTS.digest;
  return TRANSCRIBE_TEXTS.space;
}

/** Stands for a permission failure among the texts: the panel asks for the support answer again. */
export const PERMISSION = "permission";

/** The text a failed job shows; null for a cancelled one, `PERMISSION` for a fresh support check. */
export function jobFailureText(failure: unknown): string | null {
  const kind = isNativeError(failure) ? failure.kind : "";
  const message = isNativeError(failure) ? failure.message : "";
  if (kind === "cancelled") return null;
  if (kind === "permission") return PERMISSION;
  if (kind === "unsupported") return /format/i.test(message) ? TRANSCRIBE_TEXTS.format : TRANSCRIBE_TEXTS.language;
  return TRANSCRIBE_TEXTS.stopped;
}

/** What a run needs of the core. */
export interface TranscribeDeps {
  support(): Promise<unknown>;
  /** The speech model's size, for "about <n> MB" (0 when unknown). */
  modelBytes(): Promise<number>;
  fetchModel(): Promise<unknown>;
  onModelProgress(handler: (payload: unknown) => void): Promise<() => void>;
  start(job: string, file: string, language: string): Promise<unknown>;
  onProgress(handler: (payload: unknown) => void): Promise<() => void>;
  cancel(job: string): Promise<unknown>;
  cancelModel(): Promise<unknown>;
  files: TranscriptFiles;
  now(): number;
}

/** What a run tells the panel while it goes. */
export interface TranscribeEvents {
  downloading(received: number, total: number): void;
  transcribing(job: string, sourceId: string, doneMs: number, totalMs: number): void;
}

export type TranscribeOutcome =
  | { kind: "done"; transcripts: Map<string, Transcript>; notice: string | null; noSpeech: string | null }
  | { kind: "failed"; message: string; transcripts: Map<string, Transcript> }
  | { kind: "cancelled"; transcripts: Map<string, Transcript> }
  | { kind: "permission"; transcripts: Map<string, Transcript> };

const progressOf = (payload: unknown) =>
  (typeof payload === "object" && payload !== null ? payload : {}) as Record<string, unknown>;

/**
 * Transcribes `sources` in turn (fetching the speech model first when the support answer asks for it),
 * saving each transcript as it comes. Answers the transcripts saved; a source whose segments are empty
 * gives the "No speech recognised" text, and words that all fall outside the kept part the other.
 * `present` answers the document as it is now: the person may cut or trim while a run goes, and the
 * kept part is the one at the run's end.
 */
export async function runTranscription(
  deps: TranscribeDeps,
  present: () => Pick<
    VideoDocument,
    "lanes" | "sources" | "recordingId" | "trimStartMs" | "trimEndMs" | "recordingMuted" | "captions"
  >,
  sources: readonly string[],
  chosenLanguage: string | null,
  events: TranscribeEvents,
  current: { job: string | null },
): Promise<TranscribeOutcome> {
  const saved = new Map<string, Transcript>();
  const { recordingId } = present();
  let support = readSupport(await deps.support().catch(() => ({})));
  if (support.permission === "download") {
    events.downloading(0, await deps.modelBytes().catch(() => 0));
    const unlisten = await deps.onModelProgress((payload) => {
      const p = progressOf(payload);
      if (p.bundle === "speech" && typeof p.received === "number" && typeof p.total === "number")
        events.downloading(p.received, p.total);
    });
    try {
      await deps.fetchModel();
    } catch (failure) {
      const message = downloadFailureText(failure);
      return message === null
        ? { kind: "cancelled", transcripts: saved }
        : { kind: "failed", message, transcripts: saved };
    } finally {
      unlisten();
    }
    support = readSupport(await deps.support().catch(() => ({})));
  }
  const language = chooseLanguage(support, chosenLanguage);
  let noSpeech: string | null = null;
  for (const sourceId of sources) {
    const job = jobId(deps.now());
    current.job = job;
    events.transcribing(job, sourceId, 0, 0);
    const unlisten = await deps.onProgress((payload) => {
      const p = progressOf(payload);
      if (p.job === job && typeof p.doneMs === "number" && typeof p.totalMs === "number")
        events.transcribing(job, sourceId, p.doneMs, p.totalMs);
    });
    let answer: unknown;
    try {
      answer = await deps.start(job, sourceFile(recordingId, sourceId), language);
    } catch (failure) {
      const text = jobFailureText(failure);
      if (text === null) return { kind: "cancelled", transcripts: saved };
      if (text === PERMISSION) return { kind: "permission", transcripts: saved };
      return { kind: "failed", message: text, transcripts: saved };
    } finally {
      unlisten();
      current.job = null;
    }
    const segments = (Array.isArray(answer) ? answer : []) as { startMs?: unknown; endMs?: unknown; text?: unknown }[];
    const made: Transcript = {
      version: 1,
      sourceId,
      language,
      createdAt: deps.now(),
      words: normaliseWords(segments.map((s) => ({ s: s.startMs, e: s.endMs, w: s.text }))),
    };
    if (!(await saveTranscript(deps.files, recordingId, made)))
      return { kind: "failed", message: TRANSCRIBE_TEXTS.stopped, transcripts: saved };
    saved.set(sourceId, made);
    if (made.words.length === 0 && noSpeech === null)
      noSpeech = noSpeechText(present().sources[sourceId]?.name || "the video");
  }
  const heard = [...saved.values()].some((t) => t.words.length > 0);
  const kept = heard && timelineCaptions(present(), captionSources(saved)).captions.length > 0;
  return { kind: "done", transcripts: saved, noSpeech, notice: heard && !kept ? TRANSCRIBE_TEXTS.nothingKept : null };
}

/**
 * Corrects the caption that starts at `startMs` (in the timeline) to the typed line: the stored
 * transcripts are read again, the caption's words in its source replaced by the typed ones spread over
 * their time, and the transcript saved. Answers null when saved, else the text to show.
 */
export async function correctCaption(
  deps: { read(name: string): Promise<unknown>; files: TranscriptFiles },
  doc: Pick<
    VideoDocument,
    "lanes" | "sources" | "recordingId" | "trimStartMs" | "trimEndMs" | "recordingMuted" | "captions"
  >,
  startMs: number,
  typed: string,
): Promise<string | null> {
  const stored = await loadTranscripts((name) => deps.read(name), doc.recordingId, footageSources(doc));
  const { captions, pieces, sourceIndex } = timelineCaptions(doc, captionSources(stored));
  const caption = captions.find((c) => c.startMs === startMs);
  const piece = caption ? pieces[caption.words[0].piece] : undefined;
  const transcript = piece ? stored.get(piece.sourceId) : undefined;
  const first = caption ? sourceIndex.get(caption.words[0]) : undefined;
  const last = caption ? sourceIndex.get(caption.words[caption.words.length - 1]) : undefined;
  if (!transcript || first === undefined || last === undefined) return TRANSCRIBE_TEXTS.correctionFailed;
  const corrected = { ...transcript, words: correctWords(transcript.words, first, last, typed.trim()) };
  return (await saveTranscript(deps.files, doc.recordingId, corrected)) ? null : TRANSCRIBE_TEXTS.correctionFailed;
}

/** Whether any transcript the captions use has words. */
export const hasWords = (transcripts: Readonly<Record<string, SourceWords>>) =>
  Object.values(transcripts).some((t) => t.words.length > 0);

/**
 * Moves the transcript files of `sources` to the Trash, all in one move; answers null when they went,
 * else the text to show (the transcripts then stay as they were).
 */
export async function deleteTranscripts(
  files: Pick<TranscriptFiles, "trash">,
  recordingId: string,
  sources: readonly string[],
): Promise<string | null> {
  if (sources.length === 0) return null;
  return files.trash(sources.map((s) => transcriptFileName(recordingId, s))).then(
    () => null,
    () => TRANSCRIBE_TEXTS.removeFailed,
  );
}

/** The captures folder's commands as a transcript save uses them. */
export const studioTranscriptFiles: TranscriptFiles = {
  write: (name, mode, body) => media.write(name, mode, body),
  stat: (name) => media.stat(name),
  copy: (from, to) => media.copy(from, to),
  trash: (names) => media.trash(names),
};
