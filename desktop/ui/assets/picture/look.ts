// The look record shared by every frame of the picture editor: its defaults, its ranges, how a stored
// look is read over the current one, and the form it is stored in.
import { clamp, colourOr, finite, isColour, isObject, numberIn, oneOf } from "./values";

export type Look = Record<string, unknown>;

const BACKDROP_TYPES = ["gradient", "custom_gradient", "solid", "custom_solid", "image"] as const;
const WINDOW_FRAMES = [
  "none",
  "mac-dark",
  "mac-light",
  "mac-outline",
  "windows-dark",
  "windows-light",
  "phone",
  "tablet",
] as const;
const CARD_BORDERS = ["none", "hairline", "glass", "gradient", "accent", "dark", "paper", "neon", "offset"] as const;
const SHADE_SIDES = ["left", "right", "top", "bottom"] as const;

export const PINK_AURORA_STOPS = [
  { color: "#ff6b9d", position: 0 },
  { color: "#8f67e8", position: 100 },
];
export const PINK_AURORA_LIGHTS = [
  { color: "#ff375f", x: 25, y: 25, size: 45 },
  { color: "#b56cff", x: 75, y: 70, size: 55 },
];

type Field =
  | { kind: "bool"; fallback: boolean }
  | { kind: "choice"; allowed: readonly string[]; fallback: string }
  | { kind: "number"; min: number; max: number; fallback: number }
  | { kind: "text"; fallback: string }
  | { kind: "picture"; fallback: string }
  | { kind: "colour"; fallback: string }
  | { kind: "optionalNumber"; min: number; max: number }
  | { kind: "optionalChoice"; allowed: readonly string[] }
  | { kind: "optionalText" };

const bool = (fallback: boolean): Field => ({ kind: "bool", fallback });
const choice = (allowed: readonly string[], fallback: string): Field => ({ kind: "choice", allowed, fallback });
const num = (min: number, max: number, fallback: number): Field => ({ kind: "number", min, max, fallback });
const text = (fallback: string): Field => ({ kind: "text", fallback });
const colour = (fallback: string): Field => ({ kind: "colour", fallback });
const optional = (min: number, max: number): Field => ({ kind: "optionalNumber", min, max });
const ANY = Number.MAX_VALUE;

/** Every plain field of the look: its type, range and default. */
export const LOOK_FIELDS: Record<string, Field> = {
  backdropEnabled: bool(true),
  type: choice(BACKDROP_TYPES, "custom_gradient"),
  presetName: text("pink_aurora"),
  imageId: { kind: "picture", fallback: "sonoma" },
  imageFit: choice(["cover", "contain"], "cover"),
  imageDim: num(0, 80, 0),
  solidColor: colour("#1e1b4b"),
  gradientAngle: num(-ANY, ANY, 55),
  gradientColor1: colour("#ff6b9d"),
  gradientColor2: colour("#8f67e8"),
  patternType: choice(["none", "dots", "grid", "lines"], "none"),
  patternSize: num(50, 200, 100),
  patternOpacity: optional(0, 50),
  noiseIntensity: num(0, 40, 0),
  ambientRefraction: choice(["none", "leaf", "sunset", "window"], "none"),
  backdropBorderRadius: num(0, 64, 16),
  linkPadding: bool(true),
  paddingAll: num(0, 160, 64),
  paddingTop: num(0, 160, 64),
  paddingRight: num(0, 160, 64),
  paddingBottom: num(0, 160, 64),
  paddingLeft: num(0, 160, 64),
  borderRadius: num(0, 64, 16),
  screenshotScale: num(30, 120, 90),
  aspectRatio: choice(["auto", "16:9", "9:16", "1:1", "4:3", "3:4"], "auto"),
  canvasFit: { kind: "optionalChoice", allowed: ["fill"] },
  shadowStyle: choice(["none", "soft", "medium", "hard", "glow", "aura"], "medium"),
  shadowColor: colour("rgba(99, 102, 241, 0.4)"),
  shadowOpacity: optional(0, 1),
  shadowBlur: optional(0, 200),
  shadowOffsetX: optional(-200, 200),
  shadowOffsetY: optional(-200, 200),
  shadowSpread: optional(-50, 100),
  shadowDistance: optional(0, 160),
  shadowAngle: optional(0, 360),
  windowFrame: choice(WINDOW_FRAMES, "mac-dark"),
  includeWindowTitle: bool(true),
  windowTitle: text(""),
  includeAddressBar: bool(false),
  addressBarUrl: text(""),
  glassReflection: bool(false),
  borderWidth: num(0, 8, 0),
  borderColor: colour("#e4e4e7"),
  cardBorder: { kind: "optionalChoice", allowed: CARD_BORDERS },
  cropTop: num(-ANY, ANY, 0),
  cropBottom: num(-ANY, ANY, 0),
  cropLeft: num(-ANY, ANY, 0),
  cropRight: num(-ANY, ANY, 0),
  enableTilt: bool(false),
  tiltAngle: num(-25, 25, 10),
  includeWatermark: bool(false),
  watermarkText: text(""),
  watermarkOpacity: num(5, 100, 35),
  watermarkSize: num(8, 72, 12),
  watermarkColor: colour("#ffffff"),
  watermarkPosition: choice(["top-left", "top-right", "center", "bottom-left", "bottom-right"], "bottom-right"),
  watermarkX: optional(0, 1),
  watermarkY: optional(0, 1),
  watermarkFont: { kind: "optionalText" },
  watermarkImageSize: num(0.02, 0.6, 0.15),
};

const TEXT_LIMIT = 4096;

function fieldValue(field: Field, value: unknown): { ok: true; value: unknown } | { ok: false } {
  switch (field.kind) {
    case "bool":
      return typeof value === "boolean" ? { ok: true, value } : { ok: false };
    case "choice":
    case "optionalChoice":
      return typeof value === "string" && field.allowed.includes(value) ? { ok: true, value } : { ok: false };
    case "number":
    case "optionalNumber":
      return finite(value) ? { ok: true, value: clamp(value, field.min, field.max) } : { ok: false };
    case "text":
    case "optionalText":
      return typeof value === "string" && value.length <= TEXT_LIMIT ? { ok: true, value } : { ok: false };
    case "colour":
      return isColour(value) ? { ok: true, value } : { ok: false };
    case "picture":
      // A wallpaper id or address is short; a picture of the person's own is a data: URL of any size.
      return typeof value === "string" && (value.length <= TEXT_LIMIT || value.startsWith("data:image/"))
        ? { ok: true, value }
        : { ok: false };
  }
}

function stops(value: unknown): { color: string; position: number }[] | undefined {
  if (!Array.isArray(value)) return undefined;
  const kept = (value as unknown[])
    .filter(isObject)
    .filter((s) => typeof s.color === "string" && finite(s.position))
    .slice(0, 5)
    .map((s, at, all) => ({
      color: colourOr(s.color, at < all.length / 2 ? "#818cf8" : "#c084fc"),
      position: clamp(s.position as number, 0, 100),
    }));
  return kept.length >= 2 ? kept.sort((a, b) => a.position - b.position) : undefined;
}

function lights(value: unknown): Record<string, unknown>[] | undefined {
  if (!Array.isArray(value)) return undefined;
  return (value as unknown[])
    .filter(isObject)
    .filter((l) => isColour(l.color) && finite(l.x) && finite(l.y) && finite(l.size))
    .slice(0, 5)
    .map((l) => ({
      color: l.color,
      x: clamp(l.x as number, 0, 100),
      y: clamp(l.y as number, 0, 100),
      size: clamp(l.size as number, 10, 100),
      ...(finite(l.stretch) ? { stretch: clamp(l.stretch, 0.5, 2) } : {}),
    }));
}

function shade(value: unknown): Record<string, unknown> | undefined {
  if (!isObject(value)) return undefined;
  const sides = Array.isArray(value.sides) ? value.sides.filter((s) => oneOf(s, SHADE_SIDES, "left") === s) : ["left"];
  return {
    on: typeof value.on === "boolean" ? value.on : true,
    sides: [...new Set(sides)],
    color: colourOr(value.color, "#080c18"),
    strength: numberIn(value.strength, 0, 100, 92),
    reach: numberIn(value.reach, 5, 100, 72),
  };
}

/** The record-valued fields: each a reader answering undefined for a wrong value. */
const RECORD_FIELDS: Record<string, (value: unknown) => unknown> = {
  gradientStops: stops,
  gradientLights: lights,
  canvasFocus: (value) =>
    isObject(value) ? { x: numberIn(value.x, 0, 1, 0.5), y: numberIn(value.y, 0, 1, 0.5) } : undefined,
  watermarkImage: (value) =>
    value === null || (typeof value === "string" && value.startsWith("data:image/")) ? value : undefined,
  shade,
};

// Built once and copied: a copy of an object that already has every field keeps its shape, while
// adding fields to a fresh copy of sixty made every new look many times slower to build.
const TEMPLATE: Look = {
  ...Object.fromEntries(
    Object.entries(LOOK_FIELDS).flatMap(([name, field]) => ("fallback" in field ? [[name, field.fallback]] : [])),
  ),
  gradientStops: null,
  gradientLights: null,
  canvasFocus: null,
  watermarkImage: null,
};

export function defaultLook(): Look {
  const look = { ...TEMPLATE };
  look.gradientStops = PINK_AURORA_STOPS.map((s) => ({ ...s }));
  look.gradientLights = PINK_AURORA_LIGHTS.map((l) => ({ ...l }));
  look.canvasFocus = { x: 0.5, y: 0.5 };
  return look;
}

/**
 * Reads a look over a base: each field the value holds rightly wins, clamped to its range; a field it
 * lacks or holds wrongly stays as the base has it. Unknown fields are dropped.
 */
export function readLook(value: unknown, base: Look = defaultLook()): Look {
  const look: Look = { ...base };
  if (!isObject(value)) return look;
  // Only the stored fields are visited: a look usually holds a few of the sixty.
  for (const name of Object.keys(value)) {
    if (Object.hasOwn(LOOK_FIELDS, name)) {
      const field = LOOK_FIELDS[name];
      // An optional field given as null is taken away (a canvas that fills goes back to fitting).
      if (value[name] === null && field.kind.startsWith("optional")) {
        delete look[name];
        continue;
      }
      const read = fieldValue(field, value[name]);
      if (read.ok) look[name] = read.value;
    } else if (Object.hasOwn(RECORD_FIELDS, name)) {
      const read = RECORD_FIELDS[name](value[name]);
      if (read !== undefined) look[name] = read;
    }
  }
  return look;
}

/**
 * A stored look over the current one: stored fields win, except that an `image` backdrop without its
 * picture keeps the current picture, a missing logo keeps the current logo, and a missing shade means
 * no shade.
 */
export function mergeLook(stored: unknown, current: Look): Look {
  const merged = readLook(stored, current);
  const raw = isObject(stored) ? stored : {};
  if (merged.type === "image" && (typeof raw.imageId !== "string" || raw.imageId === ""))
    merged.imageId = current.imageId;
  if (shade(raw.shade) === undefined) delete merged.shade;
  return merged;
}

/** The look as stored: pictures held as data: URLs are never written into edits. */
export function storedLook(look: Look): Look {
  const stored: Look = { ...look };
  if (typeof stored.imageId === "string" && stored.imageId.startsWith("data:")) stored.imageId = "";
  if (typeof stored.watermarkImage === "string" && stored.watermarkImage.startsWith("data:"))
    delete stored.watermarkImage;
  return stored;
}
