import { describe, expect, it } from "vitest";

import { defaultCapturePrefs } from "../../assets/capture/capturePrefs";
import {
  areaTarget,
  displayAt,
  displaysTouching,
  findWindow,
  primaryDisplay,
  resolveSource,
  targetLabel,
  type CaptureTarget,
} from "../../assets/capture/targets";
import { DISPLAY, EDITOR, SECOND_DISPLAY } from "./fakeCore";

const display = DISPLAY as CaptureTarget;
const second = SECOND_DISPLAY as CaptureTarget;
const editor = EDITOR as CaptureTarget;
const targets = [second, display, editor];

describe("areaTarget", () => {
  it.each([
    [
      "a width of 23 becomes 24 and passes",
      { x: 0, y: 0, width: 23, height: 100 },
      { x: 0, y: 0, width: 24, height: 100 },
    ],
    ["a width of 22 stays 22 and is refused", { x: 0, y: 0, width: 22, height: 100 }, null],
    [
      "25 × 25 at (1, 1) becomes 26 × 26 at (2, 2)",
      { x: 1, y: 1, width: 25, height: 25 },
      { x: 2, y: 2, width: 26, height: 26 },
    ],
    ["a region past the edge ends inside", { x: 1900, y: 0, width: 100, height: 50 }, null],
    [
      "a region past the edge that stays 24 wide",
      { x: 1890, y: 1000, width: 100, height: 200 },
      { x: 1890, y: 1000, width: 30, height: 80 },
    ],
    [
      "a negative origin is clamped to 0",
      { x: -40, y: -40, width: 100, height: 100 },
      { x: 0, y: 0, width: 100, height: 100 },
    ],
  ])("%s", (_name, region, expected) => {
    const area = areaTarget(region, display, true);
    if (expected === null) return expect(area).toBeNull();
    expect(area).toStrictEqual({
      target: { kind: "display", id: 1, region: expected, includeOwnWindows: true },
      label: `${expected.width} × ${expected.height}`,
      region: expected,
    });
  });

  it("refuses a window", () => {
    expect(areaTarget({ x: 0, y: 0, width: 100, height: 100 }, editor, false)).toBeNull();
  });
});

describe("the window memo", () => {
  const twin = { ...editor, id: 78 };
  it.each([
    ["one match is found", { appName: "Editor", title: "notes.txt" }, [editor], { found: editor }],
    ["two equal windows ask again", { appName: "Editor", title: "notes.txt" }, [editor, twin], { ask: true }],
    [
      "of two equal windows, the one chosen in this run",
      { appName: "Editor", title: "notes.txt", id: 78 },
      [editor, twin],
      { found: twin },
    ],
    [
      "the chosen window retitled: the memo's name and title rule",
      { appName: "Editor", title: "notes.txt", id: 78 },
      [editor, { ...twin, title: "other" }],
      { found: editor },
    ],
    [
      "the chosen window gone: two others with its name and title ask",
      { appName: "Editor", title: "notes.txt", id: 99 },
      [editor, twin],
      { ask: true },
    ],
    ["no match", { appName: "Editor", title: "other" }, [editor], { none: true }],
    ["no memo asks", undefined, [editor], { ask: true }],
    [
      "a missing app name counts as empty",
      { appName: "", title: "t" },
      [{ ...editor, appName: null, title: "t" }],
      { found: { ...editor, appName: null, title: "t" } },
    ],
  ])("%s", (_name, memo, list, expected) => {
    expect(findWindow(memo, list)).toStrictEqual(expected);
  });
});

describe("displays", () => {
  it("the primary display is the one at the origin", () => expect(primaryDisplay(targets)?.id).toBe(1));
  it("the right edge belongs to the next display", () => expect(displayAt(targets, 1920, 5)?.id).toBe(2));
  it("touching needs 8 × 8 and sorts by overlap", () => {
    expect(displaysTouching(targets, { x: 1913, y: 0, width: 100, height: 100 }).map((d) => d.id)).toStrictEqual([2]);
    expect(displaysTouching(targets, { x: 1900, y: 0, width: 100, height: 100 }).map((d) => d.id)).toStrictEqual([
      2, 1,
    ]);
  });
});

describe("resolveSource", () => {
  const prefs = defaultCapturePrefs();
  it("a display by its stored id", () => {
    expect(resolveSource("display", { ...prefs, displayId: 2 }, targets)).toMatchObject({
      status: "ready",
      target: { kind: "display", id: 2, includeOwnWindows: false },
      label: "Display 2",
    });
  });
  it("an area stored on another display than displayId must be chosen", () => {
    const area = { displayId: 2, region: { x: 0, y: 0, width: 100, height: 100 } };
    expect(resolveSource("area", { ...prefs, displayId: 1, area }, targets)).toStrictEqual({ status: "choose" });
    expect(resolveSource("area", { ...prefs, displayId: 2, area }, targets)).toMatchObject({
      status: "ready",
      label: "100 × 100",
    });
  });
  it("a window needs its memo", () => {
    expect(resolveSource("window", prefs, targets)).toStrictEqual({ status: "choose" });
    const memo = { appName: "Editor", title: "notes.txt" };
    expect(resolveSource("window", { ...prefs, window: memo }, targets)).toMatchObject({
      status: "ready",
      label: "notes.txt",
    });
  });
  it("no display at all", () => expect(resolveSource("display", prefs, [editor])).toStrictEqual({ status: "choose" }));
});

describe("targetLabel", () => {
  it.each([
    ["a display", display, "Display 1"],
    ["app and title", editor, "Editor — notes.txt"],
    ["no title", { ...editor, title: "" }, "Editor"],
    ["app equals title", { ...editor, appName: "notes.txt" }, "notes.txt"],
  ])("%s", (_name, target, label) => expect(targetLabel(target)).toBe(label));
});
