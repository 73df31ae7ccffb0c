// Where the card and the picture sit on the canvas for a picture of w × h and a look, the size limit of
// a drawn canvas, and the card's turn (tilt) and placement as one affine map that hit tests undo.
import type { Look } from "./look";

/** The part of a picture used, in its pixels. */
export interface Crop {
  x: number;
  y: number;
  width: number;
  height: number;
}
/** Where the card sits: offsets as fractions of the canvas, scale 0.1..8. */
export interface Placement {
  offsetX: number;
  offsetY: number;
  scale: number;
}
export const IDENTITY: Placement = { offsetX: 0, offsetY: 0, scale: 1 };

export interface CanvasLayout {
  canvasWidth: number;
  canvasHeight: number;
  cardX: number;
  cardY: number;
  cardWidth: number;
  cardHeight: number;
  headerHeight: number;
  hasHeader: boolean;
  /** Where the picture is drawn. */
  contentX: number;
  contentY: number;
  contentWidth: number;
  contentHeight: number;
  /** The screen of a device frame (the card itself otherwise): what the picture is clipped to. */
  screenX: number;
  screenY: number;
  screenWidth: number;
  screenHeight: number;
  screenRadius: number;
  radius: number;
  headerScale: number;
  /** The picture alone covers the canvas: no padding, frame, shadow, border or tilt. */
  bare: boolean;
}

interface FrameInsets {
  top: number;
  right: number;
  bottom: number;
  left: number;
  screenCorner: number;
  /** Width over height of a device's screen. */
  aspect?: number;
}

const TITLE_BAR = 42;
const NO_INSETS: FrameInsets = { top: 0, right: 0, bottom: 0, left: 0, screenCorner: 0 };
const FRAME_INSETS: Record<string, FrameInsets> = {
  none: NO_INSETS,
  "mac-dark": { ...NO_INSETS, top: TITLE_BAR },
  "mac-light": { ...NO_INSETS, top: TITLE_BAR },
  "mac-outline": { ...NO_INSETS, top: TITLE_BAR },
  "windows-dark": { ...NO_INSETS, top: TITLE_BAR },
  "windows-light": { ...NO_INSETS, top: TITLE_BAR },
  phone: { top: 44, right: 15, bottom: 44, left: 15, screenCorner: 30, aspect: 9 / 19.5 },
  tablet: { top: 38, right: 38, bottom: 38, left: 38, screenCorner: 16, aspect: 3 / 4 },
};

export const frameInsets = (frame: unknown): FrameInsets =>
  (typeof frame === "string" && FRAME_INSETS[frame]) || NO_INSETS;
export const isDeviceFrame = (frame: unknown) => frame === "phone" || frame === "tablet";
export const hasTitleBar = (frame: unknown) => frameInsets(frame).top === TITLE_BAR;

const SHAPES: Record<string, number> = { "16:9": 16 / 9, "9:16": 9 / 16, "1:1": 1, "4:3": 4 / 3, "3:4": 3 / 4 };
const DEVICE_LIMIT = 4096;

const num = (value: unknown, fallback: number) =>
  typeof value === "number" && Number.isFinite(value) ? value : fallback;

export function paddings(look: Look): { top: number; right: number; bottom: number; left: number } {
  if (look.linkPadding !== false) {
    const all = num(look.paddingAll, 64);
    return { top: all, right: all, bottom: all, left: all };
  }
  return {
    top: num(look.paddingTop, 64),
    right: num(look.paddingRight, 64),
    bottom: num(look.paddingBottom, 64),
    left: num(look.paddingLeft, 64),
  };
}

/** The picture w × h cut to the shape's ratio (keeping its full width or height), covered by the picture. */
function coveredCanvas(w: number, h: number, look: Look): CanvasLayout {
  const ratio = SHAPES[String(look.aspectRatio)];
  let width = Math.max(1, Math.round(w));
  let height = Math.max(1, Math.round(h));
  if (ratio !== undefined) {
    if (width / height > ratio) width = Math.max(1, Math.round(height * ratio));
    else height = Math.max(1, Math.round(width / ratio));
  }
  const cover = Math.max(width / w, height / h);
  const contentWidth = w * cover;
  const contentHeight = h * cover;
  const focus = (look.canvasFocus ?? {}) as { x?: unknown; y?: unknown };
  // The focus point's share of the spare width and height lies left of and above the picture.
  const contentX = (width - contentWidth) * num(focus.x, 0.5) || 0;
  const contentY = (height - contentHeight) * num(focus.y, 0.5) || 0;
  return {
    canvasWidth: width,
    canvasHeight: height,
    cardX: 0,
    cardY: 0,
    cardWidth: width,
    cardHeight: height,
    headerHeight: 0,
    hasHeader: false,
    contentX,
    contentY,
    contentWidth,
    contentHeight,
    screenX: 0,
    screenY: 0,
    screenWidth: width,
    screenHeight: height,
    screenRadius: 0,
    radius: 0,
    headerScale: Math.max(0.6, width / 960),
    bare: true,
  };
}

/** The layout of a picture of w × h under a look. */
export function canvasLayout(w: number, h: number, look: Look): CanvasLayout {
  const shaped = SHAPES[String(look.aspectRatio)] !== undefined;
  if (look.backdropEnabled === false || (look.canvasFit === "fill" && shaped)) return coveredCanvas(w, h, look);

  const s = num(look.screenshotScale, 90) / 100;
  const a = w * s;
  const o = h * s;
  const pad = paddings(look);
  const frame = frameInsets(look.windowFrame);

  let screenWidth = a;
  let screenHeight = o;
  let pictureFactor = 1;
  if (frame.aspect !== undefined) {
    screenWidth = Math.max(a, o * frame.aspect);
    screenHeight = Math.max(o, a / frame.aspect);
    const larger = Math.max(screenWidth, screenHeight);
    if (larger > DEVICE_LIMIT) {
      pictureFactor = DEVICE_LIMIT / larger;
      screenWidth *= pictureFactor;
      screenHeight *= pictureFactor;
    }
  }
  const k = Math.max(0.6, screenWidth / 960);
  const inset = {
    top: Math.round(frame.top * k),
    right: Math.round(frame.right * k),
    bottom: Math.round(frame.bottom * k),
    left: Math.round(frame.left * k),
  };
  const cardWidth = screenWidth + inset.left + inset.right;
  const cardHeight = screenHeight + inset.top + inset.bottom;
  const naturalWidth = cardWidth + pad.left + pad.right;
  const naturalHeight = cardHeight + pad.top + pad.bottom;

  let canvasWidth = naturalWidth;
  let canvasHeight = naturalHeight;
  const ratio = SHAPES[String(look.aspectRatio)];
  if (ratio !== undefined) {
    if (naturalWidth / naturalHeight < ratio) canvasWidth = naturalHeight * ratio;
    else canvasHeight = naturalWidth / ratio;
  }
  canvasWidth = Math.max(1, Math.round(canvasWidth));
  canvasHeight = Math.max(1, Math.round(canvasHeight));
  const cardX = pad.left + (canvasWidth - naturalWidth) / 2;
  const cardY = pad.top + (canvasHeight - naturalHeight) / 2;
  const screenX = cardX + inset.left;
  const screenY = cardY + inset.top;
  const contentWidth = a * pictureFactor;
  const contentHeight = o * pictureFactor;
  const device = frame.aspect !== undefined;
  const screenRadius = Math.round(frame.screenCorner * k);
  return {
    canvasWidth,
    canvasHeight,
    cardX,
    cardY,
    cardWidth,
    cardHeight,
    headerHeight: device ? 0 : inset.top,
    hasHeader: !device && inset.top > 0,
    contentX: screenX + (screenWidth - contentWidth) / 2,
    contentY: screenY + (screenHeight - contentHeight) / 2,
    contentWidth,
    contentHeight,
    screenX,
    screenY,
    screenWidth,
    screenHeight,
    screenRadius: device ? screenRadius : Math.round(num(look.borderRadius, 16) * k),
    radius: device ? screenRadius + inset.left : Math.round(num(look.borderRadius, 16) * k),
    headerScale: k,
    bare: false,
  };
}

const CANVAS_SIDE_LIMIT = 32_767;
const CANVAS_AREA_LIMIT = 268_435_456;

/** The factor a canvas of that size is drawn at: 1, or less for one too large, rounded down to 1/1000. */
export function sizeLimitFactor(width: number, height: number): number {
  const factor = Math.min(
    1,
    CANVAS_SIDE_LIMIT / width,
    CANVAS_SIDE_LIMIT / height,
    Math.sqrt(CANVAS_AREA_LIMIT / (width * height)),
  );
  return factor >= 1 ? 1 : Math.floor(factor * 1000) / 1000;
}

/** An affine map [a, b, c, d, e, f] as a canvas's `transform` takes it: x' = a x + c y + e, y' = b x + d y + f. */
export type Affine = [number, number, number, number, number, number];

export const IDENTITY_MAP: Affine = [1, 0, 0, 1, 0, 0];

export function multiply(m: Affine, n: Affine): Affine {
  return [
    m[0] * n[0] + m[2] * n[1],
    m[1] * n[0] + m[3] * n[1],
    m[0] * n[2] + m[2] * n[3],
    m[1] * n[2] + m[3] * n[3],
    m[0] * n[4] + m[2] * n[5] + m[4],
    m[1] * n[4] + m[3] * n[5] + m[5],
  ];
}

export function invert(m: Affine): Affine {
  const det = m[0] * m[3] - m[1] * m[2];
  return [
    m[3] / det,
    -m[1] / det,
    -m[2] / det,
    m[0] / det,
    (m[2] * m[5] - m[3] * m[4]) / det,
    (m[1] * m[4] - m[0] * m[5]) / det,
  ];
}

export const apply = (m: Affine, x: number, y: number) => ({
  x: m[0] * x + m[2] * y + m[4],
  y: m[1] * x + m[3] * y + m[5],
});

const about = (cx: number, cy: number, inner: Affine): Affine =>
  multiply(multiply([1, 0, 0, 1, cx, cy], inner), [1, 0, 0, 1, -cx, -cy]);

/** The tilt angle in effect: none with the backdrop off, edge-to-edge or tilt switched off. */
export function tiltDegrees(look: Look, layout: CanvasLayout): number {
  if (layout.bare || look.enableTilt !== true) return 0;
  return num(look.tiltAngle, 10);
}

/**
 * Canvas coordinates of the untransformed card space: the placement around the card's centre, then the
 * tilt (a turn by the angle and a vertical skew by tan(−0.35 × angle)) about the same centre.
 */
export function cardMap(layout: CanvasLayout, look: Look, placement: Placement): Affine {
  const cx = layout.cardX + layout.cardWidth / 2;
  const cy = layout.cardY + layout.cardHeight / 2;
  let map = IDENTITY_MAP;
  if (!layout.bare) {
    const { offsetX, offsetY, scale } = placement;
    map = [
      scale,
      0,
      0,
      scale,
      offsetX * layout.canvasWidth + cx - scale * cx,
      offsetY * layout.canvasHeight + cy - scale * cy,
    ];
  }
  const angle = tiltDegrees(look, layout);
  if (angle === 0) return map;
  const turn = (angle * Math.PI) / 180;
  const rotate: Affine = [Math.cos(turn), Math.sin(turn), -Math.sin(turn), Math.cos(turn), 0, 0];
  const skew: Affine = [1, Math.tan(-0.35 * turn), 0, 1, 0, 0];
  const tilt = multiply(rotate, skew);
  // A turned card reaches further out than a straight one: it is made smaller, about its centre, until
  // its corners are within the canvas again, so no part of it is cut off by the canvas's edges.
  const halfW = layout.cardWidth / 2;
  const halfH = layout.cardHeight / 2;
  let fit = 1;
  for (const [x, y] of [
    [-halfW, -halfH],
    [halfW, -halfH],
    [halfW, halfH],
    [-halfW, halfH],
  ]) {
    const p = apply(tilt, x, y);
    if (p.x < -cx) fit = Math.min(fit, cx / -p.x);
    if (p.x > layout.canvasWidth - cx) fit = Math.min(fit, (layout.canvasWidth - cx) / p.x);
    if (p.y < -cy) fit = Math.min(fit, cy / -p.y);
    if (p.y > layout.canvasHeight - cy) fit = Math.min(fit, (layout.canvasHeight - cy) / p.y);
  }
  const shrink: Affine = [fit, 0, 0, fit, 0, 0];
  return multiply(map, about(cx, cy, multiply(shrink, tilt)));
}

/** A canvas point as a fraction of the picture, with the tilt and the placement undone. */
export function pictureFraction(layout: CanvasLayout, map: Affine, x: number, y: number): { x: number; y: number } {
  const p = apply(invert(map), x, y);
  return { x: (p.x - layout.contentX) / layout.contentWidth, y: (p.y - layout.contentY) / layout.contentHeight };
}
