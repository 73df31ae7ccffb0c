import { describe, expect, it, vi } from "vitest";

import {
  h264Candidates,
  makeH264CodecFor,
  type EncoderConfigProbe,
  type H264Deps,
} from "../../../assets/studio/export/h264";
import { mp4Candidates } from "../../../assets/studio/export/tables";

/** A WebCodecs-only page whose encoder takes what `accepts` says. */
function webCodecs(accepts: (codec: string, width: number, height: number) => boolean): H264Deps {
  return {
    nativeAvailable: async () => false,
    nativeSupports: async () => false,
    hasWebCodecs: () => true,
    isConfigSupported: vi.fn(async ({ codec, width, height }: EncoderConfigProbe) => accepts(codec, width, height)),
  };
}

describe("H.264 codec candidates", () => {
  it.each([
    [640, 360, "avc1.42E01E"],
    [1280, 720, "avc1.42E01F"],
    [1920, 1080, "avc1.42E028"],
    [3840, 2160, "avc1.42E033"],
  ])("%i×%i starts at %s", (w, h, first) => expect(h264Candidates(w, h)[0]).toBe(first));

  it("orders profiles within each level and leaves out levels too small", () => {
    expect(h264Candidates(1920, 1080)).toStrictEqual([
      "avc1.42E028",
      "avc1.4D4028",
      "avc1.640028",
      "avc1.42E02A",
      "avc1.4D402A",
      "avc1.64002A",
      "avc1.42E032",
      "avc1.4D4032",
      "avc1.640032",
      "avc1.42E033",
      "avc1.4D4033",
      "avc1.640033",
      "avc1.42E034",
      "avc1.4D4034",
      "avc1.640034",
    ]);
    expect(h264Candidates(8192, 8192)).toStrictEqual([]);
  });
});

describe("h264CodecFor", () => {
  it.each([
    ["the first the encoder takes", () => true, "avc1.42E01E"],
    ["main when baseline is refused", (codec: string) => !codec.includes("42E0"), "avc1.4D401E"],
    ["none when nothing is taken", () => false, null],
  ])("with WebCodecs: %s", async (_name, accepts, codec) => {
    expect(await makeH264CodecFor(webCodecs(accepts))(640, 360)).toBe(codec);
  });

  it("counts a probe that throws as a refusal and has no codec without WebCodecs", async () => {
    const throwing = webCodecs(() => true);
    throwing.isConfigSupported = async () => {
      throw new Error("boom");
    };
    expect(await makeH264CodecFor(throwing)(640, 360)).toBeNull();
    expect(await makeH264CodecFor({ ...webCodecs(() => true), hasWebCodecs: () => false })(640, 360)).toBeNull();
  });

  it("takes the native encoder's yes as the first High profile, else the top level", async () => {
    const deps: H264Deps = {
      ...webCodecs(() => false),
      nativeAvailable: async () => true,
      nativeSupports: async () => true,
    };
    const codecFor = makeH264CodecFor(deps);
    expect(await codecFor(1920, 1080)).toBe("avc1.640028");
    expect(await codecFor(8192, 8192)).toBe("avc1.64003E");
  });

  it("keeps 32 native yes answers, drops the oldest first, and never keeps a no or a failure", async () => {
    let answer: "yes" | "no" | "fail" = "yes";
    const nativeSupports = vi.fn(async () => {
      if (answer === "fail") throw new Error("gone");
      return answer === "yes";
    });
    const codecFor = makeH264CodecFor({ ...webCodecs(() => false), nativeAvailable: async () => true, nativeSupports });
    for (let i = 1; i <= 33; i += 1) await codecFor(16 * i, 16);
    expect(nativeSupports).toHaveBeenCalledTimes(33);
    await codecFor(16 * 33, 16);
    await codecFor(16 * 2, 16);
    expect(nativeSupports).toHaveBeenCalledTimes(33);
    await codecFor(16, 16);
    expect(nativeSupports).toHaveBeenCalledTimes(34);

    for (const [state, width] of [
      ["no", 1998],
      ["fail", 2000],
    ] as const) {
      answer = state;
      expect(await codecFor(width, 64)).toBeNull();
      answer = "yes";
      expect(await codecFor(width, 64)).toBe("avc1.64001E");
    }
    expect(nativeSupports).toHaveBeenCalledTimes(38);
  });

  it("a 4K export on an encoder that refuses 2160 lines is made at 1440", async () => {
    const codecFor = makeH264CodecFor(webCodecs((_codec, _w, h) => h <= 1440));
    const composition = { width: 1920, height: 1080 };
    let chosen = null;
    for (const size of mp4Candidates(composition, { width: 3840, height: 2160 })) {
      if ((await codecFor(size.width, size.height)) !== null) {
        chosen = size;
        break;
      }
    }
    expect(chosen).toStrictEqual({ width: 2560, height: 1440 });
  });
});
