import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { barButtons, initialBar, statusLine, withProgress, type BarState } from "../../assets/scroll/bar";
import {
  applyPreviewAnswer,
  emptyBuffer,
  previewPlace,
  readPreviewAnswer,
  refreshPacer,
} from "../../assets/scroll/previewBuffer";
import type { ScrollProgress } from "../../assets/scroll/progress";
import { ScrollBar } from "../../assets/scroll/ScrollBar";
import { ScrollPreview } from "../../assets/scroll/ScrollPreview";
import { installFakeCore, removeFakeCore, settle, type FakeCore } from "../capture/fakeCore";
import { all, click, key, one, settleView, show, unmount } from "../views/render";

const progress = (p: Partial<ScrollProgress> = {}): ScrollProgress => ({
  height: 1200,
  limit: 32767,
  status: "added",
  error: null,
  auto: false,
  away: false,
  ...p,
});
const bar = (s: Partial<BarState> = {}): BarState => ({ ...initialBar, progress: progress(), ...s });

describe("the bar's status line", () => {
  const NOW = 10_000;
  it.each<[string, BarState, string, string]>([
    ["a local error first", bar({ error: "disk full", accessRequests: 0 }), "disk full", "error"],
    ["needs accessibility", bar({ accessRequests: 0 }), "Needs Accessibility", "warning"],
    [
      "a capture error",
      bar({ progress: progress({ error: "that window has closed" }) }),
      "Capture stopped: that window has closed",
      "error",
    ],
    ["full", bar({ progress: progress({ status: "full", auto: true }) }), "Press Done to keep it", "plain"],
    ["height at the limit", bar({ progress: progress({ height: 500, limit: 500 }) }), "Press Done to keep it", "plain"],
    [
      "away",
      bar({ progress: progress({ auto: true, away: true }) }),
      "Paused — rest the pointer on the page to scroll",
      "plain",
    ],
    [
      "auto on",
      bar({ progress: progress({ auto: true }), accessRequests: 2 }),
      "Scrolling… scroll or click to take over",
      "plain",
    ],
    ["the override counts", bar({ override: true }), "Scrolling… scroll or click to take over", "plain"],
    ["bottom", bar({ atBottom: true, lostAt: NOW - 10 }), "Reached the bottom of the page", "plain"],
    ["lost lately", bar({ lostAt: NOW - 2_999 }), "Scroll slower — part was missed", "warning"],
    ["lost long ago", bar({ lostAt: NOW - 3_000 }), "Scroll down, or let Vestrolux scroll", "plain"],
    ["saving", bar({ busy: "saving", error: "x" }), "Saving…", "plain"],
  ])("%s", (_name, state, text, tone) => {
    expect(statusLine(state, NOW)).toEqual({ text, tone });
  });

  it("follows progress: end sets the bottom, added clears it, a lost without error is remembered", () => {
    let s = withProgress(initialBar, progress({ status: "end" }), 1);
    expect(s.atBottom).toBe(true);
    s = withProgress(s, progress({ status: "unchanged" }), 2);
    expect(s.atBottom).toBe(true);
    s = withProgress(s, progress({ status: "lost" }), 3);
    expect(s.lostAt).toBe(3);
    s = withProgress(s, progress({ status: "lost", error: "gone" }), 4);
    expect(s.lostAt).toBe(3);
    expect(withProgress(s, progress({ status: "added" }), 5).atBottom).toBe(false);
  });
});

describe("the bar's buttons", () => {
  it.each<[string, BarState, boolean, { closeOnly: boolean; shown: boolean; label: string; allow: boolean }]>([
    ["plain", bar(), true, { closeOnly: false, shown: true, label: "Auto-Scroll", allow: false }],
    ["no area", bar(), false, { closeOnly: false, shown: false, label: "Auto-Scroll", allow: false }],
    [
      "full",
      bar({ progress: progress({ status: "full" }) }),
      true,
      { closeOnly: false, shown: false, label: "Auto-Scroll", allow: false },
    ],
    [
      "bottom, off",
      bar({ atBottom: true }),
      true,
      { closeOnly: false, shown: false, label: "Auto-Scroll", allow: false },
    ],
    [
      "bottom, on",
      bar({ atBottom: true, override: true }),
      true,
      { closeOnly: false, shown: true, label: "Pause", allow: false },
    ],
    [
      "error",
      bar({ progress: progress({ error: "x" }) }),
      true,
      { closeOnly: true, shown: true, label: "Auto-Scroll", allow: false },
    ],
    ["refused", bar({ accessRequests: 0 }), true, { closeOnly: false, shown: true, label: "Auto-Scroll", allow: true }],
  ])("%s", (_name, state, areaKnown, want) => {
    const b = barButtons(state, areaKnown);
    expect({ closeOnly: b.closeOnly, shown: b.autoScroll.shown, label: b.autoScroll.label, allow: b.allow }).toEqual(
      want,
    );
  });
  it("Auto-Scroll is disabled while busy", () => {
    expect(barButtons(bar({ busy: "saving" }), true).autoScroll.disabled).toBe(true);
  });
});

function answer(width: number, first: number, written: number, tail: number, extra = 0): Uint8Array {
  const bytes = new Uint8Array(24 + (written - first + tail) * width * 4 + extra);
  const view = new DataView(bytes.buffer);
  [width, first, written, tail, written + tail, width * 3].forEach((v, i) => view.setUint32(i * 4, v, true));
  for (let i = 24; i < bytes.length; i++) bytes[i] = i % 251;
  return bytes;
}

describe("preview answers", () => {
  it.each<[string, Uint8Array, boolean]>([
    ["whole", answer(4, 0, 3, 2), true],
    ["tail only", answer(4, 3, 3, 2), true],
    ["a byte short", answer(4, 0, 3, 2).subarray(0, 24 + 5 * 16 - 1), false],
    ["a byte long", answer(4, 0, 3, 2, 1), false],
    ["shorter than the header", new Uint8Array(23), false],
    ["width 0", answer(0, 0, 0, 0), false],
    [
      "first past written",
      (() => {
        const a = answer(4, 0, 0, 0);
        new DataView(a.buffer).setUint32(4, 1, true);
        return a;
      })(),
      false,
    ],
  ])("%s", (_name, bytes, ok) => {
    expect(readPreviewAnswer(bytes) !== null).toBe(ok);
  });

  it("rows go in at the first row the answer carries; a new width starts over", () => {
    const buffer = emptyBuffer();
    applyPreviewAnswer(buffer, readPreviewAnswer(answer(2, 0, 3, 1))!);
    expect(buffer.held).toBe(3);
    expect(buffer.tailRows).toBe(1);
    const patched = answer(2, 1, 5, 0);
    patched.fill(7, 24);
    applyPreviewAnswer(buffer, readPreviewAnswer(patched)!);
    expect(buffer.held).toBe(5);
    expect(buffer.tailRows).toBe(0);
    expect([...buffer.rows.subarray(0, 8)]).toEqual([24, 25, 26, 27, 28, 29, 30, 31]);
    expect(buffer.rows[8]).toBe(7);
    expect(buffer.rows[5 * 8 - 1]).toBe(7);
    applyPreviewAnswer(buffer, readPreviewAnswer(answer(3, 0, 1, 0))!);
    expect(buffer.width).toBe(3);
    expect(buffer.held).toBe(1);
  });

  it.each<[string, [number, number, number, number], { box: number; width: number; height: number }]>([
    ["its own shape", [300, 600, 1000, 0], { box: 300, width: 150, height: 300 }],
    ["nearly square", [306, 296, 700, 0], { box: (150 * 296) / 306, width: 150, height: (150 * 296) / 306 }],
    ["taller than the window", [300, 60000, 1000, 0], { box: 968, width: 4.84, height: 968 }],
    ["taller, under a status line", [300, 60000, 1000, 30], { box: 932, width: 4.66, height: 932 }],
    ["a thin strip keeps the box open", [300, 10, 1000, 0], { box: 40, width: 150, height: 5 }],
    ["nothing yet", [0, 0, 1000, 0], { box: 40, width: 0, height: 0 }],
  ])("the picture takes %s within the window", (_name, [w, h, windowHeight, status], want) => {
    const place = previewPlace(w, h, windowHeight, status);
    expect(place.box).toBeCloseTo(want.box, 6);
    expect(place.width).toBeCloseTo(want.width, 6);
    expect(place.height).toBeCloseTo(want.height, 6);
  });
});

describe("refresh pacing", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("two requests 50 ms apart: one now, the second 300 ms after the first answer", async () => {
    const starts: number[] = [];
    let finish: () => void = () => undefined;
    const pacer = refreshPacer(
      () => {
        starts.push(Date.now());
        return new Promise<void>((resolve) => (finish = resolve));
      },
      300,
      () => Date.now(),
    );
    const t0 = Date.now();
    pacer.request();
    await vi.advanceTimersByTimeAsync(50);
    pacer.request();
    await vi.advanceTimersByTimeAsync(50);
    expect(starts).toEqual([t0]);
    finish(); // the first answer at t0 + 100
    await vi.advanceTimersByTimeAsync(299);
    expect(starts).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(starts).toEqual([t0, t0 + 400]);
    finish();
    pacer.stop();
  });
});

describe("the bar", () => {
  let core: FakeCore;
  const SEARCH = "?x=0&y=0&w=520&h=38&label=Page&ax=10&ay=20&aw=800&ah=600";
  beforeEach(() => {
    core = installFakeCore("scroll");
  });
  afterEach(() => {
    unmount();
    removeFakeCore();
  });

  it("follows the capture and switches Auto-Scroll over the captured area", async () => {
    await show(<ScrollBar search={SEARCH} />);
    expect(one("status").textContent).toBe("Scroll down, or let Vestrolux scroll");
    expect(document.querySelector(".scroll-height")?.textContent).toBe("—");
    core.emit("scroll://progress", progress({ height: 12345 }));
    await settleView();
    expect(document.querySelector(".scroll-height")?.textContent).toBe("12,345 px");
    await click(one("button", "Auto-Scroll"));
    expect(core.called("scroll_auto").map((c) => c.args)).toEqual([
      { on: true, area: { x: 10, y: 20, width: 800, height: 600 } },
    ]);
    expect(one("status").textContent).toBe("Scrolling… scroll or click to take over");
    core.emit("scroll://progress", progress({ auto: true }));
    await settleView();
    // Reaching for Done takes the page back.
    one("button", "Done").dispatchEvent(new MouseEvent("mouseover", { bubbles: true }));
    one("button", "Done").dispatchEvent(new MouseEvent("mouseenter"));
    await settleView();
    expect(core.called("scroll_auto").at(-1)?.args).toEqual({ on: false, area: null });
    core.emit("scroll://progress", progress({ status: "end" }));
    await settleView();
    expect(one("status").textContent).toBe("Reached the bottom of the page");
    expect(all("button", "Auto-Scroll")).toHaveLength(0);
  });

  it("a refusal for permission offers Allow…, first asking, then opening the settings", async () => {
    core.fail("scroll_auto", "permission", "accessibility");
    await show(<ScrollBar search={SEARCH} />);
    await click(one("button", "Auto-Scroll"));
    expect(one("alert").textContent).toBe("Needs Accessibility");
    await click(one("link", "Allow…"));
    await click(one("link", "Allow…"));
    expect(core.names().filter((n) => n.startsWith("permissions_"))).toEqual([
      "permissions_request_accessibility",
      "permissions_open_settings",
    ]);
  });

  it("Done keeps the picture; a failure stays on the bar and Done can be tried again", async () => {
    core.fail("scroll_stop", "folder", "/media/gone");
    await show(<ScrollBar search={SEARCH} />);
    await click(one("button", "Done"));
    expect(one("alert").textContent).toBe("Vestrolux cannot reach /media/gone. Nothing was kept.");
    expect(core.called("scroll_stop")[0].args.name).toMatch(/^shot-\d+\.png$/);
    core.on("scroll_stop", (args) => ({ name: args.name, width: 800, height: 3000 }));
    await key(window, "Enter");
    expect(core.called("scroll_stop")).toHaveLength(2);
    expect(core.called("window_close_self")).toHaveLength(1);
  });

  it.each([
    ["Cancel", async () => click(one("button", "Cancel"))],
    ["Esc, even while Auto-Scroll runs", async () => key(window, "Escape")],
    [
      "the core's escape",
      async () => {
        core.emit("scroll://escape", null);
        await settleView();
      },
    ],
  ])("%s cancels once and closes the bar", async (_name, act) => {
    await show(<ScrollBar search={SEARCH} />);
    core.emit("scroll://progress", progress({ auto: true }));
    await settleView();
    await act();
    await key(window, "Escape");
    expect(core.called("scroll_stop").map((c) => c.args)).toEqual([{ name: null }]);
    expect(core.called("window_close_self")).toHaveLength(1);
  });

  it("a capture error leaves only Close", async () => {
    await show(<ScrollBar search={SEARCH} />);
    core.emit("scroll://progress", progress({ status: "lost", error: "that window has closed", height: 0 }));
    await settleView();
    expect(all("button").map((b) => b.textContent)).toEqual(["Close"]);
    expect(document.querySelector(".scroll-height")).toBeNull();
    await click(one("button", "Close"));
    expect(core.called("scroll_stop").map((c) => c.args)).toEqual([{ name: null }]);
  });
});

describe("the preview", () => {
  let core: FakeCore;
  beforeEach(() => {
    core = installFakeCore("scroll-preview");
  });
  afterEach(() => {
    unmount();
    removeFakeCore();
  });

  it("asks for the rows it lacks after progress and closes when the capture ends", async () => {
    const froms: unknown[] = [];
    core.on("scroll_preview", (args) => {
      froms.push(args.from);
      return froms.length === 1 ? answer(2, 0, 3, 1) : answer(2, 3, 4, 0);
    });
    await show(<ScrollPreview />);
    core.emit("scroll://progress", progress({ height: 4 }));
    await settle();
    await settleView();
    expect(froms).toEqual([0]);
    expect(document.querySelector(".scroll-size")?.textContent).toBe("6 × 4 px");
    await new Promise((resolve) => setTimeout(resolve, 320));
    core.emit("scroll://progress", progress({ height: 30_000 }));
    await settleView();
    expect(froms).toEqual([0, 3]);
    expect(one("status").textContent).toContain("Nearly as long as a picture can be");
    expect(one("status").textContent).toContain("2,767 px left");
    core.emit("scroll://progress", progress({ status: "full" }));
    await settleView();
    expect(one("status").textContent).toContain("Longest picture reached");
    core.emit("scroll://progress", progress({ status: "lost", error: "gone" }));
    await settleView();
    core.emit("scroll://ended", null);
    await settleView();
    expect(core.called("window_close_self")).toHaveLength(1);
  });

  it("draws the picture in its own shape, though its rows are sampled more coarsely down than across", async () => {
    // A 306 × 296 picture held as 300 columns of 37 rows, one row for every eight of the picture.
    const sampled = answer(300, 0, 37, 0);
    new DataView(sampled.buffer).setUint32(16, 296, true);
    new DataView(sampled.buffer).setUint32(20, 306, true);
    core.on("scroll_preview", () => sampled);
    await show(<ScrollPreview />);
    core.emit("scroll://progress", progress({ height: 296 }));
    await settle();
    await settleView();
    const canvas = document.querySelector("canvas")!;
    expect([canvas.width, canvas.height]).toEqual([300, 37]);
    expect(canvas.style.width).toBe("150px");
    expect(parseFloat(canvas.style.height)).toBeCloseTo((150 * 296) / 306, 3);
    expect(document.querySelector(".scroll-size")?.textContent).toBe("306 × 296 px");
  });

  it("drops an answer that does not add up", async () => {
    core.on("scroll_preview", () => answer(2, 0, 3, 1).subarray(0, 24 + 4 * 8 - 1));
    await show(<ScrollPreview />);
    core.emit("scroll://progress", progress());
    await settleView();
    expect(core.called("scroll_preview")).toHaveLength(1);
    expect(document.querySelector("canvas")).toBeNull();
  });
});
