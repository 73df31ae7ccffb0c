// The transition library's preview asks for animation frames only while a person can see it: on screen
// in the panels and with the page shown. Scrolled out of the panels, behind a hidden page or gone with
// the gallery (no clip selected), it costs nothing; shown, it is one loop (an open gallery kept a loop
// running however far the panels were scrolled).
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "preact/test-utils";

import { TransitionGallery } from "../../../assets/studio/video/TransitionGallery";
import { show, unmount } from "../../views/render";
import { FakeContext } from "./fakeCanvas";
import { clip, withLanes } from "./fixtures";

/** The frames asked for and not yet run or cancelled. */
const pending = new Map<number, FrameRequestCallback>();
let nextId = 1;
let drawn = 0;
let clock = 0;
/** The preview's visibility observers, told the way the web view tells them. */
const observers = new Set<{ tell: (isIntersecting: boolean) => void }>();
let hidden = false;

beforeEach(() => {
  pending.clear();
  observers.clear();
  hidden = false;
  drawn = 0;
  vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => {
    pending.set(nextId, callback);
    return nextId++;
  });
  vi.stubGlobal("cancelAnimationFrame", (id: number) => pending.delete(id));
  // The sample backdrop is drawn on a page canvas too, so every canvas gets the recording context.
  vi.stubGlobal("OffscreenCanvas", undefined);
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(() => {
    // Each frame of the preview starts by clearing the canvas: the clears count its frames.
    return Object.assign(new FakeContext(240, 135), {
      clearRect: () => drawn++,
    }) as unknown as RenderingContext;
  });
  vi.spyOn(document, "visibilityState", "get").mockImplementation(() => (hidden ? "hidden" : "visible"));
  vi.stubGlobal(
    "IntersectionObserver",
    class {
      private readonly entry;
      constructor(callback: IntersectionObserverCallback) {
        this.entry = {
          tell: (isIntersecting: boolean) =>
            callback([{ isIntersecting } as IntersectionObserverEntry], this as unknown as IntersectionObserver),
        };
      }
      observe() {
        observers.add(this.entry);
      }
      unobserve() {
        observers.delete(this.entry);
      }
      disconnect() {
        observers.delete(this.entry);
      }
    },
  );
});
afterEach(() => {
  unmount();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

/** Runs the frames asked for, `count` times over, 16 ms apart as a 60 Hz screen's; answers how many were pending each time. */
function runFrames(count: number): number[] {
  const seen: number[] = [];
  for (let i = 0; i < count; i++) {
    const now = [...pending.values()];
    seen.push(now.length);
    pending.clear();
    clock += 16;
    now.forEach((callback) => callback(clock));
  }
  return seen;
}
const tell = async (isIntersecting: boolean) =>
  act(() => [...observers].forEach((observer) => observer.tell(isIntersecting)));
const setHidden = async (value: boolean) =>
  act(() => {
    hidden = value;
    document.dispatchEvent(new Event("visibilitychange"));
  });

const selected = withLanes(10_000, [[clip({ id: "a", startMs: 0, durationMs: 10_000 })]], { selectedClipId: "a" });
const gallery = (doc = selected) => (
  <TransitionGallery doc={doc} dispatch={() => undefined} endGesture={() => undefined} />
);

describe("the transition preview's frames", () => {
  it("plays as one loop while on screen and the page is shown, thirty pictures a second", async () => {
    await show(gallery());
    await tell(true);
    expect(runFrames(60)).toEqual(new Array(60).fill(1));
    expect(drawn).toBe(30);
  });

  it.each([
    ["scrolled out of the panels", async () => tell(false)],
    ["behind a hidden page", async () => setHidden(true)],
    [
      "gone with the gallery once no clip is selected",
      async () => show(gallery({ ...selected, selectedClipId: null })),
    ],
  ])("asks for none %s", async (_, leave) => {
    await show(gallery());
    await tell(true);
    runFrames(2);
    await leave();
    const before = drawn;
    expect(runFrames(3)).toEqual([0, 0, 0]);
    expect(drawn).toBe(before);
  });

  it("asks for none before it has come on screen, and plays again once back", async () => {
    await show(gallery());
    await tell(false);
    expect(runFrames(3)).toEqual([0, 0, 0]);
    await tell(true);
    expect(runFrames(2)).toEqual([1, 1]);
    await setHidden(true);
    await setHidden(false);
    expect(runFrames(2)).toEqual([1, 1]);
  });
});
