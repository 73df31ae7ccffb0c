// The editor's voice-over wiring: the Record voice-over bar's host (playing the project under the take,
// silencing the video's own sound when the take is not to hear it, keeping the take as one undo step),
// and the assistant's take requests, which go through the bar's own take machine so that the person
// sees them, Space and Esc work on them, and a take of the person's and one of an assistant's never run
// at once.
import { useMemo, useRef, useState } from "preact/hooks";

import type { Ms, Sound, VideoDocument } from "../../model/document";
import { voiceOverHandler, type Takes, type VoiceOverEditor } from "../relay/voiceOver";
import type { EditorHistory, HistoryCommand } from "./core";
import type { TwoSlotPlayer } from "./Player";
import { DEFAULT_TAKE_PREFS } from "./voiceOver";
import { takeConditions, type VoiceOverControl, type VoiceOverHost } from "./VoiceOverBar";

/** The take machine before the bar is there: no take is running, and none can start. */
export const NO_TAKES: Takes = {
  state: { kind: "idle" },
  open: () => "",
  record: () => undefined,
  keep: async () => undefined,
  discard: async () => undefined,
  close: () => undefined,
};

/** How long an assistant's kept take waits for its save before it is answered anyway. */
export const KEPT_SAVE_WAIT_MS = 2_000;

export type TakeBlock = "exporting" | "capturing" | "noMicrophone" | null;

/**
 * What stops a take from starting, the first that applies: an export running (the computer is not
 * asked then), a screen recording running, no microphone.
 */
export async function takeBlock(
  exporting: boolean,
  conditions: () => Promise<{ recordingRuns: boolean; hasMicrophone: boolean }>,
): Promise<TakeBlock> {
  if (exporting) return "exporting";
  const { recordingRuns, hasMicrophone } = await conditions();
  return recordingRuns ? "capturing" : hasMicrophone ? null : "noMicrophone";
}

/** The video's own sound is silenced while a voice-over is recorded without hearing it. */
function silenceSlots(silent: boolean) {
  for (const slot of document.querySelectorAll<HTMLVideoElement>(".video-stage video.video-slot")) slot.muted = silent;
}

export interface VoiceOverWiring {
  recordingId: string;
  player: { readonly current: TwoSlotPlayer | null };
  playhead: { readonly current: Ms };
  docRef: { readonly current: VideoDocument };
  history: { readonly current: EditorHistory };
  /** Through the assistant's history path, so an assistant's take is saved before it is answered. */
  agentSend: (command: HistoryCommand) => void;
  seek: (t: Ms) => void;
  exportRuns: () => boolean;
  /** Writes the history as it is now; resolves once written. */
  save: () => Promise<void>;
}

export function useVoiceOverWiring(wiring: VoiceOverWiring) {
  const w = useRef(wiring);
  w.current = wiring;
  const voice = useRef<VoiceOverControl | null>(null);
  // A voice-over take recorded without hearing the video silences the editor's sound.
  const [takeSilences, setTakeSilences] = useState(false);
  const lastKept = useRef<Sound | null>(null);

  const agentVoice = useMemo(() => {
    const editor: VoiceOverEditor = {
      get takes() {
        return voice.current?.takes ?? NO_TAKES;
      },
      present: () => w.current.history.current.present,
      playheadMs: () => w.current.playhead.current,
      seek: (ms) => w.current.seek(ms),
      prefs: () => voice.current?.prefs() ?? DEFAULT_TAKE_PREFS,
      usePrefs: (chosen) => voice.current?.usePrefs(chosen),
      blocked: () => takeBlock(w.current.exportRuns(), takeConditions),
      lastKept: () => lastKept.current,
      saved: async () => {
        await Promise.race([w.current.save(), new Promise((done) => setTimeout(done, KEPT_SAVE_WAIT_MS))]);
      },
      until: (test) =>
        new Promise((resolve) => {
          const stop = voice.current?.watch((state) => {
            if (!test(state)) return;
            stop?.();
            resolve(state);
          });
        }),
    };
    return voiceOverHandler(editor);
  }, []);

  const host: VoiceOverHost = {
    recordingId: wiring.recordingId,
    playhead: () => w.current.playhead.current,
    sounds: () => w.current.docRef.current.audioClips,
    play: (from, silenceVideo) => {
      silenceSlots(silenceVideo);
      setTakeSilences(silenceVideo);
      w.current.player.current?.play(from);
    },
    pause: () => {
      w.current.player.current?.pause();
      silenceSlots(false);
      setTakeSilences(false);
    },
    seek: (ms) => w.current.seek(ms),
    exportRuns: () => w.current.exportRuns(),
    keep: (clip, replacesId) => {
      lastKept.current = clip;
      w.current.agentSend({
        kind: "action",
        action: { type: "VOICE_OVER_KEEP", clip, ...(replacesId !== null ? { replacesId } : {}) },
      });
      w.current.agentSend({ kind: "endGesture" });
    },
  };

  return { voice, agentVoice, takeSilences, host };
}
