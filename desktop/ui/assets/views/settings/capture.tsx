// Capture and Recording: the capture preferences every capturing window shares, edited here.
import { useEffect, useState } from "preact/hooks";

import { CAMERA_QUALITIES, INK_SIZES, SOUND_LABELS, type CapturePrefs } from "../../capture/capturePrefs";
import { chooseDevice, readDeviceLists, type DeviceLists } from "../../capture/devices";
import { useCapturePrefs } from "../../capture/usePrefs";
import { useRecordingStatus } from "../../capture/useRecordingStatus";
import { capture, shortcuts } from "../../runtime/os";
import { words } from "../../runtime/words";
import { DeviceRow } from "../deviceRow";
import { CameraShapeButton, MeterBars, MeterMessage, useMicMeter } from "../homeNotices";
import { Choice, Group, Row, Switch } from "./controls";
import { keysText, readEntries } from "./shortcuts";

export function CaptureSection() {
  const { prefs, update } = useCapturePrefs();
  return (
    <div class="settings-section">
      <Group>
        <Row
          label="Include Vestrolux’s windows"
          description="Off keeps the home, Settings and panels out of every screenshot and recording, and Vestrolux’s own sound out of recordings."
        >
          <Switch
            label="Include Vestrolux’s windows"
            on={prefs.includeOwnWindows}
            onChange={(on) => update((p) => ({ ...p, includeOwnWindows: on }))}
          />
        </Row>
        <Row
          label="Copy to clipboard after capture"
          description="Puts each screenshot on the clipboard as soon as it’s taken — paste it as a file or a picture."
        >
          <Switch
            label="Copy to clipboard after capture"
            on={prefs.copyAfterCapture}
            onChange={(on) => update((p) => ({ ...p, copyAfterCapture: on }))}
          />
        </Row>
      </Group>
    </div>
  );
}

type Quality = (typeof CAMERA_QUALITIES)[number];

const QUALITY_LABELS: Record<Quality, string> = { sd: "480p", hd: "720p", fhd: "1080p", qhd: "1440p", uhd: "4K" };
const QUALITY_SIZE: Record<Quality, [number, number]> = {
  sd: [640, 480],
  hd: [1280, 720],
  fhd: [1920, 1080],
  qhd: [2560, 1440],
  uhd: [3840, 2160],
};

export const QUALITY_NOTES: Record<Quality, string> = {
  sd: "480p — a good choice if the camera is only ever the small bubble face and you want the smallest files. The picture is soft: you will notice if the camera ever fills the frame. 640×480, about 19 MB a minute.",
  hd: "720p — a good choice if you only shoot the camera for the bubble face: the picture is sharp there, and the files stay small. A little soft when the camera fills the frame. 1280×720, about 26 MB a minute.",
  fhd: "1080p — the default, and the safe choice if you are unsure: sharp in the bubble, the editor and the export, and still good when the camera fills the frame. 1920×1080, about 45 MB a minute.",
  qhd: "1440p — worth choosing when the camera fills the frame. A camera without the mode is opened at its best instead, and the picture carries on. 2560×1440, about 75 MB a minute.",
  uhd: "4K — for a camera that truly has 4K and fills the frame, an iPhone as a Continuity Camera for instance. A camera without it is opened at its best. The heaviest files and the slowest exports, and the camera is recorded through the webview's encoder: record a short take before relying on this size. 3840×2160, about 150 MB a minute.",
};

const RESOLUTION_NOTES = {
  retina: "Every pixel of the display: the sharpest recordings, and the largest files and slowest exports.",
  standard: `The display's size before ${words.systemName} scales it: on a display at 150 %, two thirds of the width and height. Smaller files, and exports several times faster. Text is a little softer.`,
};

/** The prefs after switching one default sound; Keypresses also sets the keypress timing. */
export function withSound(prefs: CapturePrefs, sound: keyof typeof SOUND_LABELS, on: boolean): CapturePrefs {
  const next = { ...prefs, automaticSounds: { ...prefs.automaticSounds, [sound]: on } };
  if (sound === "key") next.keyboardTiming = on;
  return next;
}

function useDevices(): DeviceLists | null {
  const [lists, setLists] = useState<DeviceLists | null>(null);
  useEffect(() => {
    const read = () =>
      void capture
        .devices()
        .then((answer) => setLists(readDeviceLists(answer)))
        .catch(() => setLists({ microphones: [], cameras: [] }));
    read();
    window.addEventListener("focus", read);
    return () => window.removeEventListener("focus", read);
  }, []);
  return lists;
}

function useShortcutKeys(): Record<string, string> {
  const [keys, setKeys] = useState<Record<string, string>>({});
  useEffect(() => {
    void shortcuts
      .list()
      .then((answer) => {
        const found: Record<string, string> = {};
        for (const entry of readEntries(answer)) if (entry.keys.length > 0) found[entry.action] = keysText(entry.keys);
        setKeys(found);
      })
      .catch(() => undefined);
  }, []);
  return keys;
}

/** The live drawing description from the drawing shortcuts that have keys. */
export function inkDescription(keys: Record<string, string>): string {
  const parts = [
    keys.draw_pen && `${keys.draw_pen} for a pen`,
    keys.draw_ellipse && `${keys.draw_ellipse} for an ellipse`,
    keys.draw_rect && `${keys.draw_rect} for a rectangle`,
  ].filter((part): part is string => typeof part === "string");
  if (parts.length === 0)
    return `Its shortcuts are off. Choose a drawing tool in ${words.trayMenu} while recording, or set shortcuts in Shortcuts.`;
  return `While recording, hold ${parts.join(", ")}, and drag. Marks fade on screen and open in the studio as annotations.`;
}

export function RecordingSection() {
  const { prefs, update } = useCapturePrefs();
  const devices = useDevices();
  const rec = useRecordingStatus();
  const keys = useShortcutKeys();
  const locked = rec.recording || rec.saving;
  const microphone = chooseDevice(prefs.microphone, devices?.microphones ?? null, "No microphone found");
  const camera = chooseDevice(prefs.camera, devices?.cameras ?? null, "No camera found");
  const [qualityWidth] = QUALITY_SIZE[prefs.cameraQuality];
  const max = camera.device?.maxSize;
  const cameraLimit =
    max && max.width < qualityWidth
      ? `${camera.device?.name || "This camera"} records at up to ${max.width}×${max.height} — that is what will be used.`
      : null;
  const scrollKeys = keys.auto_scroll;

  const microphoneOn = prefs.microphone.on && microphone.device !== null;
  const meter = useMicMeter(microphoneOn && !locked, microphone.device?.id || null);

  return (
    <div class="settings-section">
      <Group title="Devices" note={locked ? "Recording — changes apply to your next recording." : undefined}>
        <div class="settings-devices">
          <DeviceRow
            label="Camera"
            devices={devices?.cameras ?? null}
            choice={prefs.camera}
            none="No camera found"
            locked={locked}
            extra={<CameraShapeButton disabled={!prefs.camera.on || locked} />}
            onChange={(choice) => update((p) => ({ ...p, camera: choice }))}
          />
          <DeviceRow
            label="Microphone"
            devices={devices?.microphones ?? null}
            choice={prefs.microphone}
            none="No microphone found"
            locked={locked}
            extra={meter.state ? <MeterBars state={meter.state} /> : undefined}
            onChange={(choice) => update((p) => ({ ...p, microphone: choice }))}
          />
          {microphoneOn && !locked && <MeterMessage meter={meter} />}
          <div class="device-row">
            <span class="device-label">System audio</span>
            <span class="device-detail">Sound from apps</span>
            <Switch
              label="System audio"
              on={prefs.systemAudio.on}
              disabled={locked}
              onChange={(on) => update((p) => ({ ...p, systemAudio: { on, chosen: true } }))}
            />
          </div>
        </div>
      </Group>
      <Group title="Quality">
        <Row label="Resolution" description={RESOLUTION_NOTES[prefs.recordingResolution]}>
          <Choice
            label="Resolution"
            value={prefs.recordingResolution}
            disabled={locked}
            options={[
              { value: "retina", label: "Full" },
              { value: "standard", label: "Standard" },
            ]}
            onChange={(value) => update((p) => ({ ...p, recordingResolution: value }))}
          />
        </Row>
        <Row label="Camera quality" description={QUALITY_NOTES[prefs.cameraQuality]} warning={cameraLimit}>
          <Choice
            label="Camera quality"
            value={prefs.cameraQuality}
            disabled={locked}
            options={CAMERA_QUALITIES.map((value) => ({ value, label: QUALITY_LABELS[value] }))}
            onChange={(value) => update((p) => ({ ...p, cameraQuality: value }))}
          />
        </Row>
      </Group>
      <Group title="Auto-scroll">
        <Row
          label="Auto-scroll speed"
          description={
            scrollKeys
              ? `Press ${scrollKeys} while recording to scroll the page under the pointer, and again to stop.`
              : `Its shortcut is off. Choose Auto-Scroll in ${words.trayMenu} while recording, or set a shortcut in Shortcuts.`
          }
        >
          <Choice
            label="Auto-scroll speed"
            value={prefs.autoScrollSpeed}
            options={[
              { value: "slow", label: "Slow" },
              { value: "medium", label: "Medium" },
              { value: "fast", label: "Fast" },
            ]}
            onChange={(value) => update((p) => ({ ...p, autoScrollSpeed: value }))}
          />
        </Row>
      </Group>
      <Group title="Default sounds">
        <Row
          label="Add default sounds"
          description="Add these sounds to the Audio track in new recordings. Each sound can be moved, trimmed, muted or deleted in the editor."
        />
        {(Object.keys(SOUND_LABELS) as Array<keyof typeof SOUND_LABELS>).map((sound) => (
          <Row
            key={sound}
            label={SOUND_LABELS[sound]}
            description={
              sound === "key"
                ? "Records only keypress times while recording. No key names or typed text are saved."
                : undefined
            }
          >
            <Switch
              label={`Automatically add ${SOUND_LABELS[sound].toLowerCase()}`}
              on={prefs.automaticSounds[sound]}
              disabled={locked}
              onChange={(on) => update((p) => withSound(p, sound, on))}
            />
          </Row>
        ))}
      </Group>
      <Group title="Live drawing">
        <Row label="Ink colour" description={inkDescription(keys)}>
          <input
            type="color"
            class="settings-colour"
            aria-label="Ink colour"
            value={prefs.liveInk.color.slice(0, 7)}
            onChange={(event) => {
              const color = event.currentTarget.value;
              update((p) => ({ ...p, liveInk: { ...p.liveInk, color } }));
            }}
          />
        </Row>
        <Row label="Ink size" description="For all three tools. You can change any mark afterwards in the studio.">
          <Choice
            label="Ink size"
            value={String(prefs.liveInk.size)}
            options={INK_SIZES.map((size) => ({
              value: String(size.size),
              label: size.name,
              accessible: `Size ${size.size} of 5, ${size.name}`,
            }))}
            onChange={(value) => update((p) => ({ ...p, liveInk: { ...p.liveInk, size: Number(value) } }))}
          />
        </Row>
      </Group>
    </div>
  );
}
