// A source's transcript as stored beside the recording, read back tolerantly, and corrected line by line.
import type { Ms } from "./document";
import { spreadWords, type TranscriptWord } from "./subtitles";

export interface Transcript {
  version: 1;
  sourceId: string;
  language: string;
  createdAt: number;
  words: TranscriptWord[];
  origin?: { kind: "import"; name: string; format: "srt" | "vtt" };
}

/** The stored file name of a source's transcript. */
export const transcriptFileName = (recordingId: string, sourceId: string) =>
  `${recordingId}.transcript-${sourceId}.json`;

/** Words trimmed, empty ones dropped, times rounded, start ≥ 0, end ≥ start + 1, sorted by start. */
export function normaliseWords(raw: unknown): TranscriptWord[] {
  if (!Array.isArray(raw)) return [];
  const out: TranscriptWord[] = [];
  for (const item of raw as unknown[]) {
    if (typeof item !== "object" || item === null) continue;
    const { s, e, w, c } = item as Record<string, unknown>;
    if (typeof w !== "string" || typeof s !== "number" || typeof e !== "number") continue;
    if (!Number.isFinite(s) || !Number.isFinite(e)) continue;
    const text = w.trim();
    if (text === "") continue;
    const start = Math.max(0, Math.round(s));
    const word: TranscriptWord = { s: start, e: Math.max(start + 1, Math.round(e)), w: text };
    if (c === 1) word.c = 1;
    out.push(word);
  }
  return out.sort((a, b) => a.s - b.s);
}

/** A stored transcript, or null when it is of another version or belongs to another source. */
export function readTranscript(raw: unknown, sourceId: string): Transcript | null {
  if (typeof raw !== "object" || raw === null) return null;
  const r = raw as Record<string, unknown>;
  if (r.version !== 1 || r.sourceId !== sourceId) return null;
  const transcript: Transcript = {
    version: 1,
    sourceId,
    language: typeof r.language === "string" ? r.language : "",
    createdAt: typeof r.createdAt === "number" && Number.isFinite(r.createdAt) ? r.createdAt : 0,
    words: normaliseWords(r.words),
  };
  const origin = r.origin as Record<string, unknown> | undefined;
  if (
    typeof origin === "object" &&
    origin !== null &&
    origin.kind === "import" &&
    typeof origin.name === "string" &&
    (origin.format === "srt" || origin.format === "vtt")
  ) {
    transcript.origin = { kind: "import", name: origin.name, format: origin.format };
  }
  return transcript;
}

/**
 * Replaces the words `from`..`to` (inclusive) with the typed line, spread over the time the replaced words
 * took. A cue start on the first replaced word stays on the first typed one. An empty line removes them.
 */
export function correctWords(
  words: readonly TranscriptWord[],
  from: number,
  to: number,
  typed: string,
): TranscriptWord[] {
  if (from < 0 || to >= words.length || from > to) return words.slice();
  const startMs: Ms = words[from].s;
  const endMs: Ms = words[to].e;
  const spread = spreadWords(
    typed.split(/\s+/).filter((w) => w !== ""),
    startMs,
    endMs,
  );
  if (spread.length > 0 && words[from].c === 1) spread[0].c = 1;
  return [...words.slice(0, from), ...spread, ...words.slice(to + 1)];
}

/** The captures folder as a transcript save uses it (`media_write`, `media_stat`, `media_copy`, `media_trash`). */
export interface TranscriptFiles {
  write(name: string, mode: "create" | "append" | "commit", body: Uint8Array): Promise<unknown>;
  /** The file's size, or null when there is none. */
  stat(name: string): Promise<unknown>;
  copy(from: string, to: string): Promise<unknown>;
  trash(names: string[]): Promise<unknown>;
}

/** The name the old transcript goes to the Trash under: beside the recording's other files. */
export const replacedTranscriptName = (recordingId: string, sourceId: string) =>
  `${recordingId}.transcript-${sourceId}.replaced.json`;

/** Bytes handed to one write while a transcript streams out. */
const WRITE_CHUNK = 1 << 20;

/**
 * Saves a source's transcript over the old one. The new bytes go to the file's `.partial` first; only
 * when they are all written does a copy of the old file go to the Trash, and then the new one takes
 * the name in one rename. The name never stands empty: a failure, or the program ending, at any step
 * before the rename leaves the old transcript where it was (moving the old file itself to the Trash
 * first would leave the recording with none, and the next start sweeps the `.partial`), so typed
 * corrections are never lost to a full disk, a missing folder or a crash. Answers whether the new
 * transcript was saved.
 */
export async function saveTranscript(
  files: TranscriptFiles,
  recordingId: string,
  transcript: Transcript,
): Promise<boolean> {
  const name = transcriptFileName(recordingId, transcript.sourceId);
  const bytes = new TextEncoder().encode(JSON.stringify(transcript));
  try {
    await files.write(name, "create", bytes.subarray(0, WRITE_CHUNK));
    for (let at = WRITE_CHUNK; at < bytes.length; at += WRITE_CHUNK) {
      await files.write(name, "append", bytes.subarray(at, at + WRITE_CHUNK));
    }
    if ((await files.stat(name)) !== null) {
      const replaced = replacedTranscriptName(recordingId, transcript.sourceId);
      // One an interrupted save left would refuse the copy.
      await files.trash([replaced]);
      await files.copy(name, replaced);
      await files.trash([replaced]);
    }
    await files.write(name, "commit", new Uint8Array(0));
    return true;
  } catch {
    return false;
  }
}
