// The export's frame loop and sound stage. Everything that touches media (reading inputs, encoding,
// muxing, the native encoder, drawing a frame) comes in as `ExportMedia` and a compositor, so the loop
// itself is plain steps over plain data.
import { clipSoundGain, soundGain, synthesize, type ClipSound } from "../video/mix";
import type { FrameDescription, Layer } from "../video/frameDescription";
import {
  avcCodecOf,
  clampSpeed,
  FRAME_HEADER_BYTES,
  frameHeader,
  i420Bytes,
  isKeyFrame,
  packetRecords,
  PIXEL_ORDER,
  planFrames,
  readPacket,
  readWrittenFrame,
  TIMING_TOLERANCE_SEC,
  toI420,
} from "./frames";
import { writeGif, type GifFrame } from "./gif";
import {
  cancelReason,
  DECODE_STALLED,
  ENCODE_STALLED,
  ExportCancelledError,
  isCancelled,
  ProgressClock,
  throwIfCancelled,
  watched,
  type ExportProgress,
} from "./progress";
import {
  clipAt,
  resample,
  SILENCE_BLOCK_SECONDS,
  soundPieces,
  soundSegments,
  soundWindows,
  SoundWriter,
  timeStretch,
  type Channels,
} from "./sound";
import {
  cappedForNative,
  exportBitrate,
  formatRow,
  GIF_LIMITS,
  gifTargetHeight,
  mp4Candidates,
  nativeCapLine,
  outputSize,
  type ExportFormat,
  type Size,
} from "./tables";

export interface ExportClip {
  /** The clip's media URL; colour cards use the recording's. */
  file: string;
  startMs: number;
  offsetMs: number;
  durationMs: number;
  isRecording: boolean;
  laneIndex: number;
  /** The clip's own volume; absent, a recording clip follows the recording's volume. */
  volume?: number;
  muted: boolean;
  speed: number;
  fadeInMs: number;
  fadeOutMs: number;
  transitionIn: string;
  transitionOut: string;
  stage?: unknown;
  fill?: unknown;
}

export interface ExportSoundClip {
  file?: string;
  /** A generated sound's preset, made here instead of read from a file. */
  generated?: string;
  startMs: number;
  offsetMs: number;
  durationMs: number;
  volume: number;
  muted: boolean;
  speed?: number;
  fadeInMs: number;
  fadeOutMs: number;
}

export interface ExportRequest {
  file: string | { url: string };
  clips?: ExportClip[];
  frameRate?: number;
  audioClips?: ExportSoundClip[];
  recordingVolume?: number;
  recordingMuted?: boolean;
  /** The speech level's gain, or null when the voice is not levelled. */
  voiceLevel?: number | null;
  speed?: number;
  targetHeight: number;
  trimStartMs: number;
  trimEndMs: number;
  content?: { x: number; y: number; width: number; height: number } | null;
  /** The camera track's media URL, when the recording has one. */
  cameraFile?: string;
  label?: string;
  format?: ExportFormat;
  quality?: string;
  stillAtMs?: number;
  onProgress?: (progress: ExportProgress) => void;
  signal?: AbortSignal;
  /** Everything else the compositor reads (style, camera, layers), passed through untouched. */
  [layer: string]: unknown;
}

export interface ExportResult {
  /**
   * The file's bytes; absent when it went out piece by piece. Bytes, not a Blob: this web view cannot
   * read a Blob back, so a Blob could never be saved.
   */
  file?: { bytes: Uint8Array; mime: string };
  width: number;
  height: number;
  durationMs: number;
  frames: number;
  /** The file's length, when the program wrote it into the save itself. */
  writtenBytes?: number;
}

/** What the compositor is handed for one output frame. */
export interface FrameInput {
  request: ExportRequest;
  projectMs: number;
  /** The clip at this time, or null over a gap. */
  clip: ExportClip | null;
  /** The decoded recording frame, or null (a gap, a colour card, nothing decoded yet). */
  screen: CanvasImageSource | null;
  /** The camera track's frame at the compositor's camera time, or null. */
  camera: CanvasImageSource | null;
  /** The camera track's length (Infinity when unknown). */
  cameraLengthMs: number;
  /** Composition units to output pixels. */
  scale: number;
  width: number;
  height: number;
}

export interface ExportCompositor {
  /** The composition size for the content size (styled canvas, or the content after the stage's crop). */
  size(request: ExportRequest, content: Size): Size;
  draw(context: CanvasRenderingContext2D, frame: FrameInput): void | Promise<void>;
  /** The camera track's time (ms) shown at project time t, or null when the camera is not shown. */
  cameraTimeMs?(projectMs: number, cameraLengthMs: number): number | null;
  /**
   * Every frame of the export described for the program's compose session, or why this export is
   * drawn by the page instead (a layer the session cannot draw somewhere in it).
   */
  describe?(plan: DescribePlan): Promise<FrameDescriber | { refused: string }>;
}

/** What the compositor knows of an export before its first frame, to describe its frames. */
export interface DescribePlan {
  request: ExportRequest;
  /** The output size, and composition units to output pixels. */
  size: Size;
  scale: number;
  /** Every frame's project time. */
  times: readonly number[];
  /** The recording's video size, and the camera track's with its length (null without one). */
  screen: Size;
  camera: { size: Size; lengthMs: number } | null;
  /** Another video's size (a clip of an imported one), or null when it cannot be read. */
  videoSize(url: string): Promise<Size | null>;
  /** A canvas of the page's own, for the pictures it draws once. */
  canvas(width: number, height: number): ExportCanvas | null;
}

/** A picture the page drew for the session: straight RGBA, as a canvas reads back, or null to forget it. */
export interface SentPicture {
  id: string;
  width: number;
  height: number;
  pixels: Uint8Array | null;
}

export interface FrameDescriber {
  /** The media URL of each video the layers name ("screen", "camera"). */
  sources: Record<string, string>;
  /** The frame's layers at project time t, and the pictures to send (or forget) before it. */
  layersAt(projectMs: number): Promise<{ layers: Layer[]; pictures: SentPicture[] }>;
}

export interface VideoInput {
  width: number;
  height: number;
  /** The track's length, when known. */
  durationSec?: number;
  /**
   * The newest frame not after `sourceSec`, or null. Fails with `UndecodableVideoError` when the page
   * cannot decode the track (found out only here: the size and length are read without a decoder).
   */
  frameAt(sourceSec: number): Promise<CanvasImageSource | null>;
}

export interface SoundInput {
  sampleRate: number;
  channels: number;
  /** Planar samples of [fromSec, untilSec). */
  read(fromSec: number, untilSec: number): Promise<Channels>;
}

export interface MediaInput {
  video: VideoInput | null;
  sound: SoundInput | null;
  close(): Promise<void> | void;
}

export interface OutputTrack {
  addFrame(timeSec: number, durationSec: number, key: boolean): Promise<void>;
  addPacket(
    packet: { data: Uint8Array; timeSec: number; durationSec: number; key: boolean },
    codec?: string,
    description?: Uint8Array,
  ): Promise<void>;
  addSound(block: Channels, sampleRate: number, startSec: number): Promise<void>;
  /** Finishes the file: its bytes when they were kept in memory, else null. */
  finish(): Promise<Uint8Array | null>;
  cancel(): Promise<void>;
}

export interface OutputOptions {
  format: "mp4" | "webm";
  width: number;
  height: number;
  frameRate: number;
  bitrate: number;
  /** WebCodecs codec, or "packets" when encoded packets are added. */
  video: { codec: string } | "packets";
  sound: { sampleRate: number; channels: number } | null;
}

export interface NativeEncoder {
  open(
    sessionId: string,
    config: { width: number; height: number; bitrate: number; frameRate: number },
  ): Promise<unknown>;
  push(sessionId: string, body: Uint8Array): Promise<ArrayBuffer>;
  flush(sessionId: string): Promise<unknown>;
  close(sessionId: string): Promise<unknown>;
}

/** What the program's compose session encodes its frames into: an MP4's H.264, a WebM's VP9, or a GIF. */
export type ComposedEncoder = "h264" | "vp9" | "gif";

/** The save the program writes a composed MP4 or WebM into, and the sound track the page hands it. */
export interface ComposedFile {
  save: string;
  sound: { sampleRate: number; channels: number } | null;
}

/** The program's compose session: it decodes, composes and encodes the frames the page describes. */
export interface ComposeSessions {
  /** With `file`, the program writes the finished file into that save itself. */
  open(
    sessionId: string,
    config: { width: number; height: number; bitrate: number; frameRate: number },
    sources: Record<string, string>,
    encoder: ComposedEncoder,
    file?: ComposedFile,
  ): Promise<unknown>;
  /**
   * The next block of the file's mixed sound, `channels` planes of float samples one after the other,
   * starting at sample `firstSample` of the track. Absent where the program cannot take sound.
   */
  sound?(sessionId: string, seq: number, channels: number, firstSample: number, samples: Uint8Array): Promise<unknown>;
  /**
   * `seq` numbers the session's pictures, frames and flush from 0 in the order they are meant: several
   * are in flight at once and may arrive in another order, and the program takes them in this one.
   */
  picture(
    sessionId: string,
    seq: number,
    pictureId: string,
    width: number,
    height: number,
    pixels: Uint8Array,
  ): Promise<unknown>;
  /** Several frames in one request, answered with each one's packet answer as a record, in order. */
  frames(sessionId: string, seq: number, frames: FrameDescription[]): Promise<ArrayBuffer>;
  flush(sessionId: string, seq: number): Promise<unknown>;
  close(sessionId: string): Promise<unknown>;
  /** The captures folder's name of a media URL, or null for a file elsewhere. */
  nameOf(url: string): string | null;
}

export interface ExportCanvas {
  canvas: HTMLCanvasElement | OffscreenCanvas;
  context: CanvasRenderingContext2D;
}

export interface ExportMedia {
  open(url: string): Promise<MediaInput>;
  canvas(width: number, height: number): ExportCanvas | null;
  h264CodecFor(width: number, height: number): Promise<string | null>;
  webmCodec(width: number, height: number): Promise<string | null>;
  soundEncodable(format: "mp4" | "webm", sampleRate: number, channels: number): Promise<boolean>;
  output(canvas: ExportCanvas, options: OutputOptions): OutputTrack;
  stillPng(canvas: ExportCanvas): Promise<Uint8Array>;
  gifPixels(canvas: ExportCanvas): Uint8ClampedArray;
  /** The program's own H.264 encoder, or null when there is none. */
  native: NativeEncoder | null;
  /** The program's compose session beside that encoder, or null/absent when there is none. */
  compose?: ComposeSessions | null;
  /** The program's id of the save the file goes to, when it is saved in pieces: the session can write it. */
  saveId?: string | null;
  /** Reads the canvas as BGRA or RGBA into one reused buffer. */
  readPixels?(canvas: ExportCanvas, into: Uint8Array): Promise<{ bgra: boolean }>;
  log?(line: string): void;
  newSessionId?(): string;
}

export const TEXTS = {
  noVideo: "This recording has no video track to export.",
  noH264: "This device has no usable H.264 encoder, so video cannot be exported here.",
  noCanvas: "Could not create the export canvas.",
  noWebm: "This device cannot encode VP9 or VP8 at this size.",
  noAac: "This computer can't encode the sound for an MP4.",
  encoderFailed: "The video encoder failed, so the export was stopped. Try again, or export as WebM.",
  timing: "Native video encoder changed a frame's timing",
  missingFrames: "Native video encoder did not return every frame",
  stillFailed: "The frame could not be saved as an image.",
  noFrames: "The export produced no frames.",
  noData: "The export produced no data.",
  soundFailed: "The sound encoder failed, so the export was stopped. Try again.",
} as const;

/** A cancellation or a watchdog's stall, which end the export as they are; other failures get its own text. */
const cancelledOrStalled = (failure: unknown) =>
  isCancelled(failure) || (failure instanceof Error && failure.message === ENCODE_STALLED);

/** A source's sound that could not be read: only this leaves a segment silent; any other failure ends the export. */
class SoundReadError extends Error {}

/** A video track this page has no decoder for: the person is told the recording has no video to export. */
export class UndecodableVideoError extends Error {
  constructor() {
    super(TEXTS.noVideo);
    this.name = "UndecodableVideoError";
  }
}

export const nativeSizeText = (place: string, size: Size) =>
  `${place.charAt(0).toUpperCase()}${place.slice(1)}'s video encoder cannot make an MP4 at ${size.width}×${size.height}. Choose a smaller size, or export as WebM.`;

/** The same for a WebM the program makes. */
export const nativeWebmSizeText = (place: string, size: Size) =>
  `${place.charAt(0).toUpperCase()}${place.slice(1)}'s video encoder cannot make a WebM at ${size.width}×${size.height}. Choose a smaller size, or export as MP4.`;

export type SkipReason = null | "color-card" | "muted" | "no-audio-track" | "decode-error";

export interface SoundReport {
  outputSampleRate: number;
  outputChannels: number;
  segments: { fromMs: number; untilMs: number; isRecording: boolean; skipped: SkipReason }[];
  writtenSamples: number;
  expectedMs: number;
}

let lastSound: SoundReport | null = null;
export const lastExportAudio = () => lastSound;

const recordingUrl = (file: ExportRequest["file"]) => (typeof file === "string" ? file : file.url);

/** The clips to export: the given ones, or the whole recording as one. */
function clipsOf(request: ExportRequest, url: string, durationMs: number): ExportClip[] {
  if (request.clips && request.clips.length > 0) return request.clips;
  return [
    {
      file: url,
      startMs: 0,
      offsetMs: 0,
      durationMs: Math.max(durationMs, request.trimEndMs),
      isRecording: true,
      laneIndex: 0,
      muted: false,
      speed: 1,
      fadeInMs: 0,
      fadeOutMs: 0,
      transitionIn: "none",
      transitionOut: "none",
    },
  ];
}

const clipSound = (clip: ExportClip): ClipSound => ({
  source: clip.fill !== undefined ? "color" : clip.isRecording ? "recording" : "other",
  muted: clip.muted,
  ...(clip.volume !== undefined ? { volume: clip.volume } : {}),
});

/** The gain of the clip's own sound: the same rule the editor's preview plays it with. */
const clipGainOf = (request: ExportRequest, clip: ExportClip) => clipSoundGain(request, clipSound(clip));

const sourceSecOf = (clip: ExportClip, projectMs: number) =>
  (clip.offsetMs + (projectMs - clip.startMs) * (clip.speed || 1)) / 1000;

/** Picks the output size and, for an MP4, the codec (or the native encoder). */
async function chooseVideo(
  media: ExportMedia,
  format: ExportFormat,
  composition: Size,
  wanted: Size,
): Promise<{ size: Size; codec: string; native: boolean }> {
  if (format === "webm") {
    const codec = await media.webmCodec(wanted.width, wanted.height);
    if (codec === null) throw new Error(TEXTS.noWebm);
    return { size: wanted, codec, native: false };
  }
  if (media.native !== null) {
    const capped = cappedForNative(composition, wanted);
    if (capped !== null) media.log?.(nativeCapLine(wanted, capped));
    return { size: capped ?? wanted, codec: "avc", native: true };
  }
  for (const size of mp4Candidates(composition, wanted)) {
    const codec = await media.h264CodecFor(size.width, size.height);
    if (codec !== null) return { size, codec, native: false };
  }
  throw new Error(TEXTS.noH264);
}

/** What both of the program's sessions answer: each frame's packet, checked against the frame's own times. */
class PacketCheck {
  packets = 0;

  constructor(private readonly stream: ComposedEncoder = "h264") {}

  async take(answer: ArrayBuffer, output: OutputTrack, timeSec: number, durationSec: number, at = 0, length?: number) {
    const packet = readPacket(answer, this.stream, at, length);
    if (packet === null) throw new Error(TEXTS.encoderFailed);
    const drift = Math.max(Math.abs(packet.timeSec - timeSec), Math.abs(packet.durationSec - durationSec));
    if (drift > TIMING_TOLERANCE_SEC) throw new Error(TEXTS.timing);
    this.packets += 1;
    const codec = packet.description ? avcCodecOf(packet.description) : undefined;
    await output.addPacket(packet, codec, packet.description ?? undefined);
  }

  /** A frame the program wrote into the file itself: its answer must be that frame, as it was asked for. */
  written(answer: ArrayBuffer, timeSec: number, durationSec: number, key: boolean, at = 0, length?: number) {
    const frame = readWrittenFrame(answer, at, length);
    if (frame === null) throw new Error(TEXTS.encoderFailed);
    const drift = Math.max(Math.abs(frame.timeSec - timeSec), Math.abs(frame.durationSec - durationSec));
    if (drift > TIMING_TOLERANCE_SEC || frame.key !== key) throw new Error(TEXTS.timing);
    this.packets += 1;
  }

  /**
   * The flush answers with nothing left over once every frame's packet came back; a stream whose file
   * ends with what the flush gives (a GIF's last pictures and its end) hands it to `tail`.
   */
  async finish(flush: () => Promise<unknown>, frames: number, tail?: (bytes: Uint8Array) => Promise<void>) {
    let rest: unknown;
    try {
      rest = await flush();
    } catch (failure) {
      throw new Error(TEXTS.encoderFailed, { cause: failure });
    }
    const leftover = rest instanceof ArrayBuffer ? rest.byteLength : 0;
    if (this.packets !== frames || (leftover !== 0 && tail === undefined)) throw new Error(TEXTS.missingFrames);
    if (tail !== undefined && rest instanceof ArrayBuffer) await tail(new Uint8Array(rest));
  }
}

const newSessionId = (media: ExportMedia) =>
  media.newSessionId?.() ?? `export-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 8)}`;

/** The native session: one push per frame, answers checked against the frame's own times. */
class NativeSession {
  private readonly id: string;
  private opened = false;
  private readonly check = new PacketCheck();
  private buffer: Uint8Array | null = null;
  private pixels: Uint8Array | null = null;

  constructor(
    private readonly encoder: NativeEncoder,
    private readonly media: ExportMedia,
    private readonly size: Size,
    private readonly config: { bitrate: number; frameRate: number },
    private readonly place: string,
  ) {
    this.id = newSessionId(media);
  }

  async push(
    canvas: ExportCanvas,
    output: OutputTrack,
    timeSec: number,
    durationSec: number,
    key: boolean,
    signal?: AbortSignal,
  ) {
    if (!this.opened) {
      try {
        await this.encoder.open(this.id, { ...this.size, ...this.config });
      } catch {
        throw new Error(nativeSizeText(this.place, this.size));
      }
      this.opened = true;
    }
    const { width, height } = this.size;
    // The canvas is read into one reused picture and sent as 4:2:0 planes in one reused body.
    this.pixels ??= new Uint8Array(width * height * 4);
    this.buffer ??= new Uint8Array(FRAME_HEADER_BYTES + i420Bytes(width, height));
    if (this.media.readPixels === undefined) throw new Error(TEXTS.encoderFailed);
    const { bgra } = await this.media.readPixels(canvas, this.pixels);
    toI420(this.pixels, width, height, bgra, this.buffer.subarray(FRAME_HEADER_BYTES));
    this.buffer.set(frameHeader(timeSec, durationSec, key, PIXEL_ORDER.i420), 0);
    let answer: ArrayBuffer;
    try {
      answer = await watched(this.encoder.push(this.id, this.buffer), ENCODE_STALLED, signal);
    } catch (failure) {
      if (cancelledOrStalled(failure)) throw failure;
      throw new Error(TEXTS.encoderFailed, { cause: failure });
    }
    await this.check.take(answer, output, timeSec, durationSec);
  }

  async finish(frames: number) {
    await this.check.finish(() => this.encoder.flush(this.id), frames);
  }

  async dispose() {
    if (this.opened) await this.encoder.close(this.id);
  }
}

/**
 * Frames described into one request, about a second of them: each request costs the web engine several
 * milliseconds of its own, so fewer, larger ones leave the page's share of an export small. A second
 * of frames is composed and encoded well inside the step limit even on a slow machine.
 */
export const FRAMES_PER_REQUEST = 30;
/**
 * The mixed sound goes to a file the program writes in pieces of this length: as with the frames, the
 * fewer requests the better, and a piece is still encoded in a moment.
 */
export const WRITTEN_SOUND_PIECE_SECONDS = 2;
/**
 * Requests in flight at once, pictures among them: the page describes the next frames while the
 * program composes and encodes these. Well under what the program holds for a session.
 */
export const REQUESTS_AHEAD = 3;

interface SentFrame {
  timeSec: number;
  durationSec: number;
  key: boolean;
}

/**
 * The compose session: each frame is sent as its description, several to a request, after the
 * pictures it names that changed. Requests are in flight together and may reach the program in
 * another order than they were sent; each carries its number, and the program takes them in order.
 * Their answers are read in that order too, so the file gets every packet in its place.
 */
class ComposedSession {
  private readonly id: string;
  private opened = false;
  private readonly check: PacketCheck;
  private seq = 0;
  private described: { description: FrameDescription; sent: SentFrame }[] = [];
  /** Set before the first frame when the program writes the file: then no packet comes back. */
  private file: ComposedFile | null = null;
  /** The file's length, once the flush answered it. */
  writtenBytes: number | undefined;
  private readonly inFlight: { answer: Promise<unknown>; frames: SentFrame[] | null }[] = [];

  constructor(
    private readonly api: ComposeSessions,
    media: ExportMedia,
    private readonly describer: FrameDescriber,
    private readonly size: Size,
    private readonly config: { bitrate: number; frameRate: number },
    private readonly encoder: ComposedEncoder,
    private readonly place: string,
    private readonly signal: AbortSignal | undefined,
    private readonly done: (frames: number) => void,
  ) {
    this.id = newSessionId(media);
    this.check = new PacketCheck(encoder);
    this.log = (line) => media.log?.(line);
  }

  private readonly log: (line: string) => void;

  /** Whether the program can write this export's file into the save: an MP4's or a WebM's, with its sound. */
  canWrite(saveId: string | null | undefined): saveId is string {
    return typeof saveId === "string" && this.encoder !== "gif" && this.api.sound !== undefined;
  }

  /** From the first frame on, the program writes the file into the save, with this sound track. */
  writeInto(file: ComposedFile) {
    this.file = file;
  }

  /**
   * The next block of the mixed sound, in the same sequence as the frames: the program encodes it into
   * the file. A failure of it is the sound's.
   */
  async sound(block: Float32Array[], startSec: number) {
    const file = this.file;
    if (file === null || file.sound === null || this.api.sound === undefined) throw new Error(TEXTS.soundFailed);
    if (!this.opened) await this.open();
    const rate = file.sound.sampleRate;
    const length = block[0]?.length ?? 0;
    const samples = new Float32Array(length * block.length);
    block.forEach((channel, c) => samples.set(channel, c * length));
    const call = this.api.sound(
      this.id,
      this.seq++,
      block.length,
      Math.round(startSec * rate),
      new Uint8Array(samples.buffer),
    );
    this.hold(call, null, TEXTS.soundFailed);
    // The requests in flight stay few, as the program holds only so many: the sound takes in the
    // answers of sound blocks, and waits for the frames to take in theirs, so a frame's failure is
    // never told as the sound's.
    while (this.inFlight.length > REQUESTS_AHEAD) {
      if (this.abandoned !== null) throw this.abandoned.reason;
      if (this.inFlight[0].frames === null) await this.takeOldest(null);
      else await new Promise<void>((resolve) => this.taken.push(resolve));
    }
  }

  private readonly taken: (() => void)[] = [];
  private abandoned: { reason: unknown } | null = null;

  /** The export ended otherwise: the sound stops waiting for the frames. */
  abandon(reason: unknown) {
    this.abandoned ??= { reason };
    for (const wake of this.taken.splice(0)) wake();
  }

  private opening: Promise<void> | null = null;

  private open() {
    // The sound and the frames may both be the first to need the session: it opens once.
    this.opening ??= this.openOnce();
    return this.opening;
  }

  private async openOnce() {
    const sources: Record<string, string> = {};
    for (const [id, url] of Object.entries(this.describer.sources)) {
      const name = this.api.nameOf(url);
      // Checked before the export chose this path; a file elsewhere never reaches the program.
      if (name === null) throw new Error(TEXTS.encoderFailed);
      sources[id] = name;
    }
    try {
      const config = { ...this.size, ...this.config };
      if (this.file !== null) await this.api.open(this.id, config, sources, this.encoder, this.file);
      else await this.api.open(this.id, config, sources, this.encoder);
    } catch (failure) {
      // The person is told what the encoder could not make; the log keeps the session's own reason.
      const said = (failure as { message?: unknown } | null)?.message;
      this.log(`export: the compose session did not open: ${typeof said === "string" ? said : String(failure)}`);
      const text =
        this.encoder === "h264"
          ? nativeSizeText(this.place, this.size)
          : this.encoder === "vp9"
            ? nativeWebmSizeText(this.place, this.size)
            : TEXTS.encoderFailed;
      throw new Error(text, { cause: failure });
    }
    this.opened = true;
  }

  private guarded<T>(step: Promise<T>, fails: string = TEXTS.encoderFailed): Promise<T> {
    return watched(step, ENCODE_STALLED, this.signal).catch((failure: unknown) => {
      if (cancelledOrStalled(failure)) throw failure;
      // The session's own text says what it could not draw; anything else is the encoder's failure.
      const said = (failure as { message?: unknown } | null)?.message;
      const text = typeof said === "string" ? said : "";
      if (text.startsWith(CANNOT_DRAW)) throw new Error(text, { cause: failure });
      throw new Error(fails, { cause: failure });
    });
  }

  async push(projectMs: number, output: OutputTrack | null, timeSec: number, durationSec: number, key: boolean) {
    if (!this.opened) await this.open();
    const { layers, pictures } = await this.describer.layersAt(projectMs);
    if (pictures.length > 0) {
      // The frames described so far may show a picture these forget: they go first.
      await this.sendFrames(output);
      for (const picture of pictures) {
        const pixels = picture.pixels ?? new Uint8Array(0);
        await this.send(
          this.api.picture(this.id, this.seq++, picture.id, picture.width, picture.height, pixels),
          null,
          output,
        );
      }
    }
    this.described.push({
      description: { time: timeSec, duration: durationSec, key, layers },
      sent: { timeSec, durationSec, key },
    });
    if (this.described.length >= FRAMES_PER_REQUEST) await this.sendFrames(output);
  }

  private async sendFrames(output: OutputTrack | null) {
    if (this.described.length === 0) return;
    const batch = this.described;
    this.described = [];
    const descriptions = batch.map((frame) => frame.description);
    await this.send(
      this.api.frames(this.id, this.seq++, descriptions),
      batch.map((frame) => frame.sent),
      output,
    );
  }

  /** Puts a request in flight, then takes in answers, oldest first, while too many are. */
  private async send(
    call: Promise<unknown>,
    frames: SentFrame[] | null,
    output: OutputTrack | null,
    fails: string = TEXTS.encoderFailed,
  ) {
    this.hold(call, frames, fails);
    while (this.inFlight.length > REQUESTS_AHEAD) await this.takeOldest(output);
  }

  private hold(call: Promise<unknown>, frames: SentFrame[] | null, fails: string) {
    const answer = this.guarded(call, fails);
    // Each answer is read in its turn; one that fails meanwhile (or after a cancel) is not unheard.
    answer.catch(() => {});
    this.inFlight.push({ answer, frames });
  }

  private async takeOldest(output: OutputTrack | null) {
    const { answer, frames } = this.inFlight.shift()!;
    for (const wake of this.taken.splice(0)) wake();
    const got = await answer;
    if (frames === null) return;
    const records = got instanceof ArrayBuffer ? packetRecords(got) : null;
    if (records === null || records.length !== frames.length) throw new Error(TEXTS.missingFrames);
    for (const [i, record] of records.entries()) {
      const { timeSec, durationSec, key } = frames[i];
      if (this.file !== null)
        this.check.written(got as ArrayBuffer, timeSec, durationSec, key, record.at, record.length);
      else if (output !== null)
        await this.check.take(got as ArrayBuffer, output, timeSec, durationSec, record.at, record.length);
      else throw new Error(TEXTS.encoderFailed);
      this.done(this.check.packets);
    }
  }

  /** Sends the frames still described and takes in every answer in flight. */
  async drain(output: OutputTrack | null) {
    await this.sendFrames(output);
    while (this.inFlight.length > 0) await this.takeOldest(output);
  }

  async finish(frames: number, output: OutputTrack | null) {
    await this.drain(output);
    // A GIF's last pictures and its end come with the flush.
    const tail =
      this.encoder === "gif" && output !== null
        ? (data: Uint8Array) => output.addPacket({ data, timeSec: 0, durationSec: 0, key: false })
        : undefined;
    let rest: unknown;
    await this.check.finish(async () => (rest = await this.api.flush(this.id, this.seq++)), frames, tail);
    // The program's file is whole once the flush answered its length.
    if (this.file !== null) {
      const bytes = (rest as { bytes?: unknown } | null)?.bytes;
      if (typeof bytes !== "number" || !(bytes > 0)) throw new Error(TEXTS.noData);
      this.writtenBytes = bytes;
    }
  }

  async dispose() {
    if (this.opened) await this.api.close(this.id);
  }
}

/** The file the program writes itself: only the sound goes to it, as the next blocks of its track. */
function writtenTrack(session: ComposedSession): OutputTrack {
  const refuse = () => Promise.reject(new Error("the program writes this file's pictures itself"));
  return {
    addFrame: refuse,
    addPacket: refuse,
    addSound: (block, _sampleRate, startSec) => session.sound(block, startSec),
    // Nothing to finish or forget here: the flush finishes the file, and a cancelled run aborts its save.
    finish: async () => null,
    cancel: async () => {},
  };
}

/** A GIF the program writes: its bytes as the session hands them out, in order. */
function gifPieces(): OutputTrack {
  const pieces: Uint8Array[] = [];
  const refuse = () => Promise.reject(new Error("a GIF takes only its written bytes"));
  return {
    addFrame: refuse,
    addSound: refuse,
    addPacket: async (packet) => {
      if (packet.data.byteLength > 0) pieces.push(packet.data);
    },
    finish: async () => {
      const bytes = new Uint8Array(pieces.reduce((sum, piece) => sum + piece.byteLength, 0));
      let at = 0;
      for (const piece of pieces) {
        bytes.set(piece, at);
        at += piece.byteLength;
      }
      return bytes;
    },
    cancel: async () => {
      pieces.length = 0;
    },
  };
}

/** What the program would encode this export into, or null when it is not the program's to make. */
const composedEncoder = (format: ExportFormat, still: boolean, native: boolean): ComposedEncoder | null => {
  if (still) return null;
  if (format === "gif") return "gif";
  if (format === "webm") return "vp9";
  return native ? "h264" : null;
};

const CANNOT_DRAW = "the export cannot draw this frame: ";

/**
 * Whether the program composes this export (an MP4 beside its own H.264 encoder, a WebM, a GIF): with
 * a compose session, every source in the captures folder and every frame described. Null with the
 * reason when the page draws it, which the log then tells.
 */
async function composedPlan(
  media: ExportMedia,
  compositor: ExportCompositor,
  plan: DescribePlan,
): Promise<{ describer: FrameDescriber } | { refused: string }> {
  const api = media.compose ?? null;
  if (api === null || compositor.describe === undefined) return { refused: "the program has no compose session" };
  const described = await compositor.describe(plan);
  if ("refused" in described) return described;
  for (const url of Object.values(described.sources))
    if (api.nameOf(url) === null) return { refused: "a video outside the captures folder" };
  return { describer: described };
}

/** How far the frames have got, in output seconds; the sound waits on it. */
export class TimeGate {
  private reached = 0;
  private open = false;
  private failure: { reason: unknown } | null = null;
  private waiting: { sec: number; resolve: () => void; reject: (reason: unknown) => void }[] = [];

  /** Resolves once the frames reach `sec` (or all are done); rejects when the frames failed. */
  until(sec: number): Promise<void> {
    if (this.failure !== null) return Promise.reject(this.failure.reason);
    if (this.open || sec <= this.reached) return Promise.resolve();
    return new Promise((resolve, reject) => this.waiting.push({ sec, resolve, reject }));
  }

  advance(sec: number) {
    this.reached = Math.max(this.reached, sec);
    this.release((waiter) => waiter.sec <= this.reached);
  }

  end() {
    this.open = true;
    this.release(() => true);
  }

  fail(reason: unknown) {
    this.failure ??= { reason };
    const waiting = this.waiting;
    this.waiting = [];
    for (const waiter of waiting) waiter.reject(reason);
  }

  private release(ready: (waiter: { sec: number }) => boolean) {
    const still = [];
    for (const waiter of this.waiting) {
      if (ready(waiter)) waiter.resolve();
      else still.push(waiter);
    }
    this.waiting = still;
  }
}

const quietly = async (step: () => unknown, limitMs = 2000) => {
  try {
    await watched(Promise.resolve().then(step), "cleanup", undefined, limitMs, () => {});
  } catch {
    // Cleanup that fails or hangs must not hide what ended the export.
  }
};

/**
 * Renders the request: a PNG still, a GIF, or an MP4/WebM written by `media.output`. Fails with one of
 * `TEXTS` (or the watchdog's texts), or `ExportCancelledError` when the signal aborts.
 */
export async function renderExport(
  request: ExportRequest,
  media: ExportMedia,
  compositor: ExportCompositor,
  place = "this computer",
): Promise<ExportResult> {
  const format: ExportFormat = request.format ?? "mp4";
  const still = request.stillAtMs !== undefined;
  const speed = clampSpeed(request.speed ?? 1);
  const frameRate = request.frameRate ?? 30;
  const signal = request.signal;
  const inputs = new Map<string, MediaInput>();
  let output: OutputTrack | null = null;
  let session: NativeSession | null = null;
  let composed: ComposedSession | null = null;
  let framesDone = 0;
  let framesTotal = 0;
  let size: Size = { width: 0, height: 0 };
  const videoTime = new TimeGate();
  let soundTask: Promise<{ failure: unknown } | null> | null = null;
  // Set as soon as the sound fails, so the frames stop then rather than after the whole span.
  const soundEnd: { failed: boolean; failure?: unknown } = { failed: false };
  const openInput = async (url: string) => {
    let input = inputs.get(url);
    if (input === undefined) {
      input = await media.open(url);
      inputs.set(url, input);
    }
    return input;
  };
  try {
    const url = recordingUrl(request.file);
    const recording = await openInput(url);
    if (recording.video === null) throw new Error(TEXTS.noVideo);
    const content = request.content ?? { width: recording.video.width, height: recording.video.height };
    const composition = compositor.size(request, { width: content.width, height: content.height });
    const gif = format === "gif" && !still;
    const target = gif ? gifTargetHeight(composition) : request.targetHeight;
    let video = { size: outputSize(composition, target), codec: "", native: false };
    if (!still && !gif) video = await chooseVideo(media, format, composition, video.size);
    size = video.size;
    const scale = size.height / composition.height;
    const canvas = media.canvas(size.width, size.height);
    if (canvas === null) throw new Error(TEXTS.noCanvas);

    const clips = clipsOf(request, url, request.trimEndMs);
    const plan = planFrames({ ...request, speed, frameRate, format, stillAtMs: request.stillAtMs });
    framesTotal = plan.times.length;
    let camera: VideoInput | null = null;
    if (request.cameraFile !== undefined && compositor.cameraTimeMs !== undefined) {
      try {
        camera = (await openInput(request.cameraFile)).video;
      } catch (failure) {
        media.log?.(`export: the camera track could not be read, so it is left out (${String(failure)})`);
      }
    }
    const cameraLengthMs = camera?.durationSec !== undefined ? camera.durationSec * 1000 : Infinity;
    const clock = new ProgressClock(framesTotal, still ? undefined : request.onProgress);
    // The rate of the file's frames: a GIF's own, else the export's.
    const fileRate = gif ? GIF_LIMITS.frameRate : frameRate;
    // Decided once, before the first frame and before the file's tracks are made (a WebM takes the
    // program's packets or the page's canvas): the whole export goes one way, and the log says which.
    const encoder = composedEncoder(format, still, video.native);
    if (encoder !== null) {
      const chosen = await composedPlan(media, compositor, {
        request,
        size,
        scale,
        times: plan.times,
        screen: { width: recording.video.width, height: recording.video.height },
        camera:
          camera === null ? null : { size: { width: camera.width, height: camera.height }, lengthMs: cameraLengthMs },
        videoSize: async (url) => {
          const input = await openInput(url).catch(() => null);
          return input?.video ? { width: input.video.width, height: input.video.height } : null;
        },
        canvas: (width, height) => media.canvas(width, height),
      });
      if ("describer" in chosen) {
        // The program's VP9 keeps to the bitrate it is given, so a WebM gets the same as an MP4.
        const bitrate = exportBitrate(size.width, size.height, request.quality ?? "high", fileRate);
        composed = new ComposedSession(
          media.compose as ComposeSessions,
          media,
          chosen.describer,
          size,
          { bitrate, frameRate: fileRate },
          encoder,
          place,
          signal,
          (frames) => {
            framesDone = frames;
            videoTime.advance(framesDone / fileRate);
            clock.frameDone(framesDone);
          },
        );
        media.log?.(`export: composed in the program (${framesTotal} frames, ${size.width}×${size.height})`);
      } else media.log?.(`export: composed in the page: ${chosen.refused}`);
    }
    const videoFormat = format === "gif" ? null : format;
    let soundRate = 0;
    let soundChannels = 0;
    // An MP4 or WebM the program composes into a save it can write: the program muxes the file and
    // encodes its sound, and nothing of it passes through the page again.
    const saveId = media.saveId;
    const writer = composed !== null && composed.canWrite(saveId) ? composed : null;
    if (!still && videoFormat !== null) {
      const sound = await soundPlan(request, clips, openInput);
      if (sound !== null) {
        if (writer !== null || (await media.soundEncodable(videoFormat, sound.sampleRate, sound.channels))) {
          soundRate = sound.sampleRate;
          soundChannels = sound.channels;
        } else if (videoFormat === "mp4") {
          throw new Error(TEXTS.noAac);
        }
      }
      const bitrate = exportBitrate(size.width, size.height, request.quality ?? "high", frameRate);
      if (writer !== null && typeof saveId === "string") {
        writer.writeInto({
          save: saveId,
          sound: soundRate > 0 ? { sampleRate: soundRate, channels: soundChannels } : null,
        });
        media.log?.(`export: the program writes the file${soundRate > 0 ? " and encodes its sound" : ""}`);
      }
      output =
        writer !== null
          ? writtenTrack(writer)
          : media.output(canvas, {
              format: videoFormat,
              ...size,
              frameRate,
              bitrate,
              video: video.native || composed !== null ? "packets" : { codec: video.codec },
              sound: soundRate > 0 ? { sampleRate: soundRate, channels: soundChannels } : null,
            });
      if (video.native && composed === null && media.native !== null) {
        session = new NativeSession(media.native, media, size, { bitrate, frameRate }, place);
      }
    }
    if (gif && composed !== null) output = gifPieces();
    const expectedMs = (Math.max(request.trimStartMs, request.trimEndMs) - request.trimStartMs) / speed;
    // The sound is made beside the frames and kept just ahead of them: the muxer writes the two tracks
    // interleaved, so a track that lags holds the other in memory until it catches up.
    if (output !== null && soundRate > 0) {
      const track = output;
      const gate = videoTime;
      // The page's own muxer takes the sound half a second at a time, as it always has.
      const pieceSeconds = writer !== null ? WRITTEN_SOUND_PIECE_SECONDS : SILENCE_BLOCK_SECONDS;
      soundTask = soundStage(
        request,
        clips,
        openInput,
        soundRate,
        soundChannels,
        speed,
        expectedMs,
        async (block, at) => {
          // Handed over a piece at a time, each once the frames reach it: the watchdog
          // bounds one piece, so a slow machine (where every packet waits its turn behind a frame)
          // no longer turns a whole 10-second window into one step that misses its limit.
          for (const piece of soundPieces(block, soundRate, pieceSeconds)) {
            const startSec = at + piece.offset / soundRate;
            await gate.until(startSec);
            try {
              await watched(track.addSound(piece.block, soundRate, startSec), ENCODE_STALLED, signal);
            } catch (failure) {
              if (cancelledOrStalled(failure)) throw failure;
              throw new Error(TEXTS.soundFailed, { cause: failure });
            }
          }
        },
      ).then(
        () => null,
        (failure: unknown) => {
          Object.assign(soundEnd, { failed: true, failure });
          return { failure };
        },
      );
    }
    const gifFrames: GifFrame[] = [];
    let lastScreen: CanvasImageSource | null = null;
    for (const [index, projectMs] of plan.times.entries()) {
      throwIfCancelled(signal);
      if (soundEnd.failed) throw soundEnd.failure;
      if (composed !== null && output !== null) {
        // The program decodes, composes and encodes; the page only describes.
        await composed.push(projectMs, output, index / fileRate, 1 / fileRate, isKeyFrame(index, fileRate));
        continue;
      }
      const clip = clipAt(clips, projectMs);
      let screen: CanvasImageSource | null = null;
      if (clip !== null && clip.fill === undefined) {
        const input = await openInput(clip.file);
        if (input.video !== null) {
          screen =
            (await watched(input.video.frameAt(sourceSecOf(clip, projectMs)), DECODE_STALLED, signal)) ?? lastScreen;
          lastScreen = screen;
        }
      }
      let cameraFrame: CanvasImageSource | null = null;
      const cameraMs = camera !== null ? (compositor.cameraTimeMs?.(projectMs, cameraLengthMs) ?? null) : null;
      if (camera !== null && cameraMs !== null) {
        try {
          cameraFrame = await watched(camera.frameAt(cameraMs / 1000), DECODE_STALLED, signal);
        } catch (failure) {
          if (!(failure instanceof UndecodableVideoError)) throw failure;
          // As a camera file that cannot be opened: the export goes on without the bubble.
          media.log?.("export: the camera track could not be decoded, so it is left out");
          camera = null;
        }
      }
      await compositor.draw(canvas.context, {
        request,
        projectMs,
        clip,
        screen,
        camera: cameraFrame,
        cameraLengthMs,
        scale,
        ...size,
      });
      if (still) break;
      if (gif) {
        gifFrames.push({ pixels: media.gifPixels(canvas), delayMs: plan.stepMs / speed });
      } else if (output !== null) {
        const timeSec = index / frameRate;
        const key = isKeyFrame(index, frameRate);
        if (session !== null) await session.push(canvas, output, timeSec, 1 / frameRate, key, signal);
        else await watched(output.addFrame(timeSec, 1 / frameRate, key), ENCODE_STALLED, signal);
      }
      framesDone = index + 1;
      videoTime.advance(framesDone / frameRate);
      clock.frameDone(framesDone);
    }

    if (still) {
      let png: Uint8Array;
      try {
        png = await media.stillPng(canvas);
      } catch (failure) {
        throw new Error(TEXTS.stillFailed, { cause: failure });
      }
      return { file: { bytes: png, mime: "image/png" }, ...size, durationMs: 0, frames: 1 };
    }
    if (gif && composed === null) {
      if (gifFrames.length === 0) throw new Error(TEXTS.noFrames);
      const bytes = writeGif(gifFrames, size.width, size.height);
      return {
        file: { bytes, mime: "image/gif" },
        ...size,
        durationMs: (gifFrames.length * 1000) / 12,
        frames: gifFrames.length,
      };
    }
    if (composed !== null && output !== null) await composed.drain(output);
    clock.finishing(framesDone);
    if (session !== null) await session.finish(framesDone);
    videoTime.end();
    const sound = await soundTask;
    soundTask = null;
    if (sound !== null) throw sound.failure;
    // After the last of the sound: a file the program writes is finished by the flush.
    if (composed !== null && output !== null) await composed.finish(framesTotal, output);
    throwIfCancelled(signal);
    const bytes = output === null ? null : await watched(output.finish(), ENCODE_STALLED, signal);
    output = null;
    const mime = formatRow(format).mime;
    if (bytes !== null && bytes.byteLength === 0) throw new Error(TEXTS.noData);
    const writtenBytes = composed?.writtenBytes;
    return {
      ...(bytes !== null ? { file: { bytes, mime } } : {}),
      ...(writtenBytes !== undefined ? { writtenBytes } : {}),
      ...size,
      durationMs: gif ? (framesDone * 1000) / GIF_LIMITS.frameRate : expectedMs,
      frames: framesDone,
    };
  } catch (failure) {
    videoTime.fail(failure);
    composed?.abandon(failure);
    if (soundTask !== null) await soundTask;
    if (isCancelled(failure)) {
      media.log?.(`export: cancelled after ${framesDone} frames, by ${cancelReason(signal) || failure.by}`);
    } else {
      // The person is told the export's text; the log keeps what lay under it.
      const cause = (failure as { cause?: { message?: unknown } } | null)?.cause?.message;
      media.log?.(
        `export: failed after ${framesDone} of ~${framesTotal} frames (${size.width}×${size.height}, ${format})` +
          (typeof cause === "string" && cause !== "" ? `: ${cause}` : ""),
      );
    }
    if (output !== null) {
      const pending = output;
      await quietly(() => pending.cancel());
    }
    throw failure;
  } finally {
    if (session !== null) {
      const open = session;
      await quietly(() => open.dispose());
    }
    if (composed !== null) {
      const open = composed;
      await quietly(() => open.dispose());
    }
    for (const input of inputs.values()) await quietly(() => input.close());
  }
}

/** The sound track's rate and channels, or null when the file gets no sound. */
async function soundPlan(
  request: ExportRequest,
  clips: readonly ExportClip[],
  openInput: (url: string) => Promise<MediaInput>,
): Promise<{ sampleRate: number; channels: number } | null> {
  const audible = clips.some((clip) => clipGainOf(request, clip) > 0);
  const soundClips = (request.audioClips ?? []).filter((sound) => sound.file && !sound.muted && sound.volume > 0);
  const generated = (request.audioClips ?? []).some((sound) => sound.generated && !sound.muted && sound.volume > 0);
  let first: SoundInput | null = null;
  for (const clip of clips) {
    if (clip.fill !== undefined) continue;
    const input = await openInput(clip.file);
    if (input.sound !== null && audible) {
      first = input.sound;
      break;
    }
  }
  for (const sound of soundClips) {
    if (first !== null) break;
    try {
      first = (await openInput(sound.file as string)).sound;
    } catch {
      // A sound clip that cannot be opened is left out.
    }
  }
  // Generated sounds alone are made at the output's usual rate.
  if (first === null) return generated ? { sampleRate: 48_000, channels: 1 } : null;
  const sampleRate = first.sampleRate < 32_000 ? 48_000 : first.sampleRate;
  return { sampleRate, channels: Math.min(2, Math.max(1, first.channels)) };
}

/** Reads a source span through 10-second windows, stretched and resampled, into the writer. */
async function writeSpan(
  input: SoundInput,
  fromMs: number,
  untilMs: number,
  factor: number,
  rate: number,
  channels: number,
  writer: SoundWriter,
) {
  for (const window of soundWindows(fromMs, untilMs)) {
    let read: Channels;
    try {
      read = await input.read(window.fromMs / 1000, window.untilMs / 1000);
    } catch (failure) {
      if (isCancelled(failure)) throw failure;
      throw new SoundReadError("the source's sound could not be read", { cause: failure });
    }
    const stretched = timeStretch(read, factor, input.sampleRate);
    const block = resample(stretched, input.sampleRate, rate, channels);
    await writer.write(block, Math.round(((window.leadMs / factor) * rate) / 1000));
  }
}

async function soundStage(
  request: ExportRequest,
  clips: readonly ExportClip[],
  openInput: (url: string) => Promise<MediaInput>,
  rate: number,
  channels: number,
  speed: number,
  expectedMs: number,
  encode: (block: Channels, startSec: number) => Promise<void>,
) {
  const start = request.trimStartMs;
  const until = Math.max(start, request.trimEndMs);
  const soundClips = (request.audioClips ?? []).filter((sound) => sound.file && !sound.muted && sound.volume > 0);
  const soundInputs = new Map<ExportSoundClip, SoundInput>();
  for (const sound of request.audioClips ?? []) {
    if (sound.generated && !sound.muted && sound.volume > 0) {
      soundInputs.set(sound, generatedSound(sound.generated, sound.durationMs, rate));
    }
  }
  for (const sound of soundClips) {
    try {
      const input = (await openInput(sound.file as string)).sound;
      if (input !== null) soundInputs.set(sound, input);
    } catch {
      // A sound clip that cannot be opened is left out.
    }
  }
  const gainAt = (projectMs: number) => {
    const clip = clipAt(clips, projectMs);
    return clip === null ? 0 : clipGainOf(request, clip);
  };
  // Which clip is heard changes only where a clip starts or ends: the gain is looked up once per span
  // between those edges, not once per sample.
  const edges = [...new Set(clips.flatMap((clip) => [clip.startMs, clip.startMs + clip.durationMs]))].sort(
    (a, b) => a - b,
  );
  const edgeAfter = (projectMs: number) => edges.find((edge) => edge > projectMs) ?? Infinity;
  const writer = new SoundWriter(rate, channels, async (block, startSample) => {
    const length = block[0]?.length ?? 0;
    const out = block.map((channel) => Float32Array.from(channel));
    let gain = 0;
    let sameUntil = -Infinity;
    for (let i = 0; i < length; i += 1) {
      const projectMs = start + ((startSample + i) / rate) * 1000 * speed;
      if (projectMs >= sameUntil) {
        gain = gainAt(projectMs);
        sameUntil = edgeAfter(projectMs);
      }
      for (const channel of out) channel[i] = Math.max(-1, Math.min(1, channel[i] * gain));
    }
    await mixSoundClips(out, startSample, rate, start, speed, soundInputs);
    await encode(out, startSample / rate);
  });
  const segments: SoundReport["segments"] = [];
  for (const segment of soundSegments(clips, start, until)) {
    const clip = segment.clip;
    await writer.silenceTo(Math.round((((segment.fromMs - start) / speed) * rate) / 1000));
    let skipped: SkipReason = null;
    if (clip.fill !== undefined) skipped = "color-card";
    else if (clipGainOf(request, clip) === 0) skipped = "muted";
    const input = skipped === null ? (await openInput(clip.file)).sound : null;
    if (skipped === null && input === null) skipped = "no-audio-track";
    if (input !== null && skipped === null) {
      try {
        await writeSpan(
          input,
          sourceSecOf(clip, segment.fromMs) * 1000,
          sourceSecOf(clip, segment.untilMs) * 1000,
          (clip.speed || 1) * speed,
          rate,
          channels,
          writer,
        );
      } catch (failure) {
        // Only a source that cannot be read is left silent; a stalled or failed encoder ends the export.
        if (!(failure instanceof SoundReadError)) throw failure;
        skipped = "decode-error";
      }
    }
    segments.push({ fromMs: segment.fromMs, untilMs: segment.untilMs, isRecording: clip.isRecording, skipped });
  }
  const expectedSamples = Math.round((expectedMs * rate) / 1000);
  await writer.silenceTo(expectedSamples);
  lastSound = {
    outputSampleRate: rate,
    outputChannels: channels,
    segments,
    writtenSamples: writer.position,
    expectedMs,
  };
}

/** A generated sound as an input: its preset's samples, made once at the output rate. */
function generatedSound(preset: string, durationMs: number, rate: number): SoundInput {
  const samples = synthesize(preset, durationMs, rate);
  return {
    sampleRate: rate,
    channels: 1,
    read: async (fromSec, untilSec) => {
      const from = Math.round(fromSec * rate);
      const out = new Float32Array(Math.max(0, Math.round(untilSec * rate) - from));
      if (from < samples.length) out.set(samples.subarray(Math.max(0, from), from + out.length), Math.max(0, -from));
      return [out];
    },
  };
}

/** Adds every sound clip under the block, each read only for the span the block covers. */
async function mixSoundClips(
  out: Channels,
  startSample: number,
  rate: number,
  trimStartMs: number,
  speed: number,
  inputs: ReadonlyMap<ExportSoundClip, SoundInput>,
) {
  const length = out[0]?.length ?? 0;
  const blockFromMs = trimStartMs + (startSample / rate) * 1000 * speed;
  const blockUntilMs = trimStartMs + ((startSample + length) / rate) * 1000 * speed;
  for (const [sound, input] of inputs) {
    const clipSpeed = sound.speed ?? 1;
    const fromMs = Math.max(sound.startMs, blockFromMs);
    const untilMs = Math.min(sound.startMs + sound.durationMs, blockUntilMs);
    if (untilMs <= fromMs) continue;
    const sourceFrom = sound.offsetMs + (fromMs - sound.startMs) * clipSpeed;
    const sourceUntil = sound.offsetMs + (untilMs - sound.startMs) * clipSpeed;
    let samples: Channels;
    try {
      samples = await input.read(sourceFrom / 1000, sourceUntil / 1000);
    } catch {
      continue;
    }
    const count = samples[0]?.length ?? 0;
    if (count === 0) continue;
    for (let i = 0; i < length; i += 1) {
      const projectMs = trimStartMs + ((startSample + i) / rate) * 1000 * speed;
      if (projectMs < fromMs || projectMs >= untilMs) continue;
      const sourceMs = sound.offsetMs + (projectMs - sound.startMs) * clipSpeed;
      const at = Math.min(count - 1, Math.max(0, Math.round(((sourceMs - sourceFrom) / 1000) * input.sampleRate)));
      const gain = soundGain(sound, projectMs);
      out.forEach((channel, c) => {
        const from = samples[Math.min(c, samples.length - 1)];
        channel[i] = Math.max(-1, Math.min(1, channel[i] + from[at] * gain));
      });
    }
  }
}

export { ExportCancelledError };
