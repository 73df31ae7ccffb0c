// A frame rendered at full size into a canvas of its own and encoded as PNG through a data URL: the web
// view cannot read back the blobs a canvas makes (an OffscreenCanvas's `convertToBlob` included).
import { frameLayout, renderFrame, type FrameAssets, type FrameInput } from "./frame";
import { sizeLimitFactor } from "./layout";
import { context2d, scratchCanvas, type Scratch } from "./surface";

/** A canvas that can answer a data URL: one of the page's when there is a page, else an offscreen one. */
function outputCanvas(width: number, height: number): Scratch {
  if (typeof document === "undefined") return scratchCanvas(width, height);
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  return canvas;
}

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
  const canvas = outputCanvas(width, height);
  renderFrame(context2d(canvas), input, assets, factor);
  return { canvas, width, height };
}

function dataUrlBytes(url: string): Uint8Array {
  const base64 = /^data:[^,]*;base64,(.*)$/.exec(url)?.[1];
  if (base64 === undefined) throw new Error("the picture could not be encoded");
  // A plain loop: a mapping `Uint8Array.from` walks the string's iterator and calls back per byte,
  // several times slower on a 4K picture's megabytes.
  const text = atob(base64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
}

/** The canvas as PNG bytes; an offscreen canvas is copied onto one of the page's first. */
export async function encodePng(canvas: Scratch): Promise<Uint8Array> {
  const onPage = "toDataURL" in canvas ? canvas : outputCanvas(canvas.width, canvas.height);
  if (onPage !== canvas) context2d(onPage).drawImage(canvas, 0, 0);
  if (!("toDataURL" in onPage)) throw new Error("no canvas can encode this picture here");
  return Promise.resolve(dataUrlBytes(onPage.toDataURL("image/png")));
}
