// An assistant's edit request turned into the video editor's actions, which the editor applies as one
// step of its undo history. The agent page has checked every argument; what is checked here is what
// only the open document knows.
import { makeId, TRANSITIONS, type Action } from "../video";
import { FILL_FIELDS, NEW_SHADE, shadeValues } from "../../model/records";
import {
  COLOR_SOURCE_ID,
  findClip,
  importedName,
  timelineEnd as timelineEndOf,
  type VideoDocument,
  type ZoomFeel,
} from "../../model/document";
import { layoutStageFields } from "../../model/stageLayout";
import type { Zoom } from "../../model/document";

/** A refusal the studio answers with its text. */
export class EditRefusal extends Error {
  constructor(
    message: string,
    readonly code: "failed" | "invalid" = "failed",
  ) {
    super(message);
    this.name = "EditRefusal";
  }
}

export const STEP_TEXTS = {
  embeddedPointer: "This recording's pointer is part of the picture, so its cursor cannot be restyled.",
  markOrText: "There is no mark or text with that id. describe_recording lists them.",
  forKind: "That setting is not one this kind of mark has.",
  sound: "There is no sound with that id. describe_recording lists them.",
  zoom: "There is no zoom with that id. describe_recording lists them.",
  shade: "There is no shade with that id. describe_recording lists them.",
  clip: "There is no clip with that id. describe_recording lists them.",
  lane: "There is no lane with that id. describe_recording lists them.",
  colourClip: "Only a colour clip takes a fill.",
  nameColourOnly: "Only a colour clip has a name.",
  syncVoiceOnly: "Only a voice-over takes sync_ms. describe_recording marks one voice_over.",
  noCamera: "This recording has no camera.",
  cameraLoading: "The studio has not loaded the camera yet. Try again in a moment.",
  dimWallpaper: "style.dim darkens a wallpaper or the person's own picture; this backdrop is a colour or gradient.",
  wallpaperUnreadable:
    "Vestrolux could not read that picture as a wallpaper. Ask the person for a png, jpg, gif or webp.",
  audio: "That audio file could not be read. Try an MP3, WAV, M4A, or OGG file.",
  picture: "That picture could not be opened. Try a PNG, JPEG, GIF or WebP file.",
  transition:
    "A transition is one of the Effects panel's: cross-dissolve, cross-blur, fade, white, spin-in, circle-open, wipe-left, slide-left, cube, mosaic and the others it lists.",
} as const;

export interface BuiltSteps {
  steps: Action[];
  /** The recording's new name, set in the library after the steps. */
  name?: string;
  /** What the steps created, each with its kind and id. */
  added: { kind: string; id: string }[];
  /** The id of the sound the steps add. */
  sound?: string;
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);
const finite = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

/** The parts of a request this editor applies; a request naming any other part is refused whole. */
const KNOWN = new Set([
  "styling",
  "blackEdges",
  "name",
  "trim",
  "zoom",
  "shades",
  "cursor",
  "ripples",
  "rippleStyle",
  "annotate",
  "timeline",
  "camera",
  "style",
  "customGradient",
  "backdropImage",
  "canvas",
  "canvasFocus",
  "watermark",
  "watermarkLogo",
  "clipId",
  "screenCrop",
  "screenCropShape",
  "sound",
]);

/** What the studio read for a request before building its steps; absent on the first, checking pass. */
export interface StepResources {
  /** The backdrop picture as a data: URL. */
  backdropImage?: string;
  /** The watermark's logo as a data: URL, or null to take it away. */
  watermarkLogo?: string | null;
  /** The zooms the recording's clicks give. */
  clickZooms?: Zoom[];
  /** The added sound, written beside the recording under its id, and its decoded length. */
  sound?: ReadSound;
  /** The recording's measured voice gain. */
  voiceGain?: number;
  /** Colour-clip fill pictures by the request's own key, as data: URLs. */
  fillPictures?: Map<string, string>;
  /** The camera picture's size in pixels, once known. */
  cameraSize?: { width: number; height: number };
  /** Pictures to place, as overlay pictures kept beside the recording, by their order in the request. */
  placedPictures?: { id: string; name: string; aspect: number }[];
}

export interface StepContext {
  /** The recording's pointer is drawn by the editor rather than part of the picture. */
  cursorEditable: boolean;
  /** How the document's zooms ease in and out. */
  zoomFeel: ZoomFeel;
  /** The document as it is now: which ids are marks and which are texts. */
  present?: VideoDocument;
  resources?: StepResources;
}

/** The fields only one kind of mark has, by the kind. */
const OWN_FIELDS: Record<string, string> = {
  points: "pen",
  blur: "blur",
  variant: "arrow",
  bend: "arrow",
  zoom: "magnify",
  index: "step",
};

const list = (value: unknown): Record<string, unknown>[] => (Array.isArray(value) ? value.filter(isObject) : []);
const withoutKeys = (record: Record<string, unknown>, keys: readonly string[]) =>
  Object.fromEntries(Object.entries(record).filter(([key]) => !keys.includes(key)));

/** The box a mark is added with: a pen's points' bounds, else its own box over the editor's defaults. */
function markRect(item: Record<string, unknown>) {
  const points = list(item.points) as { x: number; y: number }[];
  if (points.length > 0) {
    const xs = points.map((p) => p.x);
    const ys = points.map((p) => p.y);
    const [x, y] = [Math.min(...xs), Math.min(...ys)];
    return { x, y, width: Math.max(...xs) - x, height: Math.max(...ys) - y };
  }
  const or = (value: unknown, fallback: number) => (finite(value) ? value : fallback);
  return { x: or(item.x, 0.3), y: or(item.y, 0.3), width: or(item.width, 0.4), height: or(item.height, 0.25) };
}

/** Marks and texts added, changed and removed, each change merged over the item's own style. */
function annotateSteps(
  annotate: Record<string, unknown>,
  doc: VideoDocument | undefined,
  built: BuiltSteps,
  resources: StepResources | undefined,
): void {
  const { steps, added } = built;
  let pictureAt = 0;
  for (const item of list(annotate.add)) {
    if (item.kind === "picture") {
      const placed = resources?.placedPictures?.[pictureAt++];
      const id = placed?.id ?? makeId("image");
      const aspect = placed && placed.aspect > 0 ? placed.aspect : 1;
      const name = importedName(placed?.name ?? "", "Picture");
      steps.push({ type: "ADD_IMAGE_OVERLAY", id, name, image: { width: 0.3, aspect }, atMs: item.startMs as number });
      const changes = pick(item, ["startMs", "endMs", "x", "y", "motion"]);
      if (finite(item.width)) changes.image = { width: item.width, aspect };
      steps.push({ type: "UPDATE_OVERLAY", id, changes });
      added.push({ kind: "image", id });
      continue;
    }
    if (item.kind === "text") {
      const id = makeId("text");
      steps.push(
        { type: "ADD_OVERLAY", atMs: item.startMs as number, id },
        { type: "UPDATE_OVERLAY", id, changes: withoutKeys(item, ["kind"]) },
      );
      added.push({ kind: "text", id });
      continue;
    }
    const id = makeId("mark");
    const kind = String(item.kind);
    steps.push({
      type: "ADD_ANNOTATION",
      id,
      kind,
      atMs: item.startMs as number,
      rect: markRect(item),
      ...(Array.isArray(item.points) ? { points: item.points as { x: number; y: number }[] } : {}),
      ...(typeof item.color === "string" ? { color: item.color } : {}),
      ...(typeof item.variant === "string" ? { variant: item.variant } : {}),
      ...(isObject(item.style) ? { style: item.style } : {}),
      ...(isObject(item.motion) ? { motion: item.motion } : {}),
    });
    const rest = withoutKeys(item, [
      "kind",
      "points",
      "color",
      "variant",
      "style",
      "motion",
      "x",
      "y",
      "width",
      "height",
    ]);
    steps.push({ type: "UPDATE_ANNOTATION", id, changes: rest });
    added.push({ kind: "mark", id });
  }
  const marks = doc?.annotations ?? [];
  const texts = doc?.overlays ?? [];
  for (const item of list(annotate.change)) {
    const id = String(item.id);
    const mark = marks.find((m) => m.id === id);
    const text = texts.find((o) => o.id === id);
    if (mark) {
      const changes = isObject(item.mark) ? item.mark : null;
      if (!changes) throw new EditRefusal(STEP_TEXTS.forKind);
      for (const key of Object.keys(changes))
        if (Object.hasOwn(OWN_FIELDS, key) && OWN_FIELDS[key] !== mark.kind) throw new EditRefusal(STEP_TEXTS.forKind);
      const merged: Record<string, unknown> = { ...changes };
      if (isObject(changes.style)) merged.style = { ...(isObject(mark.style) ? mark.style : {}), ...changes.style };
      if (isObject(changes.blur)) merged.blur = { ...(isObject(mark.blur) ? mark.blur : {}), ...changes.blur };
      steps.push({ type: "UPDATE_ANNOTATION", id, changes: merged });
    } else if (text) {
      const changes = isObject(item.text) ? item.text : null;
      if (!changes) throw new EditRefusal(STEP_TEXTS.forKind);
      const merged: Record<string, unknown> = { ...changes };
      if (isObject(changes.style)) merged.style = { ...(text.style ?? {}), ...changes.style };
      steps.push({ type: "UPDATE_OVERLAY", id, changes: merged });
    } else throw new EditRefusal(STEP_TEXTS.markOrText);
  }
  for (const value of Array.isArray(annotate.remove) ? annotate.remove : []) {
    const id = String(value);
    if (marks.some((m) => m.id === id)) steps.push({ type: "DELETE_ANNOTATION", id });
    else if (texts.some((o) => o.id === id)) steps.push({ type: "DELETE_OVERLAY", id });
    else throw new EditRefusal(STEP_TEXTS.markOrText);
  }
}

/** A zoom segment as the editor keeps it, easing in and out as the document's other zooms do. */
function zoomOf(segment: Record<string, unknown>, feel: ZoomFeel) {
  const startMs = segment.startMs as number;
  const endMs = segment.endMs as number;
  const holdMs = Math.min(endMs, startMs + feel.inMs);
  const releaseMs = Math.max(holdMs, endMs - feel.outMs);
  return { id: makeId("zoom"), startMs, holdMs, releaseMs, endMs, scale: segment.scale, cx: segment.x, cy: segment.y };
}

const TRANSITION_IDS = new Set(TRANSITIONS.map((t) => t.id));
const pick = (record: Record<string, unknown>, keys: readonly string[]) =>
  Object.fromEntries(keys.filter((key) => record[key] !== undefined).map((key) => [key, record[key]]));

/** The project's levels and speed, lanes, colour clips, clips, zooms, shades and sounds, by id. */
function timelineSteps(
  timeline: Record<string, unknown>,
  doc: VideoDocument | undefined,
  built: BuiltSteps,
  resources: StepResources | undefined,
): void {
  const { steps, added } = built;
  const need = (found: boolean, text: string) => {
    if (!found) throw new EditRefusal(text);
  };
  if (finite(timeline.projectSpeed)) steps.push({ type: "SET_PROJECT_SPEED", speed: timeline.projectSpeed });
  if (finite(timeline.recordingVolume)) steps.push({ type: "SET_RECORDING_VOLUME", volume: timeline.recordingVolume });
  if (typeof timeline.recordingMuted === "boolean")
    steps.push({ type: "SET_RECORDING_MUTED", muted: timeline.recordingMuted });
  if (timeline.voiceLevel === false) steps.push({ type: "SET_VOICE_LEVEL", gain: null });
  // The first pass has not measured the voice; any gain stands in for the check.
  if (timeline.voiceLevel === true) steps.push({ type: "SET_VOICE_LEVEL", gain: resources?.voiceGain ?? 1 });
  /** A fill naming a picked picture takes the picture read for it. */
  const fillOf = (item: Record<string, unknown>, key: string) => {
    if (!isObject(item.fill) || !isObject(item.fill.picked)) return item.fill;
    const rest = withoutKeys(item.fill, ["picked"]);
    return { ...rest, type: "image", imageId: resources?.fillPictures?.get(key) ?? "data:image/png;base64," };
  };
  const lanes = doc?.lanes ?? [];
  for (const item of list(timeline.lanes)) {
    if (item.add === true) {
      const id = makeId("lane");
      steps.push({ type: "ADD_LANE", id });
      added.push({ kind: "lane", id });
      continue;
    }
    const laneId = String(item.id);
    need(
      lanes.some((lane) => lane.id === laneId),
      STEP_TEXTS.lane,
    );
    if (item.remove === true) steps.push({ type: "REMOVE_LANE", laneId });
    else steps.push({ type: "MOVE_LANE", laneId, direction: item.move === "down" ? "down" : "up" });
  }
  for (const [at, item] of list(timeline.colorClips).entries()) {
    const laneId = String(item.laneId);
    need(
      lanes.some((lane) => lane.id === laneId),
      STEP_TEXTS.lane,
    );
    const clipId = makeId("clip");
    const atMs = item.atMs as number;
    steps.push({ type: "ADD_COLOR_CLIP", laneId, atMs, id: clipId });
    if (finite(item.durationMs)) steps.push({ type: "TRIM_CLIP", clipId, edge: "end", ms: atMs + item.durationMs });
    const changes = pick(item, ["name"]);
    if (item.fill !== undefined) changes.fill = fillOf(item, `colorClips.${at}`);
    steps.push({ type: "UPDATE_CLIP", clipId, changes });
    added.push({ kind: "color_clip", id: clipId });
  }
  for (const [at, item] of list(timeline.clips).entries()) {
    const clipId = String(item.id);
    const found = doc ? findClip(doc.lanes, clipId) : null;
    need(found !== null, STEP_TEXTS.clip);
    const colour = found?.clip.sourceId === COLOR_SOURCE_ID;
    if (item.remove !== undefined) {
      steps.push({ type: item.remove === "ripple" ? "RIPPLE_DELETE_CLIP" : "REMOVE_CLIP", clipId });
      continue;
    }
    for (const key of ["transitionIn", "transitionOut"])
      if (item[key] !== undefined && !(typeof item[key] === "string" && TRANSITION_IDS.has(item[key])))
        throw new EditRefusal(STEP_TEXTS.transition, "invalid");
    if (item.fill !== undefined && !colour) throw new EditRefusal(STEP_TEXTS.colourClip);
    if (item.name !== undefined && !colour) throw new EditRefusal(STEP_TEXTS.nameColourOnly);
    const changes = pick(item, ["volume", "muted", "fadeInMs", "fadeOutMs", "transitionIn", "transitionOut"]);
    if (item.fill !== undefined) changes.fill = fillOf(item, `clips.${at}`);
    // An empty name clears it.
    if (item.name !== undefined) changes.name = item.name === "" ? undefined : item.name;
    if (Object.keys(changes).length > 0) steps.push({ type: "UPDATE_CLIP", clipId, changes });
    if (finite(item.speed)) steps.push({ type: "SET_CLIP_SPEED", clipIds: [clipId], speed: item.speed });
    if (finite(item.splitAtMs)) steps.push({ type: "SPLIT_CLIP", clipId, atMs: item.splitAtMs });
  }
  for (const item of list(timeline.zooms)) {
    const id = String(item.id);
    need(doc?.zooms.some((zoom) => zoom.id === id) ?? false, STEP_TEXTS.zoom);
    if (item.remove === true) {
      steps.push({ type: "DELETE_ZOOM", id });
      continue;
    }
    if (finite(item.startMs)) steps.push({ type: "RESIZE_ZOOM", id, edge: "start", ms: item.startMs });
    if (finite(item.endMs)) steps.push({ type: "RESIZE_ZOOM", id, edge: "end", ms: item.endMs });
    const changes = pick(item, ["cx", "cy", "scale"]);
    if (Object.keys(changes).length > 0) steps.push({ type: "UPDATE_ZOOM", id, changes });
    if (finite(item.easeInMs)) steps.push({ type: "SET_ZOOM_EASING", id, edge: "in", ms: item.easeInMs });
    if (finite(item.easeOutMs)) steps.push({ type: "SET_ZOOM_EASING", id, edge: "out", ms: item.easeOutMs });
  }
  for (const item of list(timeline.shades)) {
    const id = String(item.id);
    const shade = doc?.shades.find((s) => s.id === id);
    need(shade !== undefined, STEP_TEXTS.shade);
    if (item.remove === true) {
      steps.push({ type: "DELETE_SHADE", id });
      continue;
    }
    if (finite(item.startMs) && finite(item.endMs) && shade) {
      steps.push({ type: "MOVE_SHADE", id, deltaMs: item.startMs - shade.startMs });
      steps.push({ type: "RESIZE_SHADE", id, edge: "end", ms: item.endMs });
    } else if (finite(item.startMs)) steps.push({ type: "RESIZE_SHADE", id, edge: "start", ms: item.startMs });
    else if (finite(item.endMs)) steps.push({ type: "RESIZE_SHADE", id, edge: "end", ms: item.endMs });
    const changes = pick(item, ["sides", "color", "strength", "reach"]);
    if (Object.keys(changes).length > 0) steps.push({ type: "UPDATE_SHADE", id, changes });
  }
  for (const item of list(timeline.sounds)) {
    const id = String(item.id);
    const sound = doc?.audioClips.find((a) => a.id === id);
    need(sound !== undefined, STEP_TEXTS.sound);
    if (item.remove === true) {
      steps.push({ type: "DELETE_AUDIO", id });
      continue;
    }
    if (finite(item.startMs) && sound) steps.push({ type: "MOVE_AUDIO", id, deltaMs: item.startMs - sound.startMs });
    if (finite(item.trimStartMs)) steps.push({ type: "RESIZE_AUDIO", id, edge: "start", ms: item.trimStartMs });
    if (finite(item.endMs)) steps.push({ type: "RESIZE_AUDIO", id, edge: "end", ms: item.endMs });
    const changes = pick(item, ["volume", "muted", "fadeInMs", "fadeOutMs"]);
    if (Object.keys(changes).length > 0) steps.push({ type: "UPDATE_AUDIO", id, changes });
    if (finite(item.syncMs)) {
      if (sound?.voiceOver !== true) throw new EditRefusal(STEP_TEXTS.syncVoiceOnly);
      steps.push({ type: "SET_SOUND_SYNC", id, ms: item.syncMs });
    }
    if (finite(item.splitAtMs)) steps.push({ type: "SPLIT_AUDIO", id, atMs: item.splitAtMs });
  }
}

/** The stage fields a layout word stands for; the page has checked the word. */
const layoutFields = (layout: unknown): Record<string, unknown> =>
  layoutStageFields(layout) ??
  (() => {
    throw new EditRefusal("");
  })();

/** The bubble's look and place, the layout and placement (the project's or one clip's), and the sync. */
function cameraSteps(
  camera: Record<string, unknown>,
  doc: VideoDocument | undefined,
  built: BuiltSteps,
  resources: StepResources | undefined,
): void {
  const { steps } = built;
  if (!doc?.hasWebcam) throw new EditRefusal(STEP_TEXTS.noCamera);
  const cropped = camera.cameraCrop !== undefined || typeof camera.cameraCropShape === "string";
  const shaped = typeof camera.cameraCropShape === "string";
  if (shaped && !resources?.cameraSize) throw new EditRefusal(STEP_TEXTS.cameraLoading);
  const cameraCrop = (current: unknown) =>
    fittedCrop(
      camera.cameraCrop === undefined ? undefined : asCrop(camera.cameraCrop),
      asCrop(current),
      camera.cameraCropShape as string | undefined,
      resources?.cameraSize?.width ?? 0,
      resources?.cameraSize?.height ?? 0,
    );
  const webcam = { ...(isObject(camera.bubble) ? camera.bubble : {}), ...(isObject(camera.box) ? camera.box : {}) };
  if (Object.keys(webcam).length > 0) steps.push({ type: "UPDATE_WEBCAM", changes: webcam });
  const stage: Record<string, unknown> = camera.layout !== undefined ? layoutFields(camera.layout) : {};
  if (typeof camera.placement === "string") stage.cameraPlacement = camera.placement;
  if (typeof camera.clipId === "string") {
    const found = findClip(doc.lanes, camera.clipId);
    if (!found) throw new EditRefusal(STEP_TEXTS.clip);
    if (typeof camera.showCamera === "boolean") stage.camera = camera.showCamera;
    if (typeof camera.showScreen === "boolean") stage.screen = camera.showScreen;
    const own: Record<string, unknown> = { ...(found.clip.stage ?? {}), ...stage };
    if (cropped) {
      const crop = cameraCrop(own.cameraCrop ?? doc.stage?.cameraCrop);
      if (crop) own.cameraCrop = crop;
      else delete own.cameraCrop;
    }
    if (Object.keys(stage).length > 0 || cropped)
      steps.push({ type: "UPDATE_CLIP", clipId: camera.clipId, changes: { stage: own } });
  } else {
    if (cropped) stage.cameraCrop = cameraCrop(doc.stage?.cameraCrop);
    if (Object.keys(stage).length > 0) steps.push({ type: "SET_STAGE", changes: stage });
  }
  if (finite(camera.syncMs)) steps.push({ type: "SET_WEBCAM_SYNC", ms: camera.syncMs });
}

type Crop = { x: number; y: number; width: number; height: number };
const WHOLE: Crop = { x: 0, y: 0, width: 1, height: 1 };
const SHAPE_RATIOS: Record<string, number> = { "16:9": 16 / 9, "9:16": 9 / 16, "1:1": 1, "4:3": 4 / 3, "3:4": 3 / 4 };
const isWhole = (crop: Crop) =>
  Math.abs(crop.x) < 1e-3 && Math.abs(crop.y) < 1e-3 && crop.width > 0.999 && crop.height > 0.999;
const asCrop = (value: unknown): Crop | null =>
  isObject(value) && [value.x, value.y, value.width, value.height].every(finite) ? (value as unknown as Crop) : null;

/**
 * A crop in fractions of a picture of width × height: the given one (or the current one, or the whole
 * picture) with its shape's largest centred rectangle fitted inside it. The whole picture is no crop.
 */
export function fittedCrop(
  given: Crop | null | undefined,
  current: Crop | null,
  shape: string | undefined,
  width: number,
  height: number,
): Crop | null {
  let crop = given === undefined ? (current ?? WHOLE) : (given ?? WHOLE);
  const ratio = shape === undefined ? undefined : SHAPE_RATIOS[shape];
  if (ratio !== undefined && width > 0 && height > 0) {
    const w = crop.width * width;
    const h = crop.height * height;
    const fitW = Math.min(w, h * ratio);
    const fitH = Math.min(h, w / ratio);
    crop = {
      x: crop.x + (w - fitW) / 2 / width,
      y: crop.y + (h - fitH) / 2 / height,
      width: fitW / width,
      height: fitH / height,
    };
  }
  return isWhole(crop) ? null : crop;
}

/** The backdrop fields of a look, as a clip's own backdrop or the project's look keeps them. */
const BACKDROP_FIELDS: readonly string[] = ["type", ...FILL_FIELDS];

/** The look the request asks for over the base, with the read picture; a dim needs a picture. */
function lookOf(edit: Record<string, unknown>, base: Record<string, unknown>, resources: StepResources | undefined) {
  const look: Record<string, unknown> = isObject(edit.style) ? { ...edit.style } : {};
  if (isObject(edit.backdropImage)) {
    // The first pass has not read the picture yet; any picture stands in for the check.
    Object.assign(look, {
      type: "image",
      imageId: resources?.backdropImage ?? "data:image/png;base64,",
      backdropEnabled: true,
    });
  }
  const dimmed = finite(look.imageDim) && look.imageDim > 0;
  if (dimmed && { ...base, ...look }.type !== "image") throw new EditRefusal(STEP_TEXTS.dimWallpaper);
  return look;
}

/** The project's or one clip's backdrop, canvas, focus and screen crop. */
function stageLookSteps(edit: Record<string, unknown>, context: StepContext, steps: Action[]): void {
  const doc = context.present;
  const hasLook = isObject(edit.style) || isObject(edit.backdropImage);
  const cropped = edit.screenCrop !== undefined || typeof edit.screenCropShape === "string";
  const frame = { width: doc?.frameWidth ?? 0, height: doc?.frameHeight ?? 0 };
  if (typeof edit.clipId === "string") {
    const found = doc ? findClip(doc.lanes, edit.clipId) : null;
    if (!found) throw new EditRefusal(STEP_TEXTS.clip);
    const own: Record<string, unknown> = { ...(found.clip.stage ?? {}) };
    if (hasLook) {
      const base = { ...(doc?.style ?? {}), ...(isObject(own.backdrop) ? own.backdrop : {}) };
      const look = lookOf(edit, base, context.resources);
      const merged = { ...base, ...look };
      own.backdrop = Object.fromEntries(
        BACKDROP_FIELDS.filter((key) => key in merged).map((key) => [key, merged[key]]),
      );
    }
    if (isObject(edit.canvasFocus)) own.canvasFocus = edit.canvasFocus;
    if (cropped) {
      const crop = fittedCrop(
        edit.screenCrop === undefined ? undefined : asCrop(edit.screenCrop),
        asCrop(own.screenCrop ?? doc?.stage?.screenCrop),
        edit.screenCropShape as string | undefined,
        frame.width,
        frame.height,
      );
      if (crop) own.screenCrop = crop;
      else delete own.screenCrop;
    }
    steps.push({ type: "UPDATE_CLIP", clipId: edit.clipId, changes: { stage: own } });
    return;
  }
  if (cropped) {
    const crop = fittedCrop(
      edit.screenCrop === undefined ? undefined : asCrop(edit.screenCrop),
      asCrop(doc?.stage?.screenCrop),
      edit.screenCropShape as string | undefined,
      frame.width,
      frame.height,
    );
    steps.push({ type: "SET_STAGE", changes: { screenCrop: crop } });
  }
  if (hasLook || isObject(edit.canvas)) {
    const look = hasLook ? lookOf(edit, doc?.style ?? {}, context.resources) : {};
    steps.push(
      { type: "UPDATE_STYLE", changes: { ...look, ...(isObject(edit.canvas) ? edit.canvas : {}) } },
      { type: "TOGGLE_STYLE", enabled: true },
    );
  }
  if (isObject(edit.canvasFocus)) steps.push({ type: "SET_STAGE", changes: { canvasFocus: edit.canvasFocus } });
}

/** The watermark's fields and its logo (a picture, or none), shown with the styling. */
function watermarkSteps(edit: Record<string, unknown>, resources: StepResources | undefined, steps: Action[]): void {
  const logoNamed = edit.watermarkLogo !== undefined;
  if (!isObject(edit.watermark) && !logoNamed) return;
  const changes: Record<string, unknown> = isObject(edit.watermark) ? { ...edit.watermark } : {};
  if (logoNamed) {
    changes.watermarkImage =
      edit.watermarkLogo === null ? null : (resources?.watermarkLogo ?? "data:image/png;base64,");
    if (changes.includeWatermark === undefined) changes.includeWatermark = true;
  }
  steps.push({ type: "UPDATE_STYLE", changes }, { type: "TOGGLE_STYLE", enabled: true });
}

export const SOUND_VOLUME = 0.6;
export const SOUND_FADES = { inMs: 400, outMs: 600 };

/** A sound file read for the timeline: its id (naming its file), its name and its decoded length. */
export interface ReadSound {
  id: string;
  name: string;
  durationMs: number;
}

/**
 * A sound on the timeline from a file: at the asked start (kept 500 ms before the end), as long as the
 * file and the project allow, at the default volume and fades unless given.
 */
export function placedSound(
  read: ReadSound,
  startMs: number,
  doc: VideoDocument | undefined,
  given: { volume?: unknown; fadeInMs?: unknown; fadeOutMs?: unknown } = {},
) {
  const length = doc ? timelineEndOf(doc) : 0;
  return {
    id: read.id,
    name: read.name,
    startMs: Math.min(startMs, Math.max(0, length - 500)),
    offsetMs: 0,
    durationMs: Math.min(read.durationMs, Math.max(500, length)),
    sourceDurationMs: read.durationMs,
    volume: finite(given.volume) ? given.volume : SOUND_VOLUME,
    fadeInMs: finite(given.fadeInMs) ? given.fadeInMs : SOUND_FADES.inMs,
    fadeOutMs: finite(given.fadeOutMs) ? given.fadeOutMs : SOUND_FADES.outMs,
  };
}

function soundStep(edit: Record<string, unknown>, context: StepContext): Action | null {
  if (!isObject(edit.sound)) return null;
  const read = context.resources?.sound ?? { id: makeId("audio"), name: "Audio", durationMs: 1_000 };
  const startMs = finite(edit.sound.startMs) ? edit.sound.startMs : 0;
  return { type: "ADD_AUDIO", clip: placedSound(read, startMs, context.present, edit.sound) };
}

/** A sound's name: its file's name without the extension, 40 characters at most, or "Audio". */
export const soundName = (fileName: string): string => importedName(fileName, "Audio");

export function buildEditSteps(edit: Record<string, unknown>, context: StepContext): BuiltSteps {
  // A part this build does not apply would be lost silently; refusing the whole request changes nothing.
  for (const key of Object.keys(edit)) if (!KNOWN.has(key) && edit[key] !== undefined) throw new EditRefusal("");
  const steps: Action[] = [];
  const built: BuiltSteps = { steps, added: [] };
  if (isObject(edit.annotate)) annotateSteps(edit.annotate, context.present, built, context.resources);
  if (isObject(edit.camera)) cameraSteps(edit.camera, context.present, built, context.resources);
  if (isObject(edit.timeline)) timelineSteps(edit.timeline, context.present, built, context.resources);
  stageLookSteps(edit, context, steps);
  watermarkSteps(edit, context.resources, steps);
  if (typeof edit.styling === "boolean") steps.push({ type: "TOGGLE_STYLE", enabled: edit.styling });
  if (typeof edit.blackEdges === "boolean") steps.push({ type: "TOGGLE_LETTERBOX", enabled: edit.blackEdges });
  if (edit.zoom === "off") steps.push({ type: "TOGGLE_ZOOM", enabled: false });
  else if (Array.isArray(edit.zoom) || edit.zoom === "auto") {
    const zooms = Array.isArray(edit.zoom)
      ? edit.zoom.filter(isObject).map((segment) => zoomOf(segment, context.zoomFeel))
      : (context.resources?.clickZooms ?? []);
    steps.push(
      { type: "SET_ZOOMS", zooms, generated: true },
      { type: "CLEAR_SELECTION" },
      { type: "TOGGLE_ZOOM", enabled: true },
    );
  } else if (edit.zoom !== undefined) throw new EditRefusal("");
  if (Array.isArray(edit.shades)) {
    const shades = edit.shades.filter(isObject).map((shade) => ({
      id: typeof shade.id === "string" && shade.id !== "" ? shade.id : makeId("shade"),
      startMs: shade.startMs,
      endMs: shade.endMs,
      ...shadeValues(shade, NEW_SHADE),
    }));
    steps.push({ type: "SET_SHADES", shades });
  }
  if (isObject(edit.cursor)) {
    if (!context.cursorEditable) throw new EditRefusal(STEP_TEXTS.embeddedPointer);
    steps.push({ type: "UPDATE_CURSOR", changes: edit.cursor });
  }
  const ripples: Record<string, unknown> = isObject(edit.rippleStyle) ? { ...edit.rippleStyle } : {};
  if (typeof edit.ripples === "boolean") ripples.enabled = edit.ripples;
  if (Object.keys(ripples).length > 0) steps.push({ type: "UPDATE_CLICK_INDICATORS", changes: ripples });
  if (isObject(edit.trim)) {
    const { startMs, endMs } = edit.trim;
    // With both ends the start goes to 0 first, so the 200 ms minimum never clamps the new range
    // against the old one.
    if (finite(startMs) && finite(endMs)) {
      steps.push(
        { type: "SET_TRIM_START", ms: 0 },
        { type: "SET_TRIM_END", ms: endMs },
        { type: "SET_TRIM_START", ms: startMs },
      );
    } else if (finite(endMs)) steps.push({ type: "SET_TRIM_END", ms: endMs });
    else if (finite(startMs)) steps.push({ type: "SET_TRIM_START", ms: startMs });
  }
  const sound = soundStep(edit, context);
  if (sound) {
    steps.push(sound);
    if (context.resources?.sound) built.sound = context.resources.sound.id;
  }
  if (typeof edit.name === "string" && edit.name.trim() !== "") built.name = edit.name.trim();
  return built;
}
