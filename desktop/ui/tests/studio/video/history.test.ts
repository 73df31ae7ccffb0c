import { describe, expect, it } from "vitest";

import {
  cancelGesture,
  clearHistory,
  clearHistoryButtonTitle,
  dispatch,
  endGesture,
  newHistory,
  redo,
  restoreHistory,
  undo,
  type Action,
  type History,
} from "../../../assets/studio/video";
import { everything, REC, recording, zoom } from "./fixtures";

const run = (history: History, actions: Action[]) => actions.reduce((h, a) => dispatch(h, a), history);
const drags = (from: number, count: number): Action[] =>
  Array.from({ length: count }, (_, i) => ({ type: "RESIZE_ZOOM", id: "z1", edge: "end", ms: from + i * 100 }));
const start = () => newHistory(everything());

describe("undo steps", () => {
  it("ten drags of one zoom edge without a gesture end undo in one step", () => {
    const dragged = run(start(), drags(4000, 10));
    expect(dragged.past).toHaveLength(1);
    expect(undo(dragged).present).toEqual(start().present);
  });

  it("a gesture end splits the drags into two steps", () => {
    const first = run(start(), drags(4000, 5));
    const second = run(endGesture(first), drags(6000, 5));
    expect(second.past).toHaveLength(2);
    expect(undo(second).present.zooms[0].endMs).toBe(4400);
    expect(undo(undo(second)).present).toEqual(start().present);
  });

  it("a gesture of another kind starts a new step", () => {
    const h = run(start(), [...drags(4000, 3), { type: "MOVE_ZOOM", id: "z1", deltaMs: 100 }, ...drags(6000, 2)]);
    expect(h.past).toHaveLength(3);
  });

  it("repeats of actions that are not gestures each make a step", () => {
    const h = run(start(), [{ type: "ADD_LANE" }, { type: "ADD_LANE" }]);
    expect(h.past).toHaveLength(2);
  });

  it.each<[string, Action]>([
    ["selecting", { type: "SELECT_ZOOM", id: "z1" }],
    ["positioning a zoom's area", { type: "EDIT_ZOOM_AREA", id: "z1" }],
    ["clearing the selection", { type: "CLEAR_SELECTION" }],
    ["measuring black bars", { type: "SET_LETTERBOX", bars: { top: 4, right: 0, bottom: 4, left: 0 } }],
    ["learning of a camera track", { type: "SET_HAS_WEBCAM", hasWebcam: true }],
    ["learning the length", { type: "SET_DURATION", durationMs: 11_000, frameWidth: 1920, frameHeight: 1080 }],
    ["loading", { type: "LOAD", state: recording(3000) }],
  ])("%s changes the document without a step", (_name, action) => {
    const h = dispatch(start(), action);
    expect(h.present).not.toBe(start().present);
    expect(h.past).toHaveLength(0);
  });

  it("an action that changes nothing leaves the history as it is", () => {
    const h = start();
    expect(dispatch(h, { type: "DELETE_ZOOM", id: "nope" })).toBe(h);
  });

  it("the 51st change drops the oldest step", () => {
    const speeds = Array.from({ length: 51 }, (_, i): Action => ({
      type: "SET_PROJECT_SPEED",
      speed: 0.25 + i * 0.05,
    }));
    const h = run(start(), speeds);
    expect(h.past).toHaveLength(50);
    expect(h.past[0].speed).toBe(0.25);
    expect(h.past[49].speed).toBeCloseTo(0.25 + 49 * 0.05);
  });

  it("redo mirrors undo, and a new change forgets what could be redone", () => {
    const h = run(start(), [
      { type: "TOGGLE_STYLE", enabled: true },
      { type: "TOGGLE_ZOOM", enabled: false },
    ]);
    const back = undo(undo(h));
    expect([back.present.styleEnabled, back.present.zoomEnabled, back.future.length]).toEqual([false, true, 2]);
    const again = redo(back);
    expect([again.present.styleEnabled, again.present.zoomEnabled, again.future.length]).toEqual([true, true, 1]);
    expect(dispatch(again, { type: "ADD_LANE" }).future).toEqual([]);
    expect(undo(newHistory(recording()))).toEqual(newHistory(recording()));
  });
});

describe("cancelling a gesture", () => {
  it("puts back the document from before the drag and forgets its step", () => {
    const dragging = run(dispatch(start(), { type: "ADD_LANE", id: "lane-x" }), drags(4000, 4));
    const cancelled = cancelGesture(dragging);
    expect(cancelled.present.zooms).toEqual(start().present.zooms);
    expect(cancelled.present.lanes.map((l) => l.id)).toContain("lane-x");
    expect(cancelled.past).toHaveLength(1);
  });

  it("does nothing once the gesture has ended or when the last step was not a gesture", () => {
    const ended = endGesture(run(start(), drags(4000, 2)));
    expect(cancelGesture(ended)).toBe(ended);
    const added = dispatch(start(), { type: "ADD_LANE" });
    expect(cancelGesture(added)).toBe(added);
  });
});

describe("a document taken from the history", () => {
  it("keeps the open recording's length, frame size, camera track and source", () => {
    const old = { ...everything(), zooms: [zoom("old", 0, 1000)] };
    const h = dispatch(newHistory(old), { type: "TOGGLE_STYLE", enabled: true });
    const probed = run(h, [
      { type: "SET_DURATION", durationMs: 10_040, frameWidth: 1280, frameHeight: 720 },
      { type: "SET_HAS_WEBCAM", hasWebcam: true },
    ]);
    const back = undo(probed).present;
    expect([back.durationMs, back.frameWidth, back.frameHeight, back.hasWebcam]).toEqual([10_040, 1280, 720, true]);
    expect(back.sources[REC]).toEqual(probed.present.sources[REC]);
    expect(back.styleEnabled).toBe(false);
  });

  it("keeps event sounds marked as added when either side has them", () => {
    const h = dispatch(start(), { type: "ADD_EVENT_AUDIO", clips: [] });
    expect(undo(h).present.eventSoundsGenerated).toBe(true);
  });
});

describe("saved history", () => {
  const docs = (n: number) => Array.from({ length: n }, (_, i) => ({ ...recording(), trimStartMs: i }));

  it("is restored with the newest 50 steps back and the first 50 forward", () => {
    const h = restoreHistory(start(), { past: docs(60), future: docs(70) });
    expect([h.past.length, h.past[0].trimStartMs, h.future.length, h.future[49].trimStartMs]).toEqual([50, 10, 50, 49]);
  });

  it("is forgotten on request, the document staying as it is", () => {
    const h = run(start(), [{ type: "ADD_LANE" }, { type: "ADD_LANE" }]);
    const cleared = clearHistory(undo(h));
    expect([cleared.past.length, cleared.future.length, cleared.present]).toEqual([0, 0, undo(h).present]);
    expect(clearHistory(cleared)).toBe(cleared);
  });

  it.each([
    [0, 0, "No edit history to clear"],
    [1, 0, "Forget 1 undo/redo step. Your edits stay as they are."],
    [2, 1, "Forget 3 undo/redo steps. Your edits stay as they are."],
  ])("with %i back and %i forward the clear button reads %s", (past, future, title) => {
    expect(clearHistoryButtonTitle({ ...start(), past: docs(past), future: docs(future) })).toBe(title);
  });
});
