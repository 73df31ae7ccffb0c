import { describe, expect, it } from "vitest";

import { apply, canvasLayout, cardMap, pictureFraction } from "../../assets/picture/layout";
import { defaultLook } from "../../assets/studio/document/look";
import { textWatermarkBox } from "../../assets/picture/backdrop";
import {
  growItem,
  hitTest,
  itemBounds,
  pointerDown,
  pointerMove,
  pointerUp,
  resizeItem,
  scaledPlacement,
  TILT_NOTE,
  type CardGeometry,
  type Point,
  type PictureSpace,
} from "../../assets/studio/editor/pointer";
import {
  activeParts,
  addAnnotation,
  canUndo,
  change,
  createEditor,
  holdTool,
  select,
  undo,
  type Annotation,
  type EditorState,
  type Tool,
} from "../../assets/studio/editor/state";

const space: PictureSpace = { width: 1000, height: 500 };
const frames = [{ id: "a", url: "a.png", filename: "a.png", label: "A" }];
const counter = () => {
  let n = 0;
  return () => `m${++n}`;
};
const box = (id: string, extra: Record<string, unknown> = {}): Annotation => ({
  id,
  kind: "box",
  x: 0.3,
  y: 0.3,
  width: 0.2,
  height: 0.2,
  ...extra,
});
const marks = (s: EditorState) => activeParts(s)?.annotations ?? [];
const withMarks = (...items: Annotation[]) =>
  items.reduce((s, item) => change(s, addAnnotation("a", item)), createEditor(frames, defaultLook()));

/** A press at `from`, the pointer through `through`, and the release: what a person's drag does. */
function dragOn(state: EditorState, from: Point, through: Point[], tilted = false) {
  const pressed = pointerDown(state, from, { space, newId: counter(), tilted });
  let s = pressed.state;
  for (const at of through) if (pressed.drag) s = pointerMove(s, pressed.drag, at, space);
  return { state: pointerUp(s, pressed.drag), note: pressed.note };
}

describe("what a press on the picture lands on", () => {
  const stroke: Annotation = {
    id: "pen",
    kind: "pen",
    points: [
      { x: 0.7, y: 0.7 },
      { x: 0.8, y: 0.9 },
    ],
  };
  const items = [box("under", { x: 0.1, y: 0.1, width: 0.5, height: 0.5 }), box("top"), stroke];
  it.each([
    ["the top mark's body where two overlap", { x: 0.4, y: 0.4 }, { id: "top", handle: "body" }],
    ["the mark underneath where only it lies", { x: 0.15, y: 0.2 }, { id: "under", handle: "body" }],
    ["a corner handle on the corner", { x: 0.3, y: 0.3 }, { id: "top", handle: "nw" }],
    ["a corner handle within reach", { x: 0.515, y: 0.51 }, { id: "top", handle: "se" }],
    ["the ne handle", { x: 0.5, y: 0.29 }, { id: "top", handle: "ne" }],
    ["the body just outside the edge", { x: 0.61, y: 0.35 }, { id: "under", handle: "body" }],
    ["nothing past the body's reach", { x: 0.615, y: 0.35 }, null],
    ["a stroke's body, never a corner", { x: 0.7, y: 0.7 }, { id: "pen", handle: "body" }],
    ["nothing off every mark", { x: 0.95, y: 0.05 }, null],
  ])("%s", (_, at, expected) => {
    expect(hitTest(items, at, space)).toStrictEqual(expected);
  });

  it("finds a text box where its plate is measured, round its centre", () => {
    const text: Annotation = { id: "t", type: "text", x: 0.5, y: 0.5, text: "Hello", fontSize: 40 };
    const sized = { ...space, textSize: () => ({ width: 200, height: 100 }) };
    expect(itemBounds(text, sized)).toStrictEqual({ x: 0.4, y: 0.4, width: 0.2, height: 0.2 });
    expect(hitTest([text], { x: 0.45, y: 0.55 }, sized)).toStrictEqual({ id: "t", handle: "body" });
    expect(hitTest([text], { x: 0.7, y: 0.5 }, sized)).toBeNull();
  });
});

describe("hit tests under the card's tilt and placement", () => {
  const target = box("target", { x: 0.6, y: 0.6, width: 0.1, height: 0.1 });
  it.each([
    ["no tilt, no placement", {}, { offsetX: 0, offsetY: 0, scale: 1 }],
    ["moved and scaled", {}, { offsetX: 0.1, offsetY: -0.05, scale: 0.6 }],
    ["tilted 10°", { enableTilt: true, tiltAngle: 10 }, { offsetX: 0, offsetY: 0, scale: 1 }],
    [
      "tilted −25°, moved and enlarged",
      { enableTilt: true, tiltAngle: -25 },
      { offsetX: -0.08, offsetY: 0.1, scale: 1.7 },
    ],
  ])("%s: the mark is hit where it is drawn", (_, tilt, placement) => {
    const look = { ...defaultLook(), ...tilt };
    const layout = canvasLayout(1000, 500, look);
    const map = cardMap(layout, look, placement);
    // The mark's centre, drawn: through the content rectangle and the card's map onto the canvas.
    const drawn = apply(
      map,
      layout.contentX + 0.65 * layout.contentWidth,
      layout.contentY + 0.65 * layout.contentHeight,
    );
    const back = pictureFraction(layout, map, drawn.x, drawn.y);
    expect(back.x).toBeCloseTo(0.65, 9);
    expect(back.y).toBeCloseTo(0.65, 9);
    expect(hitTest([target], back, space)?.id).toBe("target");
  });

  it("a point read without undoing a large placement misses the mark", () => {
    const look = defaultLook();
    const layout = canvasLayout(1000, 500, look);
    const map = cardMap(layout, look, { offsetX: 0.2, offsetY: 0.2, scale: 0.5 });
    const drawn = apply(
      map,
      layout.contentX + 0.65 * layout.contentWidth,
      layout.contentY + 0.65 * layout.contentHeight,
    );
    const naive = {
      x: (drawn.x - layout.contentX) / layout.contentWidth,
      y: (drawn.y - layout.contentY) / layout.contentHeight,
    };
    expect(hitTest([target], naive, space)).toBeNull();
  });
});

describe("drawing with a tool held", () => {
  const holding = (tool: Tool) => change(createEditor(frames, defaultLook()), holdTool(tool));
  const from = { x: 0.2, y: 0.3 };
  const to = { x: 0.5, y: 0.6 };

  it.each([
    ["box", { kind: "box", x: 0.2, y: 0.3, width: 0.3, height: 0.3 }],
    ["ellipse", { kind: "ellipse", x: 0.2, y: 0.3, width: 0.3, height: 0.3 }],
    ["blur", { kind: "blur", x: 0.2, y: 0.3, width: 0.3, height: 0.3 }],
    ["spotlight", { kind: "spotlight", x: 0.2, y: 0.3, width: 0.3, height: 0.3 }],
    ["arrow", { kind: "arrow", x: 0.2, y: 0.3, width: 0.3, height: 0.3, variant: "line", bend: 0 }],
    ["step", { kind: "step", x: 0.2, y: 0.3, index: 1 }],
    ["text", { type: "text", x: 0.2, y: 0.3, text: "Text Box", presetDesign: "plain" }],
  ] as [Tool, Record<string, unknown>][])("%s: a drag leaves the mark the drag made", (tool, expected) => {
    const { state } = dragOn(holding(tool), from, [{ x: 0.3, y: 0.4 }, to]);
    const [made] = marks(state);
    for (const [field, value] of Object.entries(expected)) {
      if (typeof value === "number") expect(made[field], field).toBeCloseTo(value, 9);
      else expect(made[field], field).toBe(value);
    }
    expect(state.selection).toStrictEqual([made.id]);
  });

  it("an arrow drawn backwards points back, from the press to the release", () => {
    const { state } = dragOn(holding("arrow"), to, [from]);
    const [arrow] = marks(state);
    expect([arrow.x, arrow.y]).toStrictEqual([0.5, 0.6]);
    expect(arrow.width).toBeCloseTo(-0.3, 9);
    expect(arrow.height).toBeCloseTo(-0.3, 9);
  });

  it("a box drawn backwards keeps a positive size from its top left corner", () => {
    const [made] = marks(dragOn(holding("box"), to, [from]).state);
    expect(made.x).toBeCloseTo(0.2, 9);
    expect(made.width).toBeCloseTo(0.3, 9);
  });

  it("a magnifier stays round on a wide picture, its side the longer pull", () => {
    const [made] = marks(dragOn(holding("magnify"), from, [{ x: 0.3, y: 0.6 }]).state);
    // Pulled 100 px across and 150 px down: 150 px each way.
    expect(Number(made.width) * space.width).toBeCloseTo(150, 6);
    expect(Number(made.height) * space.height).toBeCloseTo(150, 6);
    expect(made.color).toBe("#ffffff");
  });

  it("a pen keeps its points, skipping those closer than 0.002 to the last", () => {
    const path = [
      { x: 0.2005, y: 0.3 },
      { x: 0.25, y: 0.3 },
      { x: 0.2505, y: 0.3005 },
      { x: 0.3, y: 0.35 },
    ];
    const [pen] = marks(dragOn(holding("pen"), from, path).state);
    expect(pen.points).toStrictEqual([from, { x: 0.25, y: 0.3 }, { x: 0.3, y: 0.35 }]);
  });

  it("a highlight stroke is at least 0.03 thick", () => {
    const [made] = marks(dragOn(holding("highlight"), from, [to]).state);
    expect(made.thickness).toBeGreaterThanOrEqual(0.03);
    expect(made.points).toHaveLength(2);
  });

  it("the whole drag is one undo step", () => {
    const { state } = dragOn(holding("box"), from, [{ x: 0.3, y: 0.4 }, { x: 0.4, y: 0.5 }, to]);
    expect(marks(state)).toHaveLength(1);
    expect(marks(undo(state))).toStrictEqual([]);
  });

  it("a click with a drawing tool leaves nothing and no undo step", () => {
    const { state } = dragOn(holding("box"), from, []);
    expect(marks(state)).toStrictEqual([]);
    expect(canUndo(state)).toBe(false);
  });

  it("placing is refused with a note while the card is tilted", () => {
    const { state, note } = dragOn(holding("box"), from, [to], true);
    expect(marks(state)).toStrictEqual([]);
    expect(note).toBe(TILT_NOTE);
  });
});

describe("selecting, moving and resizing with the pointer", () => {
  it("a press on a mark selects it, a press on nothing clears the selection", () => {
    const s = withMarks(box("b1"));
    const on = pointerDown(s, { x: 0.4, y: 0.4 }, { space, newId: counter(), tilted: false });
    expect(on.state.selection).toStrictEqual(["b1"]);
    const off = pointerDown(on.state, { x: 0.9, y: 0.9 }, { space, newId: counter(), tilted: false });
    expect(off.state.selection).toStrictEqual([]);
  });

  it("Shift adds a mark to the selection and takes it out again", () => {
    let s = withMarks(box("b1"), box("b2", { x: 0.7, y: 0.7, width: 0.1, height: 0.1 }));
    s = change(s, select(["b1"]));
    const press = (state: EditorState) =>
      pointerDown(state, { x: 0.75, y: 0.75 }, { space, newId: counter(), tilted: false, extend: true }).state;
    s = press(s);
    expect(s.selection).toStrictEqual(["b1", "b2"]);
    expect(press(s).selection).toStrictEqual(["b1"]);
  });

  it("dragging a selected mark moves the whole selection by the drag, as one undo step", () => {
    let s = withMarks(box("b1"), box("b2", { x: 0.7, y: 0.7, width: 0.1, height: 0.1 }));
    s = change(s, select(["b1", "b2"]));
    s = dragOn(s, { x: 0.4, y: 0.4 }, [
      { x: 0.42, y: 0.41 },
      { x: 0.45, y: 0.3 },
    ]).state;
    const [b1, b2] = marks(s);
    expect(b1.x).toBeCloseTo(0.35, 9);
    expect(b1.y).toBeCloseTo(0.2, 9);
    expect(b2.x).toBeCloseTo(0.75, 9);
    expect(b2.y).toBeCloseTo(0.6, 9);
    expect(marks(undo(s)).map((m) => [m.x, m.y])).toStrictEqual([
      [0.3, 0.3],
      [0.7, 0.7],
    ]);
  });

  it("a stroke moved past the picture's edge stops at it", () => {
    const pen: Annotation = {
      id: "p",
      kind: "pen",
      points: [
        { x: 0.8, y: 0.5 },
        { x: 0.9, y: 0.6 },
      ],
    };
    const s = dragOn(withMarks(pen), { x: 0.85, y: 0.55 }, [{ x: 1.3, y: 0.55 }]).state;
    expect(marks(s)[0].points).toStrictEqual([
      { x: 0.9, y: 0.5 },
      { x: 1, y: 0.6 },
    ]);
  });

  it("dragging a corner resizes about the opposite corner", () => {
    const s = dragOn(withMarks(box("b1")), { x: 0.5, y: 0.5 }, [{ x: 0.6, y: 0.55 }]).state;
    const [b] = marks(s);
    expect([b.x, b.y]).toStrictEqual([0.3, 0.3]);
    expect(b.width).toBeCloseTo(0.3, 9);
    expect(b.height).toBeCloseTo(0.25, 9);
  });

  it.each([
    [
      "an arrow pointing back keeps its head's side",
      { kind: "arrow", x: 0.5, y: 0.5, width: -0.2, height: -0.2 },
      "se",
      { x: 0.6, y: 0.6 },
      { x: 0.6, y: 0.6, width: -0.3, height: -0.3 },
    ],
    [
      "a box dragged past its opposite corner turns over",
      { kind: "box" },
      "se",
      { x: 0.1, y: 0.2 },
      { x: 0.1, y: 0.2, width: 0.2, height: 0.1 },
    ],
  ])("%s", (_, fields, corner, at, expected) => {
    const resized = resizeItem(box("x", fields), corner as "se", at, space);
    for (const [field, value] of Object.entries(expected)) expect(resized[field], field).toBeCloseTo(value, 9);
  });

  it("a magnifier resized by a corner stays round", () => {
    const lens = box("l", { kind: "magnify", x: 0.3, y: 0.3, width: 0.1, height: 0.2 });
    const resized = resizeItem(lens, "se", { x: 0.6, y: 0.4 }, space);
    expect(Number(resized.width) * space.width).toBeCloseTo(Number(resized.height) * space.height, 6);
  });

  it("a text box's corner scales its font by the distance from its centre, within the limits", () => {
    const text: Annotation = { id: "t", type: "text", x: 0.5, y: 0.5, fontSize: 40, paddingX: 10 };
    const twice = resizeItem(text, "se", { x: 0.7, y: 0.7 }, space, { x: 0.6, y: 0.6 });
    expect(twice.fontSize).toBeCloseTo(80, 6);
    expect(twice.paddingX).toBeCloseTo(20, 6);
    const tiny = resizeItem(text, "se", { x: 0.5001, y: 0.5001 }, space, { x: 0.6, y: 0.6 });
    expect(tiny.fontSize).toBe(6);
  });
});

describe("resizing by the keyboard's steps", () => {
  it.each([
    ["a box grows from its top left corner", box("b"), [0.01, 0], { x: 0.3, width: 0.21, height: 0.2 }],
    ["a box never shrinks below nothing", box("b"), [-0.5, 0], { width: 0, height: 0.2 }],
    [
      "an arrow pointing back grows backwards",
      box("a", { kind: "arrow", width: -0.2, height: 0.1 }),
      [0.01, 0.01],
      { width: -0.21, height: 0.11 },
    ],
    [
      "a magnifier stays round",
      box("m", { kind: "magnify", width: 0.1, height: 0.2 }),
      [0.01, 0],
      { width: 0.11, height: 0.22 },
    ],
    ["a text box grows its font", { id: "t", type: "text", fontSize: 40 }, [0.01, 0], { fontSize: 45 }],
  ] as [string, Annotation, [number, number], Record<string, number>][])("%s", (_, item, [dw, dh], expected) => {
    const grown = growItem(item, dw, dh, space);
    for (const [field, value] of Object.entries(expected)) expect(grown[field], field).toBeCloseTo(value, 9);
  });
});

describe("moving the card with the pointer", () => {
  const size = { width: 1200, height: 800 };
  const card = (x: number, y: number) => ({ at: { x, y }, size });
  const press = (state: EditorState, at: Point, x: number, y: number, extend = false) =>
    pointerDown(state, at, { space, newId: counter(), tilted: false, extend, card: card(x, y) });

  it("takes hold of the card away from every mark, moves it by canvas shares, one undo step", () => {
    const start = withMarks(box("b1"));
    const pressed = press(start, { x: 0.8, y: 0.8 }, 600, 400);
    expect(pressed.drag?.kind).toBe("card");
    const moved = pointerMove(pressed.state, pressed.drag!, { x: 0.9, y: 0.9 }, space, { x: 720, y: 320 });
    const ended = pointerUp(moved, pressed.drag);
    expect(activeParts(ended)?.transform).toStrictEqual({ offsetX: 0.1, offsetY: -0.1, scale: 1 });
    expect(activeParts(undo(ended))?.transform).toStrictEqual({ offsetX: 0, offsetY: 0, scale: 1 });
    expect(marks(ended)).toStrictEqual(marks(start));
  });

  it.each([
    ["off the picture", { x: 1.2, y: 0.5 }, false],
    ["with Shift held", { x: 0.8, y: 0.8 }, true],
  ])("does not take hold of the card %s", (_, at, extend) => {
    expect(press(withMarks(), at, 600, 400, extend).drag).toBeNull();
  });

  it("moves a mark, not the card, when the press is on the mark", () => {
    expect(press(withMarks(box("b1")), { x: 0.4, y: 0.4 }, 600, 400).drag?.kind).toBe("move");
  });

  it("leaves the card where it is without the press on the canvas", () => {
    const pressed = press(withMarks(), { x: 0.8, y: 0.8 }, 600, 400);
    const moved = pointerMove(pressed.state, pressed.drag!, { x: 0.9, y: 0.9 }, space);
    expect(activeParts(pointerUp(moved, pressed.drag))?.transform).toStrictEqual({ offsetX: 0, offsetY: 0, scale: 1 });
  });
});

describe("scaling the card by a corner", () => {
  const size = { width: 1200, height: 800 };
  // A 400 × 200 card in the middle of a 1200 × 800 canvas, not yet placed.
  const card: CardGeometry = {
    centre: { x: 600, y: 400 },
    placedCentre: { x: 600, y: 400 },
    corners: [
      { x: 400, y: 300 },
      { x: 800, y: 300 },
      { x: 800, y: 500 },
      { x: 400, y: 500 },
    ],
    canvas: size,
    reach: 10,
  };
  const identity = { offsetX: 0, offsetY: 0, scale: 1 };
  const [tl, , br] = card.corners;

  it.each([
    ["out along the diagonal by half again", { x: 1000, y: 600 }, 1.5],
    ["beside the diagonal, by its projection on it", { x: 1000, y: 300 }, 1.2],
    ["past the opposite corner: stops at 0.1", { x: 200, y: 200 }, 0.1],
    ["far out: stops at 8", { x: 9000, y: 9000 }, 8],
  ])("dragged %s", (_, at, scale) => {
    const placed = scaledPlacement(identity, card, br, tl, at);
    expect(placed.scale).toBeCloseTo(scale, 9);
    // The opposite corner stays where it was: centre − scale × half the diagonal.
    const cx = placed.offsetX * size.width + 600;
    const cy = placed.offsetY * size.height + 400;
    expect([cx - scale * 200, cy - scale * 100].map((v) => Math.round(v * 1e6) / 1e6)).toStrictEqual([400, 300]);
  });

  it("takes hold of a corner within reach, and the scale is one undo step", () => {
    const start = withMarks();
    const pressed = pointerDown(
      start,
      { x: 1.02, y: 1.02 },
      {
        space,
        newId: counter(),
        tilted: false,
        card: { at: { x: 805, y: 505 }, size, card },
      },
    );
    expect(pressed.drag?.kind).toBe("cardScale");
    const moved = pointerMove(pressed.state, pressed.drag!, { x: 0, y: 0 }, space, { x: 1000, y: 600 });
    const ended = pointerUp(moved, pressed.drag);
    expect(activeParts(ended)?.transform.scale).toBeCloseTo(1.5, 9);
    expect(activeParts(undo(ended))?.transform).toStrictEqual(identity);
  });
});

describe("dragging the watermark", () => {
  const size = { width: 1000, height: 500 };
  const look = { ...defaultLook(), includeWatermark: true, watermarkText: "Acme", watermarkSize: 20 };
  const measure = (text: string) => text.length * 10;

  it.each([
    ["a text watermark", {}, { x: 967.5, y: 483.75, width: 40, height: 20 }],
    ["blank text", { watermarkText: "   " }, null],
    ["a logo instead of text", { watermarkImage: "data:image/png;base64," }, null],
    ["the watermark off", { includeWatermark: false }, null],
  ])("finds %s where it is drawn", (_, extra, box) => {
    expect(textWatermarkBox({ ...look, ...extra }, size.width, size.height, measure)).toStrictEqual(box);
  });

  it("takes hold of the watermark over a mark, places it by canvas shares, one undo step", () => {
    const start = { ...withMarks(box("b1", { x: 0.9, y: 0.9, width: 0.1, height: 0.1 })), look };
    const mark = textWatermarkBox(look, size.width, size.height, measure);
    const pressed = pointerDown(
      start,
      { x: 0.95, y: 0.95 },
      {
        space,
        newId: counter(),
        tilted: false,
        card: { at: { x: 950, y: 480 }, size, watermark: mark },
      },
    );
    expect(pressed.drag?.kind).toBe("watermark");
    const moved = pointerMove(pressed.state, pressed.drag!, { x: 0, y: 0 }, space, { x: 550, y: 280 });
    const ended = pointerUp(moved, pressed.drag);
    expect([ended.look.watermarkX, ended.look.watermarkY]).toStrictEqual([0.5675, 0.5675]);
    expect(undo(ended).look.watermarkX).toBeUndefined();
  });
});
