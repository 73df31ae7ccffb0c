import { describe, expect, it } from "vitest";

import { settleFailedTrack, unsupportedText } from "../../assets/capture/cameraRecorder";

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
