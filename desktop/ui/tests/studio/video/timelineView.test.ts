// How the timeline is shown, as a table of events over a view: the height kept in its range whatever
// the storage held or the person did, the tracks' width beside the lane heads, the zoom's steps and
// limits, and the growth a drag past the end leaves; and the scale all of them give a 10 s project.
import { describe, expect, it } from "vitest";

import {
  FIRST_VIEW,
  timelineView,
  viewScale,
  type TimelineView,
  type ViewEvent,
} from "../../../assets/studio/video/timelineView";
import { clip, withLanes } from "./fixtures";

describe("the timeline's view", () => {
  const rows: [string, Partial<TimelineView>, ViewEvent, Partial<TimelineView> | "same"][] = [
    ["a stored height is taken", {}, { kind: "storedHeight", value: 400 }, { height: 400 }],
    ["a stored height past the top is kept at 620", {}, { kind: "storedHeight", value: 5000 }, { height: 620 }],
    ["a stored height under the floor is kept at 120", {}, { kind: "storedHeight", value: 30 }, { height: 120 }],
    ["nothing stored is the default 260", { height: 400 }, { kind: "storedHeight", value: undefined }, { height: 260 }],
    ["a stored text is not a height", { height: 400 }, { kind: "storedHeight", value: "300" }, { height: 260 }],
    ["Up on the handle grows it by 24", { height: 260 }, { kind: "heightKey", key: "ArrowUp" }, { height: 284 }],
    ["Down shrinks it by 24", { height: 260 }, { kind: "heightKey", key: "ArrowDown" }, { height: 236 }],
    ["Up at the top changes nothing", { height: 620 }, { kind: "heightKey", key: "ArrowUp" }, "same"],
    ["dragging the handle up grows it", { height: 260 }, { kind: "dragHeight", from: 260, upPx: 90 }, { height: 350 }],
    [
      "dragged far down it stops at 120",
      { height: 260 },
      { kind: "dragHeight", from: 260, upPx: -900 },
      { height: 120 },
    ],
    ["the tracks are the width beside the heads", {}, { kind: "measured", clientWidth: 1272 }, { width: 1200 }],
    ["a narrow window still gives 100 px of tracks", {}, { kind: "measured", clientWidth: 90 }, { width: 100 }],
    ["the same width is the same view", { width: 1200 }, { kind: "measured", clientWidth: 1272 }, "same"],
    ["zooming in is a step and a half", { zoom: 1 }, { kind: "zoom", direction: 1 }, { zoom: 1.5 }],
    ["zooming out from 1.5 is back to the whole view", { zoom: 1.5 }, { kind: "zoom", direction: -1 }, { zoom: 1 }],
    ["the whole view does not zoom out further", { zoom: 1 }, { kind: "zoom", direction: -1 }, "same"],
    ["zooming in stops at 64", { zoom: 60 }, { kind: "zoom", direction: 1 }, { zoom: 64 }],
    ["at 64 it zooms in no further", { zoom: 64 }, { kind: "zoom", direction: 1 }, "same"],
    ["a drag past the end grows the view", { grown: 1 }, { kind: "grow", by: (g) => g * 1.25 }, { grown: 1.25 }],
  ];
  it.each(rows)("%s", (_name, from, event, to) => {
    const view = { ...FIRST_VIEW, ...from };
    const next = timelineView(view, event);
    if (to === "same") expect(next).toBe(view);
    else expect(next).toEqual({ ...view, ...to });
  });

  it("spans the project's view length at 1200 px, and 1.5 to the fourth times finer four steps in", () => {
    const doc = withLanes(300_000, [[clip({ id: "c1", startMs: 0, durationMs: 300_000 })]]);
    const view = timelineView({ ...FIRST_VIEW }, { kind: "measured", clientWidth: 1272 });
    const { viewMs, pxPerMs } = viewScale(view, doc);
    expect(viewMs * pxPerMs).toBeCloseTo(1200, 6);
    const zoomed = [1, 1, 1, 1].reduce((v) => timelineView(v, { kind: "zoom", direction: 1 }), view);
    expect(viewScale(zoomed, doc).pxPerMs / pxPerMs).toBeCloseTo(1.5 ** 4, 9);
  });
});
