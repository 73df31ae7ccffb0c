// The video edit document: one recording's cuts, lanes, zooms, texts, marks, shades, sounds and styling
// as plain data, its defaults, and the values every part of the editor derives from it. The recording's
// own files are never changed; the document says how to play and export them.
import { isValidFileStem } from "../library/names";
import { defaultLook, type Look } from "../picture/look";
import type { Mark } from "./marks";

export type Ms = number;

export type SourceKind = "recording" | "import" | "color";
export interface Source {
  id: string;
  kind: SourceKind;
  name: string;
  durationMs: Ms;
  width: number;
  height: number;
}

export type BackdropFill = Record<string, unknown> & { type: string };

/** A stage: how the camera and the screen share the canvas. Every field may be absent. */
export type Stage = Record<string, unknown>;

export interface Clip {
  id: string;
  sourceId: string;
  startMs: Ms;
  offsetMs: Ms;
  durationMs: Ms;
  muted: boolean;
  volume?: number;
  fadeInMs: Ms;
  fadeOutMs: Ms;
  transitionIn: string;
  transitionOut: string;
  speed?: number;
  stage?: Stage;
  fill?: BackdropFill;
  name?: string;
}

export interface Lane {
  id: string;
  name: string;
  clips: Clip[];
}

export interface Zoom {
  id: string;
  startMs: Ms;
  holdMs: Ms;
  releaseMs: Ms;
  endMs: Ms;
  scale: number;
  cx: number;
  cy: number;
}

export interface OverlayImage {
  width: number;
  aspect: number;
  [key: string]: unknown;
}

export interface Overlay {
  id: string;
  text: string;
  startMs: Ms;
  endMs: Ms;
  x: number;
  y: number;
  fontSize: number;
  color: string;
  background: string;
  screenFixed: boolean;
  image?: OverlayImage;
  style?: Record<string, unknown>;
  motion?: Record<string, unknown>;
}

export type ShadeSide = "top" | "right" | "bottom" | "left";
export interface Shade {
  id: string;
  startMs: Ms;
  endMs: Ms;
  sides: ShadeSide[];
  color: string;
  strength: number;
  reach: number;
}

export interface GeneratedSound {
  kind: string;
  preset: string;
}

export interface Sound {
  id: string;
  name: string;
  startMs: Ms;
  offsetMs: Ms;
  durationMs: Ms;
  sourceDurationMs: Ms;
  volume: number;
  fadeInMs: Ms;
  fadeOutMs: Ms;
  fileId?: string;
  muted?: boolean;
  speed?: number;
  voiceOver?: boolean;
  syncMs?: number;
  generatedSound?: GeneratedSound;
}

export interface Webcam {
  enabled: boolean;
  x: number;
  y: number;
  size: number;
  shape: "circle" | "rounded" | "square";
  mirrored: boolean;
  borderWidth: number;
  borderColor: string;
  borderStyle: "solid" | "dashed" | "double" | "none";
  shadowStyle: "none" | "soft" | "deep" | "glow" | "ring" | "custom";
  shadowColor: string;
  shadowBlur: number;
  shadowOpacity: number;
  shadowDistance: number;
  shadowAngle: number;
}

export interface InputSounds {
  click: boolean;
  key: boolean;
  scroll: boolean;
  zoom: boolean;
  volume: number;
}

export interface ClickIndicators {
  enabled: boolean;
  color: string;
  size: number;
  durationMs: Ms;
}

export type CursorAppearance = "highlight" | "mac" | "arrow" | "rounded" | "hand" | "crosshair" | "dot";
export interface PointerStyle {
  enabled: boolean;
  size: number;
  color: string;
  appearance: CursorAppearance;
  opacity: number;
  shadow: boolean;
  highlight: boolean;
  highlightColor: string;
  highlightSize: number;
  highlightStyle: "halo" | "ring";
  hideWhenIdle: boolean;
  idleDelayMs: Ms;
}

export interface ZoomFeel {
  inMs: Ms;
  outMs: Ms;
  scale: number;
}

export interface CaptionStyle {
  enabled: boolean;
  size: "s" | "m" | "l";
  position: "bottom" | "top";
  look: "plate" | "outline" | "plain";
  lines: 1 | 2;
  highlight: "off" | "box" | "word";
  highlightColor: string;
  textColor: string;
  direction: "auto" | "ltr" | "rtl";
}

export interface Bars {
  top: number;
  right: number;
  bottom: number;
  left: number;
}

export interface VideoDocument {
  recordingId: string;
  sources: Record<string, Source>;
  lanes: Lane[];
  durationMs: Ms;
  frameWidth: number;
  frameHeight: number;
  letterbox: Bars;
  letterboxEnabled: boolean;
  letterboxMeasured: boolean;
  trimStartMs: Ms;
  trimEndMs: Ms;
  zooms: Zoom[];
  zoomEnabled: boolean;
  overlays: Overlay[];
  annotations: Mark[];
  shades: Shade[];
  webcam: Webcam;
  webcamSyncMs: Ms;
  webcamMoves?: boolean;
  hasWebcam: boolean;
  audioClips: Sound[];
  recordingVolume: number;
  recordingMuted: boolean;
  voiceLevel: number | null;
  inputSounds: InputSounds;
  legacyEventSounds: boolean;
  eventSoundsGenerated: boolean;
  lockedTracks: Record<string, boolean>;
  style: Look;
  styleEnabled: boolean;
  clickIndicators: ClickIndicators;
  cursor: PointerStyle;
  zoomFeel: ZoomFeel;
  zoomsGenerated: boolean;
  marksGenerated: boolean;
  stage?: Stage;
  speed?: number;
  captions?: CaptionStyle;
  selectedZoomId: string | null;
  selectedOverlayId: string | null;
  selectedAnnotationId: string | null;
  selectedShadeId: string | null;
  selectedAudioId: string | null;
  selectedClipId: string | null;
  selectedTransitionId: string | null;
  selectedWatermark: boolean;
  editingZoomId: string | null;
}

export const BASE_LANE_ID = "lane-base";
export const COLOR_SOURCE_ID = "color";
export const COLOR_SOURCE_MS = 86_400_000;
export const COLOR_SOURCE: Source = {
  id: COLOR_SOURCE_ID,
  kind: "color",
  name: "Colour",
  durationMs: COLOR_SOURCE_MS,
  width: 0,
  height: 0,
};
export const MIN_CLIP_MS = 200;
export const MIN_SOUND_MS = 200;
export const MIN_EVENT_SOUND_MS = 1;
export const TRACK_IDS = ["zoom", "text", "shade", "marks", "audio"] as const;

export const recordingClipId = (recordingId: string) => `clip-${recordingId}`;
export const laneName = (laneCount: number) => `Video ${laneCount + 1}`;

export const DEFAULT_WEBCAM: Webcam = {
  enabled: true,
  x: 0.85,
  y: 0.82,
  size: 0.2,
  shape: "circle",
  mirrored: true,
  borderWidth: 3,
  borderColor: "#ffffff",
  borderStyle: "solid",
  shadowStyle: "soft",
  shadowColor: "#000000",
  shadowBlur: 16,
  shadowOpacity: 0.35,
  shadowDistance: 4,
  shadowAngle: 90,
};

export const DEFAULT_INPUT_SOUNDS: InputSounds = { click: true, key: false, scroll: false, zoom: false, volume: 0.6 };
export const DEFAULT_CLICK_INDICATORS: ClickIndicators = {
  enabled: true,
  color: "#38bdf8",
  size: 0.06,
  durationMs: 650,
};
export const DEFAULT_POINTER: PointerStyle = {
  enabled: false,
  size: 0.09,
  color: "#38bdf8",
  appearance: "highlight",
  opacity: 1,
  shadow: true,
  highlight: false,
  highlightColor: "#38bdf8",
  highlightSize: 0.09,
  highlightStyle: "halo",
  hideWhenIdle: false,
  idleDelayMs: 2000,
};
export const DEFAULT_ZOOM_FEEL: ZoomFeel = { inMs: 750, outMs: 850, scale: 1.8 };
export const DEFAULT_CAPTIONS: CaptionStyle = {
  enabled: false,
  size: "m",
  position: "bottom",
  look: "plate",
  lines: 2,
  highlight: "off",
  highlightColor: "#ffd60a",
  textColor: "#ffffff",
  direction: "auto",
};
export const NO_BARS: Bars = { top: 0, right: 0, bottom: 0, left: 0 };

/** The studio's look with the three values the video editor starts from. */
export function defaultVideoLook(): Look {
  return { ...defaultLook(), paddingAll: 48, windowFrame: "mac-dark", screenshotScale: 100 };
}

export const defaultLane = (): Lane => ({ id: BASE_LANE_ID, name: "Video", clips: [] });

/** A new document for a recording, empty until `SET_DURATION` (or a given length) makes its clip known. */
export function newDocument(recordingId: string, durationMs: Ms = 0): VideoDocument {
  return {
    recordingId,
    sources: {},
    lanes: [defaultLane()],
    durationMs,
    frameWidth: 0,
    frameHeight: 0,
    letterbox: { ...NO_BARS },
    letterboxEnabled: true,
    letterboxMeasured: false,
    trimStartMs: 0,
    trimEndMs: durationMs,
    zooms: [],
    zoomEnabled: true,
    overlays: [],
    annotations: [],
    shades: [],
    webcam: { ...DEFAULT_WEBCAM },
    webcamSyncMs: 0,
    hasWebcam: false,
    audioClips: [],
    recordingVolume: 1,
    recordingMuted: false,
    voiceLevel: null,
    inputSounds: { ...DEFAULT_INPUT_SOUNDS },
    legacyEventSounds: false,
    eventSoundsGenerated: false,
    lockedTracks: {},
    style: defaultVideoLook(),
    styleEnabled: false,
    clickIndicators: { ...DEFAULT_CLICK_INDICATORS },
    cursor: { ...DEFAULT_POINTER },
    zoomFeel: { ...DEFAULT_ZOOM_FEEL },
    zoomsGenerated: false,
    marksGenerated: false,
    selectedZoomId: null,
    selectedOverlayId: null,
    selectedAnnotationId: null,
    selectedShadeId: null,
    selectedAudioId: null,
    selectedClipId: null,
    selectedTransitionId: null,
    selectedWatermark: false,
    editingZoomId: null,
  };
}

/** Every selection field cleared: selecting one thing first unselects everything else. */
export const NO_SELECTION = {
  selectedZoomId: null,
  selectedOverlayId: null,
  selectedAnnotationId: null,
  selectedShadeId: null,
  selectedAudioId: null,
  selectedClipId: null,
  selectedTransitionId: null,
  selectedWatermark: false,
  editingZoomId: null,
} as const satisfies Partial<VideoDocument>;

// ---- derived values ----

export const clipEnd = (clip: { startMs: Ms; durationMs: Ms }) => clip.startMs + clip.durationMs;
export const clipSpeed = (clip: { speed?: number }) =>
  typeof clip.speed === "number" && Number.isFinite(clip.speed) ? Math.min(4, Math.max(0.25, clip.speed)) : 1;

/** The largest clip end over all lanes, or the recording's length when there is no clip. */
export function timelineEnd(doc: Pick<VideoDocument, "lanes" | "durationMs">): Ms {
  let end = -1;
  for (const lane of doc.lanes) for (const clip of lane.clips) end = Math.max(end, clipEnd(clip));
  return end < 0 ? doc.durationMs : end;
}

/** The visible length: the timeline end plus a tenth of it, that tenth between 1 and 5 seconds. */
export const timelineViewLength = (doc: Pick<VideoDocument, "lanes" | "durationMs">) => {
  const end = timelineEnd(doc);
  return end + Math.min(5000, Math.max(1000, end * 0.1));
};

export const keptLength = (doc: Pick<VideoDocument, "trimStartMs" | "trimEndMs">) =>
  Math.max(0, doc.trimEndMs - doc.trimStartMs);

export function activeZooms(doc: Pick<VideoDocument, "zoomEnabled" | "zooms" | "trimStartMs" | "trimEndMs">): Zoom[] {
  if (!doc.zoomEnabled) return [];
  return doc.zooms.filter((z) => z.endMs > doc.trimStartMs && z.startMs < doc.trimEndMs);
}

export interface ClipAt {
  clip: Clip;
  laneIndex: number;
}

/** The clip shown at t: searching from the highest lane down, the first whose span holds t. */
export function clipAt(lanes: readonly Lane[], t: Ms): ClipAt | null {
  for (let laneIndex = lanes.length - 1; laneIndex >= 0; laneIndex--) {
    for (const clip of lanes[laneIndex].clips) {
      if (clip.startMs <= t && clipEnd(clip) > t) return { clip, laneIndex };
    }
  }
  return null;
}

/** The clip at the earliest start at or after the end of the clip at t (or at t when none is there). */
export function nextClip(lanes: readonly Lane[], t: Ms): ClipAt | null {
  const here = clipAt(lanes, t);
  const from = here ? clipEnd(here.clip) : t;
  let best: ClipAt | null = null;
  for (let laneIndex = lanes.length - 1; laneIndex >= 0; laneIndex--) {
    for (const clip of lanes[laneIndex].clips) {
      if (clip.startMs >= from && (best === null || clip.startMs < best.clip.startMs)) best = { clip, laneIndex };
    }
  }
  return best;
}

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The recording's picture without its black bars, when they are cut away. */
export function contentRect(doc: Pick<VideoDocument, "frameWidth" | "frameHeight" | "letterbox" | "letterboxEnabled">) {
  const { frameWidth: w, frameHeight: h, letterbox: b } = doc;
  const barred = b.top !== 0 || b.right !== 0 || b.bottom !== 0 || b.left !== 0;
  if (!doc.letterboxEnabled || !barred) return { x: 0, y: 0, width: w, height: h };
  return { x: b.left, y: b.top, width: Math.max(1, w - b.left - b.right), height: Math.max(1, h - b.top - b.bottom) };
}

/** Whether a track follows ripple and speed edits: locked unless switched off. */
export const trackLocked = (doc: Pick<VideoDocument, "lockedTracks">, trackId: string) =>
  doc.lockedTracks[trackId] !== false;

/** A clip covered completely by a clip of a higher lane is never seen. */
export function clipHidden(lanes: readonly Lane[], laneIndex: number, clip: Clip): boolean {
  for (let above = laneIndex + 1; above < lanes.length; above++) {
    for (const other of lanes[above].clips) {
      if (other.startMs <= clip.startMs && clipEnd(other) >= clipEnd(clip)) return true;
    }
  }
  return false;
}
export const HIDDEN_CLIP_TEXT = "Hidden behind a clip in a higher lane";

/** Two clips play on without a cut: same source, touching in time and in source, no fade at the joint. */
export function clipsJoined(first: Clip, second: Clip): boolean {
  if (first.sourceId !== second.sourceId) return false;
  if (Math.abs(second.startMs - clipEnd(first)) > 1) return false;
  const sourceEnd = first.offsetMs + first.durationMs * clipSpeed(first);
  if (Math.abs(second.offsetMs - sourceEnd) > 1) return false;
  return first.fadeOutMs <= 0 && second.fadeInMs <= 0;
}

/** Every lane's clips in one list, with the lane index of each. */
export const allClips = (lanes: readonly Lane[]): ClipAt[] =>
  lanes.flatMap((lane, laneIndex) => lane.clips.map((clip) => ({ clip, laneIndex })));

export function findClip(lanes: readonly Lane[], clipId: string): ClipAt | null {
  for (const [laneIndex, lane] of lanes.entries()) {
    const clip = lane.clips.find((c) => c.id === clipId);
    if (clip) return { clip, laneIndex };
  }
  return null;
}

/** A source's length in source ms; the colour source lasts a day. */
export function sourceLength(doc: Pick<VideoDocument, "sources">, sourceId: string): Ms {
  if (sourceId === COLOR_SOURCE_ID) return COLOR_SOURCE_MS;
  const source = doc.sources[sourceId];
  return source && Number.isFinite(source.durationMs) ? source.durationMs : 0;
}

/**
 * The file of a sound beside the recording, or null when the name would not be a plain file name (an
 * id from outside carrying a path separator never reaches the media commands).
 */
export function soundFileName(recordingId: string, sound: Pick<Sound, "id" | "fileId">): string | null {
  const name = `${recordingId}.audio-${sound.fileId ?? sound.id}`;
  return isValidFileStem(name) ? name : null;
}

/** The file of an overlay picture beside the recording. */
export const overlayPictureName = (recordingId: string, overlayId: string) => `${recordingId}.image-${overlayId}`;

/** An imported file's name: its file name without the extension, 40 characters at most, or the fallback. */
export function importedName(fileName: string, fallback = "Video"): string {
  const base = fileName.replace(/^.*[\\/]/, "");
  const stem = base.includes(".") ? base.slice(0, base.lastIndexOf(".")) : base;
  const cut = [...stem.trim()].slice(0, 40).join("");
  return cut === "" ? fallback : cut;
}

// ---- the stage in force at a time ----

/** The stage fields' defaults: a bubble beside the window, a third of a columns split for the camera. */
export const STAGE_DEFAULTS: Stage = {
  mode: "bubble",
  cameraPlacement: "beside",
  split: { orientation: "columns", cameraShare: 1 / 3, cameraFirst: false },
  camera: true,
  screen: true,
  front: "camera",
  screenFocus: { x: 0.5, y: 0.5 },
  cameraFocus: { x: 0.5, y: 0.5 },
};
const CLIP_REPLACES = [
  "screenBox",
  "cameraBox",
  "cameraAloneBox",
  "screenCrop",
  "cameraCrop",
  "front",
  "canvasFocus",
  "backdrop",
];
const CLIP_MERGES = ["split", "screenFocus", "cameraFocus"];
const asRecord = (value: unknown): Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};

/**
 * The project's stage (over the defaults) with the stage of the clip at t laid over it. A clip that sets
 * its own layout drops the project's boxes; its boxes, crops, front picture, focus and backdrop replace
 * the project's; split and focus points merge field by field; the screen shows whenever the camera
 * does not.
 */
export function effectiveStage(doc: Pick<VideoDocument, "stage" | "lanes">, t: Ms): Stage {
  const stage: Stage = { ...STAGE_DEFAULTS, ...(doc.stage ?? {}) };
  for (const field of CLIP_MERGES)
    stage[field] = { ...asRecord(STAGE_DEFAULTS[field]), ...asRecord(doc.stage?.[field]) };
  const own = clipAt(doc.lanes, t)?.clip.stage;
  if (own) {
    if ("mode" in own || "split" in own || "cameraPlacement" in own) {
      delete stage.screenBox;
      delete stage.cameraBox;
    }
    for (const field of ["mode", "cameraPlacement", "webcam"]) if (field in own) stage[field] = own[field];
    for (const field of CLIP_REPLACES) if (field in own) stage[field] = own[field];
    for (const field of CLIP_MERGES)
      if (field in own) stage[field] = { ...asRecord(stage[field]), ...asRecord(own[field]) };
    if (typeof own.camera === "boolean") stage.camera = own.camera;
    if (typeof own.screen === "boolean") stage.screen = own.screen;
  }
  if (stage.camera === false) stage.screen = true;
  return stage;
}

export interface Shown {
  camera: boolean;
  screen: boolean;
  sideBySide: boolean;
}

/** Which pictures show at t: the camera needs a camera track, the bubble switched on and the stage. */
export function shownAt(doc: Pick<VideoDocument, "stage" | "lanes" | "hasWebcam" | "webcam">, t: Ms): Shown {
  const stage = effectiveStage(doc, t);
  const camera = doc.hasWebcam && doc.webcam.enabled && stage.camera !== false;
  const screen = stage.screen !== false || !camera;
  return { camera, screen, sideBySide: stage.mode === "grid" && camera && screen };
}
