// Event sounds in the preview: scheduled once each while looking ahead, afresh after a jump, and played
// only through a running audio context (none at all, or a suspended one, stays silent).
import { describe, expect, it } from "vitest";

import {
  EventScheduler,
  EventSoundPlayer,
  eventSounds,
  RunWhilePlaying,
  type AudioOut,
} from "../../../assets/studio/video";
import { DEFAULT_INPUT_SOUNDS } from "../../../assets/model/document";
import { recording } from "./fixtures";

const sounds = eventSounds(
  recording(),
  [100, 300, 310].map((t) => ({ kind: "click", t, x: 1, y: 1 })),
  DEFAULT_INPUT_SOUNDS,
);

describe("event sound scheduler", () => {
  it("starts each sound once, 120 ms ahead, as the playhead moves on", () => {
    const scheduler = new EventScheduler();
    const started = [0, 25, 50, 75, 100, 125, 150, 175, 200, 225].map((t) =>
      scheduler.tick(sounds, t).map((d) => [d.sound.startMs, d.inMs]),
    );
    expect(started).toEqual([
      [[100, 100]],
      [],
      [],
      [],
      [],
      [],
      [],
      [],
      [
        [300, 100],
        [310, 110],
      ],
      [],
    ]);
  });

  it("schedules again after a jump of more than 120 ms", () => {
    const scheduler = new EventScheduler();
    expect(scheduler.tick(sounds, 50)).toHaveLength(1);
    expect(scheduler.tick(sounds, 60)).toHaveLength(0);
    expect(scheduler.tick(sounds, 2000)).toHaveLength(0);
    expect(scheduler.tick(sounds, 40)).toHaveLength(1);
  });
});

function fakeOut(state: string) {
  const starts: number[] = [];
  const gains: number[] = [];
  let resumed = 0;
  const node = { connect: (next: unknown) => next };
  const out = {
    state,
    currentTime: 5,
    sampleRate: 48_000,
    destination: {},
    resume: () => {
      resumed++;
      return Promise.resolve();
    },
    suspend: () => Promise.resolve(),
    createBuffer: (_c: number, length: number) => ({ length, copyToChannel() {} }),
    createBufferSource: () => ({ ...node, buffer: null, start: (at: number) => starts.push(at) }),
    createGain: () => {
      const gain = { value: 0 };
      gains.push(0);
      return {
        ...node,
        get gain() {
          return {
            set value(v: number) {
              gains[gains.length - 1] = v;
              gain.value = v;
            },
          };
        },
      };
    },
  };
  return { out: out as unknown as AudioOut, starts, gains, resumed: () => resumed };
}

describe("event sound player", () => {
  it("plays due sounds at their time and volume through a running context", () => {
    const fake = fakeOut("running");
    const player = new EventSoundPlayer(() => fake.out, new EventTarget());
    player.tick(sounds, 0);
    expect(fake.starts).toEqual([5.1]);
    expect(fake.gains).toEqual([0.6]);
  });

  it("resumes a suspended context on the first gesture and plays nothing before", () => {
    const fake = fakeOut("suspended");
    const target = new EventTarget();
    const player = new EventSoundPlayer(() => fake.out, target);
    player.tick(sounds, 0);
    expect(fake.starts).toEqual([]);
    const asked = fake.resumed();
    target.dispatchEvent(new Event("pointerdown"));
    expect(fake.resumed()).toBe(asked + 1);
    player.dispose();
  });

  it("stays silent when no audio context can be made", () => {
    const player = new EventSoundPlayer(() => {
      throw new Error("no sound server");
    }, new EventTarget());
    expect(() => player.tick(sounds, 0)).not.toThrow();
  });
});

/** A context whose state follows resume and suspend a turn later, as the page's does; it counts both. */
function livelyOut(state: "running" | "suspended") {
  const fake = fakeOut(state);
  const out = fake.out as unknown as { state: string; resume: () => Promise<void>; suspend: () => Promise<void> };
  const calls: string[] = [];
  const to = (next: string) => () => {
    calls.push(next);
    return Promise.resolve().then(() => {
      out.state = next;
    });
  };
  out.resume = to("running");
  out.suspend = to("suspended");
  return { ...fake, calls, state: () => out.state };
}

const settled = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};

describe("the audio context rests while nothing plays", () => {
  it("is started by the first gesture, suspended again while paused, running while playing, suspended at a pause", async () => {
    const fake = livelyOut("suspended");
    const target = new EventTarget();
    const player = new EventSoundPlayer(() => fake.out, target);
    target.dispatchEvent(new Event("pointerdown"));
    await settled();
    expect(fake.state()).toBe("suspended");
    target.dispatchEvent(new Event("keydown"));
    await settled();
    expect(fake.calls).toEqual(["running", "suspended"]);

    player.tick(sounds, 0);
    await settled();
    expect(fake.state()).toBe("running");
    // The sound due while the context woke plays once it runs.
    player.tick(sounds, 25);
    expect(fake.starts).toHaveLength(1);

    player.stop();
    await settled();
    expect(fake.state()).toBe("suspended");
    player.dispose();
  });

  it("suspends a context that starts by itself after it was made", async () => {
    const fake = livelyOut("suspended");
    const out = Object.assign(new EventTarget(), fake.out);
    const gate = new RunWhilePlaying(out);
    gate.set(false);
    (out as { state: string }).state = "running";
    out.dispatchEvent(new Event("statechange"));
    await settled();
    expect(fake.calls).toEqual(["suspended"]);
  });

  it.each([
    ["play, then a pause before the context answers", [true, false], "suspended"],
    ["a pause, then play again before it answers", [false, true], "running"],
    ["play, pause, play", [true, false, true], "running"],
  ] as const)("settles on the last ask: %s", async (_name, asks, last) => {
    const fake = livelyOut(asks[0] ? "suspended" : "running");
    const gate = new RunWhilePlaying(fake.out);
    for (const ask of asks) gate.set(ask);
    await settled();
    expect(fake.state()).toBe(last);
  });
});
