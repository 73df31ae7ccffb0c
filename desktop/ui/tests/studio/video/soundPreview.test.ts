// Added sounds in the preview: when each element runs, from where in its file, at what rate and gain,
// and when it is sought.
import { describe, expect, it } from "vitest";

import { soundPlan } from "../../../assets/studio/video/mix";
import { followSound, soundFileName, soundsNear, SOUND_ELEMENTS_MAX } from "../../../assets/studio/video/SoundPreview";
import { sound } from "./fixtures";

const music = sound({ id: "m", startMs: 1000, durationMs: 4000, offsetMs: 2000, volume: 0.5, fadeInMs: 400 });

describe("an added sound's element", () => {
  it.each([
    // [what, sound, t, project rate, silenced, playing, file ms, rate, volume]
    ["runs 500 ms ahead of its start, silent", music, 500, 1, false, true, 1500, 1, 0],
    ["is not yet running before that", music, 499, 1, false, false, 1499, 1, 0],
    ["fades in from its start", music, 1200, 1, false, true, 2200, 1, 0.25],
    ["plays at its volume after the fade", music, 3000, 1, false, true, 4000, 1, 0.5],
    ["stops at its end", music, 5000, 1, false, false, 6000, 1, 0],
    ["is silent while a take silences the editor", music, 3000, 1, true, true, 4000, 1, 0],
    // Lead: min(500 × 2 × 1.5, 1500 / 1.5) = 1000 ms; file time offset + (t − start) × 1.5.
    [
      "runs ahead by its rate, never before its file starts",
      { ...music, speed: 1.5, offsetMs: 1500 },
      0,
      2,
      false,
      true,
      0,
      3,
      0,
    ],
    ["starts no earlier than its offset allows", { ...music, offsetMs: 200 }, 800, 1, false, true, 0, 1, 0],
  ] as const)("%s", (_what, s, t, rate, silenced, playing, fileMs, elementRate, volume) => {
    const plan = soundPlan(s, t, rate, silenced);
    expect(plan.playing).toBe(playing);
    expect(plan.fileMs).toBeCloseTo(fileMs, 6);
    expect(plan.rate).toBe(elementRate);
    expect(plan.volume).toBeCloseTo(volume, 6);
  });

  /** A media element's playing state, enough for following. */
  function element(atSeconds: number, paused: boolean) {
    const log: string[] = [];
    const e = {
      currentTime: atSeconds,
      paused,
      volume: 1,
      playbackRate: 1,
      play: () => {
        e.paused = false;
        log.push("play");
        return Promise.resolve();
      },
      pause: () => {
        e.paused = true;
        log.push("pause");
      },
    };
    return { e, log };
  }

  it.each([
    ["a paused element is put at its file time and played", 0, true, 3000, 1, 4, ["play"]],
    ["a running element within 350 ms is left alone", 4.3, false, 3000, 1, 4.3, []],
    ["a running element more than 350 ms off is sought", 4.4, false, 3000, 1, 4, []],
    // At speed 2, 700 ms of file is 350 ms of project time: still in step.
    ["drift counts in project time", 4.7, false, 3000, 2, 4.7, []],
  ] as const)("%s", (_what, at, paused, t, speed, expected, calls) => {
    const s = speed === 1 ? music : { ...music, speed, offsetMs: 2000, startMs: 2000 };
    const t2 = speed === 1 ? t : 3000;
    const { e, log } = element(at, paused);
    followSound(e as unknown as HTMLMediaElement, s, t2, 1, true, false);
    expect(e.currentTime).toBeCloseTo(expected, 6);
    expect(log).toEqual(calls);
    expect(e.playbackRate).toBe(speed);
  });

  it("pauses when the project stops or the sound is over", () => {
    const { e, log } = element(4, false);
    followSound(e as unknown as HTMLMediaElement, music, 3000, 1, false, false);
    expect(log).toEqual(["pause"]);
    followSound(e as unknown as HTMLMediaElement, music, 6000, 1, true, false);
    expect(log).toEqual(["pause"]);
  });

  it("exists only while its sound is due soon or running, and never for thousands at once", () => {
    const event = sound({
      id: "e",
      startMs: 1000,
      durationMs: 45,
      generatedSound: { kind: "click", preset: "softClick" },
    });
    const near = (t: number) => soundsNear([music, event], t).map((s) => s.id);
    // 2000 ms of lead at most (500 × 4) and 3000 ms to load before that.
    expect([near(-4001), near(-4000), near(4999), near(5000)]).toEqual([[], ["m"], ["m"], []]);
    const many = Array.from({ length: 3000 }, (_, i) => sound({ id: `k${i}`, startMs: i * 3, durationMs: 200 }));
    const mounted = soundsNear(many, 3000);
    expect(mounted).toHaveLength(SOUND_ELEMENTS_MAX);
    expect(mounted[0].id).toBe("k1000");
  });

  it("plays its own file, or the file it was split from", () => {
    expect(soundFileName("rec1", { id: "audio-a" })).toBe("rec1.audio-audio-a");
    expect(soundFileName("rec1", { id: "audio-b", fileId: "audio-a" })).toBe("rec1.audio-audio-a");
  });
});
