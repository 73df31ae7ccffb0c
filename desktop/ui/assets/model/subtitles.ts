// Subtitle files in and out: reading .srt and .vtt bytes into cues and transcript words, and writing
// captions as SRT, WebVTT or plain text.
import type { Ms } from "./document";

/** A subtitle file may be at most this large. */
export const SUBTITLE_MAX_BYTES = 5_242_880;

export const SUBTITLE_TOO_LARGE = "That file is over 5 MB. Vestrolux reads .srt and .vtt subtitle files.";
export const SUBTITLE_NOT_UTF8 = "That file isn’t UTF-8 text. Save it as UTF-8 and import it again.";
export const SUBTITLE_NO_CUES = "No subtitles found in that file. Vestrolux reads .srt and .vtt files.";
export const SUBTITLE_ALL_AFTER_END =
  "Every caption in that file starts after the video ends. Its times should count from the start of the original video.";

export type SubtitleResult<T> = { ok: true; value: T } | { ok: false; message: string };

/** The file's text: UTF-16 by its byte-order mark, otherwise strict UTF-8. */
export function decodeSubtitleBytes(bytes: Uint8Array): SubtitleResult<string> {
  if (bytes.length > SUBTITLE_MAX_BYTES) return { ok: false, message: SUBTITLE_TOO_LARGE };
  if (bytes[0] === 0xff && bytes[1] === 0xfe) return { ok: true, value: new TextDecoder("utf-16le").decode(bytes) };
  if (bytes[0] === 0xfe && bytes[1] === 0xff) return { ok: true, value: new TextDecoder("utf-16be").decode(bytes) };
  try {
    return { ok: true, value: new TextDecoder("utf-8", { fatal: true }).decode(bytes) };
  } catch {
    return { ok: false, message: SUBTITLE_NOT_UTF8 };
  }
}

export interface Cue {
  startMs: Ms;
  endMs: Ms;
  text: string;
}

export interface ParsedSubtitles {
  format: "srt" | "vtt";
  cues: Cue[];
}

const TIME = /(?:(\d+):)?(\d{1,2}):(\d{2})[,.](\d{1,3})/;

function parseTime(text: string): number | null {
  const m = TIME.exec(text);
  if (m === null) return null;
  const [, h, min, s, ms] = m;
  return (Number(h ?? 0) * 60 + Number(min)) * 60_000 + Number(s) * 1000 + Number(ms.padEnd(3, "0"));
}

const NAMED: Record<string, string> = {
  amp: "&",
  lt: "<",
  gt: ">",
  quot: '"',
  apos: "'",
  nbsp: "\u00a0",
  lrm: "\u200e",
  rlm: "\u200f",
};

/** A code point from a numeric entity; one outside Unicode, a surrogate or zero reads as U+FFFD. */
function codePoint(digits: string, radix: number): string {
  const n = parseInt(digits, radix);
  if (!Number.isSafeInteger(n) || n <= 0 || n > 0x10ffff || (n >= 0xd800 && n <= 0xdfff)) return "\ufffd";
  return String.fromCodePoint(n);
}

function decodeEntities(text: string): string {
  return text.replace(
    /&(?:#[xX]([0-9a-fA-F]+)|#(\d+)|([a-zA-Z]+));/g,
    (whole: string, hex?: string, dec?: string, name?: string) => {
      if (hex !== undefined) return codePoint(hex, 16);
      if (dec !== undefined) return codePoint(dec, 10);
      return NAMED[(name ?? "").toLowerCase()] ?? whole;
    },
  );
}

const DIRECTION_MARKS = /[\u200e\u200f\u061c]/g;

/** One cue's text lines as plain words: style codes, tags and direction marks out, entities decoded. */
export function cueText(lines: readonly string[]): string {
  return lines
    .map((line) =>
      decodeEntities(line.replace(/\{\\[^}]*\}/g, "").replace(/<[^>]*>/g, ""))
        .replace(DIRECTION_MARKS, "")
        .trim(),
    )
    .filter((line) => line !== "")
    .join(" ");
}

/** Cues of an .srt or .vtt text, sorted, each ending at the latest where the next one starts. */
export function parseSubtitles(text: string): SubtitleResult<ParsedSubtitles> {
  const body = text.replace(/^\ufeff/, "").replace(/\r\n?/g, "\n");
  const format = /^WEBVTT/.test(body) ? "vtt" : "srt";
  const cues: Cue[] = [];
  for (const block of body.split(/\n[ \t]*\n/)) {
    const lines = block.split("\n");
    while (lines.length > 0 && lines[0].trim() === "") lines.shift();
    if (lines.length === 0 || /^(NOTE|STYLE|REGION)(\s|$)/.test(lines[0])) continue;
    const at = lines.findIndex((line) => line.includes("-->"));
    if (at < 0) continue;
    const [left, right] = lines[at].split("-->");
    const startMs = parseTime(left);
    const endMs = parseTime(right);
    if (startMs === null || endMs === null) continue;
    const words = cueText(lines.slice(at + 1));
    if (words !== "") cues.push({ startMs, endMs, text: words });
  }
  if (cues.length === 0) return { ok: false, message: SUBTITLE_NO_CUES };
  cues.sort((a, b) => a.startMs - b.startMs);
  cues.forEach((cue, i) => {
    const next = cues[i + 1];
    if (next !== undefined) cue.endMs = Math.min(cue.endMs, next.startMs);
    cue.endMs = Math.max(cue.endMs, cue.startMs + 1);
  });
  return { ok: true, value: { format, cues } };
}

/** A transcript word: start and end in source ms, its text, and `c` 1 on the first word of a cue. */
export interface TranscriptWord {
  s: Ms;
  e: Ms;
  w: string;
  c?: 1;
}

/** Spreads words over [start, end] in proportion to (length + 1), at least 1 ms each. */
export function spreadWords(words: readonly string[], startMs: Ms, endMs: Ms): TranscriptWord[] {
  const weights = words.map((w) => Array.from(w).length + 1);
  const total = weights.reduce((a, b) => a + b, 0);
  const span = Math.max(0, endMs - startMs);
  const out: TranscriptWord[] = [];
  let before = 0;
  words.forEach((w, i) => {
    const s = Math.max(0, Math.round(startMs + (span * before) / total));
    before += weights[i];
    const e = Math.max(s + 1, Math.round(startMs + (span * before) / total));
    out.push({ s, e, w });
  });
  return out;
}

/** The sentence for cues left out because they start after the source ends. */
export function leftOutText(count: number, sourceName: string): string {
  const name = sourceName === "" ? "the video" : sourceName;
  return `${count} ${count === 1 ? "caption starts" : "captions start"} after the end of ${name} and ${
    count === 1 ? "was" : "were"
  } left out.`;
}

export interface ImportedWords {
  words: TranscriptWord[];
  leftOut: number;
}

/** Cues to a source's transcript words; cues starting at or after the source's end are left out and counted. */
export function cuesToWords(cues: readonly Cue[], sourceEndMs: Ms): SubtitleResult<ImportedWords> {
  const words: TranscriptWord[] = [];
  let leftOut = 0;
  for (const cue of cues) {
    if (cue.startMs >= sourceEndMs) {
      leftOut++;
      continue;
    }
    const spread = spreadWords(
      cue.text.split(/\s+/).filter((w) => w !== ""),
      cue.startMs,
      cue.endMs,
    );
    if (spread.length > 0) spread[0].c = 1;
    words.push(...spread);
  }
  if (words.length === 0) return { ok: false, message: SUBTITLE_ALL_AFTER_END };
  return { ok: true, value: { words, leftOut } };
}

/** A caption as subtitle files carry it: timeline times, its lines, and its direction. */
export interface SubtitleCaption {
  startMs: Ms;
  endMs: Ms;
  lines: string[];
  rtl: boolean;
}

/** A file time: from the in point, at the project's speed, never negative. */
const fileTime = (t: Ms, inPointMs: Ms, speed: number) => Math.max(0, (t - inPointMs) / (speed > 0 ? speed : 1));

function stamp(ms: number, separator: "," | "."): string {
  const total = Math.round(ms);
  const two = (n: number) => String(n).padStart(2, "0");
  const h = Math.floor(total / 3_600_000);
  const m = Math.floor(total / 60_000) % 60;
  const s = Math.floor(total / 1000) % 60;
  return `${two(h)}:${two(m)}:${two(s)}${separator}${String(total % 1000).padStart(3, "0")}`;
}

function blocks(
  captions: readonly SubtitleCaption[],
  inPointMs: Ms,
  speed: number,
  separator: "," | ".",
  text: (line: string) => string = (line) => line,
): string[] {
  return captions.map((c) => {
    const times = `${stamp(fileTime(c.startMs, inPointMs, speed), separator)} --> ${stamp(
      fileTime(c.endMs, inPointMs, speed),
      separator,
    )}`;
    const lines = c.lines.map((line) => (c.rtl ? `\u200f${text(line)}` : text(line)));
    return [times, ...lines].join("\n");
  });
}

/** SubRip: numbered blocks with a comma before the milliseconds, a blank line between blocks. */
export function writeSrt(captions: readonly SubtitleCaption[], inPointMs: Ms, speed = 1): string {
  const body = blocks(captions, inPointMs, speed, ",").map((block, i) => `${i + 1}\n${block}`);
  return body.length === 0 ? "" : `${body.join("\n\n")}\n`;
}

/** Cue text as WebVTT reads it: "&", "<" and ">" would start an entity, a tag or an arrow, so they are escaped. */
const vttText = (line: string) => line.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");

/** WebVTT: the header, a blank line, then the blocks unnumbered with a full stop before the milliseconds. */
export function writeVtt(captions: readonly SubtitleCaption[], inPointMs: Ms, speed = 1): string {
  const body = blocks(captions, inPointMs, speed, ".", vttText);
  return body.length === 0 ? "WEBVTT\n" : `WEBVTT\n\n${body.join("\n\n")}\n`;
}

/** Paragraph breaks come at gaps longer than this between captions. */
export const PARAGRAPH_GAP_MS = 2000;

/** The captions as plain text: joined with spaces, a new paragraph after a long gap. */
export function writePlainText(captions: readonly SubtitleCaption[], inPointMs: Ms, speed = 1): string {
  const paragraphs: string[][] = [];
  let lastEnd = Number.NEGATIVE_INFINITY;
  for (const c of captions) {
    const start = fileTime(c.startMs, inPointMs, speed);
    if (paragraphs.length === 0 || start - lastEnd > PARAGRAPH_GAP_MS) paragraphs.push([]);
    paragraphs[paragraphs.length - 1].push(c.lines.join(" "));
    lastEnd = fileTime(c.endMs, inPointMs, speed);
  }
  return paragraphs.length === 0 ? "" : `${paragraphs.map((p) => p.join(" ")).join("\n\n")}\n`;
}
