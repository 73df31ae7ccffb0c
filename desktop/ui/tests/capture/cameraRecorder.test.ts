import { describe, expect, it } from "vitest";

import { settleFailedTrack, trackStartOffset, unsupportedText } from "../../assets/capture/cameraRecorder";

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
