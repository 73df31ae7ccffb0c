// The screenshot edit tools: the page checks the arguments and turns them into one request for the
// picture editor, which applies it through its own actions (one undo step, frames excepted) and
// saves at once. Every argument rule the page can check is checked here, before the studio is asked.
import { input as editInput } from "../../../../common/catalogue/tools/edit_screenshot.json";
import { $defs as pieces } from "../../../../common/catalogue/defs.json";
import { backdropFields } from "../picture/catalogue";
import { withPieces } from "./catalogue";
import { allowedKeys, isPlainObject, type Args } from "./checks";
import { SHADE_TEXTS, EDIT_MESSAGES } from "./edits";
import { fail } from "./failure";
import { GRADIENT_TEXT, gradientOf, pickedOf, watermarkOf, WATERMARK_TEXTS } from "./lookArgs";
import type { Job, ToolOutcome } from "./job";
import { ai } from "../runtime/os";
import { EDIT_LIMITS, studioRound, type StudioLimits } from "./studio";

export const SHOT_MESSAGES = {
  annotateNothing: "Name at least one mark or text to add, change, remove, duplicate, arrange, align or distribute.",
  annotateCount: "add, change, remove, duplicate and arrange take at most 50 items each.",
  markKind: "kind is one of arrow, box, ellipse, blur, highlight, spotlight, step, pen, magnify, text, picture.",
  box: "x, y, width and height are fractions of the picture, -0.5 to 1.5: 0 to 1 is the picture, beyond it the backdrop (an arrow's width and height may be negative, to point the other way).",
  textWords: "A text has text (1 to 500 characters) or runs of {text, bold, italic}, not both.",
  textNumbers:
    "A text's font_size is 6 to 2000, box_width 0 to 2000, and padding_x, padding_y, margin and corner 0 to 200, rotation -360 to 360.",
  textPreset: "preset is one of plain, outline, badge, coupon, flyer, callout.",
  textOutline:
    "An outline's stroke_color is a colour, stroke_width 1 to 200 and fill a colour or none; look is bold, hollow, glow or poster; stretch is 0.5 to 3.",
  shadow:
    "shadow is none, soft, medium, hard, glow or aura, or {color, opacity 0 to 1, blur 0 to 200, offset_x and offset_y -200 to 200, spread -50 to 100}.",
  arrange: "arrange takes {id, to} with to front, back, forward or backward.",
  align: "align takes {ids, edge}: 1 to 50 different ids, edge left, centre, right, top, middle or bottom.",
  distribute: "distribute takes {ids, axis}: 3 to 50 different ids, axis horizontal or vertical.",
  itemPlacement: "placement is behind, behind_subject or above, for every kind but blur and magnify.",
  fill: "backdrop.fill is a backdrop id from list_backdrops.",
  fillOne: "Give the backdrop one of fill, color or gradient.",
  gradient: GRADIENT_TEXT,
  backdropNumbers: "backdrop dim is 0 to 80, texture_size 50 to 200, texture_opacity 0 to 50 and grain 0 to 40.",
  shade: "shade is false, or {sides, color, strength, reach} with any of them left out.",
  texture: "backdrop.texture is none, dots, grid or lines; backdrop.light is none, leaf, sunset or window.",
  layoutNumbers:
    "layout padding (all sides, or each of top, right, bottom, left) is 0 to 320, size 30 to 120, radius and backdrop_radius 0 to 128, border_width 0 to 20, tilt_angle -25 to 25.",
  shape:
    "layout.shape is one of auto, 16:9, 9:16, 1:1, 4:3, 3:4; layout.fit is fit or fill; layout.focus is x and y, each 0 to 1.",
  edge: "layout.edge is one of none, hairline, glass, gradient, accent, dark, paper, neon, offset.",
  frame: "mockup.frame is one of none, mac-dark, mac-light, mac-outline, windows-dark, windows-light, phone, tablet.",
  mockupText: "mockup.title is at most 200 characters and mockup.url at most 2000.",
  mockupShadow:
    "mockup.shadow is none, soft, medium, hard, glow or aura; shadow_opacity is 0 to 1, shadow_blur 0 to 200, shadow_offset_x and shadow_offset_y -200 to 200, shadow_spread -50 to 100.",
  switches: "on, tilt, show_title, address_bar, glass and reset_style are true or false.",
  crop: "A crop is x, y, width and height in the picture's pixels, inside the picture. describe_screenshot gives its size.",
  cropShape: "crop_shape is one of 16:9, 9:16, 1:1, 4:3, 3:4.",
  placement:
    "placement is reset, or {x, y, scale}: x and y move the screenshot by fractions of the canvas, -1 to 1, and scale is 0.1 to 8.",
  subjectOutline: "subject_outline is {on, color, width}: on true or false, color a colour, width 1 to 60.",
  decorateNothing: "Name at least one shape to add, change, remove, duplicate or move a layer.",
  decorateCount: "add, change, remove, duplicate and layer take at most 50 items each.",
  shapeType: "type is one of the Shapes panel's library, listed in decorate_screenshot's schema.",
  shapeNumbers:
    "A shape's x and y are fractions of the canvas, -0.5 to 1.5; size 0.03 to 3, scale 0.1 to 5, rotation -720 to 720, blur and stroke_width 0 to 200, opacity 0 to 1.",
  shapeFill:
    "fill is a colour, none, or {type linear or radial, 2 to 5 stops of {color, offset 0 to 1}, angle 0 to 360}; stroke is a colour or none.",
  shapeLayer: "placement is behind or above the screenshot; layer takes {id, move} with move forward or backward.",
  framesCount: "open takes at most 20 capture ids, duplicate at most 20 frames, close and order at most 100 frames.",
  noFrame:
    "There is no frame with that name in the editor, or it is being closed. screenshot_frames answers each frame's name.",
} as const;

export { WATERMARK_TEXTS };

/** The recording tools' mark texts these tools share. */
export const MARK_TEXTS = {
  colour: "A colour is #rrggbb.",
  numbers:
    "A number is out of range: thickness 0.001 to 0.05, blur strength 0.005 to 0.2, zoom 1 to 10, bend -0.45 to 0.45, rotation -360 to 360, opacity 0 to 1, font_size 8 to 200, motion in_ms and out_ms 0 to 5000, a step's number a whole 1 to 99.",
  blur: "blur.mode is blur, pixelate or solid; blur.shape is rectangle or ellipse.",
  variant:
    "arrow.variant is one of line, marker, hand, sketch, curve, elbow, bent, double, dashed, dotted, open, block, chevron, triangle, none.",
  points: "A pen's points are 2 to 500 {x, y} pairs, each 0 to 1.",
  forKind: "That setting is not one this kind of mark has.",
  picture: "A picture comes from an image file the person named: picture.file.",
} as const;

const COLOUR = /^#[0-9a-fA-F]{6}$/;
// The editor's arrow styles, as the variant text names them.
const ARROW_VARIANTS = MARK_TEXTS.variant.slice("arrow.variant is one of ".length, -1).split(", ");
const SHAPE_TYPES: ReadonlySet<string> = new Set(pieces.shape_types as readonly string[]);
const isNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);
const bad = (text: string): never => fail("invalid", text);
const isColour = (value: unknown): value is string => typeof value === "string" && COLOUR.test(value);
const colourOf = (value: unknown): string => (isColour(value) ? value : bad(MARK_TEXTS.colour));
const within = (value: unknown, low: number, high: number, text: string): number =>
  isNumber(value) && value >= low && value <= high ? value : bad(text);
const switchOf = (value: unknown): boolean => (typeof value === "boolean" ? value : bad(SHOT_MESSAGES.switches));

/** The screenshot's id: a non-empty text. */
function shotId(args: Args): string {
  if (typeof args.id !== "string" || args.id === "") fail("invalid");
  return args.id;
}

/** A list of at most `most` items, else the count text; absent reads as empty. */
function listOf(value: unknown, most: number, text: string): unknown[] {
  if (value === undefined) return [];
  if (!Array.isArray(value) || value.length > most) bad(text);
  return value as unknown[];
}

/** Non-empty texts, at most `most`. */
function idsOf(value: unknown, most: number, text: string): string[] {
  const list = listOf(value, most, text);
  if (!list.every((id) => typeof id === "string" && id !== "")) bad(text);
  return list as string[];
}

// ---- annotate_screenshot ----

const MARK_KINDS = ["arrow", "box", "ellipse", "blur", "highlight", "spotlight", "step", "pen", "magnify"];
const MARK_KEYS = [
  "kind",
  "x",
  "y",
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
  "placement",
];
const TEXT_KEYS = [
  "kind",
  "x",
  "y",
  "text",
  "runs",
  "preset",
  "font_size",
  "color",
  "background",
  "padding_x",
  "padding_y",
  "margin",
  "corner",
  "box_width",
  "rotation",
  "shadow",
  "stroke_color",
  "stroke_width",
  "fill",
  "look",
  "stretch",
  "placement",
];
const PICTURE_KEYS = ["kind", "x", "y", "width", "height", "style", "picture", "placement"];
const PLACEMENTS = ["behind", "behind_subject", "above"];
const SHADOW_PRESETS = ["soft", "medium", "hard", "glow", "aura"];
const PRESETS = ["plain", "outline", "badge", "coupon", "flyer", "callout"];
const LOOKS = ["bold", "hollow", "glow", "poster"];
const PLACE = [-0.5, 1.5] as const;

const place = (value: unknown) => within(value, PLACE[0], PLACE[1], SHOT_MESSAGES.box);

function placementOf(value: unknown, kind: string): string {
  if (!PLACEMENTS.includes(value as string) || kind === "blur" || kind === "magnify") bad(SHOT_MESSAGES.itemPlacement);
  return value as string;
}

/** A mark's fields in the editor's names; `kind` is the mark's kind when known. */
function markFields(item: Args, kind: string | null): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  const only = (wanted: string) => {
    if (kind !== null && kind !== wanted) bad(MARK_TEXTS.forKind);
  };
  for (const [key, value] of Object.entries(item)) {
    switch (key) {
      case "x":
      case "y":
        out[key] = place(value);
        break;
      case "width":
      case "height":
        out[key] =
          kind === "arrow" || kind === null
            ? within(value, -2, 2, SHOT_MESSAGES.box)
            : within(value, 0, 2, SHOT_MESSAGES.box);
        break;
      case "color":
        out.color = colourOf(value);
        break;
      case "thickness":
        out.thickness = within(value, 0.001, 0.05, MARK_TEXTS.numbers);
        break;
      case "points": {
        only("pen");
        const points = value;
        const ok =
          Array.isArray(points) &&
          points.length >= 2 &&
          points.length <= 500 &&
          points.every((p) => isPlainObject(p) && isNumber(p.x) && isNumber(p.y) && Object.keys(p).length === 2);
        if (!ok) bad(MARK_TEXTS.points);
        for (const p of points as { x: number; y: number }[]) {
          place(p.x);
          place(p.y);
        }
        out.points = (points as { x: number; y: number }[]).map((p) => ({ x: p.x, y: p.y }));
        break;
      }
      case "blur": {
        only("blur");
        if (!isPlainObject(value)) bad(MARK_TEXTS.blur);
        const blur = value as Args;
        const kept: Record<string, unknown> = {};
        for (const [name, member] of Object.entries(blur)) {
          if (name === "mode" && ["blur", "pixelate", "solid"].includes(member as string)) kept.mode = member;
          else if (name === "shape" && ["rectangle", "ellipse"].includes(member as string)) kept.shape = member;
          else if (name === "strength") kept.strength = within(member, 0.005, 0.2, MARK_TEXTS.numbers);
          else bad(MARK_TEXTS.blur);
        }
        out.blur = kept;
        break;
      }
      case "arrow": {
        only("arrow");
        if (!isPlainObject(value)) bad(MARK_TEXTS.variant);
        for (const [name, member] of Object.entries(value as Args)) {
          if (name === "variant") {
            if (!(ARROW_VARIANTS as readonly unknown[]).includes(member)) bad(MARK_TEXTS.variant);
            out.variant = member;
          } else if (name === "bend") out.bend = within(member, -0.45, 0.45, MARK_TEXTS.numbers);
          else if (name === "rotation") out.rotation = within(member, -360, 360, MARK_TEXTS.numbers);
          else bad(MARK_TEXTS.variant);
        }
        break;
      }
      case "zoom":
        only("magnify");
        out.zoom = within(value, 1, 10, MARK_TEXTS.numbers);
        break;
      case "number":
        only("step");
        if (!Number.isInteger(value) || (value as number) < 1 || (value as number) > 99) bad(MARK_TEXTS.numbers);
        out.index = value;
        break;
      case "style":
        out.style = markStyle(value);
        break;
      case "placement":
        out.placement = placementOf(value, kind ?? "");
        break;
      case "kind":
      case "id":
      case "name":
        break;
      default:
        bad(MARK_TEXTS.forKind);
    }
  }
  return out;
}

function markStyle(value: unknown): Record<string, unknown> {
  if (!isPlainObject(value)) bad(MARK_TEXTS.forKind);
  const out: Record<string, unknown> = {};
  for (const [name, member] of Object.entries(value as Args)) {
    if (name === "fill") out.fill = colourOf(member);
    else if (name === "border") out.borderWidth = within(member, 0, 0.03, MARK_TEXTS.numbers);
    else if (name === "opacity") out.opacity = within(member, 0, 1, MARK_TEXTS.numbers);
    else if (name === "rotation") out.rotation = within(member, -360, 360, MARK_TEXTS.numbers);
    else bad(MARK_TEXTS.forKind);
  }
  return out;
}

function shadowOf(value: unknown): Record<string, unknown> {
  if (value === "none")
    return { style: "none", color: "#000000", opacity: 0, blur: 0, offsetX: 0, offsetY: 0, spread: 0 };
  if (typeof value === "string") return SHADOW_PRESETS.includes(value) ? { style: value } : bad(SHOT_MESSAGES.shadow);
  if (!isPlainObject(value)) bad(SHOT_MESSAGES.shadow);
  const raw = value as Args;
  for (const key of Object.keys(raw))
    if (!["color", "opacity", "blur", "offset_x", "offset_y", "spread"].includes(key)) bad(SHOT_MESSAGES.shadow);
  const number = (key: string, low: number, high: number, fallback: number) =>
    raw[key] === undefined ? fallback : within(raw[key], low, high, SHOT_MESSAGES.shadow);
  return {
    style: "custom",
    color: raw.color === undefined ? "#000000" : isColour(raw.color) ? raw.color : bad(SHOT_MESSAGES.shadow),
    opacity: number("opacity", 0, 1, 0.3),
    blur: number("blur", 0, 200, 12),
    offsetX: number("offset_x", -200, 200, 0),
    offsetY: number("offset_y", -200, 200, 4),
    spread: number("spread", -50, 100, 0),
  };
}

/** A text's fields in the editor's names. */
function textFields(item: Args, adding: boolean): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  if (item.text !== undefined && item.runs !== undefined) bad(SHOT_MESSAGES.textWords);
  if (adding && item.text === undefined && item.runs === undefined) bad(SHOT_MESSAGES.textWords);
  const numbers = (value: unknown, low: number, high: number) => within(value, low, high, SHOT_MESSAGES.textNumbers);
  for (const [key, value] of Object.entries(item)) {
    switch (key) {
      case "x":
      case "y":
        out[key] = place(value);
        break;
      case "text":
        if (typeof value !== "string" || value.trim() === "" || [...value].length > 500) bad(SHOT_MESSAGES.textWords);
        out.text = value;
        break;
      case "runs": {
        const runs = value;
        const ok =
          Array.isArray(runs) &&
          runs.length > 0 &&
          runs.every(
            (r) =>
              isPlainObject(r) &&
              typeof r.text === "string" &&
              r.text !== "" &&
              Object.keys(r).every((k) => ["text", "bold", "italic"].includes(k)) &&
              (r.bold === undefined || typeof r.bold === "boolean") &&
              (r.italic === undefined || typeof r.italic === "boolean"),
          );
        const joined = ok ? (runs as { text: string }[]).map((r) => r.text).join("") : "";
        if (!ok || joined.trim() === "" || [...joined].length > 500) bad(SHOT_MESSAGES.textWords);
        out.text = joined;
        out.richText = (runs as Args[]).map((r) => ({
          text: r.text,
          bold: r.bold === true,
          italic: r.italic === true,
        }));
        break;
      }
      case "preset":
        if (!PRESETS.includes(value as string)) bad(SHOT_MESSAGES.textPreset);
        out.presetDesign = value;
        break;
      case "font_size":
        out.fontSize = numbers(value, 6, 2000);
        break;
      case "box_width":
        out.customWidth = numbers(value, 0, 2000);
        break;
      case "padding_x":
        out.paddingX = numbers(value, 0, 200);
        break;
      case "padding_y":
        out.paddingY = numbers(value, 0, 200);
        break;
      case "margin":
        out.margin = numbers(value, 0, 200);
        break;
      case "corner":
        out.borderRadius = numbers(value, 0, 200);
        break;
      case "rotation":
        out.rotation = numbers(value, -360, 360);
        break;
      case "color":
        out.color = colourOf(value);
        break;
      case "background":
        out.bgColor = colourOf(value);
        break;
      case "stroke_color":
        out.strokeColor = isColour(value) ? value : bad(SHOT_MESSAGES.textOutline);
        break;
      case "stroke_width":
        out.strokeWidth = within(value, 1, 200, SHOT_MESSAGES.textOutline);
        break;
      case "fill":
        out.fillColor = value === "none" ? null : isColour(value) ? value : bad(SHOT_MESSAGES.textOutline);
        break;
      case "stretch":
        out.textStretch = within(value, 0.5, 3, SHOT_MESSAGES.textOutline);
        break;
      case "look":
        if (!LOOKS.includes(value as string)) bad(SHOT_MESSAGES.textOutline);
        // Applied by the editor over the text's other fields, in the text's own colour.
        out.outlineLook = value;
        break;
      case "shadow":
        out.shadow = shadowOf(value);
        break;
      case "placement":
        out.placement = placementOf(value, "text");
        break;
      case "kind":
      case "id":
      case "name":
        break;
      default:
        bad(MARK_TEXTS.forKind);
    }
  }
  return out;
}

function addItem(raw: unknown): Record<string, unknown> {
  if (!isPlainObject(raw)) bad(SHOT_MESSAGES.markKind);
  const item = raw as Args;
  const kind = item.kind;
  if (kind === "text") {
    for (const key of Object.keys(item)) if (!TEXT_KEYS.includes(key)) bad(MARK_TEXTS.forKind);
    if (item.x === undefined || item.y === undefined) bad(SHOT_MESSAGES.box);
    return { type: "text", ...textFields(item, true) };
  }
  if (kind === "picture") {
    for (const key of Object.keys(item)) if (!PICTURE_KEYS.includes(key)) bad(MARK_TEXTS.forKind);
    if (item.x === undefined || item.y === undefined) bad(SHOT_MESSAGES.box);
    // The bridge's picked-file fence has swapped the person's path for the file it admitted.
    const picture = item.picture;
    if (!isPlainObject(picture) || !isPlainObject(picture.picked)) bad(MARK_TEXTS.picture);
    const picked = pickedOf((picture as Args).picked);
    const rest = Object.fromEntries(Object.entries(item).filter(([key]) => key !== "picture"));
    return { ...markFields(rest, "image"), kind: "image", picture: { picked } };
  }
  if (typeof kind !== "string" || !MARK_KINDS.includes(kind)) bad(SHOT_MESSAGES.markKind);
  for (const key of Object.keys(item)) if (!MARK_KEYS.includes(key)) bad(MARK_TEXTS.forKind);
  if (kind === "pen" ? item.points === undefined : item.x === undefined || item.y === undefined) bad(SHOT_MESSAGES.box);
  return { kind, ...markFields(item, kind as string) };
}

/** A change: read as a text change when its keys are a text's, as a mark change when they are a mark's. */
function changeItem(raw: unknown): Record<string, unknown> {
  if (!isPlainObject(raw) || typeof raw.id !== "string" || raw.id === "") fail("invalid");
  const item = raw;
  if ("kind" in item) bad(MARK_TEXTS.forKind);
  const keys = Object.keys(item).filter((k) => k !== "id" && k !== "name");
  if (keys.length === 0) bad(SHOT_MESSAGES.annotateNothing);
  const markish = keys.every((k) => MARK_KEYS.includes(k));
  const textish = keys.every((k) => TEXT_KEYS.includes(k));
  if (!markish && !textish) bad(MARK_TEXTS.forKind);
  if (markish && !textish) return { id: item.id, for: "mark", fields: markFields(item, null) };
  if (textish && !markish) return { id: item.id, for: "text", fields: textFields(item, false) };
  // Keys both have (a place, a colour, a placement): either kind takes them.
  return { id: item.id, for: "any", fields: markFields(item, null) };
}

const ANNOTATE_KEYS = ["id", "add", "change", "remove", "duplicate", "arrange", "align", "distribute"];

export function annotateRequest(args: Args): { shot: Record<string, unknown>; changed: string[]; removed: string[] } {
  const add = listOf(args.add, 50, SHOT_MESSAGES.annotateCount);
  const change = listOf(args.change, 50, SHOT_MESSAGES.annotateCount);
  const remove = idsOf(args.remove, 50, SHOT_MESSAGES.annotateCount);
  const duplicate = idsOf(args.duplicate, 50, SHOT_MESSAGES.annotateCount);
  const arrange = listOf(args.arrange, 50, SHOT_MESSAGES.annotateCount).map((raw) => {
    const ok =
      isPlainObject(raw) &&
      Object.keys(raw).every((k) => k === "id" || k === "to") &&
      typeof raw.id === "string" &&
      raw.id !== "" &&
      ["front", "back", "forward", "backward"].includes(raw.to as string);
    if (!ok) bad(SHOT_MESSAGES.arrange);
    return { id: (raw as Args).id as string, to: (raw as Args).to as string };
  });
  const group = (value: unknown, least: number, key: string, allowed: string[], text: string) => {
    if (value === undefined) return undefined;
    const ok =
      isPlainObject(value) &&
      Object.keys(value).every((k) => k === "ids" || k === key) &&
      Array.isArray(value.ids) &&
      value.ids.length >= least &&
      value.ids.length <= 50 &&
      value.ids.every((id) => typeof id === "string" && id !== "") &&
      new Set(value.ids).size === value.ids.length &&
      allowed.includes(value[key] as string);
    if (!ok) bad(text);
    return { ids: (value as Args).ids as string[], [key]: (value as Args)[key] as string };
  };
  const align = group(
    args.align,
    1,
    "edge",
    ["left", "centre", "right", "top", "middle", "bottom"],
    SHOT_MESSAGES.align,
  );
  const distribute = group(args.distribute, 3, "axis", ["horizontal", "vertical"], SHOT_MESSAGES.distribute);
  const empty = add.length + change.length + remove.length + duplicate.length + arrange.length === 0;
  if (empty && !align && !distribute) bad(SHOT_MESSAGES.annotateNothing);
  const changes = change.map(changeItem);
  const shot: Record<string, unknown> = { kind: "annotate" };
  if (add.length > 0) shot.add = add.map(addItem);
  if (changes.length > 0) shot.change = changes;
  if (remove.length > 0) shot.remove = remove;
  if (duplicate.length > 0) shot.duplicate = duplicate;
  if (arrange.length > 0) shot.arrange = arrange;
  if (align) shot.align = align;
  if (distribute) shot.distribute = distribute;
  const changed = [
    ...new Set([
      ...changes.map((c) => c.id as string),
      ...arrange.map((a) => a.id),
      ...(align?.ids ?? []),
      ...(distribute?.ids ?? []),
    ]),
  ];
  return { shot, changed, removed: remove };
}

/** Finding the subject can take a while: behind-subject items and layer moves wait longer. */
function annotateLimits(shot: Record<string, unknown>): { limits: StudioLimits; note?: string } {
  const items = [...((shot.add as Args[]) ?? []), ...((shot.change as Args[]) ?? []).map((c) => c.fields as Args)];
  const subject =
    items.some((i) => i.placement === "behind_subject") ||
    ((shot.arrange as Args[]) ?? []).some((a) => a.to === "forward" || a.to === "backward");
  return subject ? { limits: { ...EDIT_LIMITS, wait: 120_000 }, note: "Finding the subject" } : { limits: EDIT_LIMITS };
}

export async function annotateScreenshot(job: Job): Promise<ToolOutcome> {
  const args = allowedKeys(job.args, ANNOTATE_KEYS);
  const id = shotId(args);
  const { shot, changed, removed } = annotateRequest(args);
  const answer = await studioRound(job, { captureId: id, shot }, annotateLimits(shot));
  const added = Array.isArray(answer.added) ? answer.added : [];
  return { result: { id, added, changed, removed } };
}

// ---- edit_screenshot ----

const EDIT = withPieces(editInput).properties ?? {};
const EDGES = (EDIT.layout?.properties?.edge?.enum ?? []) as readonly string[];
const SIDES = ["top", "right", "bottom", "left"];
const CROP_SHAPES = ["16:9", "9:16", "1:1", "4:3", "3:4"];

function shadeOf(value: unknown): false | Record<string, unknown> {
  if (value === false) return false;
  if (!isPlainObject(value)) bad(SHOT_MESSAGES.shade);
  const shade = value as Args;
  const out: Record<string, unknown> = {};
  for (const [key, member] of Object.entries(shade)) {
    if (key === "sides") {
      const ok =
        Array.isArray(member) &&
        member.length > 0 &&
        member.every((s) => SIDES.includes(s as string)) &&
        new Set(member).size === member.length;
      if (!ok) bad(SHADE_TEXTS.sides);
      out.sides = member;
    } else if (key === "color") out.color = isColour(member) ? member : bad(SHADE_TEXTS.color);
    else if (key === "strength") out.strength = within(member, 0, 100, SHADE_TEXTS.numbers);
    else if (key === "reach") out.reach = within(member, 5, 100, SHADE_TEXTS.numbers);
    else bad(SHOT_MESSAGES.shade);
  }
  return out;
}

function backdropOf(value: unknown, shot: Record<string, unknown>): Record<string, unknown> {
  if (!isPlainObject(value)) fail("invalid");
  const b = value;
  const fills = ["fill", "color", "gradient"].filter((k) => b[k] !== undefined);
  if (fills.length > 1) bad(SHOT_MESSAGES.fillOne);
  const config: Record<string, unknown> = {};
  for (const [key, member] of Object.entries(b)) {
    switch (key) {
      case "on":
        config.backdropEnabled = switchOf(member);
        break;
      case "fill": {
        // A backdrop by the id list_backdrops gives: the look fields that backdrop stands for.
        const fields = typeof member === "string" ? backdropFields(member) : null;
        Object.assign(config, fields ?? bad(SHOT_MESSAGES.fill), { backdropEnabled: true });
        break;
      }
      case "color":
        Object.assign(config, { type: "custom_solid", solidColor: colourOf(member), backdropEnabled: true });
        break;
      case "gradient":
        Object.assign(config, gradientOf(member), { backdropEnabled: true });
        shot.customGradient = true;
        break;
      case "dim":
        config.imageDim = within(member, 0, 80, SHOT_MESSAGES.backdropNumbers);
        break;
      case "texture_size":
        config.patternSize = within(member, 50, 200, SHOT_MESSAGES.backdropNumbers);
        break;
      case "texture_opacity":
        config.patternOpacity = within(member, 0, 50, SHOT_MESSAGES.backdropNumbers);
        break;
      case "grain":
        config.noiseIntensity = within(member, 0, 40, SHOT_MESSAGES.backdropNumbers);
        break;
      case "texture":
        if (!["none", "dots", "grid", "lines"].includes(member as string)) bad(SHOT_MESSAGES.texture);
        config.patternType = member;
        break;
      case "light":
        if (!["none", "leaf", "sunset", "window"].includes(member as string)) bad(SHOT_MESSAGES.texture);
        config.ambientRefraction = member;
        break;
      case "shade":
        shot.shade = shadeOf(member);
        break;
      default:
        fail("invalid");
    }
  }
  return config;
}

function layoutOf(value: unknown): Record<string, unknown> {
  if (!isPlainObject(value)) fail("invalid");
  const numbers = SHOT_MESSAGES.layoutNumbers;
  const config: Record<string, unknown> = {};
  for (const [key, member] of Object.entries(value)) {
    switch (key) {
      case "padding":
        if (isNumber(member)) Object.assign(config, { linkPadding: true, paddingAll: within(member, 0, 320, numbers) });
        else if (isPlainObject(member)) {
          config.linkPadding = false;
          for (const [side, pad] of Object.entries(member)) {
            if (!SIDES.includes(side)) bad(numbers);
            config[`padding${side[0].toUpperCase()}${side.slice(1)}`] = within(pad, 0, 320, numbers);
          }
        } else bad(numbers);
        break;
      case "shape":
        if (!["auto", ...CROP_SHAPES].includes(member as string)) bad(SHOT_MESSAGES.shape);
        config.aspectRatio = member;
        break;
      case "fit":
        if (member !== "fit" && member !== "fill") bad(SHOT_MESSAGES.shape);
        // null takes the fill away again: the editor's look keeps only "fill".
        config.canvasFit = member === "fill" ? "fill" : null;
        break;
      case "focus":
        if (!isPlainObject(member) || Object.keys(member).some((k) => k !== "x" && k !== "y")) bad(SHOT_MESSAGES.shape);
        config.canvasFocus = {
          x: within((member as Args).x, 0, 1, SHOT_MESSAGES.shape),
          y: within((member as Args).y, 0, 1, SHOT_MESSAGES.shape),
        };
        break;
      case "size":
        config.screenshotScale = within(member, 30, 120, numbers);
        break;
      case "radius":
        config.borderRadius = within(member, 0, 128, numbers);
        break;
      case "backdrop_radius":
        config.backdropBorderRadius = within(member, 0, 128, numbers);
        break;
      case "border_width":
        config.borderWidth = within(member, 0, 20, numbers);
        break;
      case "border_color":
        config.borderColor = colourOf(member);
        break;
      case "edge":
        if (!EDGES.includes(member as string)) bad(SHOT_MESSAGES.edge);
        config.cardBorder = member;
        break;
      case "tilt":
        config.enableTilt = switchOf(member);
        break;
      case "tilt_angle":
        config.tiltAngle = within(member, -25, 25, numbers);
        break;
      default:
        fail("invalid");
    }
  }
  return config;
}

function placementRequest(value: unknown): "reset" | Record<string, number> {
  if (value === "reset") return "reset";
  const text = SHOT_MESSAGES.placement;
  if (!isPlainObject(value) || Object.keys(value).length === 0) bad(text);
  const out: Record<string, number> = {};
  for (const [key, member] of Object.entries(value as Args)) {
    if (key === "x") out.offsetX = within(member, -1, 1, text);
    else if (key === "y") out.offsetY = within(member, -1, 1, text);
    else if (key === "scale") out.scale = within(member, 0.1, 8, text);
    else bad(text);
  }
  return out;
}

function outlineRequest(value: unknown): Record<string, unknown> {
  const text = SHOT_MESSAGES.subjectOutline;
  if (!isPlainObject(value) || Object.keys(value).length === 0) bad(text);
  const out: Record<string, unknown> = {};
  for (const [key, member] of Object.entries(value as Args)) {
    if (key === "on") out.on = typeof member === "boolean" ? member : bad(text);
    else if (key === "color") out.color = isColour(member) ? member.toLowerCase() : bad(text);
    else if (key === "width") out.width = Number.isInteger(member) ? within(member, 1, 60, text) : bad(text);
    else bad(text);
  }
  return out;
}

function cropRequest(value: unknown): Record<string, number> | null {
  if (value === null) return null;
  const text = SHOT_MESSAGES.crop;
  if (!isPlainObject(value)) bad(text);
  const { x, y, width, height } = value as Args;
  if (Object.keys(value as Args).some((k) => !["x", "y", "width", "height"].includes(k))) bad(text);
  const whole = [x, y, width, height].every((n) => Number.isInteger(n));
  if (!whole || (x as number) < 0 || (y as number) < 0 || (width as number) < 1 || (height as number) < 1) bad(text);
  return { x: x as number, y: y as number, width: width as number, height: height as number };
}

const FRAMES = pieces.frame.enum as readonly string[];
const MOCKUP_SHADOWS = ["none", "soft", "medium", "hard", "glow", "aura"];

function mockupOf(value: unknown, shot: Record<string, unknown>): Record<string, unknown> {
  if (!isPlainObject(value)) fail("invalid");
  const text = SHOT_MESSAGES.mockupShadow;
  const config: Record<string, unknown> = {};
  for (const [key, member] of Object.entries(value)) {
    switch (key) {
      case "frame":
        if (!FRAMES.includes(member as string)) bad(SHOT_MESSAGES.frame);
        config.windowFrame = member;
        break;
      case "show_title":
        config.includeWindowTitle = switchOf(member);
        break;
      case "title":
        if (typeof member !== "string" || [...member].length > 200) bad(SHOT_MESSAGES.mockupText);
        Object.assign(config, { windowTitle: member, includeWindowTitle: true });
        break;
      case "address_bar":
        config.includeAddressBar = switchOf(member);
        break;
      case "url":
        if (typeof member !== "string" || [...member].length > 2000) bad(SHOT_MESSAGES.mockupText);
        Object.assign(config, { addressBarUrl: member, includeAddressBar: true });
        break;
      case "glass":
        config.glassReflection = switchOf(member);
        break;
      case "shadow":
        if (!MOCKUP_SHADOWS.includes(member as string)) bad(text);
        config.shadowStyle = member;
        // The studio lays the preset's own colour, opacity, blur, offsets and spread under the fields given.
        if (member !== "none") shot.shadow = member;
        break;
      case "shadow_color":
        config.shadowColor = isColour(member) ? member : bad(text);
        break;
      case "shadow_opacity":
        config.shadowOpacity = within(member, 0, 1, text);
        break;
      case "shadow_blur":
        config.shadowBlur = within(member, 0, 200, text);
        break;
      case "shadow_offset_x":
        config.shadowOffsetX = within(member, -200, 200, text);
        break;
      case "shadow_offset_y":
        config.shadowOffsetY = within(member, -200, 200, text);
        break;
      case "shadow_spread":
        config.shadowSpread = within(member, -50, 100, text);
        break;
      default:
        fail("invalid");
    }
  }
  // A title or an address shows its bar unless the same call says otherwise.
  if (typeof value.show_title === "boolean") config.includeWindowTitle = value.show_title;
  if (typeof value.address_bar === "boolean") config.includeAddressBar = value.address_bar;
  return config;
}

// The watermark fields whose change the editor keeps as an undo step.
const WATERMARK_UNDO_FIELDS = ["includeWatermark", "watermarkX", "watermarkY", "watermarkSize", "watermarkImageSize"];
function watermarkFields(value: unknown, shot: Record<string, unknown>): Record<string, unknown> {
  const read = watermarkOf(value, SHOT_MESSAGES.switches);
  if (read.logo !== undefined) shot.watermarkLogo = read.logo;
  return read.fields;
}

const EDIT_KEYS = [
  "id",
  "backdrop",
  "layout",
  "mockup",
  "watermark",
  "crop",
  "crop_shape",
  "placement",
  "subject_outline",
  "reset_style",
];

/** The request, what it asks for and which of those are undo steps when the editor says so. */
export function editScreenshotRequest(args: Args): {
  shot: Record<string, unknown>;
  applied: string[];
  undoable: string[];
} {
  const shot: Record<string, unknown> = { kind: "edit", resetStyle: false };
  const config: Record<string, unknown> = {};
  const applied: string[] = [];
  const undoable: string[] = [];
  if (args.reset_style !== undefined) {
    shot.resetStyle = switchOf(args.reset_style);
    applied.push("reset_style");
  }
  if (args.backdrop !== undefined) {
    Object.assign(config, backdropOf(args.backdrop, shot));
    applied.push("backdrop");
  }
  if (args.layout !== undefined) {
    Object.assign(config, layoutOf(args.layout));
    applied.push("layout");
  }
  if (args.mockup !== undefined) {
    Object.assign(config, mockupOf(args.mockup, shot));
    applied.push("mockup");
  }
  if (args.watermark !== undefined) {
    const fields = watermarkFields(args.watermark, shot);
    Object.assign(config, fields);
    applied.push("watermark");
    if (WATERMARK_UNDO_FIELDS.some((name) => name in fields)) undoable.push("watermark");
  }
  if (args.crop !== undefined || args.crop_shape !== undefined) {
    if (args.crop !== undefined) shot.crop = cropRequest(args.crop);
    if (args.crop_shape !== undefined) {
      if (!CROP_SHAPES.includes(args.crop_shape as string)) bad(SHOT_MESSAGES.cropShape);
      shot.cropShape = args.crop_shape;
    }
    applied.push("crop");
  }
  if (args.placement !== undefined) {
    shot.placement = placementRequest(args.placement);
    applied.push("placement");
    undoable.push("placement");
  }
  if (args.subject_outline !== undefined) {
    shot.subjectOutline = outlineRequest(args.subject_outline);
    applied.push("subject_outline");
    undoable.push("subject_outline");
  }
  if (applied.length === 0) bad(EDIT_MESSAGES.nothing);
  shot.config = config;
  return { shot, applied, undoable };
}

export async function editScreenshot(job: Job): Promise<ToolOutcome> {
  const args = allowedKeys(job.args, EDIT_KEYS);
  const id = shotId(args);
  const { shot, applied, undoable } = editScreenshotRequest(args);
  const answer = await studioRound(job, { captureId: id, shot }, { limits: EDIT_LIMITS });
  return { result: { id, applied, undoable: answer.undoable === true ? undoable : [] } };
}

// ---- decorate_screenshot ----

const SHAPE_KEYS = Object.keys(pieces.shape_fields);

function shapeFillOf(value: unknown): unknown {
  const text = SHOT_MESSAGES.shapeFill;
  if (value === "none" || isColour(value)) return value;
  if (!isPlainObject(value)) bad(text);
  const f = value as Args;
  if (Object.keys(f).some((k) => !["type", "stops", "angle"].includes(k))) bad(text);
  if (f.type !== "linear" && f.type !== "radial") bad(text);
  if (!Array.isArray(f.stops) || f.stops.length < 2 || f.stops.length > 5) bad(text);
  const stops = (f.stops as unknown[]).map((s) => {
    if (!isPlainObject(s) || !isColour(s.color) || Object.keys(s).some((k) => k !== "color" && k !== "offset"))
      bad(text);
    return { color: (s as Args).color, offset: within((s as Args).offset, 0, 1, text) };
  });
  return { type: f.type, stops, ...(f.angle !== undefined ? { angle: within(f.angle, 0, 360, text) } : {}) };
}

/** A shape's place and size (`fields`) and its style, in the editor's names. */
function shapeFields(item: Args): { fields: Record<string, unknown>; style: Record<string, unknown> } {
  const numbers = SHOT_MESSAGES.shapeNumbers;
  const fields: Record<string, unknown> = {};
  const style: Record<string, unknown> = {};
  for (const [key, member] of Object.entries(item)) {
    switch (key) {
      case "x":
      case "y":
        fields[key] = within(member, -0.5, 1.5, numbers);
        break;
      case "size":
        fields.size = within(member, 0.03, 3, numbers);
        break;
      case "placement":
        if (member !== "behind" && member !== "above") bad(SHOT_MESSAGES.shapeLayer);
        fields.placement = member;
        break;
      case "fill":
        style.fill = shapeFillOf(member);
        break;
      case "stroke":
        if (member !== "none" && !isColour(member)) bad(SHOT_MESSAGES.shapeFill);
        style.stroke = member === "none" ? "transparent" : member;
        break;
      case "stroke_width":
        style.strokeWidth = within(member, 0, 200, numbers);
        break;
      case "opacity":
        style.opacity = within(member, 0, 1, numbers);
        break;
      case "rotation":
        style.rotation = within(member, -720, 720, numbers);
        break;
      case "scale":
        style.scale = within(member, 0.1, 5, numbers);
        break;
      case "blur":
        style.blur = within(member, 0, 200, numbers);
        break;
      default:
        fail("invalid");
    }
  }
  return { fields, style };
}

export function decorateRequest(args: Args): { shot: Record<string, unknown>; changed: string[]; removed: string[] } {
  const count = SHOT_MESSAGES.decorateCount;
  const add = listOf(args.add, 50, count).map((raw) => {
    if (!isPlainObject(raw)) bad(SHOT_MESSAGES.shapeType);
    const { type, ...rest } = raw as Args;
    if (typeof type !== "string" || !SHAPE_TYPES.has(type)) bad(SHOT_MESSAGES.shapeType);
    for (const key of Object.keys(rest)) if (!SHAPE_KEYS.includes(key)) fail("invalid");
    return { type, ...shapeFields(rest) };
  });
  const change = listOf(args.change, 50, count).map((raw) => {
    if (!isPlainObject(raw) || typeof raw.id !== "string" || raw.id === "") fail("invalid");
    const { id, ...rest } = raw;
    if (Object.keys(rest).length === 0) bad(SHOT_MESSAGES.decorateNothing);
    return { id, ...shapeFields(rest) };
  });
  const remove = idsOf(args.remove, 50, count);
  const duplicate = idsOf(args.duplicate, 50, count);
  const layer = listOf(args.layer, 50, count).map((raw) => {
    const ok =
      isPlainObject(raw) &&
      Object.keys(raw).every((k) => k === "id" || k === "move") &&
      typeof raw.id === "string" &&
      raw.id !== "" &&
      (raw.move === "forward" || raw.move === "backward");
    if (!ok) bad(SHOT_MESSAGES.shapeLayer);
    return { id: (raw as Args).id as string, move: (raw as Args).move as string };
  });
  if (add.length + change.length + remove.length + duplicate.length + layer.length === 0)
    bad(SHOT_MESSAGES.decorateNothing);
  const shot: Record<string, unknown> = { kind: "decorate" };
  if (add.length > 0) shot.add = add;
  if (change.length > 0) shot.change = change;
  if (remove.length > 0) shot.remove = remove;
  if (duplicate.length > 0) shot.duplicate = duplicate;
  if (layer.length > 0) shot.layer = layer;
  return { shot, changed: [...new Set(change.map((c) => c.id))], removed: remove };
}

export async function decorateScreenshot(job: Job): Promise<ToolOutcome> {
  const args = allowedKeys(job.args, ["id", "add", "change", "remove", "duplicate", "layer"]);
  const id = shotId(args);
  const { shot, changed, removed } = decorateRequest(args);
  const answer = await studioRound(job, { captureId: id, shot }, { limits: EDIT_LIMITS });
  const added = Array.isArray(answer.added) ? answer.added : [];
  return { result: { id, added, changed, removed } };
}

// ---- screenshot_frames ----

export function framesRequest(args: Args): Record<string, unknown> {
  const count = SHOT_MESSAGES.framesCount;
  const shot: Record<string, unknown> = { kind: "frames" };
  const lists: [string, number][] = [
    ["open", 20],
    ["duplicate", 20],
    ["close", 100],
    ["order", 100],
  ];
  for (const [key, most] of lists) if (args[key] !== undefined) shot[key] = idsOf(args[key], most, count);
  if (args.active !== undefined) {
    if (typeof args.active !== "string" || args.active === "") bad(SHOT_MESSAGES.noFrame);
    shot.active = args.active;
  }
  return shot;
}

export async function screenshotFrames(job: Job): Promise<ToolOutcome> {
  const args = allowedKeys(job.args, ["open", "duplicate", "close", "order", "active"]);
  const shot = framesRequest(args);
  const opens = (shot.open as string[] | undefined) ?? [];
  const answer = await studioRound(job, { shot }, { limits: EDIT_LIMITS, opens });
  const frames = Array.isArray(answer.frames) ? answer.frames : [];
  const duplicated = Array.isArray(answer.duplicated) && answer.duplicated.length > 0 ? answer.duplicated : undefined;
  return { result: { frames, ...(duplicated ? { duplicated } : {}) } };
}

// ---- export_screenshot ----

export const SHOT_EXPORT_MESSAGES = {
  exportWhat:
    "Name the screenshot's id with to file or clipboard, or all: true for a ZIP of every frame in the editor.",
  exportClipboard: "save_to takes a file or a ZIP; the clipboard has no file to copy.",
  exportCanceled: "The person closed the save panel without saving the screenshot.",
  exportNothing: "The screenshot editor has no frames to export. screenshot_frames opens captures.",
  exportFailed: "The screenshot could not be exported. The editor is showing the person why.",
  exportSize: "scale is 0.25 to 1, format is png, jpeg or webp, and quality is high, balanced or small.",
  exportClipboardFormat: "The clipboard takes a PNG; format and quality are for a file or a ZIP.",
} as const;

export const SHOT_EXPORT_WAIT_MS = 300_000;
const SCALES = [1, 0.75, 0.5, 0.25];

/** The size laid over the person's export settings: a scale taken to the nearest step, a format, a quality. */
function exportSize(args: Args): Record<string, unknown> {
  const size: Record<string, unknown> = {};
  const text = SHOT_EXPORT_MESSAGES.exportSize;
  if (args.scale !== undefined) {
    const scale = within(args.scale, 0.25, 1, text);
    size.scale = SCALES.reduce((best, step) => (Math.abs(step - scale) < Math.abs(best - scale) ? step : best));
  }
  if (args.format !== undefined) {
    if (!["png", "jpeg", "webp"].includes(args.format as string)) bad(text);
    size.format = args.format;
  }
  if (args.quality !== undefined) {
    if (!["high", "balanced", "small"].includes(args.quality as string)) bad(text);
    size.quality = args.quality;
  }
  return size;
}

export function exportShotRequest(args: Args): { shot: Record<string, unknown>; id?: string } {
  if (args.save_to !== undefined && typeof args.save_to !== "string") fail("invalid");
  const size = exportSize(args);
  const what = SHOT_EXPORT_MESSAGES.exportWhat;
  if (args.all !== undefined) {
    if (args.all !== true || args.id !== undefined || (args.to !== undefined && args.to !== "zip")) bad(what);
    return { shot: { kind: "export", to: "zip", ...size } };
  }
  if (typeof args.id !== "string" || args.id === "") bad(what);
  const to = args.to ?? "file";
  if (to !== "file" && to !== "clipboard") bad(what);
  if (to === "clipboard" && args.save_to !== undefined) bad(SHOT_EXPORT_MESSAGES.exportClipboard);
  if (to === "clipboard" && ((size.format !== undefined && size.format !== "png") || size.quality !== undefined))
    bad(SHOT_EXPORT_MESSAGES.exportClipboardFormat);
  return { shot: { kind: "export", to, ...size }, id: args.id as string };
}

const wholeOf = (value: unknown) => (isNumber(value) ? Math.round(value) : 0);

export async function exportScreenshot(job: Job): Promise<ToolOutcome> {
  const args = allowedKeys(job.args, ["id", "all", "to", "save_to", "scale", "format", "quality"]);
  const { shot, id } = exportShotRequest(args);
  const answer = await studioRound(
    job,
    { ...(id !== undefined ? { captureId: id } : {}), shot },
    {
      limits: { ...EDIT_LIMITS, wait: SHOT_EXPORT_WAIT_MS },
      note: "Exporting",
    },
  );
  const exported = answer.shotExported;
  if (!isPlainObject(exported)) fail("failed", SHOT_EXPORT_MESSAGES.exportFailed);
  // `marked` is left out: the answer's schema has no room for it, and it is always false here.
  const result: Record<string, unknown> = {};
  if (id !== undefined) result.id = id;
  const path = typeof exported.path === "string" && exported.path !== "" ? exported.path : undefined;
  if (path !== undefined) result.path = path;
  if (typeof exported.format === "string") result.format = exported.format;
  if (shot.to === "zip") result.frames = wholeOf(exported.frames);
  else {
    result.width = wholeOf(exported.width);
    result.height = wholeOf(exported.height);
    if (isNumber(exported.bytes)) result.bytes = Math.round(exported.bytes);
  }
  if (args.save_to !== undefined && path !== undefined) {
    const fileName =
      typeof exported.name === "string" && exported.name !== "" ? exported.name : path.slice(path.lastIndexOf("/") + 1);
    const saved = await ai.saveCopy(job.id, path, fileName, true);
    if (typeof saved === "string") result.savedTo = saved;
  }
  return { result };
}
