// The parts of a look an assistant names the same way for a screenshot and for a recording: a
// gradient, the watermark and a file the bridge admitted. Each reader answers the look's own fields
// or fails with the tool's sentence.
import { WATERMARK_FONTS, WATERMARK_POSITIONS } from "../picture/backdrop";
import { isPlainObject, type Args } from "./checks";
import { fail } from "./failure";

/** The watermark texts both tools share. */
export const WATERMARK_TEXTS = {
  text: "The watermark's text is at most 100 characters.",
  font: "The watermark's font is one of sans, serif, mono, rounded.",
  numbers: "The watermark's size is 8 to 72, opacity 5 to 100, logo_size 0.02 to 0.6.",
  place:
    "Place the watermark with position (top-left, top-right, center, bottom-left, bottom-right) or with x and y from 0 to 1, not both.",
} as const;

export const GRADIENT_TEXT =
  "A gradient is an angle 0 to 360, 2 to 5 stops of {color, position 0 to 100}, and up to 5 lights of {color, x and y 0 to 100, size 10 to 100, stretch 0.5 to 2}.";
export const COLOUR_TEXT = "A colour is #rrggbb.";

const COLOUR = /^#[0-9a-fA-F]{6}$/;
const isNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);
const bad = (text: string): never => fail("invalid", text);
export const isColour = (value: unknown): value is string => typeof value === "string" && COLOUR.test(value);
const colourOf = (value: unknown): string => (isColour(value) ? value : bad(COLOUR_TEXT));
export const within = (value: unknown, low: number, high: number, text: string): number =>
  isNumber(value) && value >= low && value <= high ? value : bad(text);

/** A file the bridge admitted: text `token`, `name` and `path`, as it hands them over. */
export function pickedOf(value: unknown): Record<string, unknown> {
  const ok =
    isPlainObject(value) && ["token", "name", "path"].every((k) => typeof value[k] === "string" && value[k] !== "");
  if (!ok) fail("invalid");
  const { token, name, path, bytes } = value;
  return { token, name, path, bytes: isNumber(bytes) ? bytes : 0 };
}

/** A `{picked}` argument's file record; anything else is invalid with no sentence. */
export const pickedArgument = (value: unknown): Record<string, unknown> =>
  isPlainObject(value) ? pickedOf(value.picked) : fail("invalid");

/** A gradient as the look's custom-gradient fields, its stops as given. */
export function gradientOf(value: unknown): Record<string, unknown> {
  const text = GRADIENT_TEXT;
  if (!isPlainObject(value)) bad(text);
  const g = value as Args;
  for (const key of Object.keys(g)) if (!["angle", "stops", "lights"].includes(key)) bad(text);
  const stops = g.stops;
  if (!Array.isArray(stops) || stops.length < 2 || stops.length > 5) bad(text);
  const readStops = (stops as unknown[]).map((s) => {
    if (!isPlainObject(s) || !isColour(s.color) || Object.keys(s).some((k) => k !== "color" && k !== "position"))
      bad(text);
    return { color: (s as Args).color as string, position: within((s as Args).position, 0, 100, text) };
  });
  const config: Record<string, unknown> = { type: "custom_gradient", gradientStops: readStops };
  if (g.angle !== undefined) config.gradientAngle = within(g.angle, 0, 360, text);
  if (g.lights !== undefined) {
    if (!Array.isArray(g.lights) || g.lights.length > 5) bad(text);
    config.gradientLights = (g.lights as unknown[]).map((l) => {
      if (!isPlainObject(l) || !isColour(l.color)) bad(text);
      const light = l as Args;
      if (Object.keys(light).some((k) => !["color", "x", "y", "size", "stretch"].includes(k))) bad(text);
      return {
        color: light.color,
        x: within(light.x, 0, 100, text),
        y: within(light.y, 0, 100, text),
        size: within(light.size, 10, 100, text),
        ...(light.stretch !== undefined ? { stretch: within(light.stretch, 0.5, 2, text) } : {}),
      };
    });
  }
  return config;
}

/** The first and last colour of a gradient's stops in the editor's order (by position). */
export function gradientEnds(stops: readonly { color: string; position: number }[]) {
  const ordered = [...stops].sort((a, b) => a.position - b.position);
  return { gradientColor1: ordered[0].color, gradientColor2: ordered[ordered.length - 1].color };
}

// The font words name the editor's font list by its entries.
const WATERMARK_FONT_WORDS: Record<string, string> = {
  sans: WATERMARK_FONTS.Sans,
  serif: WATERMARK_FONTS.Serif,
  mono: WATERMARK_FONTS.Mono,
  rounded: WATERMARK_FONTS.Rounded,
};

export interface WatermarkRead {
  /** The look's watermark fields. */
  fields: Record<string, unknown>;
  /** The logo's picked file, null to take the logo away; absent when the logo is not named. */
  logo?: Record<string, unknown> | null;
}

/**
 * The watermark argument as the look's fields; `switchText` is the tool's text for a switch that is
 * not true or false. Setting anything of the watermark without saying `on` shows it.
 */
export function watermarkOf(value: unknown, switchText: string): WatermarkRead {
  if (!isPlainObject(value)) fail("invalid");
  const w = value;
  if (w.position !== undefined && (w.x !== undefined || w.y !== undefined)) bad(WATERMARK_TEXTS.place);
  if ((w.x === undefined) !== (w.y === undefined)) bad(WATERMARK_TEXTS.place);
  const fields: Record<string, unknown> = {};
  const read: WatermarkRead = { fields };
  for (const [key, member] of Object.entries(w)) {
    switch (key) {
      case "on":
        fields.includeWatermark = typeof member === "boolean" ? member : bad(switchText);
        break;
      case "text":
        if (typeof member !== "string" || [...member].length > 100) bad(WATERMARK_TEXTS.text);
        fields.watermarkText = member;
        break;
      case "font":
        if (typeof member !== "string" || !Object.hasOwn(WATERMARK_FONT_WORDS, member)) bad(WATERMARK_TEXTS.font);
        fields.watermarkFont = WATERMARK_FONT_WORDS[member as string];
        break;
      case "color":
        fields.watermarkColor = colourOf(member);
        break;
      case "size":
        fields.watermarkSize = within(member, 8, 72, WATERMARK_TEXTS.numbers);
        break;
      case "opacity":
        fields.watermarkOpacity = within(member, 5, 100, WATERMARK_TEXTS.numbers);
        break;
      case "position": {
        const corner =
          typeof member === "string" && Object.hasOwn(WATERMARK_POSITIONS, member)
            ? WATERMARK_POSITIONS[member]
            : bad(WATERMARK_TEXTS.place);
        Object.assign(fields, { watermarkPosition: member, watermarkX: corner[0], watermarkY: corner[1] });
        break;
      }
      case "x":
        fields.watermarkX = within(member, 0, 1, WATERMARK_TEXTS.place);
        break;
      case "y":
        fields.watermarkY = within(member, 0, 1, WATERMARK_TEXTS.place);
        break;
      case "logo":
        read.logo = member === null ? null : pickedArgument(member);
        break;
      case "logo_size":
        fields.watermarkImageSize = within(member, 0.02, 0.6, WATERMARK_TEXTS.numbers);
        break;
      default:
        fail("invalid");
    }
  }
  if (w.on === undefined && Object.keys(w).length > 0) fields.includeWatermark = true;
  return read;
}
