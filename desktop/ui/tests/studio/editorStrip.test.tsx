import { afterEach, describe, expect, it } from "vitest";

import { dropIndex, DRAG_START_PX, FramesStrip, type StripFrame } from "../../assets/studio/editor/strip";
import { all, settleView, show, unmount } from "../views/render";

describe("where a frame dragged along the strip lands", () => {
  // Four frames 100 px apart, centres at 50, 150, 250, 350.
  const centres = [50, 150, 250, 350];
  it.each([
    { from: 0, x: 40, to: 0, why: "not past its own place" },
    { from: 0, x: 160, to: 1, why: "past the second frame's centre" },
    { from: 0, x: 999, to: 3, why: "past the end: last" },
    { from: 3, x: 0, to: 0, why: "before the start: first" },
    { from: 3, x: 240, to: 2, why: "just short of the third frame's centre" },
    { from: 2, x: 250, to: 2, why: "on its own centre: stays" },
    { from: 1, x: 149, to: 1, why: "its own centre does not count" },
  ])("from $from at x $x → $to ($why)", ({ from, x, to }) => {
    expect(dropIndex(centres, x, from)).toBe(to);
  });
});

describe("dragging a frame in the strip", () => {
  afterEach(() => unmount());

  const frames: StripFrame[] = ["a", "b", "c"].map((key) => ({ key, label: key, thumbnail: null }));

  async function strip() {
    const shown: number[] = [];
    const moved: [number, number][] = [];
    await show(
      <FramesStrip
        frames={frames}
        active={0}
        onShow={(i) => shown.push(i)}
        onDuplicate={() => undefined}
        onMove={(from, to) => moved.push([from, to])}
      />,
    );
    // happy-dom lays nothing out: each frame 100 px wide from x 0.
    document.querySelectorAll(".picture-strip-frame").forEach((item, i) => {
      item.getBoundingClientRect = () => ({ left: i * 100, width: 100 }) as DOMRect;
    });
    const buttons = all("button").filter((b) => b.classList.contains("picture-strip-show"));
    return { shown, moved, buttons };
  }

  const pointer = (target: HTMLElement, type: string, clientX: number) =>
    target.dispatchEvent(new PointerEvent(type, { bubbles: true, pointerId: 1, button: 0, clientX }));

  it("moves the frame to where it is let go, and the click that ends the drag shows nothing", async () => {
    const { shown, moved, buttons } = await strip();
    const first = buttons[0];
    pointer(first, "pointerdown", 50);
    pointer(first, "pointermove", 260);
    await settleView();
    expect(document.querySelector(".picture-strip-dragged")?.textContent).toContain("a");
    expect(document.querySelector(".picture-strip-after")?.textContent).toContain("c");
    pointer(first, "pointerup", 260);
    first.dispatchEvent(new MouseEvent("click", { bubbles: true, detail: 1 }));
    await settleView();
    expect(moved).toStrictEqual([[0, 2]]);
    expect(shown).toStrictEqual([]);
    expect(document.querySelector(".picture-strip-dragged")).toBeNull();
    // The next plain click is a click again.
    pointer(first, "pointerdown", 50);
    pointer(first, "pointerup", 50);
    first.dispatchEvent(new MouseEvent("click", { bubbles: true, detail: 1 }));
    expect(shown).toStrictEqual([0]);
  });

  it("takes a small wobble as a click, and a cancelled drag moves nothing", async () => {
    const { shown, moved, buttons } = await strip();
    const second = buttons[1];
    pointer(second, "pointerdown", 150);
    pointer(second, "pointermove", 150 + DRAG_START_PX - 1);
    pointer(second, "pointerup", 150 + DRAG_START_PX - 1);
    second.dispatchEvent(new MouseEvent("click", { bubbles: true, detail: 1 }));
    expect(shown).toStrictEqual([1]);
    pointer(second, "pointerdown", 150);
    pointer(second, "pointermove", 20);
    pointer(second, "pointercancel", 20);
    await settleView();
    expect(moved).toStrictEqual([]);
    // A key's click (no pointer) shows the frame even right after a drag.
    second.dispatchEvent(new MouseEvent("click", { bubbles: true, detail: 0 }));
    expect(shown).toStrictEqual([1, 1]);
  });
});

describe("a frame's own buttons", () => {
  afterEach(() => unmount());

  it("each shows a drawn icon, not a character the interface fonts may lack", async () => {
    await show(
      <FramesStrip
        frames={[{ key: "a", label: "Quarterly planning board", thumbnail: null }]}
        active={0}
        onShow={() => undefined}
        onDuplicate={() => undefined}
        onCrop={() => undefined}
        onDelete={() => undefined}
        onMove={() => undefined}
      />,
    );
    await settleView();
    const actions = all("button").filter((b) => b.classList.contains("picture-strip-action"));
    expect(actions.map((b) => b.getAttribute("aria-label"))).toStrictEqual([
      "Duplicate Quarterly planning board",
      "Crop Quarterly planning board",
      "Delete Quarterly planning board",
    ]);
    for (const button of actions) {
      expect(button.querySelector("svg")).not.toBeNull();
      expect(button.textContent?.trim()).toBe("");
    }
  });
});
