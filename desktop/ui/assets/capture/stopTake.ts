// Stopping the running take and keeping it in the library, as the recording panel's Stop does and as the
// studio does when it is asked to stop a take no window shows.
import { cameraTrack } from "./cameraTrack";
import { finishRecording } from "./finish";
import { stopRecordingSession, type StopResult } from "./session";

export const NOT_STOPPED = "The recording could not be stopped.";
export const NOT_IN_LIBRARY = "Your recording was saved to disk, but could not be added to your library.";

export type TakeStop =
  | { status: "kept" }
  | { status: "idle" }
  | { status: "failed"; error: string }
  /** A stop was already running; this call did nothing. */
  | { status: "busy" };

export interface TakeStopper {
  /** Whether a stop is under way (a stop asked for now would do nothing). */
  readonly running: boolean;
  stop(): Promise<TakeStop>;
}

/**
 * One stopper per window. A take that stopped but could not be added to the library is held, and the next
 * stop tries the adding again instead of asking the core to stop a take that is already closed.
 */
export function takeStopper(frame?: (url: string) => Promise<string | null>): TakeStopper {
  let running = false;
  let stopped: { result: StopResult; requestedAt: number } | null = null;
  return {
    get running() {
      return running;
    },
    async stop() {
      if (running) return { status: "busy" };
      running = true;
      try {
        if (!stopped) {
          const requestedAt = Date.now();
          const answer = await stopRecordingSession();
          if (answer.status === "failed") return { status: "failed", error: answer.error || NOT_STOPPED };
          if (answer.status === "idle") return { status: "idle" };
          stopped = { result: answer.recording, requestedAt };
        }
        const { result, requestedAt } = stopped;
        const camera = await cameraTrack(result.id, requestedAt);
        const finished = await finishRecording(result, { camera, frame });
        if (finished.status === "failed") return { status: "failed", error: NOT_IN_LIBRARY };
        stopped = null;
        return { status: "kept" };
      } finally {
        running = false;
      }
    },
  };
}
