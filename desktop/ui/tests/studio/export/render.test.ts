import { afterEach, describe, expect, it, vi } from "vitest";

import {
  lastExportAudio,
  renderExport,
  REQUESTS_AHEAD,
  TEXTS,
  UndecodableVideoError,
  type ExportCanvas,
  type ExportClip,
  type ComposeSessions,
  type ExportCompositor,
  type ExportMedia,
  type ExportRequest,
  type MediaInput,
  type OutputOptions,
  type OutputTrack,
} from "../../../assets/studio/export/render";
import { ExportCancelledError, type ExportProgress } from "../../../assets/studio/export/progress";
import type { Channels } from "../../../assets/studio/export/sound";
import type { FrameDescription } from "../../../assets/studio/video/frameDescription";

interface FakeSource {
  width?: number;
  height?: number;
  /** false: no video track; "undecodable": one this page has no decoder for. */
  video?: boolean | "undecodable";
  sound?: { sampleRate: number; channels: number; fails?: boolean } | null;
}

/** A frame stands for its source time, so the test can see which frame was drawn. */
const frameOf = (sourceSec: number) => ({ sourceSec }) as unknown as CanvasImageSource;

function fakeMedia(sources: Record<string, FakeSource>, over: Partial<ExportMedia> = {}) {
  const reads: { url: string; fromSec: number; untilSec: number }[] = [];
  const frames: { timeSec: number; durationSec: number; key: boolean }[] = [];
  const sound: { startSec: number; block: Channels }[] = [];
  const outputs: OutputOptions[] = [];
  const closed: string[] = [];
  const logs: string[] = [];
  let cancelled = 0;
  const open = async (url: string): Promise<MediaInput> => {
    const source = sources[url];
    if (!source) throw new Error(`no ${url}`);
    const audio = source.sound ?? null;
    return {
      video:
        source.video === false
          ? null
          : {
              width: source.width ?? 1920,
              height: source.height ?? 1080,
              frameAt: async (sec) => {
                if (source.video === "undecodable") throw new UndecodableVideoError();
                return frameOf(sec);
              },
            },
      sound:
        audio === null
          ? null
          : {
              ...audio,
              read: async (fromSec, untilSec) => {
                reads.push({ url, fromSec, untilSec });
                if (audio.fails) throw new Error("decode");
                const n = Math.round((untilSec - fromSec) * audio.sampleRate);
                return Array.from({ length: audio.channels }, () => new Float32Array(n).fill(0.5));
              },
            },
      close: () => {
        closed.push(url);
      },
    };
  };
  const canvas: ExportCanvas = { canvas: {} as OffscreenCanvas, context: {} as CanvasRenderingContext2D };
  const track: OutputTrack = {
    addFrame: async (timeSec, durationSec, key) => {
      frames.push({ timeSec, durationSec, key });
    },
    addPacket: async (packet) => {
      frames.push({ timeSec: packet.timeSec, durationSec: packet.durationSec, key: packet.key });
    },
    addSound: async (block, _rate, startSec) => {
      sound.push({ startSec, block });
    },
    finish: async () => new Uint8Array([1, 2, 3]),
    cancel: async () => {
      cancelled += 1;
    },
  };
  const media: ExportMedia = {
    open,
    canvas: () => canvas,
    h264CodecFor: async () => "avc1.640028",
    webmCodec: async () => "vp9",
    soundEncodable: async () => true,
    output: (_canvas, options) => {
      outputs.push(options);
      return track;
    },
    stillPng: async () => new Uint8Array([137, 80, 78, 71]),
    gifPixels: () => new Uint8ClampedArray(4 * 4).fill(200),
    native: null,
    log: (line) => logs.push(line),
    ...over,
  };
  return { media, reads, frames, sound, outputs, closed, logs, cancelled: () => cancelled };
}

/** A compositor that records what it was asked to draw. */
function fakeCompositor() {
  const drawn: { projectMs: number; clip: string | null; screen: number | null; width: number; scale: number }[] = [];
  const compositor: ExportCompositor = {
    size: (_request, content) => content,
    draw: (_context, frame) => {
      drawn.push({
        projectMs: frame.projectMs,
        clip: frame.clip === null ? null : `${frame.clip.file}@${frame.clip.startMs}`,
        screen: frame.screen === null ? null : (frame.screen as unknown as { sourceSec: number }).sourceSec,
        width: frame.width,
        scale: frame.scale,
      });
    },
  };
  return { compositor, drawn };
}

const REC = "media://rec.mp4";
const withSound = { [REC]: { sound: { sampleRate: 48_000, channels: 2 } } };
const base: ExportRequest = { file: REC, targetHeight: 1080, trimStartMs: 1000, trimEndMs: 5000 };

const clip = (over: Partial<ExportClip>): ExportClip => ({
  file: REC,
  startMs: 0,
  offsetMs: 0,
  durationMs: 1000,
  isRecording: true,
  laneIndex: 0,
  volume: 1,
  muted: false,
  speed: 1,
  fadeInMs: 0,
  fadeOutMs: 0,
  transitionIn: "none",
  transitionOut: "none",
  ...over,
});

afterEach(() => vi.useRealTimers());

describe("the frame loop", () => {
  it("exports the trimmed recording frame by frame with key frames every 2 s and progress every 5 frames", async () => {
    const fake = fakeMedia(withSound);
    const { compositor, drawn } = fakeCompositor();
    const progress: ExportProgress[] = [];
    const result = await renderExport({ ...base, onProgress: (p) => progress.push(p) }, fake.media, compositor);
    expect(result).toMatchObject({ width: 1920, height: 1080, durationMs: 4000, frames: 120 });
    expect(result.file?.mime).toBe("video/mp4");
    expect(fake.frames).toHaveLength(120);
    expect(fake.frames.filter((f) => f.key).map((f) => f.timeSec)).toStrictEqual([0, 2]);
    expect(fake.frames[30].timeSec).toBeCloseTo(1, 9);
    expect(drawn[0].screen).toBeCloseTo(1, 9);
    expect(drawn[119].screen).toBeCloseTo(1 + 119 / 30, 9);
    expect(progress.filter((p) => !p.finishing).map((p) => p.framesDone)).toStrictEqual(
      Array.from({ length: 24 }, (_, i) => (i + 1) * 5),
    );
    expect(progress.at(-1)?.finishing).toBe(true);
    expect(fake.outputs[0]).toMatchObject({ format: "mp4", bitrate: 6_220_800, video: { codec: "avc1.640028" } });
    expect(fake.closed).toStrictEqual([REC]);
  });

  it("twice as fast gives half the frames with source times stepping twice", async () => {
    const fake = fakeMedia(withSound);
    const { compositor, drawn } = fakeCompositor();
    const result = await renderExport({ ...base, speed: 2 }, fake.media, compositor);
    expect(result).toMatchObject({ durationMs: 2000, frames: 60 });
    expect(drawn[1].screen! - drawn[0].screen!).toBeCloseTo(2 / 30, 9);
  });

  it("draws a gap with no clip and no recording frame, and the following clip from its offset", async () => {
    const fake = fakeMedia(withSound);
    const { compositor, drawn } = fakeCompositor();
    const clips = [clip({ startMs: 0, durationMs: 1000 }), clip({ startMs: 2000, durationMs: 1000, offsetMs: 5000 })];
    await renderExport({ ...base, trimStartMs: 0, trimEndMs: 3000, clips }, fake.media, compositor);
    expect(drawn[45]).toMatchObject({ clip: null, screen: null });
    expect(drawn[60]).toMatchObject({ clip: `${REC}@2000`, screen: 5 });
    const segments = lastExportAudio()?.segments.map((s) => [s.fromMs, s.untilMs, s.skipped]);
    expect(segments).toStrictEqual([
      [0, 1000, null],
      [2000, 3000, null],
    ]);
    const gapSound = fake.sound.filter((s) => s.startSec >= 1 && s.startSec < 2);
    expect(gapSound.length).toBeGreaterThan(0);
    for (const { block } of gapSound) expect(Math.max(...block[0].map(Math.abs))).toBe(0);
  });

  it("a still before the trim start renders the trim start's frame as a PNG without an output", async () => {
    const fake = fakeMedia(withSound);
    const { compositor, drawn } = fakeCompositor();
    const progress = vi.fn();
    const result = await renderExport({ ...base, stillAtMs: 200, onProgress: progress }, fake.media, compositor);
    expect(result).toMatchObject({ durationMs: 0, frames: 1 });
    expect(result.file?.mime).toBe("image/png");
    expect(drawn.map((d) => d.projectMs)).toStrictEqual([1000]);
    expect(fake.outputs).toHaveLength(0);
    expect(progress).not.toHaveBeenCalled();
  });

  it("a GIF of two minutes has 30 s of frames at 12 fps, at most 640 wide", async () => {
    const fake = fakeMedia(withSound);
    const { compositor, drawn } = fakeCompositor();
    const result = await renderExport({ ...base, format: "gif", trimEndMs: 121_000 }, fake.media, compositor);
    expect(result.frames).toBe(360);
    expect(result.width).toBe(640);
    expect(result.durationMs).toBe(30_000);
    expect(result.file?.mime).toBe("image/gif");
    expect(drawn[1].projectMs - drawn[0].projectMs).toBeCloseTo(1000 / 12, 9);
    expect(fake.outputs).toHaveLength(0);
  }, 20_000);

  it("a 4K MP4 on an encoder that refuses 2160 lines is made at 1440", async () => {
    const fake = fakeMedia(withSound, { h264CodecFor: async (_w, h) => (h <= 1440 ? "avc1.640032" : null) });
    const result = await renderExport(
      { ...base, targetHeight: 2160, trimEndMs: 1100 },
      fake.media,
      fakeCompositor().compositor,
    );
    expect([result.width, result.height]).toStrictEqual([2560, 1440]);
  });

  it.each([
    ["no H.264 at any size", { h264CodecFor: async () => null }, "mp4", TEXTS.noH264],
    ["no VP9 or VP8", { webmCodec: async () => null }, "webm", TEXTS.noWebm],
    ["no canvas", { canvas: () => null }, "mp4", TEXTS.noCanvas],
    ["an MP4 without AAC", { soundEncodable: async () => false }, "mp4", TEXTS.noAac],
  ] as const)("fails with %s", async (_name, over, format, text) => {
    const fake = fakeMedia(withSound, over);
    await expect(renderExport({ ...base, format }, fake.media, fakeCompositor().compositor)).rejects.toThrow(text);
    expect(fake.logs.at(-1)).toMatch(/^export: failed after 0 of ~\d+ frames/);
  });

  it.each([
    ["without video", false],
    ["whose video the page cannot decode, when the page draws it", "undecodable"],
  ] as const)("a recording %s is refused", async (_name, video) => {
    const fake = fakeMedia({ [REC]: { video } });
    await expect(renderExport(base, fake.media, fakeCompositor().compositor)).rejects.toThrow(TEXTS.noVideo);
  });

  it("a WebM without Opus is written silent", async () => {
    const fake = fakeMedia(withSound, { soundEncodable: async () => false });
    await renderExport({ ...base, format: "webm" }, fake.media, fakeCompositor().compositor);
    expect(fake.outputs[0]).toMatchObject({ format: "webm", sound: null, video: { codec: "vp9" } });
    expect(fake.sound).toHaveLength(0);
  });
});

describe("the sound stage", () => {
  it("a segment whose sound fails to decode is silent and recorded as decode-error; the export succeeds", async () => {
    const fake = fakeMedia({ [REC]: { sound: { sampleRate: 48_000, channels: 1, fails: true } } });
    const result = await renderExport(base, fake.media, fakeCompositor().compositor);
    expect(result.frames).toBe(120);
    expect(lastExportAudio()?.segments.map((s) => s.skipped)).toStrictEqual(["decode-error"]);
    expect(lastExportAudio()?.writtenSamples).toBe(4 * 48_000);
  });

  it("reads the recording's sound in 10-second windows, each after the first 40 ms early", async () => {
    const fake = fakeMedia({ [REC]: { sound: { sampleRate: 8000, channels: 1 } } });
    await renderExport(
      { ...base, trimStartMs: 0, trimEndMs: 25_000, frameRate: 1 },
      fake.media,
      fakeCompositor().compositor,
    );
    expect(fake.reads.map((r) => [r.fromSec, r.untilSec])).toStrictEqual([
      [0, 10],
      [9.96, 20],
      [19.96, 25],
    ]);
    // Rates under 32 kHz are written at 48 kHz.
    expect(lastExportAudio()?.writtenSamples).toBe(25 * 48_000);
  });

  it("reads a one-hour sound clip only a block at a time, never whole", async () => {
    const VOICE = "media://voice";
    const fake = fakeMedia({
      [REC]: { sound: null },
      [VOICE]: { video: false, sound: { sampleRate: 8000, channels: 1 } },
    });
    const audioClips = [
      {
        file: VOICE,
        startMs: 0,
        offsetMs: 0,
        durationMs: 3_600_000,
        volume: 1,
        muted: false,
        fadeInMs: 0,
        fadeOutMs: 0,
      },
    ];
    await renderExport(
      { ...base, trimStartMs: 0, trimEndMs: 60_000, frameRate: 1, audioClips },
      fake.media,
      fakeCompositor().compositor,
    );
    const voiceReads = fake.reads.filter((r) => r.url === VOICE);
    expect(voiceReads.length).toBeGreaterThan(1);
    expect(Math.max(...voiceReads.map((r) => r.untilSec - r.fromSec))).toBeLessThanOrEqual(10.04);
    expect(fake.sound.some(({ block }) => block[0].some((v) => v > 0.4))).toBe(true);
  });

  it("cancelling during the sound stage ends with the cancellation and leaves no file", async () => {
    const controller = new AbortController();
    const fake = fakeMedia(withSound);
    const addSound = vi.fn(async () => controller.abort("the person (Cancel on the export ring)"));
    fake.media.output = (_canvas, options) => {
      fake.outputs.push(options);
      return {
        addFrame: async () => {},
        addPacket: async () => {},
        addSound,
        finish: async () => new Uint8Array([1]),
        cancel: async () => {
          cancelledOutputs += 1;
        },
      };
    };
    let cancelledOutputs = 0;
    await expect(
      renderExport({ ...base, signal: controller.signal }, fake.media, fakeCompositor().compositor),
    ).rejects.toBeInstanceOf(ExportCancelledError);
    expect(cancelledOutputs).toBe(1);
    expect(fake.logs.at(-1)).toMatch(
      /^export: cancelled after \d+ frames, by the person \(Cancel on the export ring\)$/,
    );
  });

  it("hands each sound block over once the frames reach its time, beside them rather than after them all", async () => {
    const fake = fakeMedia(withSound);
    const handed: { startSec: number; framesBefore: number }[] = [];
    const add = fake.media.output.bind(fake.media);
    fake.media.output = (canvas, options) => {
      const track = add(canvas, options);
      return {
        ...track,
        addSound: async (block, rate, startSec) => {
          handed.push({ startSec, framesBefore: fake.frames.length });
          await track.addSound(block, rate, startSec);
        },
      };
    };
    // 30 s of frames over three 10-second windows of the recording's sound.
    await renderExport({ ...base, trimEndMs: 31_000 }, fake.media, fakeCompositor().compositor);
    expect(fake.frames).toHaveLength(900);
    expect(handed.length).toBeGreaterThan(1);
    for (const { startSec, framesBefore } of handed) expect(framesBefore).toBeGreaterThanOrEqual(startSec * 30);
    // Not all held back to the end: the muxer would keep every frame in memory until the sound came.
    expect(handed.filter(({ framesBefore }) => framesBefore < 900).length).toBeGreaterThan(1);
  });

  it("ends with the sound's failure when the sound stage fails, after the frames stop", async () => {
    const fake = fakeMedia(withSound);
    const add = fake.media.output.bind(fake.media);
    fake.media.output = (canvas, options) => ({
      ...add(canvas, options),
      addSound: async () => {
        throw new Error("the sound encoder broke");
      },
    });
    const failure = await renderExport(base, fake.media, fakeCompositor().compositor).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe(TEXTS.soundFailed);
    expect(((failure as Error).cause as Error).message).toBe("the sound encoder broke");
    expect(fake.cancelled()).toBe(1);
    // The frames stop at the sound's failure instead of running on to the end of the span.
    expect(fake.frames.length).toBeLessThan(120);
  });

  it("a sound step that does not answer fails the export with the encoder's text instead of going silent", async () => {
    vi.useFakeTimers();
    const fake = fakeMedia(withSound);
    const add = fake.media.output.bind(fake.media);
    let calls = 0;
    fake.media.output = (canvas, options) => {
      const track = add(canvas, options);
      return {
        ...track,
        addSound: (block, rate, startSec) => {
          calls += 1;
          return calls === 2 ? new Promise<void>(() => {}) : track.addSound(block, rate, startSec);
        },
      };
    };
    const run = renderExport({ ...base, trimEndMs: 31_000 }, fake.media, fakeCompositor().compositor);
    const failed = expect(run).rejects.toThrow(
      "The video encoder stopped responding, so the export was stopped. Try again, or export as WebM.",
    );
    await vi.advanceTimersByTimeAsync(30_000);
    await failed;
    expect(fake.cancelled()).toBe(1);
  });

  it("hands the sound encoder at most half a second at a time, so one watched step stays short", async () => {
    const fake = fakeMedia(withSound);
    await renderExport({ ...base, trimEndMs: 31_000 }, fake.media, fakeCompositor().compositor);
    expect(Math.max(...fake.sound.map(({ block }) => block[0].length))).toBeLessThanOrEqual(24_000);
    // Still every sample, in order and without gaps.
    let next = 0;
    for (const { startSec, block } of fake.sound) {
      expect(Math.round(startSec * 48_000)).toBe(next);
      next += block[0].length;
    }
    expect(next).toBe(30 * 48_000);
  });
});

describe("the mix", () => {
  /** The exported sound at `sec` of the file; the recording's sound reads 0.5 everywhere. */
  const levelAt = (sound: { startSec: number; block: Channels }[], sec: number) => {
    const piece = sound.find(({ startSec, block }) => startSec <= sec && sec < startSec + block[0].length / 48_000)!;
    return piece.block[0][Math.round((sec - piece.startSec) * 48_000)];
  };
  const one = (over: Partial<ExportClip>) => [clip({ startMs: 0, durationMs: 6000, volume: undefined, ...over })];

  it.each([
    ["the recording's volume", {}, { recordingVolume: 0.5 }, 0.25],
    ["the speech level", {}, { voiceLevel: 1.5 }, 0.75],
    ["the speech level over the recording's volume", {}, { recordingVolume: 0.5, voiceLevel: 1.5 }, 0.375],
    ["a clip's own volume instead of the recording's", { volume: 0.4 }, { recordingVolume: 0.5 }, 0.2],
    ["a clip's own volume, clamped to 3, times the level", { volume: 2 }, { recordingVolume: 0.5, voiceLevel: 1.5 }, 1],
    ["no change from a clip's fades", { fadeInMs: 3000, fadeOutMs: 3000 }, {}, 0.5],
  ] as const)("applies %s, as the preview does", async (_name, clipOver, requestOver, level) => {
    const fake = fakeMedia(withSound);
    await renderExport(
      { ...base, clips: one(clipOver), ...requestOver, trimStartMs: 0, trimEndMs: 4000 },
      fake.media,
      fakeCompositor().compositor,
    );
    expect(levelAt(fake.sound, 1.5)).toBeCloseTo(level, 5);
  });
});

describe("the mix across clips", () => {
  it("changes the gain exactly where one clip ends and the next begins, silent over a gap", async () => {
    const fake = fakeMedia(withSound);
    const clips = [
      clip({ startMs: 0, durationMs: 1000, volume: 0.4 }),
      clip({ startMs: 2000, durationMs: 1000, offsetMs: 1000, volume: 1 }),
      clip({ startMs: 3000, durationMs: 1000, offsetMs: 2000, volume: 0.2 }),
    ];
    await renderExport({ ...base, clips, trimStartMs: 0, trimEndMs: 4000 }, fake.media, fakeCompositor().compositor);
    const samples = new Float32Array(fake.sound.reduce((n, { block }) => n + block[0].length, 0));
    let at = 0;
    for (const { block } of fake.sound) {
      samples.set(block[0], at);
      at += block[0].length;
    }
    // The recording's sound reads 0.5 everywhere.
    const expected = (i: number) => (i < 48_000 ? 0.2 : i < 96_000 ? 0 : i < 144_000 ? 0.5 : 0.1);
    for (const i of [0, 47_999, 48_000, 95_999, 96_000, 143_999, 144_000, 191_999])
      expect(samples[i], `sample ${i}`).toBeCloseTo(expected(i), 5);
  });
});

describe("cancelling and stalls", () => {
  it("stops at the next frame when the signal aborts and closes every input", async () => {
    const controller = new AbortController();
    const fake = fakeMedia(withSound);
    const compositor: ExportCompositor = {
      size: (_r, content) => content,
      draw: (_c, frame) => {
        if (frame.projectMs > 2000) controller.abort();
      },
    };
    await expect(renderExport({ ...base, signal: controller.signal }, fake.media, compositor)).rejects.toBeInstanceOf(
      ExportCancelledError,
    );
    expect(fake.frames.length).toBeLessThan(120);
    expect(fake.cancelled()).toBe(1);
    expect(fake.closed).toStrictEqual([REC]);
  });

  it("a decode that does not answer in 30 s stops the export with the reading text", async () => {
    vi.useFakeTimers();
    const fake = fakeMedia(withSound);
    const open = fake.media.open.bind(fake.media);
    fake.media.open = async (url) => {
      const input = await open(url);
      return { ...input, video: { ...input.video!, frameAt: () => new Promise(() => {}) } };
    };
    const run = renderExport(base, fake.media, fakeCompositor().compositor);
    const failed = expect(run).rejects.toThrow(
      "Reading the recording stopped responding, so the export was stopped. Try again.",
    );
    await vi.advanceTimersByTimeAsync(30_000);
    await failed;
  });
});

/** A native encoder that answers one packet per push, as the program's does. */
function fakeNative(over: { shift?: number; flushBytes?: number; refuseOpen?: boolean } = {}) {
  const pushes: { time: number; key: number; order: number; bytes: number }[] = [];
  const native = {
    open: vi.fn(async () => {
      if (over.refuseOpen) throw { kind: "invalid", message: "no" };
      return null;
    }),
    push: vi.fn(async (_id: string, body: Uint8Array) => {
      const view = new DataView(body.buffer, body.byteOffset, body.byteLength);
      const time = view.getFloat64(0, true);
      const key = view.getUint32(16, true);
      pushes.push({ time, key, order: view.getUint32(20, true), bytes: body.byteLength });
      const description = key ? [1, 0x64, 0, 0x28, 0xff, 0xe1, 0] : [];
      const answer = new Uint8Array(28 + description.length + 5);
      const out = new DataView(answer.buffer);
      out.setFloat64(0, time + (over.shift ?? 0), true);
      out.setFloat64(8, view.getFloat64(8, true), true);
      out.setUint32(16, 5, true);
      out.setUint32(20, description.length, true);
      out.setUint32(24, key, true);
      answer.set(description, 28);
      return answer.buffer;
    }),
    flush: vi.fn(async () => new ArrayBuffer(over.flushBytes ?? 0)),
    close: vi.fn(async () => null),
  };
  return { native, pushes };
}

describe("the native encoder", () => {
  const readPixels = async (_canvas: ExportCanvas, into: Uint8Array) => {
    into.fill(7);
    return { bgra: true };
  };

  it("pushes every frame with its head and closes the session", async () => {
    const { native, pushes } = fakeNative();
    const fake = fakeMedia(withSound, { native, readPixels, newSessionId: () => "s1" });
    const result = await renderExport({ ...base, targetHeight: 720 }, fake.media, fakeCompositor().compositor);
    expect(result.frames).toBe(120);
    expect(pushes).toHaveLength(120);
    // 4:2:0 planes made on the page: 1.5 bytes a pixel.
    expect(pushes[0]).toStrictEqual({ time: 0, key: 1, order: 2, bytes: 24 + 1280 * 720 * 1.5 });
    expect(pushes.filter((p) => p.key === 1).map((p) => p.time)).toStrictEqual([0, 2]);
    expect(fake.outputs[0].video).toBe("packets");
    expect(native.open).toHaveBeenCalledWith("s1", { width: 1280, height: 720, bitrate: 2_764_800, frameRate: 30 });
    expect(native.close).toHaveBeenCalledWith("s1");
  });

  it("caps a size past 4096 and says so in the log", async () => {
    const { native } = fakeNative();
    const fake = fakeMedia({ [REC]: { width: 8192, height: 4320 } }, { native, readPixels });
    const result = await renderExport(
      { ...base, targetHeight: 4320, trimEndMs: 1100 },
      fake.media,
      fakeCompositor().compositor,
    );
    expect([result.width, result.height]).toStrictEqual([4096, 2160]);
    expect(fake.logs).toContain("export: 8192×4320 is over the hardware H.264 limit; encoding at 4096×2160");
  });

  it.each([
    ["a shifted time", { shift: 0.001 }, "Native video encoder changed a frame's timing"],
    ["leftover bytes on flush", { flushBytes: 4 }, "Native video encoder did not return every frame"],
    [
      "an open that is refused",
      { refuseOpen: true },
      "This computer's video encoder cannot make an MP4 at 1280×720. Choose a smaller size, or export as WebM.",
    ],
  ])("fails on %s", async (_name, over, text) => {
    const { native } = fakeNative(over);
    const fake = fakeMedia(withSound, { native, readPixels });
    await expect(renderExport({ ...base, targetHeight: 720 }, fake.media, fakeCompositor().compositor)).rejects.toThrow(
      text,
    );
  });
});

/**
 * A compose session as the program's: requests travel for a while each (so later ones can overtake
 * earlier ones), are held until every one numbered before them was handled, and are handled in that
 * order: pictures kept by id, each frame answered with its packet, a batch with its frames' records.
 */
function fakeCompose(
  over: {
    refuseFrame?: string;
    nameOf?: (url: string) => string | null;
    flushBytes?: number;
    /** Answers as the program's VP9 (key packets without a record) or GIF (the first frame's piece empty). */
    stream?: "vp9" | "gif";
    /** Turns of the event loop request `seq` travels before it reaches the program. */
    travel?: (seq: number) => number;
    /** The sound block from this sample on is refused, as the program refuses one that does not fit. */
    refuseSoundAt?: number;
    /** The answer of this frame (counted from 0) names another time than the frame's. */
    shiftAnswerOf?: number;
  } = {},
) {
  const calls: string[] = [];
  const sounds: { firstSample: number; channels: number; samples: number; level: number }[] = [];
  const frames: FrameDescription[] = [];
  const arrived: number[] = [];
  const kept = new Set<string>();
  const held = new Map<number, () => void>();
  const failures: string[] = [];
  /** The requests of each kind that were made. */
  const requests = { frames: 0, sound: 0 };
  let next = 0;
  let inFlight = 0;
  let mostInFlight = 0;
  let closed = false;
  const { native } = fakeNative();
  const travel = over.travel ?? ((seq: number) => [3, 0, 2, 1][seq % 4]);
  const turn = () => new Promise((resolve) => setImmediate(resolve));
  /** Carries a request to the program and answers it once it is handled in its turn. */
  // One request handled at a time, as the session's thread does.
  let handling: Promise<unknown> = Promise.resolve();
  const request = async <T>(seq: number, handle: () => T | Promise<T>): Promise<T> => {
    inFlight += 1;
    mostInFlight = Math.max(mostInFlight, inFlight);
    try {
      for (let i = travel(seq); i > 0; i -= 1) await turn();
      arrived.push(seq);
      if (seq < next || held.has(seq))
        throw { kind: "invalid", message: "A request of the export reached the program twice" };
      const handled = new Promise<T>((resolve, reject) => {
        held.set(seq, () => {
          const mine = handling.then(() => {
            if (closed) throw { kind: "capture", message: "The compose session is busy or closed" };
            return handle();
          });
          handling = mine.catch(() => undefined);
          mine.then(resolve, reject);
        });
      });
      while (held.has(next)) {
        held.get(next)!();
        held.delete(next);
        next += 1;
      }
      return await handled;
    } finally {
      inFlight -= 1;
    }
  };
  const packetOf = (id: string, frame: FrameDescription) => {
    for (const layer of frame.layers)
      if (layer.kind === "picture" && !kept.has(layer.id)) {
        const text = `the export cannot draw this frame: the picture \`${layer.id}\` was not sent`;
        failures.push(text);
        throw { kind: "invalid", message: text };
      }
    frames.push(frame);
    calls.push(`frame ${frame.time.toFixed(3)}`);
    if (over.refuseFrame !== undefined && frames.length === 10) throw { kind: "invalid", message: over.refuseFrame };
    // The packet the encoder session answers for the frame's times.
    const body = new Uint8Array(24);
    const view = new DataView(body.buffer);
    view.setFloat64(0, frame.time, true);
    view.setFloat64(8, frame.duration, true);
    view.setUint32(16, frame.key ? 1 : 0, true);
    if (writes) {
      // A session writing the file answers the frame's header alone.
      const answer = new Uint8Array(28);
      const out = new DataView(answer.buffer);
      out.setFloat64(0, frame.time + (frames.length - 1 === over.shiftAnswerOf ? 1 / 30 : 0), true);
      out.setFloat64(8, frame.duration, true);
      out.setUint32(24, frame.key ? 1 : 0, true);
      return Promise.resolve(answer.buffer);
    }
    if (over.stream === undefined) return native.push(id, body);
    const data = over.stream === "gif" && frames.length === 1 ? 0 : 5;
    const answer = new Uint8Array(28 + data);
    const out = new DataView(answer.buffer);
    out.setFloat64(0, frame.time, true);
    out.setFloat64(8, frame.duration, true);
    out.setUint32(16, data, true);
    out.setUint32(24, frame.key ? 1 : 0, true);
    return Promise.resolve(answer.buffer);
  };
  let writes = false;
  const open = vi.fn(
    async (_id: string, _config: unknown, sources: Record<string, string>, _encoder: unknown, file?: unknown) => {
      calls.push(`open ${JSON.stringify(sources)}`);
      writes = file !== undefined;
      return null;
    },
  );
  const close = vi.fn(async () => {
    closed = true;
    return null;
  });
  const api: ComposeSessions = {
    open,
    picture: vi.fn((_id: string, seq: number, pictureId: string, width: number, height: number, pixels: Uint8Array) =>
      request(seq, () => {
        calls.push(`picture ${pictureId} ${width}x${height} ${pixels.byteLength}`);
        if (pixels.byteLength === 0) kept.delete(pictureId);
        else kept.add(pictureId);
        return null;
      }),
    ),
    frames: vi.fn((id: string, seq: number, described: FrameDescription[]) => {
      requests.frames += 1;
      return request(seq, async () => {
        const answers: ArrayBuffer[] = [];
        for (const frame of described) answers.push(await packetOf(id, frame));
        const out = new Uint8Array(answers.reduce((n, answer) => n + 4 + answer.byteLength, 0));
        let at = 0;
        for (const answer of answers) {
          new DataView(out.buffer).setUint32(at, answer.byteLength, true);
          out.set(new Uint8Array(answer), at + 4);
          at += 4 + answer.byteLength;
        }
        return out.buffer;
      });
    }),
    sound: vi.fn((_id: string, seq: number, channels: number, firstSample: number, samples: Uint8Array) => {
      requests.sound += 1;
      return request(seq, () => {
        const floats = new Float32Array(samples.buffer, samples.byteOffset, samples.byteLength / 4);
        calls.push(`sound ${firstSample}`);
        if (over.refuseSoundAt !== undefined && firstSample >= over.refuseSoundAt)
          throw { kind: "capture", message: "the export's sound could not be encoded: a sound block starts late" };
        sounds.push({ firstSample, channels, samples: floats.length / channels, level: floats[0] ?? 0 });
        return null;
      });
    }),
    flush: vi.fn((_id: string, seq: number) =>
      request(seq, () => {
        calls.push("flush");
        return writes ? { bytes: 4321 } : new Uint8Array(over.flushBytes ?? 0).fill(0x3b).buffer;
      }),
    ),
    close,
    nameOf: over.nameOf ?? ((url: string) => url.replace("media://", "")),
  };
  return { api, calls, frames, sounds, open, close, arrived, failures, requests, mostInFlight: () => mostInFlight };
}

describe("the compose session", () => {
  const readPixels = async (_canvas: ExportCanvas, into: Uint8Array) => {
    into.fill(7);
    return { bgra: true };
  };
  /** A compositor whose frames are the screen at the clip's time; a caption picture changes at 2 s. */
  function describingCompositor(refused?: string, frames = 120) {
    const { compositor, drawn } = fakeCompositor();
    const described: number[] = [];
    compositor.describe = async (plan) => {
      if (refused !== undefined) return { refused };
      expect(plan.times).toHaveLength(frames);
      return {
        sources: { screen: REC },
        layersAt: async (t) => {
          described.push(t);
          const caption = t < 2000 ? "caption-1" : "caption-2";
          const changed = t === plan.times[0] || t === 2000;
          return {
            layers: [
              { kind: "video", source: "screen", time: t / 1000, to: [0, 0, plan.size.width, plan.size.height] },
              { kind: "picture", id: caption, to: [10, 600, 200, 40] },
            ],
            // As the describer does: the old caption forgotten, the new one sent.
            pictures: [
              ...(t === 2000 ? [{ id: "caption-1", width: 0, height: 0, pixels: null }] : []),
              ...(changed ? [{ id: caption, width: 2, height: 1, pixels: new Uint8Array(8) }] : []),
            ],
          };
        },
      };
    };
    return { compositor, drawn, described };
  }

  it("has the program compose every frame: pictures before the frames that name them, packets in order", async () => {
    const { native } = fakeNative();
    const session = fakeCompose();
    const progress: ExportProgress[] = [];
    const fake = fakeMedia(withSound, { native, readPixels, compose: session.api, newSessionId: () => "c1" });
    const { compositor, drawn, described } = describingCompositor();
    const result = await renderExport(
      { ...base, targetHeight: 720, onProgress: (made) => progress.push(made) },
      fake.media,
      compositor,
    );
    expect(result.frames).toBe(120);
    // Nothing decoded or drawn in the page, nothing pushed to the plain encoder session.
    expect(drawn).toHaveLength(0);
    expect(native.push).not.toHaveBeenCalled();
    expect(described[0]).toBe(1000);
    expect(session.calls[0]).toBe('open {"screen":"rec.mp4"}');
    // Each picture just before the first frame that names it, the old one forgotten after the last.
    expect(session.calls.filter((call) => call.startsWith("picture"))).toStrictEqual([
      "picture caption-1 2x1 8",
      "picture caption-1 0x0 0",
      "picture caption-2 2x1 8",
    ]);
    expect(session.calls.indexOf("picture caption-1 0x0 0")).toBe(session.calls.indexOf("frame 0.967") + 1);
    expect(session.calls.indexOf("picture caption-2 2x1 8")).toBe(session.calls.indexOf("frame 1.000") - 1);
    expect(session.failures).toStrictEqual([]);
    // Several requests were in flight together, and they reached the program out of order.
    expect(session.mostInFlight()).toBeGreaterThan(1);
    expect(session.arrived).not.toStrictEqual([...session.arrived].sort((a, b) => a - b));
    expect(session.frames.map((frame) => frame.time)).toStrictEqual(Array.from({ length: 120 }, (_, i) => i / 30));
    expect(session.frames.filter((frame) => frame.key).map((frame) => frame.time)).toStrictEqual([0, 2]);
    expect(fake.frames.map((frame) => frame.timeSec)).toStrictEqual(session.frames.map((frame) => frame.time));
    expect(progress.at(-1)?.framesDone).toBe(120);
    expect(session.close).toHaveBeenCalledWith("c1");
    expect(fake.logs).toContain("export: composed in the program (120 frames, 1280×720)");
  });

  it("has the program make a WebM: VP9 packets into the page's WebM beside the page's sound", async () => {
    const { native } = fakeNative();
    const session = fakeCompose({ stream: "vp9" });
    const fake = fakeMedia(withSound, { native, readPixels, compose: session.api, newSessionId: () => "w1" });
    const { compositor, drawn } = describingCompositor();
    const result = await renderExport({ ...base, targetHeight: 720, format: "webm" }, fake.media, compositor);
    expect(result.frames).toBe(120);
    expect(result.file?.mime).toBe("video/webm");
    expect(drawn).toHaveLength(0);
    // The bitrate the dialog promises, as for an MP4: the program's VP9 keeps to it.
    expect(session.open).toHaveBeenCalledWith(
      "w1",
      { width: 1280, height: 720, bitrate: 2_764_800, frameRate: 30 },
      { screen: "rec.mp4" },
      "vp9",
    );
    expect(fake.outputs[0]).toMatchObject({ format: "webm", video: "packets", sound: { sampleRate: 48_000 } });
    expect(fake.frames.map((frame) => frame.timeSec)).toStrictEqual(Array.from({ length: 120 }, (_, i) => i / 30));
    expect(session.frames.filter((frame) => frame.key).map((frame) => frame.time)).toStrictEqual([0, 2]);
    // The sound reaches the file to its end.
    const last = fake.sound.at(-1)!;
    expect(last.startSec + last.block[0].length / 48_000).toBeCloseTo(4, 3);
    expect(fake.logs).toContain("export: composed in the program (120 frames, 1280×720)");
  });

  describe.each([
    { format: "mp4" as const, encoder: "h264" },
    { format: "webm" as const, encoder: "vp9" },
  ])("writing the $format file into the save", ({ format, encoder }) => {
    /**
     * With `slowSound`, the recording's sound is read slowly: the frames end long before it. The
     * export is four seconds long unless told.
     */
    const render = async (over: Parameters<typeof fakeCompose>[0] = {}, slowSound = false, seconds = 4) => {
      const { native } = fakeNative();
      const session = fakeCompose(over);
      const fake = fakeMedia(withSound, {
        native,
        readPixels,
        compose: session.api,
        saveId: "save-7",
        newSessionId: () => "f1",
      });
      const open = fake.media.open.bind(fake.media);
      fake.media.open = async (url) => {
        const input = await open(url);
        if (!slowSound || input.sound === null) return input;
        const sound = input.sound;
        const read = (fromSec: number, untilSec: number) => sound.read(fromSec, untilSec);
        const turn = () => new Promise((resolve) => setImmediate(resolve));
        return {
          ...input,
          sound: {
            ...input.sound,
            read: async (fromSec, untilSec) => {
              for (let i = 0; i < 400; i += 1) await turn();
              return read(fromSec, untilSec);
            },
          },
        };
      };
      const { compositor, drawn } = describingCompositor(undefined, seconds * 30);
      const done = renderExport(
        { ...base, trimEndMs: base.trimStartMs + seconds * 1000, targetHeight: 720, format },
        fake.media,
        compositor,
      );
      return { session, fake, drawn, done };
    };

    /** The session's sound blocks, each starting where the last ended, up to the end of the export. */
    const soundEndsAt = (blocks: { firstSample: number; samples: number; level: number }[]) => {
      let at = 0;
      for (const block of blocks) {
        expect(block).toMatchObject({ firstSample: at, level: 0.5 });
        at += block.samples;
      }
      return at;
    };

    it("hands the mixed sound to the session among the frames, and muxes nothing in the page", async () => {
      const { session, fake, drawn, done } = await render();
      const result = await done;
      expect(session.open).toHaveBeenCalledWith(
        "f1",
        expect.objectContaining({ width: 1280, height: 720, frameRate: 30 }),
        { screen: "rec.mp4" },
        encoder,
        { save: "save-7", sound: { sampleRate: 48_000, channels: 2 } },
      );
      // No file, track or sound of the page's: the program's file is the result, its length the flush's.
      expect(drawn).toHaveLength(0);
      expect(fake.outputs).toHaveLength(0);
      expect(fake.sound).toHaveLength(0);
      expect(result.file).toBeUndefined();
      expect(result).toMatchObject({ frames: 120, writtenBytes: 4321, durationMs: 4000 });
      // The whole mix, in order, each block where the last ended, at the mix's level.
      let at = 0;
      for (const block of session.sounds) {
        expect(block).toMatchObject({ firstSample: at, channels: 2, level: 0.5 });
        at += block.samples;
      }
      expect(at).toBe(4 * 48_000);
      // Kept just ahead of the frames: each block goes once the frames reach it, and the flush after all.
      const frameCalls = session.calls.filter((call) => call.startsWith("frame")).length;
      expect(frameCalls).toBe(120);
      for (const [i, call] of session.calls.entries()) {
        if (!call.startsWith("sound")) continue;
        const startSec = Number(call.split(" ")[1]) / 48_000;
        const framesBefore = session.calls.slice(0, i).filter((each) => each.startsWith("frame")).length;
        expect(framesBefore).toBeGreaterThanOrEqual(Math.min(120, Math.floor(startSec * 30)));
        // ...and not much after: the program holds the pictures until their sound comes.
        expect(framesBefore).toBeLessThanOrEqual(Math.floor(startSec * 30) + 60);
      }
      expect(session.calls.indexOf("sound 0")).toBeLessThan(session.calls.lastIndexOf("frame 3.967"));
      expect(session.calls.at(-1)).toBe("flush");
      // However the sound and the frames race, no more are in flight than the program holds.
      expect(session.mostInFlight()).toBeLessThanOrEqual(REQUESTS_AHEAD + 2);
      expect(fake.logs).toContain("export: the program writes the file and encodes its sound");
    });

    it("makes a 30-second export in few requests: a second of frames, two seconds of sound each", async () => {
      const { session, done } = await render({}, false, 30);
      expect(await done).toMatchObject({ frames: 900, writtenBytes: 4321, durationMs: 30_000 });
      // Every frame answered in its place, and the whole sound in order.
      expect(session.frames.map((frame) => frame.time)).toStrictEqual(Array.from({ length: 900 }, (_, i) => i / 30));
      expect(soundEndsAt(session.sounds)).toBe(30 * 48_000);
      // Each request costs the web engine its own few milliseconds: 30 of frames (two more where a
      // caption changes), 15 of sound (a few more where the 10-second reading windows meet).
      expect(session.requests.frames).toBeLessThanOrEqual(32);
      expect(session.requests.sound).toBeLessThanOrEqual(18);
      expect(session.failures).toStrictEqual([]);
      expect(session.mostInFlight()).toBeLessThanOrEqual(REQUESTS_AHEAD + 2);
    });

    it("keeps the requests in flight few when the sound comes after every frame", async () => {
      const { session, done } = await render({}, true, 12);
      expect(await done).toMatchObject({ frames: 360, writtenBytes: 4321 });
      expect(soundEndsAt(session.sounds)).toBe(12 * 48_000);
      const lastFrame = session.calls.lastIndexOf("frame 11.967");
      expect(session.calls.slice(lastFrame).filter((call) => call.startsWith("sound")).length).toBeGreaterThan(4);
      expect(session.mostInFlight()).toBeLessThanOrEqual(REQUESTS_AHEAD + 2);
    });

    it("fails with the sound's text when the program refuses a sound block, and never flushes", async () => {
      const { session, done } = await render({ refuseSoundAt: 48_000 });
      await expect(done).rejects.toThrow(TEXTS.soundFailed);
      expect(session.calls).not.toContain("flush");
      expect(session.close).toHaveBeenCalledWith("f1");
    });

    it("fails when a frame's answer is not the frame it asked for", async () => {
      const { session, done } = await render({ shiftAnswerOf: 40 });
      await expect(done).rejects.toThrow(TEXTS.timing);
      expect(session.calls).not.toContain("flush");
    });
  });

  it("has the program make a GIF: 12 pictures a second at the GIF's size, the file its pieces and the flush's end", async () => {
    const { native } = fakeNative();
    const session = fakeCompose({ flushBytes: 3, stream: "gif" });
    const fake = fakeMedia(withSound, { native, readPixels, compose: session.api, newSessionId: () => "g1" });
    const { compositor, drawn } = describingCompositor(undefined, 48);
    const result = await renderExport({ ...base, format: "gif" }, fake.media, compositor);
    expect(drawn).toHaveLength(0);
    expect(session.open).toHaveBeenCalledWith(
      "g1",
      expect.objectContaining({ width: 640, height: 360, frameRate: 12 }),
      { screen: "rec.mp4" },
      "gif",
    );
    expect(session.frames.map((frame) => frame.time)).toStrictEqual(Array.from({ length: 48 }, (_, i) => i / 12));
    expect(session.frames.every((frame) => Math.abs(frame.duration - 1 / 12) < 1e-12)).toBe(true);
    // No video file of the page's: the GIF is the session's bytes, each frame's five after the first's
    // none, and the flush's three.
    expect(fake.outputs).toHaveLength(0);
    expect(result).toMatchObject({ width: 640, height: 360, frames: 48, durationMs: 4000 });
    expect(result.file?.mime).toBe("image/gif");
    expect(result.file?.bytes.byteLength).toBe(47 * 5 + 3);
    expect([...result.file!.bytes.subarray(-3)]).toStrictEqual([0x3b, 0x3b, 0x3b]);
    expect(session.close).toHaveBeenCalledWith("g1");
    expect(fake.logs).toContain("export: composed in the program (48 frames, 640×360)");
  });

  it.each([
    [
      "webm",
      120,
      "This computer's video encoder cannot make a WebM at 1280×720. Choose a smaller size, or export as MP4.",
    ],
    ["gif", 48, TEXTS.encoderFailed],
  ] as const)(
    "says what the program could not make when its %s session does not open",
    async (format, frames, text) => {
      const { native } = fakeNative();
      const session = fakeCompose();
      session.open.mockRejectedValueOnce({ kind: "unsupported", message: "no vp9 encoder here" });
      const fake = fakeMedia(withSound, { native, readPixels, compose: session.api });
      await expect(
        renderExport(
          { ...base, targetHeight: 720, format },
          fake.media,
          describingCompositor(undefined, frames).compositor,
        ),
      ).rejects.toThrow(text);
      expect(session.close).not.toHaveBeenCalled();
    },
  );

  it("leaves a WebM and a GIF to the page when the compositor refuses, as before", async () => {
    for (const [format, frames] of [
      ["webm", 120],
      ["gif", 48],
    ] as const) {
      const { native } = fakeNative();
      const session = fakeCompose();
      const fake = fakeMedia(withSound, { native, readPixels, compose: session.api });
      const { compositor, drawn } = describingCompositor("a drawn pointer", frames);
      const result = await renderExport({ ...base, targetHeight: 720, format }, fake.media, compositor);
      expect(session.open).not.toHaveBeenCalled();
      expect(drawn).toHaveLength(frames);
      expect(fake.logs).toContain("export: composed in the page: a drawn pointer");
      if (format === "webm") expect(fake.outputs[0].video).toStrictEqual({ codec: "vp9" });
      else expect(result.file?.mime).toBe("image/gif");
    }
  });

  it.each([
    ["the compositor refuses", { refused: "a drawn pointer" }, {}, "export: composed in the page: a drawn pointer"],
    [
      "a video is outside the captures folder",
      {},
      { nameOf: () => null },
      "export: composed in the page: a video outside the captures folder",
    ],
  ])("leaves the export to the page when %s, and says so", async (_name, how, over, line) => {
    const { native } = fakeNative();
    const session = fakeCompose(over);
    const fake = fakeMedia(withSound, { native, readPixels, compose: session.api });
    const { compositor, drawn } = describingCompositor((how as { refused?: string }).refused);
    await renderExport({ ...base, targetHeight: 720 }, fake.media, compositor);
    expect(fake.logs).toContain(line);
    expect(session.open).not.toHaveBeenCalled();
    expect(drawn).toHaveLength(120);
    expect(native.push).toHaveBeenCalledTimes(120);
  });

  it("tells the person what the encoder could not make when the session does not open, and logs its reason", async () => {
    const { native } = fakeNative();
    const session = fakeCompose();
    session.open.mockRejectedValueOnce({ kind: "invalid", message: "the video could not be read: Invalid data" });
    const fake = fakeMedia(withSound, { native, readPixels, compose: session.api });
    await expect(
      renderExport({ ...base, targetHeight: 720 }, fake.media, describingCompositor().compositor),
    ).rejects.toThrow(
      "This computer's video encoder cannot make an MP4 at 1280×720. Choose a smaller size, or export as WebM.",
    );
    expect(fake.logs).toContain("export: the compose session did not open: the video could not be read: Invalid data");
    expect(fake.cancelled()).toBe(1);
  });

  it("fails with the session's own reason when it cannot draw a frame, and removes the partial file", async () => {
    const { native } = fakeNative();
    const why = "the export cannot draw this frame: the picture `caption-9` was not sent";
    const session = fakeCompose({ refuseFrame: why });
    const fake = fakeMedia(withSound, { native, readPixels, compose: session.api });
    await expect(
      renderExport({ ...base, targetHeight: 720 }, fake.media, describingCompositor().compositor),
    ).rejects.toThrow(why);
    expect(fake.cancelled()).toBe(1);
    expect(session.close).toHaveBeenCalled();
  });

  it.each(["mp4", "webm"] as const)("stops a %s at a cancel with frames still in the session", async (format) => {
    const { native } = fakeNative();
    const session = fakeCompose(format === "webm" ? { stream: "vp9" } : {});
    const controller = new AbortController();
    const fake = fakeMedia(withSound, { native, readPixels, compose: session.api });
    const run = renderExport(
      {
        ...base,
        format,
        targetHeight: 720,
        signal: controller.signal,
        onProgress: (made) => {
          if (made.framesDone === 30) controller.abort("person");
        },
      },
      fake.media,
      describingCompositor().compositor,
    );
    await expect(run).rejects.toBeInstanceOf(ExportCancelledError);
    expect(session.frames.length).toBeLessThan(40);
    expect(fake.cancelled()).toBe(1);
    expect(session.close).toHaveBeenCalled();
  });
});

describe("the camera track", () => {
  const CAM = "media://rec.cam.mp4";
  /** Records the camera picture each frame was drawn with; the camera shows from project 2 s on. */
  function cameraCompositor() {
    const cameras: (number | null)[] = [];
    const compositor: ExportCompositor = {
      size: (_request, content) => content,
      cameraTimeMs: (t) => (t >= 2000 ? t - 500 : null),
      draw: (_context, frame) => {
        cameras.push(frame.camera === null ? null : (frame.camera as unknown as { sourceSec: number }).sourceSec);
      },
    };
    return { compositor, cameras };
  }

  it.each([
    ["drawn at the compositor's camera time, and only where it shows", { [CAM]: {} }, CAM, [null, 1.5, 2.5], null],
    ["left out when the recording has none", {}, undefined, [null, null, null], null],
    [
      "left out when its file cannot be read, and the export goes on",
      {},
      CAM,
      [null, null, null],
      "export: the camera track could not be read",
    ],
    [
      "left out when the page cannot decode it, and the export goes on",
      { [CAM]: { video: "undecodable" } },
      CAM,
      [null, null, null],
      "export: the camera track could not be decoded",
    ],
  ] as const)("is %s", async (_, extra: Record<string, FakeSource>, cameraFile, expected, told) => {
    const fake = fakeMedia({ ...withSound, ...extra });
    const { compositor, cameras } = cameraCompositor();
    const request = { ...base, trimStartMs: 1000, trimEndMs: 4000, ...(cameraFile ? { cameraFile } : {}) };
    const result = await renderExport(request, fake.media, compositor);
    expect(result.frames).toBe(90);
    // Frames at project 1 s, 2 s and 3 s.
    expect([cameras[0], cameras[30], cameras[60]]).toStrictEqual(expected);
    if (told !== null) expect(fake.logs.some((line) => line.startsWith(told))).toBe(true);
  });
});

describe("generated sounds", () => {
  it("are made and mixed in at their time, even over a recording without sound", async () => {
    const fake = fakeMedia({ [REC]: { sound: null } });
    await renderExport(
      {
        ...base,
        trimStartMs: 1000,
        trimEndMs: 4000,
        audioClips: [
          {
            generated: "whoosh",
            startMs: 2000,
            offsetMs: 0,
            durationMs: 500,
            volume: 1,
            muted: false,
            fadeInMs: 0,
            fadeOutMs: 0,
          },
        ],
      },
      fake.media,
      fakeCompositor().compositor,
    );
    expect(fake.outputs[0].sound).toStrictEqual({ sampleRate: 48_000, channels: 1 });
    const samples = new Float32Array(fake.sound.reduce((n, { block }) => n + block[0].length, 0));
    let at = 0;
    for (const { block } of fake.sound) {
      samples.set(block[0], at);
      at += block[0].length;
    }
    expect(samples.length).toBe(3 * 48_000);
    const loudest = (from: number, until: number) =>
      samples.subarray(from * 48, until * 48).reduce((m, v) => Math.max(m, Math.abs(v)), 0);
    // Project 2.0–2.5 s is output 1.0–1.5 s.
    expect(loudest(0, 990)).toBe(0);
    expect(loudest(1000, 1500)).toBeGreaterThan(0.01);
    expect(loudest(1510, 3000)).toBe(0);
  });

  it("a muted one is left out, and with nothing else the file has no sound", async () => {
    const fake = fakeMedia({ [REC]: { sound: null } });
    const muted = {
      generated: "softClick",
      startMs: 2000,
      offsetMs: 0,
      durationMs: 100,
      volume: 1,
      muted: true,
      fadeInMs: 0,
      fadeOutMs: 0,
    };
    await renderExport({ ...base, audioClips: [muted] }, fake.media, fakeCompositor().compositor);
    expect(fake.outputs[0].sound).toBeNull();
  });
});
