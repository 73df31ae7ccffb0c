// What the studio reads for an assistant's recording edit before it can build the steps: the picked
// backdrop picture, the watermark's logo, an added sound (decoded for its length and written beside
// the recording), pictures to place, the zooms the recording's clicks give and the voice's level. Each
// failure is the sentence the assistant hears.
import { overlayPictureName, soundFileName, type VideoDocument } from "../../model/document";
import { readTelemetry } from "../../model/telemetry";
import { assetUrl } from "../../runtime/mediaDirectory";
import { LOGO_UNDECODABLE, LOGO_UNREAD, pageLogoDeps, pickLogo } from "../editor/logo";
import { MEDIA_TYPES, extensionOf } from "../imports/kinds";
import { pickedFiles, type PickedFile } from "../imports/picked";
import { writePieces } from "../imports/write";
import { makeId } from "../video";
import { regeneratedZooms } from "../video/generated";
import { readMediaText } from "../video/Stage";
import { EditRefusal, soundName, STEP_TEXTS, type ReadSound, type StepResources } from "./steps";

export const READ_TEXTS = {
  noClicks:
    "This recording has no clicks to zoom on. Place zooms yourself with zoom segments, or use pointer_hint clicks in the next recording.",
  noVoice: "This recording has no sound to level.",
} as const;

/** The file reads an edit may need; the studio's own unless a test lends its own. */
export interface EditReaders {
  /** A picked file's bytes. */
  bytes: (file: PickedFile) => Promise<ArrayBuffer>;
  /** Whether a data: URL decodes as a picture, and its size when it does. */
  pictureSize: (url: string) => Promise<{ width: number; height: number } | null>;
  /** A sound's length in ms, or null when the bytes hold no sound this studio can decode. */
  soundLength: (bytes: ArrayBuffer) => Promise<number | null>;
  /** Writes a file into the captures folder. */
  write: (name: string, bytes: ArrayBuffer) => Promise<unknown>;
  /** The recording's pointer side file as text, null without one. */
  telemetry: (recordingId: string) => Promise<string | null>;
  /** The recording's voice gain, null when it has no sound to level. */
  voiceGain?: () => Promise<number | null>;
}

async function fetchedBytes(file: PickedFile): Promise<ArrayBuffer> {
  const response = await fetch(assetUrl(file.path));
  if (!response.ok) throw new Error(`status ${response.status}`);
  return response.arrayBuffer();
}

function decodedSize(url: string): Promise<{ width: number; height: number } | null> {
  return new Promise((resolve) => {
    const image = new Image();
    image.onload = () =>
      resolve(image.naturalWidth > 0 ? { width: image.naturalWidth, height: image.naturalHeight } : null);
    image.onerror = () => resolve(null);
    image.src = url;
  });
}

async function decodedSoundLength(bytes: ArrayBuffer): Promise<number | null> {
  const { ALL_FORMATS, BufferSource, Input } = await import("mediabunny");
  const input = new Input({ source: new BufferSource(bytes), formats: ALL_FORMATS });
  try {
    const track = await input.getPrimaryAudioTrack();
    if (track === null || !(await track.canDecode())) return null;
    const seconds = await input.computeDuration();
    return Number.isFinite(seconds) && seconds > 0 ? Math.round(seconds * 1000) : null;
  } catch {
    return null;
  } finally {
    input.dispose?.();
  }
}

export const pageReaders: EditReaders = {
  bytes: fetchedBytes,
  pictureSize: decodedSize,
  soundLength: decodedSoundLength,
  write: (name, bytes) => writePieces(name, bytes),
  telemetry: (recordingId) => readMediaText(`${recordingId}.telemetry.json`),
};

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

function base64(bytes: Uint8Array): string {
  let text = "";
  for (let at = 0; at < bytes.length; at += 0x8000) text += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
  return btoa(text);
}

const pickedOf = (value: unknown): PickedFile | null => pickedFiles([value])[0] ?? null;

/** A picked picture as a data: URL that decodes, with its size; the text when it cannot be had. */
export async function pictureUrl(
  picked: unknown,
  readers: EditReaders,
  text: string,
): Promise<{ url: string; bytes: ArrayBuffer; width: number; height: number }> {
  const file = pickedOf(picked);
  const type = file ? (MEDIA_TYPES[extensionOf(file.name)] ?? "") : "";
  if (!file || !type.startsWith("image/")) throw new EditRefusal(text);
  const bytes = await readers.bytes(file).catch(() => null);
  if (!bytes) throw new EditRefusal(text);
  const url = `data:${type};base64,${base64(new Uint8Array(bytes))}`;
  const size = await readers.pictureSize(url).catch(() => null);
  if (!size) throw new EditRefusal(text);
  return { url, bytes, ...size };
}

/** The logo through the Watermark panel's own checks: at most 512 KB and a picture that decodes. */
async function logoUrl(picked: unknown, readers: EditReaders): Promise<string> {
  const outcome = await pickLogo({
    ...pageLogoDeps,
    pick: async () => [picked],
    read: (path) => readers.bytes({ name: "", bytes: 0, token: "", path }),
    decodes: async (url) => (await readers.pictureSize(url)) !== null,
  });
  if (outcome && "url" in outcome) return outcome.url;
  throw new EditRefusal(outcome && outcome.note !== LOGO_UNREAD ? outcome.note : LOGO_UNDECODABLE);
}

/** The sound read, decoded and written beside the recording under a new id; the audio text when it cannot be. */
export async function addedSound(picked: unknown, doc: VideoDocument, readers: EditReaders): Promise<ReadSound> {
  const file = pickedOf(picked);
  if (!file) throw new EditRefusal(STEP_TEXTS.audio);
  const bytes = await readers.bytes(file).catch(() => null);
  const durationMs = bytes ? await readers.soundLength(bytes).catch(() => null) : null;
  if (!bytes || durationMs === null) throw new EditRefusal(STEP_TEXTS.audio);
  const id = makeId("audio");
  const name = soundFileName(doc.recordingId, { id });
  if (name === null) throw new EditRefusal(STEP_TEXTS.audio);
  await readers.write(name, bytes);
  return { id, name: soundName(file.name), durationMs };
}

/** The pictures an annotate request places, in its order. */
const placedPictures = (edit: Record<string, unknown>): unknown[] =>
  isObject(edit.annotate) && Array.isArray(edit.annotate.add)
    ? (edit.annotate.add as unknown[])
        .filter((item): item is Record<string, unknown> => isObject(item) && item.kind === "picture")
        .map((item) => item.picture)
    : [];

/** The fills of colour clips that name a picture, keyed by where they stand in the request. */
function fillPictures(edit: Record<string, unknown>): [string, unknown][] {
  const timeline = isObject(edit.timeline) ? edit.timeline : {};
  const found: [string, unknown][] = [];
  for (const list of ["colorClips", "clips"])
    for (const [at, item] of (Array.isArray(timeline[list]) ? timeline[list] : []).entries())
      if (isObject(item) && isObject(item.fill) && isObject(item.fill.picked))
        found.push([`${list}.${at}`, item.fill.picked]);
  return found;
}

/** Everything the edit needs read before its steps are built; nothing is written when a read fails first. */
export async function readEditResources(
  edit: Record<string, unknown>,
  doc: VideoDocument,
  readers: EditReaders,
): Promise<StepResources> {
  const resources: StepResources = {};
  const fills = fillPictures(edit);
  if (fills.length > 0) {
    resources.fillPictures = new Map();
    for (const [key, fill] of fills)
      resources.fillPictures.set(key, (await pictureUrl(fill, readers, STEP_TEXTS.wallpaperUnreadable)).url);
  }
  if (isObject(edit.watermarkLogo)) resources.watermarkLogo = await logoUrl(edit.watermarkLogo, readers);
  if (isObject(edit.backdropImage))
    resources.backdropImage = (await pictureUrl(edit.backdropImage, readers, STEP_TEXTS.wallpaperUnreadable)).url;
  const pictures = [];
  for (const picture of placedPictures(edit)) {
    const picked = isObject(picture) ? picture.picked : null;
    const read = await pictureUrl(picked, readers, STEP_TEXTS.picture);
    pictures.push({ read, name: pickedOf(picked)?.name ?? "" });
  }
  if (edit.zoom === "auto") {
    const text = await readers.telemetry(doc.recordingId).catch(() => null);
    const made = regeneratedZooms(doc, readTelemetry(text ?? ""));
    if (!("action" in made) || made.action.type !== "SET_ZOOMS") throw new EditRefusal(READ_TEXTS.noClicks);
    resources.clickZooms = made.action.zooms as StepResources["clickZooms"];
  }
  if (isObject(edit.timeline) && edit.timeline.voiceLevel === true) {
    const gain = readers.voiceGain ? await readers.voiceGain().catch(() => null) : null;
    if (gain === null) throw new EditRefusal(READ_TEXTS.noVoice);
    resources.voiceGain = gain;
  }
  // Files are written last: a read that fails leaves nothing behind.
  if (pictures.length > 0) {
    resources.placedPictures = [];
    for (const { read, name } of pictures) {
      const id = makeId("image");
      await readers.write(overlayPictureName(doc.recordingId, id), read.bytes);
      resources.placedPictures.push({ id, name, aspect: read.width / read.height });
    }
  }
  if (isObject(edit.sound)) resources.sound = await addedSound(edit.sound.picked, doc, readers);
  return resources;
}
