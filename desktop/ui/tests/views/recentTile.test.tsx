import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { words } from "../../assets/runtime/words";
import { recordingFileName, reduceName } from "../../assets/save/names";
import type { CaptureDeps } from "../../assets/capture/startCapture";
import { Home } from "../../assets/views/home";
import { installFakeCore, removeFakeCore, type FakeCore } from "../capture/fakeCore";
import { watchWindowListeners } from "../support/windowListeners";
import { all, click, key, maybe, one, settleView, show, unmount } from "./render";

const NOW = new Date(2026, 5, 10, 15, 0, 0).getTime();
const deps: CaptureDeps = {
  hideSelf: async () => undefined,
  showSelf: async () => undefined,
  closeSelf: async () => undefined,
  now: () => NOW,
  sleep: async () => undefined,
  thumbnail: async () => null,
};
const RECORDING = { id: "rec-5", label: "Demo take", createdAt: NOW - 5_000, durationMs: 65_000 };
const SHOT = { id: "shot-9", label: "Vestrolux-2026-06-10-14-59-00", capturedAt: NOW - 60_000, file: "shot-9.png" };

let core: FakeCore;
beforeEach(() => {
  core = installFakeCore("home", {
    vestrolux_launch_at_login_default_applied: true,
    vestrolux_recordings: [RECORDING],
    vestrolux_history: [SHOT],
  });
  core.on("media_stat", (args) => (args.name === "rec-5.mp4" || args.name === "shot-9.png" ? { bytes: 1 } : null));
  core.on("media_list", () => [{ name: "rec-5.mp4" }, { name: "shot-9.png" }]);
  core.on("media_reveal", () => true);
});
afterEach(() => {
  unmount();
  removeFakeCore();
  vi.restoreAllMocks();
});

async function open() {
  await show(<Home search="" deps={deps} now={() => NOW} />);
  await settleView(30);
}
const tileOf = (name: RegExp) => one("button", name).closest("li")!;

describe("file names of saved copies", () => {
  it.each([
    ["Vestrolux-2026-06-10-14-59-00", "rec-1.mp4", "Vestrolux-2026-06-10-14-59-00.mp4"],
    ["My Demo: take #2", "rec-1.mp4", "my-demo-take-2.mp4"],
    ["", "rec-1.webm", "vestrolux-recording.webm"],
    ["***", "rec-1", "vestrolux-recording.mp4"],
  ])("%s from %s saves as %s", (label, media, name) => expect(recordingFileName(label, media)).toBe(name));

  it("a reduced name keeps 60 characters without an edge hyphen", () => {
    expect(reduceName(`${"a".repeat(59)} b`)).toBe("a".repeat(59));
  });
});

describe("recent tile actions", () => {
  it.each([
    ["Upload to the cloud", /^Demo take/, "act=upload&item=rec-5"],
    ["Make a share link", /^Vestrolux-2026/, "act=share&item=shot-9"],
  ])("%s opens the studio with the item", async (action, tile, query) => {
    await open();
    await click(one("button", action, tileOf(tile)));
    expect(core.called("window_open").at(-1)?.args).toStrictEqual({ kind: "studio", query });
  });

  it.each([
    [/^Demo take/, { name: "rec-5.mp4", fileName: "demo-take.mp4", announce: "recording" }],
    [/^Vestrolux-2026/, { name: "shot-9.png", fileName: "Vestrolux-2026-06-10-14-59-00.png", announce: "screenshot" }],
  ])("Save a Copy of %s exports the file", async (tile, args) => {
    await open();
    await click(one("button", "Save a Copy", tileOf(tile)));
    expect(core.called("media_export")[0].args).toStrictEqual(args);
  });

  it("a failed save names the item", async () => {
    core.fail("media_export", "io", "disk full");
    await open();
    await click(one("button", "Save a Copy", tileOf(/^Demo take/)));
    expect(one("alert").textContent).toBe("“Demo take” could not be saved.");
  });

  it("Delete asks first; Cancel keeps the recording, Move to Trash removes it", async () => {
    await open();
    await click(one("button", "Delete", tileOf(/^Demo take/)));
    expect(one("heading", "Move “Demo take” to the Trash?")).toBeTruthy();
    await click(one("button", "Cancel"));
    expect(core.called("media_trash")).toHaveLength(0);
    await click(one("button", "Delete", tileOf(/^Demo take/)));
    await click(one("button", "Move to Trash"));
    expect(core.called("media_trash")[0].args).toStrictEqual({ names: ["rec-5.mp4"] });
    expect(core.store.get("vestrolux_recordings")).toStrictEqual([]);
    await settleView(10);
    expect(maybe("button", /^Demo take/)).toBeNull();
  });

  it("a failed move shows the library's own text", async () => {
    core.fail("media_trash", "io", "The trash could not be reached.");
    await open();
    await click(one("button", "Delete", tileOf(/^Vestrolux-2026/)));
    await click(one("button", "Move to Trash"));
    expect(one("alert").textContent).toBe("The trash could not be reached.");
    expect(core.store.get("vestrolux_history")).toHaveLength(1);
  });

  it("the context menu: Open, Show in the file manager, and Copy for screenshots only", async () => {
    await open();
    const shot = tileOf(/^Vestrolux-2026/);
    shot.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, clientX: 10, clientY: 10 }));
    await settleView();
    expect(all("menuitem").map((m) => m.textContent)).toStrictEqual(["Open", words.showInFileManager, "Copy"]);
    await click(one("menuitem", "Copy"));
    expect(core.called("clipboard_copy_picture")[0].args).toStrictEqual({
      name: "shot-9.png",
      fileName: "Vestrolux-2026-06-10-14-59-00.png",
    });
    tileOf(/^Demo take/).dispatchEvent(new MouseEvent("contextmenu", { bubbles: true }));
    await settleView();
    expect(all("menuitem").map((m) => m.textContent)).toStrictEqual(["Open", words.showInFileManager]);
    await click(one("menuitem", words.showInFileManager));
    expect(core.called("media_reveal")[0].args).toStrictEqual({ name: "rec-5.mp4" });
  });

  it("home closed with a context menu open leaves no listener on the window", async () => {
    const listeners = watchWindowListeners();
    try {
      await open();
      tileOf(/^Demo take/).dispatchEvent(new MouseEvent("contextmenu", { bubbles: true }));
      await settleView();
      expect(listeners.left()).toContain("keydown (capture)");
      unmount();
      listeners.expectNoneLeft();
    } finally {
      listeners.stop();
    }
  });

  it("Esc closes an open context menu and leaves home open; the next Esc closes home", async () => {
    await open();
    tileOf(/^Demo take/).dispatchEvent(new MouseEvent("contextmenu", { bubbles: true }));
    await settleView();
    expect(document.activeElement).toBe(one("menuitem", "Open"));
    await key(document.activeElement!, "Escape");
    expect(maybe("menu")).toBeNull();
    expect(core.called("window_close_self")).toHaveLength(0);
    await key(window, "Escape");
    expect(core.called("window_close_self")).toHaveLength(1);
  });

  it("a file no longer there: Show in the file manager says it could not be found", async () => {
    core.on("media_reveal", () => false);
    await open();
    tileOf(/^Demo take/).dispatchEvent(new MouseEvent("contextmenu", { bubbles: true }));
    await settleView();
    await click(one("menuitem", words.showInFileManager));
    expect(one("alert").textContent).toBe("“Demo take” could not be found.");
  });
});
