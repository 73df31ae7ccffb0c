// Which recordings are being transcribed right now. The Captions panel and an assistant's request both
// make transcripts of the same footage, each through its own run; both claim the recording here first,
// so a second run never starts while one is still writing that recording's transcripts.
import { useEffect, useState } from "preact/hooks";

export interface TranscribeGuard {
  /** Claims the recording for one run: answers the release, or null while another run holds it. */
  claim(recordingId: string): (() => void) | null;
  busy(recordingId: string): boolean;
  /** Tells `listener` whenever a claim is taken or released; answers the unsubscribe. */
  subscribe(listener: () => void): () => void;
}

export function transcribeGuard(): TranscribeGuard {
  const held = new Set<string>();
  const listeners = new Set<() => void>();
  const tell = () => {
    for (const listener of [...listeners]) listener();
  };
  return {
    claim(recordingId) {
      if (held.has(recordingId)) return null;
      held.add(recordingId);
      tell();
      let released = false;
      return () => {
        // A second release must not free a claim another run has taken since.
        if (released) return;
        released = true;
        held.delete(recordingId);
        tell();
      };
    },
    busy: (recordingId) => held.has(recordingId),
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

/** The one guard the studio's panel and its assistant requests share. */
export const studioTranscribeGuard = transcribeGuard();

/** Whether a run holds the recording, kept current as runs start and end. */
export function useTranscribeBusy(guard: TranscribeGuard, recordingId: string): boolean {
  const [busy, setBusy] = useState(() => guard.busy(recordingId));
  useEffect(() => {
    setBusy(guard.busy(recordingId));
    return guard.subscribe(() => setBusy(guard.busy(recordingId)));
  }, [guard, recordingId]);
  return busy;
}
