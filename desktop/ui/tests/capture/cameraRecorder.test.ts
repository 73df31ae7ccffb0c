import { describe, expect, it } from "vitest";

import {
  settleFailedTrack,
  takeClockOrigin,
  trackStartOffset,
  unsupportedText,
} from "../../assets/capture/cameraRecorder";

describe("a camera track whose writes failed", () => {
  it.each([
    ["no complete fragment: the file goes", 0, ["abort", "remove clip.cam.mp4"]],
    ["one complete fragment: the file stays and is mended", 1, ["close", "repair clip.cam.mp4"]],
    ["many fragments", 12, ["close", "repair clip.cam.mp4"]],
  ])("%s", async (_name, complete, steps) => {
    const done: string[] = [];
    await settleFailedTrack("clip.cam.mp4", complete, {
      close: () => Promise.resolve(done.push("close")),
      abort: () => Promise.resolve(done.push("abort")),
      repair: (name) => Promise.resolve(done.push(`repair ${name}`)),
      remove: (name) => Promise.resolve(done.push(`remove ${name}`)),
    });
    expect(done).toEqual(steps);
  });

  it("goes on when committing the kept file fails", async () => {
    const done: string[] = [];
    await settleFailedTrack("clip.mp4", 1, {
      close: () => Promise.reject(new Error("disk full")),
      abort: () => Promise.resolve(done.push("abort")),
      repair: (name) => Promise.resolve(done.push(`repair ${name}`)),
      remove: (name) => Promise.resolve(done.push(`remove ${name}`)),
    });
    expect(done).toEqual(["repair clip.mp4"]);
  });
});

it("names this computer when the web view cannot make MP4", () => {
  expect(unsupportedText()).toMatch(
    /^This .+’s web view cannot record camera video as MP4\. This recording has no camera\.$/,
  );
});

describe("where a camera track starts on the take's clock", () => {
  it.each([
    ["answered at once", 2_500, 0, 2_500],
    ["answered 3 s after the track began: it began 3 s earlier in the take", 5_634, 3_000, 2_634],
    ["a track that began before the take counts from its start", 200, 900, 0],
    ["rounded to a whole millisecond", 1_000.6, 0.2, 1_000],
    ["a track ending a second after a 30 s take, 31 s long", 31_095, 31_000, 95],
  ])("%s", (_name, elapsed, running, offset) => {
    expect(trackStartOffset(elapsed, running)).toBe(offset);
  });
});

describe("where the take's clock started, asked across a busy page", () => {
  // The take started at 10,000 on the page's clock; each trip is [to the core, back] in milliseconds.
  const TAKE_START = 10_000;
  function origin(trips: Array<[number, number]>, answers?: Array<number | null | "fails">) {
    let now = 12_000;
    let i = 0;
    const ask = async () => {
      const [there, back] = trips[i];
      const answer = answers?.[i];
      i += 1;
      now += there;
      const elapsed = now - TAKE_START;
      now += back;
      if (answer === "fails") throw new Error("no answer");
      return answer === undefined ? elapsed : answer;
    };
    return takeClockOrigin(ask, () => now, trips.length);
  }
  it.each<[string, Array<[number, number]>, number]>([
    ["one even trip", [[40, 40]], TAKE_START],
    // A slow way back alone would put the start 300 ms early; the quick trip is within 5 ms.
    [
      "the quickest of uneven trips",
      [
        [20, 620],
        [5, 5],
        [400, 20],
      ],
      TAKE_START,
    ],
    ["a single lopsided trip is off by half its lopsidedness", [[0, 600]], TAKE_START + 300],
  ])("%s", async (_name, trips, expected) => {
    expect(await origin(trips)).toBeCloseTo(expected, 5);
  });

  it("takes a failed or empty answer as no time run yet", async () => {
    // The only answer came back at once: the take had not begun counting, so it starts in that trip.
    expect(await origin([[0, 0]], [null])).toBe(12_000);
    expect(await origin([[0, 0]], ["fails"])).toBe(12_000);
  });
});
