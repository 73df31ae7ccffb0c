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

/** A key frame opens the file and every even second of output time. */
export const isKeyFrame = (index: number, rate: number) =>
  index === 0 || Math.floor((index * 1) / rate / 2) > Math.floor((index - 1) / rate / 2);

export const FRAME_HEADER_BYTES = 24;
export const PACKET_HEADER_BYTES = 28;

/** The 24-byte head of a pushed frame; the pixels follow it. */
export function frameHeader(timeSec: number, durationSec: number, key: boolean, bgra: boolean): Uint8Array {
  const head = new Uint8Array(FRAME_HEADER_BYTES);
  const view = new DataView(head.buffer);
  view.setFloat64(0, timeSec, true);
  view.setFloat64(8, durationSec, true);
  view.setUint32(16, key ? 1 : 0, true);
  view.setUint32(20, bgra ? 1 : 0, true);
  return head;
}

export interface NativePacket {
  timeSec: number;
  durationSec: number;
  key: boolean;
  description: Uint8Array | null;
  data: Uint8Array;
}

/** One encoded packet as the native encoder answers it, or null when it breaks the format. */
export function readPacket(answer: ArrayBuffer): NativePacket | null {
  if (answer.byteLength < PACKET_HEADER_BYTES) return null;
  const view = new DataView(answer);
  const timeSec = view.getFloat64(0, true);
  const durationSec = view.getFloat64(8, true);
  const dataLength = view.getUint32(16, true);
  const descriptionLength = view.getUint32(20, true);
  const keyFlag = view.getUint32(24, true);
  const timesOk = Number.isFinite(timeSec) && timeSec >= 0 && Number.isFinite(durationSec) && durationSec >= 0;
  if (!timesOk || keyFlag > 1 || dataLength === 0) return null;
  if (PACKET_HEADER_BYTES + dataLength + descriptionLength !== answer.byteLength) return null;
  if (keyFlag === 1 && descriptionLength < 7) return null;
  const description =
    descriptionLength > 0 ? new Uint8Array(answer, PACKET_HEADER_BYTES, descriptionLength).slice() : null;
  const data = new Uint8Array(answer, PACKET_HEADER_BYTES + descriptionLength, dataLength).slice();
  return { timeSec, durationSec, key: keyFlag === 1, description, data };
}

/** The codec string a decoder configuration record names: profile, compatibility and level in hex. */
export const avcCodecOf = (description: Uint8Array) =>
  `avc1.${[...description.subarray(1, 4)].map((b) => b.toString(16).padStart(2, "0")).join("")}`;

export const TIMING_TOLERANCE_SEC = 0.000002;
