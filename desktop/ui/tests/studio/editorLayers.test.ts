import { describe, expect, it } from "vitest";

import { canvasLayout, cardMap, IDENTITY } from "../../assets/picture/layout";
import { defaultLook } from "../../assets/studio/document/look";
import { drawnLive, markDeviceBox, markRoom, splitMarks } from "../../assets/studio/editor/layers";

describe("which marks the editor keeps as bitmaps", () => {
  it("splits the marks drawn over the picture layers from those under them, in order", () => {
    const marks = [
      { id: "a", kind: "box" },
      { id: "b", kind: "box", placement: "behind" },
      { id: "c", type: "text" },
      { id: "d", kind: "arrow", placement: "behind_subject" },
      { id: "e", kind: "blur", placement: "above" },
    ];
    const { above, under } = splitMarks(marks);
    expect(above.map((m) => m.id)).toStrictEqual(["a", "c", "e"]);
    expect(under.map((m) => m.id)).toStrictEqual(["b", "d"]);
  });

  it.each([
    [{ kind: "blur" }, true],
    [{ kind: "spotlight" }, false],
    [{ kind: "magnify" }, false],
    [{ type: "text", kind: "blur" }, false],
  ])("%j reads what lies under it: %s", (mark, live) => {
    expect(drawnLive(mark)).toBe(live);
  });
});

describe("how far a mark paints past its bounds", () => {
  const s = 1000;
  it.each([
    ["a thin box: its line", { kind: "box", thickness: 0.006 }, 6 + 4],
    ["an arrow: six line widths for its head", { kind: "arrow", thickness: 0.006 }, 36 + 4],
    ["a highlight: at least 0.03 thick", { kind: "highlight", thickness: 0.01 }, 30 + 4],
    ["a step: its disc's least radius", { kind: "step", thickness: 0.006 }, 6 + 10 + 4],
    [
      "a shadowed box: 1.5 blurs and the offset",
      { kind: "box", thickness: 0.006, style: { shadowBlur: 0.02, shadowOffsetY: 0.01 } },
      6 + 30 + 10 + 4,
    ],
    ["a magnifier: its own shadow", { kind: "magnify", thickness: 0.006 }, 6 + 21 + 4],
  ])("%s", (_, mark, room) => {
    expect(markRoom(mark, s, 1)).toBeCloseTo(room, 9);
  });

  it("a text's room grows with its font, shadow and outline, in canvas units", () => {
    const plain = markRoom({ type: "text", fontSize: 40 }, s, 1);
    expect(markRoom({ type: "text", fontSize: 80 }, s, 1)).toBeGreaterThan(plain);
    expect(markRoom({ type: "text", fontSize: 40, shadow: { blur: 100 } }, s, 1)).toBeGreaterThan(plain);
    expect(markRoom({ type: "text", fontSize: 40, strokeWidth: 30 }, s, 1)).toBeGreaterThan(plain);
    expect(markRoom({ type: "text", fontSize: 40 }, s, 2)).toBeCloseTo(2 * plain - 4, 9);
  });

  it("a mark's bitmap covers its bounds and room on the device canvas, cut to the canvas", () => {
    const look = defaultLook();
    const layout = canvasLayout(1000, 500, look);
    const map = cardMap(layout, look, IDENTITY);
    const space = { width: 1000, height: 500 };
    const box = markDeviceBox({ id: "b", kind: "box", x: 0.5, y: 0.5, width: 0.1, height: 0.1 }, layout, map, space, 2);
    const room = markRoom({ kind: "box" }, Math.min(layout.contentWidth, layout.contentHeight), 1);
    expect(box.x).toBe(Math.floor((layout.contentX + 0.5 * layout.contentWidth - room) * 2));
    expect(box.width).toBeGreaterThanOrEqual(Math.round((0.1 * layout.contentWidth + 2 * room) * 2));
    const corner = markDeviceBox(
      { id: "c", kind: "box", x: -0.5, y: -0.5, width: 0.2, height: 0.2 },
      layout,
      map,
      space,
      2,
    );
    expect([corner.x, corner.y]).toStrictEqual([0, 0]);
  });
});
