// Checks that turn stored values into ones the editor may use: a wrong type takes the fallback, a
// number out of range is clamped, a colour must read as a colour before any canvas sees it.

export const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

export const finite = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

export const clamp = (value: number, min: number, max: number) => Math.min(max, Math.max(min, value));

/** A finite number clamped to the range, else the fallback. */
export const numberIn = (value: unknown, min: number, max: number, fallback: number) =>
  finite(value) ? clamp(value, min, max) : fallback;

/** A text value, else the fallback. */
export const textOr = (value: unknown, fallback: string): string => (typeof value === "string" ? value : fallback);

export const oneOf = <T extends string>(value: unknown, allowed: readonly T[], fallback: T): T =>
  typeof value === "string" && (allowed as readonly string[]).includes(value) ? (value as T) : fallback;

const HEX = /^#(?:[0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i;
const FUNCTION = /^(?:rgba?|hsla?)\(\s*[-+0-9.%\s,/deg]+\)$/i;
const NAMED = /^[a-z]{3,20}$/i;

/**
 * A colour: "#" and 3, 4, 6 or 8 hex digits, else an rgb/hsl function of plain numbers or a colour
 * word that the page's CSS (when there is one) also accepts. Only these shapes ever reach a canvas.
 */
export function isColour(value: unknown): value is string {
  if (typeof value !== "string" || value.length > 64) return false;
  if (HEX.test(value)) return true;
  if (!FUNCTION.test(value) && !NAMED.test(value)) return false;
  const css = (globalThis as { CSS?: { supports?: (p: string, v: string) => boolean } }).CSS;
  return typeof css?.supports === "function" ? css.supports("color", value) : true;
}

export const colourOr = (value: unknown, fallback: string) => (isColour(value) ? value : fallback);

/** "#rrggbb" in lower case, or null. */
export function hexColour(value: unknown): string | null {
  return typeof value === "string" && /^#[0-9a-f]{6}$/i.test(value) ? value.toLowerCase() : null;
}

/** Degrees wrapped into −180..180. */
export function wrapDegrees(value: number): number {
  const turned = (((value + 180) % 360) + 360) % 360;
  return turned - 180;
}
