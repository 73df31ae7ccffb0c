// Recording the camera's picture (and, when the stream has one, the microphone) to a fragmented MP4 in
// the captures folder. The web view's own MediaRecorder cannot make MP4 here, so frames of the live
// <video> go through WebCodecs and mediabunny muxes them; every chunk is appended in order through
// `media_write`. Frames are taken on a timer at the camera's rate (a frame callback would need the
// window painted with compositing), and a frame the video has not moved past is skipped.
import {
  EncodedAudioPacketSource,
  EncodedPacket,
  EncodedVideoPacketSource,
  Mp4OutputFormat,
  Output,
  StreamTarget,
  type StreamTargetChunk,
} from "mediabunny";

import { MediaWriter, mediaUrl } from "../runtime/mediaDirectory";
import { capture, media } from "../runtime/os";
import { words } from "../runtime/words";
import { bitRate, type CameraQuality, type Size } from "./cameraOpen";
import { NO_FRAGMENTS, countFragments } from "./fragments";

export const VIDEO_CODEC = "avc1.42E01E";
export const AUDIO_CODEC = "mp4a.40.2";
export const AUDIO_BITS = 128_000;
export const START_LIMIT_MS = 5_000;
export const STOP_TAIL_MS = 1_000;
export const DURATION_LIMIT_MS = 4_000;
export const TIME_SAMPLES = 3;

const NO_CAMERA = "This recording has no camera.";

export function unsupportedText(): string {
  const place = words.thisComputer;
  return `${place.charAt(0).toUpperCase()}${place.slice(1)}’s web view cannot record camera video as MP4. ${NO_CAMERA}`;
}
export const notSavedText = (message: string) => `The camera could not be saved (${message}). ${NO_CAMERA}`;
export const notRecordedText = (message: string) => `The camera could not be recorded (${message}). ${NO_CAMERA}`;
export const trackLostText = (message: string) => `The camera track could not be saved (${message}). ${NO_CAMERA}`;

export type TrackAnswer =
  { ok: true; bytes: number; offsetMs: number; width: number; height: number } | { ok: false; error: string };

export interface CameraRecording {
  readonly name: string;
  readonly size: Size;
  readonly hasAudio: boolean;
  pause(): void;
  resume(): void;
  /**
   * The take has stopped at `elapsedMs` on its clock (as the core announced it): the track films until a
   * second past that and no further, however late its own stop is asked for.
   */
  end(elapsedMs: number): void;
  /** Once: records until `requestedAt` + 1 s (and at least a second past the announced end), then closes the file. */
  stop(requestedAt: number): Promise<TrackAnswer>;
}

export interface TrackOptions {
  name: string;
  quality: CameraQuality;
  stream: MediaStream;
  video: HTMLVideoElement;
  /** The stream belongs to the page and outlives the track. */
  lent: boolean;
}

function message(error: unknown): string {
  return typeof error === "object" && error !== null && "message" in error ? String(error.message) : String(error);
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, Math.max(0, ms)));

async function supported(size: Size, bitrate: number, fps: number, audio: MediaStreamTrack | null) {
  if (typeof VideoEncoder === "undefined") return false;
  const video = await VideoEncoder.isConfigSupported({ codec: VIDEO_CODEC, ...size, bitrate, framerate: fps });
  if (!video.supported) return false;
  if (!audio) return true;
  if (typeof AudioEncoder === "undefined") return false;
  const settings = audio.getSettings();
  const sound = await AudioEncoder.isConfigSupported({
    codec: AUDIO_CODEC,
    sampleRate: settings.sampleRate ?? 48_000,
    numberOfChannels: Math.min(2, settings.channelCount ?? 1),
    bitrate: AUDIO_BITS,
  });
  return sound.supported === true;
}

// The microphone's samples reach the encoder through a worklet that posts each block of 128. It is a
// file of the page's own origin: the pages' script policy refuses a module made from a blob.
export const TAP_WORKLET = "/tap-worklet.js";

export interface FileOps {
  close(): Promise<unknown>;
  abort(): Promise<unknown>;
  repair(name: string): Promise<unknown>;
  remove(name: string): Promise<unknown>;
}

/**
 * Where the track's first moment sits on the take's clock: the take's elapsed time at the track's end,
 * less the track's own length (its pauses left out, as the take leaves out its own). The track starts
 * before the core is asked where the take stands, by seconds on a busy machine.
 */
export function trackStartOffset(elapsedMs: number, trackRunningMs: number): number {
  return Math.max(0, Math.round(elapsedMs - trackRunningMs));
}

/**
 * Where the take's clock started, on this page's clock: asked a few times, the answer of the quickest
 * trip wins, as the core read its clock somewhere inside the trip and a busy machine makes some trips
 * hundreds of milliseconds long. An answer without a running time (0 or none) counts as 0.
 */
export async function takeClockOrigin(
  ask: () => Promise<number | null>,
  now: () => number,
  samples = TIME_SAMPLES,
): Promise<number> {
  let best: { trip: number; origin: number } | null = null;
  for (let i = 0; i < samples; i += 1) {
    const askedAt = now();
    const answer = await ask().catch(() => null);
    const answeredAt = now();
    const elapsed = typeof answer === "number" && answer > 0 ? answer : 0;
    const trip = answeredAt - askedAt;
    if (!best || trip < best.trip) best = { trip, origin: (askedAt + answeredAt) / 2 - elapsed };
  }
  return best ? best.origin : now();
}

export interface PicturePlace {
  timestampUs: number;
  durationUs: number;
  keyFrame: boolean;
}

/**
 * Where the pictures of a track go on its timeline: on whole steps of the camera's rate (the muxer keeps
 * the track's times in those steps, so two pictures in one step would share a time), a key frame about
 * each second, and none at or past the track's end.
 *
 * The muxer lays decode times out group by group (a group runs from one key frame to the next) and gives a
 * group's last picture at least the step that led to it. A key frame sooner after that picture than that
 * step pushes every later decode time ahead of its picture's own time, and players then read the track as
 * starting late and running long: on a starved page (a long wait for one picture, then a burst) by
 * hundreds of milliseconds. So a key frame falls on a picture whose step is at least the one before it,
 * which a picture or two later always comes.
 */
export class PictureGrid {
  readonly rate: number;
  private last = -1;
  private lastStep = 0;
  private lastKey = 0;
  private endStep = Number.POSITIVE_INFINITY;

  constructor(fps: number) {
    this.rate = Math.max(1, Math.round(fps));
  }

  private stepOf(ms: number): number {
    return Math.max(0, Math.round((ms * this.rate) / 1000));
  }

  private us(step: number): number {
    return Math.round((step * 1_000_000) / this.rate);
  }

  /** A picture taken at `ms` on the track's clock: its place, or null when its step is taken or past the end. */
  place(ms: number): PicturePlace | null {
    const step = this.stepOf(ms);
    if (step <= this.last || step >= this.endStep) return null;
    const first = this.last < 0;
    const gap = first ? 0 : step - this.last;
    const keyFrame = first || (step - this.lastKey >= this.rate && gap >= this.lastStep);
    if (keyFrame) this.lastKey = step;
    this.lastStep = gap;
    this.last = step;
    return { timestampUs: this.us(step), durationUs: this.us(step + 1) - this.us(step), keyFrame };
  }

  /** The track ends at `ms` on its clock; never before the last picture taken. */
  endAt(ms: number): void {
    this.endStep = Math.max(this.last + 1, this.stepOf(ms));
  }

  /** Whether a picture taken at `ms` would be past the end. */
  ended(ms: number): boolean {
    return this.stepOf(ms) >= this.endStep;
  }

  /** How long the last picture lasts: until the end when one is set, else one step. */
  lastDurationUs(): number {
    if (this.last < 0) return 0;
    const until = Number.isFinite(this.endStep) ? this.endStep : this.last + 1;
    return this.us(until) - this.us(this.last);
  }
}

/**
 * Where the take started on this page's clock, narrowed by its stop: the core stopped the take after the
 * stop was asked for (`askedAt`) and before the page heard of it (`heardAt`), `lengthMs` into the take (its
 * pauses, `pausedMs`, left out). A start read from slow trips to the core lies outside that span by up to
 * half a trip; it is moved to the nearest end. Either bound may be unknown.
 */
export function originWithinStop(
  origin: number,
  lengthMs: number,
  pausedMs: number,
  askedAt: number | null,
  heardAt: number | null,
): number {
  let result = origin;
  if (heardAt !== null) result = Math.min(result, heardAt - lengthMs - pausedMs);
  if (askedAt !== null) result = Math.max(result, askedAt - lengthMs - pausedMs);
  return result;
}

/**
 * A track whose writes failed part-way: what reached the disk in whole fragments still plays, so that
 * file is committed and its index mended; only a file without one complete fragment is deleted.
 */

export async function settleFailedTrack(name: string, completeFragments: number, ops: FileOps): Promise<void> {
  if (completeFragments > 0) {
    await ops.close().catch(() => undefined);
    await ops.repair(name).catch(() => undefined);
    return;
  }
  await ops.abort().catch(() => undefined);
  await ops.remove(name).catch(() => undefined);
}

/** Starts a camera track; the answer's error when it cannot. */
export async function startCameraTrack(options: TrackOptions): Promise<CameraRecording | { error: string }> {
  const videoTrack = options.stream.getVideoTracks()[0];
  if (!videoTrack) return { error: notRecordedText("the camera gives no picture") };
  const audioTrack = options.stream.getAudioTracks()[0] ?? null;
  const settings = videoTrack.getSettings();
  const fps = settings.frameRate && settings.frameRate > 0 ? settings.frameRate : 30;
  // H.264 needs even sides.
  const size = {
    width: (options.video.videoWidth || settings.width || options.quality.width) & ~1,
    height: (options.video.videoHeight || settings.height || options.quality.height) & ~1,
  };
  const bitrate = bitRate(options.quality, fps);
  if (!(await supported(size, bitrate, fps, audioTrack).catch(() => false))) return { error: unsupportedText() };

  const writer = new MediaWriter(options.name);
  let kept: string | null = null;
  const keep = (error: unknown) => {
    kept ??= message(error);
  };
  let written = 0;
  let fragments = NO_FRAGMENTS;
  const target = new StreamTarget(
    new WritableStream<StreamTargetChunk>({
      write: async (chunk) => {
        if (kept !== null) return;
        // Fragments only ever grow the file; a write elsewhere would need a seek the writer has not.
        if (chunk.position !== written) {
          keep(new Error("the muxer wrote out of order"));
          return;
        }
        try {
          await writer.write(chunk.data);
          written += chunk.data.length;
          fragments = countFragments(fragments, chunk.data);
        } catch (error) {
          keep(error);
        }
      },
    }),
  );
  const output = new Output({
    format: new Mp4OutputFormat({ fastStart: "fragmented", minimumFragmentDuration: 1 }),
    target,
  });
  const videoPackets = new EncodedVideoPacketSource("avc");
  const grid = new PictureGrid(fps);
  output.addVideoTrack(videoPackets, { frameRate: grid.rate });
  const audioPackets = audioTrack ? new EncodedAudioPacketSource("aac") : null;
  if (audioPackets) output.addAudioTrack(audioPackets);

  // Packets go to the muxer in the order the encoders give them.
  let muxing: Promise<void> = Promise.resolve();
  const mux = (add: () => Promise<void>) => {
    muxing = muxing.then(add).catch(keep);
  };
  // The newest packet waits for the next one: the last of the track is given the length that takes it to
  // the track's end.
  let held: { packet: EncodedPacket; meta?: EncodedVideoChunkMetadata } | null = null;
  const videoEncoder = new VideoEncoder({
    output: (chunk, meta) => {
      const before = held;
      held = { packet: EncodedPacket.fromEncodedChunk(chunk), meta };
      if (before) mux(() => videoPackets.add(before.packet, before.meta));
    },
    error: keep,
  });
  videoEncoder.configure({ codec: VIDEO_CODEC, ...size, bitrate, framerate: fps, avc: { format: "avc" } });

  let audioContext: AudioContext | null = null;
  let audioEncoder: AudioEncoder | null = null;

  // The track's own clock: milliseconds since its first picture, less the time paused. The file's
  // timeline starts at its first picture, so the track's start offset is where that picture fell on the
  // take's clock, not where the muxer started.
  let origin: number | null = null;
  let pausedAt: number | null = null;
  let pausedTotal = 0;
  const trackMs = (now = performance.now()) => (origin === null ? 0 : (pausedAt ?? now) - origin - pausedTotal);

  let timer: ReturnType<typeof setInterval> | null = null;
  const release = () => {
    if (timer !== null) clearInterval(timer);
    timer = null;
    void audioContext?.close().catch(() => undefined);
    if (!options.lent) for (const track of options.stream.getTracks()) track.stop();
  };

  let clockOrigin = 0;
  try {
    await Promise.race([
      output.start(),
      sleep(START_LIMIT_MS).then(() => {
        throw new Error("the camera did not start");
      }),
    ]);
    let lastTime = -1;
    timer = setInterval(() => {
      if (pausedAt !== null || kept !== null || options.video.readyState < 2) return;
      if (options.video.currentTime === lastTime) return;
      // A frame still in the encoder's queue is not joined by another: the camera's rate is the limit.
      if (videoEncoder.encodeQueueSize > 2) return;
      const now = performance.now();
      const place = grid.place(origin === null ? 0 : trackMs(now));
      if (!place) return;
      lastTime = options.video.currentTime;
      if (origin === null) {
        origin = now;
        pausedTotal = 0;
      }
      const frame = new VideoFrame(options.video, { timestamp: place.timestampUs, duration: place.durationUs });
      try {
        videoEncoder.encode(frame, { keyFrame: place.keyFrame });
      } catch (error) {
        keep(error);
      } finally {
        frame.close();
      }
    }, 1000 / fps);

    if (audioTrack && audioPackets) {
      const channels = Math.min(2, audioTrack.getSettings().channelCount ?? 1);
      audioContext = new AudioContext();
      const sampleRate = audioContext.sampleRate;
      const encoder = new AudioEncoder({
        output: (chunk, meta) => mux(() => audioPackets.add(EncodedPacket.fromEncodedChunk(chunk), meta)),
        error: keep,
      });
      audioEncoder = encoder;
      encoder.configure({ codec: AUDIO_CODEC, sampleRate, numberOfChannels: channels, bitrate: AUDIO_BITS });
      await audioContext.audioWorklet.addModule(TAP_WORKLET);
      const source = audioContext.createMediaStreamSource(new MediaStream([audioTrack]));
      const tap = new AudioWorkletNode(audioContext, "vx-tap");
      let sampleCount = 0;
      tap.port.onmessage = (event: MessageEvent<Float32Array[]>) => {
        if (pausedAt !== null || kept !== null || grid.ended(trackMs())) return;
        const blocks = event.data;
        const frames = blocks[0]?.length ?? 0;
        if (frames === 0) return;
        const planar = new Float32Array(frames * channels);
        for (let c = 0; c < channels; c += 1) planar.set(blocks[Math.min(c, blocks.length - 1)], c * frames);
        const data = new AudioData({
          format: "f32-planar",
          sampleRate,
          numberOfFrames: frames,
          numberOfChannels: channels,
          timestamp: Math.round((sampleCount / sampleRate) * 1_000_000),
          data: planar,
        });
        sampleCount += frames;
        try {
          encoder.encode(data);
        } catch (error) {
          keep(error);
        } finally {
          data.close();
        }
      };
      source.connect(tap);
    }

    clockOrigin = await takeClockOrigin(
      async () => {
        const status = (await capture.status()) as { elapsedMs?: unknown } | null;
        return typeof status?.elapsedMs === "number" ? status.elapsedMs : null;
      },
      () => performance.now(),
    );
  } catch (error) {
    release();
    await output.cancel().catch(() => undefined);
    await writer.abort().catch(() => undefined);
    await media.delete([options.name]).catch(() => undefined);
    return { error: notRecordedText(message(error)) };
  }

  let takePausedAt: number | null = null;
  let takePaused = 0;
  let stopping: Promise<TrackAnswer> | null = null;
  const takePausedMs = (now: number) => takePaused + (takePausedAt !== null ? now - takePausedAt : 0);
  const takeMs = (now: number) => now - clockOrigin - takePausedMs(now);
  // The take's length at its stop, as announced, and when this page heard it.
  let announced: { lengthMs: number; heardAt: number } | null = null;
  // Where the track ends on the take's clock; it films no picture from there on.
  let endTakeMs: number | null = null;
  const setEnd = (takeEndMs: number) => {
    endTakeMs = takeEndMs;
    const now = performance.now();
    grid.endAt(takeEndMs - (takeMs(now) - trackMs(now)));
  };

  const finish = async (requestedAt: number): Promise<TrackAnswer> => {
    // The take's clock is placed again from its stop, then the track runs until a second past the later
    // of the stop's request and its announcement. A stop heard late (the take's own file is saved first,
    // which takes seconds on a busy machine) does not lengthen the track: it filmed nothing past its end.
    const askedAt = requestedAt - (Date.now() - performance.now());
    if (announced)
      clockOrigin = originWithinStop(
        clockOrigin,
        announced.lengthMs,
        takePausedMs(announced.heardAt),
        askedAt,
        announced.heardAt,
      );
    setEnd(Math.max(takeMs(askedAt), announced?.lengthMs ?? Number.NEGATIVE_INFINITY) + STOP_TAIL_MS);
    const untilEnd = pausedAt === null ? endTakeMs! - takeMs(performance.now()) : 0;
    await sleep(Math.max(requestedAt + STOP_TAIL_MS - Date.now(), untilEnd));
    const now = performance.now();
    // The pictures are stamped on the track's own clock, so its length is known here; the file's
    // metadata is not asked: a fragmented file's header names no duration and a probe reads only
    // its first fragments, seconds short of the whole.
    const offsetMs = trackStartOffset(takeMs(now), trackMs(now));
    release();
    try {
      await videoEncoder.flush();
      await muxing;
      const last = held;
      held = null;
      if (last) await videoPackets.add(last.packet.clone({ duration: grid.lastDurationUs() / 1_000_000 }), last.meta);
      await audioEncoder?.flush();
      await muxing;
      await output.finalize();
    } catch (error) {
      keep(error);
    }
    videoEncoder.close();
    audioEncoder?.close();
    if (kept !== null) {
      await settleFailedTrack(options.name, fragments.complete, {
        close: () => writer.close(),
        abort: () => writer.abort(),
        repair: (name) => media.repairFragments(name),
        remove: (name) => media.delete([name]),
      });
      return { ok: false, error: trackLostText(kept) };
    }
    try {
      await writer.close();
    } catch (error) {
      await media.delete([options.name]).catch(() => undefined);
      return { ok: false, error: trackLostText(message(error)) };
    }
    return { ok: true, bytes: written, offsetMs, ...size };
  };

  return {
    name: options.name,
    size,
    hasAudio: audioTrack !== null,
    pause() {
      if (pausedAt !== null) return;
      pausedAt = performance.now();
      takePausedAt = pausedAt;
      void audioContext?.suspend().catch(() => undefined);
    },
    resume() {
      if (pausedAt === null) return;
      const now = performance.now();
      pausedTotal += now - pausedAt;
      if (takePausedAt !== null) takePaused += now - takePausedAt;
      pausedAt = null;
      takePausedAt = null;
      void audioContext?.resume().catch(() => undefined);
    },
    end(elapsedMs: number) {
      if (announced || stopping) return;
      const heardAt = performance.now();
      announced = { lengthMs: elapsedMs, heardAt };
      clockOrigin = originWithinStop(clockOrigin, elapsedMs, takePausedMs(heardAt), null, heardAt);
      setEnd(elapsedMs + STOP_TAIL_MS);
    },
    stop(requestedAt: number) {
      stopping ??= finish(requestedAt);
      return stopping;
    },
  };
}

/** The file's duration from its metadata, read by a video element; null when it cannot be read in time. */
export async function fileDurationMs(name: string): Promise<number | null> {
  return new Promise((resolve) => {
    const probe = document.createElement("video");
    probe.preload = "metadata";
    const done = (value: number | null) => {
      clearTimeout(timer);
      probe.removeAttribute("src");
      probe.load();
      resolve(value);
    };
    const timer = setTimeout(() => done(null), DURATION_LIMIT_MS);
    probe.onloadedmetadata = () =>
      done(Number.isFinite(probe.duration) && probe.duration > 0 ? Math.round(probe.duration * 1000) : null);
    probe.onerror = () => done(null);
    try {
      probe.src = mediaUrl(name);
    } catch {
      done(null);
    }
  });
}
