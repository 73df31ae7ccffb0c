// Drawing a pen mark on the stage over the real reducer and undo history: the stroke's points as
// fractions of the picture, the mark at the playhead with the box of its points, one undo step per line,
// and presses that draw no line adding nothing.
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
import { PenLayer } from "../../../assets/studio/video/PenLayer";
import { extendStroke, penMarkAt, PEN_HINT, strokePoint } from "../../../assets/studio/video/penStroke";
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
    expect(strokePoint(PLACE, x, y)).toEqual(point);
  });

  it("skips a point nearer the last one than the smallest step, keeps one beyond it", () => {
    const start = [{ x: 0.5, y: 0.5 }];
    expect(extendStroke(start, { x: 0.5015, y: 0.5 })).toBe(start);
    expect(extendStroke(start, { x: 0.503, y: 0.5 })).toEqual([...start, { x: 0.503, y: 0.5 }]);
  });

  it("a single point is no line; a line is a pen mark at the playhead with the box of its points", () => {
    expect(penMarkAt([{ x: 0.2, y: 0.2 }], 1000)).toBeNull();
    const action = penMarkAt(
      [
        { x: 0.2, y: 0.6 },
        { x: 0.5, y: 0.3 },
        { x: 0.7, y: 0.4 },
      ],
      2500,
    );
    expect(action).toMatchObject({ type: "ADD_ANNOTATION", kind: "pen", atMs: 2500 });
    if (action?.type !== "ADD_ANNOTATION") throw new Error("no mark");
    expect(action.rect!.x).toBeCloseTo(0.2, 9);
    expect(action.rect!.y).toBeCloseTo(0.3, 9);
    expect(action.rect!.width).toBeCloseTo(0.5, 9);
    expect(action.rect!.height).toBeCloseTo(0.3, 9);
  });
});

let history: History;

afterEach(unmount);

function Harness({ playhead }: { playhead: number }) {
  const [h, setH] = useState(history);
  history = h;
  return (
    <PenLayer
      place={PLACE}
      playhead={playhead}
      dispatch={(action: Action) => setH((now) => apply(now, action))}
      endGesture={() => setH((now) => closeGesture(now))}
    />
  );
}

const layer = () => document.querySelector<HTMLElement>(".video-pen-layer")!;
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

describe("drawing with the pen on the stage", () => {
  async function showPen(playhead = 2000) {
    history = newHistory(withLanes(10_000, [[clip({ id: "c1", startMs: 0, durationMs: 10_000 })]]));
    await show(<Harness playhead={playhead} />);
  }

  it("shows its hint, the line while it is drawn, and adds it as one selected pen mark, one undo step", async () => {
    await showPen(2000);
    expect(layer().textContent).toContain(PEN_HINT);
    const steps = history.past.length;
    await pointer("pointerdown", 300, 350);
    await pointer("pointermove", 500, 250);
    expect(document.querySelector(".video-pen-stroke polyline")?.getAttribute("points")).toBe("200,300 400,200");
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
    expect(document.querySelector(".video-pen-stroke")).toBeNull();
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
