import { describe, expect, it } from "vitest";

import { logoWatermarkBox, watermarkBox } from "../../assets/picture/backdrop";
import { defaultLook } from "../../assets/studio/document/look";
import type { Shape } from "../../assets/studio/document/picture";
import {
  LOGO_TOO_LARGE,
  LOGO_UNDECODABLE,
  LOGO_UNREAD,
  pickLogo,
  type LogoDeps,
} from "../../assets/studio/editor/logo";
import { cardCorners, drawOverlay, SELECTION_COLOUR } from "../../assets/studio/editor/overlay";
import {
  pointerDown,
  pointerMove,
  pointerUp,
  shapeAt,
  type CardGeometry,
  type CanvasPress,
  type PictureSpace,
  type Point,
} from "../../assets/studio/editor/pointer";
import {
  activeParts,
  addAnnotation,
  addShape,
  change,
  createEditor,
  holdTool,
  MARK_COLOURS,
  nextColour,
  nextMarkColour,
  nextMarkWeight,
  nextWeight,
  select,
  selectCard,
  showFrame,
  undo,
  type Annotation,
  type EditorState,
} from "../../assets/studio/editor/state";
import { canvasLayout, cardMap, IDENTITY } from "../../assets/picture/layout";

const space: PictureSpace = { width: 1000, height: 500 };
const size = { width: 1200, height: 800 };
const frames = [
  { id: "a", url: "a.png", filename: "a.png", label: "A" },
  { id: "b", url: "b.png", filename: "b.png", label: "B" },
];
const counter = () => {
  let n = 0;
  return () => `m${++n}`;
};
const shape = (id: string, extra: Record<string, unknown> = {}): Shape => ({
  id,
  type: "circle",
  x: 0.5,
  y: 0.5,
  size: 0.1,
  style: { fill: "#8b5cf6", opacity: 0.75, rotation: 0, scale: 1 },
  placement: "behind",
  zIndex: 0,
  ...extra,
});
const box = (id: string, extra: Record<string, unknown> = {}): Annotation => ({
  id,
  kind: "box",
  x: 0.3,
  y: 0.3,
  width: 0.2,
  height: 0.2,
  ...extra,
});
// The card: 1000 × 500 picture space drawn at (100, 150) in a 1200 × 800 canvas, 1000 × 500.
const card: CardGeometry = {
  centre: { x: 600, y: 400 },
  placedCentre: { x: 600, y: 400 },
  corners: [
    { x: 100, y: 150 },
    { x: 1100, y: 150 },
    { x: 1100, y: 650 },
    { x: 100, y: 650 },
  ],
  canvas: size,
  reach: 10,
};
/** A canvas point as a fraction of the card's picture. */
const fraction = (p: Point): Point => ({ x: (p.x - 100) / 1000, y: (p.y - 150) / 500 });
const editor = (marks: Annotation[] = [], shapes: Shape[] = []) => {
  let s = createEditor(frames, defaultLook());
  for (const m of marks) s = change(s, addAnnotation("a", m));
  for (const x of shapes) s = change(s, addShape("a", x));
  return s;
};
const pressAt = (state: EditorState, at: Point, extra: Partial<CanvasPress> = {}, extend = false) =>
  pointerDown(state, fraction(at), {
    space,
    newId: counter(),
    tilted: false,
    extend,
    card: { at, size, card, ...extra },
  });

describe("which backdrop shape a canvas point hits", () => {
  const shapes = [
    shape("low", { x: 0.5, y: 0.5, size: 0.2, zIndex: 0 }),
    shape("high", { x: 0.55, y: 0.5, size: 0.1, zIndex: 1 }),
    shape("over", { x: 0.2, y: 0.2, size: 0.1, placement: "above", zIndex: 0 }),
    // 0.1 of 1200 wide, scaled twice and turned 45°: a square of half-side 120 standing on a corner.
    shape("turned", { x: 0.8, y: 0.8, size: 0.1, style: { rotation: 45, scale: 2 }, zIndex: 2 }),
    shape("under-over", { x: 0.2, y: 0.2, size: 0.3, zIndex: 5 }),
  ];
  it.each([
    ["the higher of two overlapping shapes", { x: 660, y: 400 }, undefined, "high"],
    ["the lower where only it lies", { x: 500, y: 400 }, undefined, "low"],
    ["a shape above over a higher z behind", { x: 240, y: 160 }, undefined, "over"],
    ["the behind shape when asked for that layer", { x: 240, y: 160 }, "behind", "under-over"],
    ["nothing above where only behind shapes lie", { x: 500, y: 400 }, "above", null],
    ["a turned shape along its diagonal, past its unturned square", { x: 960 + 160, y: 640 }, undefined, "turned"],
    ["nothing at the unturned square's corner of a turned shape", { x: 960 + 115, y: 640 + 115 }, undefined, null],
    ["nothing off every shape", { x: 20, y: 780 }, undefined, null],
  ] as const)("%s", (_, at, layer, want) => {
    expect(shapeAt(shapes, at, size, layer)).toBe(want);
  });
});

describe("what a press on the canvas takes hold of", () => {
  it("a shape above lies over a mark behind the screenshot, a mark above over the shape", () => {
    const over = shape("s", { x: 0.25, y: 0.25, size: 0.1, placement: "above" });
    // Both at the canvas point (300, 200): the picture's (0.2, 0.1).
    const behind = box("behind", { x: 0.15, y: 0.05, width: 0.1, height: 0.1, placement: "behind" });
    const above = box("above", { x: 0.15, y: 0.05, width: 0.1, height: 0.1 });
    expect(pressAt(editor([behind], [over]), { x: 300, y: 200 }).state.selection).toStrictEqual(["s"]);
    expect(pressAt(editor([above], [over]), { x: 300, y: 200 }).state.selection).toStrictEqual(["above"]);
  });

  it("the card over a shape behind it on the picture; the shape where the backdrop shows", () => {
    const start = editor([], [shape("s", { x: 0.5, y: 0.5, size: 0.5 })]);
    const onCard = pressAt(start, { x: 600, y: 400 });
    expect([onCard.drag?.kind, onCard.state.cardSelected, onCard.state.selection]).toStrictEqual(["card", true, []]);
    const offCard = pressAt(start, { x: 600, y: 120 });
    expect([offCard.drag?.kind, offCard.state.cardSelected, offCard.state.selection]).toStrictEqual([
      "shape",
      false,
      ["s"],
    ]);
  });

  it("edge to edge (the card fixed), a shape on the picture is taken; with the backdrop off, none is drawn or taken", () => {
    const start = editor([], [shape("s", { x: 0.5, y: 0.5, size: 0.5 })]);
    expect(pressAt(start, { x: 600, y: 400 }, { movable: false }).state.selection).toStrictEqual(["s"]);
    const bare = { ...start, look: { ...start.look, backdropEnabled: false } };
    expect(pressAt(bare, { x: 600, y: 400 }, { movable: false })).toMatchObject({
      drag: null,
      state: { selection: [] },
    });
  });

  it("dragging a shape moves it by canvas shares, kept on the canvas, as one undo step", () => {
    const start = editor([], [shape("s", { x: 0.5, y: 0.5, size: 0.1 })]);
    const pressed = pressAt(start, { x: 600, y: 120 + 280 }, { movable: false });
    expect(pressed.drag?.kind).toBe("shape");
    let s = pointerMove(pressed.state, pressed.drag!, { x: 0, y: 0 }, space, { x: 720, y: 320 });
    expect(activeParts(s)?.shapes[0]).toMatchObject({ x: 0.6, y: 0.4 });
    s = pointerMove(s, pressed.drag!, { x: 0, y: 0 }, space, { x: 5000, y: -900 });
    const ended = pointerUp(s, pressed.drag);
    expect(activeParts(ended)?.shapes[0]).toMatchObject({ x: 1, y: 0 });
    expect(activeParts(undo(ended))?.shapes[0]).toMatchObject({ x: 0.5, y: 0.5 });
  });

  it("the selected card's corner handle over a mark lying on that corner; unselected, the mark", () => {
    const onCorner = box("m", { x: 0.95, y: 0.95, width: 0.1, height: 0.1 });
    const start = editor([onCorner]);
    expect(pressAt(start, { x: 1103, y: 652 }).drag?.kind).toBe("move");
    const chosen = selectCard(start);
    const pressed = pressAt(chosen, { x: 1103, y: 652 });
    expect([pressed.drag?.kind, pressed.state.cardSelected]).toStrictEqual(["cardScale", true]);
  });

  it("selecting a mark, Escape-style clearing and another frame all drop the card's selection", () => {
    const chosen = selectCard(editor([box("m")]));
    expect(select(["m"])(chosen).cardSelected).toBe(false);
    expect(select([])(chosen).cardSelected).toBe(false);
    expect(showFrame(1)(chosen).cardSelected).toBe(false);
    expect(pressAt(chosen, { x: 500, y: 350 }).state).toMatchObject({ selection: ["m"], cardSelected: false });
  });

  it("Shift with a shape in the selection adds marks only", () => {
    const start = select(["s"])(editor([box("m")], [shape("s", { x: 0.1, y: 0.1 })]));
    expect(pressAt(start, { x: 500, y: 350 }, {}, true).state.selection).toStrictEqual(["m"]);
  });

  it("the watermark is dragged with the backdrop off too", () => {
    const look = { ...defaultLook(), backdropEnabled: false, includeWatermark: true, watermarkText: "Acme" };
    const start = { ...editor(), look };
    const watermark = { x: 1100, y: 760, width: 80, height: 20 };
    const pressed = pressAt(start, { x: 1100, y: 760 }, { movable: false, watermark });
    expect(pressed.drag?.kind).toBe("watermark");
    const ended = pointerUp(
      pointerMove(pressed.state, pressed.drag!, { x: 0, y: 0 }, space, { x: 600, y: 400 }),
      pressed.drag,
    );
    expect([ended.look.watermarkX, ended.look.watermarkY]).toStrictEqual([0.5, 0.5]);
  });
});

describe("the logo watermark's place", () => {
  const look = {
    ...defaultLook(),
    includeWatermark: true,
    watermarkImage: "data:image/png;base64,AA",
    watermarkText: "Acme",
  };
  const logo = { width: 200, height: 100 };
  it.each([
    ["a logo 0.15 of the width, its aspect kept, in the corner", {}, { x: 912.5, y: 752.5, width: 150, height: 75 }],
    [
      "a logo at 0.6 near the right edge pushed inside",
      { watermarkImageSize: 0.6, watermarkX: 1, watermarkY: 0.5 },
      { x: 687.5, y: 400, width: 600, height: 300 },
    ],
    ["no logo while the watermark is off", { includeWatermark: false }, null],
  ])("%s", (_, extra, want) => {
    const got = logoWatermarkBox({ ...look, ...extra }, 1000, 800, logo);
    expect(got && { ...got, x: Math.round(got.x * 10) / 10, y: Math.round(got.y * 10) / 10 }).toStrictEqual(want);
  });
  it("the text's box stands in until the logo's picture is decoded", () => {
    expect(watermarkBox(look, 1000, 800, (t) => t.length * 10, null)).toBeNull();
    const text = { ...look, watermarkImage: null };
    expect(watermarkBox(text, 1000, 800, (t) => t.length * 10, null)?.width).toBe(40);
  });
});

describe("next mark colour and weight", () => {
  it.each([
    ["#ef4444", MARK_COLOURS[1]],
    ["#EF4444", MARK_COLOURS[1]],
    [MARK_COLOURS.at(-1), MARK_COLOURS[0]],
    ["#123456", MARK_COLOURS[0]],
    [undefined, MARK_COLOURS[0]],
  ])("after %s comes %s", (now, want) => {
    expect(nextColour(now)).toBe(want);
  });
  it.each([
    [0.006, 0.012],
    [0.011, 0.02],
    [0.02, 0.002],
    [0.03, 0.002],
    [undefined, 0.012],
  ])("after the weight nearest %s comes %s", (now, want) => {
    expect(nextWeight(now)).toBe(want);
  });

  const key = "a";
  const start = () =>
    select(["b", "blur", "hl", "step", "t"])(
      editor([
        box("b", { color: "#ef4444", thickness: 0.006 }),
        { id: "blur", kind: "blur", x: 0.1, y: 0.1, width: 0.1, height: 0.1 },
        { id: "hl", kind: "highlight", x: 0.6, y: 0.6, width: 0.1, height: 0.1, thickness: 0.03 },
        { id: "step", kind: "step", x: 0.8, y: 0.8, width: 0, height: 0, color: "#ef4444" },
        { id: "t", type: "text", x: 0.5, y: 0.5, text: "Hi", color: "#ffffff" },
      ]),
    );
  const byId = (s: EditorState) => Object.fromEntries((activeParts(s)?.annotations ?? []).map((a) => [a.id, a]));

  it("gives every selected mark the colour after the first one's, blurs aside, as one undo step", () => {
    const s = change(start(), nextMarkColour(key));
    const m = byId(s);
    expect([m.b.color, m.hl.color, m.step.color, m.t.color, m.blur.color]).toStrictEqual([
      MARK_COLOURS[1],
      MARK_COLOURS[1],
      MARK_COLOURS[1],
      MARK_COLOURS[1],
      undefined,
    ]);
    expect(byId(undo(s)).b.color).toBe("#ef4444");
  });

  it("gives the marks with a line the next weight, a highlight at least 0.03", () => {
    const m = byId(change(start(), nextMarkWeight(key)));
    expect([m.b.thickness, m.hl.thickness, m.step.thickness, m.t.thickness]).toStrictEqual([
      0.012,
      0.03,
      undefined,
      undefined,
    ]);
  });

  it("with nothing selected, steps the colour and weight the next drawn mark takes, and adds no undo step", () => {
    let s = editor();
    s = change(s, nextMarkColour(key));
    s = change(s, nextMarkColour(key));
    s = change(s, nextMarkWeight(key));
    expect([s.markColor, s.markWeight, s.past.length]).toStrictEqual([MARK_COLOURS[2], 0.012, 0]);
    s = change(s, holdTool("arrow"));
    const pressed = pointerDown(s, { x: 0.2, y: 0.2 }, { space, newId: counter(), tilted: false });
    const drawn = pointerUp(pointerMove(pressed.state, pressed.drag!, { x: 0.5, y: 0.5 }, space), pressed.drag);
    expect(activeParts(drawn)?.annotations[0]).toMatchObject({
      kind: "arrow",
      color: MARK_COLOURS[2],
      thickness: 0.012,
    });
  });
});

describe("picking a logo", () => {
  const file = (name: string, bytes: number) => [{ name, bytes, path: `/home/me/${name}`, token: "t" }];
  const deps = (over: Partial<LogoDeps>): LogoDeps => ({
    pick: async () => file("logo.png", 3),
    read: async () => new Uint8Array([1, 2, 3]).buffer,
    decodes: async () => true,
    ...over,
  });
  it.each([
    ["a small picture that decodes", {}, { url: "data:image/png;base64,AQID" }],
    ["the dialog cancelled", { pick: async () => [] }, null],
    ["a file reported over 512 KB", { pick: async () => file("big.png", 524_289) }, { note: LOGO_TOO_LARGE }],
    [
      "one exactly 512 KB",
      { pick: async () => file("edge.jpg", 524_288), read: async () => new ArrayBuffer(524_288) },
      "data:image/jpeg;base64,",
    ],
    [
      "bytes read over 512 KB though reported small",
      { read: async () => new ArrayBuffer(524_289) },
      { note: LOGO_TOO_LARGE },
    ],
    ["a file that cannot be read", { read: async () => Promise.reject(new Error("gone")) }, { note: LOGO_UNREAD }],
    ["the dialog failing", { pick: async () => Promise.reject(new Error("no portal")) }, { note: LOGO_UNREAD }],
    ["bytes that do not decode", { decodes: async () => false }, { note: LOGO_UNDECODABLE }],
    ["a file that is not a picture", { pick: async () => file("notes.txt", 3) }, { note: LOGO_UNDECODABLE }],
  ] as const)("%s", async (_, over, want) => {
    const got = await pickLogo(deps(over));
    if (typeof want === "string") expect((got as { url: string }).url.startsWith(want)).toBe(true);
    else expect(got).toStrictEqual(want);
  });
});

describe("the selection drawn over the editor's canvas", () => {
  /** A context that keeps what is stroked and filled, as rectangles in canvas units after its transform. */
  function recorder() {
    const drawn: { what: string; style: unknown; points: Point[] }[] = [];
    let m = [1, 0, 0, 1, 0, 0];
    const stack: number[][] = [];
    let path: Point[] = [];
    const at = (x: number, y: number) => ({
      x: Math.round((m[0] * x + m[2] * y + m[4]) * 100) / 100,
      y: Math.round((m[1] * x + m[3] * y + m[5]) * 100) / 100,
    });
    const times = (n: number[]) => {
      m = [
        m[0] * n[0] + m[2] * n[1],
        m[1] * n[0] + m[3] * n[1],
        m[0] * n[2] + m[2] * n[3],
        m[1] * n[2] + m[3] * n[3],
        m[0] * n[4] + m[2] * n[5] + m[4],
        m[1] * n[4] + m[3] * n[5] + m[5],
      ];
    };
    const rect = (x: number, y: number, w: number, h: number) => [
      at(x, y),
      at(x + w, y),
      at(x + w, y + h),
      at(x, y + h),
    ];
    const ctx = {
      strokeStyle: "",
      fillStyle: "",
      lineWidth: 1,
      save: () => stack.push([...m]),
      restore: () => (m = stack.pop()!),
      scale: (x: number, y: number) => times([x, 0, 0, y, 0, 0]),
      translate: (x: number, y: number) => times([1, 0, 0, 1, x, y]),
      rotate: (a: number) => times([Math.cos(a), Math.sin(a), -Math.sin(a), Math.cos(a), 0, 0]),
      transform: (...n: number[]) => times(n),
      setLineDash: () => undefined,
      beginPath: () => (path = []),
      moveTo: (x: number, y: number) => path.push(at(x, y)),
      lineTo: (x: number, y: number) => path.push(at(x, y)),
      closePath: () => undefined,
      stroke: () => drawn.push({ what: "line", style: ctx.strokeStyle, points: path }),
      strokeRect: (x: number, y: number, w: number, h: number) =>
        drawn.push({ what: "stroke", style: ctx.strokeStyle, points: rect(x, y, w, h) }),
      fillRect: (x: number, y: number, w: number, h: number) =>
        drawn.push({ what: "fill", style: ctx.fillStyle, points: rect(x, y, w, h) }),
    };
    return { ctx, drawn };
  }
  const look = { ...defaultLook(), screenshotScale: 100, paddingAll: 100, linkPadding: true, windowFrame: "none" };
  const layout = canvasLayout(1000, 500, look);
  const map = cardMap(layout, look, IDENTITY);

  it("a dashed box 3 px outside a turned shape's square, turned with it", () => {
    const { ctx, drawn } = recorder();
    const turned = shape("s", { x: 0.5, y: 0.5, size: 0.1, style: { rotation: 90 } });
    drawOverlay(ctx as never, { marks: [], shapes: [turned], card: false }, layout, map, space, 1, 1);
    const half = (0.1 * layout.canvasWidth) / 2 + 3;
    const cx = layout.canvasWidth / 2;
    const cy = layout.canvasHeight / 2;
    expect(drawn).toHaveLength(1);
    expect(drawn[0].style).toBe(SELECTION_COLOUR);
    const xs = drawn[0].points.map((p) => p.x);
    expect([Math.min(...xs), Math.max(...xs)]).toStrictEqual(
      [cx - half, cx + half].map((v) => Math.round(v * 100) / 100),
    );
    expect(drawn[0].points[0]).toStrictEqual({
      x: Math.round((cx + half) * 100) / 100,
      y: Math.round((cy - half) * 100) / 100,
    });
  });

  it("the selected card: its edges and a handle on each of its drawn corners, under the placement", () => {
    const placed = cardMap(layout, look, { offsetX: 0.1, offsetY: 0, scale: 0.5 });
    const { ctx, drawn } = recorder();
    drawOverlay(ctx as never, { marks: [], shapes: [], card: true }, layout, placed, space, 2, 2);
    const corners = cardCorners(layout, placed).map((c) => ({
      x: Math.round(c.x * 200) / 100,
      y: Math.round(c.y * 200) / 100,
    }));
    expect(drawn[0]).toMatchObject({ what: "line", points: corners });
    const handles = drawn.filter((d) => d.what === "fill");
    expect(handles.map((h) => h.style)).toStrictEqual(Array(4).fill("#ffffff"));
    // Each handle is centred on its corner, 9 screen pixels wide.
    handles.forEach((h, i) => {
      expect((h.points[0].x + h.points[2].x) / 2).toBeCloseTo(corners[i].x, 1);
      expect(h.points[2].x - h.points[0].x).toBeCloseTo(18, 1);
    });
  });

  it("nothing for a card with the backdrop off", () => {
    const bare = canvasLayout(1000, 500, { ...look, backdropEnabled: false });
    const { ctx, drawn } = recorder();
    drawOverlay(ctx as never, { marks: [], shapes: [], card: true }, bare, cardMap(bare, look, IDENTITY), space, 1, 1);
    expect(drawn).toHaveLength(0);
  });
});
