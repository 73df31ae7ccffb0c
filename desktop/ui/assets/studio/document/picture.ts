// The picture document: one capture's look, marks, crop, placement, backdrop shapes and subject outline,
// read from storage with every part checked, and written back with only the parts that carry something.
import { IDENTITY, type Crop, type Placement } from "../../picture/layout";
import { mergeLook, readLook, storedLook, type Look } from "./look";
import { normaliseAnnotations } from "../../model/marks";
import { clamp, finite, hexColour, isColour, isObject, numberIn, oneOf } from "./values";

export { IDENTITY, type Crop, type Placement };
export interface SubjectOutline {
  on: boolean;
  color: string;
  width: number;
}
export type Shape = Record<string, unknown> & { id: string; type: string };

export interface PictureDocument {
  config: Look;
  annotations: Record<string, unknown>[];
  crop: Crop | null;
  transform: Placement;
  shapes: Shape[];
  subjectOutline: SubjectOutline | null;
}

export const DEFAULT_OUTLINE: SubjectOutline = { on: false, color: "#ffffff", width: 8 };

export const SHAPE_TYPES = new Set([
  ...["circle", "square", "rounded-square", "triangle", "pentagon", "hexagon", "octagon", "diamond"],
  ...["trapezoid", "parallelogram", "blob-1", "blob-2", "blob-3", "wave", "splash", "cloud", "droplet"],
  ...["star-4-point", "star-5-point", "star-6-point", "burst", "blob-4", "half-moon", "ring"],
  ...["concentric-circles", "heart", "flower", "sparkle", "confetti", "grid-dots", "arc-truchet-butterfly"],
  ...["backpack-grid", "flow-dots", "flow-lines", "halftone-sphere", "isometric-cubes", "masked-letter-grid"],
  ...["quarter-arc-truchet", "quarter-circles-grid", "ripple-grid", "line", "dashed-line", "wave-line"],
  ...["dot-wave", "zigzag", "arc", "spiral", "squiggle"],
]);

/** Finite offsets (else 0) and a scale clamped 0.1..8 (else 1). */
export function readPlacement(value: unknown): Placement {
  const raw = isObject(value) ? value : {};
  return {
    offsetX: finite(raw.offsetX) ? raw.offsetX : 0,
    offsetY: finite(raw.offsetY) ? raw.offsetY : 0,
    scale: numberIn(raw.scale, 0.1, 8, 1),
  };
}

export const isIdentity = (p: Placement) => p.offsetX === 0 && p.offsetY === 0 && p.scale === 1;

/** A crop in source pixels: finite, not negative, with a size. */
export function readCrop(value: unknown): Crop | null {
  if (!isObject(value)) return null;
  const { x, y, width, height } = value;
  if (![x, y, width, height].every(finite)) return null;
  if ((x as number) < 0 || (y as number) < 0 || (width as number) <= 0 || (height as number) <= 0) return null;
  return { x: x as number, y: y as number, width: width as number, height: height as number };
}

function shapeFill(value: unknown): unknown {
  if (isColour(value)) return value;
  if (!isObject(value) || !Array.isArray(value.stops)) return undefined;
  const stops = (value.stops as unknown[])
    .filter(isObject)
    .filter((s) => isColour(s.color) && finite(s.offset))
    .map((s) => ({ color: s.color as string, offset: clamp(s.offset as number, 0, 1) }));
  if (stops.length === 0) return undefined;
  return {
    type: oneOf(value.type, ["linear", "radial"], "linear"),
    stops,
    angle: finite(value.angle) ? value.angle : 135,
  };
}

/**
 * A shape's style: colours (or a gradient of them) that may go into a pattern's SVG text, and finite
 * numbers in their ranges. Anything else is left out.
 */
function shapeStyle(value: Record<string, unknown>): Record<string, unknown> {
  const style: Record<string, unknown> = {};
  const fill = shapeFill(value.fill);
  if (fill !== undefined) style.fill = fill;
  if (isColour(value.stroke)) style.stroke = value.stroke;
  if (finite(value.strokeWidth) && value.strokeWidth >= 0) style.strokeWidth = value.strokeWidth;
  if (finite(value.opacity)) style.opacity = clamp(value.opacity, 0, 1);
  if (finite(value.rotation)) style.rotation = value.rotation;
  style.scale = finite(value.scale) && value.scale > 0 ? value.scale : 1;
  if (finite(value.blur) && value.blur >= 0) style.blur = value.blur;
  return style;
}

const SHAPE_CATEGORIES = ["basic", "organic", "abstract", "decorative", "lines"] as const;

/** A backdrop shape: an id, a known type, finite place, size and order, and a style record. */
export function readShape(value: unknown): Shape | null {
  if (!isObject(value) || typeof value.id !== "string" || value.id === "") return null;
  if (typeof value.type !== "string" || !SHAPE_TYPES.has(value.type)) return null;
  if (![value.x, value.y, value.size, value.zIndex].every(finite) || !isObject(value.style)) return null;
  return {
    id: value.id,
    type: value.type,
    ...(typeof value.category === "string" ? { category: oneOf(value.category, SHAPE_CATEGORIES, "basic") } : {}),
    x: value.x as number,
    y: value.y as number,
    size: value.size as number,
    zIndex: Math.round(value.zIndex as number),
    style: shapeStyle(value.style),
    placement: oneOf(value.placement, ["behind", "above"], "behind"),
  };
}

export const readShapes = (value: unknown): Shape[] =>
  Array.isArray(value) ? value.flatMap((s) => readShape(s) ?? []) : [];

/** {on, "#rrggbb" lower-cased, width rounded and clamped 1..60}, or null. */
export function readOutline(value: unknown): SubjectOutline | null {
  if (!isObject(value) || typeof value.on !== "boolean") return null;
  const color = hexColour(value.color);
  if (color === null || !finite(value.width)) return null;
  return { on: value.on, color, width: clamp(Math.round(value.width), 1, 60) };
}

/** A stored document over a base look: everything checked, missing parts at their defaults. */
export function readPictureDocument(value: unknown, base?: Look): PictureDocument {
  const raw = isObject(value) ? value : {};
  return {
    config: base ? mergeLook(raw.config, base) : readLook(raw.config),
    annotations: normaliseAnnotations(raw.annotations),
    crop: readCrop(raw.crop),
    transform: readPlacement(raw.transform),
    shapes: readShapes(raw.shapes),
    subjectOutline: readOutline(raw.subjectOutline),
  };
}

/** The stored form: `config` always, the other parts only when they carry something. */
export function storedDocument(doc: PictureDocument): Record<string, unknown> {
  const stored: Record<string, unknown> = { config: storedLook(doc.config) };
  if (doc.annotations.length > 0) stored.annotations = doc.annotations;
  if (doc.crop) stored.crop = doc.crop;
  if (!isIdentity(doc.transform)) stored.transform = doc.transform;
  if (doc.shapes.length > 0) stored.shapes = doc.shapes;
  if (doc.subjectOutline) stored.subjectOutline = doc.subjectOutline;
  return stored;
}
