import { describe, expect, it } from "vitest";

import { takeEnd } from "../../assets/views/bubble";

describe("the take's stop as the bubble hears it", () => {
  it.each<[string, unknown, string | null, number | null]>([
    ["its own take stopping", { state: "stopping", id: "rec-1", elapsedMs: 5_575, camera: false }, "rec-1", 5_575],
    ["a take stopped at once", { state: "stopping", id: "rec-1", elapsedMs: 0 }, "rec-1", 0],
    ["another take stopping", { state: "stopping", id: "rec-2", elapsedMs: 5_575 }, "rec-1", null],
    ["its take still recording", { state: "recording", id: "rec-1", elapsedMs: 5_575 }, "rec-1", null],
    ["idle after the save", { state: "idle", id: null, elapsedMs: 0 }, "rec-1", null],
    ["no track held", { state: "stopping", id: "rec-1", elapsedMs: 5_575 }, null, null],
    ["no length", { state: "stopping", id: "rec-1" }, "rec-1", null],
    ["a length that is no time", { state: "stopping", id: "rec-1", elapsedMs: -4 }, "rec-1", null],
    ["no status", null, "rec-1", null],
  ])("%s", (_name, status, held, expected) => {
    expect(takeEnd(status, held)).toBe(expected);
  });
});
