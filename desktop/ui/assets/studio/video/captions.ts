// Captions built from the sources' transcripts and the current clips: which words are heard, how they
// group into captions of a few short lines, when each caption ends, which way it reads, and where it sits.
import {
  clipAt,
  clipEnd,
  clipSpeed,
  COLOR_SOURCE_ID,
  DEFAULT_CAPTIONS,
  type CaptionStyle,
  type Clip,
  type Ms,
  type SourceKind,
  type VideoDocument,
} from "../../model/document";
import type { TranscriptWord } from "../../model/subtitles";
import { readTranscript, transcriptFileName, type Transcript } from "../../model/transcripts";

/** A word placed on the timeline, with the piece of clip it is heard in. */
export interface TimelineWord {
  s: Ms;
  e: Ms;
  w: string;
  piece: number;
  imported: boolean;
  cueStart: boolean;
}

/** A visible stretch of a clip: a part of its source shown from a timeline time at a speed. */
export interface ClipPiece {
  sourceId: string;
  sourceStartMs: Ms;
  sourceEndMs: Ms;
  timelineStartMs: Ms;
  timelineEndMs: Ms;
  speed: number;
}

/** Whether a clip's words are heard: not a colour card, not muted or silent, not a muted recording. */
export function clipSpeaks(clip: Clip, kind: SourceKind, recordingMuted: boolean): boolean {
  if (kind === "color" || clip.muted || clip.volume === 0) return false;
  return !(kind === "recording" && recordingMuted && clip.volume === undefined);
}

/**
 * The words heard in each piece (in timeline order): those whose midpoint lies in its source part.
 * When given `sourceIndex`, each placed word is mapped to its index in its source's transcript, so a
 * correction typed over a caption can replace the words it came from.
 */
export function captionWords(
  pieces: readonly ClipPiece[],
  transcripts: Readonly<Record<string, { words: readonly TranscriptWord[]; imported: boolean }>>,
  sourceIndex?: Map<TimelineWord, number>,
): TimelineWord[] {
  const out: TimelineWord[] = [];
  pieces.forEach((piece, index) => {
    const transcript = transcripts[piece.sourceId];
    if (transcript === undefined) return;
    const speed = piece.speed > 0 ? piece.speed : 1;
    const toTimeline = (t: Ms) =>
      Math.min(
        piece.timelineEndMs,
        Math.max(piece.timelineStartMs, piece.timelineStartMs + (t - piece.sourceStartMs) / speed),
      );
    transcript.words.forEach((word, at) => {
      const mid = (word.s + word.e) / 2;
      if (mid < piece.sourceStartMs || mid >= piece.sourceEndMs) return;
      const placed: TimelineWord = {
        s: toTimeline(word.s),
        e: toTimeline(word.e),
        w: word.w,
        piece: index,
        imported: transcript.imported,
        cueStart: word.c === 1,
      };
      out.push(placed);
      sourceIndex?.set(placed, at);
    });
  });
  return out;
}

export const CAPTION_LINE_CHARS = 42;
/** A transcribed word after a pause longer than this starts a new caption. */
export const CAPTION_PAUSE_MS = 700;
export const CAPTION_MAX_MS = 6000;
export const CAPTION_MIN_MS = 800;

export interface Caption {
  startMs: Ms;
  endMs: Ms;
  lines: string[];
  words: TimelineWord[];
  imported: boolean;
  /** Whether the transcript its words come from reads right to left (set when laid out from transcripts). */
  transcriptRtl?: boolean;
}

const length = (text: string) => Array.from(text).length;
const endsSentence = (word: string) => /[.!?…]["'”’»)\]}]*$/u.test(word);

/** Words into captions of at most `lines` lines of 42 characters, with their end times. */
export function groupCaptions(words: readonly TimelineWord[], lines: 1 | 2): Caption[] {
  const captions: Caption[] = [];
  let current: Caption | null = null;
  for (const word of words) {
    const prev = current?.words[current.words.length - 1];
    const fresh =
      current === null ||
      prev === undefined ||
      word.piece !== prev.piece ||
      word.imported !== prev.imported ||
      (word.imported && word.cueStart) ||
      (!word.imported && word.s - prev.e > CAPTION_PAUSE_MS) ||
      word.e - current.startMs > CAPTION_MAX_MS ||
      endsSentence(prev.w);
    if (!fresh && current !== null) {
      const last = current.lines.length - 1;
      const joined = `${current.lines[last]} ${word.w}`;
      if (length(joined) <= CAPTION_LINE_CHARS) {
        current.lines[last] = joined;
        current.words.push(word);
        continue;
      }
      if (current.lines.length < lines) {
        current.lines.push(word.w);
        current.words.push(word);
        continue;
      }
    }
    current = { startMs: word.s, endMs: word.e, lines: [word.w], words: [word], imported: word.imported };
    captions.push(current);
  }
  captions.forEach((caption, i) => {
    const lastWord = caption.words[caption.words.length - 1];
    let end = caption.imported ? lastWord.e : Math.max(lastWord.e, caption.startMs + CAPTION_MIN_MS);
    const next = captions[i + 1];
    if (next !== undefined) end = Math.min(end, next.startMs - 1);
    caption.endMs = Math.max(end, caption.startMs + 1);
  });
  return captions;
}

const RTL_LANGUAGES = new Set(["ar", "he", "iw", "fa", "ur", "ps", "sd", "yi", "dv", "ug", "ckb", "syr"]);
const RTL_LETTER =
  /(?=\p{L})[\p{Script=Arabic}\p{Script=Hebrew}\p{Script=Syriac}\p{Script=Thaana}\p{Script=Nko}\p{Script=Samaritan}\p{Script=Mandaic}\p{Script=Adlam}\p{Script=Hanifi_Rohingya}]/u;
const CONNECTED =
  /[\p{Script=Arabic}\p{Script=Syriac}\p{Script=Nko}\p{Script=Mandaic}\p{Script=Adlam}\p{Script=Hanifi_Rohingya}]/u;

function letterCounts(text: string) {
  let rtl = 0;
  let ltr = 0;
  for (const ch of text) {
    if (!/\p{L}/u.test(ch)) continue;
    if (RTL_LETTER.test(ch)) rtl++;
    else ltr++;
  }
  return { rtl, ltr };
}

/** A transcript reads right to left by its language, or without one, by most of its words. */
export function transcriptIsRtl(language: string, words: readonly { w: string }[]): boolean {
  const subtag = language.trim().split(/[-_]/)[0].toLowerCase();
  if (subtag !== "") return RTL_LANGUAGES.has(subtag);
  let rtlWords = 0;
  let ltrWords = 0;
  for (const { w } of words) {
    const { rtl, ltr } = letterCounts(w);
    if (rtl > ltr) rtlWords++;
    else if (ltr > rtl) ltrWords++;
  }
  return rtlWords > ltrWords;
}

/** A caption reads right to left when asked to, or (auto) when it has such letters and they lead. */
export function captionIsRtl(text: string, direction: CaptionStyle["direction"], transcriptRtl: boolean): boolean {
  if (direction !== "auto") return direction === "rtl";
  const { rtl, ltr } = letterCounts(text);
  return rtl > 0 && (transcriptRtl || ltr === 0);
}

/**
 * Whether the caption shown at t comes from a right-to-left transcript: each caption reads by its own
 * source, so an English caption next to a Hebrew clip stays left to right. `fallback` serves captions
 * laid out without their transcripts.
 */
export function captionTranscriptRtlAt(captions: readonly Caption[], t: Ms, fallback = false): boolean {
  const shown = captions.find((c) => c.startMs <= t && t <= c.endMs);
  return shown?.transcriptRtl ?? fallback;
}

/** Connected scripts break apart when spaced out, so they get no letter spacing. */
export const captionLetterSpacing = (text: string, spacing: number) => (CONNECTED.test(text) ? 0 : spacing);

const SIZE_FACTOR = { s: 0.038, m: 0.048, l: 0.062 } as const;

export const captionFontSize = (size: CaptionStyle["size"], canvasHeight: number) =>
  Math.round(canvasHeight * SIZE_FACTOR[size]);

/** Weight, line height, padding and plate corner (in font sizes) of each look. */
export const CAPTION_LOOKS = {
  plate: { weight: 600, lineHeight: 1.25, padding: 0.35, corner: 0.22 },
  outline: { weight: 700, lineHeight: 1.2, padding: 0, corner: 0 },
  plain: { weight: 700, lineHeight: 1.2, padding: 0, corner: 0 },
} as const;

/** The caption's centre height as a fraction of the canvas: 0.94 − d at the bottom, 0.06 + d at the top. */
export function captionY(
  style: Pick<CaptionStyle, "size" | "position" | "look">,
  lines: number,
  canvasHeight: number,
): number {
  const look = CAPTION_LOOKS[style.look];
  const font = captionFontSize(style.size, canvasHeight);
  const d = ((lines * look.lineHeight + 2 * look.padding) * font) / 2 / canvasHeight;
  return style.position === "top" ? 0.06 + d : 0.94 - d;
}

export interface WordSpot {
  line: number;
  /** Offset and length in UTF-16 units within the line, for measuring the text before it. */
  offset: number;
  length: number;
}

/**
 * Where each of a caption's words sits in its lines, searching forward from the previous word, so a
 * repeated word is found in turn; a word not found (after a typed correction) gets null.
 */
export function locateWords(caption: Pick<Caption, "lines" | "words">): (WordSpot | null)[] {
  let line = 0;
  let from = 0;
  return caption.words.map((word) => {
    for (let l = line; l < caption.lines.length; l++) {
      const at = caption.lines[l].indexOf(word.w, l === line ? from : 0);
      if (at >= 0) {
        line = l;
        from = at + word.w.length;
        return { line: l, offset: at, length: word.w.length };
      }
    }
    return null;
  });
}

/** The word being said at t: the last one started at or before t that has not ended; none between words. */
export function wordAt(words: readonly TimelineWord[], t: Ms): number {
  let found = -1;
  words.forEach((w, i) => {
    if (w.s <= t && t < w.e) found = i;
  });
  return found;
}

/** A source's transcript as captions use it: its words, whether it was imported, and its language. */
export interface SourceWords {
  words: readonly TranscriptWord[];
  imported: boolean;
  language: string;
}

/**
 * The stretches of clips that are seen and heard between the in and out points, in timeline order: at
 * each time the clip of the highest lane is the one shown, so a clip covered by a higher one loses that
 * part. Clips whose words are not heard (colour cards, muted, silent) give no stretch.
 */
export function heardPieces(
  doc: Pick<VideoDocument, "lanes" | "sources" | "trimStartMs" | "trimEndMs" | "recordingMuted">,
): ClipPiece[] {
  const from = Math.max(0, doc.trimStartMs);
  const to = doc.trimEndMs;
  const cuts = new Set<Ms>([from, to]);
  for (const lane of doc.lanes) {
    for (const clip of lane.clips) {
      if (clip.startMs > from && clip.startMs < to) cuts.add(clip.startMs);
      if (clipEnd(clip) > from && clipEnd(clip) < to) cuts.add(clipEnd(clip));
    }
  }
  const times = [...cuts].sort((a, b) => a - b);
  const pieces: ClipPiece[] = [];
  let last: { clip: Clip; piece: ClipPiece } | null = null;
  for (let i = 0; i + 1 < times.length; i++) {
    const start = times[i];
    const end = times[i + 1];
    const shown = clipAt(doc.lanes, start);
    if (shown === null) {
      last = null;
      continue;
    }
    const clip = shown.clip;
    const kind: SourceKind =
      clip.sourceId === COLOR_SOURCE_ID ? "color" : (doc.sources[clip.sourceId]?.kind ?? "import");
    if (!clipSpeaks(clip, kind, doc.recordingMuted)) {
      last = null;
      continue;
    }
    const speed = clipSpeed(clip);
    if (last !== null && last.clip === clip && last.piece.timelineEndMs === start) {
      last.piece.timelineEndMs = end;
      last.piece.sourceEndMs = clip.offsetMs + (end - clip.startMs) * speed;
      continue;
    }
    const piece: ClipPiece = {
      sourceId: clip.sourceId,
      sourceStartMs: clip.offsetMs + (start - clip.startMs) * speed,
      sourceEndMs: clip.offsetMs + (end - clip.startMs) * speed,
      timelineStartMs: start,
      timelineEndMs: end,
      speed,
    };
    pieces.push(piece);
    last = { clip, piece };
  }
  return pieces;
}

/** The transcripts as captions use them: their words, whether each was imported, and its language. */
export function captionSources(transcripts: ReadonlyMap<string, Transcript>): Record<string, SourceWords> {
  const out: Record<string, SourceWords> = {};
  for (const [sourceId, transcript] of transcripts)
    out[sourceId] = {
      words: transcript.words,
      imported: transcript.origin !== undefined,
      language: transcript.language,
    };
  return out;
}

/** The laid-out captions of an edit, with what they were made from. */
export interface LaidCaptions {
  captions: Caption[];
  /** Whether any of them comes from a right-to-left transcript; each caption carries its own. */
  rtl: boolean;
  /** The heard stretches of clips, which each caption word's `piece` indexes. */
  pieces: ClipPiece[];
  /** Each caption word's index in its source's transcript. */
  sourceIndex: Map<TimelineWord, number>;
}

/**
 * The captions of the current edit, made again from the transcripts whenever the document changes, in
 * the document's number of lines unless others are given (a restyle not yet applied).
 */
export function timelineCaptions(
  doc: Pick<VideoDocument, "lanes" | "sources" | "trimStartMs" | "trimEndMs" | "recordingMuted" | "captions">,
  transcripts: Readonly<Record<string, SourceWords>>,
  lines: 1 | 2 = (doc.captions ?? DEFAULT_CAPTIONS).lines,
): LaidCaptions {
  const pieces = heardPieces(doc);
  const sourceIndex = new Map<TimelineWord, number>();
  const captions = groupCaptions(captionWords(pieces, transcripts, sourceIndex), lines);
  const rtlBySource = new Map<string, boolean>();
  for (const { sourceId } of pieces) {
    const t = transcripts[sourceId];
    if (!rtlBySource.has(sourceId)) rtlBySource.set(sourceId, t !== undefined && transcriptIsRtl(t.language, t.words));
  }
  for (const caption of captions)
    caption.transcriptRtl = rtlBySource.get(pieces[caption.words[0].piece]?.sourceId ?? "") ?? false;
  const rtl = [...rtlBySource.values()].some(Boolean);
  return { captions, rtl, pieces, sourceIndex };
}

/** The footage sources of the document: those used by a clip that are not the colour, the recording first. */
export function footageSources(doc: Pick<VideoDocument, "lanes" | "sources" | "recordingId">): string[] {
  const used = new Set<string>();
  for (const lane of doc.lanes)
    for (const clip of lane.clips)
      if (clip.sourceId !== COLOR_SOURCE_ID && doc.sources[clip.sourceId]?.kind !== "color") used.add(clip.sourceId);
  return [...used].sort((a, b) => Number(b === doc.recordingId) - Number(a === doc.recordingId));
}

/**
 * The stored transcripts of a recording's sources, read through `read` (a file of the captures folder
 * as parsed JSON, null when missing or unreadable); a source without a readable one of its own is left out.
 */
export async function loadTranscripts(
  read: (name: string) => Promise<unknown>,
  recordingId: string,
  sourceIds: readonly string[],
): Promise<Map<string, Transcript>> {
  const found = new Map<string, Transcript>();
  for (const sourceId of sourceIds) {
    if (sourceId === COLOR_SOURCE_ID) continue;
    const transcript = readTranscript(
      await read(transcriptFileName(recordingId, sourceId)).catch(() => null),
      sourceId,
    );
    if (transcript !== null) found.set(sourceId, transcript);
  }
  return found;
}
