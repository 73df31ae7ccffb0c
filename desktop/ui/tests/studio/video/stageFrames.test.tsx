// When the video editor's stage draws: on animation frames while the preview plays and for a moment
// after something it shows changed, and not at all while nothing does (an idle editor kept a core busy
// redrawing the same picture). Each draw measures the canvas's box and sizes the canvas to it, so the
// draws are counted there and the canvas's size tells whether the picture followed its box.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { media } from "../../../assets/runtime/os";
import { ComposedStage } from "../../../assets/studio/video/Stage";
import { show, unmount } from "../../views/render";
import { clip, withLanes } from "./fixtures";

const doc = withLanes(10_000, [[clip({ id: "a", startMs: 0, durationMs: 10_000 })]], {
  frameWidth: 1280,
  frameHeight: 720,
});

let box = { width: 800, height: 450 };
let draws = 0;
/** The stage's box observers, called the way the web view calls them after a layout change. */
const observers: (() => void)[] = [];

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame", "performance", "setTimeout"] });
  vi.spyOn(media, "read").mockResolvedValue(null);
  box = { width: 800, height: 450 };
  draws = 0;
  observers.length = 0;
  vi.spyOn(HTMLCanvasElement.prototype, "getBoundingClientRect").mockImplementation(() => {
    draws++;
    return { x: 0, y: 0, left: 0, top: 0, ...box, right: box.width, bottom: box.height, toJSON: () => box };
  });
  vi.stubGlobal(
    "ResizeObserver",
    class {
      constructor(private readonly callback: () => void) {}
      observe() {
        observers.push(this.callback);
      }
      disconnect() {
        observers.splice(observers.indexOf(this.callback), 1);
      }
    },
  );
});
afterEach(() => {
  unmount();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const stage = (playing: boolean) => (
  <div>
    <div class="video-stage" />
    <ComposedStage doc={doc} playhead={2_000} playing={playing} />
  </div>
);
const canvas = () => document.querySelector<HTMLCanvasElement>("canvas.video-compose")!;
/** Draws over the next `ms` of animation frames. */
function drawsOver(ms: number): number {
  const before = draws;
  vi.advanceTimersByTime(ms);
  return draws - before;
}

describe("the stage's drawing", () => {
  it("draws after opening, then stops while nothing changes", async () => {
    await show(stage(false));
    expect(drawsOver(500)).toBeGreaterThan(0);
    vi.advanceTimersByTime(2_000);
    expect(drawsOver(10_000)).toBe(0);
    expect([canvas().width, canvas().height]).toEqual([800, 450]);
  });

  it("draws on every frame while playing, and stops a moment after the pause", async () => {
    await show(stage(true));
    vi.advanceTimersByTime(2_000);
    expect(drawsOver(1_000)).toBeGreaterThan(40);
    await show(stage(false));
    vi.advanceTimersByTime(2_000);
    expect(drawsOver(10_000)).toBe(0);
  });

  it("draws again at the new size when its box changes with the window the same size", async () => {
    await show(stage(false));
    vi.advanceTimersByTime(3_000);
    // A bar opens under the stage: its box shrinks, and the web view tells the box's observers.
    box = { width: 720, height: 405 };
    for (const observer of [...observers]) observer();
    expect(drawsOver(100)).toBeGreaterThan(0);
    expect([canvas().width, canvas().height]).toEqual([720, 405]);
    vi.advanceTimersByTime(2_000);
    expect(drawsOver(10_000)).toBe(0);
  });

  it("wakes for a frame its video decoded after a seek", async () => {
    await show(stage(false));
    vi.advanceTimersByTime(3_000);
    document.querySelector(".video-stage")!.appendChild(document.createElement("video"));
    document.querySelector("video")!.dispatchEvent(new Event("seeked"));
    expect(drawsOver(100)).toBeGreaterThan(0);
  });
});
