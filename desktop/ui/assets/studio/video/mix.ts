// The sound side of the editor as sample maths: clip and sound gains, event sounds placed from the pointer
// telemetry and synthesised from seeded noise, speech levelling measured block by block as samples arrive,
// and the black bars of a frame. Pure, so the preview and the export agree sample for sample.
import {
  activeZooms,
  allClips,
  clipAt,
  clipEnd,
  clipSpeed,
  COLOR_SOURCE_ID,
  type Bars,
  type Clip,
  type InputSounds,
  type Ms,
  type Sound,
  type VideoDocument,
} from "../../model/document";
import type { TelemetryEvent } from "../../model/pointer";

const clamp = (value: number, min: number, max: number) => Math.min(max, Math.max(min, value));

// ---- gains ----

/** The recording's own sound settings, as the document and an export request both carry them. */
export interface RecordingMix {
  recordingMuted?: boolean;
  recordingVolume?: number;
  voiceLevel?: number | null;
}

/** What the gain of a clip's own sound depends on: where its picture comes from, its mute and volume. */
export interface ClipSound {
  source: "recording" | "color" | "other";
  muted?: boolean;
  /** The clip's own volume; absent, a recording clip follows the recording's. */
  volume?: number;
}

/**
 * The gain of a video clip's own sound, the one rule the preview and the export both apply: a recording
 * clip plays at its own volume or else the recording's, times the speech level; clip fades leave the
 * sound alone.
 */
export function clipSoundGain(mix: RecordingMix, clip: ClipSound): number {
  if (clip.source === "color") return 0;
  if (clip.source === "recording") {
    if (mix.recordingMuted || clip.muted) return 0;
    const own = typeof clip.volume === "number" ? clip.volume : (mix.recordingVolume ?? 1);
    return clamp(own, 0, 3) * (mix.voiceLevel ?? 1);
  }
  if (clip.muted) return 0;
  return clamp(typeof clip.volume === "number" ? clip.volume : 1, 0, 3);
}

/** The gain of a video clip's own sound in the document. */
export function clipGain(
  doc: Pick<VideoDocument, "recordingId" | "recordingMuted" | "recordingVolume" | "voiceLevel">,
  clip: Clip,
): number {
  const source =
    clip.sourceId === COLOR_SOURCE_ID ? "color" : clip.sourceId === doc.recordingId ? "recording" : "other";
  return clipSoundGain(doc, { source, muted: clip.muted, volume: clip.volume });
}

/** An added sound's gain at timeline time t: volume with linear fades in and out; 0 outside it. */
export function soundGain(
  sound: Pick<Sound, "muted" | "startMs" | "durationMs" | "volume" | "fadeInMs" | "fadeOutMs">,
  t: Ms,
): number {
  if (sound.muted) return 0;
  const elapsed = t - sound.startMs;
  const remaining = sound.startMs + sound.durationMs - t;
  if (elapsed < 0 || remaining <= 0) return 0;
  let gain = sound.volume;
  if (elapsed < sound.fadeInMs) gain *= elapsed / sound.fadeInMs;
  if (remaining < sound.fadeOutMs) gain *= remaining / sound.fadeOutMs;
  return clamp(gain, 0, 1);
}

/** Where in its file a sound plays at timeline time t. */
export const soundFileTime = (sound: Sound, t: Ms) =>
  sound.offsetMs + (t - sound.startMs) * (typeof sound.speed === "number" ? sound.speed : 1);

/** An added sound's element is sought when it runs this far (project ms) from where it should be. */
export const SOUND_DRIFT_MS = 350;
/** It starts up to this long (× its rate) before its start, so it is running when the sound begins. */
export const SOUND_LEAD_MS = 500;

export interface SoundPlan {
  /** The element should be playing now (it may still be silent, ahead of its start). */
  playing: boolean;
  /** Where in the file, in ms. */
  fileMs: Ms;
  /** Its playback rate: the project's speed times its own. */
  rate: number;
  volume: number;
}

/**
 * What an added sound's element does at timeline time t while the project plays at `projectRate`:
 * it runs from a little before its start to its end, at the gain of that moment, silent while a
 * voice-over take silences the editor.
 */
export function soundPlan(sound: Sound, t: Ms, projectRate: number, silenced: boolean): SoundPlan {
  const speed = typeof sound.speed === "number" ? sound.speed : 1;
  const rate = projectRate * speed;
  const lead = Math.min(SOUND_LEAD_MS * rate, sound.offsetMs / speed);
  const playing = t >= sound.startMs - lead && t < sound.startMs + sound.durationMs;
  return {
    playing,
    fileMs: Math.max(0, soundFileTime(sound, t)),
    rate,
    volume: silenced ? 0 : soundGain(sound, t),
  };
}

/** Whether an element at `elementMs` of its file has drifted from `fileMs` by more than the limit. */
export const soundDrifted = (sound: Pick<Sound, "speed">, elementMs: Ms, fileMs: Ms) =>
  Math.abs(elementMs - fileMs) / (typeof sound.speed === "number" ? sound.speed : 1) > SOUND_DRIFT_MS;

// ---- event sounds ----

export type EventKind = "click" | "key" | "scroll" | "zoom";
export interface EventKindInfo {
  label: string;
  preset: PresetId;
  lengthMs: Ms;
  spacingMs: Ms;
}
export const EVENT_KINDS: Record<EventKind, EventKindInfo> = {
  click: { label: "Mouse clicks", preset: "softClick", lengthMs: 45, spacingMs: 0 },
  key: { label: "Keypresses", preset: "softKeypress", lengthMs: 35, spacingMs: 20 },
  scroll: { label: "Scrolling", preset: "softScroll", lengthMs: 90, spacingMs: 180 },
  zoom: { label: "Zoom whoosh", preset: "whoosh", lengthMs: 280, spacingMs: 0 },
};

export const EVENT_SOUNDS_NOTE =
  "Event sounds are clips on the Audio track. Select a sound to change its volume or trim it, or press Delete to remove it.";
export const NO_KEY_TIMING_NOTE =
  "No keypress timing in this recording. Enable keypress sounds and allow Input Monitoring before your next take.";
export const AUTOMATIC_SOUNDS_NOTE = "Choose which sounds to add to new recordings in Settings → Recording.";

interface Placed {
  kind: EventKind;
  t: Ms;
  length: Ms;
}

/**
 * The event sounds of a recording: one per switched-on click, key or scroll event where a clip of the
 * recording shows it (kinds spaced by their minimum), and a whoosh on each ramp of each zoom that
 * zooms in, with ids `event-<kind>-<index>-<time>`. Nothing when the volume is 0 or every switch is off.
 */
export function eventSounds(
  doc: Pick<VideoDocument, "lanes" | "recordingId" | "zooms" | "zoomEnabled" | "trimStartMs" | "trimEndMs">,
  events: readonly (TelemetryEvent & { ink?: unknown })[],
  switches: InputSounds,
): Sound[] {
  if (!(switches.volume > 0)) return [];
  if (!switches.click && !switches.key && !switches.scroll && !switches.zoom) return [];
  const placed: Placed[] = [];
  const recordingClips = allClips(doc.lanes).filter(({ clip }) => clip.sourceId === doc.recordingId);
  for (const kind of ["click", "key", "scroll"] as const) {
    if (!switches[kind]) continue;
    const info = EVENT_KINDS[kind];
    const times: Ms[] = [];
    for (const { clip } of recordingClips) {
      for (const event of events) {
        if (event.kind !== kind || event.ink || !Number.isFinite(event.t)) continue;
        const t = clip.startMs + (event.t - clip.offsetMs) / clipSpeed(clip);
        if (t < clip.startMs || t >= clipEnd(clip)) continue;
        if (clipAt(doc.lanes, t)?.clip.id !== clip.id) continue;
        times.push(t);
      }
    }
    times.sort((a, b) => a - b);
    let last = -Infinity;
    for (const t of times) {
      if (t - last < info.spacingMs) continue;
      last = t;
      const end = clipEnd(clipAt(doc.lanes, t)!.clip);
      placed.push({ kind, t, length: Math.min(info.lengthMs, end - t) });
    }
  }
  if (switches.zoom) {
    for (const zoom of activeZooms(doc)) {
      if (!(zoom.scale > 1)) continue;
      for (const [from, to] of [
        [zoom.startMs, zoom.holdMs],
        [zoom.releaseMs, zoom.endMs],
      ]) {
        if (!(to > from) || clipAt(doc.lanes, from) === null) continue;
        placed.push({ kind: "zoom", t: from, length: Math.min(EVENT_KINDS.zoom.lengthMs, to - from) });
      }
    }
  }
  return placed
    .filter((p) => p.length > 0)
    .map((p, index) => ({
      id: `event-${p.kind}-${index}-${Math.round(p.t)}`,
      name: EVENT_KINDS[p.kind].label,
      startMs: p.t,
      offsetMs: 0,
      durationMs: p.length,
      sourceDurationMs: EVENT_KINDS[p.kind].lengthMs,
      volume: switches.volume,
      fadeInMs: 0,
      fadeOutMs: 0,
      generatedSound: { kind: p.kind, preset: EVENT_KINDS[p.kind].preset },
    }));
}

// ---- synthesis ----

export type PresetId = "softClick" | "softKeypress" | "softScroll" | "whoosh";
type Preset =
  | {
      type: "tap";
      seed: number;
      hz: number;
      toneGain: number;
      noiseGain: number;
      decay: number;
      attackMs: number;
      releaseMs: number;
    }
  | { type: "noise"; seed: number; gain: number; from: number; to: number };

export const PRESETS: Record<PresetId, Preset> = {
  softClick: {
    type: "tap",
    seed: 4608579,
    hz: 1550,
    toneGain: 0.09,
    noiseGain: 0.13,
    decay: 7,
    attackMs: 1.5,
    releaseMs: 2,
  },
  softKeypress: {
    type: "tap",
    seed: 4608580,
    hz: 780,
    toneGain: 0.09,
    noiseGain: 0.13,
    decay: 7,
    attackMs: 1.5,
    releaseMs: 2,
  },
  softScroll: { type: "noise", seed: 4608581, gain: 0.16, from: 0.22, to: 0.22 },
  whoosh: { type: "noise", seed: 4608582, gain: 0.48, from: 0.05, to: 0.4 },
};

/** White noise in [-1, 1) from a 32-bit linear congruential generator, the same on every run. */
export function noise(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 2_147_483_648 - 1;
  };
}

/** A preset's samples for `lengthMs` at `rate` samples a second (mono). */
export function synthesize(presetId: string, lengthMs: Ms, rate: number): Float32Array<ArrayBuffer> {
  const preset = PRESETS[presetId as PresetId];
  const n = Math.max(1, Math.ceil((lengthMs * rate) / 1000));
  const out = new Float32Array(n);
  if (preset === undefined) return out;
  const next = noise(preset.seed);
  let low = 0;
  for (let i = 0; i < n; i++) {
    const u = i / n;
    const w = next();
    if (preset.type === "noise") {
      const window = Math.sin(Math.PI * u) ** 2;
      const k = preset.from + (preset.to - preset.from) * u;
      low += k * (w - low);
      out[i] = low * window * preset.gain;
    } else {
      const ms = (i * 1000) / rate;
      const attack = preset.attackMs > 0 ? Math.min(1, ms / preset.attackMs) : 1;
      const release = preset.releaseMs > 0 ? Math.min(1, ((n - i) * 1000) / rate / preset.releaseMs) : 1;
      const tone = Math.sin((2 * Math.PI * preset.hz * i) / rate) * preset.toneGain;
      out[i] = (tone + w * preset.noiseGain) * Math.exp(-preset.decay * u) * attack * release;
    }
  }
  return out;
}

/** The generated sounds whose start falls in [from, to), for a scheduler that looks a little ahead. */
export function soundsDue(sounds: readonly Sound[], from: Ms, to: Ms): Sound[] {
  return sounds.filter((s) => s.generatedSound !== undefined && !s.muted && s.startMs >= from && s.startMs < to);
}
/** The preview's scheduler runs this often and starts what is due this far ahead; a larger jump restarts it. */
export const SCHEDULE_TICK_MS = 25;
export const SCHEDULE_AHEAD_MS = 120;

// ---- speech levelling ----

export const LEVEL_TARGET_DB = -18;
export const LEVEL_PEAK_DB = -1;
export const LEVEL_BLOCK_MS = 400;
export const NO_SOUND_TO_LEVEL = "This recording has no sound to level.";
export const LEVELLED_NOTE =
  "Speech brought to a normal loudness, the same in the preview and the file. The loudest moment is kept below full scale.";
export const MEASURING_TEXT = "Measuring the recording…";
export const MEASURING_CANCELLED = "Measuring was cancelled";
export const MEASURING_FAILED = "Couldn't measure the recording's sound. Try again.";

/**
 * Speech loudness measured as the samples arrive: per frame the mean of the squared channels, per block
 * of 400 ms the mean of those, and the peak. Only the block powers are kept (a float each), never the
 * samples, so a two-hour take costs a few kilobytes.
 */
export class SpeechMeter {
  private readonly blockFrames: number;
  private readonly powers: number[] = [];
  private sum = 0;
  private frames = 0;
  private peak = 0;

  constructor(readonly rate: number) {
    this.blockFrames = Math.max(1, Math.round((rate * LEVEL_BLOCK_MS) / 1000));
  }

  /** Adds `frameCount` frames given as one array per channel. */
  push(channels: readonly Float32Array[], frameCount = channels[0]?.length ?? 0): void {
    const count = channels.length;
    if (count === 0) return;
    for (let i = 0; i < frameCount; i++) {
      let square = 0;
      for (let c = 0; c < count; c++) {
        const s = channels[c][i];
        square += s * s;
        const a = Math.abs(s);
        if (a > this.peak) this.peak = a;
      }
      this.sum += square / count;
      if (++this.frames === this.blockFrames) this.closeBlock();
    }
  }

  private closeBlock() {
    this.powers.push(this.sum / this.frames);
    this.sum = 0;
    this.frames = 0;
  }

  /** The gain that brings speech to −18 dB with the peak under −1 dB (0.25..16), or null without sound. */
  finish(): { gain: number; speechDb: number; peakDb: number } | null {
    if (this.frames > 0) this.closeBlock();
    const db = (p: number) => 10 * Math.log10(p);
    const loud = this.powers.filter((p) => p > 0 && db(p) > -60);
    if (loud.length === 0 || this.peak === 0) return null;
    const level = db(loud.reduce((a, b) => a + b, 0) / loud.length);
    const speech = loud.filter((p) => db(p) > level - 10);
    const speechDb = db(speech.reduce((a, b) => a + b, 0) / speech.length);
    const peakDb = 20 * Math.log10(this.peak);
    const gain = clamp(
      Math.min(10 ** ((LEVEL_TARGET_DB - speechDb) / 20), 10 ** ((LEVEL_PEAK_DB - peakDb) / 20)),
      0.25,
      16,
    );
    return { gain, speechDb, peakDb };
  }
}

/** A level gain in decibels with one decimal and its sign: "+15.0 dB", "0.0 dB", "−3.5 dB". */
export function levelText(gain: number): string {
  const db = Math.round(20 * Math.log10(gain) * 10) / 10;
  if (db === 0) return "0.0 dB";
  return `${db > 0 ? "+" : "−"}${Math.abs(db).toFixed(1)} dB`;
}

// ---- black bars ----

const BLACK_MAX = 8;
const BLACK_SHARE = 0.99;

/** The black bars of one RGBA frame: rows and columns of which 99 % of every 4th pixel is black. */
export function blackBars(data: Uint8ClampedArray | Uint8Array, width: number, height: number): Bars {
  const black = (x: number, y: number) => {
    const i = (y * width + x) * 4;
    return data[i] <= BLACK_MAX && data[i + 1] <= BLACK_MAX && data[i + 2] <= BLACK_MAX;
  };
  const rowBlack = (y: number) => {
    let all = 0;
    let dark = 0;
    for (let x = 0; x < width; x += 4) {
      all++;
      if (black(x, y)) dark++;
    }
    return all > 0 && dark >= all * BLACK_SHARE;
  };
  const columnBlack = (x: number) => {
    let all = 0;
    let dark = 0;
    for (let y = 0; y < height; y += 4) {
      all++;
      if (black(x, y)) dark++;
    }
    return all > 0 && dark >= all * BLACK_SHARE;
  };
  let top = 0;
  while (top < height && rowBlack(top)) top++;
  if (top === height) return { top: 0, right: 0, bottom: 0, left: 0 };
  let bottom = 0;
  while (bottom < height - top - 1 && rowBlack(height - 1 - bottom)) bottom++;
  let left = 0;
  while (left < width && columnBlack(left)) left++;
  if (left === width) left = 0;
  let right = 0;
  while (right < width - left - 1 && columnBlack(width - 1 - right)) right++;
  return { top, right, bottom, left };
}

/** Several frames' bars: the smallest on each side. */
export function combineBars(all: readonly Bars[]): Bars {
  if (all.length === 0) return { top: 0, right: 0, bottom: 0, left: 0 };
  return {
    top: Math.min(...all.map((b) => b.top)),
    right: Math.min(...all.map((b) => b.right)),
    bottom: Math.min(...all.map((b) => b.bottom)),
    left: Math.min(...all.map((b) => b.left)),
  };
}
