// The checks every record of the video edit document passes when an action changes it and when a stored
// project is read: numbers into their ranges, wrong types back to their defaults, and records that
// cannot be shown at all dropped.
import { readLook } from "../picture/look";
import { normaliseMark } from "./marks";
import { clamp, finite, hexColour, isColour, isObject, numberIn, oneOf } from "../picture/values";
import {
  COLOR_SOURCE_ID,
  DEFAULT_CAPTIONS,
  DEFAULT_CLICK_INDICATORS,
  DEFAULT_INPUT_SOUNDS,
  DEFAULT_POINTER,
  DEFAULT_WEBCAM,
  DEFAULT_ZOOM_FEEL,
  MIN_CLIP_MS,
  MIN_EVENT_SOUND_MS,
  MIN_SOUND_MS,
  type BackdropFill,
  type Bars,
  type CaptionStyle,
  type ClickIndicators,
  type Clip,
  type CursorAppearance,
  type InputSounds,
  type Overlay,
  type PointerStyle,
  type Shade,
  type ShadeSide,
  type Sound,
  type Stage,
  type Webcam,
  type Zoom,
  type ZoomFeel,
} from "./document";

const bool = (value: unknown, fallback: boolean) => (typeof value === "boolean" ? value : fallback);
const text = (value: unknown, fallback: string) => (typeof value === "string" ? value : fallback);

// ---- zooms ----

/** Ramps in order, scale 1..4, centre inside the picture. */
export function normaliseZoom(zoom: Zoom): Zoom {
  const startMs = Math.max(0, zoom.startMs);
  const holdMs = Math.max(startMs, zoom.holdMs);
  const releaseMs = Math.max(holdMs, zoom.releaseMs);
  const endMs = Math.max(releaseMs, zoom.endMs);
  return {
    ...zoom,
    startMs,
    holdMs,
    releaseMs,
    endMs,
    scale: clamp(zoom.scale, 1, 4),
    cx: clamp(zoom.cx, 0, 1),
    cy: clamp(zoom.cy, 0, 1),
  };
}

/** A zoom placed by hand keeps its centre at least half a zoomed view from every edge. */
export function keepZoomCentreInside(zoom: Zoom): Zoom {
  const margin = Math.min(0.5, 1 / (2 * zoom.scale));
  return { ...zoom, cx: clamp(zoom.cx, margin, 1 - margin), cy: clamp(zoom.cy, margin, 1 - margin) };
}

/** A stored or handed-in zoom, or null when its times cannot be read. */
export function readZoom(value: unknown): Zoom | null {
  if (!isObject(value) || typeof value.id !== "string" || value.id === "") return null;
  if (!finite(value.startMs) || !finite(value.endMs)) return null;
  const startMs = value.startMs;
  return normaliseZoom({
    id: value.id,
    startMs,
    holdMs: finite(value.holdMs) ? value.holdMs : startMs,
    releaseMs: finite(value.releaseMs) ? value.releaseMs : value.endMs,
    endMs: value.endMs,
    scale: finite(value.scale) ? value.scale : DEFAULT_ZOOM_FEEL.scale,
    cx: finite(value.cx) ? value.cx : 0.5,
    cy: finite(value.cy) ? value.cy : 0.5,
  });
}

export const readZooms = (value: unknown): Zoom[] =>
  Array.isArray(value) ? sortByStart(value.flatMap((z) => readZoom(z) ?? [])) : [];

export const sortByStart = <T extends { startMs: number }>(list: T[]): T[] =>
  [...list].sort((a, b) => a.startMs - b.startMs);

// ---- texts and pictures ----

const markParts = (style: unknown, motion: unknown) => {
  const read = normaliseMark({ id: "overlay", kind: "box", style, motion }, true);
  return { style: read?.style as Record<string, unknown> | undefined, motion: read?.motion as Record<string, unknown> };
};

export function normaliseOverlay(overlay: Overlay): Overlay {
  const startMs = Math.max(0, overlay.startMs);
  const out: Overlay = {
    ...overlay,
    startMs,
    endMs: Math.max(startMs + 100, overlay.endMs),
    x: clamp(overlay.x, 0, 1),
    y: clamp(overlay.y, 0, 1),
    fontSize: clamp(overlay.fontSize, 8, 200),
  };
  if (overlay.image !== undefined) {
    const image: Record<string, unknown> = isObject(overlay.image) ? overlay.image : {};
    out.image = {
      ...image,
      width: numberIn(image.width, 0.03, 1, 0.3),
      aspect: finite(image.aspect) && image.aspect > 0 ? image.aspect : 1,
    };
  }
  const { style, motion } = markParts(overlay.style, overlay.motion);
  if (overlay.style !== undefined) {
    if (style) out.style = style;
    else delete out.style;
  }
  if (overlay.motion !== undefined) {
    if (motion) out.motion = motion;
    else delete out.motion;
  }
  return out;
}

export function readOverlay(value: unknown): Overlay | null {
  if (!isObject(value) || typeof value.id !== "string" || value.id === "") return null;
  if (!finite(value.startMs)) return null;
  const overlay: Overlay = {
    id: value.id,
    text: text(value.text, ""),
    startMs: value.startMs,
    endMs: finite(value.endMs) ? value.endMs : value.startMs + 3000,
    x: finite(value.x) ? value.x : 0.5,
    y: finite(value.y) ? value.y : 0.15,
    fontSize: finite(value.fontSize) ? value.fontSize : 42,
    color: isColour(value.color) ? value.color : "#ffffff",
    background: isColour(value.background) || value.background === "transparent" ? value.background : "transparent",
    screenFixed: bool(value.screenFixed, true),
  };
  if (isObject(value.image)) overlay.image = value.image as Overlay["image"];
  if (value.style !== undefined) overlay.style = value.style as Record<string, unknown>;
  if (value.motion !== undefined) overlay.motion = value.motion as Record<string, unknown>;
  return normaliseOverlay(overlay);
}

// ---- fills, stages and the camera bubble ----

const FILL_TYPES = ["gradient", "solid", "custom_gradient", "custom_solid", "image"] as const;
/** The look fields a backdrop fill keeps beside its type. */
export const FILL_FIELDS = [
  "presetName",
  "imageId",
  "imageFit",
  "imageDim",
  "solidColor",
  "gradientAngle",
  "gradientColor1",
  "gradientColor2",
  "gradientStops",
  "gradientLights",
  "patternType",
  "patternSize",
  "patternOpacity",
  "noiseIntensity",
] as const;
export const BLACK_FILL: BackdropFill = { type: "solid", solidColor: "#000000" };

/** A backdrop fill with a known type and only the look's fill fields that read rightly; else null. */
export function readFill(value: unknown): BackdropFill | null {
  if (!isObject(value) || !(FILL_TYPES as readonly unknown[]).includes(value.type)) return null;
  const picked: Record<string, unknown> = {};
  for (const name of FILL_FIELDS) if (name in value) picked[name] = value[name];
  const read = readLook(picked, {});
  return { type: value.type as string, ...read };
}

const focus = (value: unknown) =>
  isObject(value) && finite(value.x) && finite(value.y) ? { x: clamp(value.x, 0, 1), y: clamp(value.y, 0, 1) } : null;

function box(value: unknown) {
  if (!isObject(value) || ![value.x, value.y, value.width, value.height].every(finite)) return null;
  const width = clamp(value.width as number, 0.05, 1);
  const height = clamp(value.height as number, 0.05, 1);
  return {
    x: clamp(value.x as number, width / 2, 1 - width / 2),
    y: clamp(value.y as number, height / 2, 1 - height / 2),
    width,
    height,
  };
}

function crop(value: unknown) {
  if (!isObject(value) || ![value.x, value.y, value.width, value.height].every(finite)) return null;
  const width = clamp(value.width as number, 0.05, 1);
  const height = clamp(value.height as number, 0.05, 1);
  return { x: clamp(value.x as number, 0, 1 - width), y: clamp(value.y as number, 0, 1 - height), width, height };
}

const SHAPES = ["circle", "rounded", "square"] as const;
const BORDER_STYLES = ["solid", "dashed", "double", "none"] as const;
const SHADOW_STYLES = ["none", "soft", "deep", "glow", "ring", "custom"] as const;
const LOOK_LIMITS: Record<string, [number, number]> = {
  borderWidth: [0, 12],
  shadowBlur: [0, 50],
  shadowOpacity: [0, 1],
  shadowDistance: [0, 30],
  shadowAngle: [0, 360],
};
const nonEmptyColour = (value: unknown): value is string => typeof value === "string" && value !== "";

/** A clip's own camera bubble: only the values that read rightly. */
function stageWebcam(value: unknown): Record<string, unknown> | null {
  if (!isObject(value)) return null;
  const kept: Record<string, unknown> = {};
  if (finite(value.x)) kept.x = clamp(value.x, 0, 1);
  if (finite(value.y)) kept.y = clamp(value.y, 0, 1);
  if (finite(value.size)) kept.size = clamp(value.size, 0.05, 1);
  for (const [name, [min, max]] of Object.entries(LOOK_LIMITS)) {
    if (finite(value[name])) kept[name] = clamp(value[name], min, max);
  }
  if ((SHAPES as readonly unknown[]).includes(value.shape)) kept.shape = value.shape;
  if ((BORDER_STYLES as readonly unknown[]).includes(value.borderStyle)) kept.borderStyle = value.borderStyle;
  if ((SHADOW_STYLES as readonly unknown[]).includes(value.shadowStyle)) kept.shadowStyle = value.shadowStyle;
  for (const name of ["enabled", "mirrored"]) if (typeof value[name] === "boolean") kept[name] = value[name];
  for (const name of ["borderColor", "shadowColor"]) if (nonEmptyColour(value[name])) kept[name] = value[name];
  return Object.keys(kept).length > 0 ? kept : null;
}

/** A stage with only valid values; an empty one is no stage at all. */
export function normaliseStage(value: unknown): Stage | undefined {
  if (!isObject(value)) return undefined;
  const stage: Stage = {};
  for (const name of ["camera", "screen"]) if (typeof value[name] === "boolean") stage[name] = value[name];
  if (value.mode === "bubble" || value.mode === "grid") stage.mode = value.mode;
  if (value.cameraPlacement === "beside" || value.cameraPlacement === "inside")
    stage.cameraPlacement = value.cameraPlacement;
  if (isObject(value.split)) {
    const split: Record<string, unknown> = {};
    const s = value.split;
    if (s.orientation === "columns" || s.orientation === "rows") split.orientation = s.orientation;
    if (finite(s.cameraShare)) split.cameraShare = clamp(s.cameraShare, 0.1, 0.9);
    if (typeof s.cameraFirst === "boolean") split.cameraFirst = s.cameraFirst;
    if (Object.keys(split).length > 0) stage.split = split;
  }
  for (const name of ["screenFocus", "cameraFocus", "canvasFocus"]) {
    const point = focus(value[name]);
    if (point) stage[name] = point;
  }
  const backdrop = readFill(value.backdrop);
  if (backdrop) stage.backdrop = backdrop;
  for (const name of ["screenBox", "cameraBox", "cameraAloneBox"]) {
    const read = box(value[name]);
    if (read) stage[name] = read;
  }
  for (const name of ["screenCrop", "cameraCrop"]) {
    const read = crop(value[name]);
    if (read) stage[name] = read;
  }
  if (value.front === "screen" || value.front === "camera") stage.front = value.front;
  const webcam = stageWebcam(value.webcam);
  if (webcam) stage.webcam = webcam;
  return Object.keys(stage).length > 0 ? stage : undefined;
}

/** The project's camera bubble: each stored value that reads rightly over the defaults. */
export function readWebcam(value: unknown, base: Webcam = DEFAULT_WEBCAM): Webcam {
  const raw = isObject(value) ? value : {};
  return {
    enabled: bool(raw.enabled, base.enabled),
    x: numberIn(raw.x, 0, 1, base.x),
    y: numberIn(raw.y, 0, 1, base.y),
    size: numberIn(raw.size, 0.05, 0.6, base.size),
    shape: oneOf(raw.shape, SHAPES, base.shape),
    mirrored: bool(raw.mirrored, base.mirrored),
    borderWidth: numberIn(raw.borderWidth, 0, 12, base.borderWidth),
    borderColor: nonEmptyColour(raw.borderColor) ? raw.borderColor : base.borderColor,
    borderStyle: oneOf(raw.borderStyle, BORDER_STYLES, base.borderStyle),
    shadowStyle: oneOf(raw.shadowStyle, SHADOW_STYLES, base.shadowStyle),
    shadowColor: nonEmptyColour(raw.shadowColor) ? raw.shadowColor : base.shadowColor,
    shadowBlur: numberIn(raw.shadowBlur, 0, 50, base.shadowBlur),
    shadowOpacity: numberIn(raw.shadowOpacity, 0, 1, base.shadowOpacity),
    shadowDistance: numberIn(raw.shadowDistance, 0, 30, base.shadowDistance),
    shadowAngle: numberIn(raw.shadowAngle, 0, 360, base.shadowAngle),
  };
}

/**
 * The bubble after a change: its size 0.05..0.6 and its square kept inside the canvas. The bubble is
 * `size` × canvas width on each side, so its height in canvas heights grows with the frame's aspect.
 */
export function placeWebcam(webcam: Webcam, changes: Record<string, unknown>, frameWidth: number, frameHeight: number) {
  const merged = readWebcam(changes, webcam);
  const size = clamp(finite(changes.size) ? changes.size : merged.size, 0.05, 0.6);
  const half = size / 2;
  const aspect = frameWidth > 0 && frameHeight > 0 ? frameWidth / frameHeight : 16 / 9;
  const a = half * aspect;
  return {
    ...merged,
    size,
    x: clamp(merged.x, half, 1 - half),
    y: clamp(merged.y, Math.min(a, 0.5), Math.max(1 - a, 0.5)),
  };
}

// ---- clips ----

const TRANSITION_ALIASES: Record<string, string> = {
  "fade-black": "fade",
  "fade-white": "white",
  blur: "cross-blur",
  zoom: "cross-zoom",
};
export const transitionId = (value: unknown) =>
  typeof value === "string" && value !== "" ? (TRANSITION_ALIASES[value] ?? value) : "fade";

export function normaliseClip(clip: Clip): Clip {
  const out: Clip = { ...clip };
  out.startMs = Math.max(0, finite(clip.startMs) ? clip.startMs : 0);
  out.offsetMs = Math.max(0, finite(clip.offsetMs) ? clip.offsetMs : 0);
  out.durationMs = Math.max(MIN_CLIP_MS, finite(clip.durationMs) ? clip.durationMs : MIN_CLIP_MS);
  if (finite(clip.volume)) out.volume = clamp(clip.volume, 0, 3);
  else delete out.volume;
  out.muted = clip.muted === true;
  const half = out.durationMs / 2;
  out.fadeInMs = clamp(finite(clip.fadeInMs) ? clip.fadeInMs : 0, 0, half);
  out.fadeOutMs = clamp(finite(clip.fadeOutMs) ? clip.fadeOutMs : 0, 0, half);
  out.transitionIn = transitionId(clip.transitionIn);
  out.transitionOut = transitionId(clip.transitionOut);
  if (clip.speed !== undefined) {
    if (finite(clip.speed)) out.speed = clamp(clip.speed, 0.25, 4);
    else delete out.speed;
  }
  const stage = normaliseStage(clip.stage);
  if (stage) out.stage = stage;
  else delete out.stage;
  if (clip.sourceId === COLOR_SOURCE_ID) out.fill = readFill(clip.fill) ?? { ...BLACK_FILL };
  else delete out.fill;
  return out;
}

export function readClip(value: unknown): Clip | null {
  if (!isObject(value) || typeof value.id !== "string" || value.id === "") return null;
  if (typeof value.sourceId !== "string" || !finite(value.startMs) || !finite(value.durationMs)) return null;
  const clip = { ...value } as unknown as Clip;
  if (value.name !== undefined && typeof value.name !== "string") delete clip.name;
  return normaliseClip(clip);
}

// ---- sounds ----

export const soundMinimum = (sound: Pick<Sound, "generatedSound">) =>
  sound.generatedSound ? MIN_EVENT_SOUND_MS : MIN_SOUND_MS;
export const soundSpeed = (sound: Pick<Sound, "speed">) => (finite(sound.speed) ? clamp(sound.speed, 0.25, 4) : 1);

/** Offset and length kept inside the file, volume 0..1, fades within half the length. */
export function normaliseSound(sound: Sound): Sound {
  const min = soundMinimum(sound);
  const s = soundSpeed(sound);
  const out: Sound = { ...sound };
  if (sound.speed !== undefined) {
    if (finite(sound.speed)) out.speed = s;
    else delete out.speed;
  }
  const file = finite(sound.sourceDurationMs) ? Math.max(0, sound.sourceDurationMs) : 0;
  out.sourceDurationMs = file;
  out.offsetMs = clamp(finite(sound.offsetMs) ? sound.offsetMs : 0, 0, Math.max(0, file - min * s));
  out.durationMs = clamp(
    finite(sound.durationMs) ? sound.durationMs : min,
    min,
    Math.max(min, (file - out.offsetMs) / s),
  );
  out.startMs = Math.max(0, finite(sound.startMs) ? sound.startMs : 0);
  out.volume = numberIn(sound.volume, 0, 1, 1);
  const half = out.durationMs / 2;
  out.fadeInMs = clamp(finite(sound.fadeInMs) ? sound.fadeInMs : 0, 0, half);
  out.fadeOutMs = clamp(finite(sound.fadeOutMs) ? sound.fadeOutMs : 0, 0, half);
  return out;
}

export function readSound(value: unknown): Sound | null {
  if (!isObject(value) || typeof value.id !== "string" || value.id === "") return null;
  if (!finite(value.startMs) || !finite(value.durationMs)) return null;
  const sound: Sound = {
    id: value.id,
    name: text(value.name, "Audio"),
    startMs: value.startMs,
    offsetMs: finite(value.offsetMs) ? value.offsetMs : 0,
    durationMs: value.durationMs,
    sourceDurationMs: finite(value.sourceDurationMs)
      ? value.sourceDurationMs
      : (finite(value.offsetMs) ? value.offsetMs : 0) + value.durationMs * soundSpeed(value),
    volume: finite(value.volume) ? value.volume : 1,
    fadeInMs: finite(value.fadeInMs) ? value.fadeInMs : 0,
    fadeOutMs: finite(value.fadeOutMs) ? value.fadeOutMs : 0,
  };
  if (typeof value.fileId === "string" && value.fileId !== "") sound.fileId = value.fileId;
  if (typeof value.muted === "boolean") sound.muted = value.muted;
  if (finite(value.speed)) sound.speed = value.speed;
  if (value.voiceOver === true) sound.voiceOver = true;
  if (finite(value.syncMs) && value.syncMs !== 0) sound.syncMs = value.syncMs;
  if (isObject(value.generatedSound) && typeof value.generatedSound.kind === "string") {
    sound.generatedSound = { kind: value.generatedSound.kind, preset: text(value.generatedSound.preset, "") };
  }
  return normaliseSound(sound);
}

// ---- shades ----

export const SIDE_ORDER: readonly ShadeSide[] = ["top", "right", "bottom", "left"];
export const MIN_SHADE_MS = 500;
export const NEW_SHADE = { sides: ["left"] as ShadeSide[], color: "#080c18", strength: 92, reach: 72 };

/** Sides as a non-empty subset in their fixed order, colour "#rrggbb", strength and reach in range. */
export function shadeValues(value: Record<string, unknown>, base: Omit<Shade, "id" | "startMs" | "endMs"> = NEW_SHADE) {
  const sides = Array.isArray(value.sides) ? SIDE_ORDER.filter((s) => (value.sides as unknown[]).includes(s)) : [];
  return {
    sides: sides.length > 0 ? sides : [...base.sides],
    color: hexColour(value.color) ?? base.color,
    strength: numberIn(value.strength, 0, 100, base.strength),
    reach: numberIn(value.reach, 5, 100, base.reach),
  };
}

/** A list of shades: ids and finite times needed, rounded, 500 ms at least, sorted, no overlaps. */
export function normaliseShades(value: unknown): Shade[] {
  if (!Array.isArray(value)) return [];
  const read = (value as unknown[]).flatMap((entry): Shade[] => {
    if (!isObject(entry) || typeof entry.id !== "string" || entry.id === "") return [];
    if (!finite(entry.startMs) || !finite(entry.endMs)) return [];
    const startMs = Math.max(0, Math.round(entry.startMs));
    const endMs = Math.round(entry.endMs);
    if (endMs - startMs < MIN_SHADE_MS) return [];
    return [{ id: entry.id, startMs, endMs, ...shadeValues(entry) }];
  });
  const kept: Shade[] = [];
  for (const shade of sortByStart(read)) {
    if (kept.some((k) => shade.startMs < k.endMs && shade.endMs > k.startMs)) continue;
    kept.push(shade);
  }
  return kept;
}

// ---- pointer, ripples, captions, input sounds, bars ----

/** "#" and 3 or 6 hex digits; 3 digits are doubled. */
export function pointerColour(value: unknown): string | null {
  if (typeof value !== "string") return null;
  const m = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(value);
  if (!m) return null;
  const digits = m[1].length === 3 ? [...m[1]].map((d) => d + d).join("") : m[1];
  return `#${digits.toLowerCase()}`;
}

const APPEARANCES = ["highlight", "mac", "arrow", "rounded", "hand", "crosshair", "dot"] as const;

export function readPointer(value: unknown, base: PointerStyle = DEFAULT_POINTER): PointerStyle {
  const raw = isObject(value) ? value : {};
  return {
    enabled: bool(raw.enabled, base.enabled),
    size: numberIn(raw.size, 0.015, 0.2, base.size),
    color: pointerColour(raw.color) ?? base.color,
    appearance: oneOf(raw.appearance, APPEARANCES, base.appearance),
    opacity: numberIn(raw.opacity, 0.1, 1, base.opacity),
    shadow: bool(raw.shadow, base.shadow),
    highlight: bool(raw.highlight, base.highlight),
    highlightColor: isColour(raw.highlightColor) ? raw.highlightColor : base.highlightColor,
    highlightSize: numberIn(raw.highlightSize, 0.015, 0.2, base.highlightSize),
    highlightStyle: oneOf(raw.highlightStyle, ["halo", "ring"], base.highlightStyle),
    hideWhenIdle: bool(raw.hideWhenIdle, base.hideWhenIdle),
    idleDelayMs: numberIn(raw.idleDelayMs, 500, 5000, base.idleDelayMs),
  };
}

/** The pointer a recording gets when its picture does not contain one. */
export const MAC_POINTER: PointerStyle = {
  ...DEFAULT_POINTER,
  enabled: true,
  appearance: "mac",
  size: 0.045,
  color: "#18181b",
};

export function readClickIndicators(value: unknown, base: ClickIndicators = DEFAULT_CLICK_INDICATORS): ClickIndicators {
  const raw = isObject(value) ? value : {};
  return {
    enabled: bool(raw.enabled, base.enabled),
    color: isColour(raw.color) ? raw.color : base.color,
    size: numberIn(raw.size, 0.02, 0.16, base.size),
    durationMs: numberIn(raw.durationMs, 200, 2000, base.durationMs),
  };
}

export function readCaptions(value: unknown, base: CaptionStyle = DEFAULT_CAPTIONS): CaptionStyle {
  const raw = isObject(value) ? value : {};
  return {
    enabled: bool(raw.enabled, base.enabled),
    size: oneOf(raw.size, ["s", "m", "l"], base.size),
    position: oneOf(raw.position, ["bottom", "top"], base.position),
    look: oneOf(raw.look, ["plate", "outline", "plain"], base.look),
    lines: raw.lines === 1 || raw.lines === 2 ? raw.lines : base.lines,
    highlight: oneOf(raw.highlight, ["off", "box", "word"], base.highlight),
    highlightColor: hexColour(raw.highlightColor) ?? base.highlightColor,
    textColor: hexColour(raw.textColor) ?? base.textColor,
    direction: oneOf(raw.direction, ["auto", "ltr", "rtl"], base.direction),
  };
}

export function readInputSounds(value: unknown, base: InputSounds = DEFAULT_INPUT_SOUNDS): InputSounds {
  const raw = isObject(value) ? value : {};
  return {
    click: bool(raw.click, base.click),
    key: bool(raw.key, base.key),
    scroll: bool(raw.scroll, base.scroll),
    zoom: bool(raw.zoom, base.zoom),
    volume: numberIn(raw.volume, 0, 1, base.volume),
  };
}

export function readZoomFeel(value: unknown, base: ZoomFeel = DEFAULT_ZOOM_FEEL): ZoomFeel {
  const raw = isObject(value) ? value : {};
  return {
    inMs: finite(raw.inMs) && raw.inMs >= 0 ? raw.inMs : base.inMs,
    outMs: finite(raw.outMs) && raw.outMs >= 0 ? raw.outMs : base.outMs,
    scale: numberIn(raw.scale, 1, 4, base.scale),
  };
}

export function readBars(value: unknown): Bars {
  const raw = isObject(value) ? value : {};
  const side = (v: unknown) => (finite(v) && v > 0 ? v : 0);
  return { top: side(raw.top), right: side(raw.right), bottom: side(raw.bottom), left: side(raw.left) };
}

export const barsAreZero = (bars: Bars) => bars.top === 0 && bars.right === 0 && bars.bottom === 0 && bars.left === 0;

/** `SET_VOICE_LEVEL`'s rule: null unless a finite gain above 0, then 0.25..16. */
export const voiceLevel = (gain: unknown): number | null => (finite(gain) && gain > 0 ? clamp(gain, 0.25, 16) : null);

/** The looks' labels, in the order the pointer panel offers them. */
export const POINTER_LABELS: Record<CursorAppearance, string> = {
  mac: "Mac",
  hand: "Hand",
  arrow: "Arrow",
  rounded: "Rounded",
  crosshair: "Crosshair",
  dot: "Dot",
  highlight: "Highlight",
};

const PICKED_COLOURS: Partial<Record<CursorAppearance, string>> = {
  mac: "#18181b",
  hand: "#ffffff",
  highlight: "#38bdf8",
};

/** The changes picking a look makes: the look, and for three of them their own colour. */
export function pickPointerLook(appearance: CursorAppearance): Partial<PointerStyle> {
  const color = PICKED_COLOURS[appearance];
  return color ? { appearance, color } : { appearance };
}

/**
 * The look drawn: a pointer that is part of the picture can only be ringed, so every other look shows as
 * "highlight" unless the capture says the pointer is not in the picture.
 */
export const drawnPointerLook = (cursor: Pick<PointerStyle, "appearance">, cursorEmbedded: boolean | undefined) =>
  cursorEmbedded === false ? cursor.appearance : "highlight";
