// The voice-over bar over the take machine: opened by its button or Alt+Shift+A, it says whether the
// microphone may be used, lets the person pick the microphone and shows its level, holds the count-in
// and hear-video switches, counts in, shows the take's time, and takes Space and Esc before the
// editor's own shortcuts while it is open.
import { useEffect, useRef, useState } from "preact/hooks";

import { loadCapturePrefs, saveCapturePrefs } from "../../capture/capturePrefs";
import { chooseDevice, readDeviceLists, type CaptureDevice } from "../../capture/devices";
import { kv } from "../../runtime/kv";
import { LogLevel, writeLog } from "../../runtime/log";
import { capture, emit, permissions, voiceOver } from "../../runtime/os";
import type { Ms, Sound } from "../../model/document";
import {
  DEFAULT_TAKE_PREFS,
  MICROPHONE_ACCESS,
  microphoneAccess,
  newSoundId,
  readTakePrefs,
  TEXTS,
  VOICE_OVER_PREFS_KEY,
  VOICE_OVER_TAKE_EVENT,
  VoiceOverTakes,
  type MicrophoneAccess,
  type TakePrefs,
  type TakeState,
} from "./voiceOver";
import { typing } from "./videoKeys";
import { MeterBars, MeterMessage, useMicMeter } from "../../views/homeNotices";

/** Notices stay this long. */
export const NOTICE_MS = 4000;
export const RECORD_VOICE_OVER = "Record voice-over";
export const MICROPHONE_LABEL = "Microphone";
export const NO_MICROPHONE_LABEL = "No microphone";

/** What the bar needs from the editor. */
export interface VoiceOverHost {
  recordingId: string;
  playhead: () => Ms;
  sounds: () => readonly Sound[];
  play: (fromMs: Ms, silenceVideo: boolean) => void;
  pause: () => void;
  /** Puts the playhead at a time (a sound recorded again starts where it was). */
  seek: (ms: Ms) => void;
  keep: (sound: Sound, replacesId: string | null) => void;
  /** An export is running: no take starts while it does. */
  exportRuns: () => boolean;
}

/** What the editor may ask of the bar. */
export interface VoiceOverControl {
  open: (replaceId?: string | null) => void;
  /** Records a voice-over sound again: playback pauses, the playhead goes to its start, the bar replaces it. */
  recordAgain: (sound: Pick<Sound, "id" | "startMs">) => void;
  playbackEnded: () => void;
  /** The bar's take machine: an assistant's takes go through it too, so only one take runs at a time. */
  takes: VoiceOverTakes;
  /** The bar's switches as the person left them. */
  prefs: () => TakePrefs;
  /** The switches of a take started outside the bar (an assistant's), until the person opens the bar. */
  usePrefs: (prefs: TakePrefs) => void;
  /** Tells `listener` of every change of the take's state; answers a function that stops telling. */
  watch: (listener: (state: TakeState) => void) => () => void;
}

/**
 * Whether a take could start now as far as the rest of the computer goes: a screen recording running,
 * and whether a microphone is connected (taken as yes when the devices cannot be listed).
 */
export async function takeConditions(): Promise<{ recordingRuns: boolean; hasMicrophone: boolean }> {
  const [status, devices] = await Promise.all([
    capture.status().catch(() => null) as Promise<{ state?: unknown } | null>,
    capture.devices().then(readDeviceLists, () => null),
  ]);
  return {
    recordingRuns: typeof status?.state === "string" && status.state !== "idle",
    hasMicrophone: devices === null || devices.microphones.length > 0,
  };
}

/** Alt+Shift+A, by the key's place so a layout's letter does not matter. */
export const opensBar = (event: Pick<KeyboardEvent, "altKey" | "shiftKey" | "ctrlKey" | "metaKey" | "code">) =>
  event.altKey && event.shiftKey && !event.ctrlKey && !event.metaKey && event.code === "KeyA";

const seconds = (ms: Ms) => `${Math.floor(Math.max(0, ms) / 1000)}.${Math.floor((Math.max(0, ms) % 1000) / 100)} s`;

export function VoiceOverBar({
  host,
  onReady,
}: {
  host: VoiceOverHost;
  onReady: (control: VoiceOverControl | null) => void;
}) {
  const [state, setState] = useState<TakeState>({ kind: "idle" });
  const [prefs, setPrefs] = useState<TakePrefs>(DEFAULT_TAKE_PREFS);
  const [access, setAccess] = useState<MicrophoneAccess>("granted");
  const accessRef = useRef(access);
  accessRef.current = access;
  const [notice, setNotice] = useState<string | null>(null);
  const hostRef = useRef(host);
  hostRef.current = host;
  const prefsRef = useRef(prefs);
  prefsRef.current = prefs;
  const microphone = useRef<string | null>(null);
  const takes = useRef<VoiceOverTakes | null>(null);
  const prefsFor = useRef<TakePrefs | null>(null);
  const listeners = useRef(new Set<(state: TakeState) => void>());

  const say = (text: string) => {
    if (text === "") return;
    setNotice(text);
    setTimeout(() => setNotice((now) => (now === text ? null : now)), NOTICE_MS);
  };

  takes.current ??= new VoiceOverTakes({
    recordingId: () => hostRef.current.recordingId,
    playhead: () => hostRef.current.playhead(),
    sounds: () => hostRef.current.sounds(),
    microphone: () => microphone.current,
    prefs: () => prefsFor.current ?? prefsRef.current,
    startRecorder: (fileName, deviceId) => voiceOver.start(fileName, deviceId),
    stopRecorder: (keep) => voiceOver.stop(keep),
    play: (from, silence) => hostRef.current.play(from, silence),
    pause: () => hostRef.current.pause(),
    keep: (sound, replacesId) => hostRef.current.keep(sound, replacesId),
    notice: say,
    announce: (recording) => void emit(VOICE_OVER_TAKE_EVENT, { recording }).catch(() => undefined),
    now: () => performance.now(),
    every: (ms, tick) => {
      const timer = setInterval(tick, ms);
      return () => clearInterval(timer);
    },
    newId: () => newSoundId(Date.now()),
    log: (line) => writeLog(LogLevel.Info, line),
    wallClock: () => Date.now(),
    onChange: (changed) => {
      setState(changed);
      for (const listener of [...listeners.current]) listener(changed);
    },
  });

  const checkAccess = async () => setAccess(microphoneAccess(await permissions.status().catch(() => null)));

  // The microphones present now and the one the capture preferences choose; null while unknown.
  const [microphones, setMicrophones] = useState<CaptureDevice[] | null>(null);
  const [storedMicId, setStoredMicId] = useState<string | undefined>(undefined);
  const listMicrophones = async () => {
    const [devices, capturePrefs] = await Promise.all([
      capture.devices().then(readDeviceLists, () => null),
      loadCapturePrefs().catch(() => null),
    ]);
    const stored = capturePrefs?.microphone.id;
    setStoredMicId(stored);
    setMicrophones(devices?.microphones ?? null);
    // The stored device when it is there (or when the list is unknown); otherwise the default (null).
    const listed = devices === null || devices.microphones.some((d) => d.id === stored);
    microphone.current = stored !== undefined && stored !== "" && listed ? stored : null;
  };

  const open = async (replaceId: string | null = null) => {
    const [conditions] = await Promise.all([takeConditions(), listMicrophones()]);
    // The person's own take uses the bar's switches again.
    if (takes.current!.state.kind === "idle") prefsFor.current = null;
    const refusal = takes.current!.open({ replaceId, ...conditions, exportRuns: hostRef.current.exportRuns() });
    if (refusal !== null) return say(refusal);
    void checkAccess();
  };

  /** Another microphone picked in the bar: the capture preferences keep it for recordings too. */
  const chooseMicrophone = async (id: string) => {
    setStoredMicId(id);
    microphone.current = id || null;
    const capturePrefs = await loadCapturePrefs().catch(() => null);
    if (capturePrefs)
      await saveCapturePrefs({ ...capturePrefs, microphone: { ...capturePrefs.microphone, id } }).catch(
        () => undefined,
      );
  };

  useEffect(() => {
    const t = takes.current!;
    onReady({
      open: (replaceId) => void open(replaceId),
      recordAgain: (sound) => {
        if (t.state.kind === "counting" || t.state.kind === "recording") return;
        hostRef.current.pause();
        hostRef.current.seek(sound.startMs);
        void open(sound.id);
      },
      playbackEnded: () => t.playbackEnded(),
      takes: t,
      prefs: () => prefsRef.current,
      usePrefs: (chosen) => void (prefsFor.current = chosen),
      watch: (listener) => {
        listeners.current.add(listener);
        return () => void listeners.current.delete(listener);
      },
    });
    void kv.local.get(VOICE_OVER_PREFS_KEY).then(
      (stored) => setPrefs(readTakePrefs(stored[VOICE_OVER_PREFS_KEY])),
      () => undefined,
    );
    const unlisten = voiceOver.onEnded(() => t.ended());
    const onKey = (event: KeyboardEvent) => {
      if (opensBar(event)) {
        event.preventDefault();
        event.stopImmediatePropagation();
        if (t.state.kind === "idle") void open();
        return;
      }
      if (t.state.kind === "idle" || typing(event.target) || event.key === "Tab") return;
      if (event.key !== " " && event.key !== "Escape") return;
      event.preventDefault();
      event.stopImmediatePropagation();
      if (event.key === "Escape") t.escape();
      else if (!event.repeat && (t.state.kind !== "ready" || accessRef.current === "granted")) t.space();
    };
    window.addEventListener("keydown", onKey, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      void Promise.resolve(unlisten).then((stop) => stop?.());
      onReady(null);
      // A take running when the editor goes away is thrown away.
      t.close();
    };
  }, []);

  // The bar lists the microphones again whenever the window gains focus (one may have been plugged in).
  const barOpen = state.kind !== "idle";
  useEffect(() => {
    if (!barOpen) return;
    const refresh = () => void listMicrophones();
    window.addEventListener("focus", refresh);
    return () => window.removeEventListener("focus", refresh);
  }, [barOpen]);

  const chosen = chooseDevice({ on: true, id: storedMicId }, microphones, NO_MICROPHONE_LABEL);
  const meter = useMicMeter(barOpen && access === "granted" && chosen.device !== null, chosen.device?.id || null);

  const choose = (changes: Partial<TakePrefs>) => {
    const next = { ...prefsRef.current, ...changes };
    setPrefs(next);
    void kv.local.set({ [VOICE_OVER_PREFS_KEY]: next }).catch(() => undefined);
  };

  const t = takes.current;
  const noticeLine = notice !== null && (
    <p class="voice-over-notice" role="status">
      {notice}
    </p>
  );
  if (state.kind === "idle") return noticeLine || null;
  const live = state.kind === "recording";
  const held = access !== "granted" ? MICROPHONE_ACCESS[access] : null;
  return (
    <div class="voice-over-bar" role="toolbar" aria-label="Voice-over">
      {held !== null ? (
        <div class="voice-over-access" role="note">
          <strong>{held.title}</strong> <span>{held.body}</span>
          {access === "notDetermined" && (
            <button type="button" onClick={() => void permissions.request("microphone").then(checkAccess, checkAccess)}>
              Allow
            </button>
          )}
          {access === "denied" && (
            <button type="button" onClick={() => void permissions.openSettings("microphone").catch(() => undefined)}>
              Open privacy settings
            </button>
          )}
        </div>
      ) : (
        <>
          {state.kind === "ready" && (
            <button type="button" class="voice-over-record" onClick={() => t.record()}>
              Record
            </button>
          )}
          {state.kind === "counting" && (
            <span class="voice-over-count" aria-live="assertive" aria-label={`Count ${state.count}`}>
              {state.count}
            </span>
          )}
          {live && (
            <>
              <span class="voice-over-live" aria-label="Take time">
                {state.live ? `● ${seconds(state.elapsedMs)}` : "…"}
              </span>
              <button type="button" title={TEXTS.keep} aria-label={TEXTS.keep} onClick={() => void t.keep()}>
                Stop
              </button>
              <button type="button" title={TEXTS.discard} aria-label={TEXTS.discard} onClick={() => void t.discard()}>
                Discard
              </button>
            </>
          )}
          {state.kind === "counting" && (
            <button type="button" title={TEXTS.cancelCount} aria-label={TEXTS.cancelCount} onClick={() => t.escape()}>
              Cancel
            </button>
          )}
        </>
      )}
      <label class="voice-over-microphone">
        {MICROPHONE_LABEL}
        <select
          value={chosen.device?.id ?? ""}
          disabled={state.kind !== "ready" || microphones === null || microphones.length === 0}
          onChange={(e) => void chooseMicrophone(e.currentTarget.value)}
        >
          {microphones === null || chosen.device === null ? (
            <option value="">{chosen.label}</option>
          ) : (
            microphones.map((device) => (
              <option key={device.id} value={device.id}>
                {device.name}
              </option>
            ))
          )}
        </select>
      </label>
      {meter.state !== null && (
        <span
          class="voice-over-level"
          role="meter"
          aria-label="Microphone level"
          aria-valuemin={0}
          aria-valuemax={1}
          aria-valuenow={meter.state.level}
        >
          <MeterBars state={meter.state} />
        </span>
      )}
      <MeterMessage meter={meter} />
      <label>
        <input
          type="checkbox"
          checked={prefs.countIn}
          disabled={state.kind !== "ready"}
          onChange={(e) => choose({ countIn: e.currentTarget.checked })}
        />
        {TEXTS.countIn}
      </label>
      <label title={TEXTS.hearVideoHint}>
        <input
          type="checkbox"
          checked={prefs.hearVideo}
          disabled={state.kind !== "ready"}
          onChange={(e) => choose({ hearVideo: e.currentTarget.checked })}
        />
        {TEXTS.hearVideo}
      </label>
      <span class="voice-over-hint">{t.hint()}</span>
      {state.kind === "ready" && (
        <button type="button" title={TEXTS.close} aria-label={TEXTS.close} onClick={() => t.close()}>
          Close
        </button>
      )}
      {noticeLine}
    </div>
  );
}
