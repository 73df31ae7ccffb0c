// The window picker over a fake core: what lies under the pointer is outlined, a click captures it
// through the capture flow, and every picker closes together.
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { defaultDeps, startCapture } from "../../assets/capture/startCapture";
import { parsePickerQuery } from "../../assets/overlays/query";
import { WindowPicker, closeWindowPickers } from "../../assets/overlays/windowPicker";
import { EDITOR, installFakeCore, removeFakeCore, type FakeCore } from "../capture/fakeCore";
import { settleView, show, unmount } from "../views/render";

let core: FakeCore;
let pointer: { x: number; y: number } | null;

beforeEach(() => {
  core = installFakeCore("picker-1");
  pointer = { x: 300, y: 300 };
  core.on("cursor_location", () => pointer);
  core.on("window_picker_hit_test", () => EDITOR);
  Object.defineProperty(window, "innerWidth", { configurable: true, value: 1920 });
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});
afterEach(() => {
  unmount();
  removeFakeCore();
  vi.restoreAllMocks();
});

async function open(capture: "screenshot" | "recording") {
  const query = parsePickerQuery(`?display=1&capture=${capture}&includeOwnWindows=false&x=0&y=0&w=1920&h=1080`)!;
  const deps = {
    ...defaultDeps(),
    closeSelf: closeWindowPickers,
    sleep: async () => undefined,
    thumbnail: async () => null,
  };
  await show(<WindowPicker query={query} start={(intent) => startCapture(intent, deps)} />);
}

async function until(check: () => boolean) {
  for (let i = 0; i < 200 && !check(); i++) await settleView(2);
  expect(check()).toBe(true);
}

const outline = () => document.querySelector<HTMLElement>(".ov-outline");
async function clickScreen() {
  await act(async () => {
    document.querySelector<HTMLElement>(".ov-screen")!.click();
  });
  await settleView();
}

describe("the window picker", () => {
  it("outlines the window under the pointer with its label, and nothing when the pointer leaves the display", async () => {
    await open("screenshot");
    await until(() => outline() !== null);
    expect(outline()!.style.left).toBe("100px");
    expect(outline()!.textContent).toBe("Editor — notes.txt");
    pointer = { x: -5, y: 300 };
    await until(() => outline() === null);
  });

  it("a click saves the window through the capture flow and closes every picker, not itself", async () => {
    await open("screenshot");
    await until(() => outline() !== null);
    await clickScreen();
    await until(() => core.called("picker_close_all").length >= 1);
    const shot = core.called("capture_screenshot")[0].args;
    expect(shot.target).toEqual({ kind: "window", id: 77 });
    expect(shot.name).toMatch(/^shot-\d+\.png$/);
    expect(core.called("window_close_self")).toEqual([]);
    expect(core.called("window_open").map((call) => call.args.kind)).toEqual(["tray"]);
  });

  it.each([
    ["a failed screenshot", "screenshot", "capture_screenshot", true],
    ["a recording that started", "recording", null, false],
  ] as const)("after %s home %s opened", async (_what, capture, failing, opensHome) => {
    if (failing) core.fail(failing, "invalid", "that window is no longer on screen");
    await open(capture);
    await until(() => outline() !== null);
    await clickScreen();
    await until(() => core.called("picker_close_all").length >= 1);
    const home = core.called("window_open").filter((call) => call.args.kind === "home");
    expect(home.map((call) => call.args.query)).toEqual(opensHome ? ["mode=window"] : []);
  });

  it("a click over no window does nothing", async () => {
    core.on("window_picker_hit_test", () => null);
    await open("screenshot");
    await settleView(10);
    await clickScreen();
    await settleView();
    expect(core.called("capture_screenshot")).toEqual([]);
    expect(core.called("picker_close_all")).toEqual([]);
  });
});
