// annotate_recording: marks and texts over a recording, added, changed or removed in one undo step. The
// page checks every item and turns it into the editor's field names; the studio, which knows which ids
// are marks and which are texts, makes the actions.
import { ARROW_VARIANTS, MOTIONS } from "../model/marks";
import { isPlainObject, type Args } from "./checks";
import { fail } from "./failure";
import type { Job, ToolOutcome } from "./job";
import { libraryRecording } from "./edits";
import { EDIT_LIMITS, studioRound } from "./studio";
import { pickedOf } from "./lookArgs";

export const PICTURE_WAIT_MS = 60_000;
export const PLACING_NOTE = "Placing the picture";

export const MAX_MARKS_PER_CALL = 50;
export const MIN_MARK_MS = 100;

export const ANNOTATE_MESSAGES = {
  nothing: "Name at least one mark or text to add, change or remove.",
  count: "add, change and remove take at most 50 items each.",
  kind: "kind is one of arrow, box, ellipse, blur, highlight, spotlight, step, pen, magnify, text, picture.",
  times:
    "start_ms and end_ms are within the recording, end_ms at least 100 ms after start_ms. describe_recording gives its length.",
  box: "x, y, width and height are fractions of the picture, 0 to 1 (an arrow's width and height may be negative, to point the other way).",
  colour: "A colour is #rrggbb.",
  numbers:
    "A number is out of range: thickness 0.001 to 0.05, blur strength 0.005 to 0.2, zoom 1 to 10, bend -0.45 to 0.45, rotation -360 to 360, opacity 0 to 1, font_size 8 to 200, motion in_ms and out_ms 0 to 5000, a step's number a whole 1 to 99.",
  blur: "blur.mode is blur, pixelate or solid; blur.shape is rectangle or ellipse.",
  variant:
    "arrow.variant is one of line, marker, hand, sketch, curve, elbow, bent, double, dashed, dotted, open, block, chevron, triangle, none.",
  motion: "motion.in and motion.out are animations the Annotate panel offers, such as fade, pop, slide-up or draw.",
  points: "A pen's points are 2 to 500 {x, y} pairs, each 0 to 1.",
  text: "A text's words are 1 to 500 characters.",
  forKind: "That setting is not one this kind of mark has.",
  picture: "A picture comes from an image file the person named: picture.file.",
  border: "border_style is solid, dashed or dotted.",
  borderWidth:
    "style.border_width is a fraction, as the Border width slider sets it: of the picture's shorter side for a mark or placed picture, 0 to 0.03 (0.006 thin, 0.012 bold); of the font size for a text, 0 to 0.2.",
  align: "align is left, center or right.",
  switch: "screen_fixed and italic are true or false.",
} as const;

type Key = keyof typeof ANNOTATE_MESSAGES;

const MARK_KINDS = ["arrow", "box", "ellipse", "blur", "highlight", "spotlight", "step", "pen", "magnify"];
const COMMON_KEYS = ["start_ms", "end_ms", "x", "y", "motion", "kind"];
const MARK_KEYS = [
  ...COMMON_KEYS,
  "width",
  "height",
  "color",
  "thickness",
  "style",
  "points",
  "blur",
  "arrow",
  "zoom",
  "number",
];
const TEXT_KEYS = [...COMMON_KEYS, "text", "font_size", "color", "background", "screen_fixed", "style"];
const PICTURE_KEYS = [...COMMON_KEYS, "width", "picture"];
/** The fields only one kind of mark has. */
const OWN_FIELD: Record<string, string> = {
  points: "pen",
  blur: "blur",
  arrow: "arrow",
  zoom: "magnify",
  number: "step",
};

const COLOUR = /^#[0-9a-fA-F]{6}$/;
function bad(key: Key): never {
  return fail("invalid", ANNOTATE_MESSAGES[key]);
}
const isNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

function numberIn(value: unknown, low: number, high: number, key: Key = "numbers"): number {
  return isNumber(value) && value >= low && value <= high ? value : bad(key);
}
const colourOf = (value: unknown): string => (typeof value === "string" && COLOUR.test(value) ? value : bad("colour"));

/** Style keys with their editor name and the check of their value; the last ones are texts' alone. */
const STYLE_RULES: Record<string, [string, (value: unknown, text: boolean) => unknown]> = {
  fill: ["fill", colourOf],
  fill_opacity: ["fillOpacity", (v) => numberIn(v, 0, 1)],
  padding: ["padding", (v) => numberIn(v, 0, 4)],
  radius: ["radius", (v) => numberIn(v, 0, 4)],
  border_color: ["borderColor", colourOf],
  border_width: ["borderWidth", (v, text) => numberIn(v, 0, text ? 0.2 : 0.03, "borderWidth")],
  border_style: ["borderStyle", (v) => (["solid", "dashed", "dotted"].includes(v as string) ? v : bad("border"))],
  shadow_color: ["shadowColor", colourOf],
  shadow_blur: ["shadowBlur", (v) => numberIn(v, 0, 4)],
  shadow_offset_x: ["shadowOffsetX", (v) => numberIn(v, -4, 4)],
  shadow_offset_y: ["shadowOffsetY", (v) => numberIn(v, -4, 4)],
  shadow_opacity: ["shadowOpacity", (v) => numberIn(v, 0, 1)],
  opacity: ["opacity", (v) => numberIn(v, 0, 1)],
  rotation: ["rotation", (v) => numberIn(v, -360, 360)],
  font: ["fontFamily", (v) => (typeof v === "string" && v.trim() !== "" && [...v].length <= 80 ? v : bad("text"))],
  font_weight: ["fontWeight", (v) => numberIn(v, 100, 900)],
  italic: ["italic", (v) => (typeof v === "boolean" ? v : bad("switch"))],
  align: ["align", (v) => (["left", "center", "right"].includes(v as string) ? v : bad("align"))],
  line_height: ["lineHeight", (v) => numberIn(v, 0.8, 3)],
  letter_spacing: ["letterSpacing", (v) => numberIn(v, -0.2, 1)],
  stroke_color: ["strokeColor", colourOf],
  stroke_width: ["strokeWidth", (v) => numberIn(v, 0, 0.5)],
};
const TEXT_ONLY_STYLE = new Set([
  "font",
  "font_weight",
  "italic",
  "align",
  "line_height",
  "letter_spacing",
  "stroke_color",
  "stroke_width",
]);

function styleOf(value: unknown, text: boolean): Record<string, unknown> {
  if (!isPlainObject(value)) fail("invalid");
  const style: Record<string, unknown> = {};
  for (const [key, member] of Object.entries(value)) {
    const rule = Object.hasOwn(STYLE_RULES, key) ? STYLE_RULES[key] : null;
    if (!rule || (!text && TEXT_ONLY_STYLE.has(key))) return bad("forKind");
    style[rule[0]] = rule[1](member, text);
  }
  return style;
}

function motionOf(value: unknown): Record<string, unknown> {
  if (!isPlainObject(value)) fail("invalid");
  const motion: Record<string, unknown> = {};
  for (const [key, member] of Object.entries(value)) {
    if (key === "in" || key === "out") {
      if (!(MOTIONS as readonly unknown[]).includes(member)) bad("motion");
      motion[key] = member;
    } else if (key === "in_ms" || key === "out_ms") {
      motion[key === "in_ms" ? "inMs" : "outMs"] = numberIn(member, 0, 5000);
    } else fail("invalid");
  }
  return motion;
}

/** The item's times, in whole ms: both required when adding; inside the recording, 100 ms apart. */
function timesOf(item: Args, lengthMs: number, required: boolean): Record<string, number> {
  const times: Record<string, number> = {};
  for (const [key, name] of [
    ["start_ms", "startMs"],
    ["end_ms", "endMs"],
  ] as const) {
    const value = item[key];
    if (value === undefined) {
      if (required) bad("times");
      continue;
    }
    if (!isNumber(value) || value < 0 || (lengthMs > 0 && value > lengthMs)) return bad("times");
    times[name] = Math.round(value);
  }
  if (times.startMs !== undefined && times.endMs !== undefined && times.endMs - times.startMs < MIN_MARK_MS)
    bad("times");
  return times;
}

function pointsOf(value: unknown): { x: number; y: number }[] {
  if (!Array.isArray(value) || value.length < 2 || value.length > 500) bad("points");
  return (value as unknown[]).map((point) => {
    if (!isPlainObject(point) || Object.keys(point).some((key) => key !== "x" && key !== "y")) bad("points");
    const { x, y } = point;
    if (!isNumber(x) || !isNumber(y) || x < 0 || x > 1 || y < 0 || y > 1) bad("points");
    return { x: x, y: y };
  });
}

/**
 * A mark's fields in the editor's names. `kind` is the mark's kind when known (adding); a change to a
 * mark whose kind only the studio knows passes null, and the studio checks the kind's own fields.
 */
function markFields(item: Args, kind: string | null): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  const arrow = kind === null || kind === "arrow";
  for (const [key, value] of Object.entries(item)) {
    if (kind !== null && Object.hasOwn(OWN_FIELD, key) && OWN_FIELD[key] !== kind) bad("forKind");
    switch (key) {
      case "x":
      case "y":
        out[key] = numberIn(value, 0, 1, "box");
        break;
      case "width":
      case "height":
        out[key] = numberIn(value, arrow ? -1 : 0, 1, "box");
        break;
      case "color":
        out.color = colourOf(value);
        break;
      case "thickness":
        out.thickness = numberIn(value, 0.001, 0.05);
        break;
      case "style":
        out.style = styleOf(value, false);
        break;
      case "motion":
        out.motion = motionOf(value);
        break;
      case "points":
        out.points = pointsOf(value);
        break;
      case "blur": {
        if (!isPlainObject(value)) fail("invalid");
        const blur: Record<string, unknown> = {};
        for (const [name, member] of Object.entries(value)) {
          if (name === "mode")
            blur.mode = ["blur", "pixelate", "solid"].includes(member as string) ? member : bad("blur");
          else if (name === "shape")
            blur.shape = ["rectangle", "ellipse"].includes(member as string) ? member : bad("blur");
          else if (name === "strength") blur.strength = numberIn(member, 0.005, 0.2);
          else fail("invalid");
        }
        out.blur = blur;
        break;
      }
      case "arrow": {
        if (!isPlainObject(value)) fail("invalid");
        for (const [name, member] of Object.entries(value)) {
          if (name === "variant")
            out.variant = (ARROW_VARIANTS as readonly unknown[]).includes(member) ? member : bad("variant");
          else if (name === "bend") out.bend = numberIn(member, -0.45, 0.45);
          else if (name === "rotation") out.rotation = numberIn(member, -360, 360);
          else fail("invalid");
        }
        break;
      }
      case "zoom":
        out.zoom = numberIn(value, 1, 10);
        break;
      case "number":
        if (!Number.isInteger(value)) bad("numbers");
        out.index = numberIn(value, 1, 99);
        break;
      case "start_ms":
      case "end_ms":
      case "kind":
        break;
      default:
        bad("forKind");
    }
  }
  return out;
}

function textFields(item: Args): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(item)) {
    switch (key) {
      case "text":
        if (typeof value !== "string" || value.trim() === "" || [...value].length > 500) bad("text");
        out.text = value;
        break;
      case "x":
      case "y":
        out[key] = numberIn(value, 0, 1, "box");
        break;
      case "font_size":
        out.fontSize = numberIn(value, 8, 200);
        break;
      case "color":
        out.color = colourOf(value);
        break;
      case "background":
        out.background = value === "none" ? "transparent" : colourOf(value);
        break;
      case "screen_fixed":
        out.screenFixed = typeof value === "boolean" ? value : bad("switch");
        break;
      case "style":
        out.style = styleOf(value, true);
        break;
      case "motion":
        out.motion = motionOf(value);
        break;
      case "start_ms":
      case "end_ms":
      case "kind":
        break;
      default:
        bad("forKind");
    }
  }
  return out;
}

/** A picture to place: its centre and width in fractions of the picture, and the file the bridge admitted. */
function pictureFields(raw: Args): Record<string, unknown> {
  if (!isPlainObject(raw.picture) || !isPlainObject(raw.picture.picked)) bad("picture");
  const out: Record<string, unknown> = { picture: { picked: pickedOf(raw.picture.picked) } };
  if (raw.x !== undefined) out.x = numberIn(raw.x, 0, 1, "box");
  if (raw.y !== undefined) out.y = numberIn(raw.y, 0, 1, "box");
  if (raw.width !== undefined) out.width = numberIn(raw.width, 0.02, 1, "box");
  if (raw.motion !== undefined) out.motion = motionOf(raw.motion);
  return out;
}

/** One item to add, in the editor's names. */
function addItem(raw: unknown, lengthMs: number): Record<string, unknown> {
  if (!isPlainObject(raw)) fail("invalid");
  const kind = raw.kind;
  if (kind !== "text" && kind !== "picture" && !MARK_KINDS.includes(kind as string)) bad("kind");
  const keys = kind === "text" ? TEXT_KEYS : kind === "picture" ? PICTURE_KEYS : MARK_KEYS;
  for (const key of Object.keys(raw)) if (!keys.includes(key)) bad("forKind");
  const times = timesOf(raw, lengthMs, true);
  if (kind === "picture") return { kind, ...times, ...pictureFields(raw) };
  if (kind === "text") {
    if (raw.text === undefined) bad("text");
    return { kind, ...times, ...textFields(raw) };
  }
  if (kind === "pen" && raw.points === undefined) bad("points");
  return { kind, ...times, ...markFields(raw, kind as string) };
}

/** One change: read as a mark change and as a text change; either may fail, not both. */
function changeItem(raw: unknown, lengthMs: number): Record<string, unknown> {
  if (!isPlainObject(raw)) fail("invalid");
  if (typeof raw.id !== "string" || raw.id === "") fail("invalid");
  if ("kind" in raw) bad("forKind");
  const fields: Args = Object.fromEntries(Object.entries(raw).filter(([key]) => key !== "id"));
  if (Object.keys(fields).length === 0) bad("nothing");
  const times = timesOf(fields, lengthMs, false);
  const reading = (read: () => Record<string, unknown>) => {
    try {
      return { fields: { ...times, ...read() }, failure: null };
    } catch (failure) {
      return { fields: null, failure };
    }
  };
  const mark = reading(() => markFields(fields, null));
  const text = reading(() => textFields(fields));
  if (!mark.fields && !text.fields) throw mark.failure;
  return { id: raw.id, mark: mark.fields, text: text.fields };
}

function list(value: unknown): unknown[] {
  if (value === undefined) return [];
  if (!Array.isArray(value)) fail("invalid");
  if (value.length > MAX_MARKS_PER_CALL) bad("count");
  return value;
}

/** The annotate part of an edit request, and the ids the answer names as changed and removed. */
export function annotateRequest(args: Args, lengthMs: number) {
  const add = list(args.add);
  const change = list(args.change);
  const remove = list(args.remove);
  if (add.length + change.length + remove.length === 0) bad("nothing");
  for (const id of remove) if (typeof id !== "string" || id === "") bad("count");
  const annotate = {
    add: add.map((item) => addItem(item, lengthMs)),
    change: change.map((item) => changeItem(item, lengthMs)),
    remove: remove as string[],
  };
  return { annotate, changed: annotate.change.map((item) => item.id as string), removed: [...annotate.remove] };
}

export async function annotateRecording(job: Job): Promise<ToolOutcome> {
  const args = job.args;
  if (!isPlainObject(args)) fail("invalid");
  for (const key of Object.keys(args)) if (!["id", "add", "change", "remove"].includes(key)) fail("invalid");
  if (typeof args.id !== "string" || args.id === "") fail("invalid");
  const record = await libraryRecording(args.id);
  const { annotate, changed, removed } = annotateRequest(args, Math.round(record.durationMs || 0));
  // A picture is read, checked and written beside the recording before it is placed.
  const placing = annotate.add.some((item) => item.kind === "picture");
  const options = placing
    ? { limits: { ...EDIT_LIMITS, wait: PICTURE_WAIT_MS }, note: PLACING_NOTE }
    : { limits: EDIT_LIMITS };
  const answer = await studioRound(job, { recordingId: args.id, edit: { annotate } }, options);
  const added = Array.isArray(answer.added) ? answer.added : [];
  return { result: { id: args.id, added, changed, removed } };
}
