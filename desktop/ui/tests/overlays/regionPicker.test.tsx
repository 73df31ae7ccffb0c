// The area picker as a person uses it: drag, Enter or the buttons, and what the page asks of the core.
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { CAPTURE_PREFS_KEY } from "../../assets/capture/capturePrefs";
import type { CaptureIntent, CaptureOutcome } from "../../assets/capture/outcomes";
import { parseRegionQuery } from "../../assets/overlays/query";
import { RegionPicker } from "../../assets/overlays/regionPicker";
import { jpegDataUrl } from "../../assets/overlays/still";
import { DISPLAY, SECOND_DISPLAY, installFakeCore, removeFakeCore, type FakeCore } from "../capture/fakeCore";
import { all, click, key, maybe, one, settleView, show, unmount } from "../views/render";

let core: FakeCore;
let started: CaptureIntent[];
let outcome: CaptureOutcome;

beforeEach(() => {
  core = installFakeCore("region-1");
  core.on("capture_targets", () => [DISPLAY, SECOND_DISPLAY]);
  started = [];
  outcome = { outcome: "done" };
  // The page draws in its display's pixels; a 1920 wide page keeps test points and pixels alike.
  Object.defineProperty(window, "innerWidth", { configurable: true, value: 1920 });
  Object.defineProperty(window, "innerHeight", { configurable: true, value: 1080 });
});
afterEach(() => {
  unmount();
  removeFakeCore();
  vi.restoreAllMocks();
});

async function open(search: string) {
  const query = parseRegionQuery(search)!;
  await show(
    <RegionPicker
      query={query}
      start={async (intent) => {
        started.push(intent);
        return outcome;
      }}
    />,
  );
  await settleView();
}

async function until(check: () => boolean) {
  for (let i = 0; i < 100 && !check(); i++) await settleView(2);
  expect(check()).toBe(true);
}

async function drag(from: [number, number], to: [number, number]) {
  const screen = document.querySelector(".ov-screen")!;
  const fire = (type: string, [x, y]: [number, number]) =>
    screen.dispatchEvent(new PointerEvent(type, { bubbles: true, clientX: x, clientY: y, button: 0, pointerId: 1 }));
  await act(async () => {
    fire("pointerdown", from);
    fire("pointermove", to);
    fire("pointerup", to);
  });
  await settleView();
}

const storedPrefs = () => core.store.get(CAPTURE_PREFS_KEY) as Record<string, unknown> | undefined;

describe("the area picker", () => {
  it.each([
    ["shot", "Take screenshot", { kind: "screenshot", mode: "area" }, "area"],
    ["record", "Start recording", { kind: "recording", mode: "area" }, "area"],
    ["scroll", "Start scrolling", { kind: "screenshot", mode: "scrolling", label: "Scrolling capture" }, "scrolling"],
  ] as const)(
    "flow %s: a drag and the confirm button start the capture and remember the area",
    async (flow, confirm, intent, mode) => {
      await open(`?display=1&flow=${flow}`);
      await drag([400, 400], [800, 600]);
      expect(one("button", confirm).hasAttribute("disabled")).toBe(false);
      await click(one("button", confirm));
      await until(() => started.length === 1);
      expect(started[0]).toMatchObject({
        ...intent,
        target: { kind: "display", id: 1, region: { x: 400, y: 400, width: 400, height: 200 } },
      });
      expect(storedPrefs()).toMatchObject({
        mode,
        area: { displayId: 1, region: { x: 400, y: 400, width: 400, height: 200 } },
      });
      expect(core.called("region_close_all")[0].args).toEqual({ except: "region-1" });
      expect(core.shellOps()).toContain("window:hide");
    },
  );

  it("flow choose remembers the area and closes every picker without capturing", async () => {
    await open("?display=1&flow=choose");
    await drag([10, 10], [110, 60]);
    await key(window, "Enter");
    await until(() => core.called("region_close_all").length === 1);
    expect(core.called("region_close_all")[0].args).toEqual({ except: null });
    expect(started).toEqual([]);
    expect(storedPrefs()).toMatchObject({
      mode: "area",
      area: { displayId: 1, region: { x: 10, y: 10, width: 100, height: 50 } },
    });
  });

  it.each([
    [{ outcome: "busy" }, "shot", "A recording is already running. Stop it first."],
    [{ outcome: "folder", path: "/media/x" }, "record", "Vestrolux cannot reach /media/x. Nothing was recorded."],
    [{ outcome: "failed", error: "" }, "shot", "This area could not be captured."],
  ] as const)(
    "a start ending in %o keeps the picker open with its banner and selection",
    async (ended, flow, banner) => {
      outcome = ended;
      await open(`?display=1&flow=${flow}`);
      await drag([400, 400], [800, 600]);
      await key(window, "Enter");
      await until(() => maybe("alert") !== null);
      expect(one("alert").textContent).toBe(banner);
      expect(core.shellOps()).toContain("window:show");
      expect(document.querySelector(".ov-size")?.textContent).toBe("400 × 200");
      expect(core.called("region_close_all").map((call) => call.args.except)).toEqual(["region-1"]);
    },
  );

  it.each([[{ outcome: "recording", id: "rec-1" }], [{ outcome: "scrolling" }], [{ outcome: "cancelled" }]] as const)(
    "a start ending in %o closes every picker",
    async (ended) => {
      outcome = ended;
      await open("?display=1&flow=record");
      await drag([400, 400], [800, 600]);
      await key(window, "Enter");
      await until(() => core.called("region_close_all").length === 2);
      expect(core.called("region_close_all")[1].args).toEqual({ except: null });
    },
  );

  it("refuses an area too small to capture, and keeps it", async () => {
    await open("?display=1&flow=shot");
    await drag([400, 400], [410, 500]);
    await key(window, "Enter");
    expect(one("alert").textContent).toBe("That area is too small to capture.");
    expect(document.querySelector(".ov-size")?.textContent).toBe("10 × 100 · at least 24×24");
    expect(started).toEqual([]);
  });

  it.each([
    ["not blind", "?display=1&flow=shot", "300 × 200"],
    ["blind", "?display=1&flow=shot&blind=1", null],
    ["blind with flow all", "?display=1&flow=all&blind=1", "300 × 200"],
  ])("starts from the remembered area when %s", async (_what, search, size) => {
    core.store.set(CAPTURE_PREFS_KEY, { area: { displayId: 1, region: { x: 50, y: 60, width: 300, height: 200 } } });
    await open(search);
    expect(document.querySelector(".ov-size")?.textContent ?? null).toBe(size);
  });

  it.each([["an unknown display", "?display=9&flow=shot", "That display is no longer connected."]])(
    "shows %s with Close",
    async (_what, search, text) => {
      await open(search);
      expect(one("alert").textContent).toContain(text);
      await click(one("button", "Close"));
      expect(core.called("region_close_all")[0].args).toEqual({ except: null });
    },
  );

  it("Esc closes every picker; arrows nudge the selection", async () => {
    await open("?display=1&flow=shot");
    await drag([400, 400], [800, 600]);
    await key(window, "ArrowRight", { shiftKey: true });
    await key(window, "ArrowUp");
    expect(document.querySelector<HTMLElement>(".ov-selection")!.style.left).toBe("410px");
    expect(document.querySelector<HTMLElement>(".ov-selection")!.style.top).toBe("399px");
    await key(window, "Escape");
    expect(core.called("region_close_all")[0].args).toEqual({ except: null });
  });

  it("shares its selection with the other displays' pickers and follows theirs", async () => {
    await open("?display=1&flow=shot");
    await drag([100, 100], [300, 200]);
    await until(() => core.shellOps().includes("event:emit_to"));
    await act(() =>
      core.emit("region://selection", { area: { x: 1000, y: 10, width: 40, height: 30 }, from: "region-2" }),
    );
    await settleView();
    expect(document.querySelector<HTMLElement>(".ov-selection")!.style.left).toBe("1000px");
    expect(all("button", "Take screenshot")).toHaveLength(1);
  });
});

describe("the all-in-one area picker", () => {
  const bar = () => document.querySelector(".ov-capture-bar");
  const status = () => document.querySelector('.ov-capture-bar [role="status"]')?.textContent ?? null;

  it("shows its bar on the focus picker only until there is a selection", async () => {
    await open("?display=1&flow=all");
    expect(bar()).toBeNull();
    await open("?display=1&flow=all&focus=1");
    expect(status()).toBe("Drag to select an area");
    expect(one("button", "Screenshot ↩").hasAttribute("disabled")).toBe(true);
    expect(one("button", "Record").hasAttribute("disabled")).toBe(true);
    expect(one("button", "Size: Free")).toBeTruthy();
  });

  it("a drag and Screenshot take the area and remember it without changing the mode", async () => {
    await open("?display=1&flow=all");
    await drag([400, 400], [800, 600]);
    expect(status()).toBeNull();
    await click(one("button", "Screenshot ↩"));
    await until(() => started.length === 1);
    expect(started[0]).toMatchObject({ kind: "screenshot", mode: "area", label: "400 × 200" });
    expect(storedPrefs()).toMatchObject({ mode: "display", area: { displayId: 1 } });
  });

  it("Fullscreen takes the display that holds most of the selection", async () => {
    await open("?display=1&flow=all");
    await drag([1800, 100], [1919, 400]);
    await act(async () => {
      core.emit("region://selection", { area: { x: 1800, y: 100, width: 400, height: 300 }, from: "region-2" });
    });
    await settleView();
    expect(status()).toBeNull();
    expect(bar()).toBeNull();
    await act(async () => {
      core.emit("region://selection", { area: { x: 1000, y: 100, width: 1000, height: 300 }, from: "region-2" });
    });
    await settleView();
    expect(status()).toBe("A recording takes one display.");
    expect(one("button", "Record").getAttribute("title")).toBe("A recording takes one display.");
    await click(one("button", "Fullscreen"));
    await until(() => started.length === 1);
    expect(started[0]).toEqual({
      kind: "screenshot",
      mode: "display",
      target: { kind: "display", id: 1, includeOwnWindows: false },
      label: "Display 1",
    });
  });

  it("Window opens the window pickers and closes the area pickers", async () => {
    await open("?display=1&flow=all&focus=1");
    await click(one("button", "Window"));
    await until(() => core.called("region_close_all").length === 1);
    expect(core.called("picker_open")[0].args).toMatchObject({ captureKind: "screenshot", focusDisplayId: 1 });
  });

  it("Record opens the set-up bar with the camera bubble; Enter records, Esc closes the set-up first", async () => {
    core.on("capture_devices", () => ({
      microphones: [
        { id: "a", name: "Desk mic", isDefault: true },
        { id: "b", name: "Headset", isDefault: false },
      ],
      cameras: [],
    }));
    await open("?display=1&flow=all");
    await drag([400, 400], [800, 600]);
    await click(one("button", "Record"));
    expect(one("toolbar", "Recording set-up")).toBeTruthy();
    expect(core.called("bubble_setting_up").map((call) => call.args.open)).toEqual([true]);
    expect(one("switch", "Microphone").getAttribute("title")).toBe("Microphone: Desk mic");
    expect(one("button", "Choose a microphone")).toBeTruthy();
    await click(one("switch", "System audio"));
    await until(() => (storedPrefs()?.systemAudio as { on?: boolean } | undefined)?.on === true);
    expect(storedPrefs()?.systemAudio).toEqual({ on: true, chosen: true });
    await key(window, "Escape");
    expect(maybe("toolbar", "Recording set-up")).toBeNull();
    expect(core.called("bubble_setting_up").map((call) => call.args.open)).toEqual([true, false]);
    expect(core.called("region_close_all")).toEqual([]);
    await click(one("button", "Record"));
    await key(window, "Enter");
    await until(() => started.length === 1);
    expect(started[0]).toMatchObject({ kind: "recording", mode: "area" });
  });

  it("while a recording runs, Record is blocked and says why", async () => {
    core.on("recording_status", () => ({ state: "recording", id: "rec-1", elapsedMs: 5, camera: false }));
    await open("?display=1&flow=all");
    await drag([400, 400], [800, 600]);
    expect(status()).toBe("A recording is already running.");
    expect(one("button", "Record").hasAttribute("disabled")).toBe(true);
  });

  it("typed sizes keep digits only and apply on Enter; a ratio keeps the other side", async () => {
    core.store.set(CAPTURE_PREFS_KEY, { areaRatio: "16:9" });
    await open("?display=1&flow=all");
    await drag([100, 100], [300, 300]);
    expect(document.querySelector(".ov-size")?.textContent).toBe("356 × 200");
    expect(one("button", "Size: 16:9")).toBeTruthy();
    const width = one("textbox", "Width") as HTMLInputElement;
    await act(async () => {
      width.value = "64a0";
      width.dispatchEvent(new Event("input", { bubbles: true }));
    });
    expect(width.value).toBe("640");
    await key(width, "Enter");
    expect(document.querySelector(".ov-size")?.textContent).toBe("640 × 360");
    await click(one("button", "Swap width and height"));
    expect(one("button", "Size: 9:16")).toBeTruthy();
    expect(document.querySelector(".ov-size")?.textContent).toBe("360 × 640");
    await until(() => storedPrefs()?.areaRatio === "9:16");
  });
});

describe("without a compositing manager", () => {
  it.each([
    ["false", 1, true],
    ["true", 0, false],
    [undefined, 0, false],
  ])("composited %s: %d stills asked, shown %s", async (composited, asked, shown) => {
    window.__vxShell = { ...window.__vxShell!, composited };
    core.on("capture_preview", () => new Uint8Array([0xff, 0xd8, 0xff, 0xd9]));
    await open("?display=1&flow=shot");
    expect(core.called("capture_preview").map((call) => call.args.target)).toEqual(
      asked ? [{ kind: "display", id: 1 }] : [],
    );
    expect(document.querySelector("img.ov-still") !== null).toBe(shown);
    // The still lies under the dim, so the screen still reads as dimmed around the selection.
    if (shown) expect(document.querySelector(".ov-screen")!.firstElementChild!.className).toBe("ov-still");
    // A data: URL of the answer's bytes: WebKitGTK cannot load Blob-backed URLs on the app's scheme.
    if (shown)
      expect(document.querySelector("img.ov-still")!.getAttribute("src")).toBe("data:image/jpeg;base64,/9j/2Q==");
  });

  it("turns a picture of any size into a data: URL of the same bytes", () => {
    for (const size of [0, 1, 0x8000, 100_000]) {
      const bytes = Uint8Array.from({ length: size }, (_, i) => (i * 7919) % 256);
      const url = jpegDataUrl(bytes.buffer);
      expect(url.startsWith("data:image/jpeg;base64,")).toBe(true);
      const back = Uint8Array.from(atob(url.slice("data:image/jpeg;base64,".length)), (c) => c.charCodeAt(0));
      expect(back).toEqual(bytes);
    }
  });
});
