// The timeline's items are buttons: Enter or Space on a focused clip, zoom or text (and an assistive
// tool's activate, which clicks) selects it the way a press of the pointer does. They selected only on a
// pointer press, so from the keyboard the clip's transition library could never be reached.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "preact/test-utils";

import type { Action } from "../../../assets/studio/video";
import { Timeline } from "../../../assets/studio/video/Timeline";
import { installFakeCore, removeFakeCore } from "../../capture/fakeCore";
import { one, show, unmount } from "../../views/render";
import { clip, withLanes, zoom } from "./fixtures";

const doc = withLanes(10_000, [[clip({ id: "c1", startMs: 0, durationMs: 10_000 })]], {
  zooms: [zoom("z1", 2_000, 4_000)],
});
let actions: Action[] = [];
let gestures = 0;

beforeEach(() => {
  installFakeCore("studio");
  actions = [];
  gestures = 0;
});
afterEach(() => {
  unmount();
  removeFakeCore();
  vi.restoreAllMocks();
});

const timeline = () => (
  <Timeline
    recordingId="rec1"
    doc={doc}
    playhead={0}
    dispatch={(action) => actions.push(action)}
    endGesture={() => gestures++}
    cancelGesture={() => undefined}
    onSeek={() => undefined}
  />
);
/** A click as Enter or Space on a focused button makes it, with no pointer before it. */
const keyClick = async (el: HTMLElement) =>
  act(() => {
    el.dispatchEvent(new MouseEvent("click", { bubbles: true, detail: 0 }));
  });

describe("selecting timeline items without a pointer", () => {
  it.each([
    ["a clip", /^Recording 0:00\.0–0:10\.0/, { type: "SELECT_CLIP", clipId: "c1" }],
    ["a zoom", /0:02\.0–0:04\.0$/, { type: "SELECT_ZOOM", id: "z1" }],
  ])("selects %s, as one gesture", async (_, name, selected) => {
    await show(timeline());
    await keyClick(one("button", name));
    expect(actions).toEqual([selected]);
    expect(gestures).toBe(1);
  });

  it("leaves a pointer's click to its press: one selection, not two", async () => {
    await show(timeline());
    await act(() => {
      one("button", /^Recording 0:00\.0–0:10\.0/).dispatchEvent(new MouseEvent("click", { bubbles: true, detail: 1 }));
    });
    expect(actions).toEqual([]);
  });
});
