// When the export's frames fall and what the native encoder's frames and packets look like on the wire.
import { GIF_LIMITS } from "./tables";

export const MIN_SPEED = 0.25;
export const MAX_SPEED = 4;

export const clampSpeed = (speed: number) =>
  Number.isFinite(speed) ? Math.min(MAX_SPEED, Math.max(MIN_SPEED, speed)) : 1;

export interface FramePlan {
  /** Project time of each output frame, in order. */
  times: number[];
  /** Project milliseconds between frames. */
  stepMs: number;
  /** Output frames per second. */
  rate: number;
}

export interface PlanRequest {
  trimStartMs: number;
  trimEndMs: number;
  speed: number;
  frameRate: number;
  format: string;
  stillAtMs?: number;
}

/** The frames an export draws: one for a still, 12 a second for at most 30 s of a GIF, else every frame. */
export function planFrames(request: PlanRequest): FramePlan {
  const speed = clampSpeed(request.speed);
  const start = request.trimStartMs;
  const end = Math.max(start, request.trimEndMs);
  if (request.stillAtMs !== undefined) {
    const at = Math.min(end, Math.max(start, request.stillAtMs));
    return { times: [at], stepMs: 0, rate: request.frameRate };
  }
  const gif = request.format === "gif";
  const rate = gif ? GIF_LIMITS.frameRate : request.frameRate;
  const stepMs = (1000 / rate) * speed;
  const until = gif ? Math.min(end, start + GIF_LIMITS.maxDurationMs * speed) : end;
  const count = Math.max(1, Math.ceil((until - start) / stepMs - 1e-9));
  return { times: Array.from({ length: count }, (_, i) => start + i * stepMs), stepMs, rate };
}

/**
 * The project time that a time of the exported video shows: the publish form and an assistant name a
 * thumbnail by the video's own clock, which starts at the trim and runs at the export's speed. Never past
 * the last frame the video holds (its end itself is after every frame, so a still there would be black).
 */
export function projectTimeOf(
  request: { trimStartMs: number; trimEndMs: number; speed?: number; frameRate?: number },
  videoMs: number,
): number {
  const speed = clampSpeed(request.speed ?? 1);
  const start = request.trimStartMs;
  const end = Math.max(start, request.trimEndMs);
  const lastFrame = Math.max(start, end - (1000 / (request.frameRate ?? 30)) * speed);
  return Math.min(lastFrame, start + Math.max(0, videoMs) * speed);
}

/** A key frame opens the file and every even second of output time. */
export const isKeyFrame = (index: number, rate: number) =>
  index === 0 || Math.floor((index * 1) / rate / 2) > Math.floor((index - 1) / rate / 2);

export const FRAME_HEADER_BYTES = 24;
export const PACKET_HEADER_BYTES = 28;

/** How a pushed frame's pixels are laid out: 4 bytes a pixel, or 4:2:0 planes made on this page. */
export const PIXEL_ORDER = { rgba: 0, bgra: 1, i420: 2 } as const;
export type PixelOrder = (typeof PIXEL_ORDER)[keyof typeof PIXEL_ORDER];

/** The 24-byte head of a pushed frame; the pixels follow it. */
export function frameHeader(timeSec: number, durationSec: number, key: boolean, order: PixelOrder): Uint8Array {
  const head = new Uint8Array(FRAME_HEADER_BYTES);
  const view = new DataView(head.buffer);
  view.setFloat64(0, timeSec, true);
  view.setFloat64(8, durationSec, true);
  view.setUint32(16, key ? 1 : 0, true);
  view.setUint32(20, order, true);
  return head;
}

/** The bytes of a picture in 4:2:0 planes: Y at full size, U and V at half width and half height. */
export const i420Bytes = (width: number, height: number) => width * height + 2 * (width >> 1) * (height >> 1);

// BT.709 limited range in 16-bit fixed point; the chroma factors take the sum of a 2 × 2 block, so they
// are a quarter as large and the sum is shifted by 18.
const fixed = (k: number) => Math.round(k * 65536);
const Y_RANGE = 219 / 255;
const C_RANGE = 224 / 255;
const YR = fixed(0.2126 * Y_RANGE);
const YG = fixed(0.7152 * Y_RANGE);
const YB = fixed(0.0722 * Y_RANGE);
const UR = fixed((-0.2126 / 1.8556) * C_RANGE);
const UG = fixed((-0.7152 / 1.8556) * C_RANGE);
const UB = fixed(0.5 * C_RANGE);
const VR = fixed(0.5 * C_RANGE);
const VG = fixed((-0.7152 / 1.5748) * C_RANGE);
const VB = fixed((-0.0722 / 1.5748) * C_RANGE);
const Y_BIAS = (16 << 16) + (1 << 15);
const C_BIAS = (128 << 18) + (1 << 17);

/**
 * A BGRA (or RGBA) picture as 4:2:0 planes into `out` (`i420Bytes` long): BT.709 limited range, each
 * chroma sample the mean of its 2 × 2 block, what the program's encoder expects. Made here, the frame
 * that crosses to the program is 1.5 bytes a pixel instead of 4: sending it and converting it here
 * measured about half the CPU of sending the 4-byte picture for the program to convert. Even sides only.
 */
export function toI420(pixels: Uint8Array, width: number, height: number, bgra: boolean, out: Uint8Array): void {
  const r = bgra ? 2 : 0;
  const b = bgra ? 0 : 2;
  const half = width >> 1;
  const uAt = width * height;
  const vAt = uAt + half * (height >> 1);
  const row = width * 4;
  for (let y = 0; y < height; y += 2) {
    let top = y * row;
    let yAt = y * width;
    let c = (y >> 1) * half;
    for (let x = 0; x < width; x += 2, top += 8, yAt += 2, c += 1) {
      const bottom = top + row;
      const r0 = pixels[top + r];
      const g0 = pixels[top + 1];
      const b0 = pixels[top + b];
      const r1 = pixels[top + 4 + r];
      const g1 = pixels[top + 5];
      const b1 = pixels[top + 4 + b];
      const r2 = pixels[bottom + r];
      const g2 = pixels[bottom + 1];
      const b2 = pixels[bottom + b];
      const r3 = pixels[bottom + 4 + r];
      const g3 = pixels[bottom + 5];
      const b3 = pixels[bottom + 4 + b];
      out[yAt] = (YR * r0 + YG * g0 + YB * b0 + Y_BIAS) >> 16;
      out[yAt + 1] = (YR * r1 + YG * g1 + YB * b1 + Y_BIAS) >> 16;
      out[yAt + width] = (YR * r2 + YG * g2 + YB * b2 + Y_BIAS) >> 16;
      out[yAt + width + 1] = (YR * r3 + YG * g3 + YB * b3 + Y_BIAS) >> 16;
      const rs = r0 + r1 + r2 + r3;
      const gs = g0 + g1 + g2 + g3;
      const bs = b0 + b1 + b2 + b3;
      out[uAt + c] = (UR * rs + UG * gs + UB * bs + C_BIAS) >> 18;
      out[vAt + c] = (VR * rs + VG * gs + VB * bs + C_BIAS) >> 18;
    }
  }
}

export interface NativePacket {
  timeSec: number;
  durationSec: number;
  key: boolean;
  description: Uint8Array | null;
  data: Uint8Array;
}

/**
 * What a packet carries by its stream: an H.264 key packet its decoder configuration record, a VP9 one
 * none (its codec string says it all), and a GIF's piece is the file's bytes written so far, which may
 * be none yet.
 */
export type PacketStream = "h264" | "vp9" | "gif";

/** One encoded packet as the native encoder answers it, or null when it breaks the format. */
export function readPacket(
  answer: ArrayBuffer,
  stream: PacketStream = "h264",
  at = 0,
  length = answer.byteLength - at,
): NativePacket | null {
  if (length < PACKET_HEADER_BYTES || at < 0 || at + length > answer.byteLength) return null;
  const view = new DataView(answer, at, length);
  const timeSec = view.getFloat64(0, true);
  const durationSec = view.getFloat64(8, true);
  const dataLength = view.getUint32(16, true);
  const descriptionLength = view.getUint32(20, true);
  const keyFlag = view.getUint32(24, true);
  const timesOk = Number.isFinite(timeSec) && timeSec >= 0 && Number.isFinite(durationSec) && durationSec >= 0;
  if (!timesOk || keyFlag > 1 || (dataLength === 0 && stream !== "gif")) return null;
  if (PACKET_HEADER_BYTES + dataLength + descriptionLength !== length) return null;
  if (keyFlag === 1 && stream === "h264" && descriptionLength < 7) return null;
  const start = at + PACKET_HEADER_BYTES;
  const description = descriptionLength > 0 ? new Uint8Array(answer, start, descriptionLength).slice() : null;
  const data = new Uint8Array(answer, start + descriptionLength, dataLength).slice();
  return { timeSec, durationSec, key: keyFlag === 1, description, data };
}

/**
 * A frame's answer from a session that writes the file itself: the packet header alone (the frame's
 * times and key flag as the encoder took them, no data); null for anything else.
 */
export function readWrittenFrame(
  answer: ArrayBuffer,
  at = 0,
  length = answer.byteLength - at,
): { timeSec: number; durationSec: number; key: boolean } | null {
  if (length !== PACKET_HEADER_BYTES || at < 0 || at + length > answer.byteLength) return null;
  const view = new DataView(answer, at, length);
  const timeSec = view.getFloat64(0, true);
  const durationSec = view.getFloat64(8, true);
  const keyFlag = view.getUint32(24, true);
  const empty = view.getUint32(16, true) === 0 && view.getUint32(20, true) === 0;
  const timesOk = Number.isFinite(timeSec) && timeSec >= 0 && Number.isFinite(durationSec) && durationSec >= 0;
  if (!empty || !timesOk || keyFlag > 1) return null;
  return { timeSec, durationSec, key: keyFlag === 1 };
}

/**
 * The packet answers of several frames, each a record: a 32-bit little-endian length, then that many
 * bytes. Each as its place in `answer`; null when the records do not fill it exactly.
 */
export function packetRecords(answer: ArrayBuffer): { at: number; length: number }[] | null {
  const view = new DataView(answer);
  const records: { at: number; length: number }[] = [];
  let at = 0;
  while (at < answer.byteLength) {
    if (at + 4 > answer.byteLength) return null;
    const length = view.getUint32(at, true);
    if (at + 4 + length > answer.byteLength) return null;
    records.push({ at: at + 4, length });
    at += 4 + length;
  }
  return records;
}

/** The codec string a decoder configuration record names: profile, compatibility and level in hex. */
export const avcCodecOf = (description: Uint8Array) =>
  `avc1.${[...description.subarray(1, 4)].map((b) => b.toString(16).padStart(2, "0")).join("")}`;

/** VP9's levels: the largest picture (luma samples) and luma samples a second each allows. */
const VP9_LEVELS: readonly [level: number, picture: number, rate: number][] = [
  [10, 36_864, 829_440],
  [11, 73_728, 2_764_800],
  [20, 122_880, 4_608_000],
  [21, 245_760, 9_216_000],
  [30, 552_960, 20_736_000],
  [31, 983_040, 36_864_000],
  [40, 2_228_224, 83_558_400],
  [41, 2_228_224, 160_432_128],
  [50, 8_912_896, 311_951_360],
  [51, 8_912_896, 588_251_136],
  [52, 8_912_896, 1_176_502_272],
  [60, 35_651_584, 1_176_502_272],
  [61, 35_651_584, 2_353_004_544],
  [62, 35_651_584, 4_706_009_088],
];

/** The WebM codec string of the program's VP9 (profile 0, 8 bits) at this size and rate: the lowest level that holds it. */
export function vp9CodecOf(width: number, height: number, frameRate: number): string {
  const picture = width * height;
  const found = VP9_LEVELS.find(([, most, rate]) => picture <= most && picture * frameRate <= rate);
  return `vp09.00.${(found ?? VP9_LEVELS[VP9_LEVELS.length - 1])[0]}.08`;
}

export const TIMING_TOLERANCE_SEC = 0.000002;
