// Measuring the recording's speech for "Level my voice": its primary sound track read packet by packet,
// decoded through the web view's AudioDecoder and fed to the meter as it comes, so only block powers are
// ever kept. Samples are copied out through the runtime's copy shim (a copy into an offset crashes this
// web view).
import { audioPlane, type AudioDataLike } from "../../runtime/mediaHelpers";
import { SpeechMeter } from "./mix";

/** Most chunks waiting in the decoder before reading the file waits for it. */
const DECODE_QUEUE = 16;

type Frames = AudioDataLike & { numberOfFrames: number; numberOfChannels: number; close(): void };

/** One decoded block of samples into the meter, every channel as 32-bit floats. */
export function meterAudioData(meter: SpeechMeter, data: Frames): void {
  const planes: Float32Array[] = [];
  for (let c = 0; c < data.numberOfChannels; c++) planes.push(audioPlane(data, c));
  meter.push(planes, data.numberOfFrames);
}

export class MeasureCancelled extends Error {
  constructor() {
    super("measuring was cancelled");
  }
}

/**
 * The level result of the sound track at `url`, or null when the file has no sound to level. Throws
 * `MeasureCancelled` when the signal aborts, and any decoding failure as it is.
 */
export async function measureSpeechLevel(
  url: string,
  options: { signal?: AbortSignal; progress?: (fraction: number) => void } = {},
): Promise<ReturnType<SpeechMeter["finish"]>> {
  const { ALL_FORMATS, EncodedPacketSink, Input, UrlSource } = await import("mediabunny");
  const input = new Input({ source: new UrlSource(url), formats: ALL_FORMATS });
  try {
    const track = await input.getPrimaryAudioTrack();
    if (track === null) return null;
    const config = await track.getDecoderConfig();
    if (config === null) throw new Error(`no decoder for ${track.codec ?? "this sound"}`);
    const duration = await track.computeDuration();
    const meter = new SpeechMeter(track.sampleRate);
    let failure: unknown = null;
    const decoder = new AudioDecoder({
      output: (data) => {
        try {
          meterAudioData(meter, data);
        } finally {
          data.close();
        }
      },
      error: (error) => {
        failure = error;
      },
    });
    decoder.configure(config);
    try {
      for await (const packet of new EncodedPacketSink(track).packets()) {
        if (options.signal?.aborted) throw new MeasureCancelled();
        if (failure !== null) throw failure;
        decoder.decode(packet.toEncodedAudioChunk());
        while (decoder.decodeQueueSize > DECODE_QUEUE)
          await new Promise((resolve) => decoder.addEventListener("dequeue", resolve, { once: true }));
        if (duration > 0) options.progress?.(Math.min(1, packet.timestamp / duration));
      }
      await decoder.flush();
      if (failure !== null) throw failure;
    } finally {
      if (decoder.state !== "closed") decoder.close();
    }
    return meter.finish();
  } finally {
    input.dispose();
  }
}
