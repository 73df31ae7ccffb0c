// What one exported frame shows, as plain data: its layers bottom to top. A video layer names a source,
// the source time of the frame it shows, the part of that frame and where it goes; a picture layer
// names a picture drawn once (a caption plate, a backdrop, a pointer sprite) and where it goes. The
// program's compose session reads exactly this shape and refuses anything else, so an export it cannot
// draw fails with its reason instead of showing a different picture; `drawDescription` is the stage's
// executor of the same description, with the canvas's own bilinear filter.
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
  /** The part shown flipped left to right within `to`, as a camera seen in a mirror. */
  mirror?: boolean;
}

export interface PictureLayer {
  kind: "picture";
  id: string;
  to: Box;
  opacity?: number;
}

export type Layer = VideoLayer | PictureLayer;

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

/** The mask's outline as a path: a circle is the rounded box whose radius is half its shorter side. */
function maskPath(ctx: CanvasRenderingContext2D, layer: VideoLayer): void {
  const [x, y, width, height] = layer.to;
  const half = Math.min(width, height) / 2;
  const radius = layer.mask === "circle" ? half : Math.min(Math.max(layer.radius ?? 0, 0), half);
  ctx.beginPath();
  ctx.roundRect(x, y, width, height, radius);
  ctx.clip();
}

/**
 * Draws the description onto a canvas of the export's size, opaque black where no layer draws, as the
 * program's session does. Throws on a picture or source the description names that is not at hand,
 * as the session refuses it.
 */
export function drawDescription(
  ctx: CanvasRenderingContext2D,
  frame: FrameDescription,
  sources: DescriptionSources,
): void {
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.globalAlpha = 1;
  ctx.fillStyle = "#000000";
  ctx.fillRect(0, 0, ctx.canvas.width, ctx.canvas.height);
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = "low";
  for (const layer of frame.layers) {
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
        if (layer.mask !== undefined && layer.mask !== "none") maskPath(ctx, layer);
        if (layer.mirror === true) {
          ctx.translate(x * 2 + width, 0);
          ctx.scale(-1, 1);
        }
        if (layer.from === undefined) ctx.drawImage(picture, x, y, width, height);
        else ctx.drawImage(picture, ...layer.from, x, y, width, height);
      }
    }
    ctx.restore();
  }
  ctx.restore();
}

/** The ids of the pictures a description names, so the page sends each one once before its first frame. */
export function picturesNamed(frame: FrameDescription): string[] {
  return [...new Set(frame.layers.flatMap((layer) => (layer.kind === "picture" ? [layer.id] : [])))];
}
