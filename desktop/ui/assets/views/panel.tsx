// The floating bar of a take: elapsed time, Pause/Resume and Stop. Stopping saves the take into the
// library and opens the outcome popup.
import { useEffect, useRef, useState } from "preact/hooks";

import { takeStopper, type TakeStopper } from "../capture/stopTake";
import { formatElapsed, useRecordingStatus } from "../capture/useRecordingStatus";
import { capture, errorText, isNativeError, windows } from "../runtime/os";
import { startDragging } from "./drag";

export function Panel({ frame }: { frame?: (url: string) => Promise<string | null> }) {
  const status = useRecordingStatus();
  const [error, setError] = useState<string | null>(null);
  const [stopping, setStopping] = useState(false);
  const [pausing, setPausing] = useState(false);
  const stopper = useRef<TakeStopper | null>(null);
  stopper.current ??= takeStopper(frame);

  const stop = async () => {
    const take = stopper.current!;
    if (take.running) return;
    setStopping(true);
    setError(null);
    try {
      const answer = await take.stop();
      if (answer.status === "failed") setError(answer.error);
      else await windows.closeSelf().catch(() => undefined);
    } finally {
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
