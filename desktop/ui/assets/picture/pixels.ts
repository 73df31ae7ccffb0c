// Blur and pixelation on RGBA pixel arrays: the web view's 2D canvas has no filter, so areas are read
// back, changed here and put back.

/** One box pass of radius r along rows (step 1) or columns (step width), on premultiplied channels. */
function boxPass(from: Float32Array, to: Float32Array, width: number, height: number, r: number, alongRows: boolean) {
  const lines = alongRows ? height : width;
  const length = alongRows ? width : height;
  const step = alongRows ? 1 : width;
  const span = 2 * r + 1;
  for (let line = 0; line < lines; line++) {
    const start = alongRows ? line * width : line;
    for (let channel = 0; channel < 4; channel++) {
      const at = (i: number) => from[(start + Math.min(length - 1, Math.max(0, i)) * step) * 4 + channel];
      let sum = 0;
      for (let i = -r; i <= r; i++) sum += at(i);
      for (let i = 0; i < length; i++) {
        to[(start + i * step) * 4 + channel] = sum / span;
        sum += at(i + r + 1) - at(i - r);
      }
    }
  }
}

/**
 * Three passes of a box blur of `radius` pixels (each pass across and down), with premultiplied alpha so
 * clear pixels lend no colour; edges repeat their last pixel.
 */
export function boxBlur(data: Uint8ClampedArray, width: number, height: number, radius: number): void {
  const r = Math.round(radius);
  if (r < 1 || width === 0 || height === 0) return;
  const a = new Float32Array(data.length);
  const b = new Float32Array(data.length);
  for (let i = 0; i < data.length; i += 4) {
    const alpha = data[i + 3] / 255;
    a[i] = data[i] * alpha;
    a[i + 1] = data[i + 1] * alpha;
    a[i + 2] = data[i + 2] * alpha;
    a[i + 3] = data[i + 3];
  }
  for (let pass = 0; pass < 3; pass++) {
    boxPass(a, b, width, height, r, true);
    boxPass(b, a, width, height, r, false);
  }
  for (let i = 0; i < data.length; i += 4) {
    const alpha = a[i + 3];
    const unmultiply = alpha > 0 ? 255 / alpha : 0;
    data[i] = a[i] * unmultiply;
    data[i + 1] = a[i + 1] * unmultiply;
    data[i + 2] = a[i + 2] * unmultiply;
    data[i + 3] = alpha;
  }
}

/** Each block of `block` × `block` pixels (smaller at the right and bottom edges) filled with its mean. */
export function pixelate(data: Uint8ClampedArray, width: number, height: number, block: number): void {
  const size = Math.max(1, Math.round(block));
  for (let by = 0; by < height; by += size) {
    for (let bx = 0; bx < width; bx += size) {
      const sums = [0, 0, 0, 0];
      const xEnd = Math.min(width, bx + size);
      const yEnd = Math.min(height, by + size);
      for (let y = by; y < yEnd; y++)
        for (let x = bx; x < xEnd; x++) for (let c = 0; c < 4; c++) sums[c] += data[(y * width + x) * 4 + c];
      const count = (xEnd - bx) * (yEnd - by);
      for (let y = by; y < yEnd; y++)
        for (let x = bx; x < xEnd; x++)
          for (let c = 0; c < 4; c++) data[(y * width + x) * 4 + c] = Math.round(sums[c] / count);
    }
  }
}

/**
 * How a blur of `radiusPx` over an area is done: drawn reduced by `shrink`, then blurred by `radius` at
 * that size, so a large or strong blur never reads or blurs more pixels than it needs.
 */
export function blurPlan(radiusPx: number, areaPx: number): { shrink: number; radius: number } {
  const shrink = Math.max(1, radiusPx / 4, Math.sqrt(areaPx / 16_384));
  return { shrink, radius: radiusPx / shrink };
}
