import { describe, expect, it, vi } from "vitest";

import type { CameraRecording, TrackAnswer } from "../../assets/capture/cameraRecorder";
import { holdTrack, startedTrack, type HeldTrack } from "../../assets/capture/useCamera";
import type { OpenCamera } from "../../assets/capture/cameraStream";

// The track's start is held open by the test: it settles when `settle` is called.
let settle: (track: CameraRecording | { error: string }) => void = () => undefined;
vi.mock("../../assets/capture/cameraRecorder", () => ({
  startCameraTrack: () =>
    new Promise((resolve) => {
      settle = resolve;
    }),
}));

function recording() {
  const answer: TrackAnswer = { ok: true, bytes: 10, offsetMs: 0, width: 640, height: 480 };
  return {
    name: "rec-1.mp4",
    size: { width: 640, height: 480 },
    hasAudio: false,
    pause: vi.fn(),
    resume: vi.fn(),
    end: vi.fn(),
    stop: vi.fn(async () => answer),
  } satisfies CameraRecording;
}

const OPEN = { asked: { id: "sd", width: 640, height: 480 }, stream: {} } as unknown as OpenCamera;

function held(): HeldTrack {
  const entry: HeldTrack = { id: "rec-1", track: { error: "Opening the camera…" } };
  holdTrack(entry, "rec-1.mp4", OPEN, {} as HTMLVideoElement);
  return entry;
}

describe("a take stopped while its camera track is still starting", () => {
  it("stops the track once it runs instead of finding it still opening", async () => {
    const entry = held();
    const track = recording();
    const stopped = startedTrack(entry).then((t) => ("error" in t ? null : t.stop(1_000)));
    settle(track);
    expect(await stopped).toEqual({ ok: true, bytes: 10, offsetMs: 0, width: 640, height: 480 });
    expect(track.stop).toHaveBeenCalledWith(1_000);
  });

  it("answers the start's failure when it fails", async () => {
    const entry = held();
    const waiting = startedTrack(entry);
    settle({ error: "The camera could not be recorded (x). This recording has no camera." });
    expect(await waiting).toEqual({ error: "The camera could not be recorded (x). This recording has no camera." });
  });

  it("pauses a track that starts while the take is paused", async () => {
    const entry = held();
    entry.paused = true;
    const track = recording();
    settle(track);
    await startedTrack(entry);
    expect(track.pause).toHaveBeenCalledOnce();
  });
});
