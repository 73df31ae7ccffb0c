// Narration recorded over the video: the take's states (bar open, counting in, recording), the native
// recorder driven through `voice_over_start`/`voice_over_stop`, the lead-in worked out from the recorder's
// lead and the measured playback lag, and the kept take as a sound on the Audio track. Timers, the clock,
// playback and the core come in from outside, so a fake core drives every path in the tests.
import type { Ms, Sound } from "../../model/document";

export const VOICE_OVER_PREFS_KEY = "vestrolux_voice_over_prefs";
export const VOICE_OVER_TAKE_EVENT = "voice-over://take";

export const TEXTS = {
  recordingRuns: "Stop the screen recording to record a voice-over",
  noMicrophone: "Connect a microphone to record a voice-over",
  startFailed: "The microphone could not be started",
  disconnected: "The microphone was disconnected",
  notSaved: "The voice-over was not saved.",
  saveFailed: "The voice-over could not be saved",
  countIn: "Count-in 3 s",
  hearVideo: "Hear video",
  hearVideoHint: "Play the video’s own sound while you speak. Wear headphones, or the microphone hears it.",
  cancelCount: "Cancel the count (Esc)",
  keep: "Stop and keep the take (Space)",
  discard: "Throw the take away (Esc)",
  close: "Close the voice-over bar (Esc)",
  hintReady: "Space to record · Esc to close",
  hintLive: "Space to stop · Esc discards",
} as const;

/** What the bar says about microphone access, for each permission state. */
export const MICROPHONE_ACCESS = {
  notDetermined: {
    title: "Voice-over records your microphone.",
    body: "Allow it and Vestrolux records your voice while the video plays. Nothing is recorded until you press Record.",
  },
  denied: { title: "The microphone is off for Vestrolux", body: "so a voice-over can’t be recorded." },
  restricted: {
    title: "Microphone access is blocked on this computer.",
    body: "A device-management profile or parental controls don’t allow it.",
  },
} as const;
export type MicrophoneAccess = "granted" | keyof typeof MICROPHONE_ACCESS;

/** The microphone state from the permission status answer; anything unreadable asks again. */
export function microphoneAccess(status: unknown): MicrophoneAccess {
  const value =
    typeof status === "object" && status !== null ? (status as Record<string, unknown>).microphone : undefined;
  return value === "granted" || value === "denied" || value === "restricted" ? value : "notDetermined";
}

export interface TakePrefs {
  countIn: boolean;
  hearVideo: boolean;
}
export const DEFAULT_TAKE_PREFS: TakePrefs = { countIn: true, hearVideo: false };

export function readTakePrefs(value: unknown): TakePrefs {
  const raw = typeof value === "object" && value !== null ? (value as Record<string, unknown>) : {};
  return {
    countIn: typeof raw.countIn === "boolean" ? raw.countIn : DEFAULT_TAKE_PREFS.countIn,
    hearVideo: typeof raw.hearVideo === "boolean" ? raw.hearVideo : DEFAULT_TAKE_PREFS.hearVideo,
  };
}

const NAME = /^Voice-over (\d+)$/;

/** "Voice-over <n>": one more than the highest number among the voice-over sounds named that way. */
export function nextVoiceOverName(sounds: readonly Pick<Sound, "name" | "voiceOver">[]): string {
  let highest = 0;
  for (const sound of sounds) {
    const m = sound.voiceOver ? NAME.exec(sound.name) : null;
    if (m) highest = Math.max(highest, Number(m[1]));
  }
  return `Voice-over ${highest + 1}`;
}

/** A sound id `audio-<base-36 time>-<5 base-36 characters>`; it names the take's file too. */
export function newSoundId(now: number, random: () => number = Math.random): string {
  let tail = "";
  for (let i = 0; i < 5; i++) tail += Math.floor(random() * 36).toString(36);
  return `audio-${Math.floor(now).toString(36)}-${tail}`;
}

export const takeFileName = (recordingId: string, soundId: string) => `${recordingId}.audio-${soundId}`;

/** The time recorded before the first sound reached the file, plus the playback lag when it was measured. */
export function leadIn(leadMs: number, lagMs: number | null, lengthMs: Ms): Ms {
  const lead = Math.round(leadMs + (lagMs ?? 0));
  return Math.min(Math.max(0, lead), Math.max(0, lengthMs - 1));
}

/** The kept take as a voice-over sound at the start time. */
export function voiceOverSound(id: string, name: string, startMs: Ms, lengthMs: Ms, leadMs: Ms): Sound {
  return {
    id,
    name,
    startMs: Math.max(0, startMs),
    sourceDurationMs: lengthMs,
    offsetMs: leadMs,
    durationMs: lengthMs - leadMs,
    volume: 1,
    muted: false,
    fadeInMs: 10,
    fadeOutMs: 10,
    voiceOver: true,
  };
}

export type TakeState =
  | { kind: "idle" }
  | { kind: "ready"; replaceId: string | null }
  | { kind: "counting"; startMs: Ms; replaceId: string | null; count: number }
  | {
      kind: "recording";
      startMs: Ms;
      replaceId: string | null;
      soundId: string;
      live: boolean;
      elapsedMs: Ms;
    };

/** What the take needs from the rest of the editor and the core. */
export interface TakeDeps {
  recordingId: () => string;
  playhead: () => Ms;
  sounds: () => readonly Sound[];
  /** The capture preferences' microphone (a PulseAudio source name), null for the default. */
  microphone: () => string | null;
  prefs: () => TakePrefs;
  startRecorder: (fileName: string, deviceId: string | null) => Promise<unknown>;
  /** Answers `{ durationMs, leadMs }` when kept, null when there was nothing to keep. */
  stopRecorder: (keep: boolean) => Promise<unknown>;
  play: (fromMs: Ms, silenceVideo: boolean) => void;
  pause: () => void;
  keep: (sound: Sound, replacesId: string | null) => void;
  notice: (text: string) => void;
  /** Tells the other windows whether a take is recording. */
  announce: (recording: boolean) => void;
  now: () => number;
  every: (ms: number, tick: () => void) => () => void;
  newId: () => string;
  onChange: (state: TakeState) => void;
  /**
   * Writes a line to the program's log: when a take went live (by the wall clock, which the sound
   * server's clients share) and what its lead-in was made of, so a take's timing can be checked.
   */
  log?: (line: string) => void;
  wallClock?: () => number;
}

const COUNT_MS = 1000;
const TICK_MS = 100;

/** One editor's voice-over takes: the state and the steps between states. */
export class VoiceOverTakes {
  state: TakeState = { kind: "idle" };
  private stopTimer: (() => void) | null = null;
  private clockStart = 0;
  private lag: number | null = null;
  /**
   * The take whose microphone is starting, marked when it is thrown away before it answers. Its own
   * mark: the bar may be closed, opened and a take started again before the first one answers.
   */
  private starting: { soundId: string; thrownAway: boolean } | null = null;
  /**
   * A live take being kept: the pause it causes, a second Space or Esc must not stop it again, and a
   * second keep (an assistant's stop racing the project's end) settles with this one, once it is kept.
   */
  private keeping: Promise<void> | null = null;

  constructor(private readonly deps: TakeDeps) {}

  private set(state: TakeState) {
    this.state = state;
    this.deps.onChange(state);
  }

  private clearTimer() {
    this.stopTimer?.();
    this.stopTimer = null;
  }

  /** Opens the bar (to replace a sound, optionally); answers the refusal's text, or null when open. */
  open(options: { replaceId?: string | null; recordingRuns: boolean; hasMicrophone: boolean; exportRuns: boolean }) {
    if (options.exportRuns) return "";
    if (options.recordingRuns) return TEXTS.recordingRuns;
    if (!options.hasMicrophone) return TEXTS.noMicrophone;
    if (this.state.kind === "counting" || this.state.kind === "recording") return "";
    this.set({ kind: "ready", replaceId: options.replaceId ?? null });
    return null;
  }

  close(): void {
    if (this.state.kind === "recording") void this.discard();
    this.clearTimer();
    this.set({ kind: "idle" });
  }

  /** Space in the ready bar: counts in 3-2-1 (when switched on), then starts. */
  record(): void {
    if (this.state.kind !== "ready") return;
    const startMs = this.deps.playhead();
    const replaceId = this.state.replaceId;
    if (!this.deps.prefs().countIn) {
      void this.start(startMs, replaceId);
      return;
    }
    this.set({ kind: "counting", startMs, replaceId, count: 3 });
    this.stopTimer = this.deps.every(COUNT_MS, () => {
      const s = this.state;
      if (s.kind !== "counting") return;
      if (s.count > 1) this.set({ ...s, count: s.count - 1 });
      else {
        this.clearTimer();
        void this.start(s.startMs, s.replaceId);
      }
    });
  }

  /** Whether the state still shows this take: closing the bar meanwhile leaves it closed. */
  private showsTake(soundId: string): boolean {
    return this.state.kind === "recording" && this.state.soundId === soundId;
  }

  private async start(startMs: Ms, replaceId: string | null): Promise<void> {
    const soundId = this.deps.newId();
    const take = { soundId, thrownAway: false };
    this.starting = take;
    this.lag = null;
    this.set({ kind: "recording", startMs, replaceId, soundId, live: false, elapsedMs: 0 });
    let started: unknown;
    try {
      started = await this.deps.startRecorder(takeFileName(this.deps.recordingId(), soundId), this.deps.microphone());
    } catch {
      if (this.starting === take) this.starting = null;
      if (!this.showsTake(soundId)) return;
      this.set({ kind: "ready", replaceId });
      if (!take.thrownAway) this.deps.notice(TEXTS.startFailed);
      return;
    }
    if (this.starting === take) this.starting = null;
    if (take.thrownAway || !this.showsTake(soundId)) {
      // Esc or closing the bar came while the microphone was starting: the take is thrown away at once.
      await this.deps.stopRecorder(false).catch(() => null);
      if (this.showsTake(soundId)) this.set({ kind: "ready", replaceId });
      return;
    }
    const wall = this.deps.wallClock?.() ?? Date.now();
    const answered = (started as { startedAtMs?: unknown } | null)?.startedAtMs;
    // The recorder's lead runs up to its answer, and the answer reaches this page a little later (tens
    // of milliseconds on a busy machine) while the microphone goes on recording. The take's clock starts
    // at the answer, so the lag measured on it counts that time too. Both read the wall clock; an answer
    // from the future or from more than a second ago is not believed.
    const behind = typeof answered === "number" && wall >= answered && wall - answered <= 1000 ? wall - answered : 0;
    this.clockStart = this.deps.now() - behind;
    this.deps.play(startMs, !this.deps.prefs().hearVideo);
    this.deps.log?.(
      `voice-over: take live at ${wall} ms by the wall clock, its clock from ${wall - behind} ms (the recorder answered at ${typeof answered === "number" ? `${answered} ms` : "an unknown time"}), playing from ${startMs} ms`,
    );
    this.deps.announce(true);
    this.set({ kind: "recording", startMs, replaceId, soundId, live: true, elapsedMs: 0 });
    this.stopTimer = this.deps.every(TICK_MS, () => this.tick());
  }

  private tick() {
    const s = this.state;
    if (s.kind !== "recording" || !s.live) return;
    const elapsed = this.deps.now() - this.clockStart;
    const played = this.deps.playhead() - s.startMs;
    if (played > 0) this.lag = this.lag === null ? elapsed - played : Math.min(this.lag, elapsed - played);
    this.set({ ...s, elapsedMs: elapsed });
  }

  /** Keeps the take (Space, the out point, or the microphone gone with its notice). */
  keep(notice?: string): Promise<void> {
    if (this.keeping) return this.keeping;
    const s = this.state;
    if (s.kind !== "recording" || !s.live) return Promise.resolve();
    // Set before the take is touched: the pause inside may report the end of playback, which keeps too.
    let settle: (failure?: unknown) => void = () => {};
    const keeping = new Promise<void>((resolve, reject) => {
      settle = (failure) => (failure === undefined ? resolve() : reject(failure));
    });
    this.keeping = keeping;
    this.keepTake(s, notice).then(
      () => ((this.keeping = null), settle()),
      (failure: unknown) => ((this.keeping = null), settle(failure ?? new Error("the take could not be kept"))),
    );
    return keeping;
  }

  private async keepTake(s: Extract<TakeState, { kind: "recording" }>, notice?: string): Promise<void> {
    this.clearTimer();
    this.deps.pause();
    this.deps.announce(false);
    if (notice) this.deps.notice(notice);
    let answer: unknown;
    try {
      answer = await this.deps.stopRecorder(true);
    } catch {
      this.set({ kind: "ready", replaceId: s.replaceId });
      this.deps.notice(TEXTS.saveFailed);
      return;
    }
    const a = typeof answer === "object" && answer !== null ? (answer as Record<string, unknown>) : null;
    const length = a !== null && typeof a.durationMs === "number" ? a.durationMs : NaN;
    if (!(length > 0)) {
      this.set({ kind: "ready", replaceId: s.replaceId });
      this.deps.notice(TEXTS.notSaved);
      return;
    }
    const recorderLead = typeof a?.leadMs === "number" ? a.leadMs : 0;
    const lead = leadIn(recorderLead, this.lag, length);
    this.deps.log?.(
      `voice-over: kept ${length} ms, played from ${lead} ms into its file (recorder lead ${recorderLead} ms, playback lag ${this.lag === null ? "not measured" : `${Math.round(this.lag)} ms`})`,
    );
    const name = nextVoiceOverName(this.deps.sounds());
    this.deps.keep(voiceOverSound(s.soundId, name, s.startMs, length, lead), s.replaceId);
    this.set({ kind: "idle" });
  }

  /** Throws the take away (Esc while recording). */
  async discard(): Promise<void> {
    const s = this.state;
    if (s.kind !== "recording") return;
    if (!s.live) {
      if (this.starting?.soundId === s.soundId) this.starting.thrownAway = true;
      return;
    }
    if (this.keeping) return;
    this.clearTimer();
    // Ready before the pause: whatever the pause sets off (the end of playback) finds no take to keep.
    this.set({ kind: "ready", replaceId: s.replaceId });
    this.deps.pause();
    this.deps.announce(false);
    await this.deps.stopRecorder(false).catch(() => null);
  }

  /** Esc: closes the ready bar, cancels the count, or throws the take away. */
  escape(): void {
    const s = this.state;
    if (s.kind === "ready") this.close();
    else if (s.kind === "counting") {
      this.clearTimer();
      this.set({ kind: "ready", replaceId: s.replaceId });
    } else if (s.kind === "recording") void this.discard();
  }

  /** Space: records when ready, keeps when live. */
  space(): void {
    if (this.state.kind === "ready") this.record();
    else if (this.state.kind === "recording") void this.keep();
  }

  /** The recorder stopped by itself (the microphone went away): the take is kept with a notice. */
  ended(): void {
    void this.keep(TEXTS.disconnected);
  }

  /** Playback reached the out point: the take is kept. */
  playbackEnded(): void {
    void this.keep();
  }

  hint(): string {
    return this.state.kind === "recording" ? TEXTS.hintLive : TEXTS.hintReady;
  }
}
