// Which microphone or camera a stored choice means, given the devices present now.
import type { DeviceChoice } from "./capturePrefs";

export interface CaptureDevice {
  id: string;
  name: string;
  isDefault: boolean;
  maxSize?: { width: number; height: number };
}

export interface DeviceLists {
  microphones: CaptureDevice[];
  cameras: CaptureDevice[];
}

export interface ChosenDevice {
  label: string;
  device: CaptureDevice | null;
  /** The list is known and empty. */
  none: boolean;
  /** A device was remembered but is not connected now. */
  unavailable: boolean;
}

export const LOADING_LABEL = "…";

/** `list` is null while the devices load. */
export function chooseDevice(
  stored: DeviceChoice,
  list: readonly CaptureDevice[] | null,
  noneText: string,
): ChosenDevice {
  if (list === null) return { label: LOADING_LABEL, device: null, none: false, unavailable: false };
  if (list.length === 0) return { label: noneText, device: null, none: true, unavailable: false };
  const remembered = stored.id === undefined ? undefined : list.find((d) => d.id === stored.id);
  const device = remembered ?? list.find((d) => d.isDefault) ?? list[0];
  return { label: device.name, device, none: false, unavailable: stored.id !== undefined && !remembered };
}

/** The microphone part of a recording request. */
export function microphoneForRecording(
  stored: DeviceChoice,
  list: readonly CaptureDevice[] | null,
): { microphone: boolean; microphoneId?: string } {
  if (!stored.on || (list !== null && list.length === 0)) return { microphone: false };
  const id = list === null ? stored.id : (chooseDevice(stored, list, "").device?.id ?? undefined);
  return id === undefined ? { microphone: true } : { microphone: true, microphoneId: id };
}

function deviceList(value: unknown): CaptureDevice[] {
  if (!Array.isArray(value)) return [];
  return (value as unknown[]).filter((d): d is CaptureDevice => {
    if (typeof d !== "object" || d === null) return false;
    const device = d as Record<string, unknown>;
    return typeof device.id === "string" && typeof device.name === "string";
  });
}

/** The answer of `capture_devices` as two lists; anything unreadable counts as no devices. */
export function readDeviceLists(answer: unknown): DeviceLists {
  const value = (typeof answer === "object" && answer !== null ? answer : {}) as Record<string, unknown>;
  return { microphones: deviceList(value.microphones), cameras: deviceList(value.cameras) };
}
