// Positioning a zoom's area on the stage, over the real reducer and undo history: the rectangle where
// the zoom's area is, a drag moving the centre as one undo step, a click ending the positioning.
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
import { ZOOM_AREA_LABEL, ZoomAreaOverlay } from "../../../assets/studio/video/ZoomArea";
import { show, unmount } from "../../views/render";
import { clip, withLanes, zoom } from "./fixtures";

// The picture lands at (100, 50), 800 × 400 CSS pixels; the layer itself sits at the page's origin.
const PLACE: Rect = { x: 100, y: 50, width: 800, height: 400 };

let history: History;
/** Dispatches into the shown harness, as the editor would. */
let send: (action: Action) => void;

afterEach(unmount);

function Harness() {
  const [h, setH] = useState(history);
  history = h;
  send = (action) => setH((now) => apply(now, action));
  const editing = h.present.zooms.find((z) => z.id === h.present.editingZoomId);
  if (editing === undefined) return <p>not positioning</p>;
  return (
    <ZoomAreaOverlay
      zoom={editing}
      place={PLACE}
      dispatch={(action: Action) => setH((now) => apply(now, action))}
      endGesture={() => setH((now) => closeGesture(now))}
    />
  );
}

async function showPositioning(scale = 2) {
  const doc = withLanes(10_000, [[clip({ id: "c1", startMs: 0, durationMs: 10_000 })]], {
    zooms: [zoom("z1", 1000, 4000, { scale })],
  });
  history = closeGesture(apply(newHistory(doc), { type: "EDIT_ZOOM_AREA", id: "z1" }));
  await show(<Harness />);
}

const area = () => document.querySelector<HTMLElement>(`[aria-label="${ZOOM_AREA_LABEL}"]`);
const box = (el: HTMLElement) =>
  ["left", "top", "width", "height"].map((k) => parseFloat(el.style.getPropertyValue(k)));
const layer = () => document.querySelector<HTMLElement>(".video-zoom-area-layer")!;

async function pointer(target: Element, type: string, x: number, y: number) {
  await act(async () => {
    target.dispatchEvent(new PointerEvent(type, { bubbles: true, pointerId: 1, button: 0, clientX: x, clientY: y }));
  });
}
/** Presses on `target` at `from`, moves in steps to `to`, lets go there. */
async function drag(target: Element, from: [number, number], to: [number, number], steps = 5) {
  await pointer(target, "pointerdown", ...from);
  for (let i = 1; i <= steps; i++) {
    const f = i / steps;
    await pointer(layer(), "pointermove", from[0] + (to[0] - from[0]) * f, from[1] + (to[1] - from[1]) * f);
  }
  await pointer(layer(), "pointerup", ...to);
}
const centre = () => {
  const z = history.present.zooms.find((z) => z.id === "z1")!;
  return [z.cx, z.cy];
};

describe("positioning a zoom's area on the stage", () => {
  it("draws the zoomed area: the picture's half sizes over the scale, around the centre", async () => {
    await showPositioning(4);
    // Inside the picture's place: 800 / 4 × 400 / 4 around (400, 200).
    expect(box(area()!)).toEqual([300, 150, 200, 100]);
  });

  it("a drag moves the centre, the rectangle follows, and one undo puts it back", async () => {
    await showPositioning(2);
    const before = history.present;
    const steps = history.past.length;
    // The area is 400 × 200 in the place's middle: on the page (300..700, 150..350) + the place's origin.
    await drag(area()!, [600, 250], [680, 210]);
    expect(centre()).toEqual([0.6, 0.4]);
    expect(box(area()!)).toEqual([280, 60, 400, 200]);
    expect(history.present.editingZoomId).toBe("z1");
    expect(history.past.length).toBe(steps + 1);
    expect(undo(history).present.zooms).toEqual(before.zooms);
  });

  it("a second drag is a step of its own, and a drag past the edge stops the area at it", async () => {
    await showPositioning(2);
    const steps = history.past.length;
    await drag(area()!, [600, 250], [680, 250]);
    await drag(area()!, [680, 250], [2000, 2000]);
    expect(centre()).toEqual([0.75, 0.75]);
    expect(history.past.length).toBe(steps + 2);
    expect(undo(history).present.zooms[0].cx).toBeCloseTo(0.6, 9);
  });

  it.each([
    ["on the area", true],
    ["on the video outside it", false],
  ])("a click %s ends the positioning and changes nothing else", async (_where, onArea) => {
    await showPositioning(2);
    const steps = history.past.length;
    const target = onArea ? area()! : layer();
    const [x, y] = onArea ? [600, 250] : [150, 80];
    // A press that shakes by a pixel is still a click.
    await pointer(target, "pointerdown", x, y);
    await pointer(layer(), "pointermove", x + 1, y + 1);
    await pointer(layer(), "pointerup", x + 1, y + 1);
    expect(history.present.editingZoomId).toBeNull();
    expect(history.present.selectedZoomId).toBe("z1");
    expect(centre()).toEqual([0.5, 0.5]);
    expect(history.past.length).toBe(steps);
    expect(document.body.textContent).toContain("not positioning");
  });

  it("dragging on the video beside the area moves nothing and keeps positioning", async () => {
    await showPositioning(2);
    const steps = history.past.length;
    await drag(layer(), [150, 80], [400, 300]);
    expect(centre()).toEqual([0.5, 0.5]);
    expect(history.present.editingZoomId).toBe("z1");
    expect(history.past.length).toBe(steps);
  });
});

describe("nudging a zoom's area with the arrow keys", () => {
  async function key(
    type: "keydown" | "keyup",
    key: string,
    extra: KeyboardEventInit = {},
    target: EventTarget = window,
  ) {
    const event = new KeyboardEvent(type, { key, bubbles: true, cancelable: true, ...extra });
    await act(async () => void target.dispatchEvent(event));
    return event;
  }
  /** Presses `key` (held for `repeats` more presses) and lets it go. */
  async function nudge(name: string, extra: KeyboardEventInit = {}, repeats = 0) {
    const first = await key("keydown", name, extra);
    for (let i = 0; i < repeats; i++) await key("keydown", name, { ...extra, repeat: true });
    await key("keyup", name, extra);
    return first;
  }

  // The place is 800 × 400: a pixel is 1/800 of its width and 1/400 of its height.
  it.each([
    ["ArrowRight", {}, [0.5 + 1 / 800, 0.5]],
    ["ArrowLeft", {}, [0.5 - 1 / 800, 0.5]],
    ["ArrowUp", {}, [0.5, 0.5 - 1 / 400]],
    ["ArrowDown", {}, [0.5, 0.5 + 1 / 400]],
    ["ArrowRight", { shiftKey: true }, [0.5 + 10 / 800, 0.5]],
    ["ArrowDown", { shiftKey: true }, [0.5, 0.5 + 10 / 400]],
  ] as const)("%s %o moves the centre by its step, taken from the editor", async (name, extra, to) => {
    await showPositioning(2);
    const pressed = await nudge(name, extra);
    expect(centre()[0]).toBeCloseTo(to[0], 9);
    expect(centre()[1]).toBeCloseTo(to[1], 9);
    // The editor's own arrows (the playhead) leave a handled press alone.
    expect(pressed.defaultPrevented).toBe(true);
  });

  it("a held key and a second arrow with it make one undo step, the next press another", async () => {
    await showPositioning(2);
    const steps = history.past.length;
    await key("keydown", "ArrowRight", { shiftKey: true });
    for (let i = 0; i < 4; i++) await key("keydown", "ArrowRight", { shiftKey: true, repeat: true });
    await key("keydown", "ArrowDown");
    await key("keyup", "ArrowRight");
    await key("keydown", "ArrowDown", { repeat: true });
    await key("keyup", "ArrowDown");
    expect(centre()[0]).toBeCloseTo(0.5 + 50 / 800, 9);
    expect(centre()[1]).toBeCloseTo(0.5 + 2 / 400, 9);
    expect(history.past.length).toBe(steps + 1);
    expect(undo(history).present.zooms[0]).toMatchObject({ cx: 0.5, cy: 0.5 });
    await nudge("ArrowLeft");
    expect(history.past.length).toBe(steps + 2);
    expect(undo(history).present.zooms[0].cx).toBeCloseTo(0.5 + 50 / 800, 9);
  });

  it("stops the area at the edge, where the centre is 1/(2 × scale) in", async () => {
    await showPositioning(2);
    await nudge("ArrowLeft", { shiftKey: true }, 40);
    expect(centre()).toEqual([0.25, 0.5]);
    // Against the edge a press changes nothing and makes no step.
    const steps = history.past.length;
    await nudge("ArrowLeft");
    expect(history.past.length).toBe(steps);
  });

  it("leaves Ctrl and Alt arrows, and arrows in a field or on a slider, to the page", async () => {
    await showPositioning(2);
    const field = document.body.appendChild(document.createElement("input"));
    const range = document.body.appendChild(Object.assign(document.createElement("input"), { type: "range" }));
    const pressed = [
      await key("keydown", "ArrowRight", { ctrlKey: true }),
      await key("keydown", "ArrowRight", { altKey: true }),
      await key("keydown", "ArrowRight", {}, field),
      await key("keydown", "ArrowRight", {}, range),
    ];
    expect(pressed.map((e) => e.defaultPrevented)).toEqual([false, false, false, false]);
    expect(centre()).toEqual([0.5, 0.5]);
    field.remove();
    range.remove();
  });

  it("positioning ended while a key is held still closes the nudges' step", async () => {
    await showPositioning(2);
    const steps = history.past.length;
    await key("keydown", "ArrowUp");
    await act(async () => send({ type: "EDIT_ZOOM_AREA", id: null }));
    expect(document.body.textContent).toContain("not positioning");
    // The next change is a step of its own, not folded into the nudge.
    await act(async () => send({ type: "UPDATE_ZOOM", id: "z1", changes: { cx: 0.3 } }));
    expect(history.past.length).toBe(steps + 2);
  });
});
