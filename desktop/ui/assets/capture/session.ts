// Starting and stopping the native recording, with its failures read into plain answers.
import { track } from "../runtime/analytics";
import { capture, errorText, isNativeError } from "../runtime/os";
import type { TargetRef } from "./targets";

export interface RecordingRequest {
  id: string;
  target: TargetRef;
  microphone: boolean;
  microphoneId?: string;
  systemAudio: boolean;
  standard?: true;
  keyboardTiming?: true;
  fps?: number;
  telemetry?: boolean;
}

export type SessionStart =
  | { status: "started"; id: string }
  | { status: "folder"; path: string }
  | { status: "permission"; reason: string }
  | { status: "failed"; error: string }
  | { status: "busy" }
  | { status: "cancelled" };

export interface StopResult {
  id: string;
  name: string;
  bytes: number;
  durationMs: number;
  hasAudio: boolean;
  interrupted: boolean;
  telemetryName?: string | null;
  geometry: {
    surface: string;
    frameWidth: number;
    frameHeight: number;
    region?: { x: number; y: number; width: number; height: number } | null;
    cursorEmbedded?: boolean | null;
  };
}

export type SessionStop =
  { status: "stopped"; recording: StopResult } | { status: "idle" } | { status: "failed"; error: string };

export const STILL_SAVING = "the last recording is still being saved";
export const ALREADY_RUNNING = "a recording is already running";
export const CANCELLED_BEFORE_START = "the recording was cancelled before it started";
export const NOTHING_RECORDING = "nothing is recording";

/** How a failed `recording_start` reads. */
export function startFailure(failure: unknown): SessionStart {
  if (!isNativeError(failure)) return { status: "failed", error: errorText(failure) };
  if (failure.kind === "folder") return { status: "folder", path: failure.message };
  if (failure.kind === "permission") return { status: "permission", reason: failure.message };
  if (failure.kind === "invalid") {
    if (failure.message === STILL_SAVING) {
      return { status: "failed", error: "The last recording is still being saved. Try again in a moment." };
    }
    if (failure.message === ALREADY_RUNNING) return { status: "busy" };
    if (failure.message === CANCELLED_BEFORE_START) return { status: "cancelled" };
  }
  return { status: "failed", error: failure.message };
}

export async function startRecordingSession(request: RecordingRequest): Promise<SessionStart> {
  try {
    const answer = (await capture.start(request)) as { id?: unknown } | null;
    const id = typeof answer?.id === "string" && answer.id !== "" ? answer.id : request.id;
    return { status: "started", id };
  } catch (failure) {
    return startFailure(failure);
  }
}

export async function stopRecordingSession(): Promise<SessionStop> {
  try {
    return { status: "stopped", recording: (await capture.stop()) as StopResult };
  } catch (failure) {
    if (isNativeError(failure) && failure.kind === "invalid" && failure.message === NOTHING_RECORDING) {
      return { status: "idle" };
    }
    track("recording_failed", { reason: "recorder_error" });
    return { status: "failed", error: errorText(failure) };
  }
}
