// The capture preferences every capturing page shares: one record in the local store, always read
// through `normaliseCapturePrefs`, so anything stored (garbage included) gives a complete record.
import { kv, type StorageChanges } from "../runtime/kv";

export const CAPTURE_PREFS_KEY = "vestrolux_capture_prefs";
export const LEGACY_RECORDING_OPTIONS_KEY = "vestrolux_recording_options";

export type CaptureKind = "screenshot" | "recording";
export type CaptureMode = "display" | "window" | "area" | "scrolling" | "camera";

/** The modes of each kind, in the order the tiles show them. */
export const MODES: Record<CaptureKind, readonly CaptureMode[]> = {
  screenshot: ["display", "window", "area", "scrolling"],
  recording: ["display", "window", "area", "camera"],
};

export const AREA_RATIOS = ["16:9", "4:3", "1:1", "9:16"] as const;
export type AreaRatio = (typeof AREA_RATIOS)[number];
export const CAMERA_QUALITIES = ["sd", "hd", "fhd", "qhd", "uhd"] as const;
export const SCROLL_SPEEDS = ["slow", "medium", "fast"] as const;

/** Stroke thickness by `liveInk.size` (1..5), as a fraction of the recorded surface, with its name. */
export const INK_SIZES = [
  { size: 1, fraction: 0.003, name: "Fine" },
  { size: 2, fraction: 0.006, name: "Thin" },
  { size: 3, fraction: 0.01, name: "Medium" },
  { size: 4, fraction: 0.015, name: "Thick" },
  { size: 5, fraction: 0.022, name: "Bold" },
] as const;

export const SOUND_LABELS = {
  click: "Mouse clicks",
  key: "Keypresses",
  scroll: "Scrolling",
  zoom: "Zoom whoosh",
} as const;

export interface DeviceChoice {
  on: boolean;
  id?: string;
}

export interface Region {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface WindowMemo {
  appName: string;
  title: string;
  /** The window chosen in this run: windows with the same name and title stay apart by it. Never stored. */
  id?: number;
}

export interface AutomaticSounds {
  click: boolean;
  key: boolean;
  scroll: boolean;
  zoom: boolean;
  volume: number;
}

export interface CapturePrefs {
  kind: CaptureKind;
  mode: CaptureMode;
  camera: DeviceChoice;
  microphone: DeviceChoice;
  systemAudio: { on: boolean; chosen?: true };
  includeOwnWindows: boolean;
  keyboardTiming: boolean;
  automaticSounds: AutomaticSounds;
  copyAfterCapture: boolean;
  recordingResolution: "retina" | "standard";
  cameraQuality: (typeof CAMERA_QUALITIES)[number];
  autoScrollSpeed: (typeof SCROLL_SPEEDS)[number];
  liveInk: { color: string; size: number };
  areaRatio?: AreaRatio;
  displayId?: number;
  window?: WindowMemo;
  area?: { displayId: number; region: Region };
}

const TEXT_LIMIT = 300;
const DEFAULT_VOLUME = 0.6;

export function defaultCapturePrefs(): CapturePrefs {
  return {
    kind: "screenshot",
    mode: "display",
    camera: { on: false },
    microphone: { on: true },
    systemAudio: { on: false },
    includeOwnWindows: false,
    keyboardTiming: false,
    automaticSounds: { click: true, key: false, scroll: false, zoom: false, volume: DEFAULT_VOLUME },
    copyAfterCapture: true,
    recordingResolution: "retina",
    cameraQuality: "fhd",
    autoScrollSpeed: "medium",
    liveInk: { color: "#ef4444", size: 2 },
  };
}

type Loose = Record<string, unknown>;

const isObject = (value: unknown): value is Loose =>
  typeof value === "object" && value !== null && !Array.isArray(value);
const cut = (text: string) => text.slice(0, TEXT_LIMIT);
const isWholeAtLeastZero = (value: unknown): value is number => Number.isInteger(value) && (value as number) >= 0;
const isFiniteNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

export function modeAllowed(kind: CaptureKind, mode: unknown): mode is CaptureMode {
  return MODES[kind].includes(mode as CaptureMode);
}

function deviceChoice(value: unknown, fallbackOn: boolean): DeviceChoice {
  const stored = isObject(value) ? value : {};
  const choice: DeviceChoice = { on: typeof stored.on === "boolean" ? stored.on : fallbackOn };
  if (typeof stored.id === "string" && stored.id !== "") choice.id = cut(stored.id);
  return choice;
}

function oneOf<T extends string>(allowed: readonly T[], value: unknown, fallback: T): T {
  return allowed.includes(value as T) ? (value as T) : fallback;
}

function region(value: unknown): Region | null {
  if (!isObject(value)) return null;
  const { x, y, width, height } = value;
  if (![x, y, width, height].every(isFiniteNumber)) return null;
  if ((width as number) <= 0 || (height as number) <= 0) return null;
  return { x: x as number, y: y as number, width: width as number, height: height as number };
}

/** Any stored value to a complete record. */
export function normaliseCapturePrefs(stored: unknown): CapturePrefs {
  const value = isObject(stored) ? stored : {};
  const prefs = defaultCapturePrefs();
  prefs.kind = value.kind === "recording" ? "recording" : "screenshot";
  prefs.mode = modeAllowed(prefs.kind, value.mode) ? value.mode : "display";
  prefs.camera = deviceChoice(value.camera, false);
  prefs.microphone = deviceChoice(value.microphone, true);
  const system = isObject(value.systemAudio) ? value.systemAudio : null;
  if (system && system.chosen === true && typeof system.on === "boolean") {
    prefs.systemAudio = { on: system.on, chosen: true };
  }
  prefs.includeOwnWindows = value.includeOwnWindows === true;

  const storedSounds = isObject(value.automaticSounds) ? value.automaticSounds : null;
  if (storedSounds) {
    const merged: Loose = { ...prefs.automaticSounds, ...storedSounds };
    prefs.automaticSounds = {
      click: merged.click === true,
      key: merged.key === true,
      scroll: merged.scroll === true,
      zoom: merged.zoom === true,
      volume: isFiniteNumber(merged.volume) ? Math.min(1, Math.max(0, merged.volume)) : DEFAULT_VOLUME,
    };
  } else {
    prefs.automaticSounds.key = value.keyboardTiming === true;
  }
  prefs.keyboardTiming = value.keyboardTiming === true || prefs.automaticSounds.key;

  prefs.copyAfterCapture = value.copyAfterCapture !== false;
  prefs.recordingResolution = value.recordingResolution === "standard" ? "standard" : "retina";
  prefs.cameraQuality = oneOf(CAMERA_QUALITIES, value.cameraQuality, "fhd");
  prefs.autoScrollSpeed = oneOf(SCROLL_SPEEDS, value.autoScrollSpeed, "medium");

  const ink = isObject(value.liveInk) ? value.liveInk : {};
  if (typeof ink.color === "string" && /^#([0-9a-f]{3}|[0-9a-f]{6}|[0-9a-f]{8})$/i.test(ink.color)) {
    prefs.liveInk.color = ink.color;
  }
  if (Number.isInteger(ink.size) && (ink.size as number) >= 1 && (ink.size as number) <= 5) {
    prefs.liveInk.size = ink.size as number;
  }

  if (AREA_RATIOS.includes(value.areaRatio as AreaRatio)) prefs.areaRatio = value.areaRatio as AreaRatio;
  if (isWholeAtLeastZero(value.displayId)) prefs.displayId = value.displayId;
  const memo = isObject(value.window) ? value.window : null;
  if (memo && typeof memo.appName === "string" && typeof memo.title === "string") {
    prefs.window = { appName: cut(memo.appName), title: cut(memo.title) };
  }
  const area = isObject(value.area) ? value.area : null;
  const areaRegion = area ? region(area.region) : null;
  if (area && isWholeAtLeastZero(area.displayId) && areaRegion) {
    prefs.area = { displayId: area.displayId, region: areaRegion };
  }
  return prefs;
}

/** The record with another kind; the mode stays when that kind allows it. */
export function withKind(prefs: CapturePrefs, kind: CaptureKind): CapturePrefs {
  return { ...prefs, kind, mode: modeAllowed(kind, prefs.mode) ? prefs.mode : "display" };
}

export async function loadCapturePrefs(): Promise<CapturePrefs> {
  const stored = await kv.local.get(CAPTURE_PREFS_KEY);
  return normaliseCapturePrefs(stored[CAPTURE_PREFS_KEY]);
}

/** Writes the whole record; callers always pass a complete one. */
/**
 * A record read back from the store, keeping the id of the window chosen in this run while the memo
 * still names that window: the store's copy never holds it.
 */
export function withChosenWindow(stored: CapturePrefs, current: CapturePrefs): CapturePrefs {
  const chosen = current.window;
  if (chosen?.id === undefined || !stored.window) return stored;
  if (stored.window.appName !== chosen.appName || stored.window.title !== chosen.title) return stored;
  return { ...stored, window: { ...stored.window, id: chosen.id } };
}

/** The window memo as stored: a window id means nothing in the next run. */
export function storedCapturePrefs(prefs: CapturePrefs): CapturePrefs {
  if (prefs.window?.id === undefined) return prefs;
  return { ...prefs, window: { appName: prefs.window.appName, title: prefs.window.title } };
}

export async function saveCapturePrefs(prefs: CapturePrefs): Promise<void> {
  await kv.local.set({ [CAPTURE_PREFS_KEY]: storedCapturePrefs(prefs) });
}

export function onCapturePrefsChanged(listener: (prefs: CapturePrefs) => void): () => void {
  const watch = (changes: StorageChanges, area: string) => {
    if (area !== "local" || !(CAPTURE_PREFS_KEY in changes)) return;
    listener(normaliseCapturePrefs(changes[CAPTURE_PREFS_KEY]?.newValue));
  };
  kv.onChanged.addListener(watch);
  return () => kv.onChanged.removeListener(watch);
}
