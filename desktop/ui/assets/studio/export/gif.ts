// An animated GIF from RGBA frames: each frame gets its own median-cut palette and an LZW-packed image,
// and the file loops forever.
export interface GifFrame {
  /** RGBA pixels, width × height × 4 bytes; alpha is ignored. */
  pixels: Uint8Array | Uint8ClampedArray;
  delayMs: number;
}

type Rgb = [number, number, number];

const SAMPLE_TARGET = 24_000;
const MAX_COLOURS = 256;
const MAX_CODE_BITS = 12;

/** The lowest-to-highest spread of each channel over a box (indices into the sampled colours). */
function rangesOf(box: Uint32Array, colours: Uint8Array): Rgb {
  const spread: Rgb = [0, 0, 0];
  for (let channel = 0; channel < 3; channel += 1) {
    let low = 255;
    let high = 0;
    for (let i = 0; i < box.length; i += 1) {
      const value = colours[box[i] * 3 + channel];
      if (value < low) low = value;
      if (value > high) high = value;
    }
    spread[channel] = high - low;
  }
  return spread;
}

/** The box ordered by one channel, ties kept in their order: what a stable sort gives, in one pass. */
function sortedBy(box: Uint32Array, colours: Uint8Array, channel: number): Uint32Array {
  const starts = new Uint32Array(257);
  for (let i = 0; i < box.length; i += 1) starts[colours[box[i] * 3 + channel] + 1] += 1;
  for (let value = 1; value <= 256; value += 1) starts[value] += starts[value - 1];
  const sorted = new Uint32Array(box.length);
  for (let i = 0; i < box.length; i += 1) sorted[starts[colours[box[i] * 3 + channel]]++] = box[i];
  return sorted;
}

/** Up to 256 colours chosen by median cut over a sample of the pixels; at least two. */
export function medianCutPalette(pixels: Uint8Array | Uint8ClampedArray): Rgb[] {
  const count = Math.floor(pixels.length / 4);
  const step = Math.max(1, Math.floor(count / SAMPLE_TARGET));
  const sampled = Math.ceil(count / step);
  const colours = new Uint8Array(sampled * 3);
  for (let i = 0, n = 0; i < count; i += step, n += 1) {
    colours[n * 3] = pixels[i * 4];
    colours[n * 3 + 1] = pixels[i * 4 + 1];
    colours[n * 3 + 2] = pixels[i * 4 + 2];
  }
  const boxes: Uint32Array[] = sampled > 0 ? [Uint32Array.from({ length: sampled }, (_, i) => i)] : [];
  // A box's spreads are worked out once, when it is made: the search for the widest box then costs one
  // look per box instead of a pass over every colour of every box.
  const ranges: Rgb[] = boxes.map((box) => rangesOf(box, colours));
  while (boxes.length < MAX_COLOURS) {
    let best = -1;
    let bestChannel = 0;
    let bestRange = 0;
    for (let index = 0; index < boxes.length; index += 1) {
      if (boxes[index].length < 2) continue;
      const spread = ranges[index];
      for (let channel = 0; channel < 3; channel += 1) {
        if (spread[channel] > bestRange) {
          best = index;
          bestChannel = channel;
          bestRange = spread[channel];
        }
      }
    }
    if (best < 0) break;
    const box = sortedBy(boxes[best], colours, bestChannel);
    const middle = Math.floor(box.length / 2);
    const low = box.subarray(0, middle);
    const high = box.subarray(middle);
    boxes.splice(best, 1, low, high);
    ranges.splice(best, 1, rangesOf(low, colours), rangesOf(high, colours));
  }
  const palette = boxes.map((box): Rgb => {
    let r = 0;
    let g = 0;
    let b = 0;
    for (let i = 0; i < box.length; i += 1) {
      r += colours[box[i] * 3];
      g += colours[box[i] * 3 + 1];
      b += colours[box[i] * 3 + 2];
    }
    return [Math.round(r / box.length), Math.round(g / box.length), Math.round(b / box.length)];
  });
  while (palette.length < 2) palette.push([0, 0, 0]);
  return palette;
}

/** Each pixel's nearest palette entry, remembered per colour's top six bits of each channel. */
export function mapToPalette(pixels: Uint8Array | Uint8ClampedArray, palette: readonly Rgb[]): Uint8Array {
  const count = Math.floor(pixels.length / 4);
  const indices = new Uint8Array(count);
  const memo = new Int16Array(1 << 18).fill(-1);
  // The entries in order of red, so that a search can stop once red alone is farther than the best
  // found. Ties go to the lowest entry, as a scan from the first entry would give.
  const entries = palette.length;
  const byRed = Array.from({ length: entries }, (_, entry) => entry).sort((a, b) => palette[a][0] - palette[b][0]);
  const red = new Int32Array(entries);
  const green = new Int32Array(entries);
  const blue = new Int32Array(entries);
  const entryOf = new Int32Array(entries);
  byRed.forEach((entry, at) => {
    [red[at], green[at], blue[at]] = palette[entry];
    entryOf[at] = entry;
  });
  for (let i = 0; i < count; i += 1) {
    const r = pixels[i * 4];
    const g = pixels[i * 4 + 1];
    const b = pixels[i * 4 + 2];
    const key = ((r >> 2) << 12) | ((g >> 2) << 6) | (b >> 2);
    let index = memo[key];
    if (index < 0) {
      let bestDistance = Infinity;
      index = 0;
      let up = 0;
      while (up < entries && red[up] < r) up += 1;
      let down = up - 1;
      const consider = (at: number) => {
        const dg = green[at] - g;
        const db = blue[at] - b;
        const dr = red[at] - r;
        const distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance || (distance === bestDistance && entryOf[at] < index)) {
          bestDistance = distance;
          index = entryOf[at];
        }
      };
      while (up < entries || down >= 0) {
        const upGap = up < entries ? (red[up] - r) ** 2 : Infinity;
        const downGap = down >= 0 ? (r - red[down]) ** 2 : Infinity;
        // An entry whose red alone is farther than the best cannot win, nor can any beyond it.
        if (upGap > bestDistance && downGap > bestDistance) break;
        if (upGap <= downGap) consider(up++);
        else consider(down--);
      }
      memo[key] = index;
    }
    indices[i] = index;
  }
  return indices;
}

/** Bytes growing at the end, with little-endian 16-bit writes. */
class ByteSink {
  private buffer = new Uint8Array(1 << 16);
  length = 0;

  byte(value: number): void {
    if (this.length === this.buffer.length) {
      const grown = new Uint8Array(this.buffer.length * 2);
      grown.set(this.buffer);
      this.buffer = grown;
    }
    this.buffer[this.length] = value & 0xff;
    this.length += 1;
  }

  bytes(values: ArrayLike<number>): void {
    for (let i = 0; i < values.length; i += 1) this.byte(values[i]);
  }

  u16(value: number): void {
    this.byte(value);
    this.byte(value >> 8);
  }

  result(): Uint8Array {
    return this.buffer.slice(0, this.length);
  }
}

/** LZW codes of `indices`, packed least significant bit first (without the sub-block framing). */
export function lzwEncode(indices: Uint8Array, minCodeSize: number): Uint8Array {
  const out = new ByteSink();
  const clear = 1 << minCodeSize;
  const end = clear + 1;
  let width = minCodeSize + 1;
  let next = end + 1;
  let table = new Map<number, number>();
  let bits = 0;
  let pending = 0;
  const emit = (code: number) => {
    pending |= code << bits;
    bits += width;
    while (bits >= 8) {
      out.byte(pending & 0xff);
      pending >>>= 8;
      bits -= 8;
    }
  };
  emit(clear);
  if (indices.length === 0) {
    emit(end);
    if (bits > 0) out.byte(pending);
    return out.result();
  }
  let current = indices[0];
  for (let i = 1; i < indices.length; i += 1) {
    const symbol = indices[i];
    const key = (current << 8) | symbol;
    const known = table.get(key);
    if (known !== undefined) {
      current = known;
      continue;
    }
    emit(current);
    if (next === 1 << MAX_CODE_BITS) {
      emit(clear);
      table = new Map();
      next = end + 1;
      width = minCodeSize + 1;
    } else {
      if (next >= 1 << width) width += 1;
      table.set(key, next);
      next += 1;
    }
    current = symbol;
  }
  emit(current);
  emit(end);
  if (bits > 0) out.byte(pending);
  return out.result();
}

function subBlocks(sink: ByteSink, data: Uint8Array): void {
  for (let at = 0; at < data.length; at += 255) {
    const piece = data.subarray(at, at + 255);
    sink.byte(piece.length);
    sink.bytes(piece);
  }
  sink.byte(0);
}

/** The whole GIF file: header, the looping extension, then each frame with its own colour table. */
export function writeGif(frames: readonly GifFrame[], width: number, height: number): Uint8Array {
  if (frames.length === 0) throw new Error("There are no frames to write.");
  const sink = new ByteSink();
  sink.bytes([..."GIF89a"].map((char) => char.charCodeAt(0)));
  sink.u16(width);
  sink.u16(height);
  sink.bytes([0x70, 0, 0]);
  sink.bytes([0x21, 0xff, 0x0b, ...[..."NETSCAPE2.0"].map((char) => char.charCodeAt(0)), 0x03, 0x01]);
  sink.u16(0);
  sink.byte(0);
  for (const frame of frames) {
    const palette = medianCutPalette(frame.pixels);
    let tableSize = 2;
    while (tableSize < palette.length) tableSize *= 2;
    const bits = Math.log2(tableSize);
    sink.bytes([0x21, 0xf9, 0x04, 0]);
    sink.u16(Math.max(2, Math.round(frame.delayMs / 10)));
    sink.bytes([0, 0]);
    sink.byte(0x2c);
    sink.u16(0);
    sink.u16(0);
    sink.u16(width);
    sink.u16(height);
    sink.byte(0x80 | (bits - 1));
    for (let entry = 0; entry < tableSize; entry += 1) sink.bytes(palette[entry] ?? [0, 0, 0]);
    const minCodeSize = Math.max(2, bits);
    sink.byte(minCodeSize);
    subBlocks(sink, lzwEncode(mapToPalette(frame.pixels, palette), minCodeSize));
  }
  sink.byte(0x3b);
  return sink.result();
}
