// Opening the person's camera (and microphone) in the web view, by the devices the core lists.
import { capture } from "../runtime/os";
import {
  CameraNameError,
  askedQuality,
  findWebDevice,
  needsLargestSize,
  notFoundText,
  quality,
  type CameraQuality,
  type QualityId,
  type Size,
} from "./cameraOpen";
import { readDeviceLists, type CaptureDevice } from "./devices";

export interface CameraRequest {
  cameraId?: string;
  quality: QualityId;
  frameRate: number;
  /** The microphone to record with, when one is wanted. */
  microphone: { id?: string } | null;
}

export interface OpenCamera {
  stream: MediaStream;
  asked: CameraQuality;
  delivered: Size | null;
}

/** The device with the wanted id, else the default, else the first. */
function pick(list: readonly CaptureDevice[], id?: string): CaptureDevice | null {
  return list.find((d) => d.id === id) ?? list.find((d) => d.isDefault) ?? list[0] ?? null;
}

// The largest size a camera gives, learnt once per camera for the page's life.
const largestSizes = new Map<string, Size>();

async function largestSize(device: CaptureDevice | null): Promise<Size | null> {
  if (device?.maxSize) return device.maxSize;
  const key = device?.id ?? "";
  const known = largestSizes.get(key);
  if (known) return known;
  const fhd = quality("fhd");
  const probe = await navigator.mediaDevices.getUserMedia({
    video: { width: { ideal: fhd.width }, height: { ideal: fhd.height } },
  });
  try {
    const track = probe.getVideoTracks()[0];
    const capable = track?.getCapabilities?.();
    const settings = track?.getSettings();
    const width = capable?.width?.max ?? settings?.width;
    const height = capable?.height?.max ?? settings?.height;
    if (!width || !height) return null;
    const size = { width, height };
    largestSizes.set(key, size);
    return size;
  } finally {
    for (const track of probe.getTracks()) track.stop();
  }
}

async function webDevice(kind: "videoinput" | "audioinput", name: string | undefined): Promise<string | undefined> {
  if (name === undefined) return undefined;
  const found = findWebDevice(await navigator.mediaDevices.enumerateDevices(), kind, name);
  if (!found) throw new CameraNameError(notFoundText(kind === "videoinput" ? "camera" : "microphone", name));
  return found.deviceId;
}

function constraints(
  asked: CameraQuality,
  frameRate: number,
  ids: { video?: string; audio?: string },
  exact: boolean,
  audio: boolean,
) {
  const device = (id?: string) => (id === undefined ? {} : { deviceId: exact ? { exact: id } : { ideal: id } });
  return {
    video: {
      width: { ideal: asked.width },
      height: { ideal: asked.height },
      frameRate: { ideal: frameRate },
      ...device(ids.video),
    },
    audio: audio ? { ...device(ids.audio) } : false,
  } satisfies MediaStreamConstraints;
}

/** Opens the camera as the request asks; throws what `openFailureText` reads. */
export async function openCamera(request: CameraRequest): Promise<OpenCamera> {
  const lists = readDeviceLists(await capture.devices().catch(() => null));
  const camera = pick(lists.cameras, request.cameraId);
  const microphone = request.microphone ? pick(lists.microphones, request.microphone.id) : null;
  const asked = needsLargestSize(request.quality)
    ? askedQuality(request.quality, await largestSize(camera).catch(() => null))
    : quality(request.quality);
  const ids = {
    video: await webDevice("videoinput", camera?.name),
    audio: request.microphone ? await webDevice("audioinput", microphone?.name) : undefined,
  };
  const wantsAudio = request.microphone !== null;
  let stream = await navigator.mediaDevices.getUserMedia(constraints(asked, request.frameRate, ids, false, wantsAudio));
  const got = (track: MediaStreamTrack | undefined) => track?.getSettings().deviceId;
  const wrong =
    (ids.video !== undefined && got(stream.getVideoTracks()[0]) !== ids.video) ||
    (ids.audio !== undefined && got(stream.getAudioTracks()[0]) !== ids.audio);
  if (wrong) {
    for (const track of stream.getTracks()) track.stop();
    stream = await navigator.mediaDevices.getUserMedia(constraints(asked, request.frameRate, ids, true, wantsAudio));
  }
  const settings = stream.getVideoTracks()[0]?.getSettings();
  const delivered = settings?.width && settings.height ? { width: settings.width, height: settings.height } : null;
  return { stream, asked, delivered };
}
