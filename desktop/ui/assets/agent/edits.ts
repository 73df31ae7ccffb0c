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

// The parts of the tool this build's studio applies; asking for another fails before the studio is
// asked, so nothing is half done.
const APPLIED_HERE = [
  "id",
  "name",
  "styling",
  "canvas",
  "zoom",
  "zooms",
  "shades",
  "cursor",
  "ripples",
  "ripple_style",
  "trim",
];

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

/** The edit request and the names of what it changes, in the tool's order. */
export function editRequest(args: Args, lengthMs: number): { edit: Record<string, unknown>; applied: string[] } {
  const applied: string[] = [];
  const edit: Record<string, unknown> = {};
  if (isPlainObject(args.style) && "shade" in args.style) bad(EDIT_MESSAGES.shadeInStyle);
  if (args.zoom !== undefined && args.zooms !== undefined) bad(EDIT_MESSAGES.zoomOrZooms);
  for (const key of Object.keys(args)) if (!APPLIED_HERE.includes(key)) fail("failed");
  if (args.styling !== undefined) {
    edit.styling = switchOf(args.styling);
    applied.push("styling");
  }
  if (args.canvas !== undefined) {
    const canvas = allowedKeys(args.canvas, Object.keys(INPUT.canvas?.properties ?? {}));
    for (const key of Object.keys(canvas)) if (key !== "black_edges") fail("failed");
    if (canvas.black_edges !== undefined) {
      edit.blackEdges = switchOf(canvas.black_edges);
      applied.push("canvas.black_edges");
    }
  }
  if (args.zoom !== undefined) {
    // Zooms placed on the recording's clicks are not made by this build's studio yet.
    if (args.zoom === "auto") fail("failed");
    if (args.zoom !== "off") bad(EDIT_MESSAGES.zoomWord);
    edit.zoom = "off";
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
  if (applied.length === 0) bad(EDIT_MESSAGES.nothing);
  return { edit, applied };
}

export async function editRecording(job: Job): Promise<ToolOutcome> {
  const args = allowedKeys(job.args, Object.keys(INPUT));
  if (typeof args.id !== "string" || args.id === "") fail("invalid");
  const record = await libraryRecording(args.id);
  const { edit, applied } = editRequest(args, Math.round(record.durationMs || 0));
  await studioRound(job, { recordingId: args.id, edit }, { limits: EDIT_LIMITS });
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
