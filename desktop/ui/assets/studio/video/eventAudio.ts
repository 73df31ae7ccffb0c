// Event sounds in the preview: a scheduler that looks 120 ms ahead every 25 ms and starts each generated
// sound once, restarting when the playhead jumps, and one page audio context that plays them. The context
// starts suspended in this web view until a person touches the page; without a sound server it never
// runs, and the editor goes on silent. A running context keeps the web process's audio threads busy
// even when silent, so it runs only while the preview plays.
import type { Ms, Sound } from "../../model/document";
import { SCHEDULE_AHEAD_MS, soundsDue, synthesize } from "./mix";

export interface Due {
  sound: Sound;
  /** How long after now it starts, in project ms. */
  inMs: Ms;
}

/** Which generated sounds to start on each tick; each once, until the playhead jumps. */
export class EventScheduler {
  private started = new Set<string>();
  private last: Ms | null = null;

  /** The sounds to start now for playhead t (playing), each with its delay. */
  tick(sounds: readonly Sound[], t: Ms): Due[] {
    if (this.last !== null && Math.abs(t - this.last) > SCHEDULE_AHEAD_MS) this.started.clear();
    this.last = t;
    const due: Due[] = [];
    for (const sound of soundsDue(sounds, t, t + SCHEDULE_AHEAD_MS)) {
      if (this.started.has(sound.id) || !(sound.volume > 0)) continue;
      this.started.add(sound.id);
      due.push({ sound, inMs: sound.startMs - t });
    }
    return due;
  }

  /** Playback stopped or sought: the next tick schedules afresh. */
  reset(): void {
    this.started.clear();
    this.last = null;
  }
}

/** The part of the page's audio context the player uses. */
export interface AudioOut {
  readonly state: string;
  readonly currentTime: number;
  readonly sampleRate: number;
  resume(): Promise<void>;
  suspend(): Promise<void>;
  createBuffer(channels: number, length: number, rate: number): AudioBuffer;
  createBufferSource(): AudioBufferSourceNode;
  createGain(): GainNode;
  readonly destination: AudioNode;
}

/**
 * Keeps an audio context running only while something plays, suspended otherwise. Asks that come while
 * the context is still answering an earlier one are settled when it has.
 */
export class RunWhilePlaying {
  private wanted = false;
  private busy = false;

  constructor(private readonly out: Pick<AudioOut, "state" | "resume" | "suspend">) {
    // A context may start by itself a moment after it is made; it is suspended again then.
    (out as Partial<EventTarget>).addEventListener?.("statechange", () => this.settle());
  }

  get playing(): boolean {
    return this.wanted;
  }

  set(playing: boolean): void {
    this.wanted = playing;
    this.settle();
  }

  private settle(): void {
    const want = this.wanted;
    const state = this.out.state;
    if (this.busy || state === "closed" || (want ? state === "running" : state !== "running")) return;
    this.busy = true;
    void (want ? this.out.resume() : this.out.suspend())
      .catch(() => undefined)
      .finally(() => {
        this.busy = false;
        if (this.wanted !== want) this.settle();
      });
  }
}

/**
 * Plays event sounds through one audio context. The first gesture makes it and lets it start (the web
 * view lets a context start only then); after that it runs while ticks come and is suspended at `stop`.
 */
export class EventSoundPlayer {
  private out: AudioOut | null = null;
  private gate: RunWhilePlaying | null = null;
  private unlocked = false;
  private failed = false;
  private readonly scheduler = new EventScheduler();
  private readonly unbind: () => void;

  constructor(
    private readonly makeOut: () => AudioOut = () => new AudioContext(),
    target: Pick<EventTarget, "addEventListener" | "removeEventListener"> = window,
  ) {
    const wake = () => {
      const out = this.context();
      if (out === null || this.unlocked || out.state !== "suspended") return;
      // Started once within the gesture, then suspended again unless the preview plays by then.
      void out
        .resume()
        .then(() => {
          this.unlocked = out.state === "running";
          this.gate?.set(this.gate.playing);
        })
        .catch(() => {});
    };
    target.addEventListener("pointerdown", wake, true);
    target.addEventListener("keydown", wake, true);
    this.unbind = () => {
      target.removeEventListener("pointerdown", wake, true);
      target.removeEventListener("keydown", wake, true);
    };
  }

  private context(): AudioOut | null {
    if (this.out === null && !this.failed) {
      try {
        this.out = this.makeOut();
        this.gate = new RunWhilePlaying(this.out);
      } catch {
        // No audio output at all: the editor works on without event sounds.
        this.failed = true;
      }
    }
    return this.out;
  }

  /** One scheduler tick at playhead t while playing at `rate` (project speed). */
  tick(sounds: readonly Sound[], t: Ms, rate = 1): void {
    const out = this.context();
    this.gate?.set(true);
    // While the context wakes, nothing is taken off the schedule: the sounds due then still play.
    if (out === null || out.state !== "running") return;
    const due = this.scheduler.tick(sounds, t);
    for (const { sound, inMs } of due) {
      const preset = sound.generatedSound?.preset ?? "";
      const samples = synthesize(preset, sound.durationMs / rate, out.sampleRate);
      const buffer = out.createBuffer(1, samples.length, out.sampleRate);
      buffer.copyToChannel(samples, 0);
      const source = out.createBufferSource();
      source.buffer = buffer;
      const gain = out.createGain();
      gain.gain.value = sound.volume;
      source.connect(gain).connect(out.destination);
      source.start(out.currentTime + Math.max(0, inMs) / 1000 / rate);
    }
  }

  /** Playback stopped: the schedule starts afresh and the context rests. */
  stop(): void {
    this.scheduler.reset();
    this.gate?.set(false);
  }

  dispose(): void {
    this.unbind();
  }
}
