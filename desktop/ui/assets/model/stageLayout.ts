// Where the screen and the camera land on the canvas: the layout presets, the split and the bubble, boxes,
// fitting a picture into its place around a focus point, the camera's look (corner, border, shadow), the
// glide between layouts at a cut, the camera's time and the shade in force. Pure functions of plain values.
import { paddings } from "../picture/layout";
import type { Look } from "../picture/look";
import { channels } from "../picture/colour";
import { clamp, finite, isObject } from "../picture/values";
import {
  clipAt,
  clipSpeed,
  type Ms,
  type Rect,
  type Shade,
  type Stage,
  type VideoDocument,
  type Webcam,
} from "./document";

export interface LayoutPreset {
  id: string;
  label: string;
  orientation: "columns" | "rows";
  cameraShare: number;
  cameraFirst: boolean;
}

export const LAYOUT_PRESETS: readonly LayoutPreset[] = [
  {
    id: "screen-2-cam-1",
    label: "Screen ⅔ · Camera ⅓",
    orientation: "columns",
    cameraShare: 1 / 3,
    cameraFirst: false,
  },
  { id: "cam-1-screen-2", label: "Camera ⅓ · Screen ⅔", orientation: "columns", cameraShare: 1 / 3, cameraFirst: true },
  { id: "even", label: "Half and half", orientation: "columns", cameraShare: 0.5, cameraFirst: false },
  { id: "screen-3-cam-1", label: "Screen ¾ · Camera ¼", orientation: "columns", cameraShare: 0.25, cameraFirst: false },
  { id: "screen-over-cam", label: "Screen over camera", orientation: "rows", cameraShare: 1 / 3, cameraFirst: false },
  { id: "cam-over-screen", label: "Camera over screen", orientation: "rows", cameraShare: 1 / 3, cameraFirst: true },
];

/** The shapes a screen or camera crop may take. */
export const CROP_SHAPE_IDS = ["16:9", "9:16", "1:1", "4:3", "3:4"] as const;

/** The stage fields a layout id stands for: the bubble, or a grid with the preset's split; null for another. */
export function layoutStageFields(layout: unknown): Record<string, unknown> | null {
  if (layout === "bubble") return { mode: "bubble" };
  const preset = LAYOUT_PRESETS.find((p) => p.id === layout);
  if (!preset) return null;
  const { orientation, cameraShare, cameraFirst } = preset;
  return { mode: "grid", split: { orientation, cameraShare, cameraFirst } };
}

/** The layout id a stage is in: "bubble", a preset's id, or null for a split of no preset. */
export function layoutIdOf(stage: Record<string, unknown>): string | null {
  if (stage.mode !== "grid") return "bubble";
  const split = record(stage.split);
  const preset = LAYOUT_PRESETS.find(
    (p) =>
      p.orientation === split.orientation &&
      Math.abs(p.cameraShare - num(split.cameraShare, -1)) < 1e-6 &&
      p.cameraFirst === split.cameraFirst,
  );
  return preset?.id ?? null;
}

const record = (value: unknown): Record<string, unknown> => (isObject(value) ? value : {});
const num = (value: unknown, fallback: number) => (finite(value) ? value : fallback);

/** The padding around the pictures: none without styling; the linked padding, else the split's outer side. */
export function stagePadding(look: Look, styled: boolean, orientation: "columns" | "rows"): number {
  if (!styled) return 0;
  if (look.linkPadding !== false) return paddings(look).top;
  const pad = paddings(look);
  return orientation === "rows" ? pad.top : pad.left;
}

/** A normalised box (centre, size) in pixels of a W × H canvas. */
export function boxPixels(box: unknown, W: number, H: number): Rect {
  const b = record(box);
  const width = num(b.width, 1) * W;
  const height = num(b.height, 1) * H;
  return { x: num(b.x, 0.5) * W - width / 2, y: num(b.y, 0.5) * H - height / 2, width, height };
}

export interface StagePlaces {
  screen: Rect | null;
  camera: Rect | null;
  /** The camera shares the screen's frame: its own shape, border and shadow are not drawn. */
  cameraInside: boolean;
  sideBySide: boolean;
}

/**
 * The places of the screen and the camera on a W × H canvas for a stage already merged for its time.
 * `camera` says whether the camera shows at all (track, bubble switched on, the stage's own choice).
 */
export function layoutStage(
  stage: Stage,
  camera: boolean,
  webcam: Webcam,
  W: number,
  H: number,
  padding: number,
): StagePlaces {
  const screen = stage.screen !== false || !camera;
  const whole: Rect = { x: 0, y: 0, width: W, height: H };
  const screenPlace = stage.screenBox !== undefined ? boxPixels(stage.screenBox, W, H) : whole;
  if (!camera) return { screen: screenPlace, camera: null, cameraInside: false, sideBySide: false };
  if (!screen) {
    const alone =
      stage.cameraAloneBox !== undefined
        ? boxPixels(stage.cameraAloneBox, W, H)
        : { x: padding, y: padding, width: Math.max(1, W - 2 * padding), height: Math.max(1, H - 2 * padding) };
    return { screen: null, camera: alone, cameraInside: false, sideBySide: false };
  }
  if (stage.mode === "grid") {
    const split = record(stage.split);
    const rows = split.orientation === "rows";
    const share = clamp(num(split.cameraShare, 1 / 3), 0.1, 0.9);
    const first = split.cameraFirst === true;
    let cam: Rect;
    let scr: Rect;
    if (rows) {
      const ch = H * share;
      cam = { x: 0, y: first ? 0 : H - ch, width: W, height: ch };
      scr = { x: 0, y: first ? ch : 0, width: W, height: H - ch };
      cam = {
        x: padding,
        y: cam.y + (first ? padding : 0),
        width: Math.max(1, W - 2 * padding),
        height: Math.max(1, ch - padding),
      };
    } else {
      const cw = W * share;
      cam = { x: first ? 0 : W - cw, y: 0, width: cw, height: H };
      scr = { x: first ? cw : 0, y: 0, width: W - cw, height: H };
      cam = {
        x: cam.x + (first ? padding : 0),
        y: padding,
        width: Math.max(1, cw - padding),
        height: Math.max(1, H - 2 * padding),
      };
    }
    return {
      screen: stage.screenBox !== undefined ? screenPlace : scr,
      camera: stage.cameraBox !== undefined ? boxPixels(stage.cameraBox, W, H) : cam,
      cameraInside: stage.cameraPlacement === "inside",
      sideBySide: true,
    };
  }
  const side = webcam.size * W;
  const bubble =
    stage.cameraBox !== undefined
      ? boxPixels(stage.cameraBox, W, H)
      : { x: webcam.x * W - side / 2, y: webcam.y * H - side / 2, width: side, height: side };
  return { screen: screenPlace, camera: bubble, cameraInside: false, sideBySide: false };
}

/**
 * The part of a picture's source rectangle that fills a place of the given aspect: all of one side kept,
 * the other cut so the focus point's share of the spare length lies before the cut part.
 */
export function fitSource(source: Rect, placeWidth: number, placeHeight: number, focus: unknown): Rect {
  const f = record(focus);
  const fx = clamp(num(f.x, 0.5), 0, 1);
  const fy = clamp(num(f.y, 0.5), 0, 1);
  if (!(placeWidth > 0 && placeHeight > 0 && source.width > 0 && source.height > 0)) return { ...source };
  const aspect = placeWidth / placeHeight;
  if (source.width / source.height > aspect) {
    const width = source.height * aspect;
    return { x: source.x + (source.width - width) * fx, y: source.y, width, height: source.height };
  }
  const height = source.width / aspect;
  return { x: source.x, y: source.y + (source.height - height) * fy, width: source.width, height };
}

/** A normalised crop (top left, size) of a w × h picture in its pixels; the whole picture without one. */
export function cropPixels(crop: unknown, within: Rect): Rect {
  if (!isObject(crop)) return { ...within };
  const width = clamp(num(crop.width, 1), 0.05, 1);
  const height = clamp(num(crop.height, 1), 0.05, 1);
  const x = clamp(num(crop.x, 0), 0, 1 - width);
  const y = clamp(num(crop.y, 0), 0, 1 - height);
  return {
    x: within.x + x * within.width,
    y: within.y + y * within.height,
    width: width * within.width,
    height: height * within.height,
  };
}

// ---- the camera's look ----

export const CAMERA_CORNERS = { circle: 0.5, rounded: 0.16, square: 0 } as const;

interface ShadowStyle {
  opacity: number;
  color: string;
  blur: number;
  distance: number;
}
export const CAMERA_SHADOWS: Record<string, ShadowStyle> = {
  soft: { opacity: 0.35, color: "#000000", blur: 16, distance: 4 },
  deep: { opacity: 0.55, color: "#000000", blur: 28, distance: 10 },
  glow: { opacity: 0.8, color: "#6366f1", blur: 24, distance: 0 },
  ring: { opacity: 0.9, color: "#ec4899", blur: 35, distance: 0 },
};

/** The camera's look in drawing terms, its lengths in pixels of an output `outputWidth` wide. */
export interface CameraLook {
  /** Corner radius as a fraction of the shorter side. */
  corner: number;
  borderWidth: number;
  borderColor: string;
  borderStyle: Webcam["borderStyle"];
  shadowColor: string;
  shadowOpacity: number;
  shadowBlur: number;
  shadowDistance: number;
  shadowAngle: number;
  /** A second, wider halo at half the opacity (glow and ring styles cast at distance 0). */
  halo: boolean;
}

export function cameraLook(webcam: Webcam, outputWidth: number): CameraLook {
  const k = outputWidth / 1280;
  const preset = CAMERA_SHADOWS[webcam.shadowStyle];
  const custom = webcam.shadowStyle === "custom";
  const none = webcam.shadowStyle === "none";
  const shadow: ShadowStyle = none
    ? { opacity: 0, color: "#000000", blur: 0, distance: 0 }
    : custom || preset === undefined
      ? {
          opacity: webcam.shadowOpacity,
          color: webcam.shadowColor,
          blur: webcam.shadowBlur,
          distance: webcam.shadowDistance,
        }
      : preset;
  const halo = (webcam.shadowStyle === "glow" || webcam.shadowStyle === "ring") && shadow.distance === 0;
  return {
    corner: CAMERA_CORNERS[webcam.shape] ?? 0.5,
    borderWidth: webcam.borderStyle === "none" ? 0 : webcam.borderWidth * k,
    borderColor: webcam.borderColor,
    borderStyle: webcam.borderStyle,
    shadowColor: shadow.color,
    shadowOpacity: shadow.opacity,
    shadowBlur: shadow.blur * k,
    shadowDistance: shadow.distance * k,
    shadowAngle: webcam.shadowAngle,
    halo,
  };
}

export const GLIDE_MS = 400;
const ease = (u: number) => 1 - (1 - u) ** 3;
const lerp = (a: number, b: number, u: number) => a + (b - a) * u;

function mixColour(a: string, b: string, u: number): string {
  const from = channels(a);
  const to = channels(b);
  if (from === null || to === null) return u < 0.5 ? a : b;
  const [r, g, bl] = [0, 1, 2].map((i) => Math.round(lerp(from[i], to[i], u)));
  return `rgb(${r}, ${g}, ${bl})`;
}

const sameRect = (a: Rect, b: Rect) =>
  Math.abs(a.x - b.x) < 0.5 &&
  Math.abs(a.y - b.y) < 0.5 &&
  Math.abs(a.width - b.width) < 0.5 &&
  Math.abs(a.height - b.height) < 0.5;
const sameLook = (a: CameraLook, b: CameraLook) =>
  (Object.keys(a) as (keyof CameraLook)[]).every((key) => a[key] === b[key]);

/**
 * The camera `sinceCutMs` after a cut, moving from where it was to where it goes: eased over 400 ms, the
 * rectangle, corner, border and shadow interpolated (colours per channel). Equal ends do not move.
 */
export function glideCamera(
  from: { rect: Rect; look: CameraLook },
  to: { rect: Rect; look: CameraLook },
  sinceCutMs: Ms,
): { rect: Rect; look: CameraLook } {
  if (sinceCutMs < 0 || sinceCutMs >= GLIDE_MS) return to;
  if (sameRect(from.rect, to.rect) && sameLook(from.look, to.look)) return to;
  const u = ease(sinceCutMs / GLIDE_MS);
  const a = from.look;
  const b = to.look;
  return {
    rect: {
      x: lerp(from.rect.x, to.rect.x, u),
      y: lerp(from.rect.y, to.rect.y, u),
      width: lerp(from.rect.width, to.rect.width, u),
      height: lerp(from.rect.height, to.rect.height, u),
    },
    look: {
      ...b,
      corner: lerp(a.corner, b.corner, u),
      borderWidth: lerp(a.borderWidth, b.borderWidth, u),
      borderColor: mixColour(a.borderColor, b.borderColor, u),
      shadowColor: mixColour(a.shadowColor, b.shadowColor, u),
      shadowBlur: lerp(a.shadowBlur, b.shadowBlur, u),
      shadowOpacity: lerp(a.shadowOpacity, b.shadowOpacity, u),
      shadowDistance: lerp(a.shadowDistance, b.shadowDistance, u),
    },
  };
}

/**
 * The camera track's time for project time t, or null when there is no camera to show: a clip of the
 * recording shows its source time, less the sync offset when positive; other sources, gaps, and times
 * outside the track show none.
 */
export function cameraTimeAt(
  doc: Pick<VideoDocument, "lanes" | "recordingId" | "webcamSyncMs">,
  t: Ms,
  cameraLengthMs: Ms,
): Ms | null {
  const at = clipAt(doc.lanes, t);
  if (at === null) return null;
  if (at.clip.sourceId !== doc.recordingId) return null;
  const sourceTime = at.clip.offsetMs + (t - at.clip.startMs) * clipSpeed(at.clip);
  const time = sourceTime - Math.max(0, doc.webcamSyncMs);
  if (time < 0 || time >= cameraLengthMs) return null;
  return time;
}

export const SHADE_RAMP_MS = 250;

/** The shade covering t and how far in it is (0..1): ramps of min(250, length/4) at both ends. */
export function shadeAt(shades: readonly Shade[], t: Ms): { shade: Shade; factor: number } | null {
  const shade = shades.find((s) => s.startMs <= t && t <= s.endMs);
  if (shade === undefined) return null;
  const r = Math.min(SHADE_RAMP_MS, (shade.endMs - shade.startMs) / 4);
  const factor = r <= 0 ? 1 : Math.max(0, Math.min(1, (t - shade.startMs) / r, (shade.endMs - t) / r));
  return { shade, factor };
}
