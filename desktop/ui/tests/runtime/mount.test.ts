import { h } from "preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { dropsAllowed, onDragOverOrDrop, onDragStart, openDropZone } from "../../assets/runtime/dragDrop";
import { editMenuFor, showContextMenu, tidyEntries, type MenuEntry } from "../../assets/runtime/menus";
import { windowKeyAction, windowKeysApply } from "../../assets/runtime/windowKeys";
import { installFakeShell, jsonAnswer, removeFakeShell, type FakeShell } from "./fakeShell";

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell("studio");
  document.body.innerHTML = "";
});
afterEach(removeFakeShell);

describe("window keys", () => {
  const key = (
    key: string,
    code: string,
    mods: Partial<Record<"ctrlKey" | "shiftKey" | "altKey" | "metaKey", boolean>> = {},
  ) => ({
    key,
    code,
    ctrlKey: false,
    shiftKey: false,
    altKey: false,
    metaKey: false,
    ...mods,
  });

  it.each([
    ["Ctrl+N", key("n", "KeyN", { ctrlKey: true }), "home"],
    ["Ctrl+,", key(",", "Comma", { ctrlKey: true }), "settings"],
    ["Ctrl+W", key("w", "KeyW", { ctrlKey: true }), "close"],
    ["Ctrl+W with caps lock", key("W", "KeyW", { ctrlKey: true }), "close"],
    ["Ctrl with the N key on a non-Latin layout", key("т", "KeyN", { ctrlKey: true }), "home"],
    ["Ctrl+Shift+N", key("N", "KeyN", { ctrlKey: true, shiftKey: true }), null],
    ["Ctrl+Alt+W", key("w", "KeyW", { ctrlKey: true, altKey: true }), null],
    ["W alone", key("w", "KeyW"), null],
    ["Ctrl+Q", key("q", "KeyQ", { ctrlKey: true }), null],
  ])("%s → %s", (_name, event, action) => {
    expect(windowKeyAction(event)).toBe(action);
  });

  it.each([
    ["windows", "studio", true],
    ["linux", "home", true],
    ["linux", "tray", false],
    ["linux", "region-1", false],
    ["macos", "studio", false],
  ] as const)("on %s in %s: %s", (platform, label, applies) => {
    expect(windowKeysApply(platform, label)).toBe(applies);
  });

  it("acts once per press, consumes repeats and leaves handled presses alone", async () => {
    const { onWindowKey } = await import("../../assets/runtime/windowKeys");
    const press = (init: KeyboardEventInit) => {
      const event = new KeyboardEvent("keydown", { key: "w", code: "KeyW", ctrlKey: true, cancelable: true, ...init });
      onWindowKey(event);
      return event.defaultPrevented;
    };
    expect(press({})).toBe(true);
    expect(press({ repeat: true })).toBe(true);
    const handled = new KeyboardEvent("keydown", { key: "w", code: "KeyW", ctrlKey: true, cancelable: true });
    handled.preventDefault();
    onWindowKey(handled);
    await vi.waitFor(() => expect(shell.commands()).toHaveLength(1));
    expect(shell.commands()[0].path).toBe("ipc/window_close_self");
  });
});

describe("edit menu", () => {
  const place = (html: string) => {
    document.body.innerHTML = html;
    return document.body.firstElementChild!;
  };
  const kinds = (items: ReturnType<typeof editMenuFor>) =>
    items?.map((i) => (i.kind === "predefined" ? i.item : i.kind)) ?? null;

  it.each([
    ["a text field", "<input>", "", ["cut", "copy", "paste", "separator", "select_all"]],
    ["a password field", '<input type="password">', "", ["cut", "copy", "paste", "separator", "select_all"]],
    ["a text area", "<textarea></textarea>", "", ["cut", "copy", "paste", "separator", "select_all"]],
    [
      "an editable element",
      '<div contenteditable="true">x</div>',
      "",
      ["cut", "copy", "paste", "separator", "select_all"],
    ],
    ["a disabled field", "<input disabled>", "", ["copy", "separator", "select_all"]],
    ["a read-only text area", "<textarea readonly></textarea>", "", ["copy", "separator", "select_all"]],
    ["a checkbox with text selected", '<input type="checkbox">', "abc", ["copy"]],
    ["plain text with a selection", "<p>hello</p>", "hello", ["copy"]],
    ["plain text selecting only white space", "<p>hello</p>", "  \n", null],
    ["plain text with nothing selected", "<p>hello</p>", "", null],
  ])("%s", (_name, html, selection, expected) => {
    expect(kinds(editMenuFor(place(html), selection))).toStrictEqual(expected);
  });
});

describe("page menus", () => {
  const item = (label: string, action = () => undefined): MenuEntry => ({ label, action });

  it("drops leading, repeated and trailing separators", () => {
    const a = item("A");
    const b = item("B");
    expect(tidyEntries(["separator", a, "separator", "separator", b, "separator"])).toStrictEqual([a, "separator", b]);
    expect(tidyEntries(["separator", "separator"])).toStrictEqual([]);
  });

  it("shows nothing for an empty menu and runs the chosen item's action", async () => {
    await showContextMenu(["separator"]);
    expect(shell.requests).toHaveLength(0);
    const chosen = vi.fn();
    shell.route(() => jsonAnswer("2"));
    await showContextMenu([item("Open"), "separator", { label: "Delete", enabled: false, action: chosen }]);
    expect(shell.requests[0].path).toBe("shell/menu/popup");
    expect(shell.requests[0].json()).toStrictEqual({
      items: [
        { kind: "item", id: "0", label: "Open", enabled: true },
        { kind: "separator" },
        { kind: "item", id: "2", label: "Delete", enabled: false },
      ],
    });
    expect(chosen).toHaveBeenCalledOnce();
  });
});

describe("drag and drop", () => {
  const dragEvent = (type: string, target: Element, files = false) => {
    const event = new Event(type, { cancelable: true, bubbles: true }) as DragEvent;
    Object.defineProperty(event, "target", { value: target });
    Object.defineProperty(event, "dataTransfer", {
      value: { types: files ? ["Files"] : ["text/plain"], dropEffect: "copy" },
    });
    return event;
  };

  it("keeps pictures and links in the page unless they sit inside something draggable", () => {
    document.body.innerHTML =
      '<img id="a"><a id="b" href="#">x</a><div draggable="true"><img id="c"></div><p id="d">t</p>';
    const prevented = (id: string) => {
      const event = dragEvent("dragstart", document.getElementById(id)!);
      onDragStart(event);
      return event.defaultPrevented;
    };
    expect([prevented("a"), prevented("b"), prevented("c"), prevented("d")]).toStrictEqual([true, true, false, false]);
  });

  it("refuses dropped files unless a drop zone is open; closing twice counts once", () => {
    const refused = () => {
      const event = dragEvent("dragover", document.body, true);
      onDragOverOrDrop(event);
      return event.defaultPrevented && event.dataTransfer!.dropEffect === "none";
    };
    expect(refused()).toBe(true);
    const closeA = openDropZone();
    const closeB = openDropZone();
    closeA();
    closeA();
    expect(dropsAllowed()).toBe(true);
    expect(refused()).toBe(false);
    closeB();
    expect(refused()).toBe(true);
  });
});

describe("mount", () => {
  it("fails without a root element", async () => {
    const { mount } = await import("../../assets/runtime/mount");
    expect(() => mount(h("p", null, "x"))).toThrow("#root is missing from the page");
  });

  it("draws the view, marks the platform, then shows and focuses the window once", async () => {
    vi.useFakeTimers();
    try {
      document.body.innerHTML = '<div id="root"></div>';
      const { mount } = await import("../../assets/runtime/mount");
      mount(h("p", null, "drawn"));
      expect(document.getElementById("root")!.textContent).toBe("drawn");
      expect(document.documentElement.dataset.os).toBeDefined();
      await vi.advanceTimersByTimeAsync(100);
      expect(shell.requests.map((r) => r.path)).toStrictEqual(["shell/window/show", "shell/window/set_focus"]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("schedules the showing even when drawing fails, and not at all for pages that show themselves", async () => {
    vi.useFakeTimers();
    try {
      document.body.innerHTML = '<div id="root"></div>';
      const { mount } = await import("../../assets/runtime/mount");
      const Broken = () => {
        throw new Error("draw failed");
      };
      expect(() => mount(h(Broken, null), { focus: false })).toThrow("draw failed");
      await vi.advanceTimersByTimeAsync(100);
      expect(shell.requests.map((r) => r.path)).toStrictEqual(["shell/window/show"]);
      mount(h("p", null), { showsItself: true });
      await vi.advanceTimersByTimeAsync(100);
      expect(shell.requests).toHaveLength(1);
    } finally {
      vi.useRealTimers();
    }
  });
});
