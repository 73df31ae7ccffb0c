// One output frame of the video at project time t: a pure function of the document, the pictures loaded
// for that time and a scale, drawn onto a 2D context. The preview's stage and the export draw through it,
// so both show the same layers in the same order.
import { drawBackdrop, drawShade, drawWatermark, type Picture } from "../../picture/backdrop";
import { clipToScreen, drawCard, drawCardShadow } from "../../picture/card";
import { canvasLayout, isDeviceFrame, type CanvasLayout } from "../../picture/layout";
import type { Look } from "../../picture/look";
import { drawMark } from "../../picture/marks";
import { resolveShadow } from "../../picture/shadow";
import { context2d, roundedRect, scratchCanvas, type Ctx } from "../../picture/surface";
import { withAlpha } from "../../picture/colour";
import { isObject } from "../../picture/values";
import {
  activeZooms,
  clipAt,
  contentRect,
  COLOR_SOURCE_ID,
  effectiveStage,
  shownAt,
  type Clip,
  type Ms,
  type Overlay,
  type Rect,
  type VideoDocument,
  type Webcam,
} from "../../model/document";
import { captionFontSize, captionIsRtl, captionY, CAPTION_LOOKS, locateWords, wordAt, type Caption } from "./captions";
import { drawWithEffect, isNeutral, transitionAt, transitionEffect } from "./effects";
import type { PathPoint, PointerTrack } from "../../model/pointer";
import { pointerPixels, ripplesAt } from "../../model/pointer";
import { drawPointer, drawRipples } from "./pointerDraw";
import { readWebcam, drawnPointerLook } from "../../model/records";
import {
  cameraLook,
  cameraTimeAt,
  cropPixels,
  fitSource,
  glideCamera,
  GLIDE_MS,
  layoutStage,
  shadeAt,
  stagePadding,
  type CameraLook,
} from "../../model/stageLayout";
import { zoomSourceRect, zoomViewAt } from "./zoom";
import { sourceTimeOf } from "./playback";

/**
 * For the bench: told after each drawing step of a frame, with the step's name, so the time between
 * two calls is that step's cost. Off (null) everywhere else.
 */
export const composeSteps: { done: ((step: string) => void) | null } = { done: null };
const stepDone = (step: string) => composeSteps.done?.(step);

/** What a frame is drawn from, loaded beforehand; anything missing is simply not drawn. */
export interface ComposeSources {
  /** The picture of the clip shown at t, at its source time (a video element, a decoded frame). */
  screen: Picture | null;
  /** The camera track's picture at the camera time of t (`cameraTimeAt`). */
  camera: Picture | null;
  /** The camera track's length; the camera shows only inside it (unknown: everywhere). */
  cameraLengthMs?: Ms;
  /** The pointer path in the recording's frame pixels, and the clicks (kept inside the frame). */
  pointer: PointerTrack | null;
  clicks: readonly PathPoint[];
  /** The pointer is part of the recorded picture: only the ring around it is drawn. */
  cursorEmbedded?: boolean;
  /** The look's backdrop picture, the watermark's logo, overlay pictures by overlay id and fill pictures by image id. */
  backdrop: Picture | null;
  logo: Picture | null;
  images: Map<string, Picture>;
  /** The captions of the timeline (grouped), and whether their text reads right to left. */
  captions: readonly Caption[];
  captionsRtl?: boolean;
  /**
   * Only these steps of the frame are drawn, with no black fill and no transition's mix: the export's
   * describer draws each picture of a frame apart and names the videos and the mix itself. All of
   * them when absent.
   */
  parts?: ReadonlySet<FramePart>;
}

/** The steps of a frame, bottom to top, that are pictures rather than videos. */
export type FramePart =
  | "backdrop"
  | "card"
  | "pointer"
  | "camera-shadow"
  | "camera-border"
  | "shade"
  | "marks"
  | "texts"
  | "watermark"
  | "caption";

/** Whether a frame drawn from these sources draws the step. */
const drawsPart = (sources: Pick<ComposeSources, "parts">, part: FramePart | "videos") =>
  sources.parts === undefined || (part !== "videos" && sources.parts.has(part));

export const noSources = (): ComposeSources => ({
  screen: null,
  camera: null,
  pointer: null,
  clicks: [],
  backdrop: null,
  logo: null,
  images: new Map(),
  captions: [],
});

type Doc = VideoDocument;

/**
 * A picture's own size in pixels: a video element's `width` is its layout attribute (often 0), so its
 * video size counts; a decoded frame gives its display size.
 */
export function pictureSize(picture: Picture): { width: number; height: number } {
  const p = picture as Picture & {
    videoWidth?: number;
    videoHeight?: number;
    displayWidth?: number;
    displayHeight?: number;
  };
  if (typeof p.videoWidth === "number" && p.videoWidth > 0) return { width: p.videoWidth, height: p.videoHeight ?? 0 };
  if (typeof p.displayWidth === "number" && p.displayWidth > 0)
    return { width: p.displayWidth, height: p.displayHeight ?? 0 };
  return { width: p.width, height: p.height };
}

/** The recording's picture as used: the content rectangle (black bars cut) under the stage's screen crop. */
function screenSource(doc: Doc, stage: Record<string, unknown>): Rect {
  const frame = frameOf(doc);
  const content = contentRect({ ...doc, frameWidth: frame.width, frameHeight: frame.height });
  return cropPixels(stage.screenCrop, content);
}

const frameOf = (doc: Pick<Doc, "frameWidth" | "frameHeight">) =>
  doc.frameWidth > 0 && doc.frameHeight > 0
    ? { width: doc.frameWidth, height: doc.frameHeight }
    : { width: 1920, height: 1080 };

/**
 * The composition's size in its own units: with styling, the styled canvas around the recording's
 * picture; without, the picture after its black bars and the screen crop.
 */
export function composeSize(doc: Doc): { width: number; height: number } {
  const used = screenSource(doc, effectiveStage(doc, 0));
  const width = Math.max(1, Math.round(used.width));
  const height = Math.max(1, Math.round(used.height));
  if (!doc.styleEnabled) return { width, height };
  const layout = canvasLayout(width, height, doc.style);
  return { width: layout.canvasWidth, height: layout.canvasHeight };
}

/** A place for a styled screen: the card layout of the used picture, fitted and centred in the place. */
function cardIn(place: Rect, used: Rect, look: Look): { layout: CanvasLayout; k: number; x: number; y: number } {
  const layout = canvasLayout(Math.max(1, used.width), Math.max(1, used.height), look);
  const k = Math.min(place.width / layout.canvasWidth, place.height / layout.canvasHeight);
  return {
    layout,
    k,
    x: place.x + (place.width - layout.canvasWidth * k) / 2,
    y: place.y + (place.height - layout.canvasHeight * k) / 2,
  };
}

interface ScreenView {
  /** Where the picture lands on the canvas, and the part of the picture (frame pixels) shown there. */
  place: Rect;
  source: Rect;
  /** The used picture (crop of the content) as it would land unzoomed: the space marks are drawn in. */
  content: Rect;
}

/** Maps frame pixels of the recording to the canvas under a screen view. */
const toCanvas = (view: ScreenView) => {
  const k = view.place.width / view.source.width;
  return { k, x: view.place.x - view.source.x * k, y: view.place.y - view.source.y * k };
};

function cameraRectAt(doc: Doc, t: Ms, W: number, H: number, sources: Pick<ComposeSources, "cameraLengthMs">) {
  const stage = effectiveStage(doc, t);
  const camera = shownAt(doc, t).camera && cameraTimeAt(doc, t, sources.cameraLengthMs ?? Infinity) !== null;
  const orientation = (isObject(stage.split) ? stage.split.orientation : "columns") === "rows" ? "rows" : "columns";
  const padding = stagePadding(doc.style, doc.styleEnabled, orientation);
  const webcam: Webcam = isObject(stage.webcam) ? readWebcam(stage.webcam, doc.webcam) : doc.webcam;
  const places = layoutStage(stage, camera, webcam, W, H, padding);
  return { stage, camera, places, webcam, look: cameraLook(webcam, W) };
}

/** The camera's shadow (and halo) cast by its shape filled black, onto `ctx` with `rect` in its units. */
function castCameraShadow(ctx: Ctx, rect: Rect, corner: number, look: CameraLook): void {
  const angle = (look.shadowAngle * Math.PI) / 180;
  const cast = (blur: number, opacity: number, distance: number) => {
    ctx.save();
    const m = ctx.getTransform();
    ctx.shadowColor = withAlpha(look.shadowColor, opacity);
    ctx.shadowBlur = blur * Math.hypot(m.a, m.b);
    ctx.shadowOffsetX = Math.cos(angle) * distance * m.a;
    ctx.shadowOffsetY = Math.sin(angle) * distance * m.d;
    ctx.fillStyle = "#000000";
    roundedRect(ctx, rect.x, rect.y, rect.width, rect.height, corner);
    ctx.fill();
    ctx.restore();
  };
  cast(look.shadowBlur, look.shadowOpacity, look.shadowDistance);
  if (look.halo) cast(look.shadowBlur * 1.8, look.shadowOpacity / 2, 0);
}

/**
 * Blurring a shadow is the dearest step of the camera: the shadow is cast once into a layer and copied
 * while the camera keeps its place and look (everywhere but a glide). The layer covers whole device
 * pixels and is cast at the camera's own place within them, so it is copied pixel for pixel: the same
 * pixels as casting it directly, and a plain copy rather than a resampled one.
 */
let cameraShadowLayer: { key: string; canvas: ReturnType<typeof scratchCanvas>; x: number; y: number } | null = null;
function drawCameraShadow(ctx: Ctx, rect: Rect, corner: number, look: CameraLook): void {
  const m = ctx.getTransform();
  const k = m.a;
  // An axis-aligned, unflipped transform only; anything else is cast directly.
  if (!(k > 0) || m.b !== 0 || m.c !== 0 || m.a !== m.d) return castCameraShadow(ctx, rect, corner, look);
  const margin = 2 * look.shadowBlur * (look.halo ? 1.8 : 1) + look.shadowDistance + 2;
  const key = JSON.stringify([k, m.e, m.f, rect, corner, look]);
  if (cameraShadowLayer === null || cameraShadowLayer.key !== key) {
    const x = Math.floor(k * (rect.x - margin) + m.e);
    const y = Math.floor(k * (rect.y - margin) + m.f);
    const canvas = scratchCanvas(
      Math.ceil(k * (rect.x + rect.width + margin) + m.e) - x,
      Math.ceil(k * (rect.y + rect.height + margin) + m.f) - y,
    );
    const layer = canvas.getContext("2d");
    // Without a raster layer (a page that cannot make one) the shadow is cast directly.
    if (layer === null) return castCameraShadow(ctx, rect, corner, look);
    layer.setTransform(k, 0, 0, k, m.e - x, m.f - y);
    castCameraShadow(layer, rect, corner, look);
    cameraShadowLayer = { key, canvas, x, y };
  }
  const { canvas, x, y } = cameraShadowLayer;
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.drawImage(canvas, x, y);
  ctx.restore();
}

function drawCamera(
  ctx: Ctx,
  picture: Picture | null,
  rect: Rect,
  look: CameraLook,
  plain: boolean,
  mirrored: boolean,
  stage: Record<string, unknown>,
  sources: Pick<ComposeSources, "parts">,
): void {
  const corner = plain ? 0 : look.corner * Math.min(rect.width, rect.height);
  ctx.save();
  if (!plain && look.shadowOpacity > 0 && drawsPart(sources, "camera-shadow"))
    drawCameraShadow(ctx, rect, corner, look);
  stepDone("camera shadow");
  if (!drawsPart(sources, "videos")) {
    ctx.restore();
    if (!plain && look.borderWidth > 0 && drawsPart(sources, "camera-border"))
      strokeCameraBorder(ctx, rect, corner, look);
    return;
  }
  roundedRect(ctx, rect.x, rect.y, rect.width, rect.height, corner);
  ctx.clip();
  stepDone("camera clip");
  // A camera frame is opaque and cut to the place's shape, so it covers the place: black only without one.
  if (picture === null) {
    ctx.fillStyle = "#000000";
    ctx.fillRect(rect.x, rect.y, rect.width, rect.height);
  } else {
    const whole = { x: 0, y: 0, ...pictureSize(picture) };
    const source = fitSource(cropPixels(stage.cameraCrop, whole), rect.width, rect.height, stage.cameraFocus);
    if (mirrored) {
      ctx.translate(rect.x * 2 + rect.width, 0);
      ctx.scale(-1, 1);
    }
    ctx.drawImage(picture, source.x, source.y, source.width, source.height, rect.x, rect.y, rect.width, rect.height);
  }
  ctx.restore();
  stepDone("camera picture");
  if (!plain && look.borderWidth > 0) strokeCameraBorder(ctx, rect, corner, look);
  stepDone("camera border");
}

function strokeCameraBorder(ctx: Ctx, rect: Rect, corner: number, look: CameraLook): void {
  ctx.save();
  ctx.strokeStyle = look.borderColor;
  ctx.lineWidth = look.borderWidth;
  if (look.borderStyle === "dashed") ctx.setLineDash([look.borderWidth * 3, look.borderWidth * 2]);
  const inset = look.borderWidth / 2;
  roundedRect(ctx, rect.x + inset, rect.y + inset, rect.width - 2 * inset, rect.height - 2 * inset, corner - inset);
  ctx.stroke();
  if (look.borderStyle === "double") {
    const inner = look.borderWidth * 2;
    ctx.lineWidth = Math.max(1, look.borderWidth / 3);
    roundedRect(ctx, rect.x + inner, rect.y + inner, rect.width - 2 * inner, rect.height - 2 * inner, corner - inner);
    ctx.stroke();
  }
  ctx.restore();
}

/**
 * Sprites: a text, a caption or a resting pointer stays the same for many frames, while drawing text
 * and shadows in the software canvas costs far more than copying pixels. Such a piece is drawn once
 * into a layer at its device pixels (the same transform, moved to the layer's whole-pixel corner) and
 * copied from there while its key and the transform stay the same. `enabled` is for the bench, which
 * checks that a frame comes out the same either way.
 */
export const composeSprites = { enabled: true };
const SPRITES_MAX = 24;
const sprites = new Map<string, { canvas: ReturnType<typeof scratchCanvas>; x: number; y: number }>();
const seenOnce = new Set<string>();
/** Fonts that finish loading change how texts come out: sprites drawn before then are not reused. */
let fontGeneration = 0;
let fontsWatched = false;
function fontsKey(): string | null {
  const fonts = typeof document === "undefined" ? undefined : document.fonts;
  if (fonts === undefined) return "";
  if (!fontsWatched) {
    fontsWatched = true;
    fonts.addEventListener("loadingdone", () => void fontGeneration++);
  }
  return fonts.status === "loading" ? null : String(fontGeneration);
}

/**
 * Draws `draw` through a sprite keyed by `key`; `box` (asked for only when the sprite is made) is the
 * drawing's extent in the context's units and `pad` the device pixels its shadows reach beyond it.
 * Under a rotated or flipped transform, or while fonts load, it draws directly.
 */
function drawSprite(ctx: Ctx, key: string, box: () => Rect, pad: number, draw: (layer: Ctx) => void): void {
  const m = ctx.getTransform();
  const fonts = composeSprites.enabled ? fontsKey() : null;
  if (fonts === null || m.b !== 0 || m.c !== 0 || !(m.a > 0) || !(m.d > 0)) return draw(ctx);
  const full = `${key}|${fonts}|${m.a},${m.d},${m.e},${m.f}`;
  let sprite = sprites.get(full);
  if (sprite === undefined) {
    // A piece seen for the first time may be moving (a pointer on its way): only one asked for again
    // unchanged gets its sprite, so a moving one costs no layer a frame.
    if (!seenOnce.has(full)) {
      if (seenOnce.size >= SPRITES_MAX * 4) seenOnce.clear();
      seenOnce.add(full);
      return draw(ctx);
    }
    seenOnce.delete(full);
    const b = box();
    const x = Math.floor(m.a * b.x + m.e - pad);
    const y = Math.floor(m.d * b.y + m.f - pad);
    const w = Math.ceil(m.a * (b.x + b.width) + m.e + pad) - x;
    const h = Math.ceil(m.d * (b.y + b.height) + m.f + pad) - y;
    if (!(w > 0 && h > 0)) return;
    const canvas = scratchCanvas(w, h);
    const layer = canvas.getContext("2d");
    if (layer === null) return draw(ctx);
    layer.setTransform(m.a, 0, 0, m.d, m.e - x, m.f - y);
    draw(layer);
    if (sprites.size >= SPRITES_MAX) sprites.delete(sprites.keys().next().value!);
    sprite = { canvas, x, y };
    sprites.set(full, sprite);
  }
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.drawImage(sprite.canvas, sprite.x, sprite.y);
  ctx.restore();
}

/** Cuts drawing to where the screen picture landed, unless that is the whole composition anyway. */
function clipToPlace(ctx: Ctx, place: Rect, W: number, H: number): void {
  if (place.x <= 0 && place.y <= 0 && place.x + place.width >= W && place.y + place.height >= H) return;
  ctx.beginPath();
  ctx.rect(place.x, place.y, place.width, place.height);
  ctx.clip();
}

/**
 * Where the pointer and the ripples drawn at t reach, as circles in the recording's frame pixels that
 * hold all they paint, shadows included; empty when nothing of them is drawn.
 */
export function pointerReach(
  doc: Doc,
  clip: Clip,
  t: Ms,
  sources: ComposeSources,
): { x: number; y: number; r: number }[] {
  if (clip.sourceId !== doc.recordingId) return [];
  const frame = frameOf(doc);
  const time = sourceTimeOf(clip, t);
  const out = ripplesAt(sources.clicks, time, doc.clickIndicators, frame.width, frame.height).map((ripple) => ({
    x: ripple.x,
    y: ripple.y,
    r: ripple.radius + ripple.lineWidth + 2,
  }));
  const at = doc.cursor.enabled && sources.pointer !== null ? sources.pointer.positionAt(time) : null;
  if (at !== null) {
    const { r, shadow } = pointerExtent(doc, frame);
    out.push({ x: at.x, y: at.y, r: r + shadow + 2 });
  }
  return out;
}

/**
 * How far the drawn pointer reaches from its tip, in frame pixels, and how far its shadow reaches
 * beyond that: the hand reaches 0.37 of the size left of the tip and the highlight ring its own radius.
 */
function pointerExtent(doc: Doc, frame: { width: number; height: number }) {
  const S = pointerPixels(frame.width, frame.height, doc.cursor.size);
  const ring = doc.cursor.highlight ? (Math.min(frame.width, frame.height) * doc.cursor.highlightSize) / 2 : 0;
  const r = Math.max(1.1 * S, ring + Math.max(1, 0.08 * ring)) + 2;
  const shadow = doc.cursor.shadow ? 1.5 * Math.max(2, 0.35 * Math.max(S / 2, ring), 0.15 * S) + 0.04 * S : 0;
  return { r, shadow };
}

/** The pointer and ripples over the screen picture, in its source pixels, clipped to where it lands. */
function drawPointerLayer(
  ctx: Ctx,
  doc: Doc,
  clip: Clip,
  t: Ms,
  view: ScreenView,
  W: number,
  H: number,
  sources: ComposeSources,
): void {
  if (clip.sourceId !== doc.recordingId) return;
  const frame = frameOf(doc);
  const time = sourceTimeOf(clip, t);
  const map = toCanvas(view);
  ctx.save();
  clipToPlace(ctx, view.place, W, H);
  ctx.translate(map.x, map.y);
  ctx.scale(map.k, map.k);
  const ripples = ripplesAt(sources.clicks, time, doc.clickIndicators, frame.width, frame.height);
  if (ripples.length > 0) drawRipples(ctx, ripples, doc.clickIndicators.color);
  stepDone("ripples");
  const track = sources.pointer;
  if (doc.cursor.enabled && track !== null) {
    const at = track.positionAt(time);
    if (at !== null) {
      const idle = doc.cursor.hideWhenIdle ? track.idleOpacityAt(time, doc.cursor.idleDelayMs) : 1;
      const look = drawnPointerLook(doc.cursor, sources.cursorEmbedded);
      const draw = (layer: Ctx) => drawPointer(layer, doc.cursor, look, at.x, at.y, frame.width, frame.height, idle);
      if (idle <= 0 || at.x < 0 || at.y < 0 || at.x > frame.width || at.y > frame.height) draw(ctx);
      else {
        const { r, shadow } = pointerExtent(doc, frame);
        const key = JSON.stringify(["pointer", doc.cursor, look, at.x, at.y, idle, frame.width, frame.height]);
        drawSprite(ctx, key, () => ({ x: at.x - r, y: at.y - r, width: 2 * r, height: 2 * r }), shadow + 2, draw);
      }
    }
  }
  ctx.restore();
}

/** The screen's place goes black, then the source rectangle of the picture (when there is one) fills it. */
function paintScreen(ctx: Ctx, picture: Picture | null, source: Rect, place: Rect): void {
  // A video frame is opaque and covers its place: the black under it would be painted for nothing.
  if (picture === null) {
    ctx.fillStyle = "#000000";
    ctx.fillRect(place.x, place.y, place.width, place.height);
  } else
    ctx.drawImage(
      picture,
      source.x,
      source.y,
      source.width,
      source.height,
      place.x,
      place.y,
      place.width,
      place.height,
    );
}

/**
 * A styled screen's card in its place: the card's layout and where it lands, the picture's place
 * inside it, and the rounded outline the picture is cut to, in the composition's units.
 */
function styledScreen(doc: Doc, place: Rect, stage: Record<string, unknown>, whole: Rect) {
  // The stage's canvas focus (the project's or the clip's own) says what a filled canvas keeps in view.
  const look = isObject(stage.canvasFocus) ? { ...doc.style, canvasFocus: stage.canvasFocus } : doc.style;
  const card = cardIn(place, whole, look);
  const { layout } = card;
  const inCanvas = (x: number, y: number, width: number, height: number): Rect => ({
    x: card.x + x * card.k,
    y: card.y + y * card.k,
    width: width * card.k,
    height: height * card.k,
  });
  const contentPlace = inCanvas(layout.contentX, layout.contentY, layout.contentWidth, layout.contentHeight);
  // The outline `clipToScreen` cuts the picture to.
  const device = isDeviceFrame(look.windowFrame);
  const outline = device
    ? inCanvas(layout.screenX, layout.screenY, layout.screenWidth, layout.screenHeight)
    : inCanvas(layout.cardX, layout.cardY, layout.cardWidth, layout.cardHeight);
  const radius = (device ? layout.screenRadius : layout.radius) * card.k;
  return { card, layout, contentPlace, outline, radius };
}

/** The part of the used picture a zoom shows at t. */
function zoomedSource(doc: Doc, t: Ms, used: Rect): Rect {
  const z = zoomSourceRect(zoomViewAt(activeZooms(doc), t), used.width, used.height);
  return { x: used.x + z.x, y: used.y + z.y, width: z.width, height: z.height };
}

/** An unstyled screen's part of the picture: the used picture fitted to its place, then zoomed. */
function plainScreenSource(doc: Doc, t: Ms, whole: Rect, place: Rect, stage: Record<string, unknown>) {
  const fitted = fitSource(whole, place.width, place.height, stage.screenFocus);
  const z = zoomSourceRect(zoomViewAt(activeZooms(doc), t), fitted.width, fitted.height);
  return { fitted, source: { x: fitted.x + z.x, y: fitted.y + z.y, width: z.width, height: z.height } };
}

function drawScreen(
  ctx: Ctx,
  doc: Doc,
  clip: Clip,
  t: Ms,
  place: Rect,
  stage: Record<string, unknown>,
  sources: ComposeSources,
): ScreenView {
  const picture = sources.screen;
  const ofRecording = clip.sourceId === doc.recordingId;
  const whole: Rect = ofRecording
    ? screenSource(doc, stage)
    : { x: 0, y: 0, ...(picture !== null ? pictureSize(picture) : { width: 1, height: 1 }) };
  if (doc.styleEnabled) {
    const { card, layout, contentPlace } = styledScreen(doc, place, stage, whole);
    const source = zoomedSource(doc, t, whole);
    ctx.save();
    ctx.translate(card.x, card.y);
    ctx.scale(card.k, card.k);
    const shadow = layout.bare ? null : resolveShadow(doc.style);
    if (drawsPart(sources, "card")) {
      if (shadow) drawCardShadow(ctx, layout, shadow, Math.hypot(ctx.getTransform().a, ctx.getTransform().b));
      drawCard(ctx, layout, doc.style, { picture: null, crop: null, label: "" });
    }
    if (drawsPart(sources, "videos")) {
      clipToScreen(ctx, layout, doc.style);
      paintScreen(ctx, picture, source, {
        x: layout.contentX,
        y: layout.contentY,
        width: layout.contentWidth,
        height: layout.contentHeight,
      });
    }
    ctx.restore();
    return { place: contentPlace, source, content: contentPlace };
  }
  const { fitted, source } = plainScreenSource(doc, t, whole, place, stage);
  if (drawsPart(sources, "videos")) {
    ctx.save();
    paintScreen(ctx, picture, source, place);
    ctx.restore();
  }
  const k = place.width / source.width;
  return {
    place,
    source,
    content: {
      x: place.x + (fitted.x - source.x) * k,
      y: place.y + (fitted.y - source.y) * k,
      width: fitted.width * k,
      height: fitted.height * k,
    },
  };
}

/**
 * Whether the recording's frame, drawn unstyled into `place`, leaves no pixel of the canvas uncovered:
 * a video frame is opaque, so nothing under it shows and the canvas need not be filled first.
 */
function screenCoversCanvas(
  ctx: Ctx,
  doc: Doc,
  clip: Clip,
  place: Rect | null,
  W: number,
  H: number,
  sources: ComposeSources,
) {
  const picture = sources.screen;
  if (doc.styleEnabled || clip.sourceId !== doc.recordingId || picture === null || place === null) return false;
  // The frame's source rectangle is in the recording's pixels: a smaller picture would not reach.
  const size = pictureSize(picture);
  const frame = frameOf(doc);
  if (size.width < frame.width || size.height < frame.height) return false;
  if (place.x > 0 || place.y > 0 || place.x + place.width < W || place.y + place.height < H) return false;
  const m = ctx.getTransform();
  const canvas = ctx.canvas as { width?: number; height?: number } | undefined;
  if (m.b !== 0 || m.c !== 0 || !(m.a > 0) || !(m.d > 0) || m.e > 0 || m.f > 0) return false;
  return (
    canvas?.width !== undefined &&
    canvas.height !== undefined &&
    m.a * W + m.e >= canvas.width &&
    m.d * H + m.f >= canvas.height
  );
}

/** The camera's place and look at t, gliding after a cut; null when it is not shown. */
function cameraPlaceAt(
  doc: Doc,
  clip: Clip,
  t: Ms,
  W: number,
  H: number,
  here: ReturnType<typeof cameraRectAt>,
  sources: Pick<ComposeSources, "cameraLengthMs">,
) {
  const { places, stage } = here;
  let camera = places.camera !== null ? { rect: places.camera, look: here.look } : null;
  const sinceCut = t - clip.startMs;
  if (camera !== null && doc.webcamMoves !== false && clip.startMs > 0 && sinceCut < GLIDE_MS) {
    const before = cameraRectAt(doc, clip.startMs - 1, W, H, sources);
    if (before.places.camera !== null)
      camera = glideCamera({ rect: before.places.camera, look: before.look }, camera, sinceCut);
  }
  if (camera === null) return null;
  const mirrored = isObject(stage.webcam) ? here.webcam.mirrored : doc.webcam.mirrored;
  return { ...camera, mirrored };
}

/**
 * Where a recording clip's pictures land at t, in the composition's units: the screen's part of the
 * recording's frame and its place (inside its card on a styled canvas), and the camera's place, look
 * and order. The export's description of a frame is built from this, the same geometry the stage
 * draws with.
 */
export interface ClipGeometry {
  /** On a styled canvas, `outline` is the card's rounded shape the picture is cut to, with its corner `radius`. */
  screen: { source: Rect; place: Rect; outline?: Rect; radius?: number } | null;
  camera: {
    rect: Rect;
    look: CameraLook;
    /** Cut square inside the screen's place (a split's cell): no corner, border or shadow. */
    plain: boolean;
    mirrored: boolean;
    /** The camera is drawn under the screen. */
    behind: boolean;
    /** The part of a camera picture of this size shown in its place. */
    sourceFor(size: { width: number; height: number }): Rect;
  } | null;
}

export function clipGeometry(
  doc: Doc,
  clip: Clip,
  t: Ms,
  W: number,
  H: number,
  cameraLengthMs: Ms,
  /** A clip of another video: its picture's size, all of which is used, as `drawScreen` uses it. */
  picture?: { width: number; height: number },
): ClipGeometry {
  const sources = { cameraLengthMs };
  const here = cameraRectAt(doc, t, W, H, sources);
  const { stage, places } = here;
  const place = places.screen;
  const used =
    clip.sourceId !== doc.recordingId && picture !== undefined ? { x: 0, y: 0, ...picture } : screenSource(doc, stage);
  let screen: ClipGeometry["screen"] = null;
  if (place !== null && doc.styleEnabled) {
    const styled = styledScreen(doc, place, stage, used);
    screen = {
      place: styled.contentPlace,
      source: zoomedSource(doc, t, used),
      outline: styled.outline,
      radius: styled.radius,
    };
  } else if (place !== null) screen = { place, source: plainScreenSource(doc, t, used, place, stage).source };
  const camera = cameraPlaceAt(doc, clip, t, W, H, here, sources);
  return {
    screen,
    camera:
      camera === null
        ? null
        : {
            ...camera,
            plain: places.cameraInside,
            behind: stage.front === "screen",
            sourceFor: (size) =>
              fitSource(
                cropPixels(stage.cameraCrop, { x: 0, y: 0, ...size }),
                camera.rect.width,
                camera.rect.height,
                stage.cameraFocus,
              ),
          },
  };
}

/**
 * The caption at t alone, onto a context whose canvas is the composition's size × scale, and the key
 * that changes exactly when the drawing does (null: nothing shows).
 */
export function captionKeyAt(doc: Doc, t: Ms, captions: readonly Caption[], rtl: boolean): string | null {
  const style = doc.captions;
  if (!style?.enabled) return null;
  const caption = captionAt(captions, t);
  if (caption === null) return null;
  const word = style.highlight === "off" ? -1 : wordAt(caption.words, t);
  return JSON.stringify([caption.startMs, caption.lines, word, rtl]);
}

export function drawCaptionAt(ctx: Ctx, doc: Doc, t: Ms, captions: readonly Caption[], rtl: boolean, scale = 1): void {
  const { width: W, height: H } = composeSize(doc);
  ctx.save();
  ctx.scale(scale, scale);
  drawCaption(ctx, doc, t, W, H, { ...noSources(), captions, captionsRtl: rtl });
  ctx.restore();
}

/** Steps 1–4 for a clip: backdrop, screen with its pointer, camera. Answers the screen's view. */
function drawClipLayers(ctx: Ctx, doc: Doc, clip: Clip, t: Ms, W: number, H: number, sources: ComposeSources) {
  const black = () => {
    ctx.fillStyle = "#000000";
    ctx.fillRect(0, 0, W, H);
    stepDone("black");
  };
  // Drawn a part at a time, the frame under the parts is black already.
  const whole = sources.parts === undefined;
  if (clip.sourceId === COLOR_SOURCE_ID) {
    if (whole) black();
    if (clip.fill && drawsPart(sources, "backdrop"))
      drawBackdrop(ctx, W, H, clip.fill, pictureOf(sources, clip.fill.imageId));
    return null;
  }
  const here = cameraRectAt(doc, t, W, H, sources);
  const { stage, places } = here;
  if (whole && !screenCoversCanvas(ctx, doc, clip, places.screen, W, H, sources)) black();
  if (doc.styleEnabled && drawsPart(sources, "backdrop")) {
    const backdrop = isObject(stage.backdrop) ? (stage.backdrop as Look) : doc.style;
    const picture = stage.backdrop ? pictureOf(sources, (stage.backdrop as Look).imageId) : sources.backdrop;
    drawBackdrop(ctx, W, H, { ...doc.style, ...backdrop }, picture);
  }
  stepDone("backdrop");
  const camera = cameraPlaceAt(doc, clip, t, W, H, here, sources);
  const paintCamera = () => {
    if (camera === null) return;
    drawCamera(ctx, sources.camera, camera.rect, camera.look, places.cameraInside, camera.mirrored, stage, sources);
  };
  const cameraBehind = stage.front === "screen";
  if (cameraBehind) paintCamera();
  let view: ScreenView | null = null;
  if (places.screen !== null) {
    view = drawScreen(ctx, doc, clip, t, places.screen, stage, sources);
    stepDone("screen");
    if (drawsPart(sources, "pointer")) drawPointerLayer(ctx, doc, clip, t, view, W, H, sources);
    stepDone("pointer");
  }
  if (!cameraBehind) paintCamera();
  return view;
}

const pictureOf = (sources: ComposeSources, id: unknown): Picture | null =>
  typeof id === "string" ? (sources.images.get(id) ?? null) : null;

const active = (item: { startMs: Ms; endMs: Ms }, t: Ms) => item.startMs <= t && t <= item.endMs;

function drawMarks(ctx: Ctx, doc: Doc, t: Ms, view: ScreenView, W: number, H: number, sources: ComposeSources): void {
  const marks = doc.annotations.filter((m) => active(m as unknown as { startMs: Ms; endMs: Ms }, t));
  if (marks.length === 0) return;
  const { content, place } = view;
  ctx.save();
  clipToPlace(ctx, place, W, H);
  ctx.translate(content.x, content.y);
  const space = { W: content.width, H: content.height, picture: null, source: null, images: sources.images };
  for (const mark of marks) drawMark(ctx, mark, space);
  ctx.restore();
}

/** Text sizes are pixels of a 1280-wide canvas, so a text keeps its share of the picture at any size. */
const unitOf = (W: number) => W / 1280;

function drawOverlay(ctx: Ctx, overlay: Overlay, W: number, H: number, sources: ComposeSources): void {
  const cx = overlay.x * W;
  const cy = overlay.y * H;
  ctx.save();
  if (overlay.image !== undefined) {
    const picture = sources.images.get(overlay.id);
    const width = overlay.image.width * W;
    const height = width / (overlay.image.aspect > 0 ? overlay.image.aspect : 1);
    if (picture) ctx.drawImage(picture, cx - width / 2, cy - height / 2, width, height);
    ctx.restore();
    return;
  }
  ctx.restore();
  const size = overlay.fontSize * unitOf(W);
  const lines = overlay.text.split("\n");
  const lineHeight = size * 1.25;
  const height = lines.length * lineHeight;
  const pad = size * 0.4;
  const font = `600 ${size}px Inter, system-ui, sans-serif`;
  const widthOn = (c: Ctx) => {
    c.font = font;
    return Math.max(...lines.map((line) => c.measureText(line).width));
  };
  const draw = (c: Ctx) => {
    c.save();
    c.textAlign = "center";
    c.textBaseline = "middle";
    const width = widthOn(c);
    if (overlay.background !== "transparent") {
      c.fillStyle = overlay.background;
      roundedRect(c, cx - width / 2 - pad, cy - height / 2 - pad / 2, width + 2 * pad, height + pad, size * 0.3);
      c.fill();
    }
    c.fillStyle = overlay.color;
    lines.forEach((line, i) => c.fillText(line, cx, cy - height / 2 + lineHeight * (i + 0.5)));
    c.restore();
  };
  // Glyphs may reach past their advance: a font size of room on every side.
  const box = () => {
    ctx.save();
    const width = widthOn(ctx);
    ctx.restore();
    return {
      x: cx - width / 2 - pad - size,
      y: cy - height / 2 - pad - size,
      width: width + 2 * (pad + size),
      height: height + 2 * (pad + size),
    };
  };
  drawSprite(ctx, JSON.stringify(["text", overlay, W, H]), box, 2, draw);
}

/** The caption shown at t, if any. */
export const captionAt = (captions: readonly Caption[], t: Ms): Caption | null =>
  captions.find((c) => c.startMs <= t && t <= c.endMs) ?? null;

function drawCaption(ctx: Ctx, doc: Doc, t: Ms, W: number, H: number, sources: ComposeSources): void {
  const style = doc.captions;
  if (!style?.enabled) return;
  const caption = captionAt(sources.captions, t);
  if (caption === null) return;
  // The caption changes only with the word being said (when that is lit).
  const word = style.highlight === "off" ? -1 : wordAt(caption.words, t);
  const key = JSON.stringify(["caption", style, caption.lines, word, W, H, sources.captionsRtl === true]);
  const font = captionFontSize(style.size, H);
  const box = () => {
    ctx.save();
    ctx.font = `${CAPTION_LOOKS[style.look].weight} ${font}px Inter, system-ui, sans-serif`;
    const width = Math.max(...caption.lines.map((line) => ctx.measureText(line).width));
    ctx.restore();
    const cy = captionY(style, caption.lines.length, H) * H;
    const half = (caption.lines.length * font * CAPTION_LOOKS[style.look].lineHeight) / 2;
    // Room for the plate's padding, glyphs past their advance, the outline and the shadow.
    const room = 2 * font;
    return { x: W / 2 - width / 2 - room, y: cy - half - room, width: width + 2 * room, height: 2 * (half + room) };
  };
  drawSprite(ctx, key, box, 2, (c) => paintCaption(c, style, caption, t, W, H, sources));
}

function paintCaption(
  ctx: Ctx,
  style: NonNullable<Doc["captions"]>,
  caption: Caption,
  t: Ms,
  W: number,
  H: number,
  sources: ComposeSources,
): void {
  const look = CAPTION_LOOKS[style.look];
  const font = captionFontSize(style.size, H);
  const lineHeight = font * look.lineHeight;
  const cy = captionY(style, caption.lines.length, H) * H;
  const rtl = captionIsRtl(caption.lines.join(" "), style.direction, sources.captionsRtl === true);
  // Shadow sizes are device pixels: the context may draw at a scale.
  const m = ctx.getTransform();
  const device = Math.hypot(m.a, m.b) || 1;
  ctx.save();
  ctx.font = `${look.weight} ${font}px Inter, system-ui, sans-serif`;
  ctx.textBaseline = "middle";
  ctx.direction = rtl ? "rtl" : "ltr";
  const top = cy - (caption.lines.length * lineHeight) / 2;
  const widths = caption.lines.map((line) => ctx.measureText(line).width);
  if (style.look === "plate") {
    const pad = font * look.padding;
    const width = Math.max(...widths);
    ctx.fillStyle = "rgba(0, 0, 0, 0.72)";
    roundedRect(
      ctx,
      W / 2 - width / 2 - pad,
      top - pad,
      width + 2 * pad,
      caption.lines.length * lineHeight + 2 * pad,
      font * look.corner,
    );
    ctx.fill();
  }
  // The word being said: where it sits in its line, measured from the line's reading start.
  const lit = style.highlight === "off" ? null : litWord(ctx, caption, t, widths, W, rtl);
  const lineY = (line: number) => top + lineHeight * (line + 0.5);
  if (lit !== null && style.highlight === "box") {
    ctx.fillStyle = style.highlightColor;
    const pad = font * 0.12;
    roundedRect(ctx, lit.x - pad, lineY(lit.line) - font * 0.6, lit.width + 2 * pad, font * 1.2, font * 0.2);
    ctx.fill();
  }
  if (style.look === "plain") {
    ctx.shadowColor = "rgba(0, 0, 0, 0.85)";
    ctx.shadowBlur = font * 0.25 * device;
    ctx.shadowOffsetY = font * 0.04 * device;
  }
  ctx.textAlign = "center";
  caption.lines.forEach((line, i) => {
    if (style.look === "outline") {
      ctx.lineWidth = Math.max(2, font * 0.12);
      ctx.lineJoin = "round";
      ctx.strokeStyle = "#000000";
      ctx.strokeText(line, W / 2, lineY(i));
    }
    ctx.fillStyle = style.textColor;
    ctx.fillText(line, W / 2, lineY(i));
  });
  if (lit !== null && style.highlight === "word") {
    ctx.textAlign = "left";
    ctx.direction = "ltr";
    ctx.fillStyle = style.highlightColor;
    ctx.fillText(lit.text, lit.x, lineY(lit.line));
  }
  ctx.restore();
}

/** The word said at t as drawn: its line, its left edge and its width; null between words. */
function litWord(ctx: Ctx, caption: Caption, t: Ms, widths: number[], W: number, rtl: boolean) {
  const index = wordAt(caption.words, t);
  if (index < 0) return null;
  const spot = locateWords(caption)[index];
  if (spot === null) return null;
  const line = caption.lines[spot.line];
  const text = line.slice(spot.offset, spot.offset + spot.length);
  const before = ctx.measureText(line.slice(0, spot.offset)).width;
  const width = ctx.measureText(text).width;
  const lineLeft = W / 2 - widths[spot.line] / 2;
  // A right-to-left line starts at its right end.
  const x = rtl ? lineLeft + widths[spot.line] - before - width : lineLeft + before;
  return { line: spot.line, x, width, text };
}

/**
 * A shade is two or more soft gradients over much of the frame, and filling gradients costs far more
 * than copying pixels: it is painted once into a layer and copied from there while it stays the same
 * (everywhere but its short ramps). The layer is the frame's device pixels under the context's own
 * transform, so the copy is pixel for pixel, never resampled (at a stage scale of 0.4167 a resampled
 * full-frame copy would cost several plain ones).
 */
let shadeLayer: { key: string; canvas: ReturnType<typeof scratchCanvas>; x: number; y: number } | null = null;
function drawShadeLayer(ctx: Ctx, W: number, H: number, shade: unknown, factor: number): void {
  const m = ctx.getTransform();
  if (m.b !== 0 || m.c !== 0 || !(m.a > 0) || !(m.d > 0)) return drawShade(ctx, W, H, shade, factor);
  const x = Math.floor(m.e);
  const y = Math.floor(m.f);
  const pw = Math.max(1, Math.ceil(m.a * W + m.e) - x);
  const ph = Math.max(1, Math.ceil(m.d * H + m.f) - y);
  const key = JSON.stringify([m.a, m.d, m.e, m.f, W, H, shade, factor]);
  if (shadeLayer === null || shadeLayer.key !== key) {
    const canvas =
      shadeLayer !== null && shadeLayer.canvas.width === pw && shadeLayer.canvas.height === ph
        ? shadeLayer.canvas
        : scratchCanvas(pw, ph);
    const layer = canvas.getContext("2d");
    if (layer === null) return drawShade(ctx, W, H, shade, factor);
    layer.setTransform(1, 0, 0, 1, 0, 0);
    layer.clearRect(0, 0, pw, ph);
    layer.setTransform(m.a, 0, 0, m.d, m.e - x, m.f - y);
    drawShade(layer, W, H, shade, factor);
    shadeLayer = { key, canvas, x, y };
  }
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.drawImage(shadeLayer.canvas, shadeLayer.x, shadeLayer.y);
  ctx.restore();
}

let scratch: { canvas: ReturnType<typeof scratchCanvas>; ctx: Ctx } | null = null;
function scratchOf(width: number, height: number) {
  if (scratch === null || scratch.canvas.width !== width || scratch.canvas.height !== height) {
    const canvas = scratchCanvas(width, height);
    scratch = { canvas, ctx: context2d(canvas) };
  }
  scratch.ctx.setTransform(1, 0, 0, 1, 0, 0);
  scratch.ctx.clearRect(0, 0, width, height);
  return scratch;
}

/**
 * Draws the frame at project time t onto a context whose canvas is the composition's size × scale:
 * the clip's layers (backdrop, card, screen, pointer, camera) through its edge transition, then the
 * shade, marks, text and picture overlays, the watermark and the captions. Answers where the screen
 * picture landed, in the composition's units (null when none is shown), for the stage's zoom area.
 */
export function composeFrame(ctx: Ctx, doc: VideoDocument, t: Ms, sources: ComposeSources, scale = 1): Rect | null {
  const { width: W, height: H } = composeSize(doc);
  ctx.save();
  ctx.scale(scale, scale);
  // Scaled pictures (a zoom, the camera) are smoothed bilinearly, whatever the context was left at: the
  // stage and the export come out the same, and "high" costs about four times as much for a 2× zoom
  // while moving no pixel more than 14 steps of 255.
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = "low";
  const black = () => {
    ctx.fillStyle = "#000000";
    ctx.fillRect(0, 0, W, H);
  };
  const shown = clipAt(doc.lanes, t);
  if (shown === null) {
    if (sources.parts === undefined) black();
    ctx.restore();
    return null;
  }
  const clip = shown.clip;
  const edge = transitionAt(clip, t);
  const effect = edge === null ? null : transitionEffect(edge.id, edge.phase, edge.p);
  let view: ScreenView | null;
  // The clip's layers fill the frame black where nothing of theirs covers it.
  if (effect === null || isNeutral(effect) || sources.parts !== undefined)
    view = drawClipLayers(ctx, doc, clip, t, W, H, sources);
  else {
    // The clip's layers are mixed in over black.
    black();
    const pw = Math.max(1, Math.round(W * scale));
    const ph = Math.max(1, Math.round(H * scale));
    const layer = scratchOf(pw, ph);
    layer.ctx.scale(pw / W, ph / H);
    view = drawClipLayers(layer.ctx, doc, clip, t, W, H, sources);
    drawWithEffect(ctx, layer.canvas, { x: 0, y: 0, width: W, height: H }, effect);
  }
  stepDone("transition");
  const shade = shadeAt(doc.shades, t);
  if (shade !== null && drawsPart(sources, "shade")) drawShadeLayer(ctx, W, H, shade.shade, shade.factor);
  stepDone("shade");
  if (view !== null && drawsPart(sources, "marks")) drawMarks(ctx, doc, t, view, W, H, sources);
  stepDone("marks");
  if (drawsPart(sources, "texts"))
    for (const overlay of doc.overlays) if (active(overlay, t)) drawOverlay(ctx, overlay, W, H, sources);
  stepDone("texts");
  if (doc.styleEnabled && drawsPart(sources, "watermark")) drawWatermark(ctx, W, H, doc.style, sources.logo);
  stepDone("watermark");
  if (drawsPart(sources, "caption")) drawCaption(ctx, doc, t, W, H, sources);
  ctx.restore();
  stepDone("caption");
  return view === null ? null : { ...view.place };
}
