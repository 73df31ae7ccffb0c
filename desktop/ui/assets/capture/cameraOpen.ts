// Opening the person's camera, without the page: which quality is asked of it, which web-view device
// a listed camera is, what a failure says, and the note when the camera gives less than was asked.

export type QualityId = "sd" | "hd" | "fhd" | "qhd" | "uhd";

export interface CameraQuality {
  id: QualityId;
  label: string;
  width: number;
  height: number;
  bitsPerSecond: number;
}

export const QUALITIES: readonly CameraQuality[] = [
  { id: "sd", label: "480p", width: 640, height: 480, bitsPerSecond: 2_500_000 },
  { id: "hd", label: "720p", width: 1280, height: 720, bitsPerSecond: 3_500_000 },
  { id: "fhd", label: "1080p", width: 1920, height: 1080, bitsPerSecond: 6_000_000 },
  { id: "qhd", label: "1440p", width: 2560, height: 1440, bitsPerSecond: 10_000_000 },
  { id: "uhd", label: "4K", width: 3840, height: 2160, bitsPerSecond: 20_000_000 },
];

export interface Size {
  width: number;
  height: number;
}

export function quality(id: QualityId): CameraQuality {
  return QUALITIES.find((q) => q.id === id) ?? QUALITIES[2];
}

/** Qualities above 1080p need the camera's largest size before they are asked. */
export function needsLargestSize(id: QualityId): boolean {
  return id === "qhd" || id === "uhd";
}

/**
 * The quality asked of the camera: the wanted one, or for the two largest the largest quality not
 * above it whose size fits inside the camera's largest size, else 480p.
 */
export function askedQuality(wanted: QualityId, largest: Size | null): CameraQuality {
  const want = quality(wanted);
  if (!needsLargestSize(wanted) || largest === null) return want;
  const fitting = QUALITIES.filter(
    (q) => q.width <= want.width && q.width <= largest.width && q.height <= largest.height,
  );
  return fitting.at(-1) ?? QUALITIES[0];
}

/** The encoder's bit rate: half as much again for a camera faster than 30 frames a second. */
export function bitRate(asked: CameraQuality, framesPerSecond: number): number {
  return framesPerSecond > 30 ? Math.round(asked.bitsPerSecond * 1.5) : asked.bitsPerSecond;
}

/** The note over the picture when the camera gives fewer pixels than were asked. */
export function sizeNote(delivered: Size | null, asked: CameraQuality): { text: string; title: string } | null {
  if (delivered === null || delivered.width * delivered.height >= asked.width * asked.height) return null;
  const size = `${delivered.width}×${delivered.height}`;
  return {
    text: `${size} · ${asked.label} asked`,
    title: `The camera gives ${size} — ${asked.label} was asked. Choose a size the camera has, in Settings → Recording.`,
  };
}

/** A device label as names are compared: no trailing USB ids "(046d:0825)", spaces folded, lower case. */
export function deviceKey(label: string): string {
  return label
    .replace(/\s*\([0-9a-fA-F]{4}:[0-9a-fA-F]{4}\)\s*$/, "")
    .replace(/\s+/g, " ")
    .trim()
    .toLowerCase();
}

export interface WebDevice {
  deviceId: string;
  kind: string;
  label: string;
}

/** The web view's device of that kind whose label names the natively listed device. */
export function findWebDevice(devices: readonly WebDevice[], kind: string, name: string): WebDevice | null {
  const key = deviceKey(name);
  return devices.find((d) => d.kind === kind && deviceKey(d.label) === key) ?? null;
}

export const CAMERA_OFF =
  "Windows has turned the camera off for desktop apps. Turn it on in Settings → Privacy & security → Camera.";
export const NO_CAMERA = "No camera was found.";
export const CAMERA_STOPPED = "The camera stopped. It may have been unplugged or taken by another app.";
export const OPENING = "Opening the camera…";

export const notFoundText = (what: "camera" | "microphone", name: string) =>
  `Vestrolux could not find the ${what} “${name}”.`;

/** What a failure to open the camera says. */
export function openFailureText(error: unknown): string {
  const name = typeof error === "object" && error !== null && "name" in error ? String(error.name) : "";
  if (name === "NotAllowedError" || name === "SecurityError") return CAMERA_OFF;
  if (name === "NotFoundError" || name === "OverconstrainedError") return NO_CAMERA;
  if (error instanceof CameraNameError) return error.message;
  const message =
    typeof error === "object" && error !== null && "message" in error ? String(error.message) : String(error);
  return `The camera could not be opened (${message}).`;
}

/** A listed device the web view does not have; its message is the text shown. */
export class CameraNameError extends Error {}
