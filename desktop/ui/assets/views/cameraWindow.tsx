// The camera-only window: a take of the camera alone. The core's recording of kind camera keeps the
// clock and the library entry; this page writes the picture and the microphone to the take's own file.
import { useEffect, useRef, useState } from "preact/hooks";

import { OPENING, QUALITIES, type QualityId } from "../capture/cameraOpen";
import { chooseDevice, readDeviceLists, type DeviceLists } from "../capture/devices";
import { fileDurationMs } from "../capture/cameraRecorder";
import { finishRecording } from "../capture/finish";
import { stopRecordingSession, type StopResult } from "../capture/session";
import { startCapture } from "../capture/startCapture";
import { holdTrack, startedTrack, useCameraStream, useTrackPause, type HeldTrack } from "../capture/useCamera";
import { useCapturePrefs } from "../capture/usePrefs";
import { formatElapsed, useRecordingStatus } from "../capture/useRecordingStatus";
import { EVENTS, capture, listen, media, windows } from "../runtime/os";
import { DeviceMenu } from "./deviceRow";
import { MeterBars } from "./homeNotices";
import { useStreamMeter } from "./streamMeter";

export const CLOSE_REFUSED = "Stop the recording before closing this window.";
export const HOLD_LIMIT_MS = 30_000;

/** What the camera window's stop ends in, from the track's answer; null when the take may be finished. */
export function stopProblem(held: HeldTrack | null, answer: { ok: boolean; error?: string } | null): string | null {
  if (!held) return "Nothing was filmed for this recording.";
  if ("error" in held.track) return `The camera could not be recorded: ${held.track.error}`;
  if (answer && !answer.ok) return answer.error ?? "The recording could not be stopped.";
  return null;
}

/** The connected cameras and microphones, read once the window opens; null while they load. */
function useDeviceLists(): DeviceLists | null {
  const [lists, setLists] = useState<DeviceLists | null>(null);
  useEffect(() => {
    let live = true;
    capture.devices().then(
      (answer) => live && setLists(readDeviceLists(answer)),
      () => live && setLists({ cameras: [], microphones: [] }),
    );
    return () => {
      live = false;
    };
  }, []);
  return lists;
}

export function CameraWindow() {
  const { prefs, loaded, update } = useCapturePrefs();
  const devices = useDeviceLists();
  const status = useRecordingStatus();
  const [busy, setBusy] = useState<"idle" | "starting" | "saving">("idle");
  const [error, setError] = useState<string | null>(null);
  const held = useRef<HeldTrack | null>(null);
  const stopping = useRef(false);

  const frozen = status.recording || busy !== "idle" || held.current !== null;
  const quality = prefs.cameraQuality;
  const request = loaded
    ? {
        cameraId: prefs.camera.id,
        quality,
        frameRate: 60,
        microphone: prefs.microphone.on ? { id: prefs.microphone.id } : null,
      }
    : null;
  const { stream, video } = useCameraStream(request, frozen);
  // The microphone's level from the page's own stream: the take records what this stream hears.
  const meter = useStreamMeter(stream.state === "live" ? stream.open.stream : null, prefs.microphone.on);

  // The take's own file starts once the core's camera recording runs.
  useEffect(() => {
    const id = status.id;
    if (!id || !status.camera || held.current?.id === id) return;
    const entry: HeldTrack = { id, track: { error: OPENING } };
    held.current = entry;
    if (stream.state !== "live") {
      entry.track = { error: stream.state === "failed" ? stream.error : OPENING };
      return;
    }
    holdTrack(entry, `${id}.mp4`, stream.open, video.current!);
  }, [status.id, status.camera]);

  useTrackPause(held, status.paused);

  const record = async () => {
    setError(null);
    setBusy("starting");
    const outcome = await startCapture({ kind: "recording", mode: "camera" });
    setBusy("idle");
    if (outcome.outcome === "busy") setError("Another recording is running. Stop it first.");
    else if (outcome.outcome === "folder") setError(`The captures folder can’t be reached: ${outcome.path}`);
    else if (outcome.outcome === "failed") setError(outcome.error);
  };

  const stop = async () => {
    if (stopping.current) return;
    stopping.current = true;
    const requestedAt = Date.now();
    setBusy("saving");
    try {
      const session = await stopRecordingSession();
      if (session.status === "failed") return setError(session.error || "The recording could not be stopped.");
      if (session.status === "idle") return;
      const entry = held.current;
      held.current = null;
      const track = entry ? await startedTrack(entry) : null;
      const answer = track && !("error" in track) ? await track.stop(requestedAt) : null;
      const problem = stopProblem(entry, answer);
      if (problem || !answer?.ok || !entry || "error" in entry.track) return setError(problem);
      const name = `${entry.id}.mp4`;
      await media.repairFragments(name).catch(() => undefined);
      const duration = await fileDurationMs(name);
      const stopped: StopResult = {
        ...session.recording,
        name,
        bytes: answer.bytes,
        durationMs: duration ?? session.recording.durationMs,
        hasAudio: entry.track.hasAudio,
        telemetryName: null,
        geometry: { surface: "camera", frameWidth: answer.width, frameHeight: answer.height },
      };
      const finished = await finishRecording(stopped, { camera: null, source: "camera" });
      if (finished.status === "failed")
        setError("Your recording was saved to disk, but could not be added to your library.");
      else void windows.handOff().catch(() => undefined);
    } finally {
      stopping.current = false;
      setBusy("idle");
    }
  };

  useEffect(() => {
    const off = listen(EVENTS.recordingStopRequested, () => void stop());
    return () => void off.then((unlisten) => unlisten());
  }, []);

  // The window manager's close is refused by the core while the take runs; the page only says why.
  useEffect(() => {
    const off = listen(EVENTS.cameraCloseRefused, () => setError(CLOSE_REFUSED));
    return () => void off.then((unlisten) => unlisten());
  }, []);

  // Closing mid-take is refused; Esc closes an idle window.
  const taking = status.recording || busy !== "idle";
  useEffect(() => {
    const keys = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      if (taking) setError(CLOSE_REFUSED);
      else void windows.closeSelf().catch(() => undefined);
    };
    const leaving = (event: BeforeUnloadEvent) => {
      if (!taking) return;
      event.preventDefault();
      setError(CLOSE_REFUSED);
    };
    addEventListener("keydown", keys);
    addEventListener("beforeunload", leaving);
    return () => {
      removeEventListener("keydown", keys);
      removeEventListener("beforeunload", leaving);
    };
  }, [taking]);

  // A track left without a take is let go after a while.
  useEffect(() => {
    if (status.id || !held.current) return;
    const timer = setTimeout(() => {
      const entry = held.current;
      held.current = null;
      if (entry) void startedTrack(entry).then((track) => ("error" in track ? null : track.stop(Date.now())));
    }, HOLD_LIMIT_MS);
    return () => clearTimeout(timer);
  }, [status.id]);

  const togglePause = async () => {
    try {
      await (status.paused ? capture.resume() : capture.pause());
    } catch (failure) {
      setError(
        typeof failure === "object" && failure && "message" in failure
          ? String(failure.message)
          : "The recording could not be paused.",
      );
    }
  };

  const delivered = stream.state === "live" ? stream.open.delivered : null;
  return (
    <main class="camera-window">
      <video ref={video} class="camera-picture" autoPlay muted playsInline />
      {stream.state === "opening" && <p class="camera-text">{OPENING}</p>}
      {stream.state === "failed" && <p class="camera-text">{stream.error}</p>}
      {!status.recording && delivered && <span class="camera-size">{`${delivered.width}×${delivered.height}`}</span>}
      {status.recording && (
        <p class="camera-elapsed">
          {formatElapsed(status.elapsedMs)} {status.paused ? "Paused" : "Recording"}
        </p>
      )}
      <nav class="camera-controls">
        {status.recording ? (
          <>
            <button type="button" onClick={() => void stop()} disabled={busy === "saving"}>
              Stop
            </button>
            <button type="button" onClick={() => void togglePause()}>
              {status.paused ? "Resume" : "Pause"}
            </button>
          </>
        ) : (
          <button type="button" onClick={() => void record()} disabled={stream.state !== "live" || busy !== "idle"}>
            Record
          </button>
        )}
        <button
          type="button"
          aria-pressed={prefs.microphone.on}
          disabled={frozen}
          onClick={() => update((p) => ({ ...p, microphone: { ...p.microphone, on: !p.microphone.on } }))}
        >
          Mic
        </button>
        <DeviceMenu
          name="Microphone"
          devices={devices?.microphones ?? null}
          choice={prefs.microphone}
          none="No microphone found"
          disabled={frozen}
          onChange={(microphone) => update((p) => ({ ...p, microphone }))}
        />
        {meter && <MeterBars state={meter} />}
        {/* The camera's menu is named after the camera it shows; choosing another keeps the switch as it is. */}
        <DeviceMenu
          name={chooseDevice(prefs.camera, devices?.cameras ?? null, "Camera").device?.name ?? "Camera"}
          devices={devices?.cameras ?? null}
          choice={prefs.camera}
          none="No camera found"
          disabled={frozen}
          onChange={({ id }) => update((p) => ({ ...p, camera: { ...p.camera, id } }))}
        />
        <select
          aria-label="Quality"
          value={quality}
          disabled={frozen}
          onChange={(e) => {
            const id = e.currentTarget.value as QualityId;
            update((p) => ({ ...p, cameraQuality: id }));
          }}
        >
          {QUALITIES.map((q) => (
            <option key={q.id} value={q.id}>
              {q.id === "fhd" ? `${q.label} (Default)` : q.label}
            </option>
          ))}
        </select>
      </nav>
      {error && <p class="camera-error">{error}</p>}
    </main>
  );
}
