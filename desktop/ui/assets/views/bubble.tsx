// The camera bubble: the person's face over the screen, and the camera track of a screen recording.
// It shows while the camera is on and the core wants it, while a take runs, or while it still holds a
// track; otherwise it closes itself (the core only announces its verdict).
import { useEffect, useRef, useState } from "preact/hooks";

import { CAMERA_FINISH, CAMERA_FINISHED } from "../capture/cameraTrack";
import { CAMERA_OFF, OPENING, sizeNote } from "../capture/cameraOpen";
import type { TrackAnswer } from "../capture/cameraRecorder";
import { holdTrack, startedTrack, useCameraStream, useTrackPause, type HeldTrack } from "../capture/useCamera";
import { useCapturePrefs } from "../capture/usePrefs";
import { useRecordingStatus } from "../capture/useRecordingStatus";
import { kv } from "../runtime/kv";
import { bubble, capture, emit, listen, permissions, windows } from "../runtime/os";

export const SHAPE_KEY = "vestrolux_camera_bubble_shape";
export const HOLD_LIMIT_MS = 30_000;
const NO_CAMERA = " This recording has no camera.";

/** Whether the bubble stays: preferences not read yet, camera on and wanted, a take, or a held track. */
export function bubbleShown(loaded: boolean, cameraOn: boolean, wanted: boolean, recording: boolean, holding: boolean) {
  return !loaded || (cameraOn && wanted) || recording || holding;
}

/** The take's length at its stop, from a status for the held track's take; null for any other status. */
export function takeEnd(status: unknown, heldId: string | null): number | null {
  if (heldId === null || typeof status !== "object" || status === null) return null;
  const s = status as Record<string, unknown>;
  if (s.state !== "stopping" || s.id !== heldId) return null;
  return typeof s.elapsedMs === "number" && Number.isFinite(s.elapsedMs) && s.elapsedMs >= 0 ? s.elapsedMs : null;
}

export function Bubble() {
  const { prefs, loaded, update } = useCapturePrefs();
  const status = useRecordingStatus();
  const [wanted, setWanted] = useState(true);
  const [shape, setShape] = useState<"circle" | "square">("circle");
  const [holding, setHolding] = useState(false);
  const held = useRef<HeldTrack | null>(null);

  // The verdict: the event wins over the one question asked at the start.
  useEffect(() => {
    let heard = false;
    const stop = bubble.onWanted((value) => {
      heard = true;
      setWanted(value === true);
    });
    void bubble
      .wanted()
      .then((value) => heard || setWanted(value === true))
      .catch(() => undefined);
    void kv.local
      .get(SHAPE_KEY)
      .then((stored) => setShape(stored[SHAPE_KEY] === "square" ? "square" : "circle"))
      .catch(() => undefined);
    return () => void stop.then((off) => off());
  }, []);

  // The camera, reopened when its choice changes, never while a take or a held track uses it.
  const request =
    loaded && prefs.camera.on
      ? { cameraId: prefs.camera.id, quality: prefs.cameraQuality, frameRate: 30, microphone: null }
      : null;
  const { stream, video } = useCameraStream(request, status.recording || holding);

  // A take starts a track once the camera has opened or failed.
  useEffect(() => {
    const id = status.id;
    if (!id || stream.state === "opening" || held.current?.id === id) return;
    const entry: HeldTrack = { id, track: { error: OPENING } };
    held.current = entry;
    setHolding(true);
    if (stream.state === "failed") {
      entry.track = { error: stream.error.endsWith(NO_CAMERA) ? stream.error : stream.error + NO_CAMERA };
      return;
    }
    holdTrack(entry, `${id}.cam.mp4`, stream.open, video.current!);
  }, [status.id, stream.state]);

  useTrackPause(held, status.paused);

  // The take's stop, as the core announces it: the track ends a second after it, even when the panel's
  // question comes later (it is asked once the take's own file is saved).
  useEffect(() => {
    const stop = capture.onState((payload) => {
      const end = takeEnd(payload, held.current?.id ?? null);
      const entry = held.current;
      if (end === null || !entry) return;
      void startedTrack(entry).then((track) => ("error" in track ? undefined : track.end(end)));
    });
    return () => void stop.then((off) => off());
  }, []);

  // The panel asks for the track when the take stops; the bubble answers for its own take only.
  useEffect(() => {
    const stop = listen<{ id?: unknown; requestedAt?: unknown }>(CAMERA_FINISH, (payload) => {
      const id = typeof payload?.id === "string" ? payload.id : null;
      if (id === null) return;
      const entry = held.current;
      if (entry?.id !== id) {
        void emit(CAMERA_FINISHED, { id }).catch(() => undefined);
        return;
      }
      const requestedAt = typeof payload?.requestedAt === "number" ? payload.requestedAt : Date.now();
      const answer: Promise<TrackAnswer> = startedTrack(entry).then((track) =>
        "error" in track ? { ok: false, error: track.error } : track.stop(requestedAt),
      );
      void answer.then((webcam) => {
        if (held.current === entry) {
          held.current = null;
          setHolding(false);
        }
        void emit(CAMERA_FINISHED, { id, webcam }).catch(() => undefined);
      });
    });
    return () => void stop.then((off) => off());
  }, []);

  // A track nobody asked for: the take ended elsewhere. It is stopped after a while, with no answer.
  useEffect(() => {
    if (status.id || !holding) return;
    const timer = setTimeout(() => {
      const entry = held.current;
      held.current = null;
      setHolding(false);
      if (entry) void startedTrack(entry).then((track) => ("error" in track ? null : track.stop(Date.now())));
    }, HOLD_LIMIT_MS);
    return () => clearTimeout(timer);
  }, [status.id, holding]);

  const shown = bubbleShown(loaded, prefs.camera.on, wanted, status.recording, holding);
  useEffect(() => {
    if (!shown) void windows.closeSelf().catch(() => undefined);
  }, [shown]);

  const note = stream.state === "live" ? sizeNote(stream.open.delivered, stream.open.asked) : null;
  return (
    <main class={`bubble bubble-${shape}`}>
      <video ref={video} class="bubble-face" autoPlay muted playsInline />
      {stream.state === "opening" && <p class="bubble-text">{OPENING}</p>}
      {stream.state === "failed" && (
        <p class="bubble-text">
          {stream.error}
          {stream.error === CAMERA_OFF && (
            <button type="button" onClick={() => void permissions.openSettings("camera").catch(() => undefined)}>
              Open Settings
            </button>
          )}
        </p>
      )}
      {note && (
        <span class="bubble-note" title={note.title}>
          {note.text}
        </span>
      )}
      {status.recording ? (
        <span class="bubble-badge">Recording</span>
      ) : (
        <button
          type="button"
          class="bubble-off"
          title="Turn the camera off"
          onClick={() => update((p) => ({ ...p, camera: { ...p.camera, on: false } }))}
        >
          Turn off
        </button>
      )}
    </main>
  );
}
