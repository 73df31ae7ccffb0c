// The export's sound arithmetic on plain sample arrays: time-stretching that keeps the pitch (WSOLA), a
// windowed-sinc resampler, the windows sound is read in, and the writer that joins windows with a short
// cross-fade.
export type Channels = Float32Array[];

/** Source sound is read this much at a time, so a long clip never sits whole in the page. */
export const SOUND_WINDOW_MS = 10_000;
/** Each window after the first starts this early; the overlap is cross-faded. */
export const SOUND_LEAD_MS = 40;
export const SILENCE_BLOCK_SECONDS = 0.5;

const floorEven = (value: number) => Math.floor(value / 2) * 2;

/** Onsets are looked for in frames of this length, against the loudest of the frames just before. */
const ONSET_FRAME_MS = 5;
const ONSET_HISTORY_FRAMES = 4;
/** A frame this many times louder (in energy) than the loudest just before starts a sound. */
const ONSET_RATIO = 8;
/** Quieter than about -40 dBFS is never an onset: noise rising out of silence would split the sound. */
const ONSET_FLOOR = 1e-4;
/** How long a stretched piece fades into the one before it, so the seam never clicks. */
const SEAM_MS = 2;

/**
 * Where sounds start (input samples): a frame far louder than the ones just before, placed on the
 * first sample that rises above what came before. Each is at least `minGap` after the one before, so
 * a quick run of sounds is not cut into pieces too short to stretch, and `tail` before the end.
 */
function onsetsOf(channels: Channels, sampleRate: number, minGap: number, tail: number): number[] {
  const n = channels[0]?.length ?? 0;
  const frame = Math.max(1, Math.round((sampleRate * ONSET_FRAME_MS) / 1000));
  const frames = Math.floor(n / frame);
  const energy = new Float64Array(frames);
  for (let f = 0; f < frames; f += 1) {
    let sum = 0;
    for (const channel of channels) for (let i = f * frame; i < (f + 1) * frame; i += 1) sum += channel[i] ** 2;
    energy[f] = sum / (frame * channels.length);
  }
  const onsets: number[] = [];
  let last = -Infinity;
  for (let f = ONSET_HISTORY_FRAMES; f < frames; f += 1) {
    let before = 0;
    for (let b = f - ONSET_HISTORY_FRAMES; b < f; b += 1) before = Math.max(before, energy[b]);
    if (energy[f] < ONSET_FLOOR || energy[f] < ONSET_RATIO * before) continue;
    // The sound may begin late in the frame before: the first sample clearly above the level before it.
    const threshold = Math.max(0.5 * Math.sqrt(energy[f]), 3 * Math.sqrt(before));
    let at = (f + 1) * frame - 1;
    for (let i = (f - 1) * frame; i < (f + 1) * frame; i += 1) {
      if (channels.some((channel) => Math.abs(channel[i]) > threshold)) {
        at = i;
        break;
      }
    }
    if (at - last >= minGap && n - at >= tail) {
      onsets.push(at);
      last = at;
    }
    f += ONSET_HISTORY_FRAMES;
  }
  return onsets;
}

/**
 * The start within `low`…`high` nearest `target` (at most `radius` off) whose next `length` samples best
 * match those from `reference`; `target` itself, held in bounds, when none is in them.
 */
function bestMatch(
  samples: Float32Array,
  target: number,
  radius: number,
  low: number,
  high: number,
  reference: number,
  length: number,
): number {
  let chosen = Math.min(Math.max(low, target), high);
  let bestScore = -Infinity;
  for (let step = 0; step <= 2 * radius; step += 1) {
    const candidate = target + (step % 2 === 0 ? -(step / 2) : (step + 1) / 2);
    if (candidate < low || candidate > high) continue;
    let score = 0;
    for (let k = 0; k < length; k += 1) score += samples[candidate + k] * samples[reference + k];
    if (score > bestScore) {
      bestScore = score;
      chosen = candidate;
    }
  }
  return chosen;
}

/**
 * Stretches the sound by `factor` (2 = twice as fast) without changing its pitch: overlapped windows
 * (WSOLA), each placed where the sound matches the one before. Windows copy sound at its own speed,
 * so a sound starting inside one was heard up to half a window early when slowed down, and one falling
 * between windows was lost when sped up. The sound is therefore cut where sounds start: each piece
 * begins with its onset copied on the very sample where it belongs on the output's time line, no window
 * of the piece before reads past it, and the two meet in a short fade.
 */
export function timeStretch(channels: Channels, factor: number, sampleRate: number): Channels {
  const n = channels[0]?.length ?? 0;
  if (factor === 1 || n === 0) return channels;
  const outLength = Math.round(n / factor);
  const W = Math.max(8, Math.min(floorEven(Math.round((sampleRate * 40) / 1000)), floorEven(Math.floor(n / 2))));
  const H = W / 2;
  const window = new Float32Array(W);
  for (let k = 0; k < W; k += 1) window[k] = 0.5 - 0.5 * Math.cos((2 * Math.PI * k) / W);
  const out = channels.map(() => new Float32Array(outLength));
  const weights = new Float32Array(outLength);
  const first = channels[0];
  const radius = Math.round(H / 2);
  const seam = Math.round((sampleRate * SEAM_MS) / 1000);
  const starts = [0, ...onsetsOf(channels, sampleRate, W, H)];
  for (let piece = 0; piece < starts.length; piece += 1) {
    const s = starts[piece];
    const e = piece + 1 < starts.length ? starts[piece + 1] : n;
    const S = piece === 0 ? 0 : Math.round(s / factor);
    const E = piece + 1 < starts.length ? Math.round(e / factor) : outLength;
    const highest = Math.max(s, e - W);
    // A piece's first window is flat up to its middle and starts on the piece's first sample, held on
    // the output sample it belongs to: a sound that starts a piece (or a clip cut right at a sound) is
    // heard whole and on time. Centring the very first window like the later ones skipped the first
    // tens of milliseconds at speeds above 1, and with them a beep a clip started on.
    let p = s;
    const fade = piece === 0 ? 0 : Math.min(seam, S, s);
    for (let y = S - fade; y < S; y += 1) {
      // The piece before fades out under this one's lead-in.
      const keep = (S - y) / (fade + 1);
      for (const channel of out) channel[y] *= keep;
      weights[y] *= keep;
    }
    for (let k = -fade; k < 2 * H && S + k < E && p + k < e; k += 1) {
      const weight = k < 0 ? (k + fade + 1) / (fade + 1) : k < H ? 1 : window[k];
      for (let c = 0; c < channels.length; c += 1) out[c][S + k] += channels[c][p + k] * weight;
      weights[S + k] += weight;
    }
    for (let q = S + H; q < E; q += H) {
      // Each window is looked for around where its centre lies in the input, not around where the last
      // one was found: searching from the last find lets each step's small shift add up, so the sound
      // wandered tens of milliseconds off the picture over a window. Centres meet centres, so a sound
      // inside a window lands as near its time as one window allows.
      const target = Math.round((q + H) * factor - H);
      p =
        p + 2 * H > e ? Math.min(Math.max(s, target), highest) : bestMatch(first, target, radius, s, highest, p + H, H);
      for (let k = 0; k < W && q + k < E && p + k < e; k += 1) {
        for (let c = 0; c < channels.length; c += 1) out[c][q + k] += channels[c][p + k] * window[k];
        weights[q + k] += window[k];
      }
    }
  }
  for (const channel of out) {
    for (let i = 0; i < outLength; i += 1) if (weights[i] > 0.01) channel[i] /= weights[i];
  }
  return out;
}

const sinc = (x: number) => (x === 0 ? 1 : Math.sin(Math.PI * x) / (Math.PI * x));
const TABLE_STEPS = 2048;

/** Changes the sample rate with a three-lobe windowed sinc, then maps to `channelCount` channels. */
export function resample(channels: Channels, from: number, to: number, channelCount = channels.length): Channels {
  const n = channels[0]?.length ?? 0;
  const mapped = (list: Channels) => Array.from({ length: channelCount }, (_, i) => list[Math.min(i, list.length - 1)]);
  if (from === to || n === 0) return mapped(channels);
  const cutoff = Math.min(1, to / from);
  const halfWidth = 3 / cutoff;
  const tableLength = Math.ceil(halfWidth * TABLE_STEPS) + 2;
  const kernel = new Float32Array(tableLength);
  for (let i = 0; i < tableLength; i += 1) {
    const x = i / TABLE_STEPS;
    kernel[i] = x < halfWidth ? sinc(x * cutoff) * sinc(x / halfWidth) : 0;
  }
  const weightAt = (x: number) => {
    const at = Math.abs(x) * TABLE_STEPS;
    const low = Math.floor(at);
    if (low + 1 >= tableLength) return 0;
    return kernel[low] + (kernel[low + 1] - kernel[low]) * (at - low);
  };
  const outLength = Math.round((n * to) / from);
  const out = channels.map(() => new Float32Array(outLength));
  for (let t = 0; t < outLength; t += 1) {
    const centre = (t * from) / to;
    let weightSum = 0;
    const sums = new Float64Array(channels.length);
    for (let i = Math.ceil(centre - halfWidth); i <= Math.floor(centre + halfWidth); i += 1) {
      const weight = weightAt(i - centre);
      const index = Math.min(n - 1, Math.max(0, i));
      for (let c = 0; c < channels.length; c += 1) sums[c] += channels[c][index] * weight;
      weightSum += weight;
    }
    for (let c = 0; c < channels.length; c += 1) out[c][t] = weightSum === 0 ? 0 : sums[c] / weightSum;
  }
  return mapped(out);
}

export interface SoundWindow {
  fromMs: number;
  untilMs: number;
  /** How much earlier than where the last window ended this one starts. */
  leadMs: number;
}

/** The source windows a span is read through: 10 s each, every one after the first 40 ms early. */
export function soundWindows(fromMs: number, untilMs: number): SoundWindow[] {
  const windows: SoundWindow[] = [];
  for (let at = fromMs; at < untilMs; at += SOUND_WINDOW_MS) {
    const leadMs = at === fromMs ? 0 : Math.min(SOUND_LEAD_MS, at - fromMs);
    windows.push({ fromMs: at - leadMs, untilMs: Math.min(untilMs, at + SOUND_WINDOW_MS), leadMs });
  }
  return windows;
}

/** Receives each finished block with the output sample it starts at. */
export type BlockSink = (block: Channels, startSample: number) => Promise<void> | void;

/**
 * Hands the output on in order. One block stays pending so that the next one, when it overlaps, can be
 * cross-faded into its tail instead of clicking at the join.
 */
export class SoundWriter {
  private pending: Channels | null = null;
  private pendingStart = 0;
  private emitted = 0;

  constructor(
    private readonly sampleRate: number,
    private readonly channelCount: number,
    private readonly sink: BlockSink,
  ) {}

  /** Samples handed on or pending. */
  get position(): number {
    return this.pending === null ? this.emitted : this.pendingStart + (this.pending[0]?.length ?? 0);
  }

  async write(block: Channels, overlap = 0): Promise<void> {
    const length = block[0]?.length ?? 0;
    if (length === 0) return;
    let rest = block;
    if (this.pending !== null && overlap > 0) {
      const tail = this.pending[0].length;
      const n = Math.min(overlap, tail, length);
      for (let c = 0; c < this.channelCount; c += 1) {
        const into = this.pending[c];
        const from = block[Math.min(c, block.length - 1)];
        for (let k = 0; k < n; k += 1) {
          const weight = (k + 1) / (n + 1);
          into[tail - n + k] = into[tail - n + k] * (1 - weight) + from[k] * weight;
        }
      }
      rest = block.map((channel) => channel.subarray(n));
    }
    await this.flush();
    if ((rest[0]?.length ?? 0) === 0) return;
    this.pending = rest;
    this.pendingStart = this.emitted;
  }

  /** Silence up to `sample`, in half-second blocks. */
  async silenceTo(sample: number): Promise<void> {
    await this.flush();
    const blockLength = Math.max(1, Math.round(this.sampleRate * SILENCE_BLOCK_SECONDS));
    while (this.emitted < sample) {
      const length = Math.min(blockLength, sample - this.emitted);
      await this.emit(Array.from({ length: this.channelCount }, () => new Float32Array(length)));
    }
  }

  /** Hands on the pending block. */
  async flush(): Promise<void> {
    if (this.pending === null) return;
    const block = this.pending;
    this.pending = null;
    await this.emit(block);
  }

  private async emit(block: Channels): Promise<void> {
    const start = this.emitted;
    this.emitted += block[0]?.length ?? 0;
    await this.sink(block, start);
  }
}

/** A block cut into pieces of at most `seconds` (half a second unless told), each with the sample it starts at within the block. */
export function soundPieces(
  block: Channels,
  sampleRate: number,
  seconds = SILENCE_BLOCK_SECONDS,
): { block: Channels; offset: number }[] {
  const length = block[0]?.length ?? 0;
  const most = Math.max(1, Math.round(sampleRate * seconds));
  if (length <= most) return [{ block, offset: 0 }];
  const pieces = [];
  for (let offset = 0; offset < length; offset += most) {
    pieces.push({ block: block.map((channel) => channel.subarray(offset, offset + most)), offset });
  }
  return pieces;
}

export interface SegmentClip {
  startMs: number;
  durationMs: number;
  laneIndex: number;
}

export interface Segment<C> {
  fromMs: number;
  untilMs: number;
  clip: C;
}

/** The clip shown at `t`: the highest lane whose span holds it; on equal lanes the later in start order. */
export function clipAt<C extends SegmentClip>(clips: readonly C[], t: number): C | null {
  let found: C | null = null;
  let foundOrder = -1;
  const ordered = clips
    .map((clip, order) => ({ clip, order }))
    .sort((a, b) => a.clip.startMs - b.clip.startMs || a.order - b.order);
  ordered.forEach(({ clip }, order) => {
    if (t < clip.startMs || t >= clip.startMs + clip.durationMs) return;
    if (
      found === null ||
      clip.laneIndex > found.laneIndex ||
      (clip.laneIndex === found.laneIndex && order > foundOrder)
    ) {
      found = clip;
      foundOrder = order;
    }
  });
  return found;
}

/** The trim span cut at every clip edge inside it, each piece with the clip at its middle; gaps left out. */
export function soundSegments<C extends SegmentClip>(
  clips: readonly C[],
  fromMs: number,
  untilMs: number,
): Segment<C>[] {
  const cuts = new Set([fromMs, untilMs]);
  for (const clip of clips) {
    for (const edge of [clip.startMs, clip.startMs + clip.durationMs])
      if (edge > fromMs && edge < untilMs) cuts.add(edge);
  }
  const sorted = [...cuts].sort((a, b) => a - b);
  const segments: Segment<C>[] = [];
  for (let i = 0; i + 1 < sorted.length; i += 1) {
    const clip = clipAt(clips, (sorted[i] + sorted[i + 1]) / 2);
    if (clip !== null) segments.push({ fromMs: sorted[i], untilMs: sorted[i + 1], clip });
  }
  return segments;
}

/**
 * Cuts a run of sound blocks into blocks of exactly one encoder packet's length. This web view's sound
 * encoders stamp every packet with the time of the block it was made from, so a long block gives many
 * packets of one time and the muxer writes a broken track; with one packet's samples per block every
 * packet keeps its own time. The blocks must follow each other without gaps (the writer's do).
 */
export class PacketFramer {
  private readonly frame: Float32Array[];
  private filled = 0;
  private frameStartSec = 0;

  constructor(
    private readonly frameSize: number,
    private readonly sampleRate: number,
    channels: number,
  ) {
    this.frame = Array.from({ length: channels }, () => new Float32Array(frameSize));
  }

  /** The whole frames the block completes, each as fresh planes with its start time. */
  push(block: Channels, startSec: number): { planes: Channels; startSec: number }[] {
    const out: { planes: Channels; startSec: number }[] = [];
    const length = block[0]?.length ?? 0;
    let at = 0;
    while (at < length) {
      if (this.filled === 0) this.frameStartSec = startSec + at / this.sampleRate;
      const take = Math.min(this.frameSize - this.filled, length - at);
      this.frame.forEach((plane, c) =>
        plane.set(block[Math.min(c, block.length - 1)].subarray(at, at + take), this.filled),
      );
      this.filled += take;
      at += take;
      if (this.filled === this.frameSize) out.push(this.take(this.frameSize));
    }
    return out;
  }

  /** The last, partial frame, or null when none is pending. */
  flush(): { planes: Channels; startSec: number } | null {
    return this.filled === 0 ? null : this.take(this.filled);
  }

  private take(length: number) {
    const frame = { planes: this.frame.map((plane) => plane.slice(0, length)), startSec: this.frameStartSec };
    this.filled = 0;
    return frame;
  }
}

/**
 * The output times of a sound encoder's packets, counted from the samples it was given. This web
 * view's encoders stamp a packet with the time of whatever block they were handed last, which runs a
 * packet's time ahead of its sound by the encoder's look-ahead; counted, packet k starts k packets after
 * the first sample, less the encoder's delay (the samples a decoder gives before the first one that was
 * encoded). The first packets then fall before 0, and the muxer's edit list hides that lead.
 */
export class PacketClock {
  private packets = 0;

  constructor(
    private readonly packetSamples: number,
    private readonly sampleRate: number,
    private readonly firstSec: number,
    private readonly delaySamples: number,
  ) {}

  next(): { timeSec: number; durationSec: number } {
    const timeSec = this.firstSec + (this.packets * this.packetSamples - this.delaySamples) / this.sampleRate;
    this.packets += 1;
    return { timeSec, durationSec: this.packetSamples / this.sampleRate };
  }
}

const AAC_RATES = [96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350];

/**
 * The AAC-LC AudioSpecificConfig of a rate and channel count: what an MP4's sound track describes
 * itself with (this web view's encoder hands out an ES descriptor in its place). A rate outside the
 * standard list is written out in 24 bits.
 */
export function aacAudioSpecificConfig(sampleRate: number, channels: number): Uint8Array {
  const index = AAC_RATES.indexOf(sampleRate);
  const bits: [number, number][] = [[2, 5]];
  bits.push(index >= 0 ? [index, 4] : [15, 4]);
  if (index < 0) bits.push([sampleRate, 24]);
  bits.push([channels, 4], [0, 3]);
  const total = bits.reduce((sum, [, width]) => sum + width, 0);
  const out = new Uint8Array(Math.ceil(total / 8));
  let at = 0;
  for (const [value, width] of bits) {
    for (let b = width - 1; b >= 0; b -= 1, at += 1) {
      if ((value >> b) & 1) out[at >> 3] |= 0x80 >> (at & 7);
    }
  }
  return out;
}

/** The pre-skip of an Opus identification header ("OpusHead"), in 48 kHz samples; 0 when it is not one. */
const OPUS_RATE = 48_000;
const OPUS_PACKET_48K = 960;

/**
 * The packet clock of an Opus encoder fed at `sampleRate`. Opus works at 48 kHz whatever it is given:
 * every packet holds 20 ms, and the header's pre-skip counts 48 kHz samples. Counted in the source's own
 * samples, a 44.1 kHz sound's packets are 882 of them, not 960; taking 960 stretched the sound by 48/44.1.
 */
export function opusClock(sampleRate: number, firstSec: number, preSkip48k: number): PacketClock {
  const perSample = sampleRate / OPUS_RATE;
  return new PacketClock(OPUS_PACKET_48K * perSample, sampleRate, firstSec, preSkip48k * perSample);
}
export function opusPreSkip(header: Uint8Array): number {
  const magic = String.fromCharCode(...header.subarray(0, 8));
  return magic === "OpusHead" && header.length >= 12 ? header[10] | (header[11] << 8) : 0;
}
