// Which H.264 codec string this page can encode at a size. The native encoder answers for itself when it
// is there; otherwise WebCodecs is asked about each level and profile, smallest level first.
export interface EncoderConfigProbe {
  codec: string;
  width: number;
  height: number;
  bitrate: number;
  framerate: number;
}

export interface H264Deps {
  /** Whether the program has an encoder of its own (false outside the program). */
  nativeAvailable(): Promise<boolean>;
  nativeSupports(config: { width: number; height: number; bitrate: number; frameRate: number }): Promise<boolean>;
  /** Whether both WebCodecs video classes exist. */
  hasWebCodecs(): boolean;
  isConfigSupported(config: EncoderConfigProbe): Promise<boolean>;
}

const PROBE_BITRATE = 8_000_000;
const PROBE_FRAME_RATE = 30;
export const NATIVE_ANSWER_CACHE = 32;
const NATIVE_FALLBACK_CODEC = "avc1.64003E";

/** Levels with their largest frame in macroblocks. */
const LEVELS: readonly (readonly [number, number])[] = [
  [30, 1620],
  [31, 3600],
  [32, 5120],
  [40, 8192],
  [42, 8704],
  [50, 22080],
  [51, 36864],
  [52, 36864],
];
const PROFILES = ["42E0", "4D40", "6400"] as const;

const hex2 = (level: number) => level.toString(16).toUpperCase().padStart(2, "0");

/** Codec strings that can hold the size, in the order they are tried. */
export function h264Candidates(width: number, height: number): string[] {
  const blocks = Math.ceil(width / 16) * Math.ceil(height / 16);
  return LEVELS.filter(([, limit]) => limit >= blocks).flatMap(([level]) =>
    PROFILES.map((profile) => `avc1.${profile}${hex2(level)}`),
  );
}

export type H264CodecFor = (width: number, height: number) => Promise<string | null>;

/** A codec finder over `deps`; native "yes" answers are kept per size (never a "no" or a failure). */
export function makeH264CodecFor(deps: H264Deps): H264CodecFor {
  const nativeYes = new Map<string, true>();

  const nativeSays = async (width: number, height: number): Promise<boolean> => {
    const key = `${width}x${height}`;
    if (nativeYes.has(key)) return true;
    let yes: boolean;
    try {
      yes =
        (await deps.nativeSupports({ width, height, bitrate: PROBE_BITRATE, frameRate: PROBE_FRAME_RATE })) === true;
    } catch {
      yes = false;
    }
    if (!yes) return false;
    nativeYes.set(key, true);
    if (nativeYes.size > NATIVE_ANSWER_CACHE) nativeYes.delete(nativeYes.keys().next().value as string);
    return true;
  };

  return async (width, height) => {
    const candidates = h264Candidates(width, height);
    if (await deps.nativeAvailable().catch(() => false)) {
      if (await nativeSays(width, height)) {
        return candidates.find((codec) => codec.startsWith("avc1.6400")) ?? NATIVE_FALLBACK_CODEC;
      }
    }
    if (!deps.hasWebCodecs()) return null;
    for (const codec of candidates) {
      const config = { codec, width, height, bitrate: PROBE_BITRATE, framerate: PROBE_FRAME_RATE };
      if (await deps.isConfigSupported(config).catch(() => false)) return codec;
    }
    return null;
  };
}
