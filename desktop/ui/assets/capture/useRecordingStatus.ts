// The recording's state as every capture page sees it: read once, then followed from the core's events.
import { useEffect, useState } from "preact/hooks";

import { capture } from "../runtime/os";

export interface RecordingStatus {
  state: "recording" | "paused" | "stopping" | "idle";
  id: string | null;
  elapsedMs: number;
  camera: boolean;
}

export const IDLE: RecordingStatus = { state: "idle", id: null, elapsedMs: 0, camera: false };
export const REFRESH_MS = 500;

export interface StatusView {
  recording: boolean;
  paused: boolean;
  saving: boolean;
  elapsedMs: number;
  id: string | null;
  camera: boolean;
}

function readStatus(value: unknown): RecordingStatus | null {
  if (typeof value !== "object" || value === null) return null;
  const v = value as Record<string, unknown>;
  if (!["recording", "paused", "stopping", "idle"].includes(v.state as string)) return null;
  return {
    state: v.state as RecordingStatus["state"],
    id: typeof v.id === "string" ? v.id : null,
    elapsedMs: typeof v.elapsedMs === "number" && Number.isFinite(v.elapsedMs) ? v.elapsedMs : 0,
    camera: v.camera === true,
  };
}

/** What a status means at page time `now`, given the page time it arrived. */
export function statusView(status: RecordingStatus, arrivedAt: number, now: number): StatusView {
  const recording = status.state === "recording" || status.state === "paused";
  const saving = status.state === "stopping";
  const running = status.state === "recording";
  return {
    recording,
    paused: status.state === "paused",
    saving,
    elapsedMs: running ? status.elapsedMs + Math.max(0, now - arrivedAt) : status.elapsedMs,
    id: recording ? status.id : null,
    camera: (recording || saving) && status.camera,
  };
}

/** Whole seconds as "mm:ss", or "h:mm:ss" from an hour. */
export function formatElapsed(ms: number): string {
  const total = Math.max(0, Math.floor(ms / 1000));
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const seconds = total % 60;
  const two = (n: number) => String(n).padStart(2, "0");
  return hours > 0 ? `${hours}:${two(minutes)}:${two(seconds)}` : `${two(minutes)}:${two(seconds)}`;
}

export function useRecordingStatus(): StatusView {
  const [status, setStatus] = useState<{ value: RecordingStatus; at: number }>({ value: IDLE, at: performance.now() });
  const [now, setNow] = useState(() => performance.now());

  useEffect(() => {
    let live = true;
    let followed = false;
    const take = (value: unknown, fromEvent: boolean) => {
      const read = readStatus(value);
      if (!live || !read) return;
      if (fromEvent) followed = true;
      else if (followed) return;
      const at = performance.now();
      setStatus({ value: read, at });
      setNow(at);
    };
    const stop = capture.onState((payload) => take(payload, true));
    capture.status().then(
      (value) => take(value, false),
      () => undefined,
    );
    return () => {
      live = false;
      void stop.then((unlisten) => unlisten());
    };
  }, []);

  const running = status.value.state === "recording";
  useEffect(() => {
    if (!running) return;
    const timer = setInterval(() => setNow(performance.now()), REFRESH_MS);
    return () => clearInterval(timer);
  }, [running, status]);

  return statusView(status.value, status.at, now);
}
