// The picture editor page's decisions as tables: what each key command does to a document with marks on
// three frames, where a paste's pictures come from, where a drop goes, where a press lands on the
// canvas, and the page's own events.
import { describe, expect, it } from "vitest";

import { IDENTITY_MAP, type CanvasLayout } from "../../assets/picture/layout";
import { defaultLook } from "../../assets/studio/document/look";
import type { Geometry } from "../../assets/studio/editor/canvasDrawing";
import { canvasFraction, cardOf, layoutAt } from "../../assets/studio/editor/canvasPointer";
import {
  dropZoneFor,
  initialPage,
  keyStep,
  pageReducer,
  pasteSource,
  type KeyContext,
  type KeyStep,
  type PageEvent,
  type PageState,
} from "../../assets/studio/editor/editorModel";
import type { EditorCommand } from "../../assets/studio/editor/keys";
import {
  activeParts,
  addAnnotation,
  change,
  createEditor,
  holdTool,
  select,
  type Annotation,
  type EditorState,
} from "../../assets/studio/editor/state";

const frames = [
  { id: "a", url: "a.png", filename: "a.png", label: "Planning board" },
  { id: "b", url: "b.png", filename: "b.png", label: "Release notes" },
  { id: "c", url: "c.png", filename: "c.png", label: "Dashboard" },
];
const box = (id: string, x: number): Annotation => ({ id, kind: "box", x, y: 0.3, width: 0.2, height: 0.2 });
/** Frame a with two boxes, the first of them selected. */
const marked = (): EditorState => {
  let s = createEditor(frames, defaultLook());
  s = change(s, addAnnotation("a", box("m1", 0.1)));
  s = change(s, addAnnotation("a", box("m2", 0.5)));
  return change(s, select(["m1"]));
};
const nothingChosen = () => change(marked(), select([]));
const holding = () => change(nothingChosen(), holdTool("box"));

const space = { width: 1000, height: 500 };
const ctx = (change: Partial<KeyContext> = {}): KeyContext => {
  let n = 0;
  return {
    newId: () => `new-${++n}`,
    subjectHere: false,
    unloaded: new Set(),
    canvas: { step: (dx, dy) => ({ x: dx / 1000, y: dy / 500 }), space },
    pictureSide: 500,
    ...change,
  };
};

/** The document after the page carries a step out as it does for a change, an undo or Esc. */
function after(state: EditorState, step: KeyStep | null): EditorState | null {
  if (!step) return null;
  if (step.step === "change" || step.step === "putDown") return change(state, step.action);
  if (step.step === "put") return step.state;
  return state;
}
const marks = (s: EditorState | null) => (s ? (activeParts(s)?.annotations ?? []) : []);
const ids = (s: EditorState | null) => marks(s).map((m) => m.id);

describe("what a key command does to the document", () => {
  it.each<[string, () => EditorState, EditorCommand, Partial<KeyContext>, (s: EditorState | null) => unknown, unknown]>(
    [
      ["a tool letter picks the tool up", nothingChosen, { do: "tool", tool: "arrow" }, {}, (s) => s?.tool, "arrow"],
      ["Esc puts a held tool down", holding, { do: "putDown" }, {}, (s) => s?.tool, null],
      ["Esc with no tool drops the selection", marked, { do: "putDown" }, {}, (s) => s?.selection, []],
      ["Delete takes the chosen mark out", marked, { do: "delete" }, {}, ids, ["m2"]],
      ["Delete with nothing chosen leaves the marks", nothingChosen, { do: "delete" }, {}, ids, ["m1", "m2"]],
      ["Ctrl+D copies the chosen mark", marked, { do: "duplicate" }, {}, (s) => ids(s).length, 3],
      ["select all takes every mark", nothingChosen, { do: "selectAll" }, {}, (s) => s?.selection, ["m1", "m2"]],
      ["a frame key moves to the next frame", marked, { do: "frame", by: 1 }, {}, (s) => s?.active, 1],
      [
        "a frame key passes over a frame that would not load",
        marked,
        { do: "frame", by: 1 },
        { unloaded: new Set(["b"]) },
        (s) => s?.active,
        2,
      ],
      ["the last-frame key goes to the last", marked, { do: "frameEnd", last: true }, {}, (s) => s?.active, 2],
      [
        "an arrow moves the chosen mark by screen pixels",
        marked,
        { do: "nudge", dx: 10, dy: 0 },
        {},
        (s) => marks(s).map((m) => [m.id, Number((m.x as number).toFixed(3))]),
        [
          ["m1", 0.11],
          ["m2", 0.5],
        ],
      ],
      [
        "an arrow before the canvas is drawn moves nothing",
        marked,
        { do: "nudge", dx: 10, dy: 0 },
        { canvas: null },
        (s) => marks(s).map((m) => m.x),
        [0.1, 0.5],
      ],
      [
        "Enter with a tool places a mark of it, chosen",
        holding,
        { do: "place" },
        {},
        (s) => [ids(s).length, s?.selection, marks(s)[2]?.kind],
        [3, ["new-1"], "box"],
      ],
      ["Enter with no tool places nothing", nothingChosen, { do: "place" }, {}, (s) => ids(s).length, 2],
    ],
  )("%s", (_name, start, command, context, read, expected) => {
    const state = start();
    expect(read(after(state, keyStep(state, command, ctx(context))))).toStrictEqual(expected);
  });

  it("undo and redo hand over the document before and after the last change", () => {
    const state = marked();
    const undone = after(state, keyStep(state, { do: "undo" }, ctx()));
    expect(ids(undone)).toStrictEqual(["m1"]);
    expect(ids(after(undone!, keyStep(undone!, { do: "redo" }, ctx())))).toStrictEqual(["m1", "m2"]);
  });

  it.each<[string, () => EditorState, EditorCommand, KeyStep | null]>([
    ["an arrow with nothing chosen stays the page's", nothingChosen, { do: "nudge", dx: 1, dy: 0 }, null],
    ["a resize with nothing chosen stays the page's", nothingChosen, { do: "grow", dx: 1, dy: 0 }, null],
    [
      "Ctrl+D with nothing chosen copies the frame",
      nothingChosen,
      { do: "duplicate" },
      { step: "copyFrame", index: 0 },
    ],
    ["F2 opens the chosen text", marked, { do: "editText" }, { step: "editText" }],
    [
      "Ctrl+Alt+arrow moves the frame along the strip",
      marked,
      { do: "moveFrame", by: 1 },
      { step: "reorder", key: "a", by: 1 },
    ],
    ["the layer order with nothing chosen does nothing", nothingChosen, { do: "order", by: 1 }, { step: "none" }],
    [
      "a frame key past the last does nothing",
      () => change(marked(), (s) => ({ ...s, active: 2 })),
      { do: "frame", by: 1 },
      { step: "none" },
    ],
  ])("%s", (_name, start, command, expected) => {
    expect(keyStep(start(), command, ctx())).toStrictEqual(expected);
  });

  it("takes no key on a document without frames but the tool letters and undo", () => {
    const empty = createEditor([], defaultLook());
    expect(keyStep(empty, { do: "delete" }, ctx())).toStrictEqual({ step: "none" });
    expect(keyStep(empty, { do: "duplicate" }, ctx())).toStrictEqual({ step: "none" });
    expect(keyStep(empty, { do: "moveFrame", by: 1 }, ctx())).toStrictEqual({ step: "none" });
    expect(after(empty, keyStep(empty, { do: "tool", tool: "pen" }, ctx()))?.tool).toBe("pen");
  });
});

describe("where pasted and dropped pictures go", () => {
  it.each([
    [2, 0, "files"],
    [1, 3, "files"],
    [0, 2, "addresses"],
    [0, 0, "clipboard"],
  ] as const)("%i files and %i file addresses come from the %s", (files, addresses, expected) => {
    expect(pasteSource(files, addresses)).toBe(expected);
  });

  it.each([
    ["picture", true, "picture"],
    ["picture", false, "anywhere"],
    ["strip", false, "strip"],
    ["anywhere", true, "anywhere"],
  ] as const)("a drop over the %s (placeable: %s) goes to the %s", (found, placeable, expected) => {
    expect(dropZoneFor(found, placeable)).toBe(expected);
  });
});

describe("the page's events", () => {
  const run = (events: PageEvent[], from: PageState = initialPage()) => events.reduce(pageReducer, from);
  it.each<[string, PageEvent[], (p: PageState) => unknown, unknown]>([
    [
      "a note is said, then cleared",
      [
        { type: "note", note: "2 files were skipped." },
        { type: "note", note: null },
      ],
      (p) => p.note,
      null,
    ],
    [
      "a failure stays said",
      [
        { type: "failed", failed: "The frames could not be saved." },
        { type: "note", note: "x" },
      ],
      (p) => p.failed,
      "The frames could not be saved.",
    ],
    [
      "a frame that would not load is kept once",
      [
        { type: "unloaded", key: "a" },
        { type: "unloaded", key: "a" },
        { type: "unloaded", key: "b" },
      ],
      (p) => [...p.unloaded],
      ["a", "b"],
    ],
    [
      "thumbnails come at load, then one more for a copy",
      [
        { type: "thumbnails", thumbnails: [["a", "a.jpg"]], replace: true },
        { type: "thumbnails", thumbnails: [["a-copy", "a-copy.jpg"]] },
      ],
      (p) => [...p.thumbnails],
      [
        ["a", "a.jpg"],
        ["a-copy", "a-copy.jpg"],
      ],
    ],
    [
      "the drop shown follows the drag",
      [
        { type: "dropZone", zone: "strip" },
        { type: "dropZone", zone: null },
      ],
      (p) => p.dropZone,
      null,
    ],
    [
      "the text typed is kept while editing",
      [{ type: "editing", editing: { id: "t1", text: "Launch" } }],
      (p) => p.editing,
      { id: "t1", text: "Launch" },
    ],
  ])("%s", (_name, events, read, expected) => {
    expect(read(run(events))).toStrictEqual(expected);
  });

  it("leaves the page as it was when nothing changes, so nothing is drawn again", () => {
    const start = initialPage();
    expect(pageReducer(start, { type: "adding", adding: false })).toBe(start);
    expect(pageReducer(start, { type: "thumbnails", thumbnails: [] })).toBe(start);
  });
});

describe("where a press lands on the canvas", () => {
  // The default look's 704 × 513 canvas shown at half size on a screen of two device pixels a pixel.
  const layout = {
    canvasWidth: 704,
    canvasHeight: 513,
    cardX: 64,
    cardY: 89,
    cardWidth: 576,
    cardHeight: 360,
  } as unknown as CanvasLayout;
  const g = {
    layout,
    map: IDENTITY_MAP,
    scale: 1,
    ratio: 2,
    space: { width: 640, height: 400 },
    tilted: false,
  } as unknown as Geometry;

  it.each([
    ["the centre", 176, 128.25, { x: 0.5, y: 0.5 }],
    ["the top left corner", 0, 0, { x: 0, y: 0 }],
    ["past the right edge, kept on the canvas", 400, 100, { x: 1, y: 200 / 513 }],
    ["above the canvas, kept on it", 88, -20, { x: 0.25, y: 0 }],
  ])("a shape placed at %s", (_name, x, y, expected) => {
    const at = canvasFraction(g, x, y);
    expect(at.x).toBeCloseTo(expected.x, 6);
    expect(at.y).toBeCloseTo(expected.y, 6);
  });

  it("takes screen pixels to layout units through the device pixels", () => {
    expect(layoutAt(g, 32, 44.5)).toStrictEqual({ x: 64, y: 89 });
  });

  it("gives the card's corners as drawn and a reach of 10 screen pixels", () => {
    const card = cardOf(g);
    expect(card.corners).toStrictEqual([
      { x: 64, y: 89 },
      { x: 640, y: 89 },
      { x: 640, y: 449 },
      { x: 64, y: 449 },
    ]);
    expect(card.centre).toStrictEqual({ x: 352, y: 269 });
    expect(card.reach).toBe(20);
  });
});
