import { describe, expect, it } from "vitest";

import { defaultLook } from "../../assets/studio/document/look";
import {
  activeParts,
  addAnnotation,
  addFrameCopy,
  addShape,
  change,
  createEditor,
  defaultItem,
  duplicateSelection,
  itemName,
  moveAnnotation,
  moveFrame,
  preview,
  redo,
  removeItems,
  select,
  setCrop,
  setLook,
  settle,
  undo,
  updateAnnotation,
  UNDO_STEPS,
  type Annotation,
  type EditorState,
} from "../../assets/studio/editor/state";

const frames = [
  { id: "a", url: "a.png", filename: "a.png", label: "A" },
  { id: "b", url: "b.png", filename: "b.png", label: "B" },
  { id: "c", url: "c.png", filename: "c.png", label: "C" },
];
const editor = () => createEditor(frames, defaultLook());
const marksOf = (s: EditorState, key = "a") => s.parts[key]?.annotations ?? [];
const box = (id: string, extra: Record<string, unknown> = {}): Annotation => ({
  id,
  kind: "box",
  x: 0.3,
  y: 0.3,
  width: 0.2,
  height: 0.2,
  ...extra,
});
const counter = () => {
  let n = 0;
  return () => `new-${++n}`;
};

describe("undo and redo", () => {
  it("takes one change out and puts it back, clearing the selection", () => {
    let s = change(editor(), addAnnotation("a", box("m1")));
    s = change(s, select(["m1"]));
    s = undo(s);
    expect(marksOf(s)).toStrictEqual([]);
    expect(s.selection).toStrictEqual([]);
    s = redo(s);
    expect(marksOf(s).map((m) => m.id)).toStrictEqual(["m1"]);
  });

  it.each([
    ["a selection", select(["x"])],
    ["a crop", setCrop("a", { x: 0, y: 0, width: 10, height: 10 })],
    ["a backdrop colour", setLook({ type: "solid" })],
  ])("makes no step for %s", (_, action) => {
    const s = change(editor(), action);
    expect(s.past).toHaveLength(0);
  });

  it("makes a step for the watermark's place", () => {
    const s = change(editor(), setLook({ watermarkX: 0.4, watermarkY: 0.6 }));
    expect(s.past).toHaveLength(1);
    expect(undo(s).look.watermarkX).toBe(defaultLook().watermarkX);
  });

  it("keeps 50 steps back", () => {
    let s = editor();
    for (let i = 0; i < UNDO_STEPS + 5; i++) s = change(s, addAnnotation("a", box(`m${i}`)));
    expect(s.past).toHaveLength(UNDO_STEPS);
    for (let i = 0; i < UNDO_STEPS + 5; i++) s = undo(s);
    expect(marksOf(s)).toHaveLength(5);
  });

  it("forgets what could be redone once a new change is made", () => {
    let s = change(editor(), addAnnotation("a", box("m1")));
    s = change(undo(s), addAnnotation("a", box("m2")));
    expect(redo(s)).toStrictEqual(s);
  });

  it("makes a whole drag one step", () => {
    let s = change(editor(), addAnnotation("a", box("m1")));
    for (const x of [0.31, 0.32, 0.4]) s = preview(s, updateAnnotation("a", "m1", { x }));
    s = settle(s);
    expect(s.past).toHaveLength(2);
    expect(marksOf(undo(s))[0]?.x).toBe(0.3);
  });

  it("ends an unfinished drag before undoing it", () => {
    let s = change(editor(), addAnnotation("a", box("m1")));
    s = preview(s, updateAnnotation("a", "m1", { x: 0.5 }));
    expect(marksOf(undo(s))[0]?.x).toBe(0.3);
  });

  it("with nothing to undo or redo leaves the state alone", () => {
    const s = editor();
    expect(undo(s)).toStrictEqual(s);
    expect(redo(s)).toStrictEqual(s);
  });
});

describe("actions by id", () => {
  it("numbers steps in list order as they are added, moved and removed", () => {
    let s = editor();
    for (const id of ["s1", "s2", "s3"]) s = change(s, addAnnotation("a", { id, kind: "step", x: 0, y: 0 }));
    expect(marksOf(s).map((m) => m.index)).toStrictEqual([1, 2, 3]);
    s = change(s, moveAnnotation("a", "s3", -5));
    expect(marksOf(s).map((m) => [m.id, m.index])).toStrictEqual([
      ["s3", 1],
      ["s1", 2],
      ["s2", 3],
    ]);
    s = change(s, removeItems("a", ["s1"]));
    expect(marksOf(s).map((m) => m.index)).toStrictEqual([1, 2]);
  });

  it("touches only the frame and the item it names", () => {
    let s = change(editor(), addAnnotation("a", box("m1")));
    s = change(s, addAnnotation("b", box("m1")));
    s = change(s, updateAnnotation("b", "m1", { x: 0.9, id: "renamed" }));
    expect(marksOf(s, "a")[0]?.x).toBe(0.3);
    expect(marksOf(s, "b")[0]).toMatchObject({ id: "m1", x: 0.9 });
    expect(change(s, updateAnnotation("nobody", "m1", { x: 0 })).past).toHaveLength(s.past.length);
  });

  it("removing takes the ids out of the selection too", () => {
    let s = change(editor(), addAnnotation("a", box("m1")));
    s = change(s, select(["m1", "other"]));
    expect(change(s, removeItems("a", ["m1"])).selection).toStrictEqual(["other"]);
  });
});

describe("placing a tool's default with the keyboard", () => {
  it.each([
    ["box", { kind: "box", x: 0.3, y: 0.3, width: 0.2, height: 0.2 }],
    ["highlight", { kind: "highlight", thickness: 0.03 }],
    ["magnify", { kind: "magnify", color: "#ffffff", zoom: 2 }],
    ["step", { kind: "step", x: 0.5, y: 0.5, index: 2 }],
    ["text", { type: "text", x: 0.5, y: 0.5, text: "Text Box", presetDesign: "plain", fontSize: 54 }],
  ] as const)("%s", (tool, expected) => {
    const existing = [{ id: "s", kind: "step" }];
    expect(defaultItem(tool, "new", existing, 2160)).toMatchObject({ id: "new", ...expected });
  });

  it.each([
    [100, 24],
    [700, 35],
    [5000, 54],
  ])("a text on a picture %i px short side is %i px", (side, size) => {
    expect(defaultItem("text", "t", [], side)?.fontSize).toBe(size);
  });

  it("select places nothing", () => expect(defaultItem("select", "x", [], 100)).toBeNull());
});

describe("duplicating the selection", () => {
  it.each([
    ["right and down", box("m", { x: 0.3, y: 0.3 }), { x: 0.32, y: 0.32 }],
    ["left when right would leave", box("m", { x: 0.79, y: 0.3 }), { x: 0.77, y: 0.32 }],
    ["up when down would leave", box("m", { x: 0.3, y: 0.85, height: 0.15 }), { x: 0.32, y: 0.83 }],
    ["an arrow pointing back", box("m", { kind: "arrow", x: 0.99, width: -0.5 }), { x: 0.97 }],
    ["a text box", { id: "m", type: "text", x: 0.5, y: 0.99 }, { x: 0.52, y: 0.97 }],
  ])("moves the copy %s", (_, mark, expected) => {
    let s = change(editor(), addAnnotation("a", mark));
    s = change(s, select(["m"]));
    s = change(s, duplicateSelection("a", counter()));
    const copy = marksOf(s)[1];
    expect(copy?.id).toBe("new-1");
    expect(copy?.x).toBeCloseTo(expected.x);
    if ("y" in expected) expect(copy?.y).toBeCloseTo(expected.y);
    expect(s.selection).toStrictEqual(["new-1"]);
  });

  it("moves a pen's points with it and copies them deeply", () => {
    const pen = box("p", { kind: "pen", points: [{ x: 0.1, y: 0.1 }] });
    let s = change(change(editor(), addAnnotation("a", pen)), select(["p"]));
    s = change(s, duplicateSelection("a", counter()));
    const [point] = marksOf(s)[1]?.points as { x: number; y: number }[];
    expect([point?.x, point?.y].map((v) => v?.toFixed(3))).toStrictEqual(["0.120", "0.120"]);
    expect(marksOf(s)[0]?.points).toStrictEqual([{ x: 0.1, y: 0.1 }]);
  });

  it("copies no steps, and without anything to copy keeps the state", () => {
    let s = change(editor(), addAnnotation("a", { id: "s", kind: "step", x: 0.5, y: 0.5 }));
    s = change(s, select(["s"]));
    const after = duplicateSelection("a", counter())(s);
    expect(after).toBe(s);
  });

  it("puts a shape's copy on top of its layer, 0.035 on, at most 1", () => {
    const shape = (id: string, z: number, placement: string, x = 0.5) =>
      ({ id, type: "circle", x, y: 0.99, size: 0.2, zIndex: z, style: {}, placement }) as never;
    let s = editor();
    for (const sh of [shape("s1", 0, "behind"), shape("s2", 4, "behind"), shape("s3", 9, "above")])
      s = change(s, addShape("a", sh));
    s = change(s, select(["s1"]));
    s = change(s, duplicateSelection("a", counter()));
    expect(activeParts(s)?.shapes.at(-1)).toMatchObject({ id: "new-1", x: 0.535, y: 1, zIndex: 5 });
  });
});

describe("frames", () => {
  it("a copy comes after its frame with its own deep copy of the edits, and shows", () => {
    let s = change(editor(), addAnnotation("a", box("m1")));
    s = change(s, addFrameCopy("a", { id: "a2", url: "a2.png", filename: "a2.png", label: "A copy" }));
    expect(s.frames.map((f) => f.id)).toStrictEqual(["a", "a2", "b", "c"]);
    expect(s.active).toBe(1);
    s = change(s, updateAnnotation("a2", "m1", { x: 0.9 }));
    expect(marksOf(s, "a")[0]?.x).toBe(0.3);
  });

  it.each([
    ["a", 1, ["b", "a", "c"], "a"],
    ["c", -2, ["c", "a", "b"], "a"],
    ["c", 1, ["a", "b", "c"], "a"],
    ["a", -1, ["a", "b", "c"], "a"],
  ])("moving %s by %i gives %j, still showing %s", (key, by, order, shown) => {
    const s = change(editor(), moveFrame(key, by));
    expect(s.frames.map((f) => f.id)).toStrictEqual(order);
    expect(s.frames[s.active]?.id).toBe(shown);
  });
});

describe("names in the marks list", () => {
  it.each([
    [{ kind: "arrow" }, "Arrow"],
    [{ type: "text", text: "Hello" }, "Text: Hello"],
    [{ kind: "step", index: 2 }, "Step 2"],
    [{ kind: "image", image: { name: "Logo" } }, "Logo"],
    [{ type: "circle" }, "Circle"],
    [{ type: "half-moon" }, "Half moon"],
    [{ type: "comet" }, "Shape"],
  ])("%j is %s", (item, name) => expect(itemName(item)).toBe(name));
});
