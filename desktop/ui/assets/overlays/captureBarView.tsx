// The all-in-one picker's bars: the capture bar under the selection, and the recording set-up bar that
// opens above it.
import { useEffect, useRef, useState } from "preact/hooks";

import type { CapturePrefs } from "../capture/capturePrefs";
import { chooseDevice, type DeviceLists } from "../capture/devices";
import { showContextMenu, type MenuEntry } from "../runtime/menus";
import {
  BAR_TEXTS,
  RATIO_PRESETS,
  SIZE_PRESETS,
  keptInside,
  sizeDigits,
  type BarState,
  type RatioId,
} from "./captureBar";
import type { Frame } from "./query";

const checked = (on: boolean, label: string) => (on ? `✓ ${label}` : label);

function SizeField({ label, value, apply }: { label: string; value: number | null; apply: (text: string) => void }) {
  const [text, setText] = useState(value === null ? "" : String(Math.round(value)));
  const editing = useRef(false);
  useEffect(() => {
    if (!editing.current) setText(value === null ? "" : String(Math.round(value)));
  }, [value]);
  const commit = () => {
    editing.current = false;
    if (text !== "") apply(text);
  };
  return (
    <input
      class="ov-field"
      aria-label={label}
      inputMode="numeric"
      value={text}
      onFocus={() => (editing.current = true)}
      onInput={(event) => {
        const kept = sizeDigits(event.currentTarget.value);
        event.currentTarget.value = kept;
        setText(kept);
      }}
      onKeyDown={(event) => {
        if (event.key === "Enter") {
          event.preventDefault();
          commit();
        }
      }}
      onBlur={commit}
    />
  );
}

export interface CaptureBarProps {
  state: BarState;
  selection: Frame | null;
  ratio: RatioId;
  showFields: boolean;
  capturing: boolean;
  screenshotEnabled: boolean;
  setupOpen: boolean;
  bottom: number;
  onWidth: (text: string) => void;
  onHeight: (text: string) => void;
  onSwap: () => void;
  onRatio: (id: RatioId) => void;
  onSize: (size: { width: number; height: number }) => void;
  onFullscreen: () => void;
  onWindow: () => void;
  onScrolling: () => void;
  onRecord: () => void;
  onCancel: () => void;
  onScreenshot: () => void;
}

/** A bar that the grip moves, kept inside the window. */
function useMovable() {
  const [offset, setOffset] = useState({ x: 0, y: 0 });
  const bar = useRef<HTMLDivElement>(null);
  const start = (event: PointerEvent) => {
    const element = bar.current;
    if (!element || event.button !== 0) return;
    event.preventDefault();
    const box = element.getBoundingClientRect();
    const rest = { x: box.left - offset.x, y: box.top - offset.y, width: box.width, height: box.height };
    const from = { x: event.clientX - offset.x, y: event.clientY - offset.y };
    const move = (moved: PointerEvent) => {
      const size = { width: window.innerWidth, height: window.innerHeight };
      setOffset(keptInside({ x: moved.clientX - from.x, y: moved.clientY - from.y }, rest, size));
    };
    const stop = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", stop);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", stop);
  };
  return { offset, bar, start };
}

export function CaptureBar(props: CaptureBarProps) {
  const { offset, bar, start } = useMovable();
  const preset = RATIO_PRESETS.find((p) => p.id === props.ratio) ?? RATIO_PRESETS[0];
  const sizeMenu = () => {
    const entries: MenuEntry[] = RATIO_PRESETS.map((p) => ({
      label: checked(p.id === props.ratio, p.label),
      action: () => props.onRatio(p.id),
    }));
    entries.push("separator");
    for (const size of SIZE_PRESETS) entries.push({ label: size.label, action: () => props.onSize(size) });
    void showContextMenu(entries);
  };
  return (
    <div
      ref={bar}
      class="ov-bar ov-capture-bar"
      role="toolbar"
      style={{ bottom: props.bottom, transform: `translate(calc(-50% + ${offset.x}px), ${offset.y}px)` }}
      onPointerDown={(event) => event.stopPropagation()}
    >
      <span class="ov-grip" title={BAR_TEXTS.grip} aria-label={BAR_TEXTS.grip} onPointerDown={start}>
        ⠿
      </span>
      {props.state.status && (
        <span class={props.state.status.warn ? "ov-status ov-warn" : "ov-status"} role="status">
          {props.state.status.text}
        </span>
      )}
      <button title={BAR_TEXTS.fullscreenTitle} disabled={props.capturing} onClick={props.onFullscreen}>
        {BAR_TEXTS.fullscreen}
      </button>
      <button title={BAR_TEXTS.windowTitle} disabled={props.capturing} onClick={props.onWindow}>
        {BAR_TEXTS.window}
      </button>
      <button
        title={props.state.scrolling.title}
        disabled={!props.state.scrolling.enabled || props.capturing}
        onClick={props.onScrolling}
      >
        {BAR_TEXTS.scrolling}
      </button>
      <button
        title={props.state.record.title}
        aria-pressed={props.setupOpen}
        disabled={!props.state.record.enabled || props.capturing}
        onClick={props.onRecord}
      >
        {BAR_TEXTS.record}
      </button>
      {props.showFields && (
        <>
          <SizeField label={BAR_TEXTS.width} value={props.selection?.width ?? null} apply={props.onWidth} />
          <button class="ov-icon" title={BAR_TEXTS.swap} aria-label={BAR_TEXTS.swap} onClick={props.onSwap}>
            ⇄
          </button>
          <SizeField label={BAR_TEXTS.height} value={props.selection?.height ?? null} apply={props.onHeight} />
        </>
      )}
      <button onClick={sizeMenu}>{`Size: ${preset.label}`}</button>
      <button onClick={props.onCancel}>{BAR_TEXTS.cancel}</button>
      <button class="ov-confirm" disabled={!props.screenshotEnabled || props.capturing} onClick={props.onScreenshot}>
        {BAR_TEXTS.screenshot} ↩
      </button>
    </div>
  );
}

export const SETUP_TEXTS = {
  microphone: "Microphone",
  chooseMicrophone: "Choose a microphone",
  noMicrophone: "No mic is connected.",
  systemAudio: "System audio",
  camera: "Camera",
  chooseCamera: "Choose a camera",
  noCamera: "No cam is connected.",
  full: "Full — every pixel",
  standard: "Standard — smaller files",
  record: "Record Video",
  starting: "Starting…",
};

export interface SetupBarProps {
  prefs: CapturePrefs;
  devices: DeviceLists | null;
  starting: boolean;
  bottom: number;
  change: (change: (prefs: CapturePrefs) => CapturePrefs) => void;
  onRecord: () => void;
}

/** The recording set-up above the capture bar; every change is stored at once. */
export function RecordSetupBar({ prefs, devices, starting, bottom, change, onRecord }: SetupBarProps) {
  const microphone = chooseDevice(prefs.microphone, devices?.microphones ?? null, SETUP_TEXTS.noMicrophone);
  const camera = chooseDevice(prefs.camera, devices?.cameras ?? null, SETUP_TEXTS.noCamera);
  const deviceMenu = (kind: "microphone" | "camera", title: string) => {
    const list = (kind === "microphone" ? devices?.microphones : devices?.cameras) ?? [];
    const chosen = (kind === "microphone" ? microphone : camera).device?.id;
    const entries: MenuEntry[] = [{ label: title, enabled: false, action: () => undefined }, "separator"];
    for (const device of list) {
      entries.push({
        label: checked(device.id === chosen, device.name),
        action: () => change((p) => ({ ...p, [kind]: { on: true, id: device.id } })),
      });
    }
    void showContextMenu(entries);
  };
  const resolution = prefs.recordingResolution === "standard" ? "Standard" : "Full";
  const resolutionMenu = () =>
    void showContextMenu([
      {
        label: checked(resolution === "Full", SETUP_TEXTS.full),
        action: () => change((p) => ({ ...p, recordingResolution: "retina" })),
      },
      {
        label: checked(resolution === "Standard", SETUP_TEXTS.standard),
        action: () => change((p) => ({ ...p, recordingResolution: "standard" })),
      },
    ]);
  const toggle = (kind: "microphone" | "camera") => change((p) => ({ ...p, [kind]: { ...p[kind], on: !p[kind].on } }));
  return (
    <div
      class="ov-bar ov-setup-bar"
      role="toolbar"
      aria-label="Recording set-up"
      style={{ bottom }}
      onPointerDown={(event) => event.stopPropagation()}
    >
      <button
        role="switch"
        aria-checked={prefs.microphone.on}
        title={`${SETUP_TEXTS.microphone}: ${microphone.label}`}
        onClick={() => toggle("microphone")}
      >
        {SETUP_TEXTS.microphone}
      </button>
      {(devices?.microphones.length ?? 0) >= 2 && (
        <button
          class="ov-icon"
          aria-label={SETUP_TEXTS.chooseMicrophone}
          title={SETUP_TEXTS.chooseMicrophone}
          onClick={() => deviceMenu("microphone", SETUP_TEXTS.chooseMicrophone)}
        >
          ▾
        </button>
      )}
      <button
        role="switch"
        aria-checked={prefs.systemAudio.on}
        onClick={() => change((p) => ({ ...p, systemAudio: { on: !p.systemAudio.on, chosen: true } }))}
      >
        {SETUP_TEXTS.systemAudio}
      </button>
      <button
        role="switch"
        aria-checked={prefs.camera.on}
        title={`${SETUP_TEXTS.camera}: ${camera.label}`}
        onClick={() => toggle("camera")}
      >
        {SETUP_TEXTS.camera}
      </button>
      {(devices?.cameras.length ?? 0) >= 1 && (
        <button
          class="ov-icon"
          aria-label={SETUP_TEXTS.chooseCamera}
          title={SETUP_TEXTS.chooseCamera}
          onClick={() => deviceMenu("camera", SETUP_TEXTS.chooseCamera)}
        >
          ▾
        </button>
      )}
      <button onClick={resolutionMenu}>{`Resolution: ${resolution}`}</button>
      <button class="ov-confirm ov-rec" disabled={starting} onClick={onRecord}>
        {starting ? SETUP_TEXTS.starting : `${SETUP_TEXTS.record} ↩`}
      </button>
    </div>
  );
}
