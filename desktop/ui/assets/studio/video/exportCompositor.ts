// The export draws each output frame with the same compositor the stage shows, so what is exported is
// what was seen. The renderer hands in the decoded recording frame; the layers come from the document,
// and the pointer and its clicks from the recording's side file, read once as the stage reads it.
import type { Picture } from "../../picture/backdrop";
import type { DescribePlan, ExportCompositor, FrameDescriber, SentPicture } from "../export/render";
import { captionTranscriptRtlAt, type Caption } from "./captions";
import {
  captionKeyAt,
  composeFrame,
  composeSize,
  drawCaptionAt,
  noSources,
  plainGeometry,
  type ComposeSources,
} from "./compose";
import { isNeutral, transitionAt, transitionEffect } from "./effects";
import type { Box, Layer, VideoLayer } from "./frameDescription";
import { clipAt, type Rect, type VideoDocument, type Webcam } from "../../model/document";
import { isObject } from "../../picture/values";
import { cameraTimeAt } from "../../model/stageLayout";
import { readTelemetry } from "../../model/telemetry";
import { pointerSources, readMediaText } from "./Stage";
import { loadComposePictures, studioPictureLoader, type ComposePictures } from "./pictures";

/** What the stage knows of the pointer besides the document. */
export interface PointerFrom {
  /** The library's capture geometry: false when the picture holds no pointer, so every look may be drawn. */
  cursorEmbedded?: boolean;
  /** The recording's side file as text, null without one (by default read from the captures folder). */
  telemetryText?: () => Promise<string | null>;
  /** The backdrop, logo and placed pictures (by default loaded as the stage loads them). */
  pictures?: () => Promise<ComposePictures>;
}

// The renderer's frames are decoded video frames or canvases; the compositor reads their size from the
// picture itself (`pictureSize`), so neither needs the plain width and height of an image.
export function documentCompositor(
  doc: VideoDocument,
  captions: readonly Caption[] = [],
  captionsRtl = false,
  pointerFrom: PointerFrom = {},
): ExportCompositor {
  type Pointer = Pick<ComposeSources, "pointer" | "clicks">;
  const none: Pointer = { pointer: null, clicks: [] };
  let pointer: Promise<Pointer> | null = null;
  let pictures: Promise<ComposePictures> | null = null;
  const readPictures = pointerFrom.pictures ?? (() => loadComposePictures(doc, studioPictureLoader));
  const readPointer = () =>
    (pointerFrom.telemetryText ?? (() => readMediaText(`${doc.recordingId}.telemetry.json`)))()
      .then((text) =>
        text === null || doc.frameWidth <= 0 || doc.frameHeight <= 0
          ? none
          : pointerSources(readTelemetry(text), doc.frameWidth, doc.frameHeight),
      )
      .catch(() => none);
  return {
    describe: async (plan) => {
      const { pointer: track, clicks } = await (pointer ??= readPointer());
      const refused = pageOnly(doc, track !== null, clicks.length > 0, plan);
      if (refused !== null) return { refused };
      return describeFrames(doc, plan, captions, captionsRtl);
    },
    size: () => composeSize(doc),
    cameraTimeMs: (t, cameraLengthMs) => cameraTimeAt(doc, t, cameraLengthMs),
    draw: async (context, frame) => {
      const { pointer: track, clicks } = await (pointer ??= readPointer());
      const drawn = await (pictures ??= readPictures());
      void composeFrame(
        context,
        doc,
        frame.projectMs,
        {
          ...noSources(),
          ...drawn,
          pointer: track,
          clicks,
          cursorEmbedded: pointerFrom.cursorEmbedded,
          captions,
          // Each frame's caption reads in its own transcript's direction, as on the stage.
          captionsRtl: captionTranscriptRtlAt(captions, frame.projectMs, captionsRtl),
          screen: frame.screen as Picture | null,
          camera: frame.camera as Picture | null,
          cameraLengthMs: frame.cameraLengthMs,
        },
        frame.scale,
      );
    },
  };
}

/**
 * Why the page draws this export rather than the program's session, or null when the session can:
 * the session draws videos (cut, scaled, faded, masked round, mirrored) and pictures, so anything
 * drawn from the document every frame in another way (a styled card and its shadow, a shade, marks,
 * texts, the pointer and its ripples) keeps the page's path.
 */
function pageOnly(doc: VideoDocument, pointer: boolean, clicks: boolean, plan: DescribePlan): string | null {
  if (doc.styleEnabled) return "a styled canvas";
  if (doc.shades.length > 0) return "a shade";
  if (doc.annotations.length > 0) return "marks";
  if (doc.overlays.length > 0) return "texts or pictures over the video";
  if (doc.cursor.enabled && pointer) return "a drawn pointer";
  if (doc.clickIndicators.enabled && clicks) return "click ripples";
  // The layers' source rectangles are in the frame pixels the project knows.
  if (plan.screen.width !== doc.frameWidth || plan.screen.height !== doc.frameHeight)
    return "a recording whose size the project does not know";
  return null;
}

const scaled = (rect: Rect, k: number): Box => [rect.x * k, rect.y * k, rect.width * k, rect.height * k];

/** What one frame shows of the videos: the screen's layer, and the camera's with its shadow and border. */
interface FrameVideos {
  screen: VideoLayer | null;
  camera: VideoLayer | null;
  behind: boolean;
  /** The camera's place and look while it has a shadow or a border: they are drawn anew when it changes. */
  dress: string | null;
}

/** The document with every camera look it holds (its own, the stage's, each clip's) changed by `patch`. */
function withCameraLook(doc: VideoDocument, patch: Partial<Webcam>): VideoDocument {
  const patched = <T extends { webcam?: unknown } | undefined>(stage: T): T =>
    stage !== undefined && isObject(stage.webcam) ? { ...stage, webcam: { ...stage.webcam, ...patch } } : stage;
  return {
    ...doc,
    webcam: { ...doc.webcam, ...patch },
    stage: patched(doc.stage),
    lanes: doc.lanes.map((lane) => ({
      ...lane,
      clips: lane.clips.map((clip) => (clip.stage === undefined ? clip : { ...clip, stage: patched(clip.stage) })),
    })),
  };
}

/**
 * Every frame's video layers worked out before the first one is sent, so a frame the session cannot
 * draw turns the whole export to the page's path instead of failing it halfway; the caption, drawn
 * once each time it changes, joins them as the frames are sent.
 */
function describeFrames(
  doc: VideoDocument,
  plan: DescribePlan,
  captions: readonly Caption[],
  captionsRtl: boolean,
): FrameDescriber | { refused: string } {
  const { width: W, height: H } = composeSize(doc);
  const k = plan.scale;
  const lengthMs = plan.camera?.lengthMs ?? Infinity;
  const videos = new Map<number, FrameVideos>();
  let cameraUsed = false;
  for (const t of plan.times) {
    const shown = clipAt(doc.lanes, t);
    if (shown === null) {
      videos.set(t, { screen: null, camera: null, behind: false, dress: null });
      continue;
    }
    const clip = shown.clip;
    if (clip.sourceId !== doc.recordingId) return { refused: "a clip of another video or a colour card" };
    const edge = transitionAt(clip, t);
    const effect = edge === null ? null : transitionEffect(edge.id, edge.phase, edge.p);
    if (effect !== null && !isNeutral(effect)) return { refused: "a transition" };
    const geometry = plainGeometry(doc, clip, t, W, H, lengthMs);
    const frame: FrameVideos = { screen: null, camera: null, behind: false, dress: null };
    if (geometry.screen !== null) {
      // The frame the page's own path decodes: the clip's source time at its speed.
      const sourceMs = clip.offsetMs + (t - clip.startMs) * (clip.speed || 1);
      frame.screen = {
        kind: "video",
        source: "screen",
        time: sourceMs / 1000,
        from: [
          geometry.screen.source.x,
          geometry.screen.source.y,
          geometry.screen.source.width,
          geometry.screen.source.height,
        ],
        to: scaled(geometry.screen.place, k),
      };
    }
    const camera = geometry.camera;
    if (camera !== null) {
      if (plan.camera === null) return { refused: "a camera place without its track" };
      if (!camera.plain && (camera.look.shadowOpacity > 0 || camera.look.borderWidth > 0)) {
        // The stage draws them around a camera over a frame the screen fills; elsewhere it first fills
        // the frame black, which no picture of them alone can show.
        const place = geometry.screen?.place;
        if (
          place === undefined ||
          place.x > 0 ||
          place.y > 0 ||
          place.x + place.width < W ||
          place.y + place.height < H
        )
          return { refused: "a camera shadow or border beside a smaller screen" };
        frame.dress = JSON.stringify([camera.rect, camera.look]);
      }
      const cameraMs = cameraTimeAt(doc, t, lengthMs);
      if (cameraMs !== null) {
        cameraUsed = true;
        const from = camera.sourceFor(plan.camera.size);
        const corner = camera.plain ? 0 : camera.look.corner * Math.min(camera.rect.width, camera.rect.height);
        frame.camera = {
          kind: "video",
          source: "camera",
          time: cameraMs / 1000,
          from: [from.x, from.y, from.width, from.height],
          to: scaled(camera.rect, k),
          ...(corner > 0 ? { mask: "rounded" as const, radius: corner * k } : {}),
          ...(camera.mirrored ? { mirror: true } : {}),
        };
      }
      frame.behind = camera.behind;
    }
    videos.set(t, frame);
  }
  const recording = typeof plan.request.file === "string" ? plan.request.file : plan.request.file.url;
  const sources: Record<string, string> = { screen: recording };
  if (cameraUsed && plan.request.cameraFile !== undefined) sources.camera = plan.request.cameraFile;
  const caption = captionLayer(doc, plan, captions, captionsRtl);
  const dress = cameraDress(doc, plan, lengthMs);
  return {
    sources,
    layersAt: async (t) => {
      const frame = videos.get(t) ?? { screen: null, camera: null, behind: false, dress: null };
      const dressed = await dress(t, frame.dress);
      const camera: Layer[] = [
        ...(dressed.shadow !== null ? [dressed.shadow] : []),
        ...(frame.camera !== null ? [frame.camera] : []),
        ...(dressed.border !== null ? [dressed.border] : []),
      ];
      const screen: Layer[] = frame.screen !== null ? [frame.screen] : [];
      const layers: Layer[] = frame.behind ? [...camera, ...screen] : [...screen, ...camera];
      const drawn = await caption(t);
      if (drawn.layer !== null) layers.push(drawn.layer);
      return { layers, pictures: [...dressed.pictures, ...drawn.pictures] };
    },
  };
}

/**
 * The camera's shadow and border as two pictures, under and over its video: drawn by the stage's own
 * compositor, with clear stand-ins for both videos, once for each place and look the camera takes. The
 * shadow's picture holds the camera's shape filled black under it, as the stage casts it; the camera
 * covers that, and the border lies inside the shape, over the camera.
 */
function cameraDress(doc: VideoDocument, plan: DescribePlan, cameraLengthMs: number) {
  const shadowOnly = withCameraLook(doc, { borderStyle: "none" });
  const borderOnly = withCameraLook(doc, { shadowStyle: "none" });
  let shownKey: string | null = null;
  let shown: { shadow: Layer | null; border: Layer | null } = { shadow: null, border: null };
  let count = 0;
  let canvas: ReturnType<DescribePlan["canvas"]> | undefined;
  let standIns: ComposeSources | undefined;
  return async (t: number, key: string | null) => {
    const pictures: SentPicture[] = [];
    if (key !== shownKey) {
      for (const layer of [shown.shadow, shown.border])
        if (layer?.kind === "picture") pictures.push({ id: layer.id, width: 0, height: 0, pixels: null });
      shown = { shadow: null, border: null };
      shownKey = key;
      if (key !== null) {
        canvas ??= plan.canvas(plan.size.width, plan.size.height);
        if (standIns === undefined) {
          // Fresh canvases are clear: the stage draws them, and its shadow and border, as it would the videos.
          const screen = plan.canvas(doc.frameWidth, doc.frameHeight);
          const camera = plan.camera === null ? null : plan.canvas(plan.camera.size.width, plan.camera.size.height);
          if (screen === null || camera === null) throw new Error("Could not create the export canvas.");
          standIns = {
            ...noSources(),
            screen: screen.canvas as unknown as Picture,
            camera: camera.canvas as unknown as Picture,
            cameraLengthMs,
          };
        }
        if (canvas === null) throw new Error("Could not create the export canvas.");
        const ctx = canvas.context;
        const sources = standIns;
        const draw = (look: VideoDocument, name: string): Layer | null => {
          const picture = drawnCut(ctx, plan.size.width, plan.size.height, (c) =>
            composeFrame(c, look, t, sources, plan.scale),
          );
          if (picture === null) return null;
          count += 1;
          const id = `camera-${name}-${count}`;
          pictures.push({ id, width: picture.box[2], height: picture.box[3], pixels: picture.pixels });
          return { kind: "picture", id, to: picture.box };
        };
        shown = { shadow: draw(shadowOnly, "shadow"), border: draw(borderOnly, "border") };
      }
    }
    return { ...shown, pictures };
  };
}

/**
 * The caption as a picture: drawn by the page's canvas each time its text or lit word changes, cut to
 * the pixels it covers, sent under a new id while the one before it is forgotten.
 */
function captionLayer(doc: VideoDocument, plan: DescribePlan, captions: readonly Caption[], captionsRtl: boolean) {
  let shownKey: string | null = null;
  let shown: { id: string; to: Box } | null = null;
  let count = 0;
  let canvas: ReturnType<DescribePlan["canvas"]> | undefined;
  return async (t: number): Promise<{ layer: Layer | null; pictures: SentPicture[] }> => {
    const rtl = captionTranscriptRtlAt(captions, t, captionsRtl);
    const key = captionKeyAt(doc, t, captions, rtl);
    const pictures: SentPicture[] = [];
    if (key !== shownKey) {
      if (shown !== null) pictures.push({ id: shown.id, width: 0, height: 0, pixels: null });
      shown = null;
      shownKey = key;
      if (key !== null) {
        canvas ??= plan.canvas(plan.size.width, plan.size.height);
        if (canvas === null) throw new Error("Could not create the export canvas.");
        // Text drawn before its font arrives would come out in another face.
        if (typeof document !== "undefined") await document.fonts?.ready;
        const picture = drawnCut(canvas.context, plan.size.width, plan.size.height, (ctx) =>
          drawCaptionAt(ctx, doc, t, captions, rtl, plan.scale),
        );
        if (picture !== null) {
          count += 1;
          const id = `caption-${count}`;
          pictures.push({ id, width: picture.box[2], height: picture.box[3], pixels: picture.pixels });
          shown = { id, to: picture.box };
        }
      }
    }
    return { layer: shown === null ? null : { kind: "picture", id: shown.id, to: shown.to }, pictures };
  };
}

/** Draws onto a cleared canvas and reads back the smallest box holding every pixel drawn; null when none is. */
export function drawnCut(
  ctx: CanvasRenderingContext2D,
  width: number,
  height: number,
  draw: (ctx: CanvasRenderingContext2D) => void,
): { box: Box; pixels: Uint8Array } | null {
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, width, height);
  ctx.restore();
  draw(ctx);
  const all = ctx.getImageData(0, 0, width, height).data;
  let left = width;
  let right = -1;
  let top = height;
  let bottom = -1;
  for (let y = 0; y < height; y += 1) {
    const row = y * width * 4;
    for (let x = 0; x < width; x += 1) {
      if (all[row + x * 4 + 3] === 0) continue;
      if (x < left) left = x;
      if (x > right) right = x;
      if (y < top) top = y;
      bottom = y;
    }
  }
  if (right < 0) return null;
  const w = right - left + 1;
  const h = bottom - top + 1;
  const pixels = new Uint8Array(w * h * 4);
  for (let y = 0; y < h; y += 1) {
    const from = ((top + y) * width + left) * 4;
    pixels.set(all.subarray(from, from + w * 4), y * w * 4);
  }
  return { box: [left, top, w, h], pixels };
}
