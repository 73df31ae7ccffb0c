import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { kv } from "../../assets/runtime/kv";
import { commandOf, type KeyPress } from "../../assets/studio/editor/keys";
import { PictureEditor } from "../../assets/studio/editor/view";
import { all, nameOf, one, settleView, show, unmount } from "../views/render";
import { studioCore } from "./fakeEdits";

async function waitFor(condition: () => boolean, limitMs = 5_000): Promise<void> {
  const deadline = Date.now() + limitMs;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error("the condition was not met in time");
    await settleView(1);
  }
}

const press = (key: string, mods: Partial<KeyPress> = {}): KeyPress => ({
  key,
  ctrlKey: false,
  shiftKey: false,
  altKey: false,
  metaKey: false,
  repeat: false,
  ...mods,
});

describe("what a key does in the picture editor", () => {
  it.each([
    ["r", {}, false, { do: "tool", tool: "box" }],
    ["A", {}, false, { do: "tool", tool: "arrow" }],
    ["t", {}, false, { do: "tool", tool: "text" }],
    ["r", { repeat: true }, false, null],
    ["r", { shiftKey: true }, false, null],
    ["r", { altKey: true }, false, null],
    ["q", {}, false, null],
    ["k", {}, false, { do: "nextColour" }],
    ["W", {}, true, { do: "nextWeight" }],
    ["k", { repeat: true }, false, null],
    ["w", { shiftKey: true }, false, null],
    ["k", { ctrlKey: true }, false, null],
    ["Escape", {}, true, { do: "putDown" }],
    ["Enter", {}, true, { do: "place" }],
    ["Enter", {}, false, null],
    ["z", { ctrlKey: true }, false, { do: "undo" }],
    ["Z", { ctrlKey: true, shiftKey: true }, false, { do: "redo" }],
    ["y", { ctrlKey: true }, false, { do: "redo" }],
    ["d", { ctrlKey: true }, false, { do: "duplicate" }],
    ["d", { ctrlKey: true, altKey: true }, false, null],
    ["Delete", {}, false, { do: "delete" }],
    ["F2", {}, false, { do: "editText" }],
    ["ArrowLeft", {}, false, { do: "nudge", dx: -1, dy: 0 }],
    ["ArrowDown", { shiftKey: true }, false, { do: "nudge", dx: 0, dy: 10 }],
    ["ArrowRight", { altKey: true }, false, { do: "grow", dx: 1, dy: 0 }],
    ["ArrowUp", { altKey: true, shiftKey: true }, false, { do: "grow", dx: 0, dy: -10 }],
    ["ArrowRight", { ctrlKey: true }, false, { do: "frame", by: 1 }],
    ["ArrowLeft", { ctrlKey: true }, false, { do: "frame", by: -1 }],
    ["ArrowUp", { ctrlKey: true }, false, { do: "frameEnd", last: false }],
    ["ArrowDown", { ctrlKey: true }, false, { do: "frameEnd", last: true }],
    ["ArrowRight", { ctrlKey: true, altKey: true }, false, { do: "moveFrame", by: 1 }],
    ["ArrowLeft", { ctrlKey: true, altKey: true }, false, { do: "moveFrame", by: -1 }],
    ["ArrowUp", { ctrlKey: true, altKey: true }, false, null],
    ["ArrowRight", { ctrlKey: true, shiftKey: true }, false, null],
    ["ArrowRight", { ctrlKey: true, altKey: true, shiftKey: true }, false, null],
    ["ArrowRight", { metaKey: true }, false, null],
    ["]", { ctrlKey: true }, false, { do: "order", by: 1 }],
    ["[", { ctrlKey: true }, false, { do: "order", by: -1 }],
    ["]", { ctrlKey: true, shiftKey: true }, false, null],
    ["]", {}, false, null],
    ["a", { ctrlKey: true }, false, { do: "selectAll" }],
    ["a", { ctrlKey: true, shiftKey: true }, false, null],
  ])("%s with %j (tool held: %s)", (key, mods, held, command) => {
    expect(commandOf(press(key, mods), held)).toStrictEqual(command);
  });
});

describe("the picture editor by keys alone", () => {
  const fake = studioCore();
  beforeEach(async () => {
    await kv.local.set({
      captured_screenshots: [
        { id: "shot-1", url: "", label: "pic", dataUrl: "data:image/png;base64,", filename: "pic" },
      ],
    });
  });
  afterEach(() => unmount());

  const keys = async (...presses: [string, KeyboardEventInit?][]) => {
    for (const [key, init] of presses) {
      const target = document.activeElement ?? window;
      target.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init }));
      await settleView(2);
    }
  };
  const marks = () => all("option").map(nameOf);
  const stored = () => {
    const row = fake.edits.rows.picture.get("shot-1");
    return row === undefined ? [] : ((JSON.parse(row) as { annotations?: unknown[] }).annotations ?? []);
  };

  it("names the tools with their letters, the canvas after the frame and the window Vestrolux", async () => {
    document.title = "Vestrolux Studio";
    await show(<PictureEditor />);
    await settleView();
    expect(document.title).toBe("Vestrolux");
    expect(one("button", "Box").getAttribute("aria-keyshortcuts")).toBe("R");
    const tools = [...one("toolbar", "Tools").querySelectorAll("button")];
    expect(tools.map((b) => b.getAttribute("aria-keyshortcuts"))).toStrictEqual([..."VNTBPHRCAZM"]);
    expect(one("img", "pic")).toBeTruthy();
  });

  it("places a box with R, Enter, takes it out and back, and saves it", async () => {
    await show(<PictureEditor />);
    await settleView();
    await keys(["r"], ["Enter"]);
    expect(marks()).toStrictEqual(["Box"]);
    await waitFor(() => stored().length === 1);
    expect(stored()).toMatchObject([{ kind: "box", x: 0.3, y: 0.3, width: 0.2, height: 0.2, color: "#ef4444" }]);
    await keys(["z", { ctrlKey: true }]);
    expect(marks()).toStrictEqual([]);
    await keys(["Z", { ctrlKey: true, shiftKey: true }]);
    expect(marks()).toStrictEqual(["Box"]);
    await keys(["z", { ctrlKey: true }], ["y", { ctrlKey: true }]);
    expect(marks()).toStrictEqual(["Box"]);
  });

  it("T, Enter, F2, new text, Esc leave a text reading it, one step to undo", async () => {
    await show(<PictureEditor />);
    await settleView();
    await keys(["t"], ["Enter"], ["F2"]);
    const box = one("textbox", "Text") as HTMLTextAreaElement;
    expect(document.activeElement).toBe(box);
    // Typed on the canvas, where the text stands, not in a field of its own under the editor.
    expect(box.closest(".picture-canvas")).toBe(one("img", "pic").parentElement);
    box.value = "Hello";
    box.dispatchEvent(new Event("input", { bubbles: true }));
    await settleView(2);
    await keys(["Escape"]);
    expect(marks()).toStrictEqual(["Text: Hello"]);
    expect(all("textbox")).toHaveLength(0);
    await keys(["z", { ctrlKey: true }]);
    expect(marks()).toStrictEqual(["Text: Text Box"]);
  });

  it("Ctrl+D with nothing selected copies the frame's file and adds the copy after it", async () => {
    const copies: [string, string][] = [];
    fake.core.on("media_copy", (args) => void copies.push([args.from as string, args.to as string]));
    await kv.local.set({
      vestrolux_history: [{ id: "shot-1", url: "", label: "pic", filename: "pic", file: "shot-1.png", capturedAt: 1 }],
    });
    await show(<PictureEditor />);
    await settleView();
    await keys(["d", { ctrlKey: true }]);
    await waitFor(() => all("status").some((p) => p.textContent === "Duplicated as “pic copy”"));
    expect(copies).toHaveLength(1);
    expect(copies[0][0]).toBe("shot-1.png");
    const copyId = copies[0][1].replace(/\.png$/, "");
    const open = (await kv.local.get("captured_screenshots")).captured_screenshots as { id: string; label: string }[];
    expect(open.map((e) => [e.id, e.label])).toStrictEqual([
      ["shot-1", "pic"],
      [copyId, "pic copy"],
    ]);
    expect(one("img", "pic copy")).toBeTruthy();
    expect(fake.edits.rows.picture.has(copyId)).toBe(true);
  });

  it("Ctrl+D with a mark selected copies the mark, not the frame", async () => {
    const copies: unknown[] = [];
    fake.core.on("media_copy", (args) => void copies.push(args));
    await show(<PictureEditor />);
    await settleView();
    await keys(["r"], ["Enter"], ["d", { ctrlKey: true }]);
    expect(marks()).toStrictEqual(["Box", "Box"]);
    expect(copies).toStrictEqual([]);
  });

  it("Ctrl+Alt+Right and Left move the active frame in the stored open set", async () => {
    const entry = (id: string) => ({ id, url: "", label: id, dataUrl: "data:image/png;base64,", filename: id });
    await kv.local.set({ captured_screenshots: [entry("one"), entry("two"), entry("three")] });
    await show(<PictureEditor />);
    await settleView();
    const order = async () =>
      ((await kv.local.get("captured_screenshots")).captured_screenshots as { id: string }[]).map((e) => e.id);
    await keys(["ArrowRight", { ctrlKey: true, altKey: true }]);
    await waitFor(() => one("img", "one") !== null);
    expect(await order()).toStrictEqual(["two", "one", "three"]);
    await keys(["ArrowRight", { ctrlKey: true }], ["ArrowLeft", { ctrlKey: true, altKey: true }]);
    expect(await order()).toStrictEqual(["two", "three", "one"]);
  });

  it("the strip shows each frame's thumbnail file and makes a clicked frame active", async () => {
    const entry = (id: string) => ({ id, url: "", label: id, dataUrl: "data:image/png;base64,", filename: id });
    await kv.local.set({
      captured_screenshots: [entry("one"), entry("two")],
      vestrolux_history: [
        { id: "two", url: "", label: "two", filename: "two", capturedAt: 1, thumbnail: "asset://localhost/t/two.jpg" },
      ],
    });
    await show(<PictureEditor />);
    await settleView();
    const strip = one("list", "Frames");
    const shows = [...strip.querySelectorAll<HTMLButtonElement>(".picture-strip-show")];
    expect(shows.map(nameOf)).toStrictEqual(["one", "two"]);
    expect(shows.map((b) => b.querySelector("img")?.getAttribute("src") ?? null)).toStrictEqual([
      null,
      "asset://localhost/t/two.jpg",
    ]);
    expect(strip.querySelectorAll("canvas")).toHaveLength(0);
    expect(shows[0].getAttribute("aria-current")).toBe("true");
    shows[1].click();
    await settleView(2);
    expect(one("img", "two")).toBeTruthy();
    expect(shows[1].getAttribute("aria-current")).toBe("true");
    expect(one("button", "Duplicate two")).toBeTruthy();
  });
});
