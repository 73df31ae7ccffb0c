// Drawing marks with a held tool on the stage over the real reducer and undo history: a pen stroke's
// points as fractions of the picture, each tool's mark at the playhead where it was dragged, one undo
// step per mark, and presses that draw nothing adding nothing.
import { useState } from "preact/hooks";
import { act } from "preact/test-utils";
import { afterEach, describe, expect, it } from "vitest";

import type { Rect } from "../../../assets/model/document";
import {
  dispatch as apply,
  endGesture as closeGesture,
  newHistory,
  undo,
  type Action,
  type History,
} from "../../../assets/studio/video";
import { ToolLayer } from "../../../assets/studio/video/ToolLayer";
import { stagePoint, type HeldTool } from "../../../assets/studio/video/markTools";
import { show, unmount } from "../../views/render";
import { clip, withLanes } from "./fixtures";

// The picture lands at (100, 50), 800 × 400 CSS pixels; the layer itself sits at the page's origin.
const PLACE: Rect = { x: 100, y: 50, width: 800, height: 400 };

describe("a pen stroke's points", () => {
  it.each([
    ["the picture's top left", [100, 50], { x: 0, y: 0 }],
    ["its middle", [500, 250], { x: 0.5, y: 0.5 }],
    ["a quarter across, three quarters down", [300, 350], { x: 0.25, y: 0.75 }],
    ["left of and above the picture: kept on its edge", [20, 10], { x: 0, y: 0 }],
    ["beyond its bottom right", [1200, 900], { x: 1, y: 1 }],
  ] as const)("%s", (_name, [x, y], point) => {
    expect(stagePoint(PLACE, x, y)).toEqual(point);
  });
});

let history: History;

afterEach(unmount);

function Harness({ playhead, tool }: { playhead: number; tool: HeldTool }) {
  const [h, setH] = useState(history);
  history = h;
  return (
    <ToolLayer
      tool={tool}
      doc={h.present}
      place={PLACE}
      playhead={playhead}
      dispatch={(action: Action) => setH((now) => apply(now, action))}
      endGesture={() => setH((now) => closeGesture(now))}
    />
  );
}

const layer = () => document.querySelector<HTMLElement>(".video-tool-layer")!;
async function pointer(type: string, x: number, y: number) {
  await act(async () => {
    layer().dispatchEvent(new PointerEvent(type, { bubbles: true, pointerId: 1, button: 0, clientX: x, clientY: y }));
  });
}
async function stroke(points: [number, number][]) {
  await pointer("pointerdown", ...points[0]);
  for (const p of points.slice(1)) await pointer("pointermove", ...p);
  await pointer("pointerup", ...points[points.length - 1]);
}

async function showTool(tool: HeldTool, playhead = 2000) {
  history = newHistory(withLanes(10_000, [[clip({ id: "c1", startMs: 0, durationMs: 10_000 })]]));
  await show(<Harness playhead={playhead} tool={tool} />);
}

describe("drawing with the pen on the stage", () => {
  async function showPen(playhead = 2000) {
    await showTool("pen", playhead);
  }

  it("shows its hint, the line while it is drawn, and adds it as one selected pen mark, one undo step", async () => {
    await showPen(2000);
    expect(layer().textContent).toContain("Draw freehand, for what is not a box");
    const steps = history.past.length;
    await pointer("pointerdown", 300, 350);
    await pointer("pointermove", 500, 250);
    expect(document.querySelector(".video-tool-drawing polyline")?.getAttribute("points")).toBe("200,300 400,200");
    await pointer("pointermove", 700, 150);
    await pointer("pointerup", 700, 150);
    const marks = history.present.annotations;
    expect(marks).toHaveLength(1);
    expect(marks[0]).toMatchObject({
      kind: "pen",
      startMs: 2000,
      endMs: 5000,
      points: [
        { x: 0.25, y: 0.75 },
        { x: 0.5, y: 0.5 },
        { x: 0.75, y: 0.25 },
      ],
    });
    expect(marks[0].x).toBeCloseTo(0.25, 9);
    expect(marks[0].width).toBeCloseTo(0.5, 9);
    expect(history.present.selectedAnnotationId).toBe(marks[0].id);
    expect(history.past.length).toBe(steps + 1);
    expect(undo(history).present.annotations).toEqual([]);
    // The drawn line is gone from the layer once it is a mark.
    expect(document.querySelector(".video-tool-drawing")).toBeNull();
  });

  it("two lines are two marks and two steps", async () => {
    await showPen();
    const steps = history.past.length;
    await stroke([
      [200, 100],
      [400, 100],
    ]);
    await stroke([
      [200, 300],
      [400, 300],
    ]);
    expect(history.present.annotations.map((m) => m.kind)).toEqual(["pen", "pen"]);
    expect(history.past.length).toBe(steps + 2);
  });

  it.each([
    ["a click", [[500, 250]]],
    [
      "a press that moves less than the smallest step",
      [
        [500, 250],
        [500.5, 250],
      ],
    ],
  ] as const)("%s adds nothing", async (_name, points) => {
    await showPen();
    const before = history;
    await stroke(points.map((p) => [p[0], p[1]] as [number, number]));
    expect(history.present.annotations).toEqual([]);
    expect(history.past.length).toBe(before.past.length);
  });

  it("a cancelled press (the pointer taken away) adds nothing", async () => {
    await showPen();
    await pointer("pointerdown", 200, 100);
    await pointer("pointermove", 400, 300);
    await pointer("pointercancel", 400, 300);
    expect(history.present.annotations).toEqual([]);
  });
});

// Each drag from (300, 150) to (500, 350) on the 800 × 400 picture at (100, 50): a quarter to three
// quarters across, a quarter to three quarters down.
describe("drawing each mark with its tool", () => {
  const rows: [HeldTool, string, Record<string, unknown>][] = [
    ["box", "Drag to draw a box", { x: 0.25, y: 0.25, width: 0.25, height: 0.5 }],
    ["ellipse", "Drag to draw an ellipse", { x: 0.25, y: 0.25, width: 0.25, height: 0.5 }],
    ["blur", "Drag to mark the area to blur", { x: 0.25, y: 0.25, width: 0.25, height: 0.5 }],
    ["spotlight", "Drag to place a spotlight", { x: 0.25, y: 0.25, width: 0.25, height: 0.5 }],
    // Round on the picture: 200 px across and down, the longer pull.
    ["magnify", "Drag to place a magnifier", { x: 0.25, y: 0.25, width: 0.25, height: 0.5, zoom: 2 }],
    ["arrow", "Drag to draw an arrow", { x: 0.25, y: 0.25, width: 0.25, height: 0.5, variant: "line" }],
    ["highlight", "Drag to highlight", { x: 0.25, y: 0.25, width: 0.25, height: 0.5 }],
  ];
  it.each(rows)("the %s tool: its hint, its mark where dragged, one undo step", async (tool, hint, placed) => {
    await showTool(tool, 4000);
    expect(layer().textContent).toContain(hint);
    const steps = history.past.length;
    await stroke([
      [300, 150],
      [400, 250],
      [500, 350],
    ]);
    const marks = history.present.annotations;
    expect(marks).toHaveLength(1);
    expect(marks[0]).toMatchObject({ kind: tool, startMs: 4000, endMs: 7000 });
    for (const [field, value] of Object.entries(placed))
      if (typeof value === "number") expect(marks[0][field]).toBeCloseTo(value, 9);
      else expect(marks[0][field]).toBe(value);
    expect(history.present.selectedAnnotationId).toBe(marks[0].id);
    expect(history.past.length).toBe(steps + 1);
    expect(undo(history).present.annotations).toEqual([]);
  });

  it("an arrow dragged up and left points back: its box keeps the press as its tail", async () => {
    await showTool("arrow");
    await stroke([
      [500, 350],
      [300, 150],
    ]);
    const [arrow] = history.present.annotations;
    expect([arrow.x, arrow.y, arrow.width, arrow.height].map((v) => Number(v).toFixed(2))).toEqual([
      "0.50",
      "0.75",
      "-0.25",
      "-0.50",
    ]);
  });

  it("a magnifier stays round on the picture however it is pulled", async () => {
    await showTool("magnify");
    await stroke([
      [300, 150],
      [340, 350],
    ]);
    const [glass] = history.present.annotations;
    // 200 px down is the longer pull: 200 px across too, a quarter of the 800 px width.
    expect(Number(glass.width) * PLACE.width).toBeCloseTo(Number(glass.height) * PLACE.height, 6);
    expect(Number(glass.width)).toBeCloseTo(0.25, 9);
  });

  it("the step tool places numbered steps where pressed, each one step, and says the next number", async () => {
    await showTool("step");
    expect(layer().textContent).toContain("Press to place step 1");
    await stroke([[500, 250]]);
    expect(layer().textContent).toContain("Press to place step 2");
    await stroke([[300, 150]]);
    const steps = history.present.annotations;
    expect(steps.map((m) => [m.kind, m.index, m.x, m.y])).toEqual([
      ["step", 1, 0.5, 0.5],
      ["step", 2, 0.25, 0.25],
    ]);
    expect(undo(history).present.annotations).toHaveLength(1);
  });

  it.each(["box", "arrow", "blur"] as const)("a click with the %s tool adds nothing", async (tool) => {
    await showTool(tool);
    const before = history.past.length;
    await stroke([
      [500, 250],
      [501, 250],
    ]);
    expect(history.present.annotations).toEqual([]);
    expect(history.past.length).toBe(before);
  });
});
