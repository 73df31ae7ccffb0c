import { describe, expect, it } from "vitest";

import {
  clockAdvance,
  continueAfter,
  effectiveRate,
  frameAt,
  needsSeek,
  playFrom,
  playStep,
  preloadTarget,
  projectTimeFromSlot,
  readClock,
  seekSettled,
  SLOT_LAG_LIMIT_MS,
  sourceTimeOf,
  timelineTimeOf,
} from "../../../assets/studio/video";
import { clip, withLanes } from "./fixtures";

const FRAME = 1000 / 30;
// a: source 0..2000; b continues it exactly (joined); c after a cut plays from 8000; a gap; d at 2×.
const doc = withLanes(20_000, [
  [
    clip({ id: "a", startMs: 0, durationMs: 2000, offsetMs: 0 }),
    clip({ id: "b", startMs: 2000, durationMs: 2000, offsetMs: 2000 }),
    clip({ id: "c", startMs: 4000, durationMs: 2000, offsetMs: 8000 }),
    clip({ id: "d", startMs: 9000, durationMs: 2000, offsetMs: 1000, speed: 2 }),
    clip({ id: "col", sourceId: "color", startMs: 11_000, durationMs: 1000, offsetMs: 0 }),
  ],
]);
const find = (id: string) => doc.lanes[0].clips.find((c) => c.id === id)!;

describe("what the stage shows", () => {
  it.each([
    [1000, "a", 1000],
    [4000, "c", 8000],
    [4100, "c", 8100],
    [9000, "d", 1000],
    [10_000, "d", 3000],
  ])("at %s: clip %s at source %s", (t, id, sourceMs) => {
    const frame = frameAt(doc, t);
    expect(frame.kind === "clip" && [frame.clip.id, frame.sourceMs]).toEqual([id, sourceMs]);
  });

  it("a gap says so, and that it exports as black", () => {
    expect(frameAt(doc, 7000)).toEqual({
      kind: "gap",
      t: 7000,
      title: "No clip at this moment",
      note: "Gap — this exports as black",
    });
  });

  it("a 2× clip advances two source frames per output frame", () => {
    const one = frameAt(doc, 9500);
    const next = frameAt(doc, 9500 + FRAME);
    expect(one.kind === "clip" && next.kind === "clip" && (next.sourceMs - one.sourceMs) / FRAME).toBeCloseTo(2, 9);
  });

  it("rates multiply the project's speed and the clip's; colour clips have no media", () => {
    const fast = { ...doc, speed: 4 };
    expect([
      effectiveRate(fast, find("d")),
      effectiveRate({ ...doc, speed: 0.25 }, { ...find("a"), speed: 0.25 }),
    ]).toEqual([8, 0.0625]);
    const colour = frameAt(doc, 11_500);
    expect(colour.kind === "clip" && colour.media).toBe(false);
    expect(clockAdvance({ speed: 2 }, find("col"), 11_000, 300)).toBe(11_600);
    expect(clockAdvance({}, find("col"), 11_900, 300)).toBe(12_000);
  });

  it("a clip's clock runs at the project speed on the timeline, whatever the clip's own speed", () => {
    // A 4× clip is a quarter as long: at project speed 4 a second of wall time is 4 s of timeline.
    const fast = clip({ id: "f", sourceId: "color", startMs: 0, offsetMs: 0, durationMs: 15_000, speed: 4 });
    expect(clockAdvance({ speed: 4 }, fast, 0, 1000)).toBe(4000);
    const slow = { ...fast, durationMs: 40_000, speed: 0.25 };
    expect(clockAdvance({ speed: 0.25 }, slow, 0, 1000)).toBe(250);
  });

  it("source and timeline times map both ways", () => {
    const d = find("d");
    expect(timelineTimeOf(d, sourceTimeOf(d, 9876))).toBeCloseTo(9876, 9);
  });
});

describe("playing on at a clip's end", () => {
  it.each([
    ["joined clips play on in the same slot", "a", { kind: "joined", id: "b", t: 2000 }],
    ["a cut switches slots", "b", { kind: "switch", id: "c", t: 4000 }],
    ["a gap is skipped to the next clip", "c", { kind: "switch", id: "d", t: 9000 }],
    ["the last clip stops", "col", { kind: "stop", id: undefined, t: 12_000 }],
  ])("%s", (_name, id, expected) => {
    const next = continueAfter(doc, find(id));
    expect({ kind: next.kind, id: "at" in next ? next.at.clip.id : undefined, t: next.t }).toEqual(expected);
  });

  it("the idle slot is loaded within a second of playing time before a cut, never before a joined clip", () => {
    expect(preloadTarget(doc, 1500)).toBeNull();
    expect(preloadTarget(doc, 2900)).toBeNull();
    expect(preloadTarget(doc, 3100)?.clip.id).toBe("c");
    expect(preloadTarget({ ...doc, speed: 2 }, 2100)?.clip.id).toBe("c");
    expect(preloadTarget(doc, 10_500)).toBeNull();
  });

  it.each([
    ["inside a clip", "c", 5000, { kind: "play", t: 5000 }],
    ["at a joined clip's end", "a", 2000, { kind: "joined", t: 2000 }],
    ["at a cut", "b", 4000, { kind: "switch", t: 4000 }],
    ["at the out point", "a", 19_000, { kind: "stop", t: 0 }],
  ])("one step %s", (_name, id, t, expected) => {
    expect(playStep({ ...doc, trimEndMs: 12_000 }, find(id), t)).toMatchObject(expected);
  });

  it("reaching the out point stops at the in point, even across a cut", () => {
    const trimmed = { ...doc, trimStartMs: 500, trimEndMs: 4000 };
    expect(playStep(trimmed, find("b"), 4000)).toEqual({ kind: "stop", t: 500 });
    expect(playStep({ ...doc, trimStartMs: 500, trimEndMs: 9000 }, find("c"), 6000)).toEqual({ kind: "stop", t: 500 });
  });

  it("a clip of a higher lane that begins inside the playing one takes over there, and hands back at its end", () => {
    const layered = withLanes(6000, [
      [clip({ id: "low", startMs: 0, durationMs: 6000 })],
      [clip({ id: "high", startMs: 2000, durationMs: 1000, offsetMs: 500 })],
    ]);
    const low = layered.lanes[0].clips[0];
    const high = layered.lanes[1].clips[0];
    expect(playStep(layered, low, 1900)).toEqual({ kind: "play", t: 1900 });
    expect(playStep(layered, low, 2000)).toMatchObject({ kind: "switch", t: 2000, at: { clip: { id: "high" } } });
    expect(playStep(layered, high, 3000)).toMatchObject({ kind: "switch", t: 3000, at: { clip: { id: "low" } } });
    expect(preloadTarget(layered, 900)).toBeNull();
    expect(preloadTarget(layered, 1100)?.clip.id).toBe("high");
    expect(preloadTarget(layered, 2500)?.clip.id).toBe("low");
    const back = frameAt(layered, 3000);
    expect(back.kind === "clip" && back.sourceMs).toBe(3000);
  });

  it("starting in a gap goes to the next clip", () => {
    expect(playStep(doc, null, 7000)).toMatchObject({ kind: "switch", t: 9000 });
  });
});

describe("the slot clock and seeking", () => {
  it.each([
    ["the clip's own time", "c", 8.5, 4500],
    ["a 2× clip runs its source twice as fast", "d", 2, 9500],
    ["up to 100 ms early snaps to the start", "c", 7.95, 4000],
    ["more than 100 ms early does not", "c", 7.8, 3800],
  ])("%s", (_name, id, seconds, t) => {
    expect(projectTimeFromSlot(find(id), seconds)).toBeCloseTo(t, 6);
  });

  it.each([
    [10, 10.2, false, false],
    [10, 10.3, false, true],
    [10, 10.04, true, false],
    [10, 10.06, true, true],
  ])("slot at %s, wanted %s, explicit %s: seek %s", (slot, wanted, explicit, seek) => {
    expect(needsSeek(slot, wanted, explicit)).toBe(seek);
  });

  it("a seek is done within 250 ms", () => {
    expect([seekSettled(8.24, 8000), seekSettled(8.26, 8000)]).toEqual([true, false]);
  });

  it.each([
    ["inside", 3000, 3000],
    ["at the out point", 8000, 1000],
    ["after it", 9000, 1000],
    ["just before the in point", 950, 950],
    ["well before it", 800, 1000],
  ])("play %s starts at the right place", (_name, playhead, from) => {
    expect(playFrom({ trimStartMs: 1000, trimEndMs: 8000 }, playhead)).toBe(from);
  });
});

describe("the project clock while playing", () => {
  const speed = 4;
  // Wall-clock ms and the slot's project time at each frame; the clock's answer and whether to seek.
  it("follows the slot while it keeps up, frame for frame", () => {
    let reading = readClock(null, 0, 0, 0, speed);
    expect(reading).toEqual({ t: 0, anchor: null, seekSlot: false });
    reading = readClock(reading.anchor, 16, 64, 0, speed);
    expect(reading).toEqual({ t: 64, anchor: { t: 64, wall: 16, leading: false }, seekSlot: false });
    // A frame a little late (decoders come in steps) is still the slot's time.
    reading = readClock(reading.anchor, 48, 150, 64, speed);
    expect([reading.t, reading.seekSlot]).toEqual([150, false]);
  });

  it("stands still until the slot first moves (a play that is starting)", () => {
    const reading = readClock(null, 400, 1000, 1000, speed);
    expect(reading).toEqual({ t: 1000, anchor: null, seekSlot: false });
    expect(readClock(null, 400, null, 1000, speed).t).toBe(1000);
  });

  it("leads with the wall clock once the slot is half a second behind, and stays leading", () => {
    const anchor = { t: 1000, wall: 0, leading: false };
    // The slot crawls: after 600 ms of wall time it has moved 100 ms, the clock says 3400.
    const behind = readClock(anchor, SLOT_LAG_LIMIT_MS + 100, 1100, 1090, speed);
    expect(behind).toEqual({ t: 3400, anchor: { ...anchor, leading: true }, seekSlot: true });
    // Even where the slot catches up after a seek, the clock keeps leading until the next anchor.
    const caught = readClock(behind.anchor, 700, 3900, 3400, speed);
    expect(caught).toEqual({ t: 3800, anchor: behind.anchor, seekSlot: true });
    // While the slot seeks, the leading clock runs on.
    expect(readClock(behind.anchor, 800, null, 3800, speed).t).toBe(4200);
  });

  it("tolerates a slot up to half a second behind without taking over", () => {
    const anchor = { t: 0, wall: 0, leading: false };
    const reading = readClock(anchor, 1000, 4000 - SLOT_LAG_LIMIT_MS * speed, 1900, speed);
    expect(reading).toEqual({ t: 2000, anchor, seekSlot: false });
  });

  it("at a quarter of the speed a slot on time is followed, and a stalled one overtaken", () => {
    const anchor = { t: 0, wall: 0, leading: false };
    expect(readClock(anchor, 4000, 1000, 990, 0.25).t).toBe(1000);
    expect(readClock(anchor, 4000, 0, 0, 0.25)).toEqual({
      t: 1000,
      anchor: { ...anchor, leading: true },
      seekSlot: true,
    });
  });

  it("starts on its own when the slot has not moved a second after playing began", () => {
    expect(readClock(null, 900, 1000, 1000, speed, 0)).toEqual({ t: 1000, anchor: null, seekSlot: false });
    const started = readClock(null, 1000, null, 1000, speed, 0);
    expect(started).toEqual({ t: 1000, anchor: { t: 1000, wall: 1000, leading: true }, seekSlot: true });
    expect(readClock(started.anchor, 1500, 1000, 1000, speed, 0).t).toBe(3000);
  });

  it("never goes back", () => {
    const anchor = { t: 5000, wall: 0, leading: false };
    expect(readClock(anchor, 16, 4990, 5000, 1).t).toBe(5000);
  });
});
