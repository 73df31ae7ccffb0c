// A frame rendered at full size into a canvas of its own and encoded as PNG, through what the web view
// can read back (OffscreenCanvas.convertToBlob, else a data URL).
import { frameLayout, renderFrame, type FrameAssets, type FrameInput } from "./frame";
import { sizeLimitFactor } from "./layout";
import { context2d, scratchCanvas, type Scratch } from "./surface";

export interface RenderedFrame {
  canvas: Scratch;
  width: number;
  height: number;
}

/** Draws the frame at full size (smaller only past the canvas limits). */
export function renderToCanvas(input: FrameInput, assets: FrameAssets): RenderedFrame {
  const layout = frameLayout(input, assets);
  const factor = sizeLimitFactor(layout.canvasWidth, layout.canvasHeight);
  const width = Math.max(1, Math.round(layout.canvasWidth * factor));
  const height = Math.max(1, Math.round(layout.canvasHeight * factor));
  const canvas = scratchCanvas(width, height);
  renderFrame(context2d(canvas), input, assets, factor);
  return { canvas, width, height };
}

function dataUrlBytes(url: string): Uint8Array {
  const base64 = /^data:[^,]*;base64,(.*)$/.exec(url)?.[1];
  if (base64 === undefined) throw new Error("the picture could not be encoded");
  return Uint8Array.from(atob(base64), (char) => char.charCodeAt(0));
}

/** The canvas as PNG bytes. */
export async function encodePng(canvas: Scratch): Promise<Uint8Array> {
  if ("convertToBlob" in canvas) {
    const blob = await canvas.convertToBlob({ type: "image/png" });
    return new Uint8Array(await blob.arrayBuffer());
  }
  return dataUrlBytes(canvas.toDataURL("image/png"));
}
