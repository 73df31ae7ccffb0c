import { describe, expect, it } from "vitest";

import { readTelemetry, telemetryClicks } from "../../assets/model/telemetry";

const EMPTY = { events: [], viewports: [], marks: [], keyboardCaptured: false };
const stroke = {
  tool: "pen",
  points: [
    [1, 2],
    [3, 4],
  ],
  startMs: 100,
  endMs: 900,
  color: "#ff0000",
  thickness: 4,
};

describe("reading the pointer side file", () => {
  it.each([
    ["not JSON", "{oops"],
    ["a list", "[]"],
    ["null", null],
    ["a number", 7],
  ])("%s counts as empty", (_name, raw) => {
    expect(readTelemetry(raw)).toEqual(EMPTY);
  });

  it("keeps events of the four kinds with a time, dropping ink", () => {
    const t = readTelemetry(
      JSON.stringify({
        events: [
          { kind: "move", t: 10, x: 1, y: 2 },
          { kind: "click", t: 20, x: 3, y: 4, ink: true },
          { kind: "key", t: 30 },
          { kind: "hover", t: 40, x: 0, y: 0 },
          { kind: "click", t: "50", x: 0, y: 0 },
          { kind: "click", t: 60, x: 5, y: 6 },
          "junk",
        ],
        viewports: [
          { t: 0, innerWidth: 1280, innerHeight: 720, screenX: 0 },
          { t: 0, innerWidth: "wide" },
        ],
        keyboardCaptured: true,
      }),
    );
    expect(t.events.map((e) => [e.kind, e.t])).toEqual([
      ["move", 10],
      ["key", 30],
      ["click", 60],
    ]);
    expect(t.viewports).toEqual([{ t: 0, innerWidth: 1280, innerHeight: 720 }]);
    expect(t.keyboardCaptured).toBe(true);
    expect(telemetryClicks(t)).toEqual([{ kind: "click", t: 60, x: 5, y: 6 }]);
  });

  it.each([
    ["a valid stroke", stroke, 1],
    ["another tool", { ...stroke, tool: "arrow" }, 0],
    ["zero thickness", { ...stroke, thickness: 0 }, 0],
    ["a bad point", { ...stroke, points: [[1, 2], [3]] }, 0],
    ["no colour", { ...stroke, color: undefined }, 0],
    ["no end", { ...stroke, endMs: Number.NaN }, 0],
  ])("live strokes: %s", (_name, mark, kept) => {
    expect(readTelemetry({ events: [], marks: [mark] }).marks).toHaveLength(kept);
  });
});
