// Decoded sound into the speech meter: every channel copied out through a whole fresh buffer (a copy
// into an offset view crashes the web view), and the same level as the samples fed in directly.
import { describe, expect, it } from "vitest";

import { meterAudioData, SpeechMeter } from "../../../assets/studio/video";

/** A decoded block of planar float samples that refuses copies into views that do not start at 0. */
function audioData(planes: Float32Array[]) {
  return {
    numberOfFrames: planes[0].length,
    numberOfChannels: planes.length,
    allocationSize: () => planes[0].length * 4,
    copyTo(destination: AllowSharedBufferSource, options: AudioDataCopyToOptions) {
      if (ArrayBuffer.isView(destination) && destination.byteOffset !== 0) throw new Error("copy at an offset");
      const view = ArrayBuffer.isView(destination)
        ? new Float32Array(destination.buffer, 0, planes[0].length)
        : new Float32Array(destination as ArrayBuffer);
      view.set(planes[options.planeIndex]);
    },
    close() {},
  };
}

describe("metering decoded sound", () => {
  it("gives the same result as the samples pushed directly, block by block", () => {
    const rate = 8000;
    const tone = (amp: number) => Float32Array.from({ length: rate }, (_, i) => amp * Math.sin(i / 3));
    const left = tone(0.05);
    const right = tone(0.02);
    const direct = new SpeechMeter(rate);
    direct.push([left, right]);
    const decoded = new SpeechMeter(rate);
    for (let at = 0; at < rate; at += 1024)
      meterAudioData(decoded, audioData([left.slice(at, at + 1024), right.slice(at, at + 1024)]));
    expect(decoded.finish()!.gain).toBeCloseTo(direct.finish()!.gain, 9);
  });
});
