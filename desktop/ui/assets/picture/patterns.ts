// The generated backdrop patterns: each a small SVG document drawn in the shape's own colours. A stored
// document's colours go into the SVG text, so only colours by the look's colour rule are put in, and
// XML-escaped; anything else takes the default.
import { finite, isColour, isObject } from "./values";

const FILL = "var(--fill-color, currentColor)";
const STROKE = "var(--stroke-color, currentColor)";

const grid = (n: number, cell: (x: number, y: number, i: number) => string) =>
  Array.from({ length: n * n }, (_, i) => cell(i % n, Math.floor(i / n), i)).join("");

/** The pattern documents, on a 100 × 100 view box. */
export const PATTERN_SVGS: Record<string, string> = {
  "arc-truchet-butterfly": grid(
    5,
    (x, y, i) =>
      `<path d="M${x * 20} ${y * 20 + 10}A10 10 0 0 ${i % 2} ${x * 20 + 10} ${y * 20 + (i % 3 === 0 ? 0 : 20)}" fill="none" stroke="${STROKE}"/>`,
  ),
  "backpack-grid": grid(
    4,
    (x, y) => `<rect x="${x * 25 + 3}" y="${y * 25 + 3}" width="19" height="19" rx="5" fill="${FILL}"/>`,
  ),
  "flow-dots": grid(
    6,
    (x, y) =>
      `<circle cx="${x * 17 + 8}" cy="${y * 17 + 8 + 3 * Math.sin(x)}" r="${2 + ((x + y) % 3)}" fill="${FILL}"/>`,
  ),
  "flow-lines": Array.from(
    { length: 8 },
    (_, i) =>
      `<path d="M0 ${i * 12 + 6}C30 ${i * 12 - 4} 70 ${i * 12 + 16} 100 ${i * 12 + 6}" fill="none" stroke="${STROKE}"/>`,
  ).join(""),
  "halftone-sphere": grid(
    9,
    (x, y) =>
      `<circle cx="${x * 11 + 6}" cy="${y * 11 + 6}" r="${Math.max(0.4, 5 - Math.hypot(x - 4, y - 4))}" fill="${FILL}"/>`,
  ),
  "isometric-cubes": grid(
    3,
    (x, y) => `<path d="M${x * 33 + 16} ${y * 33 + 2}l14 8v16l-14 8-14-8v-16z" fill="${FILL}" stroke="${STROKE}"/>`,
  ),
  "masked-letter-grid": grid(
    4,
    (x, y, i) =>
      `<text x="${x * 25 + 12.5}" y="${y * 25 + 19}" font-size="18" font-family="sans-serif" text-anchor="middle" fill="${FILL}">${"VXLU"[i % 4]}</text>`,
  ),
  "quarter-arc-truchet": grid(
    5,
    (x, y, i) =>
      `<path d="M${x * 20 + (i % 2) * 20} ${y * 20}a20 20 0 0 ${i % 2} ${i % 2 ? -20 : 20} 20" fill="none" stroke="${STROKE}"/>`,
  ),
  "quarter-circles-grid": grid(
    4,
    (x, y, i) =>
      `<path d="M${x * 25} ${y * 25}h25a25 25 0 0 1-25 25z" fill="${i % 2 ? FILL : "none"}" stroke="${STROKE}"/>`,
  ),
  "ripple-grid": grid(
    4,
    (x, y) =>
      `<circle cx="${x * 25 + 12.5}" cy="${y * 25 + 12.5}" r="10" fill="none" stroke="${STROKE}"/><circle cx="${x * 25 + 12.5}" cy="${y * 25 + 12.5}" r="5" fill="${FILL}"/>`,
  ),
};

const ESCAPES: Record<string, string> = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&apos;" };
export const xmlEscape = (text: string) => text.replace(/[&<>"']/g, (c) => ESCAPES[c]);

/** A colour fit for the SVG text: a colour by the look's rule, escaped, else the fallback. */
export const svgColour = (value: unknown, fallback: string) => (isColour(value) ? xmlEscape(value) : fallback);

const DEFAULT_FILL = "#8b5cf6";
const DEFAULT_STROKE = "#8b5cf6";
export const SHAPE_FILL_ID = "vestrolux-shape-fill";

function gradientDefinition(fill: Record<string, unknown>): string | null {
  if (!Array.isArray(fill.stops)) return null;
  const stops = (fill.stops as unknown[])
    .filter(isObject)
    .filter((s) => isColour(s.color) && finite(s.offset))
    .map(
      (s) =>
        `<stop offset="${Math.min(1, Math.max(0, s.offset as number))}" stop-color="${svgColour(s.color, DEFAULT_FILL)}"/>`,
    );
  if (stops.length === 0) return null;
  if (fill.type === "radial") return `<radialGradient id="${SHAPE_FILL_ID}">${stops.join("")}</radialGradient>`;
  const angle = ((finite(fill.angle) ? fill.angle : 135) * Math.PI) / 180;
  const [dx, dy] = [Math.cos(angle) / 2, Math.sin(angle) / 2];
  const at = (v: number) => Math.round(v * 10_000) / 10_000;
  return `<linearGradient id="${SHAPE_FILL_ID}" x1="${at(0.5 - dx)}" y1="${at(0.5 - dy)}" x2="${at(0.5 + dx)}" y2="${at(0.5 + dy)}">${stops.join("")}</linearGradient>`;
}

/** The SVG text of a generated pattern in a shape's colours, or null for a type that is not a pattern. */
export function patternSvg(type: string, style: Record<string, unknown>): string | null {
  const body = PATTERN_SVGS[type];
  if (body === undefined) return null;
  const gradient = isObject(style.fill) ? gradientDefinition(style.fill) : null;
  const fill = gradient ? `url(#${SHAPE_FILL_ID})` : svgColour(style.fill, DEFAULT_FILL);
  const stroke =
    svgColour(style.stroke, DEFAULT_STROKE) === "transparent"
      ? DEFAULT_STROKE
      : svgColour(style.stroke, DEFAULT_STROKE);
  const width = Math.max(1, (finite(style.strokeWidth) ? style.strokeWidth : 0) * 5);
  const painted = body.replaceAll(FILL, fill).replaceAll(STROKE, stroke).replaceAll("currentColor", fill);
  const defs = gradient ? `<defs>${gradient}</defs>` : "";
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100" stroke-width="${width}">${defs}${painted}</svg>`;
}

/** The pattern as a picture URL. */
export const patternUrl = (svg: string) => `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
