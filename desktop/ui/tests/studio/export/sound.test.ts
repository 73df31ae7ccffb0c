import { describe, expect, it } from "vitest";

import {
  aacAudioSpecificConfig,
  opusClock,
  opusPreSkip,
  PacketClock,
  PacketFramer,
  resample,
  soundSegments,
  soundWindows,
  SoundWriter,
  timeStretch,
} from "../../../assets/studio/export/sound";
import { SPEED_CHOICES } from "../../../assets/studio/video/clips";

const sine = (hz: number, rate: number, seconds: number, amplitude = 0.5) =>
  Float32Array.from(
    { length: Math.round(rate * seconds) },
    (_, i) => amplitude * Math.sin((2 * Math.PI * hz * i) / rate),
  );

/** Frequency from upward zero crossings over the middle of the signal, away from the edges. */
function frequencyOf(samples: Float32Array, rate: number): number {
  const from = Math.floor(samples.length * 0.2);
  const until = Math.floor(samples.length * 0.8);
  const crossings: number[] = [];
  for (let i = from + 1; i < until; i += 1) if (samples[i - 1] < 0 && samples[i] >= 0) crossings.push(i);
  return ((crossings.length - 1) * rate) / (crossings[crossings.length - 1] - crossings[0]);
}

const rms = (samples: Float32Array, from = 0, until = samples.length) => {
  let sum = 0;
  for (let i = from; i < until; i += 1) sum += samples[i] ** 2;
  return Math.sqrt(sum / (until - from));
};

describe("timeStretch", () => {
  it("gives the input back at factor 1 and for no samples", () => {
    const input = [sine(440, 48_000, 0.1)];
    expect(timeStretch(input, 1, 48_000)).toBe(input);
    const empty = [new Float32Array(0)];
    expect(timeStretch(empty, 2, 48_000)).toBe(empty);
  });

  it.each([
    [48_000, 2, 24_000],
    [48_001, 2, 24_001],
    [10_000, 0.5, 20_000],
    [1000, 3, 333],
    [30, 1.5, 20],
  ])("%i samples at %f give round(n ÷ factor) = %i", (n, factor, length) => {
    const out = timeStretch([new Float32Array(n).fill(0.25), new Float32Array(n)], factor, 48_000);
    expect(out.map((channel) => channel.length)).toStrictEqual([length, length]);
  });

  // Every speed the editor offers: slowed down, a beep used to sound up to half a window early; at 3×
  // and 4× one falling between two windows was not heard at all.
  it.each(SPEED_CHOICES.filter((speed) => speed !== 1))(
    "keeps each beep of a window within 10 ms of its time at %f×",
    (factor) => {
      // A 30 ms, 1 kHz beep on every whole second over a quiet 440 Hz bed, as a flash-and-beep clip has:
      // a 10 s window, or as much of one as makes 10 s when slowed down.
      const rate = 48_000;
      const seconds = Math.min(10, 10 * factor);
      const input = sine(440, rate, seconds, 0.05);
      // The first beep 40 ms in, where a window read 40 ms early has the whole second it starts on.
      const beeps = [0.04, ...Array.from({ length: Math.ceil(seconds) - 1 }, (_, i) => i + 1)];
      for (const s of beeps)
        for (let i = 0; i < 0.03 * rate; i += 1)
          input[Math.round(s * rate) + i] += 0.5 * Math.sin((2 * Math.PI * 1000 * i) / rate);
      const [out] = timeStretch([input], factor, rate);
      for (const s of beeps) {
        const expected = (s * rate) / factor;
        let at = Math.max(0, Math.round(expected - 0.05 * rate));
        while (at < out.length && Math.abs(out[at]) < 0.25) at += 1;
        expect(Math.abs(at - expected) / rate, `the beep of second ${s}`).toBeLessThanOrEqual(0.01);
      }
    },
  );

  it.each(SPEED_CHOICES.filter((speed) => speed !== 1))("keeps a beep a clip starts on, at %f×", (factor) => {
    // A clip cut right where a beep starts: nothing before it tells the beep from what came earlier.
    const rate = 48_000;
    const input = new Float32Array(rate);
    for (let i = 0; i < 0.03 * rate; i += 1) input[i] = 0.5 * Math.sin((2 * Math.PI * 1000 * i) / rate);
    const [out] = timeStretch([input], factor, rate);
    const at = out.findIndex((sample) => Math.abs(sample) >= 0.25);
    expect(at, "no beep").toBeGreaterThanOrEqual(0);
    expect(at / rate).toBeLessThanOrEqual(0.001);
  });

  it.each([2, 0.5, 1.5])("keeps a 440 Hz tone's pitch and level at %f×", (factor) => {
    const [out] = timeStretch([sine(440, 48_000, 1)], factor, 48_000);
    expect(frequencyOf(out, 48_000)).toBeCloseTo(440, -1);
    expect(rms(out, out.length * 0.2, out.length * 0.8)).toBeCloseTo(0.5 / Math.SQRT2, 1);
  });
});

describe("resample", () => {
  it("makes round(n × to ÷ from) samples", () => {
    expect(resample([new Float32Array(44_100)], 44_100, 48_000)[0]).toHaveLength(48_000);
    expect(resample([new Float32Array(1000)], 48_000, 32_000)[0]).toHaveLength(667);
  });

  it.each([
    [44_100, 48_000],
    [48_000, 44_100],
    [96_000, 48_000],
  ])("has a DC gain of 1 from %i to %i", (from, to) => {
    const [out] = resample([new Float32Array(from / 10).fill(0.3)], from, to);
    for (const sample of out) expect(sample).toBeCloseTo(0.3, 5);
  });

  it.each([
    [44_100, 48_000],
    [48_000, 44_100],
  ])("keeps a 1 kHz tone from %i to %i", (from, to) => {
    const [out] = resample([sine(1000, from, 0.5)], from, to);
    const expected = sine(1000, to, 0.5);
    let worst = 0;
    for (let i = 100; i < out.length - 100; i += 1) worst = Math.max(worst, Math.abs(out[i] - expected[i]));
    expect(worst).toBeLessThan(0.01);
  });

  it("maps channels by taking the last one for the missing", () => {
    const mono = new Float32Array([0.1, 0.2]);
    const out = resample([mono], 48_000, 48_000, 2);
    expect(out).toStrictEqual([mono, mono]);
    const left = new Float32Array([1]);
    expect(resample([left, new Float32Array([2])], 48_000, 48_000, 1)).toStrictEqual([left]);
  });
});

describe("sound windows", () => {
  it.each([
    [
      0,
      25_000,
      [
        [0, 10_000, 0],
        [9960, 20_000, 40],
        [19_960, 25_000, 40],
      ],
    ],
    [500, 8000, [[500, 8000, 0]]],
    [0, 10_000, [[0, 10_000, 0]]],
  ])("%i…%i ms reads %j", (from, until, windows) => {
    expect(soundWindows(from, until).map((w) => [w.fromMs, w.untilMs, w.leadMs])).toStrictEqual(windows);
  });

  it("reads a one-hour clip ten seconds at a time", () => {
    const windows = soundWindows(0, 3_600_000);
    expect(windows).toHaveLength(360);
    expect(Math.max(...windows.map((w) => w.untilMs - w.fromMs))).toBe(10_040);
  });
});

/** A writer collecting what it hands on, joined into one mono array. */
function collecting(rate = 100) {
  const blocks: { start: number; samples: number[] }[] = [];
  const writer = new SoundWriter(rate, 1, (block, start) => {
    blocks.push({ start, samples: [...block[0]] });
  });
  const joined = () => blocks.flatMap((block) => block.samples);
  return { writer, blocks, joined };
}

describe("SoundWriter", () => {
  it("cross-fades an overlap with weights (k + 1) ÷ (n + 1)", async () => {
    const { writer, joined } = collecting();
    await writer.write([new Float32Array(6).fill(1)]);
    await writer.write([new Float32Array(6).fill(0)], 4);
    await writer.flush();
    expect(joined().map((v) => Number(v.toFixed(3)))).toStrictEqual([1, 1, 0.8, 0.6, 0.4, 0.2, 0, 0]);
  });

  it("joins two windows of a tone with no click", async () => {
    const rate = 48_000;
    const tone = sine(440, rate, 0.5);
    const lead = Math.round(rate * 0.04);
    const { writer, joined } = collecting(rate);
    await writer.write([tone.slice(0, 12_000)]);
    await writer.write([tone.slice(12_000 - lead)], lead);
    await writer.flush();
    const out = joined();
    expect(out).toHaveLength(tone.length);
    let worst = 0;
    for (let i = 0; i < out.length; i += 1) worst = Math.max(worst, Math.abs(out[i] - tone[i]));
    expect(worst).toBeLessThan(1e-6);
  });

  it("writes silence up to a sample in half-second blocks, after what is pending", async () => {
    const { writer, blocks } = collecting(100);
    await writer.write([new Float32Array(3).fill(0.5)]);
    await writer.silenceTo(123);
    expect(blocks.map((block) => [block.start, block.samples.length])).toStrictEqual([
      [0, 3],
      [3, 50],
      [53, 50],
      [103, 20],
    ]);
    expect(writer.position).toBe(123);
  });
});

describe("sound segments", () => {
  const clip = (id: string, startMs: number, durationMs: number, laneIndex = 0) => ({
    id,
    startMs,
    durationMs,
    laneIndex,
  });

  it.each([
    ["one clip cut to the trim", [clip("a", 0, 10_000)], 1000, 5000, [["a", 1000, 5000]]],
    [
      "a gap is left out",
      [clip("a", 0, 2000), clip("b", 3000, 2000)],
      0,
      5000,
      [
        ["a", 0, 2000],
        ["b", 3000, 5000],
      ],
    ],
    [
      "an upper lane wins over its span",
      [clip("a", 0, 6000), clip("b", 2000, 1000, 1)],
      0,
      6000,
      [
        ["a", 0, 2000],
        ["b", 2000, 3000],
        ["a", 3000, 6000],
      ],
    ],
    [
      "on one lane the later start wins",
      [clip("a", 0, 4000), clip("b", 2000, 2000)],
      0,
      4000,
      [
        ["a", 0, 2000],
        ["b", 2000, 4000],
      ],
    ],
  ])("%s", (_name, clips, from, until, expected) => {
    expect(soundSegments(clips, from, until).map((s) => [s.clip.id, s.fromMs, s.untilMs])).toStrictEqual(expected);
  });
});

describe("PacketFramer", () => {
  // Each sample holds its own index, so a frame shows exactly which samples it took.
  const run = (lengths: number[], frameSize: number, rate = 1000) => {
    const framer = new PacketFramer(frameSize, rate, 2);
    const frames: { startSec: number; left: number[]; right: number[] }[] = [];
    let at = 0;
    const keep = (frame: { planes: Float32Array[]; startSec: number }) =>
      frames.push({ startSec: frame.startSec, left: [...frame.planes[0]], right: [...frame.planes[1]] });
    for (const length of lengths) {
      const left = Float32Array.from({ length }, (_, i) => at + i);
      const right = left.map((v) => -v);
      framer.push([left, right], at / rate).forEach(keep);
      at += length;
    }
    const last = framer.flush();
    if (last !== null) keep(last);
    return frames;
  };

  it.each([
    ["one block of whole frames", [8], 4, [0, 4], [4, 4]],
    ["blocks that split frames", [3, 2, 4, 1], 4, [0, 4, 8], [4, 4, 2]],
    ["a block shorter than a frame", [2], 4, [0], [2]],
    ["a long block after a partial frame", [1, 9], 4, [0, 4, 8], [4, 4, 2]],
  ])("%s: frames of the packet's length, in order, each with its own start", (_, lengths, size, starts, sizes) => {
    const frames = run(lengths, size);
    expect(frames.map((f) => f.startSec * 1000)).toStrictEqual(starts);
    expect(frames.map((f) => f.left.length)).toStrictEqual(sizes);
    // Every sample once, in order, on both channels.
    const total = lengths.reduce((a, b) => a + b, 0);
    expect(frames.flatMap((f) => f.left)).toStrictEqual(Array.from({ length: total }, (_, i) => i));
    expect(frames.flatMap((f) => f.right)).toStrictEqual(Array.from({ length: total }, (_, i) => (i === 0 ? -0 : -i)));
  });

  it("gives frames that stay whole after the next push", () => {
    const framer = new PacketFramer(2, 1000, 1);
    const [first] = framer.push([Float32Array.of(1, 2)], 0);
    framer.push([Float32Array.of(3, 4)], 0.002);
    expect([...first.planes[0]]).toStrictEqual([1, 2]);
    expect(framer.flush()).toBeNull();
  });
});

describe("sound packet times and descriptions", () => {
  it.each([
    // AAC at 48 kHz with 2,048 samples before the first encoded one: the first two packets fall before 0.
    ["AAC", 1024, 48_000, 0, 2048, [-2048 / 48_000, -1024 / 48_000, 0, 1024 / 48_000]],
    ["Opus with a pre-skip of 312", 960, 48_000, 0, 312, [-312 / 48_000, 648 / 48_000, 1608 / 48_000, 2568 / 48_000]],
    [
      "a track that starts later",
      1024,
      44_100,
      1.5,
      0,
      [1.5, 1.5 + 1024 / 44_100, 1.5 + 2048 / 44_100, 1.5 + 3072 / 44_100],
    ],
  ] as const)("%s: packets follow the samples given", (_name, size, rate, first, delay, times) => {
    const clock = new PacketClock(size, rate, first, delay);
    const packets = times.map(() => clock.next());
    packets.forEach((packet, k) => {
      expect(packet.timeSec).toBeCloseTo(times[k], 9);
      expect(packet.durationSec).toBeCloseTo(size / rate, 9);
    });
  });

  it.each([
    [48_000, 2, [0x11, 0x90]],
    [44_100, 2, [0x12, 0x10]],
    [32_000, 1, [0x12, 0x88]],
    // Not a standard rate: the escape index and the rate in 24 bits.
    [37_800, 2, [0x17, 0x80, 0x49, 0xd4, 0x10]],
  ] as const)("AAC-LC at %i Hz, %i channels is described as %j", (rate, channels, bytes) => {
    expect([...aacAudioSpecificConfig(rate, channels)]).toStrictEqual(bytes);
  });

  it.each([48_000, 44_100, 22_050])("Opus fed at %i Hz: 20 ms a packet and the pre-skip in 48 kHz samples", (rate) => {
    // Ten seconds are 500 packets at any rate: the sound ends where the pictures do.
    const clock = opusClock(rate, 0, 312);
    const packets = Array.from({ length: 501 }, () => clock.next());
    expect(packets[0].timeSec).toBeCloseTo(-312 / 48_000, 9);
    expect(packets[500].timeSec - packets[0].timeSec).toBeCloseTo(10, 9);
    expect(packets[1].durationSec).toBeCloseTo(0.02, 9);
  });

  it("reads an Opus header's pre-skip, and none from something else", () => {
    const head = new Uint8Array([...new TextEncoder().encode("OpusHead"), 1, 2, 0x38, 0x01, 0x80, 0xbb, 0, 0, 0, 0, 0]);
    expect(opusPreSkip(head)).toBe(312);
    expect(opusPreSkip(new Uint8Array([0x11, 0x90]))).toBe(0);
  });
});
