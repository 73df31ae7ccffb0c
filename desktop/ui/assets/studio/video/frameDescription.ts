// What one exported frame shows, as plain data: its layers bottom to top. A video layer names a source,
// the source time of the frame it shows, the part of that frame and where it goes; a picture layer
// names a picture drawn once (a caption plate, a backdrop, a pointer sprite) and where it goes. The
// program's compose session reads exactly this shape and refuses anything else, so an export it cannot
// draw fails with its reason instead of showing a different picture; `drawDescription` is the stage's
// executor of the same description, with the canvas's own bilinear filter.
import { boxBlur } from "../../picture/pixels";
import { context2d, scratchCanvas } from "../../picture/surface";

export type Box = readonly [x: number, y: number, width: number, height: number];

export interface VideoLayer {
  kind: "video";
  /** The session's name of the source ("screen", "camera"). */
  source: string;
  /** Seconds into the source: the frame shown is the newest one not after it. */
  time: number;
  /** The part of the source frame, in its pixels; the whole frame when absent. */
  from?: Box;
  to: Box;
  opacity?: number;
  mask?: "none" | "rounded" | "circle";
  /** A rounded mask's corner radius, in output pixels. */
  radius?: number;
  /** The mask's own outline when it is not `to` (a card's rounded shape round the picture's part of it). */
  clip?: Box;
  /** The mask keeps what lies outside its outline. */
  outside?: boolean;
  /** The part shown flipped left to right within `to`, as a camera seen in a mirror. */
  mirror?: boolean;
}

export interface PictureLayer {
  kind: "picture";
  id: string;
  to: Box;
  opacity?: number;
}

/**
 * Layers composed together onto a clear frame and drawn as one picture, as a transition mixes a
 * clip's layers in: into `to` (the whole frame when absent), at an opacity, inside (or outside) a mask
 * of its own outline.
 */
export interface GroupLayer {
  kind: "group";
  layers: (VideoLayer | PictureLayer)[];
  to?: Box;
  opacity?: number;
  mask?: "none" | "rounded" | "circle";
  radius?: number;
  clip?: Box;
  outside?: boolean;
  /** Degrees clockwise about the middle of its place, as a spinning transition turns the frame. */
  turn?: number;
  /**
   * Reduced to width × height pixels, blurred there by three box passes of `radius` (none under 1) and
   * stretched back into its place, as the stage blurs a transition's frame.
   */
  blur?: readonly [width: number, height: number, radius: number];
  /** The only boxes it shows in, in output pixels (the mosaic's tiles); a tiled group is the whole frame. */
  tiles?: Box[];
}

export type Layer = VideoLayer | PictureLayer | GroupLayer;

export interface FrameDescription {
  /** Seconds into the export. */
  time: number;
  duration: number;
  key?: boolean;
  layers: Layer[];
}

export interface DescriptionSources {
  /** The decoded frame of each source at its layer's time, or null before its first frame. */
  videos: Record<string, CanvasImageSource | null>;
  pictures: ReadonlyMap<string, CanvasImageSource>;
}

type Masked = Pick<VideoLayer, "mask" | "radius" | "clip" | "outside">;

/**
 * The mask's outline as the clip: a circle is the rounded box whose radius is half its shorter side;
 * kept outside, the clip is the place less the outline.
 */
function maskPath(ctx: CanvasRenderingContext2D, layer: Masked, place: Box): void {
  const [x, y, width, height] = layer.clip ?? place;
  const half = Math.min(width, height) / 2;
  const radius = layer.mask === "circle" ? half : Math.min(Math.max(layer.radius ?? 0, 0), half);
  ctx.beginPath();
  if (layer.outside === true) ctx.rect(...place);
  ctx.roundRect(x, y, width, height, radius);
  ctx.clip(layer.outside === true ? "evenodd" : "nonzero");
}

const masked = (layer: Masked) => layer.mask !== undefined && layer.mask !== "none";

function drawPlain(ctx: CanvasRenderingContext2D, layer: VideoLayer | PictureLayer, sources: DescriptionSources) {
  ctx.save();
  ctx.globalAlpha = layer.opacity ?? 1;
  const [x, y, width, height] = layer.to;
  if (layer.kind === "picture") {
    const picture = sources.pictures.get(layer.id);
    if (picture === undefined)
      throw new Error(`the export cannot draw this frame: the picture \`${layer.id}\` was not sent`);
    ctx.drawImage(picture, x, y, width, height);
  } else {
    if (!(layer.source in sources.videos))
      throw new Error(`the export cannot draw this frame: no video \`${layer.source}\``);
    const picture = sources.videos[layer.source];
    if (picture !== null) {
      if (masked(layer)) maskPath(ctx, layer, layer.to);
      if (layer.mirror === true) {
        ctx.translate(x * 2 + width, 0);
        ctx.scale(-1, 1);
      }
      if (layer.from === undefined) ctx.drawImage(picture, x, y, width, height);
      else ctx.drawImage(picture, layer.from[0], layer.from[1], layer.from[2], layer.from[3], x, y, width, height);
    }
  }
  ctx.restore();
}

/**
 * Draws the description onto a canvas of the export's size, opaque black where no layer draws, as the
 * program's session does; a group's layers are composed onto a clear canvas of the same size first.
 * Throws on a picture or source the description names that is not at hand, as the session refuses it.
 */
export function drawDescription(
  ctx: CanvasRenderingContext2D,
  frame: FrameDescription,
  sources: DescriptionSources,
): void {
  const { width, height } = ctx.canvas;
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.globalAlpha = 1;
  ctx.fillStyle = "#000000";
  ctx.fillRect(0, 0, width, height);
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = "low";
  for (const layer of frame.layers) {
    if (layer.kind !== "group") {
      drawPlain(ctx, layer, sources);
      continue;
    }
    const canvas = scratchCanvas(width, height);
    const inner = context2d(canvas);
    inner.imageSmoothingEnabled = true;
    inner.imageSmoothingQuality = "low";
    for (const member of layer.layers) drawPlain(inner as CanvasRenderingContext2D, member, sources);
    const place: Box = layer.to ?? [0, 0, width, height];
    let shown: CanvasImageSource = canvas;
    if (layer.blur !== undefined) {
      const [bw, bh, radius] = layer.blur;
      const reduced = scratchCanvas(bw, bh);
      const c = context2d(reduced, true);
      c.drawImage(canvas, 0, 0, bw, bh);
      const data = c.getImageData(0, 0, bw, bh);
      boxBlur(data.data, bw, bh, radius);
      c.putImageData(data, 0, 0);
      shown = reduced;
    }
    ctx.save();
    ctx.globalAlpha = layer.opacity ?? 1;
    if (masked(layer)) maskPath(ctx, layer, place);
    if (layer.tiles !== undefined) {
      ctx.beginPath();
      for (const tile of layer.tiles) ctx.rect(...tile);
      ctx.clip();
    }
    if (layer.turn !== undefined && layer.turn !== 0) {
      const cx = place[0] + place[2] / 2;
      const cy = place[1] + place[3] / 2;
      ctx.translate(cx, cy);
      ctx.rotate((layer.turn * Math.PI) / 180);
      ctx.translate(-cx, -cy);
    }
    ctx.drawImage(shown, ...place);
    ctx.restore();
  }
  ctx.restore();
}

/** The ids of the pictures a description names, so the page sends each one once before its first frame. */
export function picturesNamed(frame: FrameDescription): string[] {
  const named = (layer: Layer): string[] =>
    layer.kind === "picture" ? [layer.id] : layer.kind === "group" ? layer.layers.flatMap(named) : [];
  return [...new Set(frame.layers.flatMap(named))];
}
