import { BufferTarget, EncodedPacket, EncodedVideoPacketSource, Mp4OutputFormat, Output } from "mediabunny";
import { describe, expect, it } from "vitest";

import { PictureGrid, originWithinStop, type PicturePlace } from "../../assets/capture/cameraRecorder";

// Picture times (ms on the track's clock) a starved bubble page took during a take beside a load of 40:
// a long wait for the second and third picture, then bursts. The key frame at 1,112 ms came sooner after
// the 950 ms picture than that picture's own step, and every later time in the file ran 0.6 s late.
const STARVED = [
  0, 195, 950, 1112, 1443, 1493, 1533, 1595, 1786, 1923, 1962, 2007, 2041, 2188, 2230, 2262, 2301, 2379, 2516, 2555,
  2600, 2640, 2700, 2950, 3010, 3040, 3100, 3426, 3636, 3660, 3700, 3733, 3770, 4225, 4376, 4435, 4611, 4663, 4868,
  4900, 4934, 5010, 5400, 5433, 5470, 5500, 5980, 6010, 6300, 6842, 6998, 7243, 7396, 7430, 8100, 8134, 8170, 8205,
  9050, 9080, 9113, 9150, 9900, 9935, 9970, 10005, 10600, 10862, 10898, 10935, 10974,
];
const STEADY = Array.from({ length: 100 }, (_, i) => i * (1000 / 30) + (i % 3));

function placeAll(grid: PictureGrid, times: number[]): PicturePlace[] {
  return times.flatMap((ms) => grid.place(ms) ?? []);
}

describe("where a camera track's pictures go", () => {
  it("keeps a steady camera on its own steps with a key frame each second", () => {
    const places = placeAll(new PictureGrid(30), STEADY);
    expect(places).toHaveLength(100);
    expect(places.slice(0, 3).map((p) => p.timestampUs)).toEqual([0, 33_333, 66_667]);
    expect(places.filter((p) => p.keyFrame).map((p) => p.timestampUs)).toEqual([0, 1_000_000, 2_000_000, 3_000_000]);
  });

  it.each([
    ["a second picture in the same step", [0, 10, 40], [0, 33_333]],
    ["a picture before the last one", [0, 100, 60], [0, 100_000]],
    ["the camera's rate rounded to whole pictures a second", [0, 40], [0, 33_333]],
  ])("refuses %s", (_name, times, stamps) => {
    expect(placeAll(new PictureGrid(29.97), times).map((p) => p.timestampUs)).toEqual(stamps);
  });

  it("takes no picture at or past the end, and the last one lasts until the end", () => {
    const grid = new PictureGrid(30);
    placeAll(grid, [0, 33, 67, 100]);
    grid.endAt(400);
    expect(grid.place(300)).not.toBeNull();
    expect(grid.ended(399)).toBe(true);
    expect(grid.place(400)).toBeNull();
    expect(grid.place(900)).toBeNull();
    // The last picture, at 300 ms, lasts until 400 ms.
    expect(grid.lastDurationUs()).toBe(100_000);
  });

  it("never ends before the last picture taken", () => {
    const grid = new PictureGrid(30);
    placeAll(grid, [0, 500]);
    grid.endAt(100);
    expect(grid.lastDurationUs()).toBe(33_333);
    expect(grid.place(533)).toBeNull();
  });
});

// A track's file as the recorder muxes it, read back box by box: each fragment's decode start and each
// picture's presentation time (decode time plus its composition offset).
const SPS = [0x67, 0x42, 0xc0, 0x1e, 0x8c, 0x8d, 0x40, 0x50, 0x1e, 0xd0, 0x0f, 0x08, 0x84, 0x6a];
const PPS = [0x68, 0xce, 0x3c, 0x80];
const AVCC = new Uint8Array([1, 0x42, 0xc0, 0x1e, 0xff, 0xe1, 0, SPS.length, ...SPS, 1, 0, PPS.length, ...PPS]);

async function muxed(places: PicturePlace[], rate: number, lastUs: number): Promise<Uint8Array> {
  const target = new BufferTarget();
  const output = new Output({
    format: new Mp4OutputFormat({ fastStart: "fragmented", minimumFragmentDuration: 1 }),
    target,
  });
  const source = new EncodedVideoPacketSource("avc");
  output.addVideoTrack(source, { frameRate: rate });
  await output.start();
  for (const [i, p] of places.entries()) {
    const last = i === places.length - 1;
    const data = new Uint8Array([0, 0, 0, 2, p.keyFrame ? 0x65 : 0x41, 0x88]);
    const packet = new EncodedPacket(
      data,
      p.keyFrame ? "key" : "delta",
      p.timestampUs / 1e6,
      (last ? lastUs : p.durationUs) / 1e6,
    );
    const meta =
      i === 0
        ? { decoderConfig: { codec: "avc1.42c01e", codedWidth: 640, codedHeight: 480, description: AVCC } }
        : undefined;
    await source.add(packet, meta);
  }
  await output.finalize();
  return new Uint8Array(target.buffer!);
}

interface Sample {
  decode: number;
  presentation: number;
  end: number;
}

function samples(file: Uint8Array): { timescale: number; samples: Sample[] } {
  const view = new DataView(file.buffer, file.byteOffset, file.byteLength);
  const type = (at: number) => String.fromCharCode(...file.subarray(at + 4, at + 8));
  let timescale = 0;
  let decode = 0;
  let defaultDuration = 0;
  const found: Sample[] = [];
  const walk = (from: number, to: number) => {
    for (let at = from; at < to; at += view.getUint32(at)) {
      const kind = type(at);
      const body = at + 8;
      if (["moov", "trak", "mdia", "moof", "traf"].includes(kind)) walk(body, at + view.getUint32(at));
      else if (kind === "mdhd") timescale = view.getUint32(body + (file[body] === 1 ? 20 : 12));
      else if (kind === "tfhd") defaultDuration = view.getUint32(body + 8);
      else if (kind === "tfdt")
        decode = Number(file[body] === 1 ? view.getBigUint64(body + 4) : view.getUint32(body + 4));
      else if (kind === "trun") {
        const flags = view.getUint32(body) & 0xffffff;
        const count = view.getUint32(body + 4);
        let p = body + 8 + (flags & 1 ? 4 : 0) + (flags & 4 ? 4 : 0);
        for (let i = 0; i < count; i += 1) {
          // Each field is there when its flag is set: duration, size, flags, composition offset.
          const field = (flag: number, read: () => number, otherwise: number) => {
            if (!(flags & flag)) return otherwise;
            const value = read();
            p += 4;
            return value;
          };
          const duration = field(0x100, () => view.getUint32(p), defaultDuration);
          field(0x200, () => 0, 0);
          field(0x400, () => 0, 0);
          const offset = field(0x800, () => view.getInt32(p), 0);
          found.push({ decode, presentation: decode + offset, end: decode + offset + duration });
          decode += duration;
        }
      }
    }
  };
  walk(0, file.length);
  return { timescale, samples: found };
}

describe("a camera track's file, muxed from pictures a starved page took", () => {
  it.each([
    ["steady", STEADY, 3_400],
    ["starved", STARVED, 11_500],
  ])("%s: every picture keeps its time and the track ends at its end", async (_name, times, endMs) => {
    const grid = new PictureGrid(30);
    const places = placeAll(grid, times);
    grid.endAt(endMs);
    const { timescale, samples: read } = samples(await muxed(places, grid.rate, grid.lastDurationUs()));
    expect(read).toHaveLength(places.length);
    // No picture decodes after it shows: readers would otherwise move the whole track later.
    expect(read.filter((s) => s.presentation < s.decode)).toEqual([]);
    expect(read.map((s) => Math.round((s.presentation / timescale) * 1e6))).toEqual(
      places.map((p) => Math.round((Math.round((p.timestampUs / 1e6) * timescale) / timescale) * 1e6)),
    );
    expect(read.at(-1)!.end / timescale).toBeCloseTo(endMs / 1000, 1);
  });
});

describe("where the take started, placed again from its stop", () => {
  // The take stopped 20,000 ms in; the stop was asked at page time 50,000 and heard at 50,040.
  it.each([
    ["a start read 760 ms late from slow trips moves back into the stop's span", 30_800, 0, 30_040],
    ["a start read early moves forward", 29_000, 0, 30_000],
    ["a start inside the span stays", 30_010, 0, 30_010],
    ["a 700 ms pause moves the span 700 ms earlier", 30_010, 700, 29_340],
  ])("%s", (_name, origin, paused, expected) => {
    expect(originWithinStop(origin, 20_000, paused, 50_000, 50_040)).toBe(expected);
  });

  it("keeps the bound it has when the other is unknown", () => {
    expect(originWithinStop(30_800, 20_000, 0, null, 50_040)).toBe(30_040);
    expect(originWithinStop(29_000, 20_000, 0, 50_000, null)).toBe(30_000);
    expect(originWithinStop(29_000, 20_000, 0, null, null)).toBe(29_000);
  });
});
