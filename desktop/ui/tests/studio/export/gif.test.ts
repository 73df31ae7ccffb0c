import { describe, expect, it } from "vitest";

import { mapToPalette, medianCutPalette, writeGif, type GifFrame } from "../../../assets/studio/export/gif";

interface DecodedFrame {
  delay: number;
  packed: number;
  table: number[][];
  minCodeSize: number;
  indices: number[];
  codes: number;
}

/** A GIF reader written from the format's description, independent of the writer. */
function readGif(bytes: Uint8Array) {
  let at = 0;
  const u8 = () => bytes[at++];
  const u16 = () => {
    const value = bytes[at] | (bytes[at + 1] << 8);
    at += 2;
    return value;
  };
  const text = (n: number) => String.fromCharCode(...bytes.subarray(at, (at += n)));
  const blocks = () => {
    const parts: number[] = [];
    for (let size = u8(); size !== 0; size = u8()) parts.push(...bytes.subarray(at, (at += size)));
    return parts;
  };
  const header = text(6);
  const width = u16();
  const height = u16();
  const screen = [u8(), u8(), u8()];
  const extension = [u8(), u8(), u8(), text(11), ...blocks()];
  const frames: DecodedFrame[] = [];
  let delay = 0;
  for (;;) {
    const kind = u8();
    if (kind === 0x3b) break;
    if (kind === 0x21 && bytes[at] === 0xf9) {
      at += 1;
      const body = blocks();
      delay = body[1] | (body[2] << 8);
      continue;
    }
    expect(kind).toBe(0x2c);
    expect([u16(), u16(), u16(), u16()]).toStrictEqual([0, 0, width, height]);
    const packed = u8();
    const size = 2 << (packed & 7);
    const table = Array.from({ length: size }, () => [u8(), u8(), u8()]);
    const minCodeSize = u8();
    const { indices, codes } = lzwDecode(blocks(), minCodeSize);
    frames.push({ delay, packed, table, minCodeSize, indices, codes });
  }
  return { header, width, height, screen, extension, frames, end: at === bytes.length };
}

function lzwDecode(data: number[], minCodeSize: number) {
  const clear = 1 << minCodeSize;
  const end = clear + 1;
  let width = minCodeSize + 1;
  let dict: number[][] = [];
  const reset = () => {
    dict = Array.from({ length: clear }, (_, i) => [i]);
    dict.push([], []);
    width = minCodeSize + 1;
  };
  reset();
  const out: number[] = [];
  let bitPos = 0;
  let previous: number[] | null = null;
  let codes = 0;
  for (;;) {
    let code = 0;
    for (let i = 0; i < width; i += 1, bitPos += 1) {
      if (bitPos >> 3 >= data.length) throw new Error("ran out of data before the end code");
      code |= ((data[bitPos >> 3] >> (bitPos & 7)) & 1) << i;
    }
    codes += 1;
    if (code === clear) {
      reset();
      previous = null;
      continue;
    }
    if (code === end) break;
    let entry: number[];
    if (code < dict.length) entry = dict[code];
    else if (code === dict.length && previous) entry = [...previous, previous[0]];
    else throw new Error(`bad code ${code}`);
    out.push(...entry);
    if (previous && dict.length < 4096) {
      dict.push([...previous, entry[0]]);
      if (dict.length === 1 << width && width < 12) width += 1;
    }
    previous = entry;
  }
  return { indices: out, codes };
}

const solid = (w: number, h: number, rgb: number[]): Uint8Array => {
  const pixels = new Uint8Array(w * h * 4);
  for (let i = 0; i < w * h; i += 1) pixels.set([...rgb, 255], i * 4);
  return pixels;
};

/** A pseudo-random picture: enough distinct runs to fill the 12-bit table more than once. */
function noise(w: number, h: number, colours: number): Uint8Array {
  const pixels = new Uint8Array(w * h * 4);
  let seed = 12345;
  for (let i = 0; i < w * h; i += 1) {
    seed = (seed * 1103515245 + 12345) >>> 0;
    const c = (seed >>> 16) % colours;
    pixels.set([(c * 37) & 255, (c * 91) & 255, (c * 151) & 255, 255], i * 4);
  }
  return pixels;
}

const rgbOf = (pixels: Uint8Array, i: number) => [pixels[i * 4], pixels[i * 4 + 1], pixels[i * 4 + 2]];

describe("writeGif", () => {
  it("writes the header, the loop, each frame's delay and table, and the trailer", () => {
    const frames: GifFrame[] = [
      { pixels: solid(4, 2, [255, 0, 0]), delayMs: 83.3 },
      { pixels: solid(4, 2, [0, 0, 255]), delayMs: 5 },
    ];
    const gif = readGif(writeGif(frames, 4, 2));
    expect(gif.header).toBe("GIF89a");
    expect([gif.width, gif.height, ...gif.screen]).toStrictEqual([4, 2, 0x70, 0, 0]);
    expect(gif.extension).toStrictEqual([0x21, 0xff, 0x0b, "NETSCAPE2.0", 0x01, 0, 0]);
    expect(gif.frames.map((frame) => frame.delay)).toStrictEqual([8, 2]);
    expect(gif.frames[0].packed).toBe(0x80);
    expect(gif.frames[0].table).toStrictEqual([
      [255, 0, 0],
      [0, 0, 0],
    ]);
    expect(gif.frames[0].minCodeSize).toBe(2);
    expect(gif.frames[1].indices.map((index) => gif.frames[1].table[index])).toStrictEqual(
      Array.from({ length: 8 }, () => [0, 0, 255]),
    );
    expect(gif.end).toBe(true);
  });

  it.each([
    ["a few colours", 40, 30, 5],
    ["256 colours past the 12-bit table", 200, 150, 256],
    ["600 colours reduced to 256", 120, 90, 600],
  ])("decodes back to the nearest palette colours: %s", (_name, w, h, colours) => {
    const pixels = noise(w, h, colours);
    const gif = readGif(writeGif([{ pixels, delayMs: 100 }], w, h));
    const [frame] = gif.frames;
    expect(frame.indices).toHaveLength(w * h);
    const palette = frame.table;
    for (let i = 0; i < w * h; i += 97) {
      const colour = rgbOf(pixels, i);
      const distance = (entry: number[]) => entry.reduce((sum, v, c) => sum + (v - colour[c]) ** 2, 0);
      const best = Math.min(...palette.map(distance));
      expect(distance(palette[frame.indices[i]])).toBeLessThanOrEqual(best + 3 * 16 * 16);
    }
    if (colours <= 256 && colours > 5) expect(frame.codes).toBeGreaterThan(4096);
  });

  it("keeps exact colours when there are fewer than the table holds", () => {
    const pixels = noise(64, 64, 5);
    const gif = readGif(writeGif([{ pixels, delayMs: 100 }], 64, 64));
    const [frame] = gif.frames;
    for (let i = 0; i < 64 * 64; i += 1) expect(frame.table[frame.indices[i]]).toStrictEqual(rgbOf(pixels, i));
  });

  it("refuses to write nothing", () => {
    expect(() => writeGif([], 2, 2)).toThrow("There are no frames to write.");
  });
});

describe("median cut", () => {
  it.each([
    [
      "one colour gets black beside it",
      solid(3, 3, [10, 20, 30]),
      [
        [10, 20, 30],
        [0, 0, 0],
      ],
    ],
    [
      "two colours split on the widest channel",
      new Uint8Array([0, 0, 0, 255, 200, 10, 0, 255]),
      [
        [0, 0, 0],
        [200, 10, 0],
      ],
    ],
  ])("%s", (_name, pixels, palette) => expect(medianCutPalette(pixels)).toStrictEqual(palette));

  it("stops at 256 entries", () => {
    expect(medianCutPalette(noise(100, 100, 1000))).toHaveLength(256);
  });
});

describe("mapping to the palette", () => {
  // Entries out of red order and a repeated one: the search that stops early by red must still give
  // the nearest entry, and on a tie the lowest one.
  const palette: [number, number, number][] = [
    [10, 0, 0],
    [0, 0, 0],
    [20, 0, 0],
    [10, 0, 0],
    [200, 200, 200],
  ];
  it.each([
    ["an exact colour, also held later", [10, 0, 0], 0],
    ["halfway between two entries", [5, 0, 0], 0],
    ["halfway between the first and the third", [15, 0, 0], 0],
    ["black", [0, 0, 0], 1],
    ["nearest by green and blue, not by red", [16, 180, 180], 4],
    ["beyond every red", [255, 255, 255], 4],
  ])("%s", (_name, [r, g, b], index) => {
    expect([...mapToPalette(new Uint8Array([r, g, b, 255]), palette)]).toStrictEqual([index]);
  });
});
