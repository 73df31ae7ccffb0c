import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import {
  copyAudioData,
  floatSafeCopyTo,
  installAudioCopyShim,
  type AudioDataLike,
} from "../../assets/runtime/mediaHelpers";
import { assetUrl, mediaDirectory, mediaUrl } from "../../assets/runtime/mediaDirectory";
import { failureAnswer, installFakeShell, jsonAnswer, removeFakeShell, type FakeShell } from "./fakeShell";

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell("studio", "http://127.0.0.1:4321/k9/");
});
afterEach(removeFakeShell);

const writes = () =>
  shell
    .commands()
    .filter((r) => r.path === "ipc/media_write")
    .map((r) => [r.headers["x-mode"], r.text()]);

describe("media URLs", () => {
  it("are built from the origin the shell gives, with the name encoded", () => {
    expect(mediaUrl("rec 1.mp4")).toBe("http://127.0.0.1:4321/k9/rec%201.mp4");
  });

  it("of asset files are the asset protocol's address of the absolute path, each segment encoded", () => {
    expect(assetUrl("/home/a b/.cache/com.vestrolux.desktop/thumbs/shot-1#2.jpg")).toBe(
      "asset://localhost/home/a%20b/.cache/com.vestrolux.desktop/thumbs/shot-1%232.jpg",
    );
  });

  it("are refused when the shell gives no media origin", () => {
    window.__vxShell = { label: "studio", mediaOrigin: null, accent: null };
    expect(() => mediaUrl("a.mp4")).toThrow(/cannot be reached/);
  });
});

describe("the writer", () => {
  it("creates, appends every chunk kind in call order, then commits", async () => {
    const handle = await mediaDirectory.getFileHandle("a.webm", { create: true });
    const writer = await handle.createWritable();
    const bytes = new Uint8Array([0x61, 0x62, 0x63, 0x64]);
    void writer.write("one");
    void writer.write(new Blob(["two"]));
    void writer.write(bytes.subarray(1, 3)); // a view with an offset sends only its own bytes
    void writer.write(bytes.buffer.slice(3));
    void writer.write({ data: "five" });
    await writer.close();
    expect(writes()).toStrictEqual([
      ["create", "one"],
      ["append", "two"],
      ["append", "bc"],
      ["append", "d"],
      ["append", "five"],
      ["commit", ""],
    ]);
  });

  it("closing without a write still creates the file", async () => {
    const writer = await (await mediaDirectory.getFileHandle("empty.bin", { create: true })).createWritable();
    await writer.close();
    expect(writes()).toStrictEqual([
      ["create", ""],
      ["commit", ""],
    ]);
  });

  it("refuses unsupported chunks, and abort sends nothing after the writes", async () => {
    const writer = await (await mediaDirectory.getFileHandle("x.bin", { create: true })).createWritable();
    await expect(writer.write(42 as never)).rejects.toThrow("unsupported chunk type");
    shell.route(() => failureAnswer("io", "disk full"));
    const failed = writer.write("a").catch((e: unknown) => e);
    await writer.abort();
    expect(await failed).toStrictEqual({ kind: "io", message: "disk full" });
    expect(writes()).toStrictEqual([["create", "a"]]);
  });
});

describe("the directory", () => {
  it("a missing file is a NotFoundError unless it is created", async () => {
    shell.route((r) => (r.path === "ipc/media_stat" ? jsonAnswer(null) : undefined));
    const error = (await mediaDirectory.getFileHandle("gone.mp4").catch((e: unknown) => e)) as DOMException;
    expect([error.name, error.message]).toStrictEqual(["NotFoundError", "gone.mp4 was not found"]);
    await expect(mediaDirectory.getFileHandle("gone.mp4", { create: true })).resolves.toMatchObject({
      kind: "file",
      name: "gone.mp4",
    });
  });

  it("removing a name that is not there is a NotFoundError", async () => {
    shell.route(() => jsonAnswer(0));
    await expect(mediaDirectory.removeEntry("x.mp4")).rejects.toMatchObject({ name: "NotFoundError" });
    expect(shell.commands()[0].json()).toStrictEqual({ names: ["x.mp4"] });
  });

  it("lists the entries' names and estimates usage and quota", async () => {
    shell.route((r) =>
      r.path === "ipc/media_list"
        ? jsonAnswer([
            { name: "a.mp4", bytes: 3, modifiedMs: 1 },
            { name: "b.png", bytes: 4, modifiedMs: 2 },
          ])
        : jsonAnswer({ usedBytes: 10, availableBytes: r.path === "ipc/media_usage" ? 90 : 0 }),
    );
    const names: string[] = [];
    for await (const name of mediaDirectory.keys()) names.push(name);
    expect(names).toStrictEqual(["a.mp4", "b.png"]);
    expect(await mediaDirectory.estimate()).toStrictEqual({ usage: 10, quota: 100 });
    shell.route(() => jsonAnswer({ usedBytes: 10, availableBytes: 0 }));
    expect(await mediaDirectory.estimate()).toStrictEqual({ usage: 10, quota: 0 });
  });
});

describe("copying audio samples", () => {
  it("copies through a fresh buffer into a view with an offset", () => {
    const samples = new Uint8Array([1, 2, 3, 4]);
    const destinations: unknown[] = [];
    const audio: AudioDataLike = {
      allocationSize: () => samples.byteLength,
      copyTo(destination) {
        destinations.push(destination);
        new Uint8Array(destination as ArrayBuffer).set(samples);
      },
    };
    const target = new Uint8Array(8);
    copyAudioData(audio, target.subarray(2, 6), { planeIndex: 0 });
    expect(Array.from(target)).toStrictEqual([0, 0, 1, 2, 3, 4, 0, 0]);
    // The web view only ever sees a whole, fresh buffer.
    expect(destinations[0]).toBeInstanceOf(ArrayBuffer);
    expect(() => copyAudioData(audio, new Uint8Array(2), { planeIndex: 0 })).toThrow(RangeError);
  });
});

// Decoded sound as the web view holds it: two planes of floats. Like the web view, its own copy refuses
// (there: corrupts the heap on) any float destination, and converts to 32-bit integers.
const LEFT = [0.5, -0.25, -1, 0.125];
const RIGHT = [0.75, 0, -0.5, 0.25];
class FakeAudio {
  readonly format: AudioSampleFormat = "f32-planar";
  readonly numberOfChannels = 2;
  readonly numberOfFrames = LEFT.length;
  readonly asked: AudioDataCopyToOptions[] = [];
  allocationSize(options: AudioDataCopyToOptions) {
    const frames = options.frameCount ?? this.numberOfFrames - (options.frameOffset ?? 0);
    const format = options.format ?? this.format;
    const bytes = format.startsWith("s16") ? 2 : 4;
    return frames * bytes * (format.endsWith("planar") ? 1 : this.numberOfChannels);
  }
}

function webViewCopy(this: FakeAudio, destination: AllowSharedBufferSource, options: AudioDataCopyToOptions) {
  this.asked.push(options);
  const format = options.format ?? this.format;
  if (format.startsWith("f32")) throw new Error("float copy: the web process would abort here");
  if (format.startsWith("s16")) return;
  const from = options.frameOffset ?? 0;
  const frames = options.frameCount ?? this.numberOfFrames - from;
  const values: number[] = [];
  for (let i = from; i < from + frames; i++) {
    if (format.endsWith("planar")) values.push([LEFT, RIGHT][options.planeIndex][i]);
    else values.push(LEFT[i], RIGHT[i]);
  }
  const out = new Int32Array(destination as ArrayBuffer);
  values.forEach((v, i) => (out[i] = Math.max(-2147483648, Math.min(2147483647, Math.round(v * 2147483648)))));
}

describe("the float-safe audio copy", () => {
  const shimmed = floatSafeCopyTo(webViewCopy as never);
  const copy = (audio: FakeAudio, destination: AllowSharedBufferSource, options: AudioDataCopyToOptions) =>
    shimmed.call(audio as never, destination, options);

  it.each([
    ["a whole plane", { planeIndex: 1, format: "f32-planar" }, RIGHT, "s32-planar"],
    [
      "part of a plane",
      { planeIndex: 0, format: "f32-planar", frameOffset: 1, frameCount: 2 },
      [-0.25, -1],
      "s32-planar",
    ],
    ["the source's own format when none is named", { planeIndex: 0 }, LEFT, "s32-planar"],
    ["interleaved floats", { planeIndex: 0, format: "f32" }, [0.5, 0.75, -0.25, 0, -1, -0.5, 0.125, 0.25], "s32"],
  ] satisfies [string, AudioDataCopyToOptions, number[], AudioSampleFormat][])(
    "reads %s as integers and gives floats",
    (_, options, expected, read) => {
      const audio = new FakeAudio();
      const out = new Float32Array(expected.length);
      copy(audio, out, options);
      expect(Array.from(out)).toStrictEqual(expected);
      expect(audio.asked.map((o) => o.format)).toStrictEqual([read]);
    },
  );

  it("lands in a view at an offset, leaves the rest, and refuses a short destination untouched", () => {
    const audio = new FakeAudio();
    const buffer = new Float32Array(8).fill(9);
    copy(audio, buffer.subarray(2, 6), { planeIndex: 0, format: "f32-planar" });
    expect(Array.from(buffer)).toStrictEqual([9, 9, ...LEFT, 9, 9]);
    expect(() => copy(audio, new Float32Array(3), { planeIndex: 0, format: "f32-planar" })).toThrow(RangeError);
    expect(audio.asked).toHaveLength(1);
  });

  it("hands integer copies to the web view as asked", () => {
    const audio = new FakeAudio();
    const out = new Int16Array(4);
    copy(audio, out, { planeIndex: 0, format: "s16-planar" });
    expect(audio.asked).toStrictEqual([{ planeIndex: 0, format: "s16-planar" }]);
  });

  it("is put in place once, and the prototype's copy then reads floats safely", () => {
    class Audio extends FakeAudio {}
    Object.defineProperty(Audio.prototype, "copyTo", { value: webViewCopy, writable: true, configurable: true });
    vi.stubGlobal("AudioData", Audio);
    try {
      installAudioCopyShim();
      const once = Object.getOwnPropertyDescriptor(Audio.prototype, "copyTo")?.value as unknown;
      installAudioCopyShim();
      expect(Object.getOwnPropertyDescriptor(Audio.prototype, "copyTo")?.value).toBe(once);
      const out = new Float32Array(4);
      (new Audio() as unknown as AudioData).copyTo(out, { planeIndex: 1, format: "f32-planar" });
      expect(Array.from(out)).toStrictEqual(RIGHT);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
