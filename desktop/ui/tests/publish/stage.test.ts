import { describe, expect, it } from "vitest";

import {
  PhotoTooLarge,
  photoSize,
  photoSource,
  preparePhoto,
  publishPhoto,
  publishVideo,
  type PublishCore,
  type PublishOrder,
  type VideoWriter,
} from "../../assets/publish/stage";

const MiB = 1024 * 1024;

interface Call {
  op: string;
  mode?: string;
  ext?: string;
  bytes?: number;
  body?: unknown;
}

function fakeCore(
  fail: Partial<Record<string, Error>> = {},
): PublishCore & { calls: Call[]; staged: { bytes: number; wrongAt: number } } {
  const calls: Call[] = [];
  /** How many appended bytes there were, and the offset of the first that was not i mod 251. */
  const staged = { bytes: 0, wrongAt: -1 };
  const size = (body: Uint8Array | Blob) => (body instanceof Blob ? body.size : body.length);
  const step = async (call: Call) => {
    calls.push(call);
    const error = fail[call.mode ? `${call.op}:${call.mode}` : call.op];
    if (error) throw error;
    return null;
  };
  return {
    calls,
    staged,
    stage: (_id, ext, mode, body) => {
      if (mode === "append" && body instanceof Uint8Array)
        body.forEach((byte, i) => {
          if (byte !== (staged.bytes + i) % 251 && staged.wrongAt < 0) staged.wrongAt = staged.bytes + i;
        });
      if (mode === "append") staged.bytes += size(body);
      return step({ op: "stage", mode, ext, bytes: size(body) });
    },
    stageThumbnail: (_id, ext, body) => step({ op: "thumbnail", ext, bytes: size(body) }),
    start: (job) => step({ op: "start", body: job }),
    discard: (id) => step({ op: "discard", body: id }),
    rendering: (active) => step({ op: "rendering", body: active }),
  };
}

const order = (change: Partial<PublishOrder> = {}): PublishOrder => ({
  id: "order-1",
  target: "youtube",
  accountId: "youtube:UC1",
  title: "Demo",
  request: '{"snippet":{}}',
  requestedPrivacy: "private",
  thumbnail: { kind: "youtube" },
  playlistId: null,
  source: "rec-1",
  accountName: "My channel",
  ...change,
});

/** A render that writes `bytes` (byte i holds i mod 251) in writes of uneven sizes, as a muxer does. */
const steps = (bytes: number, fail?: Error) => ({
  frameJpeg: async () => new Uint8Array(1000),
  render: async (writer: VideoWriter) => {
    if (fail) throw fail;
    for (let at = 0, size = 1; at < bytes; at += size, size = (size * 7 + 3) % (3 * MiB) || 1) {
      const n = Math.min(size, bytes - at);
      await writer.write(Uint8Array.from({ length: n }, (_, i) => (at + i) % 251));
    }
  },
});

describe("staging a video", () => {
  it("stages a 20 MiB export as create, 8/8/4 MiB appends and commit, then starts the order", async () => {
    const core = fakeCore();
    await publishVideo(core, order(), "mp4", steps(20 * MiB));
    expect(core.staged).toStrictEqual({ bytes: 20 * MiB, wrongAt: -1 });
    expect(core.calls.map(({ op, mode, bytes }) => [op, mode ?? null, bytes ?? null])).toStrictEqual([
      ["rendering", null, null],
      ["stage", "create", 0],
      ["stage", "append", 8 * MiB],
      ["stage", "append", 8 * MiB],
      ["stage", "append", 4 * MiB],
      ["stage", "commit", 0],
      ["start", null, null],
      ["rendering", null, null],
    ]);
    expect(core.calls.find((c) => c.op === "start")?.body).toStrictEqual({
      id: "order-1",
      target: "youtube",
      accountId: "youtube:UC1",
      title: "Demo",
      request: '{"snippet":{}}',
      ext: "mp4",
      requestedPrivacy: "private",
      thumbExt: null,
      playlistId: null,
      source: "rec-1",
      accountName: "My channel",
    });
    expect(core.calls.filter((c) => c.op === "rendering").map((c) => c.body)).toStrictEqual([true, false]);
  });

  it.each([
    [{ kind: "frame", atMs: 1500 } as const, "jpg", 1000],
    [{ kind: "file", bytes: new Uint8Array(77), ext: "png" } as const, "png", 77],
  ])("stages a %j thumbnail first and names its extension", async (thumbnail, ext, bytes) => {
    const core = fakeCore();
    await publishVideo(core, order({ thumbnail }), "webm", steps(10));
    expect(core.calls[1]).toStrictEqual({ op: "thumbnail", ext, bytes });
    expect((core.calls.find((c) => c.op === "start")?.body as { thumbExt: string }).thumbExt).toBe(ext);
  });

  it.each([
    ["a failed render", { render: new Error("render broke") }, "render broke"],
    ["a refused append", { "stage:append": new Error("disk full") }, "disk full"],
    ["a refused start", { start: new Error("no account") }, "no account"],
  ])("%s discards the order and reports the failure", async (_, failures, message) => {
    const { render, ...coreFailures } = failures as Record<string, Error>;
    const core = fakeCore(coreFailures);
    await expect(publishVideo(core, order(), "mp4", steps(9 * MiB, render))).rejects.toThrow(message);
    expect(core.calls.filter((c) => c.op === "discard").map((c) => c.body)).toStrictEqual(["order-1"]);
    expect(core.calls.at(-1)).toStrictEqual({ op: "rendering", body: false });
  });
});

describe("photos", () => {
  const blob = (size: number) => new Blob([new Uint8Array(size)]);

  it("sends a PNG that fits as it is", async () => {
    const prepared = await preparePhoto(blob(30_000_000), () => Promise.reject(new Error("not asked")));
    expect([prepared.ext, prepared.converted, photoSize(prepared.body)]).toStrictEqual(["png", false, 30_000_000]);
  });

  it("turns a 40 MB picture into a JPEG within three tries", async () => {
    const scales: number[] = [];
    // A JPEG whose size goes with the area; at full size it is still 36 MB.
    const encode = async (scale: number, quality: number) => {
      expect(quality).toBe(0.92);
      scales.push(scale);
      return blob(Math.round(36_000_000 * scale * scale));
    };
    const prepared = await preparePhoto(blob(40_000_000), encode);
    expect(prepared.ext).toBe("jpg");
    expect(photoSize(prepared.body)).toBeLessThanOrEqual(30_000_000);
    expect(scales.length).toBeLessThanOrEqual(4);
    expect(scales[0]).toBe(1);
    expect(scales[1]).toBeCloseTo(Math.sqrt(30 / 36) * 0.95, 6);
  });

  it("refuses with its size a picture still too large after three tries", async () => {
    let calls = 0;
    const encode = async () => (calls++, blob(45_000_000));
    const refusal = preparePhoto(blob(40_000_000), encode);
    await expect(refusal).rejects.toBeInstanceOf(PhotoTooLarge);
    await expect(refusal).rejects.toThrow("This picture is 45 MB even as a JPEG. Facebook takes photos up to 30 MB.");
    expect(calls).toBe(4);
  });

  it("stages a photo as create and one commit with the whole file", async () => {
    const core = fakeCore();
    await publishPhoto(core, order({ target: "facebook", requestedPrivacy: "public" }), {
      body: blob(12 * MiB),
      ext: "jpg",
      converted: true,
    });
    expect(core.calls.map(({ op, mode, ext, bytes }) => [op, mode ?? null, ext ?? null, bytes ?? null])).toStrictEqual([
      ["stage", "create", "jpg", 0],
      ["stage", "commit", "jpg", 12 * MiB],
      ["start", null, null, null],
    ]);
  });

  it.each([
    ["shot-2027.png", "shot:shot-2027.png"],
    [".hidden.png", null],
    ["a/b.png", null],
    ["a b.png", null],
    [`${"n".repeat(155)}`, "shot:" + "n".repeat(155)],
    [`${"n".repeat(156)}`, null],
  ])("the source of %s is %s", (name, source) => {
    expect(photoSource(name)).toBe(source);
  });
});
