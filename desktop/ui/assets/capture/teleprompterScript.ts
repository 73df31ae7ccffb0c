// The teleprompter's stored settings and its scrolling, without the page: what a stored value means,
// what the buttons step to, and where the text stands after a frame, a wheel turn or a size change.

export const SCRIPT_KEY = "vestrolux_teleprompter_script";
export const SPEED_KEY = "vestrolux_teleprompter_speed";
export const SIZE_KEY = "vestrolux_teleprompter_size";

export const SCRIPT_LIMIT = 100_000;

export interface Range {
  min: number;
  max: number;
  step: number;
  fallback: number;
}

/** Lines a minute. */
export const SPEED: Range = { min: 60, max: 240, step: 20, fallback: 120 };
/** Text size in points. */
export const SIZE: Range = { min: 24, max: 72, step: 4, fallback: 32 };

/** The longest frame the scroll counts: after a stall the text does not jump ahead. */
export const FRAME_CAP_MS = 100;
/** The reading line's height in the viewport. */
export const READING_LINE = 0.3;

/** A stored number rounded and clamped to the range; anything else is the range's default. */
export function readSetting(value: unknown, range: Range): number {
  if (typeof value !== "number" || !Number.isFinite(value)) return range.fallback;
  return Math.min(range.max, Math.max(range.min, Math.round(value)));
}

/** One press of a button: a step up or down, kept inside the range. */
export function stepSetting(value: number, direction: 1 | -1, range: Range): number {
  return Math.min(range.max, Math.max(range.min, value + direction * range.step));
}

/** Whether a step that way still changes the value. */
export function canStep(value: number, direction: 1 | -1, range: Range): boolean {
  return direction > 0 ? value < range.max : value > range.min;
}

/** The script as stored: at most the limit in characters (whole characters, never half a pair). */
export function limitScript(text: string): { script: string; shortened: boolean } {
  if (text.length <= SCRIPT_LIMIT) return { script: text, shortened: false };
  const characters = Array.from(text);
  if (characters.length <= SCRIPT_LIMIT) return { script: text, shortened: false };
  return { script: characters.slice(0, SCRIPT_LIMIT).join(""), shortened: true };
}

/** A stored script: text, or empty for anything else. */
export function readScript(value: unknown): string {
  return typeof value === "string" ? limitScript(value).script : "";
}

export function lineHeight(size: number): number {
  return Math.round(((size * 4) / 3) * 1.35);
}

/** How far the text can scroll: its height less the viewport's, never below 0. */
export function maxOffset(textHeight: number, viewportHeight: number): number {
  return Math.max(0, textHeight - viewportHeight);
}

/** The offset after one animation frame of `frameMs` at `speed` lines a minute. */
export function advance(offset: number, speed: number, line: number, frameMs: number, max: number): number {
  const ms = Math.min(Math.max(0, frameMs), FRAME_CAP_MS);
  return Math.min(max, offset + (speed / 60_000) * line * ms);
}

export function seek(offset: number, delta: number, max: number): number {
  return Math.min(max, Math.max(0, offset + delta));
}

/** The same place in the text at a new line height. */
export function rescale(offset: number, oldLine: number, newLine: number): number {
  return oldLine > 0 ? (offset / oldLine) * newLine : offset;
}

export function readingLineAt(viewportHeight: number): number {
  return Math.round(viewportHeight * READING_LINE);
}

export type Playing = "recording" | "paused" | "stopping" | "idle";

/** What a recording state asks of the teleprompter: play while recording, hold otherwise. */
export function playsFor(state: string): boolean {
  return state === "recording";
}
