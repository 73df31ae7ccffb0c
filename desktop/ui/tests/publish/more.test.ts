import { describe, expect, it } from "vitest";

import { lastFrameMs, listKey, thumbnailFrameMs } from "../../assets/publish/more";

describe("a thumbnail's frame time", () => {
  // A still at the video's end is past its last frame, and black.
  it.each([
    [1.5, 2000, 1500],
    [2, 2000, 1999],
    [90, 2000, 1999],
    [-1, 2000, 0],
    [0.0004, 2000, 0],
    [5, 1333.4, 1333],
    [1, 0, 0],
  ])("%s s into a video of %s ms is the frame at %s ms", (seconds, durationMs, atMs) => {
    expect(thumbnailFrameMs(seconds, durationMs)).toBe(atMs);
    expect(atMs).toBeLessThanOrEqual(lastFrameMs(durationMs));
  });
});

describe("a list's menu key", () => {
  it("is new whenever the items change, and the same for the same items", () => {
    const list = (...ids: string[]) => ({ kind: "list" as const, items: ids.map((id) => ({ id, title: id })) });
    const keys = [{ kind: "loading" as const }, list(), list("27"), list("27", "28"), list("28", "27")].map(listKey);
    expect(new Set(keys).size).toBe(keys.length);
    expect(listKey(list("27", "28"))).toBe(listKey(list("27", "28")));
  });
});
