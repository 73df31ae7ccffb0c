// Presses on a picture's subject: the mask's alpha kept at most 1,024 px on its longer side, read
// through the frame's crop, and a mark tucked behind the subject hidden (so not hit) where the subject
// covers it, while the marks over the subject and the other layers keep their order.
import { describe, expect, it } from "vitest";

import { hitTest, type PictureSpace } from "../../assets/studio/editor/pointer";
import { hitMapOf, hitMapSize, onSubject, type SubjectHitMap } from "../../assets/studio/editor/subject";
import type { Annotation } from "../../assets/studio/editor/state";

/** A 4 × 2 mask: alpha by column, the right half the subject (the third column just on it). */
function mask(alphas = [0, 127, 128, 255]): SubjectHitMap {
  const rgba: number[] = [];
  for (let row = 0; row < 2; row++) for (const a of alphas) rgba.push(0, 0, 0, a);
  return hitMapOf(4, 2, rgba);
}

describe("the subject's hit map", () => {
  it.each([
    ["a small mask keeps its size", [800, 600], [800, 600]],
    ["a wide mask: longer side 1,024", [4096, 2048], [1024, 512]],
    ["a tall mask: longer side 1,024", [1080, 1920], [576, 1024]],
    ["exactly 1,024 stays", [1024, 10], [1024, 10]],
    ["a sliver keeps at least a pixel", [100_000, 10], [1024, 1]],
  ])("%s", (_, [w, h], expected) => {
    expect(hitMapSize(w, h)).toStrictEqual({ width: expected[0], height: expected[1] });
  });

  it("keeps the alpha channel alone, row by row", () => {
    const map = hitMapOf(2, 1, [9, 9, 9, 10, 9, 9, 9, 200]);
    expect([...map.alpha]).toStrictEqual([10, 200]);
  });

  it.each([
    ["alpha 0", 0.1, false],
    ["alpha 127: just off", 0.3, false],
    ["alpha 128: just on", 0.6, true],
    ["alpha 255", 0.9, true],
    ["the right edge itself is off the picture", 1, false],
    ["left of the picture", -0.01, false],
  ])("a point at x %s of the whole picture: on the subject %s", (_, x, expected) => {
    expect(onSubject(mask(), { x: Number(x), y: 0.5 }, null, 4000, 2000)).toBe(expected);
  });

  it.each([
    // The crop is the left half: its right edge is the mask's second column (alpha 127).
    ["the crop's left end lies on column 0", { x: 0.1, y: 0.5 }, false],
    ["the crop's right end lies on column 1 (127)", { x: 0.9, y: 0.5 }, false],
  ])("through a crop of the left half: %s", (_, at, expected) => {
    const crop = { x: 0, y: 0, width: 2000, height: 2000 };
    expect(onSubject(mask(), at, crop, 4000, 2000)).toBe(expected);
  });

  it("through a crop of the right half, every point is on the subject", () => {
    const crop = { x: 2000, y: 0, width: 2000, height: 2000 };
    for (const x of [0.01, 0.5, 0.99]) expect(onSubject(mask(), { x, y: 0.2 }, crop, 4000, 2000)).toBe(true);
  });
});

describe("a press where the subject covers a mark", () => {
  const space = (subjectOnRight: boolean): PictureSpace => ({
    width: 1000,
    height: 500,
    onSubject: subjectOnRight ? (at) => at.x >= 0.5 : undefined,
  });
  const mark = (id: string, placement: string | undefined, x = 0.3): Annotation => ({
    id,
    kind: "box",
    x,
    y: 0.3,
    width: 0.4,
    height: 0.4,
    ...(placement ? { placement } : {}),
  });

  it.each([
    ["behind the subject, pressed on the subject: passes through", [mark("b", "behind_subject")], 0.6, true, null],
    ["behind the subject, pressed beside it: hit", [mark("b", "behind_subject")], 0.4, true, "b"],
    ["behind the subject, no subject found: hit", [mark("b", "behind_subject")], 0.6, false, "b"],
    ["above, pressed on the subject: hit", [mark("a", "above")], 0.6, true, "a"],
    ["no placement is above: hit on the subject", [mark("a", undefined)], 0.6, true, "a"],
    [
      "on the subject, the mark behind it gives way to one behind the screenshot",
      [mark("back", "behind"), mark("b", "behind_subject")],
      0.6,
      true,
      "back",
    ],
  ])("%s", (_, items, x, subject, expected) => {
    expect(hitTest(items, { x: Number(x), y: 0.5 }, space(Boolean(subject)))?.id ?? null).toBe(expected);
  });

  it.each([
    ["an above mark listed first still lies over a behind mark", ["above", "behind"], "m0"],
    ["a mark behind the subject lies over one behind the screenshot", ["behind_subject", "behind"], "m0"],
    ["within one layer the later mark wins", ["above", "above"], "m1"],
  ])("%s", (_, placements, expected) => {
    const items = placements.map((p, i) => mark(`m${i}`, p));
    expect(hitTest(items, { x: 0.45, y: 0.5 }, space(false))?.id).toBe(expected);
  });
});
