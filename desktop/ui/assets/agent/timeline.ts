// edit_timeline: the project's speed and levels, lanes, clips, colour clips, zooms, shades and sounds,
// changed by id in one undo step. The page checks the arguments against the recording's length; the
// studio finds the ids in the open document.
import { backdropFields } from "../picture/catalogue";
import { allowedKeys, isPlainObject, type Args } from "./checks";
import { EDIT_MESSAGES, libraryRecording, SHADE_TEXTS } from "./edits";
import { gradientEnds, gradientOf, pickedArgument } from "./lookArgs";
import { fail } from "./failure";
import type { Job, ToolOutcome } from "./job";
import { EDIT_LIMITS, studioRound } from "./studio";

export const VOICE_WAIT_MS = 120_000;
export const VOICE_NOTE = "Measuring the voice";

export const TIMELINE_MESSAGES = {
  nothing: "Name at least one change to the timeline.",
  count: "clips, color_clips, lanes, zooms, shades and sounds take at most 50 items each.",
  speed: "A speed is one of 0.25, 0.5, 0.75, 1, 1.25, 1.5, 2, 3, 4.",
  times: "Times are within the recording, in its ms. describe_recording gives its length.",
  volume: "A clip's volume is 0 to 3 (1 is as recorded); a sound's volume is 0 to 1.",
  fade: "A fade is 0 to 3000 ms.",
  transition:
    "A transition is one of the Effects panel's: cross-dissolve, cross-blur, fade, white, spin-in, circle-open, wipe-left, slide-left, cube, mosaic and the others it lists.",
  remove: "remove is remove or ripple (ripple closes the gap); a clip that is removed takes no other change.",
  fill: "A colour clip's fill is one of a backdrop id from list_backdrops, a colour #rrggbb, a gradient or an image, with dim 0 to 80 for a wallpaper or picture.",
  name: "A colour clip's name is text of at most 80 characters; an empty name clears it.",
  lane: "A lane change is {add: true}, or an id with move up or down, or with remove true.",
  zoom: "A zoom's x and y are 0 to 1, its scale 1.1 to 4, its ease_in_ms and ease_out_ms 0 or more.",
  shadeRemove: "A shade that is removed takes no other change.",
  switch: "muted, recording_muted and voice_level are true or false.",
  sync: "A sound's sync_ms is -500 to 500 (below 0 the voice is heard earlier).",
} as const;

type Key = keyof typeof TIMELINE_MESSAGES;

export const SPEEDS = [0.25, 0.5, 0.75, 1, 1.25, 1.5, 2, 3, 4];
const MAX_ITEMS = 50;
const COLOUR = /^#[0-9a-fA-F]{6}$/;
const KEYS = [
  "id",
  "project_speed",
  "clips",
  "color_clips",
  "lanes",
  "zooms",
  "shades",
  "sounds",
  "recording_volume",
  "recording_muted",
  "voice_level",
];

function bad(key: Key): never {
  return fail("invalid", TIMELINE_MESSAGES[key]);
}
const isNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);
function numberIn(value: unknown, low: number, high: number, key: Key): number {
  return isNumber(value) && value >= low && value <= high ? value : bad(key);
}
const switchOf = (value: unknown): boolean => (typeof value === "boolean" ? value : bad("switch"));
const speedOf = (value: unknown): number => (SPEEDS.includes(value as number) ? (value as number) : bad("speed"));
const idOf = (value: unknown): string => (typeof value === "string" && value !== "" ? value : fail("invalid"));

/** A time of the recording in whole ms; unbounded when the library does not know its length. */
function timeIn(value: unknown, lengthMs: number): number {
  if (!isNumber(value) || value < 0 || (lengthMs > 0 && value > lengthMs)) bad("times");
  return Math.round(value);
}

function items(value: unknown): Args[] {
  if (value === undefined) return [];
  if (!Array.isArray(value)) fail("invalid");
  if (value.length > MAX_ITEMS) bad("count");
  return value.map((item) => (isPlainObject(item) ? item : fail("invalid")));
}

/**
 * A colour clip's fill: a backdrop id of the list, a colour, a gradient or a picked picture (which the
 * studio reads); a dim only over a wallpaper or picture.
 */
function fillOf(item: Args): Record<string, unknown> | undefined {
  const given = ["backdrop", "color", "gradient", "image"].filter((key) => item[key] !== undefined);
  if (given.length === 0) {
    if (item.dim !== undefined) bad("fill");
    return undefined;
  }
  if (given.length > 1) bad("fill");
  let fields: Record<string, unknown>;
  if (given[0] === "color") {
    if (typeof item.color !== "string" || !COLOUR.test(item.color)) bad("fill");
    fields = { type: "solid", solidColor: item.color };
  } else if (given[0] === "gradient") {
    const gradient = gradientOf(item.gradient);
    fields = { ...gradient, ...gradientEnds(gradient.gradientStops as { color: string; position: number }[]) };
  } else if (given[0] === "image") fields = { picked: pickedArgument(item.image) };
  else fields = (typeof item.backdrop === "string" ? backdropFields(item.backdrop) : null) ?? bad("fill");
  if (item.dim !== undefined) {
    if (fields.type !== "image" && fields.picked === undefined) fail("invalid", EDIT_MESSAGES.dimWallpaper);
    fields.imageDim = numberIn(item.dim, 0, 80, "fill");
  }
  return fields;
}

function nameOf(value: unknown): string {
  return typeof value === "string" && [...value].length <= 80 ? value.trim() : bad("name");
}

function clipChange(item: Args, lengthMs: number): Record<string, unknown> {
  const id = idOf(item.id);
  if (item.remove !== undefined) {
    if (item.remove !== "remove" && item.remove !== "ripple") bad("remove");
    if (Object.keys(item).length !== 2) bad("remove");
    return { id, remove: item.remove };
  }
  const out: Record<string, unknown> = { id };
  for (const [key, value] of Object.entries(item)) {
    if (key === "speed") out.speed = speedOf(value);
    else if (key === "split_at_ms") out.splitAtMs = timeIn(value, lengthMs);
    else if (key === "volume") out.volume = numberIn(value, 0, 3, "volume");
    else if (key === "muted") out.muted = switchOf(value);
    else if (key === "fade_in_ms") out.fadeInMs = numberIn(value, 0, 3000, "fade");
    else if (key === "fade_out_ms") out.fadeOutMs = numberIn(value, 0, 3000, "fade");
    else if (key === "transition_in" || key === "transition_out")
      out[key === "transition_in" ? "transitionIn" : "transitionOut"] =
        typeof value === "string" && value !== "" ? value : bad("transition");
    else if (key === "name") out.name = nameOf(value);
    else if (!["id", "backdrop", "color", "gradient", "image", "dim"].includes(key)) fail("invalid");
  }
  const fill = fillOf(item);
  if (fill) out.fill = fill;
  if (Object.keys(out).length === 1) bad("nothing");
  return out;
}

function colourClip(item: Args, lengthMs: number): Record<string, unknown> {
  allowedKeys(item, ["lane_id", "at_ms", "duration_ms", "name", "backdrop", "color", "gradient", "image", "dim"]);
  const fill = fillOf(item) ?? bad("fill");
  const out: Record<string, unknown> = { laneId: idOf(item.lane_id), atMs: timeIn(item.at_ms, lengthMs), fill };
  if (item.duration_ms !== undefined) out.durationMs = Math.round(numberIn(item.duration_ms, 200, 60_000, "times"));
  if (item.name !== undefined) out.name = nameOf(item.name);
  return out;
}

function laneChange(item: Args): Record<string, unknown> {
  const keys = Object.keys(item).sort().join(",");
  if (keys === "add" && item.add === true) return { add: true };
  if (keys === "id,remove" && item.remove === true) return { id: idOf(item.id), remove: true };
  if (keys === "id,move" && (item.move === "up" || item.move === "down")) return { id: idOf(item.id), move: item.move };
  return bad("lane");
}

/** A removal: `id` and `remove` true and nothing else; null when the item is no removal. */
function removal(item: Args, text: Key): Record<string, unknown> | null {
  if (item.remove === undefined) return null;
  if (item.remove !== true || Object.keys(item).length !== 2) bad(text);
  return { id: idOf(item.id), remove: true };
}

function zoomChange(item: Args, lengthMs: number): Record<string, unknown> {
  const removed = removal(item, "zoom");
  if (removed) return removed;
  const out: Record<string, unknown> = { id: idOf(item.id) };
  for (const [key, value] of Object.entries(item)) {
    if (key === "start_ms") out.startMs = timeIn(value, lengthMs);
    else if (key === "end_ms") out.endMs = timeIn(value, lengthMs);
    else if (key === "x") out.cx = numberIn(value, 0, 1, "zoom");
    else if (key === "y") out.cy = numberIn(value, 0, 1, "zoom");
    else if (key === "scale") out.scale = numberIn(value, 1.1, 4, "zoom");
    else if (key === "ease_in_ms") out.easeInMs = numberIn(value, 0, lengthMs > 0 ? lengthMs : Infinity, "zoom");
    else if (key === "ease_out_ms") out.easeOutMs = numberIn(value, 0, lengthMs > 0 ? lengthMs : Infinity, "zoom");
    else if (key !== "id") fail("invalid");
  }
  if (Object.keys(out).length === 1) bad("nothing");
  return out;
}

function shadeChange(item: Args, lengthMs: number): Record<string, unknown> {
  const removed = removal(item, "shadeRemove");
  if (removed) return removed;
  const out: Record<string, unknown> = { id: idOf(item.id) };
  for (const [key, value] of Object.entries(item)) {
    if (key === "start_ms") out.startMs = timeIn(value, lengthMs);
    else if (key === "end_ms") out.endMs = timeIn(value, lengthMs);
    else if (key === "sides") {
      const sides = ["top", "right", "bottom", "left"];
      const known = Array.isArray(value) && value.length > 0 && value.every((side) => sides.includes(side as string));
      if (!known || new Set(value).size !== value.length) fail("invalid", SHADE_TEXTS.sides);
      out.sides = value;
    } else if (key === "color")
      out.color = typeof value === "string" && COLOUR.test(value) ? value : fail("invalid", SHADE_TEXTS.color);
    else if (key === "strength" || key === "reach") {
      const [low, high] = key === "strength" ? [0, 100] : [5, 100];
      out[key] = isNumber(value) && value >= low && value <= high ? value : fail("invalid", SHADE_TEXTS.numbers);
    } else if (key !== "id") fail("invalid");
  }
  if (Object.keys(out).length === 1) bad("nothing");
  return out;
}

function soundChange(item: Args, lengthMs: number): Record<string, unknown> {
  const removed = removal(item, "nothing");
  if (removed) return removed;
  const out: Record<string, unknown> = { id: idOf(item.id) };
  for (const [key, value] of Object.entries(item)) {
    if (key === "start_ms") out.startMs = timeIn(value, lengthMs);
    else if (key === "trim_start_ms") out.trimStartMs = timeIn(value, lengthMs);
    else if (key === "end_ms") out.endMs = timeIn(value, lengthMs);
    else if (key === "split_at_ms") out.splitAtMs = timeIn(value, lengthMs);
    else if (key === "volume") out.volume = numberIn(value, 0, 1, "volume");
    else if (key === "muted") out.muted = switchOf(value);
    else if (key === "fade_in_ms") out.fadeInMs = numberIn(value, 0, 10_000, "fade");
    else if (key === "fade_out_ms") out.fadeOutMs = numberIn(value, 0, 10_000, "fade");
    else if (key === "sync_ms") out.syncMs = Math.round(numberIn(value, -500, 500, "sync"));
    else if (key !== "id") fail("invalid");
  }
  if (Object.keys(out).length === 1) bad("nothing");
  return out;
}

/** The timeline part of an edit request. */
export function timelineRequest(args: Args, lengthMs: number): Record<string, unknown> {
  const timeline: Record<string, unknown> = {};
  if (args.project_speed !== undefined) timeline.projectSpeed = speedOf(args.project_speed);
  if (args.recording_volume !== undefined) timeline.recordingVolume = numberIn(args.recording_volume, 0, 3, "volume");
  if (args.recording_muted !== undefined) timeline.recordingMuted = switchOf(args.recording_muted);
  if (args.voice_level !== undefined) timeline.voiceLevel = switchOf(args.voice_level);
  const lists: [string, string, (item: Args) => Record<string, unknown>][] = [
    ["lanes", "lanes", laneChange],
    ["color_clips", "colorClips", (item) => colourClip(item, lengthMs)],
    ["clips", "clips", (item) => clipChange(item, lengthMs)],
    ["zooms", "zooms", (item) => zoomChange(item, lengthMs)],
    ["shades", "shades", (item) => shadeChange(item, lengthMs)],
    ["sounds", "sounds", (item) => soundChange(item, lengthMs)],
  ];
  const read = lists.map(([key, name, change]) => [name, items(args[key]).map(change)] as const);
  for (const [name, list] of read) if (list.length > 0) timeline[name] = list;
  if (Object.keys(timeline).length === 0) bad("nothing");
  return timeline;
}

export async function editTimeline(job: Job): Promise<ToolOutcome> {
  const args = allowedKeys(job.args, KEYS);
  if (typeof args.id !== "string" || args.id === "") fail("invalid");
  const record = await libraryRecording(args.id);
  const timeline = timelineRequest(args, Math.round(record.durationMs || 0));
  // Levelling reads the whole recording's sound first.
  const options =
    timeline.voiceLevel === true
      ? { limits: { ...EDIT_LIMITS, wait: VOICE_WAIT_MS }, note: VOICE_NOTE }
      : { limits: EDIT_LIMITS };
  const answer = await studioRound(job, { recordingId: args.id, edit: { timeline } }, options);
  return { result: { id: args.id, added: Array.isArray(answer.added) ? answer.added : [] } };
}
