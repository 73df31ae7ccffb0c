// describe_recording: everything a recording's edit holds, read from its stored document and its pointer
// side file, in the words the edit tools take. Numbers are rounded so the answer reads cleanly and every
// integer field of the answer is whole; long lists stop at 500 entries and count the rest.
import { editsStore } from "../library/edits";
import { listRecordings, type RecordingRecord } from "../library/recordings";
import {
  clipEnd,
  clipSpeed,
  COLOR_SOURCE_ID,
  DEFAULT_CAPTIONS,
  newDocument,
  recordingClipId,
  STAGE_DEFAULTS,
  type Clip,
  type Overlay,
  type Sound,
  type VideoDocument,
} from "../model/document";
import type { Mark } from "../model/marks";
import { normaliseClip } from "../model/records";
import { LAYOUT_PRESETS } from "../model/stageLayout";
import { loadStored } from "../model/stored";
import { readTelemetry, telemetryClicks } from "../model/telemetry";
import { transcriptFileName } from "../model/transcripts";
import { WATERMARK_FONTS, WATERMARK_POSITIONS } from "../picture/backdrop";
import { backdropId } from "../picture/catalogue";
import type { Look } from "../picture/look";
import { isObject } from "../picture/values";
import { media } from "../runtime/os";
import { allowedKeys } from "./checks";
import { fail, TEXTS } from "./failure";
import type { Job, ToolOutcome } from "./job";

/** How many entries of each list an answer carries. */
export const LIST_LIMIT = 500;

type Out = Record<string, unknown>;

const finite = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);
const places = (digits: number) => (value: number) => {
  const scale = 10 ** digits;
  const rounded = Math.round(value * scale) / scale;
  return rounded === 0 ? 0 : rounded;
};
/** Times in whole ms; positions and sizes to 3 places; crops to 4; volumes, opacities and scales to 2. */
export const ms = (value: number) => places(0)(value);
export const at3 = places(3);
export const at4 = places(4);
export const at2 = places(2);

/** The first entries of a list and how many were left out. */
function capped<T>(list: readonly T[]): { kept: T[]; more: number } {
  return { kept: list.slice(0, LIST_LIMIT), more: Math.max(0, list.length - LIST_LIMIT) };
}

/** The members of `out` that are set: undefined members are left out. */
function defined(out: Out): Out {
  return Object.fromEntries(Object.entries(out).filter(([, value]) => value !== undefined));
}

const nonEmpty = (group: Out): Out | undefined => (Object.keys(group).length > 0 ? group : undefined);

// ---- marks, texts and pictures ----

const STYLE_WORDS: readonly [string, string, (value: number) => number][] = [
  ["fillOpacity", "fill_opacity", at2],
  ["opacity", "opacity", at2],
  ["shadowOpacity", "shadow_opacity", at2],
  ["padding", "padding", at3],
  ["radius", "radius", at3],
  ["borderWidth", "border_width", at3],
  ["shadowBlur", "shadow_blur", at3],
  ["shadowOffsetX", "shadow_offset_x", at3],
  ["shadowOffsetY", "shadow_offset_y", at3],
  ["rotation", "rotation", at3],
  ["fontWeight", "font_weight", ms],
  ["lineHeight", "line_height", at3],
  ["letterSpacing", "letter_spacing", at3],
  ["strokeWidth", "stroke_width", at3],
];
const STYLE_TEXTS: readonly [string, string][] = [
  ["fill", "fill"],
  ["borderColor", "border_color"],
  ["shadowColor", "shadow_color"],
  ["strokeColor", "stroke_color"],
  ["borderStyle", "border_style"],
  ["align", "align"],
  ["fontFamily", "font"],
];

/** A mark's or text's style fields in the tool's words; undefined when none is set. */
function styleBack(value: unknown): Out | undefined {
  if (!isObject(value)) return undefined;
  const out: Out = {};
  for (const [field, word] of STYLE_TEXTS) if (typeof value[field] === "string") out[word] = value[field];
  for (const [field, word, round] of STYLE_WORDS) if (finite(value[field])) out[word] = round(value[field]);
  if (typeof value.italic === "boolean") out.italic = value.italic;
  return nonEmpty(out);
}

function motionBack(value: unknown): Out | undefined {
  if (!isObject(value)) return undefined;
  return nonEmpty(
    defined({
      in: typeof value.in === "string" ? value.in : undefined,
      out: typeof value.out === "string" ? value.out : undefined,
      in_ms: finite(value.inMs) ? ms(value.inMs) : undefined,
      out_ms: finite(value.outMs) ? ms(value.outMs) : undefined,
    }),
  );
}

/** A mark's own settings in the tool's words, empty groups left out. */
export function markBack(mark: Mark): Out {
  const blur = isObject(mark.blur) ? mark.blur : null;
  const points = Array.isArray(mark.points) ? (mark.points as { x: number; y: number }[]) : null;
  return defined({
    thickness: mark.kind !== "image" && finite(mark.thickness) ? at3(mark.thickness) : undefined,
    style: styleBack(mark.style),
    points: mark.kind === "pen" && points ? points.map((p) => ({ x: at3(p.x), y: at3(p.y) })) : undefined,
    blur:
      mark.kind === "blur" && blur
        ? defined({
            mode: blur.mode,
            shape: blur.shape,
            strength: finite(blur.strength) ? at3(blur.strength) : undefined,
          })
        : undefined,
    arrow:
      mark.kind === "arrow"
        ? defined({
            variant: mark.variant,
            bend: finite(mark.bend) ? at3(mark.bend) : undefined,
            rotation: finite(mark.rotation) ? at3(mark.rotation) : undefined,
          })
        : undefined,
    zoom: mark.kind === "magnify" && finite(mark.zoom) ? at2(mark.zoom) : undefined,
    number: mark.kind === "step" ? (finite(mark.index) ? Math.round(mark.index) : 1) : undefined,
  });
}

const num = (value: unknown, round: (v: number) => number, fallback = 0) => round(finite(value) ? value : fallback);

function markOut(mark: Mark): Out {
  return defined({
    id: mark.id,
    kind: mark.kind === "image" ? "picture" : mark.kind,
    start_ms: num(mark.startMs, ms),
    end_ms: num(mark.endMs, ms),
    x: num(mark.x, at3),
    y: num(mark.y, at3),
    width: num(mark.width, at3),
    height: num(mark.height, at3),
    color: typeof mark.color === "string" ? mark.color : undefined,
    ...markBack(mark),
    motion: motionBack(mark.motion),
  });
}

function textOut(overlay: Overlay): Out {
  return defined({
    id: overlay.id,
    text: overlay.text,
    start_ms: ms(overlay.startMs),
    end_ms: ms(overlay.endMs),
    x: at3(overlay.x),
    y: at3(overlay.y),
    font_size: at3(overlay.fontSize),
    color: overlay.color,
    background: overlay.background === "transparent" || overlay.background === "" ? "none" : overlay.background,
    screen_fixed: overlay.screenFixed,
    style: styleBack(overlay.style),
    motion: motionBack(overlay.motion),
  });
}

function pictureOut(overlay: Overlay): Out {
  return {
    id: overlay.id,
    start_ms: ms(overlay.startMs),
    end_ms: ms(overlay.endMs),
    x: at3(overlay.x),
    y: at3(overlay.y),
    width: at3(overlay.image?.width ?? 0),
    picture: true,
  };
}

// ---- the look ----

function cropOut(value: unknown): Out | undefined {
  if (!isObject(value) || !finite(value.x) || !finite(value.y) || !finite(value.width) || !finite(value.height))
    return undefined;
  return { x: at4(value.x), y: at4(value.y), width: at4(value.width), height: at4(value.height) };
}

function pointOut(value: unknown): Out | undefined {
  return isObject(value) && finite(value.x) && finite(value.y) ? { x: at3(value.x), y: at3(value.y) } : undefined;
}

function gradientOut(look: Look): Out {
  const stops = Array.isArray(look.gradientStops) ? (look.gradientStops as Record<string, unknown>[]) : [];
  const lights = Array.isArray(look.gradientLights) ? (look.gradientLights as Record<string, unknown>[]) : [];
  return {
    angle: num(look.gradientAngle, at3),
    stops: stops.map((s) => ({ color: String(s.color), position: num(s.position, at3) })),
    lights: lights.map((l) =>
      defined({
        color: String(l.color),
        x: num(l.x, at3),
        y: num(l.y, at3),
        size: num(l.size, at3),
        stretch: finite(l.stretch) ? at3(l.stretch) : undefined,
      }),
    ),
  };
}

/** The backdrop as an id, with the custom colour, gradient or picture it holds when it is none of the list. */
export function backdropOut(look: Look): Out {
  const id = backdropId(look);
  const custom = id === "custom";
  const picture = look.type === "image";
  return defined({
    backdrop: id,
    backdrop_color:
      custom && (look.type === "solid" || look.type === "custom_solid") ? String(look.solidColor) : undefined,
    gradient: custom && (look.type === "custom_gradient" || look.type === "gradient") ? gradientOut(look) : undefined,
    dim: picture ? num(look.imageDim, at2) : undefined,
    image: custom && picture ? true : undefined,
  });
}

function styleOut(doc: VideoDocument): Out {
  const look = doc.style;
  return {
    on: doc.styleEnabled,
    ...backdropOut(look),
    padding: num(look.paddingAll, ms),
    radius: num(look.borderRadius, ms),
    shadow: String(look.shadowStyle),
    frame: String(look.windowFrame),
  };
}

function canvasOut(doc: VideoDocument): Out {
  const look = doc.style;
  const stage = doc.stage ?? {};
  return defined({
    shape: String(look.aspectRatio),
    fit: typeof look.canvasFit === "string" ? look.canvasFit : "fit",
    focus: pointOut(stage.canvasFocus) ?? pointOut(look.canvasFocus),
    black_edges: doc.letterboxEnabled,
    border: typeof look.cardBorder === "string" ? look.cardBorder : "none",
    shadow_color: typeof look.shadowColor === "string" ? look.shadowColor : undefined,
    shadow_opacity: finite(look.shadowOpacity) ? at2(look.shadowOpacity) : undefined,
    shadow_blur: finite(look.shadowBlur) ? at3(look.shadowBlur) : undefined,
    shadow_distance: finite(look.shadowDistance) ? at3(look.shadowDistance) : undefined,
    shadow_angle: finite(look.shadowAngle) ? at3(look.shadowAngle) : undefined,
  });
}

function fontWord(font: unknown): string {
  const names = Object.keys(WATERMARK_FONTS);
  const place = names.findIndex((name) => name === font || WATERMARK_FONTS[name] === font);
  return place < 0 ? "sans" : names[place].toLowerCase();
}

function watermarkOut(look: Look): Out {
  const [px, py] = WATERMARK_POSITIONS[String(look.watermarkPosition)] ?? WATERMARK_POSITIONS["bottom-right"];
  const placed = finite(look.watermarkX) && finite(look.watermarkY);
  const logo = typeof look.watermarkImage === "string" && look.watermarkImage !== "";
  return defined({
    on: look.includeWatermark === true,
    text: typeof look.watermarkText === "string" ? look.watermarkText : "",
    x: at3(placed ? (look.watermarkX as number) : px),
    y: at3(placed ? (look.watermarkY as number) : py),
    size: num(look.watermarkSize, ms, 12),
    opacity: num(look.watermarkOpacity, ms, 35),
    color: typeof look.watermarkColor === "string" ? look.watermarkColor : "#ffffff",
    font: fontWord(look.watermarkFont),
    logo,
    logo_size: logo ? num(look.watermarkImageSize, at3, 0.15) : undefined,
  });
}

// ---- the timeline ----

function soundOut(sound: Sound): Out {
  return defined({
    id: sound.id,
    name: sound.name,
    start_ms: ms(sound.startMs),
    end_ms: ms(sound.startMs + sound.durationMs),
    volume: at2(sound.volume),
    muted: sound.muted === true,
    fade_in_ms: ms(sound.fadeInMs),
    fade_out_ms: ms(sound.fadeOutMs),
    voice_over: sound.voiceOver === true ? true : undefined,
    sync_ms: sound.voiceOver === true ? ms(sound.syncMs ?? 0) : undefined,
  });
}

function clipOut(clip: Clip, transcribed: ReadonlySet<string>): Out {
  const colour = clip.sourceId === COLOR_SOURCE_ID;
  const stage = isObject(clip.stage) ? clip.stage : {};
  const fill = colour && clip.fill ? backdropOut(clip.fill) : {};
  const fillOut = colour
    ? defined({ backdrop: fill.backdrop, color: fill.backdrop_color, gradient: fill.gradient, dim: fill.dim })
    : {};
  return defined({
    id: clip.id,
    kind: colour ? "color" : "footage",
    name: colour ? (clip.name ?? "") : undefined,
    ...fillOut,
    start_ms: ms(clip.startMs),
    end_ms: ms(clipEnd(clip)),
    speed: at2(clipSpeed(clip)),
    volume: at2(clip.volume ?? 1),
    muted: clip.muted,
    fade_in_ms: ms(clip.fadeInMs),
    fade_out_ms: ms(clip.fadeOutMs),
    transition_in: clip.fadeInMs > 0 ? clip.transitionIn || "fade" : undefined,
    transition_out: clip.fadeOutMs > 0 ? clip.transitionOut || "fade" : undefined,
    show_camera: typeof stage.camera === "boolean" ? stage.camera : undefined,
    show_screen: typeof stage.screen === "boolean" ? stage.screen : undefined,
    screen_crop: cropOut(stage.screenCrop),
    camera_crop: cropOut(stage.cameraCrop),
    transcribed: colour ? undefined : transcribed.has(clip.sourceId),
  });
}

function lanesOut(doc: VideoDocument, transcribed: ReadonlySet<string>): { lanes: Out[]; moreClips: number } {
  let room = LIST_LIMIT;
  let moreClips = 0;
  const lanes = doc.lanes.map((lane) => {
    const kept = lane.clips.slice(0, room);
    room -= kept.length;
    moreClips += lane.clips.length - kept.length;
    return { id: lane.id, name: lane.name, clips: kept.map((clip) => clipOut(clip, transcribed)) };
  });
  return { lanes, moreClips };
}

// ---- the camera ----

function layoutWord(stage: Record<string, unknown>): string {
  if (stage.mode !== "grid") return "bubble";
  const split = isObject(stage.split) ? stage.split : {};
  const found = LAYOUT_PRESETS.find(
    (preset) =>
      preset.orientation === split.orientation &&
      preset.cameraFirst === (split.cameraFirst === true) &&
      finite(split.cameraShare) &&
      Math.abs(preset.cameraShare - split.cameraShare) <= 0.01,
  );
  return found ? found.id : "custom";
}

function cameraOut(doc: VideoDocument, present: boolean): Out {
  const stage: Record<string, unknown> = { ...STAGE_DEFAULTS, ...(doc.stage ?? {}) };
  const webcam = doc.webcam;
  const box = isObject(stage.cameraBox) ? stage.cameraBox : null;
  const place =
    box && finite(box.x) && finite(box.y) && finite(box.width)
      ? { x: box.x, y: box.y, size: box.width }
      : { x: webcam.x, y: webcam.y, size: webcam.size };
  return defined({
    present,
    on: present && webcam.enabled,
    layout: layoutWord(stage),
    placement: typeof stage.cameraPlacement === "string" ? stage.cameraPlacement : "beside",
    bubble: {
      x: at3(place.x),
      y: at3(place.y),
      size: at3(place.size),
      shape: webcam.shape,
      mirrored: webcam.mirrored,
      border_width: at3(webcam.borderWidth),
      border_color: webcam.borderColor,
      shadow: webcam.shadowStyle,
    },
    crop: cropOut(stage.cameraCrop),
    sync_ms: ms(doc.webcamSyncMs),
  });
}

// ---- the answer ----

export interface DescribeInputs {
  record: RecordingRecord;
  /** The stored edit record (`edits` and `history`), or undefined when none is stored. */
  stored: unknown;
  /** The pointer side file as text or parsed JSON, or null when there is none. */
  telemetry: unknown;
  cameraPresent: boolean;
  /** The footage sources that have a transcript. */
  transcribed: ReadonlySet<string>;
}

/**
 * The stored edit read over a new document of the recording's id and length. A document that holds no
 * clip of the recording yet gets the clip of the whole recording on its first lane, as the editor makes
 * it on opening, so the clip ids answered are the ones the timeline tools will find.
 */
export function describedDocument(record: RecordingRecord, stored: unknown): VideoDocument {
  const length = finite(record.durationMs) ? Math.max(0, record.durationMs) : 0;
  const base = newDocument(record.id, length);
  const edits = isObject(stored) ? stored.edits : undefined;
  const doc = isObject(edits) ? loadStored(edits, record.id, base) : base;
  const holds = doc.lanes.some((lane) => lane.clips.some((clip) => clip.sourceId === record.id));
  if (holds || length <= 0 || doc.lanes.length === 0) return doc;
  const whole = normaliseClip({
    id: recordingClipId(record.id),
    sourceId: record.id,
    startMs: 0,
    offsetMs: 0,
    durationMs: length,
    muted: false,
    fadeInMs: 0,
    fadeOutMs: 0,
    transitionIn: "fade",
    transitionOut: "fade",
  });
  const [first, ...rest] = doc.lanes;
  return { ...doc, lanes: [{ ...first, clips: [whole, ...first.clips] }, ...rest] };
}

function clicksOut(telemetry: unknown): { clicks: Out[]; moreClicks: number } {
  const read = readTelemetry(telemetry);
  const clicks: Out[] = [];
  for (const click of telemetryClicks(read)) {
    let viewport = read.viewports[0];
    for (const v of read.viewports) if (v.t <= click.t) viewport = v;
    if (!viewport || !(viewport.innerWidth > 0 && viewport.innerHeight > 0)) continue;
    const x = click.x / viewport.innerWidth;
    const y = click.y / viewport.innerHeight;
    if (x < 0 || x > 1 || y < 0 || y > 1) continue;
    clicks.push({ t_ms: ms(click.t), x: at3(x), y: at3(y), hint: click.hint === true });
  }
  const { kept, more } = capped(clicks);
  return { clicks: kept, moreClicks: more };
}

/** The whole answer of describe_recording, from what was read for it. */
export function describe(inputs: DescribeInputs): Out {
  const { record } = inputs;
  const doc = describedDocument(record, inputs.stored);
  const opened = isObject(inputs.stored) && isObject(inputs.stored.edits);
  const marks = capped(doc.annotations);
  const texts = capped(doc.overlays.filter((o) => !o.image));
  const pictures = capped(doc.overlays.filter((o) => o.image));
  const captions = doc.captions ?? DEFAULT_CAPTIONS;
  const lengthMs = doc.durationMs;
  const stage = doc.stage ?? {};
  return defined({
    id: record.id,
    name: record.label || "Recording",
    durationMs: ms(finite(record.durationMs) ? record.durationMs : 0),
    width: ms(finite(record.width) ? record.width : 0),
    height: ms(finite(record.height) ? record.height : 0),
    opened,
    style: styleOut(doc),
    canvas: canvasOut(doc),
    zoom: {
      on: doc.zoomEnabled,
      zooms: doc.zooms.map((z) => ({
        id: z.id,
        start_ms: ms(z.startMs),
        end_ms: ms(z.endMs),
        x: at3(z.cx),
        y: at3(z.cy),
        scale: at2(z.scale),
      })),
    },
    shades: doc.shades.map((s) => ({
      id: s.id,
      start_ms: ms(s.startMs),
      end_ms: ms(s.endMs),
      sides: [...s.sides],
      color: s.color,
      strength: at2(s.strength),
      reach: at2(s.reach),
    })),
    cursor: {
      editable: record.capture?.cursorEmbedded === false,
      visible: doc.cursor.enabled,
      style: doc.cursor.appearance,
      size: at3(doc.cursor.size),
      hide_when_idle: doc.cursor.hideWhenIdle,
      idle_delay_ms: ms(doc.cursor.idleDelayMs),
      color: doc.cursor.color,
      opacity: at2(doc.cursor.opacity),
      shadow: doc.cursor.shadow,
      highlight: doc.cursor.highlight,
      highlight_color: doc.cursor.highlightColor,
      highlight_size: at3(doc.cursor.highlightSize),
      highlight_style: doc.cursor.highlightStyle,
    },
    ripples: doc.clickIndicators.enabled,
    ripple_style: {
      color: doc.clickIndicators.color,
      size: at3(doc.clickIndicators.size),
      duration_ms: ms(doc.clickIndicators.durationMs),
    },
    trim: { start_ms: ms(doc.trimStartMs), end_ms: ms(doc.trimEndMs > 0 ? doc.trimEndMs : lengthMs) },
    screen_crop: cropOut(stage.screenCrop),
    ...clicksOut(inputs.telemetry),
    sounds: doc.audioClips.map(soundOut),
    project_speed: at2(doc.speed ?? 1),
    recording_volume: at2(doc.recordingVolume),
    recording_muted: doc.recordingMuted,
    voice_level: doc.voiceLevel !== null,
    marks: marks.kept.map(markOut),
    moreMarks: marks.more,
    texts: texts.kept.map(textOut),
    moreTexts: texts.more,
    pictures: pictures.kept.map(pictureOut),
    morePictures: pictures.more,
    ...lanesOut(doc, inputs.transcribed),
    camera: cameraOut(doc, inputs.cameraPresent),
    captions: {
      on: captions.enabled,
      size: captions.size,
      position: captions.position,
      look: captions.look,
      lines: captions.lines,
      highlight: captions.highlight,
      highlight_color: captions.highlightColor,
      text_color: captions.textColor,
      direction: captions.direction ?? "auto",
      transcribed: inputs.transcribed.size > 0,
    },
    watermark: watermarkOut(doc.style),
  });
}

// ---- reading what the answer needs ----

const exists = async (name: string) => (await media.stat(name).catch(() => null)) !== null;

/** The footage sources of the document (the recording's own first) that have a stored transcript. */
async function transcribedSources(doc: VideoDocument): Promise<Set<string>> {
  const used = new Set<string>();
  for (const lane of doc.lanes)
    for (const clip of lane.clips) if (clip.sourceId !== COLOR_SOURCE_ID) used.add(clip.sourceId);
  const sources = [...used];
  const found = await Promise.all(sources.map((source) => exists(transcriptFileName(doc.recordingId, source))));
  return new Set(sources.filter((_, at) => found[at]));
}

async function sideFile(id: string): Promise<unknown> {
  const bytes = await media.read(`${id}.telemetry.json`).catch(() => null);
  return bytes ? new TextDecoder().decode(bytes) : null;
}

export async function describeRecording(job: Job): Promise<ToolOutcome> {
  const args = allowedKeys(job.args, ["id"]);
  if (typeof args.id !== "string" || args.id === "") fail("invalid");
  const id = args.id;
  const record = (await listRecordings()).find((r) => r.id === id && r.pending !== true);
  if (!record) fail("not_found", TEXTS.noRecording);
  const stored = (await editsStore.get("recording", [id])).get(id);
  const doc = describedDocument(record, stored);
  const [telemetry, cameraPresent, transcribed] = await Promise.all([
    sideFile(id),
    (async () => (await exists(`${id}.cam.mp4`)) || (await exists(`${id}.cam.webm`)))(),
    transcribedSources(doc),
  ]);
  return { result: describe({ record, stored, telemetry, cameraPresent, transcribed }) };
}
