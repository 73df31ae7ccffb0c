// The preview: two video elements ("slots") take turns. The active one shows the clip at the playhead;
// the idle one is loaded with the next clip's source a second ahead of a cut and parked at its offset,
// so that the cut shows the right frame at once. What plays where is asked of the playback planner;
// this file only drives the elements.
//
// The web view paints without compositing here, where `requestVideoFrameCallback` never fires: the
// clock is read from the active element on animation frames, and seeks are done when `seeked` comes.
// Seeks set `currentTime` (frame-accurate), never `fastSeek` (key frames only).
import { useEffect, useRef, useState } from "preact/hooks";

import { clipEnd, clipSpeed, timelineEnd, type ClipAt, type Ms, type VideoDocument } from "../../model/document";
import {
  clockAdvance,
  effectiveRate,
  frameAt,
  GAP_NOTE,
  GAP_TITLE,
  type ClockAnchor,
  needsSeek,
  playFrom,
  playStep,
  preloadTarget,
  projectSpeed,
  projectTimeFromSlot,
  readClock,
  SEEK_WAIT_MS,
  seekSettled,
  sourceTimeOf,
} from "./playback";
import { clipGain } from "./mix";
import { RunWhilePlaying } from "./eventAudio";

/** The media address of a source, or null when it has none (the colour source). */
export type SourceUrl = (sourceId: string) => string | null;

export interface PlayerEvents {
  /** The project time moved while playing (or a stop put it back). */
  time: (t: Ms) => void;
  playing: (playing: boolean) => void;
  /** Metadata of the recording's own element: its length and frame size. */
  metadata?: (sourceId: string, durationMs: Ms, width: number, height: number) => void;
  /** The active slot changed hands: at a cut while playing (`atCut`), or a seek onto a parked slot. */
  switched?: (slot: number, atCut: boolean) => void;
  /** Playing reached the out point (or the timeline's end) and stopped there by itself. */
  ended?: () => void;
}

interface Slot {
  el: HTMLVideoElement;
  sourceId: string | null;
  /** A seek asked before the element knew its length, done at `loadedmetadata`. */
  pendingSeconds: number | null;
}

/** At the timeline's very end the last frame stays on the stage: nothing follows it, it is no gap. */
const shownTime = (doc: VideoDocument, t: Ms) => {
  const end = timelineEnd(doc);
  return end > 0 && t >= end ? end - 1 : t;
};

const waitFor = (el: HTMLVideoElement, name: string, limitMs: number) =>
  new Promise<boolean>((resolve) => {
    const timer = setTimeout(() => done(false), limitMs);
    const done = (ok: boolean) => {
      clearTimeout(timer);
      el.removeEventListener(name, handler);
      resolve(ok);
    };
    const handler = () => done(true);
    el.addEventListener(name, handler);
  });

export class TwoSlotPlayer {
  private readonly slots: [Slot, Slot];
  private active = 0;
  private doc: VideoDocument;
  private current: ClipAt | null = null;
  private t: Ms = 0;
  private playingNow = false;
  /** Whether the current clip runs on a clock: colour clips, and rates the element would not take. */
  private onClock = false;
  private lastFrame = 0;
  private frame = 0;
  /** Where the project clock was last known right while playing; null until the slot moves. */
  private anchor: ClockAnchor | null = null;
  /** Since when the clock has been waiting for the slot to move. */
  private waitingSince = 0;
  private readonly cleanup: (() => void)[] = [];
  /**
   * Gains above 1 (a levelled voice, a loud clip) go through the page's audio output; made when first
   * needed, and running only while playing: a running context keeps the audio threads busy in silence.
   */
  private audio: AudioContext | null = null;
  private audioGate: RunWhilePlaying | null = null;
  private readonly amplifiers = new Map<HTMLVideoElement, GainNode>();

  constructor(
    elements: [HTMLVideoElement, HTMLVideoElement],
    doc: VideoDocument,
    private readonly urlOf: SourceUrl,
    private readonly events: PlayerEvents,
    private readonly target: Document = document,
  ) {
    this.doc = doc;
    this.slots = [elements[0], elements[1]].map((el) => ({ el, sourceId: null, pendingSeconds: null })) as [Slot, Slot];
    for (const slot of this.slots) {
      // The media server is another origin: without this, canvases that read frames are tainted.
      slot.el.crossOrigin = "anonymous";
      slot.el.preload = "auto";
      slot.el.playsInline = true;
      const onMetadata = () => {
        if (slot.pendingSeconds !== null) {
          slot.el.currentTime = slot.pendingSeconds;
          slot.pendingSeconds = null;
        }
        if (slot.sourceId !== null && Number.isFinite(slot.el.duration)) {
          this.events.metadata?.(
            slot.sourceId,
            Math.round(slot.el.duration * 1000),
            slot.el.videoWidth,
            slot.el.videoHeight,
          );
        }
      };
      const onEnded = () => {
        if (this.playingNow && slot === this.slots[this.active] && this.current)
          this.advance(clipEnd(this.current.clip));
      };
      const onTimeUpdate = () => {
        if (this.playingNow && slot === this.slots[this.active]) this.tick(performance.now());
      };
      slot.el.addEventListener("loadedmetadata", onMetadata);
      slot.el.addEventListener("ended", onEnded);
      slot.el.addEventListener("timeupdate", onTimeUpdate);
      this.cleanup.push(() => {
        slot.el.removeEventListener("loadedmetadata", onMetadata);
        slot.el.removeEventListener("ended", onEnded);
        slot.el.removeEventListener("timeupdate", onTimeUpdate);
      });
    }
    // A minimised or unmapped window hides the page: playback pauses.
    const onVisibility = () => {
      if (this.target.visibilityState === "hidden") this.pause();
    };
    this.target.addEventListener("visibilitychange", onVisibility);
    this.cleanup.push(() => this.target.removeEventListener("visibilitychange", onVisibility));
    this.show(0, true);
  }

  get activeSlot(): number {
    return this.active;
  }

  get playing(): boolean {
    return this.playingNow;
  }

  get time(): Ms {
    return this.t;
  }

  /** The document changed: the frame at the playhead is shown again (a clip may have moved under it). */
  setDocument(doc: VideoDocument): void {
    if (doc === this.doc) return;
    this.doc = doc;
    this.resetClock();
    if (!this.playingNow) this.show(this.t, false);
    else this.current = frameAt(doc, this.t).kind === "clip" ? this.clipAtT(this.t) : null;
  }

  /**
   * Shows the frame at t. Answers once the element stands there (within 250 ms of it) or after 3 s,
   * with whether it got there.
   */
  async seek(t: Ms): Promise<boolean> {
    this.t = t;
    this.resetClock();
    const slot = this.show(t, true);
    if (!slot || !this.current) return true;
    const wanted = sourceTimeOf(this.current.clip, t);
    if (!slot.el.seeking && slot.pendingSeconds === null && seekSettled(slot.el.currentTime, wanted)) return true;
    const started = performance.now();
    while (performance.now() - started < SEEK_WAIT_MS) {
      const left = SEEK_WAIT_MS - (performance.now() - started);
      await waitFor(slot.el, "seeked", left);
      if (!slot.el.seeking && seekSettled(slot.el.currentTime, wanted)) return true;
      if (this.t !== t) return false;
    }
    return false;
  }

  play(asked: Ms): void {
    if (this.playingNow) return;
    // From before the in point (or at the out point) playing starts at the in point, never in the
    // part that is cut away.
    const from = playFrom(this.doc, asked);
    this.t = from;
    this.resetClock();
    this.playingNow = true;
    this.audioGate?.set(true);
    this.events.playing(true);
    this.show(from, true);
    this.lastFrame = performance.now();
    const loop = (now: number) => {
      if (!this.playingNow) return;
      this.tick(now);
      this.frame = requestAnimationFrame(loop);
    };
    this.frame = requestAnimationFrame(loop);
  }

  pause(): void {
    if (!this.playingNow) return;
    this.playingNow = false;
    cancelAnimationFrame(this.frame);
    for (const slot of this.slots) slot.el.pause();
    this.audioGate?.set(false);
    this.events.playing(false);
  }

  dispose(): void {
    this.pause();
    for (const off of this.cleanup) off();
    void this.audio?.close().catch(() => undefined);
    for (const slot of this.slots) {
      slot.el.removeAttribute("src");
      slot.el.load();
    }
  }

  /** The clock waits for the slot again: after a seek, a cut, a new play or a changed document. */
  private resetClock(): void {
    this.anchor = null;
    this.waitingSince = 0;
  }

  private clipAtT(t: Ms): ClipAt | null {
    const frame = frameAt(this.doc, t);
    return frame.kind === "clip" ? { clip: frame.clip, laneIndex: frame.laneIndex } : null;
  }

  /** Puts the active slot on the frame at t; answers that slot, or null in a gap or a colour clip. */
  private show(t: Ms, explicit: boolean, atCut = false): Slot | null {
    const frame = frameAt(this.doc, shownTime(this.doc, t));
    if (frame.kind === "gap") {
      this.current = null;
      this.onClock = false;
      for (const slot of this.slots) slot.el.pause();
      this.paint(null);
      return null;
    }
    this.current = { clip: frame.clip, laneIndex: frame.laneIndex };
    const url = frame.media ? this.urlOf(frame.clip.sourceId) : null;
    if (url === null) {
      this.onClock = true;
      for (const slot of this.slots) slot.el.pause();
      this.paint(null);
      return null;
    }
    const seconds = frame.sourceMs / 1000;
    // The idle slot already parked there (a preloaded cut) takes over; else the active one goes there.
    // The active slot stays when it already stands there (a seek that both slots could serve).
    const parked = (slot: Slot) =>
      slot.sourceId === frame.clip.sourceId &&
      slot.pendingSeconds === null &&
      !needsSeek(slot.el.currentTime, seconds, true);
    if (!parked(this.slots[this.active]) && parked(this.slots[1 - this.active])) {
      this.active = 1 - this.active;
      this.events.switched?.(this.active, atCut);
    }
    const slot = this.slots[this.active];
    this.load(slot, frame.clip.sourceId, url);
    this.place(slot, seconds, explicit);
    this.onClock = !this.setRate(slot, frame.rate);
    this.setGain(slot, clipGain(this.doc, frame.clip));
    this.paint(slot);
    const other = this.slots[1 - this.active];
    other.el.pause();
    if (this.playingNow && !this.onClock) void slot.el.play().catch(() => undefined);
    else slot.el.pause();
    return slot;
  }

  private load(slot: Slot, sourceId: string, url: string): void {
    if (slot.sourceId === sourceId) return;
    slot.sourceId = sourceId;
    slot.pendingSeconds = null;
    slot.el.src = url;
  }

  private place(slot: Slot, seconds: number, explicit: boolean): void {
    if (slot.el.readyState < 1) {
      slot.pendingSeconds = seconds;
      return;
    }
    if (needsSeek(slot.el.currentTime, seconds, explicit)) slot.el.currentTime = seconds;
  }

  /** Sets the element's rate with pitch kept; false when the element does not take that rate. */
  private setRate(slot: Slot, rate: number): boolean {
    slot.el.preservesPitch = true;
    try {
      if (slot.el.playbackRate !== rate) slot.el.playbackRate = rate;
    } catch {
      return false;
    }
    return Math.abs(slot.el.playbackRate - rate) < 1e-6;
  }

  /** Plays the slot at the clip's gain, the same the export mixes it at. */
  private setGain(slot: Slot, gain: number): void {
    const amplifier = gain > 1 ? this.amplifier(slot.el) : this.amplifiers.get(slot.el);
    if (amplifier !== undefined) {
      amplifier.gain.value = gain;
      slot.el.volume = 1;
      return;
    }
    slot.el.volume = Math.min(1, Math.max(0, gain));
  }

  private amplifier(el: HTMLVideoElement): GainNode | undefined {
    const made = this.amplifiers.get(el);
    if (made !== undefined || typeof AudioContext === "undefined") return made;
    try {
      if (this.audio === null) {
        this.audio = new AudioContext();
        this.audioGate = new RunWhilePlaying(this.audio);
        this.audioGate.set(this.playingNow);
      }
      const gain = this.audio.createGain();
      this.audio.createMediaElementSource(el).connect(gain).connect(this.audio.destination);
      this.amplifiers.set(el, gain);
      return gain;
    } catch {
      // Without the page's audio output the element plays at its loudest instead.
      return undefined;
    }
  }

  private paint(shown: Slot | null): void {
    for (const slot of this.slots) slot.el.style.visibility = slot === shown ? "visible" : "hidden";
  }

  /** One step of playing: read the clock, then move on as the planner says. */
  private tick(now: number): void {
    const dt = Math.max(0, Math.min(now - this.lastFrame, 250));
    this.lastFrame = now;
    const slot = this.slots[this.active];
    let t = this.t;
    if (this.current && this.onClock) {
      t = clockAdvance(this.doc, this.current.clip, this.t, dt);
      // An element that would not take the rate still shows the picture: it is sought along.
      if (this.urlOf(this.current.clip.sourceId) !== null && slot.el.readyState >= 1) {
        this.place(slot, sourceTimeOf(this.current.clip, t) / 1000, false);
      }
    } else if (this.current) {
      const settled = !slot.el.seeking && slot.pendingSeconds === null;
      const slotT = settled ? projectTimeFromSlot(this.current.clip, slot.el.currentTime) : null;
      // One time base for the clock: animation-frame stamps need not share performance.now()'s origin,
      // and ticks come from both.
      const wall = performance.now();
      if (this.anchor === null && this.waitingSince === 0) this.waitingSince = wall;
      const reading = readClock(this.anchor, wall, slotT, this.t, projectSpeed(this.doc), this.waitingSince);
      if (reading.anchor !== null) this.waitingSince = 0;
      this.anchor = reading.anchor;
      t = reading.t;
      // A slot that cannot keep up is brought along to where the clock says.
      if (reading.seekSlot && settled && slot.el.readyState >= 1) {
        this.place(
          slot,
          Math.min(
            sourceTimeOf(this.current.clip, t),
            this.current.clip.offsetMs + this.current.clip.durationMs * clipSpeed(this.current.clip),
          ) / 1000,
          false,
        );
      }
    }
    this.advance(t);
  }

  private advance(t: Ms): void {
    let step = playStep(this.doc, this.current?.clip ?? null, t);
    // Joined clips follow on in the same slot with no seek: the clock goes on in the next clip.
    for (let hops = 0; step.kind === "joined" && hops < 8; hops++) {
      this.current = step.at;
      const slot = this.slots[this.active];
      this.onClock = !this.setRate(slot, effectiveRate(this.doc, step.at.clip));
      step = playStep(this.doc, step.at.clip, Math.max(t, step.t));
    }
    switch (step.kind) {
      case "play":
        this.t = step.t;
        this.preload(step.t);
        break;
      case "joined":
        this.t = step.t;
        break;
      case "switch":
        this.t = step.t;
        this.resetClock();
        this.show(step.t, false, true);
        break;
      case "stop":
        this.t = step.t;
        this.pause();
        this.show(step.t, true);
        this.events.time(this.t);
        this.events.ended?.();
        return;
    }
    this.events.time(this.t);
  }

  /** Within a second of a cut, the idle slot is loaded with the next clip and parked at its offset. */
  private preload(t: Ms): void {
    const next = preloadTarget(this.doc, t);
    if (!next) return;
    const url = this.urlOf(next.clip.sourceId);
    if (url === null) return;
    const idle = this.slots[1 - this.active];
    this.load(idle, next.clip.sourceId, url);
    idle.el.pause();
    this.place(idle, next.clip.offsetMs / 1000, true);
  }
}

export interface PlayerHandle {
  player: TwoSlotPlayer;
}

/** The stage's picture: the two slots stacked, and the gap's two lines when no clip is there. */
export function PlayerStage({
  doc,
  urlOf,
  events,
  onReady,
  playhead,
}: {
  doc: VideoDocument;
  urlOf: SourceUrl;
  events: PlayerEvents;
  onReady: (player: TwoSlotPlayer | null) => void;
  playhead: Ms;
}) {
  const first = useRef<HTMLVideoElement>(null);
  const second = useRef<HTMLVideoElement>(null);
  const player = useRef<TwoSlotPlayer | null>(null);
  const eventsRef = useRef(events);
  eventsRef.current = events;
  const [, setSlot] = useState(0);

  useEffect(() => {
    const made = new TwoSlotPlayer([first.current!, second.current!], doc, urlOf, {
      time: (t) => eventsRef.current.time(t),
      playing: (p) => eventsRef.current.playing(p),
      metadata: (...args) => eventsRef.current.metadata?.(...args),
      ended: () => eventsRef.current.ended?.(),
      switched: (slot, atCut) => {
        setSlot(slot);
        eventsRef.current.switched?.(slot, atCut);
      },
    });
    player.current = made;
    onReady(made);
    return () => {
      onReady(null);
      made.dispose();
      player.current = null;
    };
  }, [urlOf]);

  useEffect(() => player.current?.setDocument(doc), [doc]);

  const gap = frameAt(doc, shownTime(doc, playhead)).kind === "gap";
  return (
    <div class="video-stage">
      <video ref={first} class="video-slot" crossOrigin="anonymous" aria-label="Preview" />
      <video ref={second} class="video-slot" crossOrigin="anonymous" aria-hidden="true" />
      {gap && (
        <div class="video-gap" role="status">
          <p class="video-gap-title">{GAP_TITLE}</p>
          <p class="video-gap-note">{GAP_NOTE}</p>
        </div>
      )}
    </div>
  );
}
