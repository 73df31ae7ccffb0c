// Voice-over takes against a fake core and hand-driven timers: naming, the lead-in, counting in, start
// and keep failures, Esc at each step, the microphone going away, and the permission states.
import { describe, expect, it, vi } from "vitest";

import {
  leadIn,
  microphoneAccess,
  newSoundId,
  nextVoiceOverName,
  readTakePrefs,
  reduce,
  takeFileName,
  TEXTS,
  VoiceOverTakes,
  type TakeDeps,
  type TakePrefs,
} from "../../../assets/studio/video";
import { type Sound } from "../../../assets/model/document";
import { recording, sound } from "./fixtures";

describe("take values", () => {
  it.each([
    [[], "Voice-over 1"],
    [["Voice-over 1", "Voice-over 3"], "Voice-over 4"],
    [["Voice-over 2", "Music"], "Voice-over 3"],
  ])("after %o the next take is %s", (names, next) => {
    const sounds = names.map((name, i) => ({
      ...sound({ id: `s${i}`, startMs: 0, durationMs: 500 }),
      name,
      voiceOver: true,
    }));
    expect(nextVoiceOverName(sounds)).toBe(next);
  });

  it("counts only voice-over sounds", () => {
    expect(nextVoiceOverName([{ name: "Voice-over 7", voiceOver: false }])).toBe("Voice-over 1");
  });

  it.each([
    // native lead, measured lag, length, lead-in
    [120, 80, 5000, 200],
    [120, null, 5000, 120],
    [-50, 10, 5000, 0],
    [120, 80, 150, 149],
  ])("lead %s with lag %s in a %s ms take starts %s ms in", (lead, lag, length, expected) => {
    expect(leadIn(lead, lag, length)).toBe(expected);
  });

  it("names the take's file after the recording and the sound id", () => {
    const id = newSoundId(1_700_000_000_000, () => 0.5);
    expect(id).toBe(`audio-${(1_700_000_000_000).toString(36)}-iiiii`);
    expect(takeFileName("rec1", id)).toBe(`rec1.audio-${id}`);
  });

  it.each([
    [{ microphone: "granted" }, "granted"],
    [{ microphone: "denied" }, "denied"],
    [{ microphone: "restricted" }, "restricted"],
    [{ microphone: "notDetermined" }, "notDetermined"],
    [null, "notDetermined"],
  ])("reads the permission status %o as %s", (status, access) => {
    expect(microphoneAccess(status)).toBe(access);
  });

  it("reads the stored switches over their defaults", () => {
    expect(readTakePrefs(null)).toEqual({ countIn: true, hearVideo: false });
    expect(readTakePrefs({ countIn: false, hearVideo: "yes" })).toEqual({ countIn: false, hearVideo: false });
  });
});

/** A fake core and editor: timers run when the test says, the recorder answers what the test sets. */
function harness(
  options: {
    prefs?: TakePrefs;
    start?: () => Promise<unknown>;
    stop?: () => Promise<unknown>;
    /** What the editor does when playback is paused (the player may report its end from inside). */
    paused?: () => void;
  } = {},
) {
  const log: string[] = [];
  const written: string[] = [];
  const notices: string[] = [];
  const kept: { sound: Sound; replacesId: string | null }[] = [];
  const timers = new Map<number, () => void>();
  let nextTimer = 0;
  let clock = 10_000;
  let playhead = 2000;
  let resolveStart: ((v: unknown) => void) | null = null;
  const deps: TakeDeps = {
    recordingId: () => "rec1",
    playhead: () => playhead,
    sounds: () => [],
    microphone: () => "mic",
    prefs: () => options.prefs ?? { countIn: true, hearVideo: false },
    startRecorder: (file, device) => {
      log.push(`start ${file} ${device}`);
      if (options.start) return options.start();
      return new Promise((resolve) => (resolveStart = resolve));
    },
    stopRecorder: (keepIt) => {
      log.push(`stop ${keepIt}`);
      return options.stop ? options.stop() : Promise.resolve({ durationMs: 2000, leadMs: 120 });
    },
    play: (from, silence) => log.push(`play ${from} ${silence}`),
    pause: () => {
      log.push("pause");
      options.paused?.();
    },
    keep: (s, replacesId) => kept.push({ sound: s, replacesId }),
    notice: (text) => notices.push(text),
    announce: (on) => log.push(`announce ${on}`),
    now: () => clock,
    every: (_ms, tick) => {
      const id = nextTimer++;
      timers.set(id, tick);
      return () => timers.delete(id);
    },
    newId: () => "audio-x-aaaaa",
    onChange: () => {},
    log: (line) => written.push(line),
    wallClock: () => 1_700_000_000_000 + clock - 10_000,
  };
  const takes = new VoiceOverTakes(deps);
  return {
    takes,
    log,
    written,
    notices,
    kept,
    tick: () => [...timers.values()].forEach((t) => t()),
    advance: (ms: number, played: number) => {
      clock += ms;
      playhead += played;
    },
    /** The recorder answers, saying it started `before` ms before the page's wall clock reads now. */
    started: async (before = 0) => {
      resolveStart?.({ startedAtMs: 1_700_000_000_000 + clock - 10_000 - before });
      await Promise.resolve();
      await Promise.resolve();
    },
  };
}

const openBar = (h: ReturnType<typeof harness>) =>
  h.takes.open({ recordingRuns: false, hasMicrophone: true, exportRuns: false });

describe("recording a take", () => {
  it.each([
    [{ recordingRuns: true, hasMicrophone: true, exportRuns: false }, TEXTS.recordingRuns],
    [{ recordingRuns: false, hasMicrophone: false, exportRuns: false }, TEXTS.noMicrophone],
  ])("refuses to open with %o", (situation, text) => {
    const h = harness();
    expect(h.takes.open(situation)).toBe(text);
    expect(h.takes.state.kind).toBe("idle");
  });

  it("counts 3-2-1, records from the playhead, and keeps the take with its lead-in", async () => {
    const h = harness();
    expect(openBar(h)).toBeNull();
    h.takes.space();
    expect(h.takes.state).toMatchObject({ kind: "counting", count: 3 });
    h.tick();
    h.tick();
    expect(h.takes.state).toMatchObject({ kind: "counting", count: 1 });
    h.tick();
    expect(h.log).toEqual(["start rec1.audio-audio-x-aaaaa mic"]);
    await h.started();
    expect(h.takes.state).toMatchObject({ kind: "recording", live: true });
    expect(h.log.slice(1)).toEqual(["play 2000 true", "announce true"]);
    // The playhead trails the clock by 80 ms at best.
    h.advance(100, 0);
    h.tick();
    h.advance(100, 120);
    h.tick();
    h.advance(100, 100);
    h.tick();
    h.takes.space();
    await Promise.resolve();
    await Promise.resolve();
    expect(h.kept).toHaveLength(1);
    expect(h.kept[0].replacesId).toBeNull();
    expect(h.kept[0].sound).toMatchObject({
      id: "audio-x-aaaaa",
      name: "Voice-over 1",
      startMs: 2000,
      sourceDurationMs: 2000,
      offsetMs: 200,
      durationMs: 1800,
      volume: 1,
      fadeInMs: 10,
      fadeOutMs: 10,
      voiceOver: true,
    });
    expect(h.takes.state.kind).toBe("idle");
    expect(h.log.slice(3)).toEqual(["pause", "announce false", "stop true"]);
    // The program's log says when the take went live by the wall clock and what its lead-in is made of.
    expect(h.written).toEqual([
      "voice-over: take live at 1700000000000 ms by the wall clock, its clock from 1700000000000 ms (the recorder answered at 1700000000000 ms), playing from 2000 ms",
      "voice-over: kept 2000 ms, played from 200 ms into its file (recorder lead 120 ms, playback lag 80 ms)",
    ]);
  });

  // The recorder's lead (120 ms) runs to its answer; the page gets the answer some time later and the
  // playhead then trails the page's clock by 80 ms at best.
  it.each([
    ["at once", 0, 200],
    ["30 ms later, which the microphone recorded too", 30, 230],
    ["with a time from the future, not believed", -50, 200],
    ["with a time over a second old, not believed", 1500, 200],
  ])("the answer reaching the page %s (%i ms) makes the lead-in %i ms", async (_, before, offset) => {
    const h = harness({ prefs: { countIn: false, hearVideo: false } });
    openBar(h);
    h.takes.space();
    await h.started(before);
    h.advance(100, 20);
    h.tick();
    h.advance(100, 100);
    h.tick();
    h.takes.space();
    await vi.waitFor(() => expect(h.kept).toHaveLength(1));
    expect(h.kept[0].sound.offsetMs).toBe(offset);
  });

  it.each([
    ["Space twice", (t: VoiceOverTakes) => [t.keep(), t.keep()]],
    [
      "Space and the out point (the pause it causes ends playback)",
      (t: VoiceOverTakes) => [t.keep(), t.playbackEnded()],
    ],
    ["Space and the microphone going away", (t: VoiceOverTakes) => [t.keep(), t.ended()]],
    ["Space, then Esc while the take is being saved", (t: VoiceOverTakes) => [t.keep(), t.discard()]],
  ])("stops the recorder once and keeps one sound for %s", async (_name, both) => {
    const h = harness({ prefs: { countIn: false, hearVideo: false } });
    openBar(h);
    h.takes.space();
    await h.started();
    await Promise.all(both(h.takes).map(async (r) => r));
    expect(h.log.filter((line) => line.startsWith("stop"))).toEqual(["stop true"]);
    expect(h.kept).toHaveLength(1);
    expect(h.takes.state.kind).toBe("idle");
  });

  it("leaves the microphone alone when Esc cancels the count", () => {
    const h = harness();
    openBar(h);
    h.takes.space();
    h.takes.escape();
    expect(h.takes.state).toEqual({ kind: "ready", replaceId: null });
    h.tick();
    h.tick();
    h.tick();
    expect(h.log).toEqual([]);
  });

  it("throws the take away when Esc comes before the microphone started", async () => {
    const h = harness({ prefs: { countIn: false, hearVideo: true } });
    openBar(h);
    h.takes.space();
    h.takes.escape();
    await h.started();
    await Promise.resolve();
    expect(h.log).toEqual(["start rec1.audio-audio-x-aaaaa mic", "stop false"]);
    expect(h.takes.state.kind).toBe("ready");
    expect(h.kept).toEqual([]);
  });

  // A take still starting is only marked thrown away; the recorder's answer then stops it. Closing the
  // bar meanwhile (the person, or an assistant's discard) must leave it closed, with no notice.
  it.each([
    ["Esc", (t: VoiceOverTakes) => t.escape(), "ready"],
    ["closing the bar", (t: VoiceOverTakes) => t.close(), "idle"],
  ])("%s while the microphone starts throws the take away", async (_name, act, after) => {
    const h = harness({ prefs: { countIn: false, hearVideo: false } });
    openBar(h);
    h.takes.space();
    act(h.takes);
    await h.started();
    await vi.waitFor(() => expect(h.log).toEqual(["start rec1.audio-audio-x-aaaaa mic", "stop false"]));
    expect(h.takes.state.kind).toBe(after);
    expect(h.notices).toEqual([]);
  });

  it("closing the bar while the microphone fails to start leaves it closed, without a notice", async () => {
    let refuse: (why: Error) => void = () => undefined;
    const h = harness({
      prefs: { countIn: false, hearVideo: false },
      start: () => new Promise((_resolve, reject) => (refuse = reject)),
    });
    openBar(h);
    h.takes.space();
    h.takes.close();
    refuse(new Error("busy"));
    await Promise.resolve();
    await Promise.resolve();
    expect(h.takes.state.kind).toBe("idle");
    expect(h.notices).toEqual([]);
  });

  it("a take thrown away while starting stays thrown away when the bar records again meanwhile", async () => {
    // The core keeps the window's first take until it is stopped, so the second start is refused.
    const answers: ((value: unknown) => void)[] = [];
    let starts = 0;
    const h = harness({
      prefs: { countIn: false, hearVideo: false },
      start: () =>
        ++starts === 1
          ? new Promise((resolve) => answers.push(resolve))
          : Promise.reject(new Error("a voice-over is already recording in this window")),
    });
    openBar(h);
    h.takes.space();
    h.takes.close();
    openBar(h);
    h.takes.space();
    await vi.waitFor(() => expect(h.notices).toEqual([TEXTS.startFailed]));
    answers[0]({ startedAtMs: 1_700_000_000_000 });
    await vi.waitFor(() => expect(h.log.filter((line) => line.startsWith("stop"))).toEqual(["stop false"]));
    expect(h.log.some((line) => line.startsWith("play"))).toBe(false);
    expect(h.takes.state.kind).toBe("ready");
  });

  it("goes back to ready with a notice when the microphone cannot start", async () => {
    const h = harness({ prefs: { countIn: false, hearVideo: false }, start: () => Promise.reject(new Error("busy")) });
    openBar(h);
    h.takes.space();
    await Promise.resolve();
    await Promise.resolve();
    expect(h.takes.state.kind).toBe("ready");
    expect(h.notices).toEqual([TEXTS.startFailed]);
  });

  it.each([
    ["no answer", () => Promise.resolve(null), TEXTS.notSaved],
    ["a failure", () => Promise.reject(new Error("disk")), TEXTS.saveFailed],
  ])("keeps nothing on %s from the recorder", async (_name, stop, text) => {
    const h = harness({ prefs: { countIn: false, hearVideo: false }, stop });
    openBar(h);
    h.takes.space();
    await h.started();
    await h.takes.keep();
    expect(h.kept).toEqual([]);
    expect(h.notices).toEqual([text]);
    expect(h.takes.state.kind).toBe("ready");
  });

  it("a second keep while the first is saving settles once the take is kept, and keeps it once", async () => {
    let answer: (value: unknown) => void = () => {};
    const h = harness({
      prefs: { countIn: false, hearVideo: false },
      stop: () => new Promise((resolve) => (answer = resolve)),
    });
    openBar(h);
    h.takes.space();
    await h.started();
    h.takes.playbackEnded();
    let joined = false;
    const second = h.takes.keep().then(() => (joined = true));
    await Promise.resolve();
    expect(joined).toBe(false);
    answer({ durationMs: 1500, leadMs: 0 });
    await second;
    expect(h.kept).toHaveLength(1);
    expect(h.log.filter((line) => line.startsWith("stop"))).toEqual(["stop true"]);
    expect(h.takes.state.kind).toBe("idle");
  });

  it("keeps the take with a notice when the microphone goes away", async () => {
    const h = harness({ prefs: { countIn: false, hearVideo: false } });
    openBar(h);
    h.takes.space();
    await h.started();
    h.takes.ended();
    await Promise.resolve();
    await Promise.resolve();
    expect(h.notices).toEqual([TEXTS.disconnected]);
    expect(h.kept).toHaveLength(1);
  });

  it("discards on Esc while live and closing during a take discards too", async () => {
    const h = harness({ prefs: { countIn: false, hearVideo: false } });
    openBar(h);
    h.takes.space();
    await h.started();
    expect(h.takes.hint()).toBe(TEXTS.hintLive);
    h.takes.escape();
    expect(h.takes.state.kind).toBe("ready");
    expect(h.takes.hint()).toBe(TEXTS.hintReady);
    h.takes.space();
    await h.started();
    h.takes.close();
    expect(h.takes.state.kind).toBe("idle");
    expect(h.log.filter((l) => l === "stop false")).toHaveLength(2);
    expect(h.kept).toEqual([]);
  });

  it("Esc while live throws the take away even when the pause it causes reports the end of playback", async () => {
    let takes: VoiceOverTakes | null = null;
    const h = harness({ prefs: { countIn: false, hearVideo: false }, paused: () => takes?.playbackEnded() });
    takes = h.takes;
    openBar(h);
    h.takes.space();
    await h.started();
    h.takes.escape();
    await Promise.resolve();
    expect(h.log.filter((line) => line.startsWith("stop"))).toEqual(["stop false"]);
    expect(h.kept).toEqual([]);
    expect(h.takes.state.kind).toBe("ready");
  });

  it("replaces the re-recorded sound and keeps its name", () => {
    const doc = {
      ...recording(),
      audioClips: [{ ...sound({ id: "v2", startMs: 0, durationMs: 1000 }), name: "Voice-over 2", voiceOver: true }],
    };
    const again = { ...sound({ id: "new", startMs: 0, durationMs: 900 }), name: "Voice-over 3", voiceOver: true };
    const next = reduce(doc, { type: "VOICE_OVER_KEEP", clip: again, replacesId: "v2" });
    expect(next.audioClips.map((s) => [s.id, s.name])).toEqual([["new", "Voice-over 2"]]);
  });
});
