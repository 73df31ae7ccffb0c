// Bring forward and Send backward: a mark moves among the marks of its layer and, past the end, into
// the next layer (behind → behind subject → above; behind subject skipped without a subject), while
// blurs, magnifiers and spotlights stay above; shapes swap within their placement and are numbered
// 0, 1, 2… again. Every move is one undo step; a move past the last layer changes nothing.
import { describe, expect, it } from "vitest";

import { defaultLook } from "../../assets/studio/document/look";
import {
  activeParts,
  addAnnotation,
  addShape,
  canUndo,
  change,
  createEditor,
  reorderMark,
  reorderSelection,
  reorderShape,
  select,
  undo,
  type Annotation,
  type EditorState,
} from "../../assets/studio/editor/state";

const frames = [{ id: "a", url: "a.png", filename: "a.png", label: "A" }];
const mark = (id: string, placement?: string, kind = "box"): Annotation => ({
  id,
  kind,
  x: 0.3,
  y: 0.3,
  width: 0.2,
  height: 0.2,
  ...(placement ? { placement } : {}),
});
const withMarks = (...items: Annotation[]) =>
  items.reduce((s, item) => change(s, addAnnotation("a", item)), createEditor(frames, defaultLook()));
/** The marks as "id:layer" in list order, no placement read as above. */
const order = (s: EditorState) =>
  (activeParts(s)?.annotations ?? []).map((a) => `${a.id}:${typeof a.placement === "string" ? a.placement : "above"}`);

describe("a mark brought forward or sent backward", () => {
  it.each([
    ["forward within its layer", [mark("m1"), mark("m2")], "m1", 1, true, ["m2:above", "m1:above"]],
    ["backward within its layer", [mark("m1"), mark("m2")], "m2", -1, true, ["m2:above", "m1:above"]],
    [
      "forward: swapped with its layer's next, past marks of other layers",
      [mark("m1", "behind"), mark("x"), mark("m2", "behind")],
      "m1",
      1,
      true,
      ["m2:behind", "x:above", "m1:behind"],
    ],
    [
      "the top behind mark goes behind the subject, as its lowest",
      [mark("s1", "behind_subject"), mark("b", "behind")],
      "b",
      1,
      true,
      ["b:behind_subject", "s1:behind_subject"],
    ],
    [
      "without a subject, the top behind mark goes above, as its lowest",
      [mark("u"), mark("b", "behind")],
      "b",
      1,
      false,
      ["b:above", "u:above"],
    ],
    [
      "the lowest above mark goes behind the subject, as its highest",
      [mark("u"), mark("s1", "behind_subject"), mark("s2", "behind_subject")],
      "u",
      -1,
      true,
      ["s1:behind_subject", "s2:behind_subject", "u:behind_subject"],
    ],
    [
      "without a subject, the lowest above mark goes behind, as its highest",
      [mark("u"), mark("b", "behind")],
      "u",
      -1,
      false,
      ["b:behind", "u:behind"],
    ],
    [
      "the lowest mark behind the subject goes behind the screenshot",
      [mark("s", "behind_subject")],
      "s",
      -1,
      true,
      ["s:behind"],
    ],
    [
      "a mark behind the subject of a picture without one can still leave it upward",
      [mark("s", "behind_subject")],
      "s",
      1,
      false,
      ["s:above"],
    ],
  ])("%s", (_, marks, id, by, subject, expected) => {
    const s = change(withMarks(...marks), reorderMark("a", String(id), by as 1 | -1, Boolean(subject)));
    expect(order(s)).toStrictEqual(expected);
    expect(canUndo(s)).toBe(true);
    expect(order(undo(s))).toStrictEqual(order(withMarks(...marks)));
  });

  it.each([
    ["the top above mark forward", [mark("m1"), mark("m2")], "m2", 1],
    ["the lowest behind mark backward", [mark("b", "behind"), mark("m")], "b", -1],
    ["a blur at the bottom of the above marks backward", [mark("bl", undefined, "blur"), mark("m")], "bl", -1],
    ["a spotlight alone backward", [mark("sp", undefined, "spotlight")], "sp", -1],
    ["a mark that is not there", [mark("m")], "nobody", 1],
  ])("%s changes nothing", (_, marks, id, by) => {
    const before = withMarks(...marks);
    const s = reorderMark("a", id, by as 1 | -1, true)(before);
    expect(s).toBe(before);
    expect(change(before, reorderMark("a", id, by as 1 | -1, true)).past).toHaveLength(before.past.length);
  });

  it("a magnifier moves among the above marks, never into a lower layer", () => {
    const s0 = withMarks(mark("m"), mark("mg", undefined, "magnify"));
    const s1 = change(s0, reorderMark("a", "mg", -1, true));
    expect(order(s1)).toStrictEqual(["mg:above", "m:above"]);
    expect(reorderMark("a", "mg", -1, true)(s1)).toBe(s1);
  });

  it("steps are numbered again in their new order", () => {
    const s0 = withMarks(mark("s1", undefined, "step"), mark("s2", undefined, "step"));
    const s = change(s0, reorderMark("a", "s1", 1, true));
    expect((activeParts(s)?.annotations ?? []).map((a) => [a.id, a.index])).toStrictEqual([
      ["s2", 1],
      ["s1", 2],
    ]);
  });

  it("a selection of neighbours moves together, keeping its own order, in one undo step", () => {
    const s0 = change(withMarks(mark("m1"), mark("m2"), mark("m3")), select(["m1", "m2"]));
    const s = change(s0, reorderSelection("a", 1, true));
    expect(order(s)).toStrictEqual(["m3:above", "m1:above", "m2:above"]);
    expect(order(undo(s))).toStrictEqual(["m1:above", "m2:above", "m3:above"]);
  });
});

describe("a shape brought forward or sent backward", () => {
  const shape = (id: string, zIndex: number, placement = "behind") => ({
    id,
    type: "circle",
    x: 0.5,
    y: 0.5,
    size: 0.2,
    zIndex,
    style: {},
    placement,
  });
  const withShapes = () =>
    [shape("lo", 3), shape("above", 7, "above"), shape("mid", 5), shape("hi", 9)].reduce(
      (s, item) => change(s, addShape("a", item)),
      createEditor(frames, defaultLook()),
    );
  const z = (s: EditorState) => Object.fromEntries((activeParts(s)?.shapes ?? []).map((x) => [x.id, x.zIndex]));

  it.each([
    ["the lowest forward: swapped with the next, the layer numbered again", "lo", 1, { lo: 1, mid: 0, hi: 2 }],
    ["the middle backward", "mid", -1, { lo: 1, mid: 0, hi: 2 }],
    ["the highest backward", "hi", -1, { lo: 0, mid: 2, hi: 1 }],
  ])("%s", (_, id, by, expected) => {
    const s = change(withShapes(), reorderShape("a", id, by as 1 | -1));
    expect(z(s)).toStrictEqual({ ...expected, above: 7 });
  });

  it.each([
    ["sending back the lowest shape of a layer", "lo", -1],
    ["bringing forward the highest", "hi", 1],
    ["a shape alone in its layer", "above", 1],
  ])("%s changes nothing", (_, id, by) => {
    const before = withShapes();
    expect(reorderShape("a", id, by as 1 | -1)(before)).toBe(before);
  });
});
