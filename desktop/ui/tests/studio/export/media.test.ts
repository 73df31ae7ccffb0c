import {
  BufferSource,
  BufferTarget,
  EncodedPacket,
  EncodedVideoPacketSource,
  InputVideoTrack,
  Output,
  StreamTarget,
  WebMOutputFormat,
} from "mediabunny";
import { afterEach, describe, expect, it, vi } from "vitest";

import { openSource, positionedWrites } from "../../../assets/studio/export/media";
import { TEXTS, UndecodableVideoError } from "../../../assets/studio/export/render";

/** A save that keeps what it is handed, as the program's partial file does, and refuses to grow by overwriting. */
function keepingSave() {
  let file = new Uint8Array(0);
  return {
    bytes: () => file,
    write: async (bytes: Uint8Array) => {
      const grown = new Uint8Array(file.byteLength + bytes.byteLength);
      grown.set(file);
      grown.set(bytes, file.byteLength);
      file = grown;
    },
    overwrite: async (at: number, bytes: Uint8Array) => {
      if (at + bytes.byteLength > file.byteLength) throw new Error("an overwrite went past the end");
      file.set(bytes, at);
    },
  };
}

/** Three seconds of made-up VP9 packets at 30 fps, a key frame each second, muxed into `target`. */
async function muxThreeSeconds(target: BufferTarget | StreamTarget) {
  const output = new Output({ format: new WebMOutputFormat(), target });
  const video = new EncodedVideoPacketSource("vp9");
  output.addVideoTrack(video, { frameRate: 30 });
  await output.start();
  for (let frame = 0; frame < 90; frame += 1) {
    const data = new Uint8Array(2000 + (frame % 7) * 100).fill(frame);
    const packet = new EncodedPacket(data, frame % 30 === 0 ? "key" : "delta", frame / 30, 1 / 30);
    await video.add(
      packet,
      frame === 0 ? { decoderConfig: { codec: "vp09.00.10.08", codedWidth: 640, codedHeight: 360 } } : undefined,
    );
  }
  await output.finalize();
}

/** The bytes with the Info's DateUTC (EBML id 0x4461, 8 bytes) zeroed: each mux stamps its own time. */
function withoutDate(file: Uint8Array): Uint8Array {
  const copy = file.slice();
  const at = copy.findIndex((byte, i) => byte === 0x44 && copy[i + 1] === 0x61 && copy[i + 2] === 0x88);
  if (at >= 0) copy.fill(0, at + 3, at + 11);
  return copy;
}

/** The Segment's Info/Duration (EBML id 0x4489, an 8-byte float in the timescale's milliseconds). */
function segmentDurationMs(file: Uint8Array): number | null {
  for (let i = 0; i + 11 < file.byteLength; i += 1) {
    if (file[i] === 0x44 && file[i + 1] === 0x89 && file[i + 2] === 0x88) {
      return new DataView(file.buffer, file.byteOffset + i + 3, 8).getFloat64(0);
    }
  }
  return null;
}

describe("a streamed WebM", () => {
  it("is written byte for byte as the finished file in memory, its length and index filled in", async () => {
    const memory = new BufferTarget();
    await muxThreeSeconds(memory);
    const save = keepingSave();
    await muxThreeSeconds(new StreamTarget(positionedWrites(save)));
    const inMemory = new Uint8Array(memory.buffer!);
    expect(segmentDurationMs(inMemory)).toBeCloseTo(3000, -1);
    expect(withoutDate(save.bytes())).toStrictEqual(withoutDate(inMemory));
  });

  it("refuses a write past the end rather than leaving a hole", async () => {
    const stream = positionedWrites(keepingSave());
    const writer = stream.getWriter();
    await writer.write({ type: "write", data: new Uint8Array(4), position: 0 });
    await expect(writer.write({ type: "write", data: new Uint8Array(1), position: 9 })).rejects.toThrow(
      "past the file's end",
    );
  });
});

describe("an opened recording", () => {
  afterEach(() => vi.restoreAllMocks());

  it("tells its size and length without a decoder, and asks for one only for the first frame", async () => {
    const memory = new BufferTarget();
    await muxThreeSeconds(memory);
    // This page decodes no VP9: the check says so once, when a frame is first asked for.
    const decodable = vi.spyOn(InputVideoTrack.prototype, "canDecode").mockResolvedValue(false);
    const input = await openSource(new BufferSource(memory.buffer!));
    // What an export the program composes reads of it, with no decoder made in the page.
    expect(input.video).toMatchObject({ width: 640, height: 360 });
    expect(input.video?.durationSec).toBeCloseTo(3, 3);
    expect(decodable).not.toHaveBeenCalled();
    for (const sec of [0, 1.5]) {
      const frame = input.video!.frameAt(sec);
      await expect(frame).rejects.toBeInstanceOf(UndecodableVideoError);
      await expect(frame).rejects.toThrow(TEXTS.noVideo);
    }
    expect(decodable).toHaveBeenCalledTimes(1);
    await input.close();
  });
});
