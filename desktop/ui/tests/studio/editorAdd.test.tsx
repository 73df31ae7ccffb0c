import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { kv } from "../../assets/runtime/kv";
import { PictureEditor } from "../../assets/studio/editor/view";
import { all, maybe, one, settleView, show, unmount } from "../views/render";
import { studioCore } from "./fakeEdits";

async function waitFor(condition: () => boolean | Promise<boolean>, limitMs = 5_000): Promise<void> {
  const deadline = Date.now() + limitMs;
  while (!(await condition())) {
    if (Date.now() > deadline) throw new Error("the condition was not met in time");
    await settleView(1);
  }
}

const entry = (id: string) => ({ id, url: "", label: id, dataUrl: "data:image/png;base64,", filename: id });
const record = (id: string) => ({ id, url: "", label: id, filename: id, file: `${id}.png`, capturedAt: 1 });
const stripNames = () =>
  all("button")
    .map((b) => b.getAttribute("aria-label") ?? "")
    .filter((n) => /^s\d$/.test(n));

describe("the picture editor with no frames", () => {
  const fake = studioCore();
  afterEach(() => unmount());

  it("says so and offers to choose images, through the picture dialog with several at once", async () => {
    const asked: unknown[] = [];
    fake.core.on("file_pick", (args) => (asked.push(args), []));
    await show(<PictureEditor />);
    await waitFor(() => maybe("heading", "No screenshots yet") !== null);
    expect(document.body.textContent).toContain(
      "Take a screenshot from Vestrolux in the taskbar, or bring your own images — drop them anywhere in this window or paste one with Ctrl+V",
    );
    one("button", "Choose images").click();
    await waitFor(() => asked.length === 1);
    expect(asked[0]).toStrictEqual({ kind: "image", multiple: true });
  });
});

describe("a capture deleted in another window while the editor is open", () => {
  studioCore();
  beforeEach(async () => {
    await kv.local.set({
      captured_screenshots: ["s1", "s2", "s3", "s4"].map(entry),
      vestrolux_history: ["s1", "s2", "s3", "s4"].map(record),
      vestrolux_pinned_screenshots: [{ id: "s4", url: "", label: "s4", pinnedAt: 1 }],
    });
  });
  afterEach(() => unmount());

  it("leaves the strip, the same frame staying shown; a pinned one stays open, as it stays in the open set", async () => {
    await show(<PictureEditor />);
    await waitFor(() => stripNames().length === 4);
    one("button", "s3").click();
    await waitFor(() => one("button", "s3").getAttribute("aria-current") === "true");
    expect(one("button", "Add images — or drop them anywhere, or paste")).toBeTruthy();

    await kv.local.set({ vestrolux_history: ["s1", "s3"].map(record) });
    await waitFor(() => stripNames().join() === "s1,s3,s4");
    expect(one("button", "s3").getAttribute("aria-current")).toBe("true");
    expect(one("img", "s3")).toBeTruthy();

    await kv.local.set({ vestrolux_pinned_screenshots: [] });
    await kv.local.remove("vestrolux_history");
    await waitFor(() => stripNames().join() === "s4");
  });

  it("with every frame gone, shows the empty editor", async () => {
    await kv.local.set({ vestrolux_pinned_screenshots: [] });
    await show(<PictureEditor />);
    await waitFor(() => stripNames().length === 4);
    await kv.local.set({ vestrolux_history: [] });
    await waitFor(() => maybe("heading", "No screenshots yet") !== null);
  });
});

describe("Ctrl+V in the picture editor", () => {
  const fake = studioCore();
  beforeEach(async () => {
    await kv.local.set({ captured_screenshots: [entry("s1")], vestrolux_history: [record("s1")] });
  });
  afterEach(() => unmount());

  // The paste as this web view delivers it to the catcher the key moved the focus to.
  const paste = (data: { items: unknown[]; getData: (type: string) => string } | null) => {
    document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "v", ctrlKey: true, bubbles: true }));
    const event = new Event("paste", { bubbles: true, cancelable: true });
    Object.defineProperty(event, "clipboardData", { value: data });
    (document.activeElement ?? document.body).dispatchEvent(event);
    return event;
  };

  it.each([
    ["no clipboard data", null],
    ["empty clipboard data", { items: [], getData: () => "" }],
  ])("with %s asks the core what the clipboard holds", async (_, data) => {
    fake.core.on("clipboard_read_pasted", () => ({ files: [], skipped: ["notes.txt"] }));
    await show(<PictureEditor />);
    await waitFor(() => stripNames().length === 1);
    expect(paste(data).defaultPrevented).toBe(true);
    await waitFor(() => document.body.textContent.includes("Skipped notes.txt: not an image this editor can open."));
    expect(fake.core.called("clipboard_read_pasted")).toHaveLength(1);
  });

  it("with copied files in the event takes them from there and leaves the clipboard alone", async () => {
    fake.core.on("file_dropped", () => null);
    await show(<PictureEditor />);
    await waitFor(() => stripNames().length === 1);
    paste({ items: [], getData: (type) => (type === "text/uri-list" ? "file:///x/a.png\r\n" : "") });
    await waitFor(() => fake.core.called("file_dropped").length === 1);
    expect(fake.core.called("clipboard_read_pasted")).toHaveLength(0);
  });
});
