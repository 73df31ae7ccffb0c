// Home's smaller pieces that follow the system: the microphone meter, the low-input notice, the
// notifications notice and the camera preview's shape. The recorder reuses the meter and the notice.
import { Circle, Square, X } from "lucide-preact";
import { useEffect, useRef, useState } from "preact/hooks";

import type { DeviceChoice } from "../capture/capturePrefs";
import { chooseDevice, type CaptureDevice } from "../capture/devices";
import type { Sources } from "../capture/useSources";
import { useDisposables } from "../runtime/disposables";
import { kv } from "../runtime/kv";
import { capture, errorText, notify, windows } from "../runtime/os";

export const NOTIFY_OFF_DISMISSED_KEY = "vestrolux_notify_off_dismissed";
export const MIC_NOTICE_HIDDEN_KEY = "vestrolux_mic_input_notice_hidden";
export const BUBBLE_SHAPE_KEY = "vestrolux_camera_bubble_shape";

// ---- microphone meter ----

export const METER_POLL_MS = 50;
export const PEAK_HOLD_MS = 900;
export const SILENT_AFTER_MS = 2_500;
export const SILENCE_LEVEL = 0.02;
export const TOO_LOUD = 0.89;
export const BARS = 12;

export const NOTHING_REACHING = "Nothing is reaching this microphone.";
export const TOO_LOUD_TEXT = "Too loud — this will distort. Move back, or turn the input down.";
export const NOT_OPENED = "This microphone could not be opened.";

export interface MeterState {
  level: number;
  peak: number;
  peakAt: number;
  silentMs: number;
  at: number;
}

export const METER_START = (now: number): MeterState => ({ level: 0, peak: 0, peakAt: now, silentMs: 0, at: now });

const clamp = (value: number) => (Number.isFinite(value) ? Math.min(1, Math.max(0, value)) : 0);

/** One reading folded into the meter: a fast rise, a slow fall, a held peak and the silence so far. */
export function meterStep(state: MeterState, reading: number, now: number): MeterState {
  const value = clamp(reading);
  const level = value > state.level ? value : state.level * 0.82 + value * 0.18;
  const freshPeak = value >= state.peak || now - state.peakAt > PEAK_HOLD_MS;
  const silentMs = value > SILENCE_LEVEL ? 0 : state.silentMs + Math.max(0, now - state.at);
  return {
    level,
    peak: freshPeak ? value : state.peak,
    peakAt: freshPeak ? now : state.peakAt,
    silentMs,
    at: now,
  };
}

export const litBars = (level: number) => Math.round(Math.sqrt(clamp(level)) * BARS);

export function meterMessage(state: MeterState): { text: string; tone: "warning" | "danger" } | null {
  if (state.silentMs >= SILENT_AFTER_MS) return { text: NOTHING_REACHING, tone: "warning" };
  if (state.peak >= TOO_LOUD) return { text: TOO_LOUD_TEXT, tone: "danger" };
  return null;
}

function readLevel(answer: unknown): number {
  if (typeof answer === "number") return answer;
  const level = (answer as { level?: unknown } | null)?.level;
  return typeof level === "number" ? level : 0;
}

function useWindowActive(): boolean {
  const read = () => document.visibilityState !== "hidden" && document.hasFocus();
  const [active, setActive] = useState(read);
  useDisposables((bag) => {
    const update = () => setActive(read());
    bag.listen(window, "focus", update);
    bag.listen(window, "blur", update);
    bag.listen(document, "visibilitychange", update);
  }, []);
  return active;
}

export interface MeterView {
  state: MeterState | null;
  failed: boolean;
}

/**
 * Meters the microphone while `on` and the window is focused and showing. A failed start stays
 * failed until the microphone is switched off and on again (`on` goes false first).
 */
export function useMicMeter(on: boolean, deviceId: string | null, now: () => number = Date.now): MeterView {
  const active = useWindowActive();
  const [state, setState] = useState<MeterState | null>(null);
  const [failed, setFailed] = useState(false);

  useEffect(() => {
    if (!on) setFailed(false);
  }, [on]);

  const running = on && active && !failed;
  useEffect(() => {
    if (!running) return;
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let current = METER_START(now());
    const poll = async () => {
      if (!live) return;
      try {
        const reading = readLevel(await capture.micMeter.level());
        if (!live) return;
        current = meterStep(current, reading, now());
        setState(current);
      } catch {
        // one missed reading; the next one follows
      }
      if (live) timer = setTimeout(() => void poll(), METER_POLL_MS);
    };
    void (async () => {
      try {
        await capture.micMeter.start(deviceId);
      } catch {
        if (live) setFailed(true);
        return;
      }
      if (live) void poll();
    })();
    return () => {
      live = false;
      clearTimeout(timer);
      setState(null);
      void capture.micMeter.stop().catch(() => undefined);
    };
  }, [running, deviceId]);

  return { state, failed };
}

export interface Microphone {
  /** Null while the devices load. */
  microphones: CaptureDevice[] | null;
  micId: string | null;
  /** The microphone is on, present and allowed, and the window wants it metered now. */
  metering: boolean;
  meter: MeterView;
}

/** The microphone a capture window shows: the device the stored choice means, and its meter. */
export function useMicrophone(choice: DeviceChoice, sources: Sources, wanted: boolean): Microphone {
  const microphones = sources.devices?.microphones ?? null;
  const device = chooseDevice(choice, microphones, "").device;
  const granted = sources.permissions === null || sources.permissions.microphone === "granted";
  const metering = wanted && choice.on && device !== null && granted;
  const micId = device?.id || null;
  const meter = useMicMeter(metering, micId);
  return { microphones, micId, metering, meter };
}

export function MeterBars({ state }: { state: MeterState }) {
  const lit = litBars(state.level);
  const peakBar = litBars(state.peak);
  return (
    <span class="meter" aria-hidden="true">
      {Array.from({ length: BARS }, (_, i) => {
        const n = i + 1;
        const colour = n >= 11 ? "red" : n >= 9 ? "amber" : "green";
        const shown = n <= lit ? " lit" : n === peakBar ? " peak" : "";
        return <span key={n} class={`bar ${colour}${shown}`} style={{ height: `${30 + (70 * i) / (BARS - 1)}%` }} />;
      })}
    </span>
  );
}

export function MeterMessage({ meter }: { meter: MeterView }) {
  if (meter.failed) return <p class="notice info">{NOT_OPENED}</p>;
  const message = meter.state ? meterMessage(meter.state) : null;
  if (!message) return null;
  return (
    <p class={`notice ${message.tone}`} role="status">
      {message.text}
    </p>
  );
}

// ---- low microphone input ----

export const LOW_INPUT = 0.4;
export const TURN_UP_TO = 0.75;

export const inputNoticeText = (volume: number) => `Microphone input is at ${Math.round(volume * 100)}%.`;

const withStop = (text: string) => (/[.!?]$/.test(text) ? text : `${text}.`);

/** The input volume notice: read while `on` (again on focus); hidden for devices the person dismissed. */
export function LowInputNotice({ on, deviceId }: { on: boolean; deviceId: string | null }) {
  const [volume, setVolume] = useState<number | null>(null);
  const [hidden, setHidden] = useState<string[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [focus, setFocus] = useState(0);
  const key = deviceId ?? "default";

  useEffect(() => {
    const onFocus = () => setFocus((n) => n + 1);
    window.addEventListener("focus", onFocus);
    void kv.local
      .get(MIC_NOTICE_HIDDEN_KEY)
      .then((stored) => {
        const list = stored[MIC_NOTICE_HIDDEN_KEY];
        setHidden(Array.isArray(list) ? list.filter((v): v is string => typeof v === "string") : []);
      })
      .catch(() => setHidden([]));
    return () => window.removeEventListener("focus", onFocus);
  }, []);

  const read = async () => {
    try {
      const value = await capture.micInputVolume(deviceId);
      setVolume(typeof value === "number" && Number.isFinite(value) ? value : null);
    } catch {
      setVolume(null);
    }
  };

  useEffect(() => {
    if (!on) {
      setVolume(null);
      return;
    }
    void read();
  }, [on, deviceId, focus]);

  if (!on || hidden === null || hidden.includes(key) || volume === null || volume >= LOW_INPUT) return null;

  const turnUp = async () => {
    setError(null);
    try {
      await capture.setMicInputVolume(TURN_UP_TO, deviceId);
      await read();
    } catch (failure) {
      setError(withStop(errorText(failure) || "The microphone could not be turned up"));
    }
  };
  const notNow = async () => {
    const next = [...hidden, key];
    setHidden(next);
    await kv.local.set({ [MIC_NOTICE_HIDDEN_KEY]: next }).catch(() => undefined);
  };

  return (
    <div class="notice warning" role="group" aria-label="Microphone input">
      <span class="notice-text">
        <strong>{inputNoticeText(volume)}</strong> Your voice will record quietly.
      </span>
      {error && (
        <span class="notice-error" role="alert">
          {error}
        </span>
      )}
      <span class="notice-actions">
        <button type="button" class="button small" onClick={() => void turnUp()}>
          Turn up
        </button>
        <button type="button" class="link-button" onClick={() => void notNow()}>
          Not now
        </button>
      </span>
    </div>
  );
}

// ---- notices the person closes for good ----

/**
 * A notice's Close button: the notice hides at once and stays closed, the choice kept as `true`
 * under `storeKey` (a failure to store it only means the notice may show again next time).
 */
export function DismissButton({ storeKey, onDismiss }: { storeKey: string; onDismiss: () => void }) {
  return (
    <button
      type="button"
      class="icon-button"
      aria-label="Close"
      onClick={() => {
        onDismiss();
        void kv.local.set({ [storeKey]: true }).catch(() => undefined);
      }}
    >
      <X size={14} aria-hidden="true" />
    </button>
  );
}

// ---- notifications ----

/** The notifications state as home reads it; a failure counts as granted. */
async function notifyState(): Promise<string> {
  try {
    const value = await notify.permission();
    return typeof value === "string" ? value : "granted";
  } catch {
    return "granted";
  }
}

export function NotifyNotice() {
  const [state, setState] = useState<string>("granted");
  const [dismissed, setDismissed] = useState(true);
  const asking = useRef(false);

  useEffect(() => {
    let live = true;
    const check = async () => {
      const read = await notifyState();
      if (!live) return;
      setState(read);
      if (read !== "notDetermined" || asking.current) return;
      const permissionsOpen = await windows.isOpen("permissions").catch(() => false);
      if (permissionsOpen || !live) return;
      asking.current = true;
      try {
        await notify.request();
      } catch {
        // asked again on the next focus
      } finally {
        asking.current = false;
      }
      if (live) setState(await notifyState());
    };
    void kv.local
      .get(NOTIFY_OFF_DISMISSED_KEY)
      .then((stored) => live && setDismissed(stored[NOTIFY_OFF_DISMISSED_KEY] === true))
      .catch(() => live && setDismissed(false));
    void check();
    const onFocus = () => void check();
    window.addEventListener("focus", onFocus);
    return () => {
      live = false;
      window.removeEventListener("focus", onFocus);
    };
  }, []);

  if (state !== "denied" || dismissed) return null;
  return (
    <div class="notice info" role="group" aria-label="Notifications">
      <span class="notice-text">
        Notifications are off, so Vestrolux can't tell you when an export or upload finishes.
      </span>
      <span class="notice-actions">
        <button type="button" class="link-button" onClick={() => void notify.openSettings().catch(() => undefined)}>
          Open Notification Settings
        </button>
        <DismissButton storeKey={NOTIFY_OFF_DISMISSED_KEY} onDismiss={() => setDismissed(true)} />
      </span>
    </div>
  );
}

// ---- camera preview shape ----

export type BubbleShape = "circle" | "square";

export function shapeLabel(shape: BubbleShape): string {
  return shape === "circle" ? "Camera preview: round. Make it square" : "Camera preview: square. Make it round";
}

export function CameraShapeButton({ disabled }: { disabled: boolean }) {
  const [shape, setShape] = useState<BubbleShape>("circle");
  useEffect(() => {
    void kv.local
      .get(BUBBLE_SHAPE_KEY)
      .then((stored) => setShape(stored[BUBBLE_SHAPE_KEY] === "square" ? "square" : "circle"))
      .catch(() => undefined);
  }, []);
  const toggle = () => {
    const next: BubbleShape = shape === "circle" ? "square" : "circle";
    setShape(next);
    void kv.local.set({ [BUBBLE_SHAPE_KEY]: next }).catch(() => undefined);
  };
  const Icon = shape === "circle" ? Circle : Square;
  return (
    <button
      type="button"
      class="icon-button"
      aria-label={shapeLabel(shape)}
      title={disabled ? "Turn the camera on to choose the shape of its preview" : shapeLabel(shape)}
      disabled={disabled}
      onClick={toggle}
    >
      <Icon size={14} aria-hidden="true" />
    </button>
  );
}
