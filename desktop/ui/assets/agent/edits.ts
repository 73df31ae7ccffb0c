// The recording edit tools: the page checks the arguments against the recording and turns them into
// one edit request; the studio applies it as one step of its undo history. Undo and redo serve
// screenshots as well.
import { input as editInput } from "../../../../common/catalogue/tools/edit_recording.json";
import { listRecordings, type RecordingRecord } from "../library/recordings";
import { HISTORY_KEY, PINNED_KEY } from "../library/keys";
import { kv } from "../runtime/kv";
import { withPieces, type Schema } from "./catalogue";
import { allowedKeys, isPlainObject, type Args } from "./checks";
import { fail, TEXTS } from "./failure";
import { gradientEnds, gradientOf, pickedArgument, watermarkOf, WATERMARK_TEXTS } from "./lookArgs";
import { backdropFields } from "../picture/catalogue";
import { CROP_SHAPE_IDS } from "../model/stageLayout";
import type { Job, ToolOutcome } from "./job";
import { ANSWER_MS, EDIT_LIMITS, EDIT_WAIT_MS, studioRound } from "./studio";

export const EDIT_MESSAGES = {
  nothing: "Name at least one change.",
  zoomCount: "zooms takes 1 to 50 segments.",
  zoomOrZooms: "Use zoom or zooms, not both.",
  zoomWord: "zoom is auto or off.",
  zoomShort: "A zoom must last at least 500 ms.",
  zoomOverlap: "Zooms must not overlap.",
  zoomCentre: "A zoom's x and y are its centre as a fraction of the picture, 0 to 1.",
  zoomScale: "A zoom's scale is 1.1 to 4.",
  outside: "Times must be within the recording. describe_recording gives its length.",
  boolean:
    "Switches (visible, hide_when_idle, shadow, highlight, ripples, styling, black_edges, on) are true or false.",
  cursorStyle: "The cursor style is one of highlight, mac, arrow, rounded, hand, crosshair, dot.",
  cursorSize: "The cursor size is 0.015 to 0.2 of the picture's shorter side.",
  cursorNumbers: "The cursor's opacity is 0.1 to 1 and idle_delay_ms 500 to 5000.",
  cursorHighlight: "The cursor's highlight_style is halo or ring.",
  rippleNumbers: "A ripple's size is 0.02 to 0.16 of the picture's shorter side and duration_ms 200 to 2000.",
  name: "A name is 1 to 120 characters.",
  trimEnds: "trim needs start_ms, end_ms or both.",
  trimShort: "What is kept must last at least 200 ms.",
  soundVolume: "A sound's volume is 0 to 1.",
  soundFade: "A sound's fade_in_ms and fade_out_ms are 0 to 10000.",
  colour: "A colour is #rrggbb.",
  shadeInStyle: "A recording's shade is timed segments: set them with shades, or change one by id with edit_timeline.",
  shadeCount: "shades takes 0 to 50 segments; [] takes every shade away.",
  shadeShort: "A shade must last at least 500 ms.",
  shadeOverlap: "Shades must not overlap.",
  backdropBoth: "Give the backdrop one of style.backdrop, backdrop_color, gradient or image.",
  dim: "style.dim is 0 to 80.",
  canvasShape: "canvas.shape is one of auto, 16:9, 9:16, 1:1, 4:3, 3:4.",
  canvasFit: "canvas.fit is fit or fill.",
  canvasFocus: "canvas.focus is x and y, each 0 to 1.",
  canvasBorder: "canvas.border is one of none, hairline, glass, gradient, accent, dark, paper, neon, offset.",
  canvasShadow:
    "canvas shadow_opacity is 0 to 1, shadow_blur 0 to 200, shadow_distance 0 to 160, shadow_angle 0 to 360.",
  clipScope:
    "clip_id applies only to the backdrop (style.backdrop, backdrop_color, gradient, image or dim), canvas.focus and screen_crop.",
  crop: "A crop is x, y, width and height in fractions of its picture, inside it: width and height at least 0.05, x + width and y + height at most 1. null is the whole picture.",
  cropShape: "screen_crop_shape and camera_crop_shape are one of 16:9, 9:16, 1:1, 4:3, 3:4.",
  watermarkText: WATERMARK_TEXTS.text,
  watermarkFont: WATERMARK_TEXTS.font,
  watermarkNumbers: WATERMARK_TEXTS.numbers,
  watermarkPlace: WATERMARK_TEXTS.place,
  dimWallpaper: "style.dim darkens a wallpaper or the person's own picture; this backdrop is a colour or gradient.",
} as const;

/** Texts the screenshot tools share. */
export const SHADE_TEXTS = {
  sides: "shade.sides is one or more of top, right, bottom, left.",
  color: "shade.color is #rrggbb.",
  numbers: "shade.strength is 0 to 100 and shade.reach 5 to 100.",
} as const;

export const HISTORY_CLOSED = {
  recording: {
    undo: "The studio is not showing that recording, so there is nothing to undo.",
    redo: "The studio is not showing that recording, so there is nothing to redo.",
  },
  screenshot: {
    undo: "The screenshot editor is not showing that screenshot, so there is nothing to undo.",
    redo: "The screenshot editor is not showing that screenshot, so there is nothing to redo.",
  },
  notFound: "There is no recording or screenshot with that id.",
} as const;

export const MIN_KEPT_MS = 200;
export const MIN_SPAN_MS = 500;

const INPUT = withPieces(editInput).properties ?? {};
const rangeOf = (schema: Schema | undefined) => ({
  low: schema?.minimum ?? -Infinity,
  high: schema?.maximum ?? Infinity,
});
const CURSOR = INPUT.cursor?.properties ?? {};
const RIPPLE = INPUT.ripple_style?.properties ?? {};
const NAME_MAX = INPUT.name?.maxLength ?? 120;

const COLOUR = /^#[0-9a-fA-F]{6}$/;
const isNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);
const bad = (text: string): never => fail("invalid", text);

/** A number inside the schema's range for the key, else the text. */
function numberIn(value: unknown, schema: Schema | undefined, text: string): number {
  const { low, high } = rangeOf(schema);
  if (!isNumber(value) || value < low || value > high) bad(text);
  if (schema?.type === "integer" && !Number.isInteger(value)) bad(text);
  return value as number;
}

const switchOf = (value: unknown): boolean => (typeof value === "boolean" ? value : bad(EDIT_MESSAGES.boolean));
const colourOf = (value: unknown): string =>
  typeof value === "string" && COLOUR.test(value) ? value : bad(EDIT_MESSAGES.colour);

/** The library recording with that id, else the not-found failure every recording tool shares. */
export async function libraryRecording(id: string): Promise<RecordingRecord> {
  const record = (await listRecordings()).find((r) => r.id === id && r.pending !== true);
  return record ?? fail("not_found", TEXTS.noRecording);
}

/** A time of the recording, in whole ms; unbounded when the library does not know its length. */
function timeIn(value: unknown, lengthMs: number): number {
  if (!isNumber(value)) fail("invalid");
  if (value < 0 || (lengthMs > 0 && value > lengthMs)) bad(EDIT_MESSAGES.outside);
  return value;
}

function cursorRequest(value: unknown, applied: string[]): Record<string, unknown> {
  if (!isPlainObject(value)) fail("invalid");
  const changes: Record<string, unknown> = {};
  for (const [key, member] of Object.entries(value)) {
    switch (key) {
      case "visible":
        changes.enabled = switchOf(member);
        break;
      case "hide_when_idle":
        changes.hideWhenIdle = switchOf(member);
        break;
      case "shadow":
      case "highlight":
        changes[key] = switchOf(member);
        break;
      case "style":
        if (!(CURSOR.style?.enum ?? []).includes(member)) bad(EDIT_MESSAGES.cursorStyle);
        changes.appearance = member;
        break;
      case "size":
        changes.size = numberIn(member, CURSOR.size, EDIT_MESSAGES.cursorSize);
        break;
      case "highlight_size":
        // Its own range is wider in the schema; the text gives the pointer's.
        changes.highlightSize = numberIn(member, CURSOR.size, EDIT_MESSAGES.cursorSize);
        break;
      case "opacity":
        changes.opacity = numberIn(member, CURSOR.opacity, EDIT_MESSAGES.cursorNumbers);
        break;
      case "idle_delay_ms":
        changes.idleDelayMs = numberIn(member, CURSOR.idle_delay_ms, EDIT_MESSAGES.cursorNumbers);
        break;
      case "color":
        changes.color = colourOf(member);
        break;
      case "highlight_color":
        changes.highlightColor = colourOf(member);
        break;
      case "highlight_style":
        if (!(CURSOR.highlight_style?.enum ?? []).includes(member)) bad(EDIT_MESSAGES.cursorHighlight);
        changes.highlightStyle = member;
        break;
      default:
        fail("invalid");
    }
    applied.push(`cursor.${key}`);
  }
  return changes;
}

function rippleRequest(value: unknown, applied: string[]): Record<string, unknown> {
  if (!isPlainObject(value)) fail("invalid");
  const changes: Record<string, unknown> = {};
  for (const [key, member] of Object.entries(value)) {
    if (key === "color") changes.color = colourOf(member);
    else if (key === "size") changes.size = numberIn(member, RIPPLE.size, EDIT_MESSAGES.rippleNumbers);
    else if (key === "duration_ms")
      changes.durationMs = numberIn(member, RIPPLE.duration_ms, EDIT_MESSAGES.rippleNumbers);
    else fail("invalid");
    applied.push(`ripple_style.${key}`);
  }
  return changes;
}

function trimRequest(value: unknown, lengthMs: number): Record<string, number> {
  if (!isPlainObject(value)) fail("invalid");
  const { start_ms: start, end_ms: end } = allowedKeys(value, ["start_ms", "end_ms"]);
  if (start === undefined && end === undefined) bad(EDIT_MESSAGES.trimEnds);
  const trim: Record<string, number> = {};
  if (start !== undefined) trim.startMs = timeIn(start, lengthMs);
  if (end !== undefined) trim.endMs = timeIn(end, lengthMs);
  if (trim.startMs !== undefined && trim.endMs !== undefined && trim.endMs - trim.startMs < MIN_KEPT_MS) {
    bad(EDIT_MESSAGES.trimShort);
  }
  return trim;
}

const ZOOM = INPUT.zooms?.items?.properties ?? {};
const ZOOM_COUNT: Schema = INPUT.zooms ?? {};
const SHADE = INPUT.shades?.items?.properties ?? {};
const SHADE_COUNT: Schema = INPUT.shades ?? {};
const SIDES = (SHADE.sides?.items?.enum ?? []) as readonly string[];

/** A timed segment of the recording, at least `shortest` ms long. */
function span(item: Args, lengthMs: number, shortest: number, short: string): { startMs: number; endMs: number } {
  const startMs = timeIn(item.start_ms, lengthMs);
  const endMs = timeIn(item.end_ms, lengthMs);
  if (endMs - startMs < shortest) bad(short);
  return { startMs, endMs };
}

function noOverlap(segments: { startMs: number; endMs: number }[], text: string): void {
  segments.sort((a, b) => a.startMs - b.startMs);
  for (let i = 1; i < segments.length; i++) if (segments[i].startMs < segments[i - 1].endMs) bad(text);
}

function zoomsRequest(value: unknown, lengthMs: number): Record<string, unknown>[] {
  if (!Array.isArray(value)) fail("invalid");
  if (value.length < (ZOOM_COUNT.minItems ?? 1) || value.length > (ZOOM_COUNT.maxItems ?? 50))
    bad(EDIT_MESSAGES.zoomCount);
  const zooms = value.map((raw) => {
    const item = allowedKeys(raw, Object.keys(ZOOM));
    const times = span(item, lengthMs, MIN_SPAN_MS, EDIT_MESSAGES.zoomShort);
    const x = numberIn(item.x, ZOOM.x, EDIT_MESSAGES.zoomCentre);
    const y = numberIn(item.y, ZOOM.y, EDIT_MESSAGES.zoomCentre);
    const scale =
      item.scale === undefined
        ? (ZOOM.scale?.default as number)
        : numberIn(item.scale, ZOOM.scale, EDIT_MESSAGES.zoomScale);
    return { ...times, x, y, scale };
  });
  noOverlap(zooms, EDIT_MESSAGES.zoomOverlap);
  return zooms;
}

function shadesRequest(value: unknown, lengthMs: number): Record<string, unknown>[] {
  if (!Array.isArray(value)) fail("invalid");
  if (value.length > (SHADE_COUNT.maxItems ?? 50)) bad(EDIT_MESSAGES.shadeCount);
  const ids = new Set<string>();
  const shades = value.map((raw) => {
    const item = allowedKeys(raw, Object.keys(SHADE));
    const shade: Record<string, unknown> & { startMs: number; endMs: number } = {
      ...span(item, lengthMs, MIN_SPAN_MS, EDIT_MESSAGES.shadeShort),
    };
    if (item.id !== undefined) {
      if (typeof item.id !== "string" || item.id === "" || ids.has(item.id)) fail("invalid");
      ids.add(item.id);
      shade.id = item.id;
    }
    if (item.sides !== undefined) {
      const sides = item.sides;
      const known = Array.isArray(sides) && sides.length > 0 && sides.every((side) => SIDES.includes(side as string));
      if (!known || new Set(sides).size !== sides.length) bad(SHADE_TEXTS.sides);
      shade.sides = sides;
    }
    if (item.color !== undefined)
      shade.color = typeof item.color === "string" && COLOUR.test(item.color) ? item.color : bad(SHADE_TEXTS.color);
    if (item.strength !== undefined) shade.strength = numberIn(item.strength, SHADE.strength, SHADE_TEXTS.numbers);
    if (item.reach !== undefined) shade.reach = numberIn(item.reach, SHADE.reach, SHADE_TEXTS.numbers);
    return shade;
  });
  noOverlap(shades, EDIT_MESSAGES.shadeOverlap);
  return shades;
}

const STYLE = INPUT.style?.properties ?? {};
const CANVAS = INPUT.canvas?.properties ?? {};
const SOUND = INPUT.sound?.properties ?? {};
const BACKDROP_KEYS = ["backdrop", "backdrop_color", "gradient", "image"];
/** What a clip's own stage takes: its backdrop, its focus and its crop. */
const CLIP_STYLE_KEYS = [...BACKDROP_KEYS, "dim"];
const CLIP_REFUSES = [
  "styling",
  "watermark",
  "zoom",
  "zooms",
  "shades",
  "cursor",
  "ripples",
  "ripple_style",
  "name",
  "trim",
  "sound",
];
export const CROP_SHAPES = CROP_SHAPE_IDS;

const enumOf = (schema: Schema | undefined) => schema?.enum ?? [];

/** The look's backdrop, padding, corners, shadow and frame, and whatever of it needs the studio. */
function styleRequest(value: unknown, edit: Record<string, unknown>, applied: string[]): Record<string, unknown> {
  if (!isPlainObject(value)) fail("invalid");
  const style = allowedKeys(value, Object.keys(STYLE));
  if (BACKDROP_KEYS.filter((key) => style[key] !== undefined).length > 1) bad(EDIT_MESSAGES.backdropBoth);
  const look: Record<string, unknown> = {};
  for (const [key, member] of Object.entries(style)) {
    switch (key) {
      case "backdrop": {
        const fields = typeof member === "string" ? backdropFields(member) : null;
        Object.assign(look, fields ?? fail("invalid"), { backdropEnabled: true });
        break;
      }
      case "backdrop_color":
        Object.assign(look, { type: "solid", solidColor: colourOf(member), backdropEnabled: true });
        break;
      case "gradient": {
        const gradient = gradientOf(member);
        Object.assign(look, gradient, gradientEnds(gradient.gradientStops as { color: string; position: number }[]), {
          backdropEnabled: true,
        });
        edit.customGradient = true;
        break;
      }
      case "image":
        edit.backdropImage = pickedArgument(member);
        break;
      case "dim":
        look.imageDim = numberIn(member, STYLE.dim, EDIT_MESSAGES.dim);
        break;
      case "padding": {
        const padding = isNumber(member) && Number.isInteger(member) ? numberIn(member, STYLE.padding, "") : null;
        if (padding === null) fail("invalid");
        look.linkPadding = true;
        for (const side of ["paddingAll", "paddingTop", "paddingRight", "paddingBottom", "paddingLeft"])
          look[side] = padding;
        break;
      }
      case "radius":
        if (!isNumber(member) || !Number.isInteger(member)) fail("invalid");
        look.borderRadius = numberIn(member, STYLE.radius, "");
        break;
      case "shadow":
        if (!enumOf(STYLE.shadow).includes(member)) fail("invalid");
        look.shadowStyle = member;
        break;
      case "frame":
        if (!enumOf(STYLE.frame).includes(member)) fail("invalid");
        look.windowFrame = member;
        break;
    }
    applied.push(key);
  }
  // A dim darkens a picture: a colour or a gradient named with it has none.
  const dimmed = style.dim !== undefined;
  const pictureNamed = style.image !== undefined || (look.type === "image" && style.backdrop !== undefined);
  if (dimmed && BACKDROP_KEYS.some((key) => style[key] !== undefined) && !pictureNamed) bad(EDIT_MESSAGES.dimWallpaper);
  return look;
}

/** The canvas's shape, fit, border and shadow as look fields; its focus and black edges apart. */
function canvasRequest(value: unknown, edit: Record<string, unknown>, applied: string[]): Record<string, unknown> {
  if (!isPlainObject(value)) fail("invalid");
  const canvas = allowedKeys(value, Object.keys(CANVAS));
  const look: Record<string, unknown> = {};
  for (const [key, member] of Object.entries(canvas)) {
    switch (key) {
      case "shape":
        if (!enumOf(CANVAS.shape).includes(member)) bad(EDIT_MESSAGES.canvasShape);
        look.aspectRatio = member;
        break;
      case "fit":
        if (member !== "fit" && member !== "fill") bad(EDIT_MESSAGES.canvasFit);
        // The look keeps only "fill"; null takes it away again.
        look.canvasFit = member === "fill" ? "fill" : null;
        break;
      case "focus": {
        const ok = isPlainObject(member) && Object.keys(member).every((k) => k === "x" || k === "y");
        if (!ok) bad(EDIT_MESSAGES.canvasFocus);
        const point = member as Args;
        edit.canvasFocus = {
          x: numberIn(point.x, { minimum: 0, maximum: 1 }, EDIT_MESSAGES.canvasFocus),
          y: numberIn(point.y, { minimum: 0, maximum: 1 }, EDIT_MESSAGES.canvasFocus),
        };
        break;
      }
      case "black_edges":
        edit.blackEdges = switchOf(member);
        break;
      case "border":
        if (!enumOf(CANVAS.border).includes(member)) bad(EDIT_MESSAGES.canvasBorder);
        look.cardBorder = member;
        break;
      case "shadow_color":
        look.shadowColor = colourOf(member);
        break;
      case "shadow_opacity":
        look.shadowOpacity = numberIn(member, { minimum: 0, maximum: 1 }, EDIT_MESSAGES.canvasShadow);
        break;
      case "shadow_blur":
        look.shadowBlur = numberIn(member, CANVAS.shadow_blur, EDIT_MESSAGES.canvasShadow);
        break;
      case "shadow_distance":
        look.shadowDistance = numberIn(member, CANVAS.shadow_distance, EDIT_MESSAGES.canvasShadow);
        break;
      case "shadow_angle":
        look.shadowAngle = numberIn(member, CANVAS.shadow_angle, EDIT_MESSAGES.canvasShadow);
        break;
    }
    applied.push(`canvas.${key}`);
  }
  return look;
}

/** A crop in fractions of its picture, or null for the whole picture. */
export function cropRequest(value: unknown): Record<string, number> | null {
  if (value === null) return null;
  const text = EDIT_MESSAGES.crop;
  if (!isPlainObject(value) || Object.keys(value).some((k) => !["x", "y", "width", "height"].includes(k))) bad(text);
  const { x, y, width, height } = value as Args;
  // A thousandth of slack keeps a crop read back from describe_recording, rounded, acceptable.
  const ok =
    [x, y, width, height].every(isNumber) &&
    (x as number) >= 0 &&
    (y as number) >= 0 &&
    (width as number) >= 0.049 &&
    (height as number) >= 0.049 &&
    (x as number) + (width as number) <= 1.001 &&
    (y as number) + (height as number) <= 1.001;
  if (!ok) bad(text);
  return { x: x as number, y: y as number, width: width as number, height: height as number };
}

export const cropShapeOf = (value: unknown): string =>
  (CROP_SHAPES as readonly unknown[]).includes(value) ? (value as string) : bad(EDIT_MESSAGES.cropShape);

function soundRequest(value: unknown, lengthMs: number): Record<string, unknown> {
  if (!isPlainObject(value)) fail("invalid");
  const sound = allowedKeys(value, ["picked", ...Object.keys(SOUND).filter((key) => key !== "file")]);
  const fade = (member: unknown, fallback: unknown) =>
    member === undefined ? fallback : numberIn(member, SOUND.fade_in_ms, EDIT_MESSAGES.soundFade);
  return {
    picked: pickedArgument({ picked: sound.picked }),
    startMs: sound.start_ms === undefined ? 0 : timeIn(sound.start_ms, lengthMs),
    volume:
      sound.volume === undefined
        ? SOUND.volume?.default
        : numberIn(sound.volume, SOUND.volume, EDIT_MESSAGES.soundVolume),
    fadeInMs: fade(sound.fade_in_ms, SOUND.fade_in_ms?.default),
    fadeOutMs: fade(sound.fade_out_ms, SOUND.fade_out_ms?.default),
  };
}

/** clip_id names a clip whose own stage takes the backdrop, focus and crop, and nothing else. */
function checkClipScope(args: Args): void {
  if (typeof args.clip_id !== "string" || args.clip_id === "") fail("invalid");
  const style = isPlainObject(args.style) ? Object.keys(args.style) : [];
  const canvas = isPlainObject(args.canvas) ? Object.keys(args.canvas) : [];
  const inScope =
    style.every((key) => CLIP_STYLE_KEYS.includes(key)) &&
    canvas.every((key) => key === "focus") &&
    CLIP_REFUSES.every((key) => args[key] === undefined) &&
    ["style", "canvas", "screen_crop", "screen_crop_shape"].some((key) => args[key] !== undefined);
  if (!inScope) bad(EDIT_MESSAGES.clipScope);
}

/** The edit request and the names of what it changes, in the tool's order. */
export function editRequest(args: Args, lengthMs: number): { edit: Record<string, unknown>; applied: string[] } {
  const applied: string[] = [];
  const edit: Record<string, unknown> = {};
  if (isPlainObject(args.style) && "shade" in args.style) bad(EDIT_MESSAGES.shadeInStyle);
  if (args.zoom !== undefined && args.zooms !== undefined) bad(EDIT_MESSAGES.zoomOrZooms);
  if (args.clip_id !== undefined) {
    checkClipScope(args);
    edit.clipId = args.clip_id;
  }
  if (args.styling !== undefined) {
    edit.styling = switchOf(args.styling);
    applied.push("styling");
  }
  if (args.style !== undefined) {
    const look = styleRequest(args.style, edit, applied);
    if (Object.keys(look).length > 0) edit.style = look;
  }
  if (args.canvas !== undefined) {
    const look = canvasRequest(args.canvas, edit, applied);
    if (Object.keys(look).length > 0) edit.canvas = look;
  }
  if (args.watermark !== undefined) {
    const read = watermarkOf(args.watermark, EDIT_MESSAGES.boolean);
    edit.watermark = read.fields;
    if (read.logo !== undefined) edit.watermarkLogo = read.logo;
    for (const key of Object.keys(args.watermark as Args)) applied.push(`watermark.${key}`);
  }
  if (args.screen_crop !== undefined) {
    edit.screenCrop = cropRequest(args.screen_crop);
    applied.push("screen_crop");
  }
  if (args.screen_crop_shape !== undefined) {
    edit.screenCropShape = cropShapeOf(args.screen_crop_shape);
    applied.push("screen_crop_shape");
  }
  if (args.zoom !== undefined) {
    if (args.zoom !== "off" && args.zoom !== "auto") bad(EDIT_MESSAGES.zoomWord);
    edit.zoom = args.zoom;
    applied.push("zoom");
  }
  if (args.zooms !== undefined) {
    edit.zoom = zoomsRequest(args.zooms, lengthMs);
    applied.push("zooms");
  }
  if (args.shades !== undefined) {
    edit.shades = shadesRequest(args.shades, lengthMs);
    applied.push("shades");
  }
  if (args.cursor !== undefined) edit.cursor = cursorRequest(args.cursor, applied);
  const ripples = args.ripples !== undefined ? switchOf(args.ripples) : undefined;
  if (ripples !== undefined) {
    edit.ripples = ripples;
    applied.push("ripples");
  }
  if (args.ripple_style !== undefined) edit.rippleStyle = rippleRequest(args.ripple_style, applied);
  if (args.name !== undefined) {
    const name = typeof args.name === "string" ? args.name.trim() : "";
    if (name === "" || [...name].length > NAME_MAX) bad(EDIT_MESSAGES.name);
    edit.name = name;
    applied.push("name");
  }
  if (args.trim !== undefined) {
    edit.trim = trimRequest(args.trim, lengthMs);
    applied.push("trim");
  }
  if (args.sound !== undefined) {
    edit.sound = soundRequest(args.sound, lengthMs);
    applied.push("sound");
  }
  if (applied.length === 0) bad(EDIT_MESSAGES.nothing);
  return { edit, applied };
}

/** The wait for an edit: a sound is read and decoded by the studio first. */
export const SOUND_WAIT_MS = 60_000;
export const SOUND_NOTE = "Adding the sound";

export async function editRecording(job: Job): Promise<ToolOutcome> {
  const args = allowedKeys(job.args, Object.keys(INPUT));
  if (typeof args.id !== "string" || args.id === "") fail("invalid");
  const record = await libraryRecording(args.id);
  const { edit, applied } = editRequest(args, Math.round(record.durationMs || 0));
  const limits = edit.sound !== undefined ? { ...EDIT_LIMITS, wait: SOUND_WAIT_MS } : EDIT_LIMITS;
  const note = edit.sound !== undefined ? SOUND_NOTE : undefined;
  await studioRound(job, { recordingId: args.id, edit }, { limits, ...(note ? { note } : {}) });
  return { result: { id: args.id, applied } };
}

// ---- undo_edit, redo_edit ----

async function isScreenshot(id: string): Promise<boolean> {
  const stored = await kv.local.get([HISTORY_KEY, PINNED_KEY]);
  const holds = (list: unknown) => Array.isArray(list) && list.some((r) => isPlainObject(r) && r.id === id);
  return holds(stored[HISTORY_KEY]) || holds(stored[PINNED_KEY]);
}

async function pressHistory(job: Job, way: "undo" | "redo"): Promise<ToolOutcome> {
  const args = allowedKeys(job.args, ["id"]);
  if (typeof args.id !== "string" || args.id === "") fail("invalid");
  const id = args.id;
  // The studio must show the item already: it has no time to open it.
  const limits = { answer: ANSWER_MS, open: 0, wait: EDIT_WAIT_MS };
  const recording = (await listRecordings()).some((r) => r.id === id && r.pending !== true);
  if (recording) {
    await studioRound(job, { recordingId: id, history: way }, { limits, closed: HISTORY_CLOSED.recording[way] });
  } else if (await isScreenshot(id)) {
    await studioRound(job, { captureId: id, history: way }, { limits, closed: HISTORY_CLOSED.screenshot[way] });
  } else {
    fail("not_found", HISTORY_CLOSED.notFound);
  }
  return { result: { id, pressed: way } };
}

export const undoEdit = (job: Job) => pressHistory(job, "undo");
export const redoEdit = (job: Job) => pressHistory(job, "redo");
