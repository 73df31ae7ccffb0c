// What every drawing routine shares: the 2D context type, scratch canvases, rounded paths and the seeded
// generator that keeps jitter and grain the same on every render.

export type Ctx = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;
export type Scratch = HTMLCanvasElement | OffscreenCanvas;

/** A canvas off the page for work in between; OffscreenCanvas where there is one. */
export function scratchCanvas(width: number, height: number): Scratch {
  const w = Math.max(1, Math.ceil(width));
  const h = Math.max(1, Math.ceil(height));
  if (typeof OffscreenCanvas === "function") return new OffscreenCanvas(w, h);
  const canvas = document.createElement("canvas");
  canvas.width = w;
  canvas.height = h;
  return canvas;
}

export function context2d(canvas: Scratch, willReadFrequently = false): Ctx {
  const ctx = canvas.getContext("2d", { willReadFrequently });
  if (!ctx) throw new Error("no 2D context");
  return ctx;
}

/** A rounded rectangle's path (corner radius limited to half the shorter side). */
export function roundedRect(ctx: Ctx, x: number, y: number, w: number, h: number, radius: number): void {
  const r = Math.max(0, Math.min(radius, Math.abs(w) / 2, Math.abs(h) / 2));
  ctx.beginPath();
  ctx.moveTo(x + r, y);
  ctx.arcTo(x + w, y, x + w, y + h, r);
  ctx.arcTo(x + w, y + h, x, y + h, r);
  ctx.arcTo(x, y + h, x, y, r);
  ctx.arcTo(x, y, x + w, y, r);
  ctx.closePath();
}

/** A generator of numbers in [0, 1) that gives the same run for the same seed (mulberry32). */
export function seededRandom(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4_294_967_296;
  };
}

/** A text's 32-bit FNV-1a hash, as a seed. */
export function hashSeed(text: string): number {
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) hash = Math.imul(hash ^ text.charCodeAt(i), 0x01000193);
  return hash >>> 0;
}
