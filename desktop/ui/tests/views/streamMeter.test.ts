import { describe, expect, it } from "vitest";

import { METER_WINDOW, blockLevel } from "../../assets/views/streamMeter";

const sine = (amplitude: number) =>
  Float32Array.from({ length: METER_WINDOW }, (_, i) => amplitude * Math.sin((2 * Math.PI * 32 * i) / METER_WINDOW));

describe("a web-view microphone's level", () => {
  it.each([
    ["silence", new Float32Array(METER_WINDOW), 0],
    ["no samples", new Float32Array(0), 0],
    ["a full-scale square wave", Float32Array.from({ length: METER_WINDOW }, (_, i) => (i % 2 ? 1 : -1)), 1],
    ["a full-scale sine, as the native meter's root mean square", sine(1), Math.SQRT1_2],
    ["a sine at a tenth", sine(0.1), 0.1 * Math.SQRT1_2],
    ["samples past full scale are held at 1", new Float32Array(METER_WINDOW).fill(1.5), 1],
  ])("%s", (_name, samples, level) => {
    expect(blockLevel(samples)).toBeCloseTo(level, 5);
  });
});
