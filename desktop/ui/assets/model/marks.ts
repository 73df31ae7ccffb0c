// Marks as the editors may use them: a stored or assistant-made mark is checked field by field, wrong
// values take their defaults, and a mark that cannot be drawn is dropped.
import { isValidFileStem } from "../library/names";
import {
  clamp,
  colourOr,
  finite,
  hexColour,
  isColour,
  isObject,
  numberIn,
  oneOf,
  wrapDegrees,
} from "../picture/values";

export const MARK_KINDS = [
  "arrow",
  "box",
  "ellipse",
  "blur",
  "highlight",
  "spotlight",
  "step",
  "pen",
  "magnify",
  "image",
] as const;
export type MarkKind = (typeof MARK_KINDS)[number];

export const ARROW_VARIANTS = [
  "line",
  "marker",
  "hand",
  "sketch",
  "curve",
  "elbow",
  "bent",
  "double",
  "dashed",
  "dotted",
  "open",
  "block",
  "chevron",
  "triangle",
  "none",
] as const;
const BENDABLE = new Set(["line", "marker", "hand", "sketch", "curve", "double", "dashed", "dotted", "open", "none"]);

export const MOTIONS = [
  "none",
  "fade",
  "pop",
  "zoom-in",
  "zoom-out",
  "slide-left",
  "slide-right",
  "slide-up",
  "slide-down",
  "wipe-left",
  "wipe-right",
  "wipe-up",
  "wipe-down",
  "spin",
  "blur-in",
  "draw",
  "type",
] as const;

const ALWAYS_ABOVE = new Set(["blur", "magnify", "spotlight"]);
export const PICTURE_END_MS = Number.MAX_SAFE_INTEGER;
export const VIDEO_MARK_MS = 3_000;

export type Mark = Record<string, unknown> & { id: string; kind: MarkKind };

const STYLE_NUMBERS = [
  "fillOpacity",
  "padding",
  "radius",
  "borderWidth",
  "shadowBlur",
  "shadowOffsetX",
  "shadowOffsetY",
  "shadowOpacity",
  "opacity",
  "rotation",
  "fontWeight",
  "lineHeight",
  "letterSpacing",
  "strokeWidth",
] as const;
const STYLE_COLOURS = ["fill", "borderColor", "shadowColor", "strokeColor"] as const;

function style(value: unknown): Record<string, unknown> | undefined {
  if (!isObject(value)) return undefined;
  const kept: Record<string, unknown> = {};
  for (const name of STYLE_NUMBERS) if (finite(value[name])) kept[name] = value[name];
  if (finite(kept.fontWeight)) kept.fontWeight = clamp(kept.fontWeight, 100, 900);
  if (finite(kept.lineHeight)) kept.lineHeight = Math.max(0.5, kept.lineHeight);
  for (const name of STYLE_COLOURS) if (isColour(value[name])) kept[name] = value[name];
  if (typeof value.fontFamily === "string" && value.fontFamily !== "" && value.fontFamily.length <= 200)
    kept.fontFamily = value.fontFamily;
  if (oneOf(value.borderStyle, ["solid", "dashed", "dotted"], "x" as never) === value.borderStyle)
    kept.borderStyle = value.borderStyle;
  if (oneOf(value.align, ["left", "center", "right"], "x" as never) === value.align) kept.align = value.align;
  if (typeof value.italic === "boolean") kept.italic = value.italic;
  return kept;
}

function motion(value: unknown): Record<string, unknown> | undefined {
  if (!isObject(value)) return undefined;
  const kept: Record<string, unknown> = {};
  for (const side of ["in", "out"] as const) {
    if ((MOTIONS as readonly unknown[]).includes(value[side])) kept[side] = value[side];
  }
  for (const time of ["inMs", "outMs"] as const) {
    if (finite(value[time]) && value[time] >= 0) kept[time] = value[time];
  }
  return kept;
}

function blur(value: unknown): Record<string, unknown> {
  const raw = isObject(value) ? value : {};
  return {
    mode: oneOf(raw.mode, ["blur", "pixelate", "solid"], "pixelate"),
    shape: oneOf(raw.shape, ["rectangle", "ellipse"], "rectangle"),
    strength: numberIn(raw.strength, 0.005, 0.2, 0.035),
    cornerRadius: numberIn(raw.cornerRadius, 0, 0.5, 0),
    color: hexColour(raw.color) ?? "#3f3f46",
  };
}

const points = (value: unknown) =>
  Array.isArray(value)
    ? (value as unknown[])
        .filter(isObject)
        .filter((p) => finite(p.x) && finite(p.y))
        .map((p) => ({ x: p.x as number, y: p.y as number }))
    : undefined;

function image(value: unknown): Record<string, unknown> | undefined {
  if (!isObject(value) || typeof value.file !== "string" || !isValidFileStem(value.file)) return undefined;
  if (!/\.picture-\d+\.[A-Za-z0-9]+$/.test(value.file)) return undefined;
  const name = typeof value.name === "string" && value.name.trim() !== "" ? value.name.slice(0, 60) : "Picture";
  return { file: value.file, name, ...(finite(value.aspect) && value.aspect > 0 ? { aspect: value.aspect } : {}) };
}

const numberOr = (value: unknown, fallback: number) => (finite(value) ? value : fallback);

/** A mark the editors can draw, or null. `video` marks default to a 3 s span, picture marks to for ever. */
export function normaliseMark(value: unknown, video = false): Mark | null {
  if (!isObject(value)) return null;
  if (typeof value.id !== "string" || value.id === "") return null;
  if (!(MARK_KINDS as readonly unknown[]).includes(value.kind)) return null;
  const kind = value.kind as MarkKind;
  const startMs = numberOr(value.startMs, 0);
  const endMs = Math.max(startMs, numberOr(value.endMs, video ? startMs + VIDEO_MARK_MS : PICTURE_END_MS));
  const mark: Mark = {
    id: value.id,
    kind,
    startMs,
    endMs,
    x: numberOr(value.x, 0.3),
    y: numberOr(value.y, 0.3),
    width: numberOr(value.width, 0.2),
    height: numberOr(value.height, 0.2),
    color: colourOr(value.color, kind === "magnify" ? "#ffffff" : "#ef4444"),
    thickness: numberOr(value.thickness, kind === "highlight" ? 0.03 : 0.006),
  };
  if (finite(value.index)) mark.index = Math.round(value.index);
  const styled = style(value.style);
  if (styled) mark.style = styled;
  const moving = motion(value.motion);
  if (moving) mark.motion = moving;
  if (kind === "arrow") {
    const variant = oneOf(value.variant, ARROW_VARIANTS, "line");
    mark.variant = variant;
    mark.bend = BENDABLE.has(variant) ? numberIn(value.bend, -0.45, 0.45, variant === "curve" ? 0.3 : 0) : 0;
  }
  if (finite(value.rotation) && value.rotation !== 0) mark.rotation = wrapDegrees(value.rotation);
  if (kind === "blur") mark.blur = blur(value.blur);
  if (kind === "magnify") mark.zoom = numberIn(value.zoom, 1, 10, 2);
  const stroke = points(value.points);
  if (stroke) mark.points = stroke;
  if (kind === "image") {
    const placed = image(value.image);
    if (!placed) return null;
    mark.image = placed;
  }
  mark.placement = ALWAYS_ABOVE.has(kind)
    ? "above"
    : oneOf(value.placement, ["behind", "behind_subject", "above"], "above");
  return mark;
}

/** The marks of a list that survive normalising; anything but a list reads as none. */
export const normaliseMarks = (value: unknown, video = false): Mark[] =>
  Array.isArray(value) ? value.flatMap((m) => normaliseMark(m, video) ?? []) : [];

const TEXT_PRESETS = ["plain", "badge", "coupon", "flyer", "callout", "outline"] as const;

function textShadow(value: unknown): Record<string, unknown> | undefined {
  if (!isObject(value)) return undefined;
  const kept: Record<string, unknown> = {
    style: oneOf(value.style, ["none", "custom", "soft", "medium", "hard", "glow", "aura"], "none"),
  };
  if (isColour(value.color)) kept.color = value.color;
  const limits: Record<string, [number, number]> = {
    opacity: [0, 1],
    blur: [0, 200],
    offsetX: [-200, 200],
    offsetY: [-200, 200],
    spread: [-50, 100],
  };
  for (const [name, [min, max]] of Object.entries(limits))
    if (finite(value[name])) kept[name] = clamp(value[name], min, max);
  return kept;
}

/** A text box (`type` "text"), or null. Its letters and colours are checked as a mark's are. */
export function normaliseTextBox(value: unknown): Record<string, unknown> | null {
  if (!isObject(value) || value.type !== "text" || typeof value.id !== "string" || value.id === "") return null;
  const text = typeof value.text === "string" ? value.text : "Text Box";
  const box: Record<string, unknown> = {
    id: value.id,
    type: "text",
    x: numberOr(value.x, 0.5),
    y: numberOr(value.y, 0.5),
    text,
    fontSize: numberIn(value.fontSize, 6, 2000, 32),
    color: colourOr(value.color, "#ffffff"),
    bgColor: colourOr(value.bgColor, "#6366f1"),
    presetDesign: oneOf(value.presetDesign, TEXT_PRESETS, "badge"),
    customWidth: numberIn(value.customWidth, 0, Number.MAX_VALUE, 0),
    margin: numberIn(value.margin, 0, Number.MAX_VALUE, 4),
    textStretch: numberIn(value.textStretch, 0.5, 3, 1),
    strokeColor: colourOr(value.strokeColor, "#111111"),
    strokeWidth: numberIn(value.strokeWidth, 1, 200, 3),
    fillColor: value.fillColor === null ? null : colourOr(value.fillColor, "#ffffff"),
    placement: oneOf(value.placement, ["behind", "behind_subject", "above"], "above"),
  };
  for (const name of ["paddingX", "paddingY", "borderRadius"] as const) {
    if (finite(value[name]) && value[name] >= 0) box[name] = value[name];
  }
  if (finite(value.rotation) && value.rotation !== 0) box.rotation = wrapDegrees(value.rotation);
  const shadow = textShadow(value.shadow);
  if (shadow) box.shadow = shadow;
  if (Array.isArray(value.richText)) {
    const runs = (value.richText as unknown[])
      .filter(isObject)
      .filter((r) => typeof r.text === "string")
      .map((r) => ({ text: r.text as string, bold: r.bold === true, italic: r.italic === true }));
    if (runs.map((r) => r.text).join("") === text) box.richText = runs;
  }
  if (finite(value.startMs)) box.startMs = value.startMs;
  if (finite(value.endMs)) box.endMs = Math.max(numberOr(value.startMs, 0), value.endMs);
  return box;
}

/** A picture's annotations: marks and text boxes that pass their checks, in their order. */
export function normaliseAnnotations(value: unknown): Record<string, unknown>[] {
  if (!Array.isArray(value)) return [];
  const kept: Record<string, unknown>[] = [];
  for (const m of value as unknown[]) {
    const read = isObject(m) && m.type === "text" ? normaliseTextBox(m) : normaliseMark(m);
    if (read) kept.push(read);
  }
  return kept;
}
