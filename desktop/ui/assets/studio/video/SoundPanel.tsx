// The Sound panel: the recording's own level and mute, the selected clip's mute and level, speech
// levelling, and the selected added sound's level, mute and (for a voice-over) its sync with the picture
// and recording it again. Every change is an action of the editor; a slider's drag is one undo step.
import { useRef, useState } from "preact/hooks";

import { COLOR_SOURCE_ID, findClip, type Sound, type VideoDocument } from "../../model/document";
import type { Action } from "./actions";
import { MeasureCancelled, measureSpeechLevel } from "./levelMeasure";
import {
  AUTOMATIC_SOUNDS_NOTE,
  EVENT_SOUNDS_NOTE,
  LEVELLED_NOTE,
  levelText,
  MEASURING_CANCELLED,
  MEASURING_FAILED,
  MEASURING_TEXT,
  NO_KEY_TIMING_NOTE,
  NO_SOUND_TO_LEVEL,
} from "./mix";
import { useTelemetryFacts } from "./PointerPanel";
import { syncRange } from "./sounds";

export const RECORDING_MUTED_NOTE =
  "The whole recording is muted in the Sound panel, so this clip is silent either way.";
export const LEVEL_MY_VOICE = "Level my voice";
export const SYNC_LABEL = "Sync with picture";
export const SYNC_HINT = "Slide left when the voice lags the picture, right when it runs ahead.";
export const BACK_IN_SYNC = "Back to in sync";
export const RECORD_AGAIN = "Record again";

const percent = (gain: number) => `${Math.round(gain * 100)}%`;
const signedMs = (ms: number) => `${ms > 0 ? "+" : ms < 0 ? "−" : ""}${Math.abs(ms)} ms`;

type Measuring = { kind: "idle" } | { kind: "measuring"; fraction: number } | { kind: "said"; text: string };

export function SoundPanel({
  doc,
  recordingUrl,
  dispatch,
  endGesture,
  recordAgain,
}: {
  doc: VideoDocument;
  /** The recording's file, for measuring its speech; null when it has none. */
  recordingUrl: string | null;
  dispatch: (action: Action) => void;
  endGesture: () => void;
  recordAgain: (sound: Sound) => void;
}) {
  const [measuring, setMeasuring] = useState<Measuring>({ kind: "idle" });
  const abort = useRef<AbortController | null>(null);
  const clip = doc.selectedClipId ? (findClip(doc.lanes, doc.selectedClipId)?.clip ?? null) : null;
  const sound = doc.selectedAudioId ? (doc.audioClips.find((s) => s.id === doc.selectedAudioId) ?? null) : null;
  const hasEventSounds = doc.audioClips.some((s) => s.generatedSound !== undefined);
  // Said once the side file is read: a take without keypress timing can never get keypress sounds.
  const telemetry = useTelemetryFacts(doc.recordingId);

  const once = (action: Action) => {
    dispatch(action);
    endGesture();
  };

  const level = async () => {
    if (recordingUrl === null) return setMeasuring({ kind: "said", text: NO_SOUND_TO_LEVEL });
    const controller = new AbortController();
    abort.current = controller;
    setMeasuring({ kind: "measuring", fraction: 0 });
    try {
      const result = await measureSpeechLevel(recordingUrl, {
        signal: controller.signal,
        progress: (fraction) => !controller.signal.aborted && setMeasuring({ kind: "measuring", fraction }),
      });
      if (result === null) return setMeasuring({ kind: "said", text: NO_SOUND_TO_LEVEL });
      once({ type: "SET_VOICE_LEVEL", gain: result.gain });
      setMeasuring({ kind: "said", text: LEVELLED_NOTE });
    } catch (error) {
      setMeasuring({ kind: "said", text: error instanceof MeasureCancelled ? MEASURING_CANCELLED : MEASURING_FAILED });
    } finally {
      if (abort.current === controller) abort.current = null;
    }
  };

  const ofRecording = clip !== null && clip.sourceId === doc.recordingId;
  const sync = sound?.voiceOver === true ? syncRange(sound) : null;
  return (
    <section class="video-sound" aria-label="Sound">
      <label>
        <input
          type="checkbox"
          checked={doc.recordingMuted}
          onChange={(e) => once({ type: "SET_RECORDING_MUTED", muted: e.currentTarget.checked })}
        />
        Mute the recording
      </label>
      <label>
        {`Recording volume · ${percent(doc.recordingVolume)}`}
        <input
          type="range"
          min={0}
          max={3}
          step={0.05}
          value={doc.recordingVolume}
          disabled={doc.recordingMuted}
          onInput={(e) => dispatch({ type: "SET_RECORDING_VOLUME", volume: Number(e.currentTarget.value) })}
          onChange={endGesture}
        />
      </label>
      <div class="video-sound-level">
        {measuring.kind === "measuring" ? (
          <>
            <span role="status">{MEASURING_TEXT}</span>
            <button type="button" onClick={() => abort.current?.abort()}>
              Cancel
            </button>
          </>
        ) : (
          <label>
            <input
              type="checkbox"
              checked={doc.voiceLevel !== null}
              disabled={recordingUrl === null}
              onChange={(e) => (e.currentTarget.checked ? void level() : once({ type: "SET_VOICE_LEVEL", gain: null }))}
            />
            {LEVEL_MY_VOICE}
            {doc.voiceLevel !== null && <span class="video-sound-gain">{` ${levelText(doc.voiceLevel)}`}</span>}
          </label>
        )}
        {measuring.kind === "said" && <p role="status">{measuring.text}</p>}
      </div>
      {clip !== null && clip.sourceId !== COLOR_SOURCE_ID && (
        <div class="video-sound-clip" role="group" aria-label="Clip sound">
          <label>
            <input
              type="checkbox"
              checked={clip.muted}
              onChange={(e) =>
                once({ type: "UPDATE_CLIP", clipId: clip.id, changes: { muted: e.currentTarget.checked } })
              }
            />
            Mute clip
          </label>
          <label>
            {`Clip volume · ${percent(clip.volume ?? (ofRecording ? doc.recordingVolume : 1))}`}
            <input
              type="range"
              min={0}
              max={3}
              step={0.05}
              value={clip.volume ?? (ofRecording ? doc.recordingVolume : 1)}
              disabled={clip.muted}
              onInput={(e) =>
                dispatch({ type: "UPDATE_CLIP", clipId: clip.id, changes: { volume: Number(e.currentTarget.value) } })
              }
              onChange={endGesture}
            />
          </label>
          {ofRecording && doc.recordingMuted && <p class="video-sound-note">{RECORDING_MUTED_NOTE}</p>}
        </div>
      )}
      {sound !== null && (
        <div class="video-sound-sound" role="group" aria-label={`Sound ${sound.name}`}>
          <strong>{sound.name}</strong>
          <label>
            <input
              type="checkbox"
              checked={sound.muted === true}
              onChange={(e) =>
                once({ type: "UPDATE_AUDIO", id: sound.id, changes: { muted: e.currentTarget.checked } })
              }
            />
            Mute
          </label>
          <label>
            {`Volume · ${percent(sound.volume)}`}
            <input
              type="range"
              min={0}
              max={1}
              step={0.01}
              value={sound.volume}
              onInput={(e) =>
                dispatch({ type: "UPDATE_AUDIO", id: sound.id, changes: { volume: Number(e.currentTarget.value) } })
              }
              onChange={endGesture}
            />
          </label>
          {sync !== null && (
            <>
              <label title={SYNC_HINT}>
                {`${SYNC_LABEL} · ${signedMs(sound.syncMs ?? 0)}`}
                <input
                  type="range"
                  min={sync.lowest}
                  max={sync.highest}
                  step={10}
                  value={sound.syncMs ?? 0}
                  onInput={(e) => dispatch({ type: "SET_SOUND_SYNC", id: sound.id, ms: Number(e.currentTarget.value) })}
                  onChange={endGesture}
                />
              </label>
              <span class="video-sound-note">{SYNC_HINT}</span>
              <button
                type="button"
                disabled={(sound.syncMs ?? 0) === 0}
                onClick={() => once({ type: "SET_SOUND_SYNC", id: sound.id, ms: 0 })}
              >
                {BACK_IN_SYNC}
              </button>
              <button type="button" onClick={() => recordAgain(sound)}>
                {RECORD_AGAIN}
              </button>
            </>
          )}
        </div>
      )}
      {hasEventSounds && <p class="video-sound-note">{EVENT_SOUNDS_NOTE}</p>}
      {telemetry !== null && !telemetry.keys && <p class="video-sound-note">{NO_KEY_TIMING_NOTE}</p>}
      <p class="video-sound-note">{AUTOMATIC_SOUNDS_NOTE}</p>
    </section>
  );
}
