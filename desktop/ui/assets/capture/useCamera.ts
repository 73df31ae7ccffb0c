// The camera as view state, shared by the bubble and the camera-only window: the live stream (reopened
// when the request changes, never while a take uses it) and a held track following the take's pauses.
import { useEffect, useRef, useState, type MutableRef } from "preact/hooks";

import { CAMERA_STOPPED, openFailureText } from "./cameraOpen";
import { startCameraTrack, type CameraRecording } from "./cameraRecorder";
import { openCamera, type CameraRequest, type OpenCamera } from "./cameraStream";

export type CameraStream =
  { state: "opening" } | { state: "live"; open: OpenCamera } | { state: "failed"; error: string };
export type HeldTrack = {
  id: string;
  track: CameraRecording | { error: string };
  /** Settles once the track has started or failed to. */
  started?: Promise<void>;
  /** The take's pause, kept for a track that is still starting. */
  paused?: boolean;
};

/** `request` null: no camera wanted now. `frozen`: keep the stream as it is. */
export function useCameraStream(request: CameraRequest | null, frozen: boolean) {
  const [stream, setStream] = useState<CameraStream>({ state: "opening" });
  const video = useRef<HTMLVideoElement>(null);
  const key = request === null ? null : JSON.stringify(request);
  useEffect(() => {
    if (request === null || frozen) return;
    let current: MediaStream | null = null;
    let gone = false;
    setStream({ state: "opening" });
    openCamera(request).then(
      (open) => {
        if (gone) return open.stream.getTracks().forEach((t) => t.stop());
        current = open.stream;
        open.stream
          .getVideoTracks()[0]
          ?.addEventListener("ended", () => setStream({ state: "failed", error: CAMERA_STOPPED }));
        setStream({ state: "live", open });
      },
      (failure: unknown) => gone || setStream({ state: "failed", error: openFailureText(failure) }),
    );
    return () => {
      gone = true;
      current?.getTracks().forEach((t) => t.stop());
    };
  }, [key]);

  useEffect(() => {
    if (video.current && stream.state === "live") video.current.srcObject = stream.open.stream;
  }, [stream]);

  return { stream, video };
}

/** A held track pauses and resumes with the take. */
export function useTrackPause(held: MutableRef<HeldTrack | null>, paused: boolean) {
  useEffect(() => {
    if (held.current) held.current.paused = paused;
    const track = held.current?.track;
    if (!track || "error" in track) return;
    if (paused) track.pause();
    else track.resume();
  }, [paused]);
}

/** Starts recording the live stream into `name` for the held entry, which takes the track once it runs. */
export function holdTrack(entry: HeldTrack, name: string, open: OpenCamera, video: HTMLVideoElement) {
  entry.started = startCameraTrack({ name, quality: open.asked, stream: open.stream, video, lent: true }).then(
    (track) => {
      entry.track = track;
      if (!("error" in track) && entry.paused) track.pause();
    },
  );
}

/**
 * The held entry's track once its start has settled. A start takes seconds on a busy machine (the
 * encoder's check, the muxer, the microphone's worklet, the take's clock); a stop in that time must
 * stop the track that is starting, not find it still opening, answer that nothing was filmed and leave
 * it writing.
 */
export async function startedTrack(entry: HeldTrack): Promise<CameraRecording | { error: string }> {
  await entry.started;
  return entry.track;
}
