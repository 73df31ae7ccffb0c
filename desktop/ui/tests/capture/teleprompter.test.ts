import { describe, expect, it } from "vitest";

import {
  SCRIPT_LIMIT,
  SIZE,
  SPEED,
  advance,
  canStep,
  limitScript,
  lineHeight,
  maxOffset,
  readSetting,
  readingLineAt,
  rescale,
  seek,
  stepSetting,
} from "../../assets/capture/teleprompterScript";

describe("teleprompter settings", () => {
  it.each([
    ["a stored 65 stays", SPEED, 65, 65],
    ["rounded", SPEED, 119.6, 120],
    ["clamped low", SPEED, 10, 60],
    ["clamped high", SPEED, 999, 240],
    ["not a number", SPEED, "fast", 120],
    ["not finite", SPEED, Number.NaN, 120],
    ["size default", SIZE, undefined, 32],
    ["size clamped", SIZE, 100, 72],
  ])("%s", (_name, range, stored, value) => {
    expect(readSetting(stored, range)).toBe(value);
  });

  it.each([
    ["Slower from 65 clamps to 60", 65, -1, 60],
    ["Faster from 65 gives 85", 65, 1, 85],
    ["Faster at the top stays", 240, 1, 240],
  ] as const)("%s", (_name, speed, direction, next) => {
    expect(stepSetting(speed, direction, SPEED)).toBe(next);
  });

  it("disables a button only at its limit", () => {
    expect([canStep(60, -1, SPEED), canStep(65, -1, SPEED), canStep(240, 1, SPEED)]).toEqual([false, true, false]);
  });
});

describe("teleprompter script", () => {
  it("keeps the first 100,000 characters of a longer paste and says so", () => {
    const text = "a".repeat(SCRIPT_LIMIT) + "b";
    const { script, shortened } = limitScript(text);
    expect(script).toHaveLength(SCRIPT_LIMIT);
    expect(script.endsWith("a")).toBe(true);
    expect(shortened).toBe(true);
    expect(limitScript("a".repeat(SCRIPT_LIMIT)).shortened).toBe(false);
  });

  it("counts a character outside the basic plane once and never cuts it in half", () => {
    const text = "😀".repeat(SCRIPT_LIMIT) + "x";
    const { script, shortened } = limitScript(text);
    expect(shortened).toBe(true);
    expect(Array.from(script)).toHaveLength(SCRIPT_LIMIT);
    expect(script.endsWith("😀")).toBe(true);
  });
});

describe("teleprompter scrolling", () => {
  it("advances by speed ÷ 60,000 × line height × frame time, capped at 100 ms a frame", () => {
    const line = lineHeight(32);
    expect(line).toBe(58);
    expect(advance(0, 120, line, 50, 10_000)).toBeCloseTo((120 / 60_000) * 58 * 50);
    expect(advance(0, 120, line, 5_000, 10_000)).toBeCloseTo((120 / 60_000) * 58 * 100);
    expect(advance(990, 240, line, 100, 1_000)).toBe(1_000);
  });

  it("seeks inside 0..max, and keeps the place across a size change", () => {
    expect([seek(10, -50, 500), seek(10, 900, 500), maxOffset(300, 800)]).toEqual([0, 500, 0]);
    expect(rescale(580, lineHeight(32), lineHeight(64))).toBeCloseTo((580 / 58) * 115);
    expect(readingLineAt(401)).toBe(120);
  });
});
