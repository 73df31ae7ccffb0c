// The floating bar of a take: elapsed time, Pause/Resume and Stop. Stopping saves the take into the
// library and opens the outcome popup.
import { useEffect, useRef, useState } from "preact/hooks";

import { cameraTrack } from "../capture/cameraTrack";
import { finishRecording } from "../capture/finish";
import { stopRecordingSession, type StopResult } from "../capture/session";
import { formatElapsed, useRecordingStatus } from "../capture/useRecordingStatus";
import { capture, errorText, isNativeError, windows } from "../runtime/os";
import { startDragging } from "./drag";

export const NOT_STOPPED = "The recording could not be stopped.";
export const NOT_IN_LIBRARY = "Your recording was saved to disk, but could not be added to your library.";

export function Panel({ frame }: { frame?: (url: string) => Promise<string | null> }) {
  const status = useRecordingStatus();
  const [error, setError] = useState<string | null>(null);
  const [stopping, setStopping] = useState(false);
  const [pausing, setPausing] = useState(false);
  const running = useRef(false);
  // A take that stopped but was not yet added to the library: another Stop tries the adding again.
  const stopped = useRef<{ result: StopResult; requestedAt: number } | null>(null);

  const stop = async () => {
    if (running.current) return;
    running.current = true;
    setStopping(true);
    setError(null);
    try {
      if (!stopped.current) {
        const requestedAt = Date.now();
        const answer = await stopRecordingSession();
        if (answer.status === "failed") {
          setError(answer.error || NOT_STOPPED);
          return;
        }
        if (answer.status === "idle") {
          await windows.closeSelf().catch(() => undefined);
          return;
        }
        stopped.current = { result: answer.recording, requestedAt };
      }
      const { result, requestedAt } = stopped.current;
      const camera = await cameraTrack(result.id, requestedAt);
      const finished = await finishRecording(result, { camera, frame });
      if (finished.status === "failed") {
        setError(NOT_IN_LIBRARY);
        return;
      }
      stopped.current = null;
      await windows.closeSelf().catch(() => undefined);
    } finally {
      running.current = false;
      setStopping(false);
    }
  };
  const stopRef = useRef(stop);
  stopRef.current = stop;

  useEffect(() => {
    const unlisten = capture.onStopRequested(() => void stopRef.current());
    return () => void unlisten.then((off) => off());
  }, []);

  const pauseOrResume = async () => {
    const resuming = status.paused;
    setPausing(true);
    setError(null);
    try {
      await (resuming ? capture.resume() : capture.pause());
    } catch (failure) {
      const fallback = resuming ? "The recording could not carry on." : "The recording could not be paused.";
      setError(isNativeError(failure) || typeof failure === "string" ? errorText(failure) || fallback : fallback);
    } finally {
      setPausing(false);
    }
  };

  // The take's time stays on the bar until the panel closes: the core reports idle (and no time) as soon
  // as the file is closed, while the panel is still adding the take to the library.
  const heldMs = useRef(0);
  if (status.recording || status.saving) heldMs.current = status.elapsedMs;
  const time = formatElapsed(heldMs.current);
  const busy = stopping || status.saving;
  let statusText: string | null = null;
  if (error) statusText = error;
  else if (status.paused) statusText = "Paused";
  else if (!status.recording) statusText = "Finishing…";

  return (
    <div class="panel-bar select-none" onMouseDown={startDragging}>
      <span class={status.paused ? "rec-dot paused" : "rec-dot"} data-testid="dot" aria-hidden="true" />
      <span class="panel-time" aria-label={status.paused ? `Paused at ${time}` : `Recording for ${time}`}>
        {time}
      </span>
      <span class={error ? "panel-status error" : "panel-status"} role={error ? "alert" : "status"}>
        {statusText}
      </span>
      <button
        type="button"
        class="panel-button"
        aria-label={status.paused ? "Resume recording" : "Pause recording"}
        disabled={busy || pausing || !status.recording}
        onClick={() => void pauseOrResume()}
      >
        {status.paused ? "Resume" : "Pause"}
      </button>
      <button
        type="button"
        class="panel-button stop"
        aria-label={stopping ? "Saving your recording" : undefined}
        disabled={stopping}
        onClick={() => void stop()}
      >
        {stopping ? "Saving…" : "Stop"}
      </button>
    </div>
  );
}
