// One output frame of the video at project time t: a pure function of the document, the pictures loaded
// for that time and a scale, drawn onto a 2D context. The preview's stage and the export draw through it,
// so both show the same layers in the same order.
import type { Picture } from "../../picture/backdrop";
import type { Ctx } from "../../picture/surface";
import { clipAt, type Ms, type VideoDocument } from "./document";
import type { Caption } from "./captions";
import type { PathPoint, PointerTrack } from "./pointer";

/** What a frame is drawn from, loaded beforehand; anything missing is simply not drawn. */
export interface ComposeSources {
  /** The picture of the clip shown at t, at its source time (a video element, a decoded frame). */
  screen: Picture | null;
  /** The camera track's picture at the camera time of t (`cameraTimeAt`). */
  camera: Picture | null;
  /** The pointer path in the recording's frame pixels, and the clicks (kept inside the frame). */
  pointer: PointerTrack | null;
  clicks: readonly PathPoint[];
  /** The pointer is part of the recorded picture: only the ring around it is drawn. */
  cursorEmbedded?: boolean;
  /** The look's backdrop picture, the watermark's logo, placed pictures and backdrops by id. */
  backdrop: Picture | null;
  logo: Picture | null;
  images: Map<string, Picture>;
  /** The captions of the timeline (grouped), and whether their text reads right to left. */
  captions: readonly Caption[];
  captionsRtl?: boolean;
}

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

/** The composition's size in its own units: the frame, or 1920 × 1080 while the frame is not known. */
export function composeSize(doc: Pick<VideoDocument, "frameWidth" | "frameHeight">): { width: number; height: number } {
  if (doc.frameWidth > 0 && doc.frameHeight > 0) return { width: doc.frameWidth, height: doc.frameHeight };
  return { width: 1920, height: 1080 };
}

/**
 * Draws the frame at project time t onto a context whose canvas is the composition's size × scale.
 */
export function composeFrame(ctx: Ctx, doc: VideoDocument, t: Ms, sources: ComposeSources, scale = 1): void {
  const { width: W, height: H } = composeSize(doc);
  ctx.save();
  ctx.scale(scale, scale);
  ctx.fillStyle = "#000000";
  ctx.fillRect(0, 0, W, H);
  const shown = clipAt(doc.lanes, t);
  if (shown !== null && sources.screen !== null) ctx.drawImage(sources.screen, 0, 0, W, H);
  ctx.restore();
}
