// The export draws each output frame with the same compositor the stage shows, so what is exported is
// what was seen. The renderer hands in the decoded recording frame; the layers come from the document,
// and the pointer and its clicks from the recording's side file, read once as the stage reads it.
import type { Picture } from "../../picture/backdrop";
import type { DescribePlan, ExportCompositor, FrameDescriber, SentPicture } from "../export/render";
import { captionTranscriptRtlAt, type Caption } from "./captions";
import {
  captionKeyAt,
  clipGeometry,
  composeFrame,
  composeSize,
  noSources,
  pointerReach,
  type ClipGeometry,
  type ComposeSources,
  type FramePart,
} from "./compose";
import { isNeutral, mosaicTiles, transitionAt, transitionEffect, type Effect } from "./effects";
import { blurPlan } from "../../picture/pixels";
import type { Box, GroupLayer, Layer, PictureLayer, VideoLayer } from "./frameDescription";
import {
  clipAt,
  COLOR_SOURCE_ID,
  effectiveStage,
  type Clip,
  type Rect,
  type VideoDocument,
} from "../../model/document";
import type { PathPoint, PointerTrack } from "../../model/pointer";
import { cameraTimeAt, shadeAt } from "../../model/stageLayout";
import { readTelemetry } from "../../model/telemetry";
import { pointerSources, readMediaText } from "./Stage";
import { sourceTimeOf } from "./playback";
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
      const loaded = await (pictures ??= readPictures());
      return describeFrames(doc, plan, captions, captionsRtl, {
        pictures: loaded,
        pointer: track,
        clicks,
        cursorEmbedded: pointerFrom.cursorEmbedded,
      });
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

const scaled = (rect: Rect, k: number): Box => [rect.x * k, rect.y * k, rect.width * k, rect.height * k];

/** What the page knows of the pointer and the pictures, read once for the whole export. */
interface Drawn {
  pictures: ComposePictures;
  pointer: PointerTrack | null;
  clicks: readonly PathPoint[];
  cursorEmbedded?: boolean;
}

/** What one frame shows, worked out before the first frame is sent. */
interface FramePlan {
  clip: Clip | null;
  /** The transition's mix of the clip's layers, or null when they are drawn as they are. */
  mix: Mix | null;
  geometry: ClipGeometry | null;
  screen: VideoLayer | null;
  camera: VideoLayer | null;
  behind: boolean;
  /** The camera's place and look while it has a shadow or a border: they are drawn anew when it changes. */
  dress: string | null;
}

/** A transition as the session mixes it: the clip's layers as one group over a colour. */
interface Mix {
  /** The colour behind the group, when not the frame's own black. */
  behind: string | null;
  group: Omit<GroupLayer, "kind" | "layers">;
}

/**
 * A transition's effect as a group's placement, in output pixels, as `drawWithEffect` draws it: the
 * transform about its origin as the group's place and turn, the blur as the reduced size and box
 * radius the stage blurs at, the mosaic as its tiles.
 */
function mixOf(effect: Effect, W: number, H: number, k: number): Mix | { refused: string } {
  // The session turns a group about its place's middle; every turning transition turns about the
  // frame's middle, which is its place's.
  if (
    effect.rotation !== 0 &&
    (effect.originX !== 0.5 || effect.originY !== 0.5 || effect.shiftX !== 0 || effect.shiftY !== 0)
  )
    return { refused: "a transition that turns about another point than its middle" };
  const overlay = effect.overlay !== null && effect.overlay.opacity > 0 ? effect.overlay : null;
  const behind = overlay !== null && !/^#0{3}(?:0{3})?$/.test(overlay.color) ? overlay.color : null;
  const sx = effect.scale * effect.scaleX;
  const sy = effect.scale;
  const ox = effect.originX * W;
  const oy = effect.originY * H;
  const group: Mix["group"] = {};
  if (sx !== 1 || sy !== 1 || effect.shiftX !== 0 || effect.shiftY !== 0)
    group.to = scaled(
      { x: ox + effect.shiftX * W - ox * sx, y: oy + effect.shiftY * H - oy * sy, width: W * sx, height: H * sy },
      k,
    );
  if (effect.rotation !== 0) group.turn = effect.rotation;
  const opacity = Math.max(0, Math.min(1, effect.opacity));
  if (opacity < 1) group.opacity = opacity;
  if (effect.blur > 0) {
    // `blurredCopy`'s reduction and box radius over the frame's place, in the composition's units.
    const plan = blurPlan(effect.blur, W * H);
    group.blur = [
      Math.max(1, Math.round(W / plan.shrink)),
      Math.max(1, Math.round(H / plan.shrink)),
      Math.round(plan.radius / Math.sqrt(3)),
    ];
  }
  const clip = effect.clip;
  if (clip.kind === "circle") {
    const r = Math.max(0, clip.radius * Math.hypot(W, H));
    Object.assign(group, {
      mask: "rounded",
      radius: r * k,
      clip: scaled({ x: W / 2 - r, y: H / 2 - r, width: 2 * r, height: 2 * r }, k),
      ...(clip.inside ? {} : { outside: true }),
    });
  } else if (clip.kind === "strip")
    Object.assign(group, {
      mask: "rounded",
      radius: 0,
      clip: scaled({ x: clip.x * W, y: clip.y * H, width: clip.width * W, height: clip.height * H }, k),
    });
  else if (clip.kind === "mosaic")
    group.tiles = mosaicTiles(W, H, clip.p).map((tile) =>
      scaled({ x: tile.x, y: tile.y, width: tile.size, height: tile.size }, k),
    );
  return { behind, group };
}

/**
 * Every frame's video layers, and its transition's mix, worked out before the first one is sent, so
 * a frame the session cannot draw turns the whole export to the page's path instead of failing it
 * halfway; the pictures (backdrop, card, pointer, camera dress, shade, marks, texts, watermark,
 * caption), each drawn by the page's canvas once each time it changes, join them as the frames are
 * sent.
 */
async function describeFrames(
  doc: VideoDocument,
  plan: DescribePlan,
  captions: readonly Caption[],
  captionsRtl: boolean,
  drawn: Drawn,
): Promise<FrameDescriber | { refused: string }> {
  const { width: W, height: H } = composeSize(doc);
  const k = plan.scale;
  const lengthMs = plan.camera?.lengthMs ?? Infinity;
  const frames = new Map<number, FramePlan>();
  const empty = (clip: Clip | null): FramePlan => ({
    clip,
    mix: null,
    geometry: null,
    screen: null,
    camera: null,
    behind: false,
    dress: null,
  });
  let cameraUsed = false;
  const others = otherVideos(plan);
  for (const t of plan.times) {
    const shown = clipAt(doc.lanes, t);
    if (shown === null) {
      frames.set(t, empty(null));
      continue;
    }
    const clip = shown.clip;
    const colour = clip.sourceId === COLOR_SOURCE_ID;
    const other = colour || clip.sourceId === doc.recordingId ? null : await others.of(clip);
    if (other === undefined) return { refused: "a clip of a video that cannot be read" };
    const frame = empty(clip);
    const edge = transitionAt(clip, t);
    const effect = edge === null ? null : transitionEffect(edge.id, edge.phase, edge.p);
    if (effect !== null && !isNeutral(effect)) {
      const mix = mixOf(effect, W, H, k);
      if ("refused" in mix) return mix;
      frame.mix = mix;
    }
    frames.set(t, frame);
    if (colour) continue;
    const geometry = clipGeometry(doc, clip, t, W, H, lengthMs, other?.size);
    frame.geometry = geometry;
    if (geometry.screen !== null) {
      const { source, place, outline, radius } = geometry.screen;
      // The frame the page's own path decodes: the clip's source time at its speed.
      const sourceMs = clip.offsetMs + (t - clip.startMs) * (clip.speed || 1);
      frame.screen = {
        kind: "video",
        source: other?.id ?? "screen",
        time: sourceMs / 1000,
        from: [source.x, source.y, source.width, source.height],
        to: scaled(place, k),
        // On a styled canvas the picture is cut to its card's rounded outline.
        ...(outline !== undefined
          ? { mask: "rounded" as const, radius: (radius ?? 0) * k, clip: scaled(outline, k) }
          : {}),
      };
    }
    const camera = geometry.camera;
    if (camera !== null) {
      if (plan.camera === null) return { refused: "a camera place without its track" };
      if (!camera.plain && (camera.look.shadowOpacity > 0 || camera.look.borderWidth > 0))
        frame.dress = JSON.stringify([camera.rect, camera.look]);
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
  }
  const recording = typeof plan.request.file === "string" ? plan.request.file : plan.request.file.url;
  const sources: Record<string, string> = { screen: recording, ...others.sources };
  if (cameraUsed && plan.request.cameraFile !== undefined) sources.camera = plan.request.cameraFile;
  const pictures = framePictures(doc, plan, captions, captionsRtl, drawn);
  return {
    sources,
    layersAt: async (t) => {
      const frame = frames.get(t) ?? empty(null);
      const sent: SentPicture[] = [];
      if (frame.clip === null) return { layers: [], pictures: sent };
      const clip = frame.clip;
      const at = (part: FramePart | "fill", key: unknown, within: Box | null = null) =>
        pictures.picture(part, t, key, within, sent);
      const stage = effectiveStage(doc, t);
      const inner: (VideoLayer | PictureLayer)[] = [];
      const push = (layer: VideoLayer | PictureLayer | null) => {
        if (layer !== null) inner.push(layer);
      };
      // The clip's own layers, as `drawClipLayers` stacks them.
      if (clip.sourceId === COLOR_SOURCE_ID) push(await at("backdrop", clip.fill ?? null));
      else {
        push(doc.styleEnabled ? await at("backdrop", [stage.backdrop ?? null, doc.style]) : null);
        const camera = async () => {
          const dress = frame.dress === null ? null : [frame.dress, frame.camera?.mirror === true];
          push(await at("camera-shadow", dress));
          push(frame.camera);
          push(await at("camera-border", dress));
        };
        if (frame.behind) await camera();
        const screen = frame.geometry?.screen ?? null;
        if (screen !== null && doc.styleEnabled)
          push(await at("card", [screen.place, screen.outline, doc.style, stage.canvasFocus ?? null]));
        push(frame.screen);
        if (screen !== null) {
          const reach = pointerReach(doc, clip, t, pictures.sources);
          push(
            await at(
              "pointer",
              reach.length === 0 ? null : pictures.pointerKey(clip, t, screen, reach),
              pictures.pointerBox(screen, reach),
            ),
          );
        }
        if (!frame.behind) await camera();
      }
      const layers: Layer[] = [];
      if (frame.mix === null) layers.push(...inner);
      else {
        if (frame.mix.behind !== null) {
          const fill = await at("fill", frame.mix.behind);
          if (fill !== null) layers.push(fill);
        }
        // The group is opaque wherever the stage's own mix is: black under the clip's layers.
        layers.push({ kind: "group", layers: [await pictures.black(sent), ...inner], ...frame.mix.group });
      }
      // Over the clip: as `composeFrame` stacks them.
      const shade = shadeAt(doc.shades, t);
      const over = (layer: Layer | null) => {
        if (layer !== null) layers.push(layer);
      };
      over(await at("shade", shade));
      const marks = doc.annotations.filter((m) => activeAt(m as unknown as { startMs: number; endMs: number }, t));
      over(await at("marks", marks.length === 0 || !frame.geometry?.screen ? null : [marks, frame.geometry.screen]));
      const texts = doc.overlays.filter((overlay) => activeAt(overlay, t));
      over(await at("texts", texts.length === 0 ? null : texts));
      over(await at("watermark", doc.styleEnabled && doc.style.includeWatermark === true ? doc.style : null));
      const rtl = captionTranscriptRtlAt(captions, t, captionsRtl);
      over(await at("caption", captionKeyAt(doc, t, captions, rtl)));
      return { layers, pictures: sent };
    },
  };
}

/**
 * The other videos the export's clips show (imported ones), each named for the session and read for
 * its size once: the stage uses the whole of such a picture, so its part and place follow its size.
 */
function otherVideos(plan: DescribePlan) {
  const known = new Map<string, Promise<{ id: string; size: { width: number; height: number } } | undefined>>();
  const sources: Record<string, string> = {};
  return {
    sources,
    /** The clip's video, or undefined when its file is not in the request or cannot be read. */
    of(clip: Clip) {
      const file = plan.request.clips?.find(
        (c) =>
          !c.isRecording &&
          c.fill === undefined &&
          c.startMs === clip.startMs &&
          c.offsetMs === clip.offsetMs &&
          c.durationMs === clip.durationMs,
      )?.file;
      if (file === undefined) return Promise.resolve(undefined);
      let video = known.get(file);
      if (video === undefined) {
        const id = `video-${known.size + 1}`;
        video = plan.videoSize(file).then((size) => {
          if (size === null || size.width <= 0 || size.height <= 0) return undefined;
          sources[id] = file;
          return { id, size };
        });
        known.set(file, video);
      }
      return video;
    },
  };
}

const activeAt = (item: { startMs: number; endMs: number }, t: number) => item.startMs <= t && t <= item.endMs;

/**
 * The frame's pictures: each step of `composeFrame` that is no video, drawn alone by it (with the
 * document's own pictures, pointer and captions) onto the page's canvas, cut to the pixels it covers
 * and kept by the session under an id until its key changes; then the one before is forgotten.
 */
function framePictures(
  doc: VideoDocument,
  plan: DescribePlan,
  captions: readonly Caption[],
  captionsRtl: boolean,
  drawn: Drawn,
) {
  const { width, height } = plan.size;
  const shownKeys = new Map<string, string>();
  const shown = new Map<string, { id: string; to: Box } | null>();
  let count = 0;
  let canvas: ReturnType<DescribePlan["canvas"]> | undefined;
  let black: PictureLayer | null = null;
  const sources: ComposeSources = {
    ...noSources(),
    ...drawn.pictures,
    pointer: drawn.pointer,
    clicks: drawn.clicks,
    cursorEmbedded: drawn.cursorEmbedded,
    captions,
    cameraLengthMs: plan.camera?.lengthMs ?? Infinity,
  };
  const context = () => {
    canvas ??= plan.canvas(width, height);
    if (canvas === null) throw new Error("Could not create the export canvas.");
    return canvas.context;
  };
  const keep = (name: string, cut: { box: Box; pixels: Uint8Array } | null, sent: SentPicture[]) => {
    if (cut === null) return null;
    count += 1;
    const id = `${name}-${count}`;
    sent.push({ id, width: cut.box[2], height: cut.box[3], pixels: cut.pixels });
    return { id, to: cut.box };
  };
  /** The frame's device pixels a frame-pixel circle covers under the screen's view. */
  const toOutput = (screen: NonNullable<ClipGeometry["screen"]>) => {
    const kk = screen.place.width / screen.source.width;
    return {
      k: kk * plan.scale,
      x: (screen.place.x - screen.source.x * kk) * plan.scale,
      y: (screen.place.y - screen.source.y * kk) * plan.scale,
    };
  };
  return {
    sources,
    async picture(part: FramePart | "fill", t: number, key: unknown, within: Box | null, sent: SentPicture[]) {
      const text = key === null || key === undefined ? null : JSON.stringify(key);
      if (text !== (shownKeys.get(part) ?? null)) {
        const before = shown.get(part) ?? null;
        if (before !== null) sent.push({ id: before.id, width: 0, height: 0, pixels: null });
        shown.set(part, null);
        if (text === null) shownKeys.delete(part);
        else {
          shownKeys.set(part, text);
          // Text drawn before its font arrives would come out in another face.
          if ((part === "texts" || part === "caption") && typeof document !== "undefined") await document.fonts?.ready;
          const ctx = context();
          const paint = (c: CanvasRenderingContext2D) => {
            if (part === "fill") {
              c.fillStyle = key as string;
              c.fillRect(0, 0, width, height);
              return;
            }
            const rtl = captionTranscriptRtlAt(captions, t, captionsRtl);
            composeFrame(c, doc, t, { ...sources, captionsRtl: rtl, parts: new Set([part]) }, plan.scale);
          };
          shown.set(part, keep(part, drawnCut(ctx, width, height, paint, within), sent));
        }
      }
      const now = shown.get(part) ?? null;
      return now === null ? null : ({ kind: "picture", id: now.id, to: now.to } as PictureLayer);
    },
    /** What the pointer and ripples look like at t: they are drawn anew when it changes. */
    pointerKey(clip: Clip, t: number, screen: NonNullable<ClipGeometry["screen"]>, reach: unknown) {
      const time = sourceTimeOf(clip, t);
      const idle =
        doc.cursor.enabled && doc.cursor.hideWhenIdle && drawn.pointer !== null
          ? drawn.pointer.idleOpacityAt(time, doc.cursor.idleDelayMs)
          : 1;
      return [reach, idle, screen.place, screen.source];
    },
    /** Where the pointer and ripples can paint, in output pixels: all that is read back of them. */
    pointerBox(
      screen: NonNullable<ClipGeometry["screen"]>,
      reach: readonly { x: number; y: number; r: number }[],
    ): Box | null {
      if (reach.length === 0) return null;
      const m = toOutput(screen);
      let left = Infinity;
      let top = Infinity;
      let right = -Infinity;
      let bottom = -Infinity;
      for (const c of reach) {
        left = Math.min(left, m.x + (c.x - c.r) * m.k);
        top = Math.min(top, m.y + (c.y - c.r) * m.k);
        right = Math.max(right, m.x + (c.x + c.r) * m.k);
        bottom = Math.max(bottom, m.y + (c.y + c.r) * m.k);
      }
      const x = Math.max(0, Math.floor(left) - 2);
      const y = Math.max(0, Math.floor(top) - 2);
      const w = Math.min(width, Math.ceil(right) + 2) - x;
      const h = Math.min(height, Math.ceil(bottom) + 2) - y;
      return w > 0 && h > 0 ? [x, y, w, h] : null;
    },
    /** Opaque black over the whole frame, sent once, under a transition's group. */
    async black(sent: SentPicture[]): Promise<PictureLayer> {
      if (black === null) {
        const pixels = new Uint8Array(width * height * 4);
        for (let i = 3; i < pixels.length; i += 4) pixels[i] = 255;
        count += 1;
        black = { kind: "picture", id: `black-${count}`, to: [0, 0, width, height] };
        sent.push({ id: black.id, width, height, pixels });
      }
      return black;
    },
  };
}

/**
 * Draws onto a cleared canvas and reads back the smallest box holding every pixel drawn; null when none
 * is. With `within`, only that box is read back, unless the drawing reached its edge: then the whole
 * canvas is, so nothing drawn is ever cut off.
 */
export function drawnCut(
  ctx: CanvasRenderingContext2D,
  width: number,
  height: number,
  draw: (ctx: CanvasRenderingContext2D) => void,
  within: Box | null = null,
): { box: Box; pixels: Uint8Array } | null {
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, width, height);
  ctx.restore();
  draw(ctx);
  if (within !== null) {
    const [x, y, w, h] = within;
    const part = ctx.getImageData(x, y, w, h).data;
    if (!reachesEdge(part, w, h, x > 0, y > 0, x + w < width, y + h < height)) return cutOf(part, w, h, x, y);
  }
  return cutOf(ctx.getImageData(0, 0, width, height).data, width, height, 0, 0);
}

/** Whether anything is drawn on the box's edges that lie inside the canvas. */
function reachesEdge(
  data: Uint8ClampedArray,
  w: number,
  h: number,
  left: boolean,
  top: boolean,
  right: boolean,
  bottom: boolean,
) {
  const drawnAt = (x: number, y: number) => data[(y * w + x) * 4 + 3] !== 0;
  for (let x = 0; x < w; x += 1) if ((top && drawnAt(x, 0)) || (bottom && drawnAt(x, h - 1))) return true;
  for (let y = 0; y < h; y += 1) if ((left && drawnAt(0, y)) || (right && drawnAt(w - 1, y))) return true;
  return false;
}

/** The smallest box of `all` (w × h, at x0, y0 on the canvas) holding every pixel drawn, and its pixels. */
function cutOf(all: Uint8ClampedArray, width: number, height: number, x0: number, y0: number) {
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
  return { box: [x0 + left, y0 + top, w, h] as Box, pixels };
}
