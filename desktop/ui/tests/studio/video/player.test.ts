import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { TwoSlotPlayer } from "../../../assets/studio/video/Player";
import { newDocument, type Clip, type VideoDocument } from "../../../assets/model/document";

// A video element as far as the player uses it: seeks are recorded and answered with `seeked` at the
// next turn; `advance` plays it on; a rate outside `rates` is refused the way WebKit refuses one.
class FakeVideo extends EventTarget {
  src = "";
  crossOrigin: string | null = null;
  preload = "";
  playsInline = false;
  preservesPitch = false;
  readyState = 0;
  seeking = false;
  paused = true;
  duration = 10;
  videoWidth = 640;
  videoHeight = 360;
  style: Record<string, string> = {};
  seeks: number[] = [];
  fastSeeks = 0;
  volume = 1;
  private time = 0;
  private rate = 1;
  constructor(private readonly rates: (rate: number) => boolean = () => true) {
    super();
  }
  get currentTime() {
    return this.time;
  }
  set currentTime(seconds: number) {
    this.time = seconds;
    this.seeks.push(seconds);
    this.seeking = true;
    queueMicrotask(() => {
      this.seeking = false;
      this.dispatchEvent(new Event("seeked"));
    });
  }
  get playbackRate() {
    return this.rate;
  }
  set playbackRate(rate: number) {
    if (!this.rates(rate)) throw new DOMException("unsupported rate", "NotSupportedError");
    this.rate = rate;
  }
  fastSeek() {
    this.fastSeeks++;
  }
  play() {
    this.paused = false;
    return Promise.resolve();
  }
  pause() {
    this.paused = true;
  }
  load() {}
  removeAttribute() {}
  /** Metadata arrives. */
  ready() {
    this.readyState = 4;
    this.dispatchEvent(new Event("loadedmetadata"));
  }
  /** Plays on by `seconds` of source time without a seek. */
  advance(seconds: number) {
    this.time += seconds;
  }
}

const clip = (id: string, startMs: number, durationMs: number, offsetMs: number, extra: Partial<Clip> = {}): Clip => ({
  id,
  sourceId: "rec",
  startMs,
  offsetMs,
  durationMs,
  muted: false,
  fadeInMs: 0,
  fadeOutMs: 0,
  transitionIn: "fade",
  transitionOut: "fade",
  ...extra,
});

function project(clips: Clip[]): VideoDocument {
  const doc = newDocument("rec", 10_000);
  const end = Math.max(...clips.map((c) => c.startMs + c.durationMs));
  return { ...doc, lanes: [{ ...doc.lanes[0], clips }], trimEndMs: end };
}

let frames: FrameRequestCallback[];
let now: number;
beforeEach(() => {
  frames = [];
  now = 1000;
  vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
  vi.stubGlobal("cancelAnimationFrame", () => undefined);
  vi.spyOn(performance, "now").mockImplementation(() => now);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

/** Runs one animation frame `ms` after the last, once pending `seeked` events have come. */
async function frame(ms = 16) {
  for (let i = 0; i < 5; i++) await Promise.resolve();
  now += ms;
  const run = frames;
  frames = [];
  for (const callback of run) callback(now);
}

function setUp(doc: VideoDocument, rates?: (rate: number) => boolean) {
  const slots = [new FakeVideo(rates), new FakeVideo(rates)] as const;
  const times: number[] = [];
  const switches: number[] = [];
  const playing: boolean[] = [];
  const ended: number[] = [];
  const hidden = { state: "visible" as DocumentVisibilityState };
  const target = new EventTarget() as unknown as Document;
  Object.defineProperty(target, "visibilityState", { get: () => hidden.state });
  const player = new TwoSlotPlayer(
    slots as unknown as [HTMLVideoElement, HTMLVideoElement],
    doc,
    (sourceId) => (sourceId === "rec" ? "http://media/rec.mp4" : null),
    {
      time: (t) => times.push(t),
      playing: (p) => playing.push(p),
      switched: (s) => switches.push(s),
      ended: () => ended.push(times.length),
    },
    target,
  );
  for (const slot of slots) slot.ready();
  const hide = () => {
    hidden.state = "hidden";
    target.dispatchEvent(new Event("visibilitychange"));
  };
  return { player, slots, times, switches, playing, ended, hide };
}

const active = (slots: readonly FakeVideo[]) => slots.find((s) => s.style.visibility === "visible")!;

describe("the two-slot preview", () => {
  it("every slot asks for media without credentials and seeks by currentTime, never fastSeek", async () => {
    const { player, slots } = setUp(project([clip("a", 0, 4000, 0)]));
    expect(slots.map((s) => s.crossOrigin)).toEqual(["anonymous", "anonymous"]);
    expect(await player.seek(2500)).toBe(true);
    expect(active(slots).currentTime).toBe(2.5);
    expect(slots.every((s) => s.fastSeeks === 0)).toBe(true);
  });

  it.each([
    ["the recording's volume", {}, { recordingVolume: 0.5 }, 0.5, null],
    ["a clip's own volume over the recording's", { volume: 0.25 }, { recordingVolume: 0.5 }, 0.25, null],
    ["a muted recording", {}, { recordingMuted: true }, 0, null],
    ["a levelled voice, louder than the element goes, through a gain", {}, { voiceLevel: 2.5 }, 1, 2.5],
  ] as const)("plays %s at the gain the export mixes", async (_name, clipOver, docOver, volume, amplified) => {
    const gains: { gain: { value: number } }[] = [];
    class FakeAudio {
      state = "running";
      destination = {};
      createGain() {
        const node = { gain: { value: 1 }, connect: (next: unknown) => next };
        gains.push(node);
        return node;
      }
      createMediaElementSource() {
        return { connect: (next: unknown) => next };
      }
      resume() {
        return Promise.resolve();
      }
      suspend() {
        return Promise.resolve();
      }
      close() {
        return Promise.resolve();
      }
    }
    vi.stubGlobal("AudioContext", FakeAudio);
    const { player, slots } = setUp({ ...project([clip("a", 0, 4000, 0, clipOver)]), ...docOver });
    await player.seek(1000);
    expect(active(slots).volume).toBe(volume);
    expect(gains.at(-1)?.gain.value ?? null).toBe(amplified);
  });

  it("runs the amplifying audio context only while playing", async () => {
    const states: string[] = [];
    class FakeAudio {
      state = "running";
      destination = {};
      constructor() {
        states.push(this.state);
      }
      createGain() {
        return { gain: { value: 1 }, connect: (next: unknown) => next };
      }
      createMediaElementSource() {
        return { connect: (next: unknown) => next };
      }
      resume() {
        this.state = "running";
        states.push(this.state);
        return Promise.resolve();
      }
      suspend() {
        this.state = "suspended";
        states.push(this.state);
        return Promise.resolve();
      }
      close() {
        return Promise.resolve();
      }
    }
    vi.stubGlobal("AudioContext", FakeAudio);
    const { player } = setUp({ ...project([clip("a", 0, 4000, 0)]), voiceLevel: 2.5 });
    await player.seek(1000);
    await frame();
    expect(states).toEqual(["running", "suspended"]);
    player.play(1000);
    await frame();
    expect(states.at(-1)).toBe("running");
    player.pause();
    await frame();
    expect(states).toEqual(["running", "suspended", "running", "suspended"]);
    player.dispose();
  });

  it("play from before the in point starts at the in point, not in the part cut away", async () => {
    const { player, slots, times } = setUp({ ...project([clip("a", 0, 6000, 0)]), trimStartMs: 2000, trimEndMs: 5000 });
    await player.seek(0);
    player.play(0);
    await frame();
    expect(active(slots).currentTime).toBeCloseTo(2, 3);
    expect(times.at(-1)).toBeGreaterThanOrEqual(2000);
  });

  it("a seek into a later clip shows that clip's source time", async () => {
    const { player, slots } = setUp(project([clip("a", 0, 2000, 0), clip("b", 2000, 3000, 5000)]));
    await player.seek(2500);
    expect(active(slots).currentTime).toBeCloseTo(5.5);
  });

  it("a second ahead of a cut the idle slot is parked at the next clip's offset, and takes over at the cut", async () => {
    const { player, slots, switches, times } = setUp(project([clip("a", 0, 2000, 0), clip("b", 2000, 3000, 5000)]));
    await player.seek(0);
    const first = active(slots);
    player.play(0);
    first.advance(1.2);
    await frame();
    const idle = slots.find((s) => s !== first)!;
    expect(idle.src).toBe("http://media/rec.mp4");
    expect(idle.currentTime).toBe(5);
    expect(idle.paused).toBe(true);
    first.advance(0.8);
    await frame();
    expect(active(slots)).toBe(idle);
    expect(switches).toHaveLength(1);
    expect(idle.paused).toBe(false);
    expect(first.paused).toBe(true);
    // The clock now reads the new slot: its offset frame is the cut's time.
    expect(times.at(-1)).toBe(2000);
    idle.advance(0.5);
    await frame();
    expect(times.at(-1)).toBeCloseTo(2500);
  });

  it("two joined clips play on in one slot, without a seek or a switch", async () => {
    const { player, slots, switches, times } = setUp(project([clip("a", 0, 2000, 0), clip("b", 2000, 3000, 2000)]));
    await player.seek(1000);
    const only = active(slots);
    const seeks = only.seeks.length;
    player.play(1000);
    only.advance(1.5);
    await frame();
    expect(times.at(-1)).toBeCloseTo(2500);
    expect(switches).toEqual([]);
    expect(only.seeks.length).toBe(seeks);
    expect(slots.find((s) => s !== only)!.src).toBe("");
  });

  it("reaching the out point stops and goes back to the in point", async () => {
    const doc = { ...project([clip("a", 0, 5000, 0)]), trimStartMs: 1000, trimEndMs: 3000 };
    const { player, slots, times, playing, ended } = setUp(doc);
    await player.seek(2000);
    player.play(2000);
    active(slots).advance(1.1);
    await frame();
    expect(player.playing).toBe(false);
    expect(playing).toEqual([true, false]);
    expect(times.at(-1)).toBe(1000);
    expect(active(slots).currentTime).toBe(1);
    // The end is told once, after the playhead went back.
    expect(ended).toEqual([times.length]);
  });

  it("a 2× clip reads two source seconds as one project second", async () => {
    const { player, slots, times } = setUp(project([clip("a", 0, 2000, 0, { speed: 2 })]));
    await player.seek(0);
    expect(active(slots).playbackRate).toBe(2);
    expect(active(slots).preservesPitch).toBe(true);
    player.play(0);
    active(slots).advance(2);
    await frame();
    expect(times.at(-1)).toBeCloseTo(1000);
  });

  it("a rate the element refuses runs on the clock and the picture is sought along", async () => {
    const doc = { ...project([clip("a", 0, 8000, 0, { speed: 0.25 })]), speed: 0.25 };
    const { player, slots, times } = setUp(doc, (rate) => rate >= 0.25);
    await player.seek(0);
    const slot = active(slots);
    player.play(0);
    slot.seeks.length = 0;
    for (let i = 0; i < 60; i++) await frame(50);
    // 3 s of wall time: the source runs at 1/16 (187.5 source ms), the timeline at the project speed
    // (750 project ms, where the 0.25× clip shows those 187.5 source ms); the element stays paused and
    // is sought.
    expect(times.at(-1)).toBeCloseTo(750);
    expect(slot.paused).toBe(true);
  });

  it.each([
    ["keeps up at 4 × 4", 16, 1],
    ["crawls at 4 × 4, as this web view's decoder does", 16, 0.04],
    ["crawls at 0.25 × 0.25", 0.0625, 0.2],
  ])("the project clock runs at the project speed when the element %s", async (_name, rate, share) => {
    const projectSpeed = rate === 16 ? 4 : 0.25;
    const length = rate === 16 ? 60_000 / 4 : 10_000 / 0.25;
    const doc = { ...project([clip("a", 0, length, 0, { speed: projectSpeed })]), speed: projectSpeed };
    doc.sources = {
      rec: { id: "rec", kind: "recording", name: "Recording", durationMs: 60_000, width: 640, height: 360 },
    };
    const { player, slots, times } = setUp(doc);
    await player.seek(0);
    const slot = active(slots);
    player.play(0);
    expect(slot.playbackRate).toBe(rate);
    // Two seconds of frames; the element plays on at its share of the rate asked between them.
    for (let i = 0; i < 125; i++) {
      if (!slot.paused && !slot.seeking) slot.advance((16 / 1000) * rate * share);
      await frame(16);
    }
    // 2 s of wall time is 2 s × the project speed of timeline, within a frame and the lag allowed.
    const wanted = 2000 * projectSpeed;
    const t = times.at(-1)!;
    expect(t).toBeGreaterThan(wanted - (share === 1 ? 16 * projectSpeed : 600 * projectSpeed));
    expect(t).toBeLessThanOrEqual(wanted + 16 * projectSpeed);
    // The picture is kept near the clock: the slot is within a quarter second of source time of it.
    if (share < 1) expect(Math.abs(slot.currentTime * 1000 - t * projectSpeed)).toBeLessThanOrEqual(250 + 16 * rate);
  });

  it("animation-frame stamps on another time base than performance.now() do not move the clock", async () => {
    const { player, slots, times } = setUp(project([clip("a", 0, 8000, 0)]));
    await player.seek(1000);
    const slot = active(slots);
    player.play(1000);
    for (let i = 0; i < 30; i++) {
      slot.advance(0.016);
      for (let j = 0; j < 5; j++) await Promise.resolve();
      now += 16;
      const run = frames;
      frames = [];
      // The stamps run a minute ahead of performance.now(); ticks from `timeupdate` use the latter.
      for (const callback of run) callback(now + 60_000);
      slot.dispatchEvent(new Event("timeupdate"));
    }
    expect(times.at(-1)).toBeCloseTo(1000 + 30 * 16, 0);
  });

  it("an element that never starts playing does not hold the project clock at the start", async () => {
    const doc = { ...project([clip("a", 0, 8000, 0)]), speed: 2 };
    const { player, slots, times } = setUp(doc);
    await player.seek(0);
    player.play(0);
    for (let i = 0; i < 100; i++) await frame(20);
    // 2 s of wall time at project speed 2, less the second it was given to start.
    expect(times.at(-1)).toBeCloseTo(2000, -2);
    expect(active(slots).currentTime).toBeGreaterThan(1.5);
  });

  it("playing pauses when the page is hidden (the window minimised)", async () => {
    const { player, slots, hide, ended } = setUp(project([clip("a", 0, 4000, 0)]));
    await player.seek(0);
    player.play(0);
    expect(active(slots).paused).toBe(false);
    hide();
    expect(player.playing).toBe(false);
    expect(slots.every((s) => s.paused)).toBe(true);
    // A pause is not the end of playback.
    player.play(0);
    player.pause();
    expect(ended).toEqual([]);
  });

  it("in a gap no slot shows; playing from it goes on at the next clip", async () => {
    const { player, slots, times } = setUp(project([clip("a", 0, 1000, 0), clip("b", 2000, 1000, 4000)]));
    await player.seek(1500);
    expect(slots.every((s) => s.style.visibility === "hidden")).toBe(true);
    player.play(1500);
    await frame();
    expect(times.at(-1)).toBe(2000);
    expect(active(slots).currentTime).toBe(4);
  });
});
