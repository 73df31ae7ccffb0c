import type { Picture } from "../../../assets/picture/backdrop";

// A 2D context that draws nothing and records what it was asked to draw, in device pixels: the test
// page has no raster canvas, so the compositor's geometry is checked on these records.
export interface DrawnImage {
  image: unknown;
  source: [number, number, number, number];
  /** The destination's corners after the transform: left, top, right, bottom (axis-aligned only). */
  dest: [number, number, number, number];
  alpha: number;
  /** Drawn flipped left to right by the transform. */
  flipped?: boolean;
  /** The destination's corners after the transform, turned or not: top left, top right, bottom right, bottom left. */
  corners: [number, number][];
}
export interface FilledRect {
  style: unknown;
  rect: [number, number, number, number];
  alpha: number;
}

type M = [number, number, number, number, number, number];
const mul = (m: M, n: M): M => [
  m[0] * n[0] + m[2] * n[1],
  m[1] * n[0] + m[3] * n[1],
  m[0] * n[2] + m[2] * n[3],
  m[1] * n[2] + m[3] * n[3],
  m[0] * n[4] + m[2] * n[5] + m[4],
  m[1] * n[4] + m[3] * n[5] + m[5],
];

export class FakeContext {
  images: DrawnImage[] = [];
  fills: FilledRect[] = [];
  texts: { text: string; x: number; y: number; font: string; style: unknown; align: unknown }[] = [];
  arcs: { x: number; y: number; r: number; alpha: number; lineWidth: number; stroke: unknown }[] = [];
  calls: string[] = [];
  /** The rectangles added to paths (clips among them), in device pixels: left, top, right, bottom. */
  rects: [number, number, number, number][] = [];
  globalAlpha = 1;
  fillStyle: unknown = "#000000";
  strokeStyle: unknown = "#000000";
  lineWidth = 1;
  font = "10px sans-serif";
  textAlign: unknown = "start";
  private m: M = [1, 0, 0, 1, 0, 0];
  private stack: { m: M; alpha: number; fill: unknown; stroke: unknown; lineWidth: number }[] = [];
  private pendingArcs: { x: number; y: number; r: number }[] = [];
  canvas = { width: 0, height: 0 };
  [key: string]: unknown;

  constructor(width = 1920, height = 1080) {
    this.canvas = { width, height };
    // Anything not modelled here is a no-op that answers something harmless.
    return new Proxy(this, {
      get(target, prop, receiver) {
        if (prop in target) return Reflect.get(target, prop, receiver);
        if (typeof prop === "string" && prop.startsWith("create")) return () => ({ addColorStop() {} });
        if (prop === "measureText") return (text: string) => ({ width: text.length * 10 });
        return () => {};
      },
      set(target, prop, value) {
        (target as Record<string | symbol, unknown>)[prop] = value;
        return true;
      },
    });
  }

  private point(x: number, y: number): [number, number] {
    const m = this.m;
    return [m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]];
  }
  private box(x: number, y: number, w: number, h: number): [number, number, number, number] {
    const [ax, ay] = this.point(x, y);
    const [bx, by] = this.point(x + w, y + h);
    return [Math.min(ax, bx), Math.min(ay, by), Math.max(ax, bx), Math.max(ay, by)];
  }
  save() {
    this.stack.push({
      m: [...this.m] as M,
      alpha: this.globalAlpha,
      fill: this.fillStyle,
      stroke: this.strokeStyle,
      lineWidth: this.lineWidth,
    });
  }
  restore() {
    const top = this.stack.pop();
    if (!top) return;
    this.m = top.m;
    this.globalAlpha = top.alpha;
    this.fillStyle = top.fill;
    this.strokeStyle = top.stroke;
    this.lineWidth = top.lineWidth;
  }
  getTransform() {
    const [a, b, c, d, e, f] = this.m;
    return { a, b, c, d, e, f };
  }
  setTransform(a: number, b: number, c: number, d: number, e: number, f: number) {
    this.m = [a, b, c, d, e, f];
  }
  transform(a: number, b: number, c: number, d: number, e: number, f: number) {
    this.m = mul(this.m, [a, b, c, d, e, f]);
  }
  translate(x: number, y: number) {
    this.m = mul(this.m, [1, 0, 0, 1, x, y]);
  }
  scale(x: number, y: number) {
    this.m = mul(this.m, [x, 0, 0, y, 0, 0]);
  }
  rotate(angle: number) {
    const c = Math.cos(angle);
    const s = Math.sin(angle);
    this.m = mul(this.m, [c, s, -s, c, 0, 0]);
  }
  rect(x: number, y: number, w: number, h: number) {
    this.rects.push(this.box(x, y, w, h));
  }
  fillRect(x: number, y: number, w: number, h: number) {
    this.fills.push({ style: this.fillStyle, rect: this.box(x, y, w, h), alpha: this.globalAlpha });
  }
  fillText(text: string, x: number, y: number) {
    const [px, py] = this.point(x, y);
    this.texts.push({ text, x: px, y: py, font: this.font, style: this.fillStyle, align: this.textAlign });
  }
  beginPath() {
    this.pendingArcs = [];
  }
  arc(x: number, y: number, r: number) {
    const [px, py] = this.point(x, y);
    this.pendingArcs.push({ x: px, y: py, r: r * Math.hypot(this.m[0], this.m[1]) });
  }
  stroke() {
    const k = Math.hypot(this.m[0], this.m[1]);
    for (const arc of this.pendingArcs)
      this.arcs.push({ ...arc, alpha: this.globalAlpha, lineWidth: this.lineWidth * k, stroke: this.strokeStyle });
  }
  drawImage(image: unknown, ...args: number[]) {
    const size = image as { width: number; height: number };
    const source: [number, number, number, number] =
      args.length === 8 ? [args[0], args[1], args[2], args[3]] : [0, 0, size.width, size.height];
    const [x, y, w, h] =
      args.length === 8 ? args.slice(4) : args.length === 4 ? args : [args[0], args[1], size.width, size.height];
    const corners = [this.point(x, y), this.point(x + w, y), this.point(x + w, y + h), this.point(x, y + h)];
    this.images.push({
      image,
      source,
      dest: this.box(x, y, w, h),
      alpha: this.globalAlpha,
      corners,
      ...(this.m[0] < 0 ? { flipped: true } : {}),
    });
  }
}

/** A stand-in picture of a size, told apart by its name. */
export const picture = (name: string, width: number, height: number) => ({ name, width, height }) as unknown as Picture;
