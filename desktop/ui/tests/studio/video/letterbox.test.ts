import { describe, expect, it } from "vitest";

import type { Bars } from "../../../assets/model/document";
import {
  combineBars,
  findBars,
  FIRST_FRAME_LIMIT_MS,
  letterboxDefaultEnabled,
  measureLetterbox,
  measureSize,
  SAMPLE_SEEK_LIMIT_MS,
  scaleBars,
  type FrameGrabber,
  type Pixels,
} from "../../../assets/studio/video/letterbox";

/** A grey picture inside black bars of the given sizes, with optional lit pixels put in afterwards. */
function frame(width: number, height: number, bars: Bars, lit: [x: number, y: number, level: number][] = []): Pixels {
  const data = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const inside = y >= bars.top && y < height - bars.bottom && x >= bars.left && x < width - bars.right;
      const at = (y * width + x) * 4;
      data.fill(inside ? 120 : 0, at, at + 3);
      data[at + 3] = 255;
    }
  }
  for (const [x, y, level] of lit) data[(y * width + x) * 4 + 1] = level;
  return { data, width, height };
}

const bars = (top: number, right: number, bottom: number, left: number): Bars => ({ top, right, bottom, left });
const none = bars(0, 0, 0, 0);

describe("finding the black bars of a frame", () => {
  // 400 × 40: a row has 100 samples (every 4th pixel), so one lit sample in it is exactly 1 %.
  const cases: { name: string; pixels: Pixels; bars: Bars }[] = [
    { name: "a picture without bars", pixels: frame(400, 40, none), bars: none },
    { name: "bars on all four sides", pixels: frame(400, 40, bars(3, 7, 5, 11)), bars: bars(3, 7, 5, 11) },
    { name: "letterbox bars only", pixels: frame(400, 40, bars(6, 0, 6, 0)), bars: bars(6, 0, 6, 0) },
    { name: "a wholly black frame has no bars", pixels: frame(400, 40, bars(40, 0, 0, 0)), bars: none },
    {
      name: "one lit sample in a row of 100 (1 %) leaves the row black",
      pixels: frame(400, 40, bars(6, 0, 0, 0), [[8, 2, 200]]),
      bars: bars(6, 0, 0, 0),
    },
    {
      name: "two lit samples in a row of 100 (over 1 %) end the top bar above it",
      pixels: frame(400, 40, bars(6, 0, 0, 0), [
        [8, 2, 200],
        [12, 2, 200],
      ]),
      bars: bars(2, 0, 0, 0),
    },
    {
      name: "a channel at 8 is still black, at 9 it is not",
      pixels: frame(400, 40, bars(6, 0, 0, 0), [
        ...Array.from({ length: 100 }, (_, i) => [i * 4, 1, 8] as [number, number, number]),
        [0, 4, 9],
        [4, 4, 9],
      ]),
      bars: bars(4, 0, 0, 0),
    },
    {
      name: "pixels between the samples are not looked at",
      pixels: frame(400, 40, bars(6, 0, 0, 0), [
        [1, 0, 255],
        [2, 0, 255],
        [3, 0, 255],
        [5, 0, 255],
      ]),
      bars: bars(6, 0, 0, 0),
    },
    {
      name: "a picture of one lit row keeps that row",
      pixels: frame(400, 40, bars(20, 0, 19, 0)),
      bars: bars(20, 0, 19, 0),
    },
  ];
  it.each(cases)("$name", ({ pixels, bars: expected }) => {
    expect(findBars(pixels)).toEqual(expected);
  });

  it("answers no bars for an empty or short buffer", () => {
    expect(findBars({ data: new Uint8ClampedArray(0), width: 0, height: 0 })).toEqual(none);
    expect(findBars({ data: new Uint8ClampedArray(10), width: 40, height: 40 })).toEqual(none);
  });
});

describe("combining and scaling", () => {
  it("takes the smallest bar of each side over the samples", () => {
    expect(combineBars([bars(10, 2, 8, 0), bars(12, 1, 9, 3), bars(11, 4, 7, 2)])).toEqual(bars(10, 1, 7, 0));
    expect(combineBars([])).toEqual(none);
  });

  it.each([
    { frame: [1920, 1080], drawn: { width: 320, height: 180 } },
    { frame: [640, 360], drawn: { width: 320, height: 180 } },
    { frame: [1000, 3], drawn: { width: 320, height: 1 } },
    { frame: [0, 720], drawn: { width: 0, height: 0 } },
  ])("draws a $frame.0×$frame.1 frame at $drawn.width×$drawn.height", ({ frame: [w, h], drawn }) => {
    expect(measureSize(w, h)).toEqual(drawn);
  });

  it("scales the drawn copy's bars back to the recording's pixels, rounded", () => {
    expect(scaleBars(bars(10, 5, 10, 5), { width: 320, height: 180 }, { width: 1920, height: 1080 })).toEqual(
      bars(60, 30, 60, 30),
    );
    expect(scaleBars(bars(1, 1, 1, 1), { width: 320, height: 181 }, { width: 1366, height: 768 })).toEqual(
      bars(4, 4, 4, 4),
    );
    expect(scaleBars(bars(1, 1, 1, 1), { width: 0, height: 0 }, { width: 1366, height: 768 })).toEqual(none);
  });

  it("cuts the bars away by default except for imported videos and camera-only captures", () => {
    expect([undefined, "screen", "camera", "import"].map(letterboxDefaultEnabled)).toEqual([true, true, false, false]);
  });
});

describe("measuring a recording", () => {
  /** A recording of 10 s at 640 × 360 whose frames at each time have the given bars (drawn 320 × 180). */
  function grabber(barsAt: (seconds: number) => Bars | null, readyAfterPolls = 0) {
    let now = 0;
    let polls = 0;
    const seeks: [number, number][] = [];
    const reads: { width: number; height: number }[] = [];
    const grab: FrameGrabber = {
      ready: () => polls >= readyAfterPolls,
      durationS: () => 10,
      frameSize: () => ({ width: 640, height: 360 }),
      seek: async (seconds, limitMs) => {
        seeks.push([seconds, limitMs]);
        now = seconds;
      },
      read: (size) => {
        reads.push(size);
        const b = barsAt(now);
        return b === null ? null : frame(size.width, size.height, b);
      },
    };
    const waits: number[] = [];
    const wait = async (ms: number) => {
      waits.push(ms);
      polls++;
    };
    return { grab, seeks, reads, waits, wait };
  }

  it("reads the first frame, then 40 % and 75 %, and keeps the smallest bar of each side", async () => {
    const g = grabber((s) => (s === 0 ? bars(20, 8, 20, 8) : s === 4 ? bars(22, 4, 21, 9) : bars(21, 6, 19, 10)));
    expect(await measureLetterbox(g.grab, g.wait)).toEqual(bars(40, 8, 38, 16));
    expect(g.seeks).toEqual([
      [4, SAMPLE_SEEK_LIMIT_MS],
      [7.5, SAMPLE_SEEK_LIMIT_MS],
    ]);
    expect(g.reads).toEqual(Array(3).fill({ width: 320, height: 180 }));
  });

  it("waits for the first frame in steps of 200 ms", async () => {
    const g = grabber(() => bars(10, 0, 10, 0), 3);
    expect(await measureLetterbox(g.grab, g.wait)).toEqual(bars(20, 0, 20, 0));
    expect(g.waits).toEqual([200, 200, 200]);
  });

  it("gives up when no frame comes within 10 s", async () => {
    const g = grabber(() => bars(10, 0, 10, 0), Number.POSITIVE_INFINITY);
    expect(await measureLetterbox(g.grab, g.wait)).toBeNull();
    expect(g.waits.reduce((a, b) => a + b, 0)).toBe(FIRST_FRAME_LIMIT_MS);
    expect(g.reads).toEqual([]);
  });

  it("measures nothing when the first frame cannot be read, and skips later frames that cannot", async () => {
    expect(await measureLetterbox(grabber(() => null).grab, async () => undefined)).toBeNull();
    const g = grabber((s) => (s === 4 ? null : bars(5, 0, 5, 0)));
    expect(await measureLetterbox(g.grab, g.wait)).toEqual(bars(10, 0, 10, 0));
  });

  it("stops when the editor has gone", async () => {
    const g = grabber(() => bars(5, 0, 5, 0));
    expect(await measureLetterbox(g.grab, g.wait, () => false)).toBeNull();
    expect(g.seeks).toEqual([]);
  });
});
