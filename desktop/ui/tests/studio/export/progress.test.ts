import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import {
  cutText,
  DECODE_STALLED,
  ENCODE_STALLED,
  ExportCancelledError,
  ProgressClock,
  TASKBAR_EVERY_MS,
  TaskbarProgress,
  watched,
  type ExportProgress,
} from "../../../assets/studio/export/progress";
import {
  avcCodecOf,
  frameHeader,
  isKeyFrame,
  i420Bytes,
  PIXEL_ORDER,
  planFrames,
  projectTimeOf,
  readPacket,
  toI420,
  vp9CodecOf,
} from "../../../assets/studio/export/frames";

describe("progress", () => {
  it("reports every 5 frames and estimates the time left only after 15", () => {
    let now = 0;
    const seen: ExportProgress[] = [];
    const clock = new ProgressClock(
      100,
      (progress) => seen.push(progress),
      () => now,
    );
    for (let done = 1; done <= 25; done += 1) {
      now = done * 100;
      clock.frameDone(done);
    }
    expect(seen.map((p) => p.framesDone)).toStrictEqual([5, 10, 15, 20, 25]);
    expect(seen.map((p) => p.etaSeconds)).toStrictEqual([null, null, null, 8, 7.5]);
    expect(seen[4]).toStrictEqual({ framesDone: 25, framesTotal: 100, ratio: 0.25, etaSeconds: 7.5, finishing: false });
  });

  it("never reads 100 % before the end and says when it is finishing", () => {
    const seen: ExportProgress[] = [];
    const clock = new ProgressClock(
      10,
      (progress) => seen.push(progress),
      () => 0,
    );
    clock.frameDone(10);
    clock.finishing(10);
    expect(seen.map((p) => [p.ratio, p.finishing])).toStrictEqual([
      [0.999, false],
      [0.999, true],
    ]);
  });
});

describe("the taskbar's progress", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  // Each step: milliseconds after the export began, then the ratio the export reached (null: it ended).
  it.each([
    [
      "a 30 s export made in 20 s, a record every five frames: twice a second, not each of its 100 percents",
      Array.from({ length: 180 }, (_, i) => [i * 111, (i + 1) / 180] as const),
      { most: 41, first: 1, last: 100 },
    ],
    [
      "a quick export: the first at once, the last before the bar is cleared",
      [
        [0, 0.005],
        [10, 0.01],
        [20, 0.5],
        [30, 0.999],
      ] as const,
      { most: 2, first: 1, last: 100 },
    ],
    [
      "a slow export: every percent, as each comes long after the last",
      Array.from({ length: 20 }, (_, i) => [i * 1000, (i + 1) / 100] as const),
      { most: 20, first: 1, last: 20 },
    ],
  ])("%s", (_name, steps, { most, first, last }) => {
    const sent: { at: number; percent: number | null }[] = [];
    const taskbar = new TaskbarProgress(
      (percent) => sent.push({ at: Date.now(), percent }),
      () => Date.now(),
    );
    const start = Date.now();
    for (const [at, ratio] of steps) {
      vi.advanceTimersByTime(start + at - Date.now());
      taskbar.tell(ratio);
    }
    const whileRunning = sent.length;
    taskbar.end();
    const told = sent.filter((each) => each.percent !== null);
    expect(told.length).toBeLessThanOrEqual(most);
    expect(told[0]).toStrictEqual({ at: start, percent: first });
    expect(told.at(-1)?.percent).toBe(last);
    expect(sent.at(-1)?.percent).toBeNull();
    // While it runs, never two within half a second; never the same percent twice.
    for (let i = 1; i < told.length; i += 1) {
      if (i < whileRunning) expect(told[i].at - told[i - 1].at).toBeGreaterThanOrEqual(TASKBAR_EVERY_MS);
      expect(told[i].percent).not.toBe(told[i - 1].percent);
    }
  });

  it("tells the newest percent half a second after the last telling, though no record follows", () => {
    const sent: (number | null)[] = [];
    const taskbar = new TaskbarProgress(
      (percent) => sent.push(percent),
      () => Date.now(),
    );
    taskbar.tell(0.1);
    vi.advanceTimersByTime(100);
    taskbar.tell(0.2);
    taskbar.tell(0.999);
    expect(sent).toStrictEqual([10]);
    // The export waits on its file's end now: the bar still shows where it got.
    vi.advanceTimersByTime(TASKBAR_EVERY_MS - 100);
    expect(sent).toStrictEqual([10, 100]);
    vi.advanceTimersByTime(5000);
    taskbar.end();
    expect(sent).toStrictEqual([10, 100, null]);
  });
});

describe("the watchdog", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each([DECODE_STALLED, ENCODE_STALLED])("fails a step that does not answer in 30 s: %s", async (message) => {
    const log = vi.fn();
    const step = watched(new Promise<never>(() => {}), message, undefined, 30_000, log);
    const failed = expect(step).rejects.toThrow(message);
    await vi.advanceTimersByTimeAsync(29_999);
    expect(log).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    await failed;
    expect(log).toHaveBeenCalledWith(`Export step did not answer in 30000 ms: ${message}`);
  });

  it("passes answers and failures through and leaves no timer behind", async () => {
    await expect(watched(Promise.resolve(7), ENCODE_STALLED)).resolves.toBe(7);
    await expect(watched(Promise.reject(new Error("own")), ENCODE_STALLED)).rejects.toThrow("own");
    expect(vi.getTimerCount()).toBe(0);
  });

  it("ends with the cancellation when the signal aborts, naming who", async () => {
    const controller = new AbortController();
    const step = watched(new Promise<never>(() => {}), ENCODE_STALLED, controller.signal);
    controller.abort("the person (Cancel on the export ring)");
    const failure: unknown = await step.catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(ExportCancelledError);
    expect((failure as ExportCancelledError).message).toBe("Export cancelled");
    expect((failure as ExportCancelledError).by).toBe("the person (Cancel on the export ring)");
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("notice bodies", () => {
  it.each([
    ["short", "Disk full.", 240, "Disk full."],
    ["plain cut", "a".repeat(300), 240, "a".repeat(240)],
    ["an emoji across the limit is left out whole", `${"a".repeat(239)}🎬 tail`, 240, "a".repeat(239)],
    ["an emoji just inside is kept", `${"a".repeat(238)}🎬 tail`, 240, `${"a".repeat(238)}🎬`],
  ])("%s", (_name, text, limit, cut) => {
    const result = cutText(text, limit);
    expect(result).toBe(cut);
    expect(() => encodeURIComponent(result)).not.toThrow();
  });
});

describe("frame plans", () => {
  const base = { trimStartMs: 1000, trimEndMs: 5000, speed: 1, frameRate: 30, format: "mp4" };

  it.each([
    ["a video frame by frame", base, 120, 1000, 1000 + (119 * 1000) / 30],
    ["twice as fast, half the frames", { ...base, speed: 2 }, 60, 1000, 1000 + (59 * 2000) / 30],
    ["speed clamped to 4", { ...base, speed: 10 }, 30, 1000, 1000 + (29 * 4000) / 30],
    ["a GIF at 12 fps", { ...base, format: "gif" }, 48, 1000, 1000 + (47 * 1000) / 12],
    [
      "a 2-minute GIF stops at 30 s",
      { ...base, trimEndMs: 121_000, format: "gif" },
      360,
      1000,
      1000 + (359 * 1000) / 12,
    ],
    [
      "a 2-minute GIF at 2× spans 60 s",
      { ...base, trimEndMs: 121_000, format: "gif", speed: 2 },
      360,
      1000,
      1000 + (359 * 2000) / 12,
    ],
    ["a still before the trim start shows the trim start", { ...base, stillAtMs: 200 }, 1, 1000, 1000],
    ["a still after the end shows the end", { ...base, stillAtMs: 9000 }, 1, 5000, 5000],
    ["a still inside", { ...base, stillAtMs: 3500 }, 1, 3500, 3500],
  ])("%s", (_name, request, count, first, last) => {
    const plan = planFrames(request);
    expect(plan.times).toHaveLength(count);
    expect(plan.times[0]).toBeCloseTo(first, 6);
    expect(plan.times[count - 1]).toBeCloseTo(last, 6);
  });

  // The publish form and an assistant name a thumbnail by the video's own clock: with a trim or a speed,
  // the same number as a project time would be another picture (before the trim: the first frame).
  it.each([
    ["the video's start is the trim start", { ...base, trimStartMs: 5000, trimEndMs: 9000 }, 0, 5000],
    ["2 s into a video trimmed at 5 s", { ...base, trimStartMs: 5000, trimEndMs: 9000 }, 2000, 7000],
    ["2 s into a video at 2×", { ...base, trimStartMs: 1000, trimEndMs: 9000, speed: 2 }, 2000, 5000],
    ["the video's end is its last frame", { ...base, trimStartMs: 0, trimEndMs: 2000 }, 2000, 2000 - 1000 / 30],
    [
      "past the end at 2× is the last frame",
      { ...base, trimStartMs: 0, trimEndMs: 2000, speed: 2 },
      5000,
      2000 - 2000 / 30,
    ],
    ["before the start is the start", { ...base, trimStartMs: 3000, trimEndMs: 9000 }, -40, 3000],
  ])("a thumbnail at a time of the video: %s", (_name, request, videoMs, projectMs) => {
    expect(projectTimeOf(request, videoMs)).toBeCloseTo(projectMs, 6);
    // The still taken there is the frame the whole export shows at that time of the video.
    const whole = planFrames({ ...request, format: "mp4" });
    const shown = whole.times[Math.min(whole.times.length - 1, Math.floor((Math.max(0, videoMs) * 30) / 1000))];
    const [still] = planFrames({ ...request, format: "mp4", stillAtMs: projectTimeOf(request, videoMs) }).times;
    expect(still).toBeGreaterThanOrEqual(shown - 1e-6);
    expect(still).toBeLessThan(shown + whole.stepMs);
  });

  it("puts key frames at the start and every even second", () => {
    const keys = Array.from({ length: 181 }, (_, i) => i).filter((i) => isKeyFrame(i, 30));
    expect(keys).toStrictEqual([0, 60, 120, 180]);
  });
});

describe("native packets", () => {
  function packet(fields: {
    time?: number;
    duration?: number;
    key?: number;
    description?: number[];
    data?: number[];
    extra?: number;
  }) {
    const description = fields.description ?? [1, 0x64, 0, 0x28, 0xff, 0xe1, 0];
    const data = fields.data ?? [0, 0, 0, 1, 0x65];
    const bytes = new Uint8Array(28 + description.length + data.length + (fields.extra ?? 0));
    const view = new DataView(bytes.buffer);
    view.setFloat64(0, fields.time ?? 1.5, true);
    view.setFloat64(8, fields.duration ?? 1 / 30, true);
    view.setUint32(16, data.length, true);
    view.setUint32(20, description.length, true);
    view.setUint32(24, fields.key ?? 1, true);
    bytes.set(description, 28);
    bytes.set(data, 28 + description.length);
    return bytes.buffer;
  }

  it.each([
    [1920, 1080, 30, "vp09.00.40.08"],
    [1920, 1080, 60, "vp09.00.41.08"],
    [1280, 720, 30, "vp09.00.31.08"],
    [640, 360, 12, "vp09.00.21.08"],
    [3840, 2160, 30, "vp09.00.50.08"],
    [16384, 8192, 240, "vp09.00.62.08"],
  ])("names a %i×%i VP9 at %i frames a second by its level", (width, height, rate, codec) => {
    expect(vp9CodecOf(width, height, rate)).toBe(codec);
  });

  it("reads a key packet with its description", () => {
    const read = readPacket(packet({}));
    expect(read?.timeSec).toBe(1.5);
    expect(read?.key).toBe(true);
    expect([...read!.data]).toStrictEqual([0, 0, 0, 1, 0x65]);
    expect(avcCodecOf(read!.description!)).toBe("avc1.640028");
  });

  it.each([
    ["shorter than its head", new ArrayBuffer(27)],
    ["a negative time", packet({ time: -1 })],
    ["an endless duration", packet({ duration: Infinity })],
    ["a key flag of 2", packet({ key: 2 })],
    ["no data", packet({ data: [] })],
    ["a length that disagrees", packet({ extra: 1 })],
    ["a key packet with a short description", packet({ description: [1, 2, 3] })],
  ])("refuses %s", (_name, answer) => expect(readPacket(answer)).toBeNull());

  it("takes a delta packet without a description", () => {
    expect(readPacket(packet({ key: 0, description: [] }))?.description).toBeNull();
  });

  it("writes the 24-byte frame head", () => {
    const view = new DataView(frameHeader(2, 1 / 30, true, PIXEL_ORDER.i420).buffer);
    expect([
      view.getFloat64(0, true),
      view.getFloat64(8, true),
      view.getUint32(16, true),
      view.getUint32(20, true),
    ]).toStrictEqual([2, 1 / 30, 1, 2]);
  });
});

describe("4:2:0 planes for the native encoder", () => {
  /** A picture of 2 × 2 blocks, each of one colour, in the given byte order, as 4:2:0 planes. */
  function planesOf(colours: [number, number, number][], bgra: boolean) {
    const width = colours.length * 2;
    const pixels = new Uint8Array(width * 2 * 4);
    colours.forEach(([r, g, b], i) => {
      for (const at of [2 * i, 2 * i + 1, width + 2 * i, width + 2 * i + 1]) {
        pixels.set(bgra ? [b, g, r, 255] : [r, g, b, 255], at * 4);
      }
    });
    const out = new Uint8Array(i420Bytes(width, 2)).fill(99);
    toI420(pixels, width, 2, bgra, out);
    const y = out.subarray(0, width * 2);
    const u = out.subarray(width * 2, width * 2 + colours.length);
    const v = out.subarray(width * 2 + colours.length);
    return colours.map((_, i) => [y[2 * i], u[i], v[i]]);
  }

  // The BT.709 limited-range values of full-strength colour bars.
  const bars: [string, [number, number, number], [number, number, number]][] = [
    ["white", [255, 255, 255], [235, 128, 128]],
    ["black", [0, 0, 0], [16, 128, 128]],
    ["red", [255, 0, 0], [63, 102, 240]],
    ["green", [0, 255, 0], [173, 42, 26]],
    ["blue", [0, 0, 255], [32, 240, 118]],
    ["yellow", [255, 255, 0], [219, 16, 138]],
    ["cyan", [0, 255, 255], [188, 154, 16]],
    ["magenta", [255, 0, 255], [78, 214, 230]],
  ];

  it.each([true, false])("gives the BT.709 limited-range bars from %s BGRA", (bgra) => {
    const got = planesOf(
      bars.map(([, rgb]) => rgb),
      bgra,
    );
    got.forEach((yuv, i) =>
      yuv.forEach((value, c) => expect(Math.abs(value - bars[i][2][c]), `${bars[i][0]} ${c}`).toBeLessThanOrEqual(1)),
    );
  });

  it("keeps each pixel's luma and averages the chroma of its 2 × 2 block", () => {
    const pixels = new Uint8Array(2 * 2 * 4);
    [
      [255, 255, 255],
      [0, 0, 0],
      [0, 0, 0],
      [255, 255, 255],
    ].forEach(([r, g, b], i) => pixels.set([b, g, r, 255], i * 4));
    pixels.set([0, 0, 255, 255], 4);
    const out = new Uint8Array(i420Bytes(2, 2));
    toI420(pixels, 2, 2, true, out);
    // The second pixel is red: its own luma, and a quarter of red's chroma offset in the block's.
    expect([...out.subarray(0, 4)]).toStrictEqual([235, 63, 16, 235]);
    expect(Math.abs(out[4] - (128 + (102 - 128) / 4))).toBeLessThanOrEqual(1);
    expect(Math.abs(out[5] - (128 + (240 - 128) / 4))).toBeLessThanOrEqual(1);
    expect(i420Bytes(1920, 1080)).toBe(1920 * 1080 * 1.5);
  });
});
