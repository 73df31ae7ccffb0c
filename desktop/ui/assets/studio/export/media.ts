// The renderer's media on this page: mediabunny reads the inputs by URL and muxes the output, WebCodecs
// decodes and encodes, and the program's own encoder takes the frames when it has one.
import {
  ALL_FORMATS,
  AppendOnlyStreamTarget,
  AudioSampleSink,
  BufferTarget,
  CanvasSink,
  CanvasSource,
  canEncodeAudio,
  EncodedAudioPacketSource,
  EncodedPacket,
  EncodedVideoPacketSource,
  Input,
  type InputVideoTrack,
  Mp4OutputFormat,
  Output,
  StreamTarget,
  type Source,
  type StreamTargetChunk,
  UrlSource,
  WebMOutputFormat,
  type WrappedCanvas,
} from "mediabunny";

import { copyAudioData } from "../../runtime/mediaHelpers";
import { inDesktopApp, videoEncoder } from "../../runtime/os";
import { vp9CodecOf } from "./frames";
import { makeH264CodecFor } from "./h264";
import {
  UndecodableVideoError,
  type ExportCanvas,
  type ExportMedia,
  type MediaInput,
  type NativeEncoder,
  type OutputOptions,
  type OutputTrack,
  type SoundInput,
  type VideoInput,
} from "./render";
import { aacAudioSpecificConfig, opusClock, opusPreSkip, PacketClock, PacketFramer, type Channels } from "./sound";

/** Where a streamed export's bytes go, in order. */
export interface ChunkWriter {
  /** The program's id of the save behind the writer, when it has one. */
  id?: string;
  write(bytes: Uint8Array): Promise<void>;
  /** Writes over bytes already written, from byte `at`; a writer without it takes appends alone. */
  overwrite?(at: number, bytes: Uint8Array): Promise<void>;
}

/**
 * The muxer's positioned writes turned into appends and overwrites: a WebM's length, its index's place
 * and each cluster's size are known only once written past, and go back into their room then.
 */
export function positionedWrites(writer: Required<Omit<ChunkWriter, "id">>): WritableStream<StreamTargetChunk> {
  let end = 0;
  return new WritableStream<StreamTargetChunk>({
    write: async ({ data, position }) => {
      // The muxer pads every gap itself, so a write never starts past the end.
      if (position > end) throw new Error(`the muxer wrote at ${position}, past the file's end at ${end}`);
      const over = Math.min(data.byteLength, end - position);
      if (over > 0) await writer.overwrite(position, data.subarray(0, over));
      if (over < data.byteLength) {
        await writer.write(data.subarray(over));
        end += data.byteLength - over;
      }
    },
  });
}

const SOUND_BITRATE = { mp4: 192_000, webm: 130_000 } as const;
const SOUND_CODEC = { mp4: "aac", webm: "opus" } as const;
/** Samples per encoded packet: AAC's frame, and Opus's 20 ms at 48 kHz. */
const SOUND_PACKET = { mp4: 1024, webm: 960 } as const;
const SOUND_ENCODER_CODEC = { mp4: "mp4a.40.2", webm: "opus" } as const;

const encoderConfig = (format: "mp4" | "webm", sampleRate: number, channels: number): AudioEncoderConfig => ({
  codec: SOUND_ENCODER_CODEC[format],
  sampleRate,
  numberOfChannels: channels,
  bitrate: SOUND_BITRATE[format],
  ...(format === "webm" ? { opus: { frameDuration: 20_000 } } : {}),
});

const audioData = (planes: Channels, sampleRate: number, timestampUs: number) => {
  const length = planes[0]?.length ?? 0;
  const planar = new Float32Array(length * planes.length);
  planes.forEach((channel, c) => planar.set(channel, c * length));
  return new AudioData({
    data: planar,
    format: "f32-planar",
    numberOfChannels: planes.length,
    numberOfFrames: length,
    sampleRate,
    timestamp: timestampUs,
  });
};

/**
 * This web view's AAC encoder loses its first block unless a silent one goes before the sound (the
 * decoder then gives silence for it); the delay measured below counts it.
 */
const AAC_LEAD_SAMPLES = 1024;

const aacDelays = new Map<string, Promise<number>>();

/**
 * How many samples a decoder gives, counted from an AAC encoder's first packet, before the first sample
 * the encoder was handed after its silent lead: one impulse encoded and decoded again shows it. Counting
 * from the packets (not from the encoder's stamps) is what the packet clock needs.
 */
function aacDelay(sampleRate: number, channels: number): Promise<number> {
  const key = `${sampleRate}/${channels}`;
  let known = aacDelays.get(key);
  if (known === undefined) {
    known = measureAacDelay(sampleRate, channels);
    aacDelays.set(key, known);
    known.catch(() => aacDelays.delete(key));
  }
  return known;
}

async function measureAacDelay(sampleRate: number, channels: number): Promise<number> {
  const impulseAt = 4096;
  const chunks: EncodedAudioChunk[] = [];
  let failure: unknown = null;
  const encoder = new AudioEncoder({
    output: (chunk) => chunks.push(chunk),
    error: (error) => (failure ??= error),
  });
  let peakAt = -1;
  let peak = -Infinity;
  let decoded = 0;
  const decoder = new AudioDecoder({
    output: (data) => {
      const values = new Float32Array(data.numberOfFrames);
      copyAudioData(data, values, { planeIndex: 0, format: "f32-planar" });
      data.close();
      values.forEach((value, i) => {
        if (value > peak) [peak, peakAt] = [value, decoded + i];
      });
      decoded += values.length;
    },
    error: (error) => (failure ??= error),
  });
  try {
    encoder.configure(encoderConfig("mp4", sampleRate, channels));
    const lead = Array.from({ length: channels }, () => new Float32Array(AAC_LEAD_SAMPLES));
    const probe = Array.from({ length: channels }, () => new Float32Array(2 * impulseAt));
    probe.forEach((plane) => (plane[impulseAt] = 1));
    for (const [planes, at] of [
      [lead, 0],
      [probe, AAC_LEAD_SAMPLES],
    ] as const) {
      const data = audioData(planes, sampleRate, Math.round((at * 1e6) / sampleRate));
      encoder.encode(data);
      data.close();
    }
    await encoder.flush();
    decoder.configure({
      codec: SOUND_ENCODER_CODEC.mp4,
      sampleRate,
      numberOfChannels: channels,
      description: aacAudioSpecificConfig(sampleRate, channels),
    });
    for (const chunk of chunks) decoder.decode(chunk);
    await decoder.flush();
  } finally {
    if (encoder.state !== "closed") encoder.close();
    if (decoder.state !== "closed") decoder.close();
  }
  if (failure !== null) throw failure;
  if (peakAt < 0) throw new Error("the AAC encoder gave no sound back");
  return peakAt - impulseAt;
}

/** The sound track's encoder: packets timed by count and handed to the muxer in order. */
interface SoundEncoder {
  add(planes: Channels): Promise<void>;
  finish(): Promise<void>;
  close(): void;
}

async function soundEncoder(
  format: "mp4" | "webm",
  sampleRate: number,
  channels: number,
  firstSec: number,
  source: EncodedAudioPacketSource,
): Promise<SoundEncoder> {
  const config = encoderConfig(format, sampleRate, channels);
  const delay = format === "mp4" ? await aacDelay(sampleRate, channels) : null;
  let clock = delay === null ? null : new PacketClock(SOUND_PACKET.mp4, sampleRate, firstSec, delay);
  let failure: unknown = null;
  let muxed: Promise<void> = Promise.resolve();
  let described = false;
  const encoder = new AudioEncoder({
    output: (chunk, meta) => {
      let decoderConfig: AudioDecoderConfig | undefined;
      if (!described) {
        described = true;
        const given = meta?.decoderConfig?.description;
        const header = given === undefined ? new Uint8Array(0) : new Uint8Array(given as ArrayBuffer);
        // An Opus packet's samples before the first encoded one are its header's pre-skip.
        clock ??= opusClock(sampleRate, firstSec, opusPreSkip(header));
        decoderConfig = {
          codec: config.codec,
          sampleRate,
          numberOfChannels: channels,
          description: format === "mp4" ? aacAudioSpecificConfig(sampleRate, channels) : header,
        };
      }
      const { timeSec, durationSec } = clock!.next();
      const data = new Uint8Array(chunk.byteLength);
      chunk.copyTo(data);
      const packet = new EncodedPacket(data, chunk.type, timeSec, durationSec);
      const meta2 = decoderConfig === undefined ? undefined : { decoderConfig };
      muxed = muxed.then(() => (failure === null ? source.add(packet, meta2) : undefined));
      muxed.catch((error: unknown) => (failure ??= error));
    },
    error: (error) => (failure ??= error),
  });
  encoder.configure(config);
  let nextSample = Math.round(firstSec * sampleRate);
  const encode = (planes: Channels) => {
    const data = audioData(planes, sampleRate, Math.round((nextSample * 1e6) / sampleRate));
    nextSample += planes[0]?.length ?? 0;
    try {
      encoder.encode(data);
    } finally {
      data.close();
    }
  };
  if (format === "mp4") {
    nextSample -= AAC_LEAD_SAMPLES;
    encode(Array.from({ length: channels }, () => new Float32Array(AAC_LEAD_SAMPLES)));
  }
  const check = () => {
    if (failure !== null) throw failure instanceof Error ? failure : new Error("the sound encoder failed");
  };
  return {
    add: async (planes) => {
      check();
      encode(planes);
      if (encoder.encodeQueueSize >= 4) {
        await new Promise((resolve) => encoder.addEventListener("dequeue", resolve, { once: true }));
      }
      await muxed;
      check();
    },
    finish: async () => {
      check();
      await encoder.flush();
      await muxed;
      encoder.close();
      check();
    },
    close: () => {
      if (encoder.state !== "closed") encoder.close();
    },
  };
}

/** The newest decoded frame not after the asked time, read forward; an earlier time starts again. */
function frameReader(sink: CanvasSink): VideoInput["frameAt"] {
  let frames: AsyncGenerator<WrappedCanvas, void, unknown> | null = null;
  let current: WrappedCanvas | null = null;
  let next: WrappedCanvas | null = null;
  let done = false;
  return async (sourceSec) => {
    if (frames === null || (current !== null && sourceSec < current.timestamp)) {
      await frames?.return(undefined);
      frames = sink.canvases(sourceSec);
      current = null;
      next = null;
      done = false;
    }
    for (;;) {
      if (next === null && !done) {
        const step = await frames.next();
        if (step.done) done = true;
        else next = step.value;
      }
      if (next === null || next.timestamp > sourceSec + 1e-6) break;
      current = next;
      next = null;
    }
    return current?.canvas ?? null;
  };
}

function soundReader(sink: AudioSampleSink, sampleRate: number, channelCount: number): SoundInput["read"] {
  return async (fromSec, untilSec) => {
    const total = Math.max(0, Math.round((untilSec - fromSec) * sampleRate));
    const out: Channels = Array.from({ length: channelCount }, () => new Float32Array(total));
    for await (const sample of sink.samples(fromSec, untilSec)) {
      try {
        const first = Math.round((sample.timestamp - fromSec) * sampleRate);
        const skip = Math.max(0, -first);
        const count = Math.min(sample.numberOfFrames - skip, total - Math.max(0, first));
        if (count <= 0) continue;
        for (let c = 0; c < channelCount; c += 1) {
          const options = { planeIndex: Math.min(c, sample.numberOfChannels - 1), format: "f32-planar" as const };
          const plane = new Float32Array(sample.allocationSize(options) / 4);
          copyAudioData(sample, plane, options);
          out[c].set(plane.subarray(skip, skip + count), Math.max(0, first));
        }
      } finally {
        sample.close();
      }
    }
    return out;
  };
}

/**
 * The track's frames, its decoder made for the first frame asked for: an export the program composes
 * reads only the track's size and length here and never decodes a frame in the page, so it never pays
 * for a decoder either. A track this page cannot decode says so then.
 */
function framesOnDemand(track: InputVideoTrack): VideoInput["frameAt"] {
  let reader: Promise<VideoInput["frameAt"]> | null = null;
  return async (sourceSec) => {
    reader ??= track
      .canDecode()
      .then((decodable) =>
        decodable ? frameReader(new CanvasSink(track, { poolSize: 3 })) : Promise.reject(new UndecodableVideoError()),
      );
    return (await reader)(sourceSec);
  };
}

/** A file's video and sound tracks, read through mediabunny. */
export async function openSource(source: Source): Promise<MediaInput> {
  const input = new Input({ source, formats: ALL_FORMATS });
  const videoTrack = await input.getPrimaryVideoTrack();
  const audioTrack = await input.getPrimaryAudioTrack();
  let video: VideoInput | null = null;
  if (videoTrack !== null) {
    video = {
      width: videoTrack.displayWidth,
      height: videoTrack.displayHeight,
      durationSec: await videoTrack.computeDuration(),
      frameAt: framesOnDemand(videoTrack),
    };
  }
  let sound: SoundInput | null = null;
  if (audioTrack !== null && (await audioTrack.canDecode())) {
    const { sampleRate, numberOfChannels } = audioTrack;
    sound = {
      sampleRate,
      channels: numberOfChannels,
      read: soundReader(new AudioSampleSink(audioTrack), sampleRate, numberOfChannels),
    };
  }
  return { video, sound, close: () => input.dispose() };
}

const openInput = (url: string) => openSource(new UrlSource(url));

function dataUrlBytes(url: string): Uint8Array {
  const base64 = /^data:image\/png;base64,(.*)$/.exec(url)?.[1];
  if (!base64) throw new Error("no PNG");
  return Uint8Array.from(atob(base64), (char) => char.charCodeAt(0));
}

function makeOutput(canvas: ExportCanvas, options: OutputOptions, writer: ChunkWriter | null): OutputTrack {
  const buffer = new BufferTarget();
  // A streamed WebM goes back to write its length and its index's place once it is finished: without
  // them players show no length and cannot seek. A writer that only appends gets the muxer's
  // append-only form.
  const overwrite = writer?.overwrite?.bind(writer);
  const overwrites =
    writer === null || overwrite === undefined
      ? null
      : { write: (bytes: Uint8Array) => writer.write(bytes), overwrite };
  const seekable = options.format === "webm" ? overwrites : null;
  const target =
    writer === null
      ? buffer
      : seekable !== null
        ? new StreamTarget(positionedWrites(seekable))
        : new AppendOnlyStreamTarget(new WritableStream<Uint8Array>({ write: (chunk) => writer.write(chunk) }));
  const output = new Output({
    format:
      options.format === "mp4"
        ? new Mp4OutputFormat({ fastStart: writer === null ? "in-memory" : "fragmented" })
        : new WebMOutputFormat({ appendOnly: writer !== null && seekable === null }),
    target,
  });
  // Packets: an MP4's H.264 from the program's encoder, a WebM's VP9 from its compose session.
  const packets =
    options.video === "packets" ? new EncodedVideoPacketSource(options.format === "mp4" ? "avc" : "vp9") : null;
  const frames =
    options.video === "packets"
      ? null
      : new CanvasSource(canvas.canvas, {
          codec: options.format === "mp4" ? "avc" : options.video.codec.startsWith("vp8") ? "vp8" : "vp9",
          bitrate: options.bitrate,
          keyFrameInterval: 2,
        });
  output.addVideoTrack((packets ?? frames)!, { frameRate: options.frameRate });
  const sound = options.sound ? new EncodedAudioPacketSource(SOUND_CODEC[options.format]) : null;
  if (sound !== null) output.addAudioTrack(sound);
  let soundOut: Promise<SoundEncoder> | null = null;
  let started: Promise<void> | null = null;
  const start = () => (started ??= output.start());
  let described = false;
  let framer: PacketFramer | null = null;
  const addSoundFrame = async (planes: Channels, sampleRate: number, timestamp: number) => {
    soundOut ??= soundEncoder(options.format, sampleRate, planes.length, timestamp, sound!);
    await (await soundOut).add(planes);
  };
  return {
    addFrame: async (timeSec, durationSec, key) => {
      await start();
      await frames!.add(timeSec, durationSec, { keyFrame: key });
    },
    addPacket: async (packet, codec, description) => {
      await start();
      const encoded = new EncodedPacket(packet.data, packet.key ? "key" : "delta", packet.timeSec, packet.durationSec);
      const colorSpace = { primaries: "bt709", matrix: "bt709", transfer: "iec61966-2-1", fullRange: false } as const;
      if (options.format === "webm" && !described) {
        // VP9 needs no description: its codec string says the profile, level and depth.
        described = true;
        const vp9 = vp9CodecOf(options.width, options.height, options.frameRate);
        await packets!.add(encoded, {
          decoderConfig: { codec: vp9, codedWidth: options.width, codedHeight: options.height, colorSpace },
        });
        return;
      }
      if (description !== undefined && codec !== undefined && !described) {
        described = true;
        await packets!.add(encoded, {
          decoderConfig: {
            codec,
            codedWidth: options.width,
            codedHeight: options.height,
            description,
            colorSpace,
          },
        });
        return;
      }
      await packets!.add(encoded);
    },
    addSound: async (block, sampleRate, startSec) => {
      await start();
      framer ??= new PacketFramer(SOUND_PACKET[options.format], sampleRate, block.length);
      for (const frame of framer.push(block, startSec)) await addSoundFrame(frame.planes, sampleRate, frame.startSec);
    },
    finish: async () => {
      await start();
      const last = framer?.flush();
      if (last && options.sound) await addSoundFrame(last.planes, options.sound.sampleRate, last.startSec);
      if (soundOut !== null) await (await soundOut).finish();
      await output.finalize();
      return writer === null ? new Uint8Array(buffer.buffer ?? new ArrayBuffer(0)) : null;
    },
    cancel: async () => {
      if (soundOut !== null) (await soundOut.catch(() => null))?.close();
      await output.cancel();
    },
  };
}

const nativeBridge: NativeEncoder = {
  open: (sessionId, config) => videoEncoder.open(sessionId, config),
  push: (sessionId, body) => videoEncoder.push(sessionId, body),
  flush: (sessionId) => videoEncoder.flush(sessionId),
  close: (sessionId) => videoEncoder.close(sessionId),
};

async function nativeAvailable(): Promise<boolean> {
  if (!inDesktopApp()) return false;
  try {
    return (await videoEncoder.available()) === true;
  } catch {
    return false;
  }
}

const hasWebCodecs = () => typeof VideoEncoder !== "undefined" && typeof VideoDecoder !== "undefined";

const supported = async (config: VideoEncoderConfig) => {
  try {
    return (await VideoEncoder.isConfigSupported(config)).supported === true;
  } catch {
    return false;
  }
};

let available: Promise<boolean> | null = null;
const nativeOnce = () => (available ??= nativeAvailable());

/** The page's H.264 codec finder: the program's encoder first, then WebCodecs. */
export const h264CodecFor = makeH264CodecFor({
  nativeAvailable: nativeOnce,
  nativeSupports: async (config) => (await videoEncoder.supports(config)) === true,
  hasWebCodecs,
  isConfigSupported: (config) => supported(config),
});

export async function webmCodecFor(width: number, height: number): Promise<string | null> {
  if (!hasWebCodecs()) return null;
  for (const codec of ["vp09.00.10.08", "vp8"]) {
    if (await supported({ codec, width, height, bitrate: 8_000_000, framerate: 30 })) return codec;
  }
  return null;
}

const PROBE = { width: 320, height: 180, frames: 15, frameRate: 30, bitrate: 200_000 } as const;

/**
 * Whether the web view's encoder of `codec` spends a whole second's share of its bitrate on every
 * frame, whatever the frames' times: WebKitGTK's VP8/VP9 encoder runs its stream at one frame a
 * second, so a WebM handed the dialog's bitrate comes out frame rate times larger than promised. It is
 * measured, not assumed, so an encoder that reads the frames' times keeps its bitrate as it is: half a
 * second of noise (which no encoder can make smaller than its budget) at a low rate is about its
 * rate's half-second share from such an encoder, and thirty shares from the other; the line between
 * is five shares.
 */
async function spendsASecondAFrame(codec: string): Promise<boolean> {
  const { width, height, frames, frameRate, bitrate } = PROBE;
  const canvas = new OffscreenCanvas(width, height);
  const ctx = canvas.getContext("2d");
  if (ctx === null) return false;
  let bytes = 0;
  let failure: unknown = null;
  const encoder = new VideoEncoder({
    output: (chunk) => {
      bytes += chunk.byteLength;
    },
    error: (error) => {
      failure = error;
    },
  });
  try {
    encoder.configure({ codec, width, height, bitrate, framerate: frameRate });
    const noise = ctx.createImageData(width, height);
    let seed = 1;
    for (let i = 0; i < frames; i += 1) {
      for (let at = 0; at < noise.data.length; at += 4) {
        seed = (seed * 1_103_515_245 + 12_345) >>> 0;
        noise.data.set([seed >>> 24, (seed >>> 16) & 255, (seed >>> 8) & 255, 255], at);
      }
      ctx.putImageData(noise, 0, 0);
      const frame = new VideoFrame(canvas, {
        timestamp: Math.round((i * 1e6) / frameRate),
        duration: Math.round(1e6 / frameRate),
      });
      encoder.encode(frame, { keyFrame: i === 0 });
      frame.close();
    }
    await encoder.flush();
  } finally {
    if (encoder.state !== "closed") encoder.close();
  }
  if (failure !== null) throw failure;
  const share = (bitrate / 8) * (frames / frameRate);
  return bytes > 5 * share;
}

const secondAFrame = new Map<string, Promise<boolean>>();

/** `spendsASecondAFrame`, measured once for each codec; an encoder the probe cannot run is taken at its word. */
function spendsASecondAFrameOnce(codec: string): Promise<boolean> {
  let measured = secondAFrame.get(codec);
  if (measured === undefined) {
    measured = spendsASecondAFrame(codec).catch(() => false);
    secondAFrame.set(codec, measured);
  }
  return measured;
}

/** The options with the bitrate an encoder that spends a second's share on each frame must be handed. */
const perFrameRate = (options: OutputOptions): OutputOptions => ({
  ...options,
  bitrate: Math.max(1_000, Math.round(options.bitrate / options.frameRate)),
});

/** Media for one export; with `writer` the file streams out in pieces instead of staying in memory. */
export async function pageExportMedia(writer: ChunkWriter | null, log: (line: string) => void): Promise<ExportMedia> {
  const native = (await nativeOnce()) ? nativeBridge : null;
  // Found out when the WebM's codec is chosen, before its output is made.
  let webmSecondAFrame = false;
  return {
    ...(writer?.id !== undefined ? { saveId: writer.id } : {}),
    open: openInput,
    canvas: (width, height) => {
      const canvas = document.createElement("canvas");
      canvas.width = width;
      canvas.height = height;
      const context = canvas.getContext("2d", { alpha: false });
      return context === null ? null : { canvas, context };
    },
    h264CodecFor,
    webmCodec: async (width, height) => {
      const codec = await webmCodecFor(width, height);
      webmSecondAFrame = codec !== null && (await spendsASecondAFrameOnce(codec));
      if (webmSecondAFrame) log(`export: the web view's ${codec} encoder spends a second's bitrate on each frame`);
      return codec;
    },
    soundEncodable: (format, sampleRate, channels) =>
      canEncodeAudio(SOUND_CODEC[format], { sampleRate, numberOfChannels: channels, bitrate: SOUND_BITRATE[format] }),
    output: (canvas, options) =>
      makeOutput(canvas, options.format === "webm" && webmSecondAFrame ? perFrameRate(options) : options, writer),
    stillPng: async ({ canvas }) => dataUrlBytes((canvas as HTMLCanvasElement).toDataURL("image/png")),
    gifPixels: ({ context, canvas }) => context.getImageData(0, 0, canvas.width, canvas.height).data,
    native,
    // A frame of the canvas copied straight into the reused buffer: cheaper than getImageData here.
    readPixels: async ({ canvas }, into) => {
      const frame = new VideoFrame(canvas, { timestamp: 0 });
      try {
        const bgra = frame.format === "BGRA" || frame.format === "BGRX";
        const own = bgra || frame.format === "RGBA" || frame.format === "RGBX";
        await frame.copyTo(into, own ? undefined : { format: "RGBA" });
        return { bgra };
      } finally {
        frame.close();
      }
    },
    log,
  };
}
