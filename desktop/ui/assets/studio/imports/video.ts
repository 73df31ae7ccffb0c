// Bringing a video into the library as an imported recording: the file is copied into the captures
// folder under a new `imp-` id, its size and length are read there, and the record goes to the front.
import { putRecording, type RecordingRecord } from "../../library/recordings";
import { mediaUrl } from "../../runtime/mediaDirectory";
import { media } from "../../runtime/os";
import { importLabel, videoExtension } from "./kinds";
import { isHandle, type Source } from "./picked";
import { writePieces } from "./write";

export const METADATA_LIMIT_MS = 15_000;

export const VIDEO_TEXTS = {
  timedOut: "That file took too long to read. It may be corrupt or in a format Vestrolux cannot play.",
  noPicture: "That file has no video track — only video files can be added here.",
  noLength: "That file's length could not be read, so it cannot be placed.",
  unplayable: "That file could not be played. Try an MP4, WebM, or MOV file.",
  other: "That video could not be added.",
} as const;

export interface VideoMetadata {
  durationMs: number;
  width: number;
  height: number;
}

/** A failure whose text is meant for the person. */
class Shown extends Error {}

/** Reads a video's size and length in a muted element; fails with the text that says what was wrong. */
export async function readVideoMetadata(url: string, limitMs = METADATA_LIMIT_MS): Promise<VideoMetadata> {
  const video = document.createElement("video");
  video.muted = true;
  video.preload = "metadata";
  try {
    await new Promise<void>((resolve, reject) => {
      const timer = setTimeout(() => reject(new Shown(VIDEO_TEXTS.timedOut)), limitMs);
      video.onloadedmetadata = () => (clearTimeout(timer), resolve());
      video.onerror = () => (clearTimeout(timer), reject(new Shown(VIDEO_TEXTS.unplayable)));
      video.src = url;
    });
    if (!video.videoWidth || !video.videoHeight) throw new Shown(VIDEO_TEXTS.noPicture);
    if (!Number.isFinite(video.duration) || video.duration <= 0) throw new Shown(VIDEO_TEXTS.noLength);
    return { durationMs: Math.round(video.duration * 1000), width: video.videoWidth, height: video.videoHeight };
  } finally {
    video.removeAttribute("src");
    video.load();
  }
}

export interface VideoParts {
  now: () => number;
  random: () => number;
  metadata: (url: string) => Promise<VideoMetadata>;
}

const defaultParts = (): VideoParts => ({ now: () => Date.now(), random: Math.random, metadata: readVideoMetadata });

/** "imp-", the time in base 36, "-" and six random base-36 characters. */
export function importId(now: number, random: () => number): string {
  let tail = "";
  while (tail.length < 6) tail += Math.floor(random() * 36).toString(36);
  return `imp-${now.toString(36)}-${tail}`;
}

/** Imports one video; answers the new recording's id. Whatever it wrote is removed when it fails. */
export async function importVideo(source: Source, parts: VideoParts = defaultParts()): Promise<string> {
  const now = parts.now();
  const id = importId(now, parts.random);
  const name = `${id}${videoExtension(source)}`;
  let written = false;
  try {
    if (isHandle(source)) await source.import(name);
    else await writePieces(name, source);
    written = true;
    const facts = await parts.metadata(mediaUrl(name));
    const record: RecordingRecord = {
      id,
      createdAt: now,
      durationMs: facts.durationMs,
      bytes: isHandle(source) ? source.bytes : source.size,
      width: facts.width,
      height: facts.height,
      source: "import",
      hasAudio: true,
      hasWebcam: false,
      label: importLabel(source.name),
    };
    await putRecording(record);
    return id;
  } catch (failure) {
    if (written) await media.delete([name]).catch(() => undefined);
    throw new Error(failure instanceof Shown ? failure.message : VIDEO_TEXTS.other, { cause: failure });
  }
}
