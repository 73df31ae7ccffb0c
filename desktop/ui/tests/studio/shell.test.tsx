import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { trashRecent } from "../../assets/capture/recentActions";
import { Studio, type StudioHost } from "../../assets/studio/shell/Studio";
import { DROP_TEXT } from "../../assets/studio/shell/drops";
import { Failure, installFakeCore, removeFakeCore, type FakeCore } from "../capture/fakeCore";
import { all, click, maybe, nameOf, one, settleView, show, unmount } from "../views/render";
import { installFakeEdits } from "./fakeEdits";
import { installFakeMedia, type FakeMedia } from "./fakeMedia";

let core: FakeCore;
let folder: FakeMedia;
let moves: string[];
let replaced: string[];

const STOP = {
  id: "rec-9",
  name: "rec-9.mp4",
  bytes: 900,
  durationMs: 4_000,
  hasAudio: false,
  interrupted: false,
  geometry: { surface: "display", frameWidth: 1920, frameHeight: 1080 },
};

// Pictures are files whose text starts "PIC"; every video has a size and a length; picked files read from
// a table of addresses.
const picked: Record<string, string> = {};
function host(search: string): StudioHost {
  return {
    search,
    navigate: (query) => void moves.push(query),
    replaceQuery: (query) => void replaced.push(query),
    target: window,
    frame: async () => null,
    parts: {
      picture: {
        now: () => Date.now(),
        decode: async (bytes) => (new TextDecoder().decode(bytes).startsWith("PIC") ? { png: null } : null),
        thumbnail: async () => null,
      },
      video: {
        now: () => Date.now(),
        random: Math.random,
        metadata: async () => ({ durationMs: 1, width: 2, height: 2 }),
      },
      fetcher: async (url) => {
        const path = decodeURIComponent(new URL(url).pathname);
        return path in picked ? new Response(picked[path]) : new Response("", { status: 404 });
      },
    },
  };
}

const pickedFile = (name: string, content: string, n: number) => {
  picked[`/home/me/${name}`] = content;
  return { name, bytes: content.length, path: `/home/me/${name}`, token: `pick-${n}` };
};

const editor = (name: string) => document.querySelector(`section[aria-label="${name}"]`) !== null;
const alertText = () => maybe("alert")?.querySelector("p")?.textContent ?? null;

beforeEach(() => {
  core = installFakeCore("studio");
  folder = installFakeMedia(core);
  moves = [];
  replaced = [];
  core.on("recording_stop", () => STOP);
});
afterEach(() => {
  unmount();
  removeFakeCore();
  vi.restoreAllMocks();
});

describe("the view a query opens", () => {
  it.each([
    ["", "library"],
    ["?id=%20", "library"],
    ["?id=rec-1", "video"],
    ["?shots=1", "picture"],
    ["?id=rec-1&shots=1", "video"],
  ])("%j shows the %s view", async (search, view) => {
    await show(<Studio host={host(search)} />);
    await settleView();
    expect(maybe("heading", "Studio") !== null).toBe(view === "library");
    expect(editor("Video editor")).toBe(view === "video");
    expect(editor("Picture editor")).toBe(view === "picture");
    // The library is read (and kept up) only where it is shown.
    expect(core.called("media_list").length > 0).toBe(view !== "video");
    expect(moves).toStrictEqual([]);
  });

  it("the library follows a capture added in another window", async () => {
    await show(<Studio host={host("")} />);
    await settleView();
    expect(one("heading", "Library").nextElementSibling?.textContent).toBe("0 captures");
    core.emit("store://changed", { vestrolux_recordings: { newValue: [{ id: "rec-1", createdAt: 5 }] } });
    await settleView();
    expect(one("heading", "Library").nextElementSibling?.textContent).toBe("1 capture");
  });

  // Home's Recents deletes through the same store the open studio follows: its card leaves without a
  // reload, and the other captures stay.
  it.each([
    ["recording", "Take A", { kind: "recording", id: "rec-1", label: "Take A", at: 20, durationMs: 4_000 }],
    ["screenshot", "Shot B", { kind: "screenshot", id: "shot-2", label: "Shot B", at: 10, file: "shot-2.png" }],
  ] as const)("a %s deleted in home leaves the open library at once", async (_kind, label, item) => {
    core.store.set("vestrolux_recordings", [{ id: "rec-1", createdAt: 20, label: "Take A" }]);
    core.store.set("vestrolux_history", [
      { id: "shot-2", url: "", label: "Shot B", file: "shot-2.png", capturedAt: 10 },
    ]);
    folder.files.set("rec-1.mp4", new Uint8Array(4));
    folder.files.set("shot-2.png", new Uint8Array(4));
    core.on("media_trash", (args) => args.names);
    installFakeEdits(core);
    await show(<Studio host={host("")} />);
    await settleView();
    expect(maybe("group", label)).not.toBeNull();
    expect(one("heading", "Library").nextElementSibling?.textContent).toBe("2 captures");

    await trashRecent(item);
    await settleView();
    expect(maybe("group", label)).toBeNull();
    expect(one("heading", "Library").nextElementSibling?.textContent).toBe("1 capture");
    expect(all("group").map(nameOf)).toStrictEqual([label === "Take A" ? "Shot B" : "Take A"]);
    expect(moves).toStrictEqual([]);
  });
});

describe("files the program was opened with", () => {
  it.each([
    ["alone: said in the library", [], [], null],
    ["beside a picture: said on the page the picture opens in", [pickedFile("a.png", "PIC", 1)], ["?shots=1"], "kept"],
  ])("a file named that cannot be opened, %s", async (_name, files, wanted, kept) => {
    const text = "notes.txt is neither a video nor a picture Vestrolux can open.";
    core.on("file_take_opened", () => [...files, { refused: text }]);
    const notes: string[] = [];
    const page = { ...host("?opened=1"), keepNote: (line: string) => void notes.push(line) };
    await show(<Studio host={page} />);
    await settleView(4);
    expect(moves).toStrictEqual(wanted);
    if (kept) expect(notes).toStrictEqual([text]);
    else expect(alertText()).toBe(text);
    // The next page shows the line it was left.
    unmount();
    await show(<Studio host={{ ...host(""), takeNote: () => text }} />);
    await settleView(2);
    expect(alertText()).toBe(text);
  });

  it("none pending: the query leaves the address without a reload and the library shows", async () => {
    core.on("file_take_opened", () => []);
    await show(<Studio host={host("?opened=1")} />);
    await settleView();
    expect(replaced).toStrictEqual([""]);
    expect(moves).toStrictEqual([]);
    expect(one("heading", "Studio")).toBeTruthy();
  });

  it("a picture and two videos: the picture is kept, the first video opens, the second is not copied", async () => {
    core.on("file_take_opened", () => [
      pickedFile("pic.png", "PIC!", 1),
      pickedFile("clip.mp4", "video", 2),
      pickedFile("two.mp4", "video", 3),
    ]);
    await show(<Studio host={host("?opened=1")} />);
    await settleView();
    const imported = core.called("file_import");
    expect(imported.map((call) => call.args.token)).toStrictEqual(["pick-2"]);
    expect(moves).toStrictEqual([`?id=${(imported[0].args.name as string).replace(/\.mp4$/, "")}`]);
    expect(core.store.get("vestrolux_history")).toMatchObject([{ label: "pic" }]);
    expect([...folder.files.keys()].filter((name) => name.startsWith("shot-"))).toHaveLength(1);
  });

  it.each([
    ["empty.png", "", "empty.png is empty."],
    ["bad.png", "junk", "bad.png is not a picture Vestrolux can open."],
    ["gone.png", null, "gone.png could not be read."],
  ])("%s (%j) shows %j in the alert and writes nothing", async (name, content, text) => {
    core.on("file_take_opened", () =>
      [[name, content] as const].map(([name, content], n) =>
        content === null
          ? { name, bytes: 1, path: `/nowhere/${name}`, token: `pick-${n}` }
          : pickedFile(name, content, n),
      ),
    );
    await show(<Studio host={host("?opened=1")} />);
    await settleView();
    expect(alertText()).toBe(text);
    expect(moves).toStrictEqual([]);
    expect(folder.writes).toStrictEqual([]);
    expect(one("button", "Drop a file here, or choose one").hasAttribute("disabled")).toBe(false);
  });
});

describe("the file dialog", () => {
  it("import=1 opens it once at load for one media file and opens the picture chosen", async () => {
    core.on("file_pick", () => [pickedFile("chosen.png", "PIC", 1)]);
    await show(<Studio host={host("?import=1")} />);
    await settleView();
    expect(core.called("file_pick").map((call) => call.args)).toStrictEqual([{ kind: "media", multiple: false }]);
    expect(moves).toStrictEqual(["?shots=1"]);
    expect(core.store.get("captured_screenshots")).toMatchObject([{ label: "chosen", filename: "chosen" }]);
  });

  it.each([
    ["a cancelled dialog does nothing", null, null],
    ["a failure shows its own text", "open panel: no display", "open panel: no display"],
    ["a failure without a text shows the general one", "", "That file could not be opened."],
  ])("%s", async (_case, failure, text) => {
    if (failure === null) core.on("file_pick", () => []);
    else core.fail("file_pick", "invalid", failure);
    await show(<Studio host={host("")} />);
    await settleView();
    await click(one("button", "Drop a file here, or choose one"));
    expect(alertText()).toBe(text);
    expect(moves).toStrictEqual([]);
  });
});

describe("a stop asked of the studio", () => {
  it.each([
    ["stopRecording=1 stops the take and keeps it", "?stopRecording=1", false, 1],
    ["stopRecording=1 while idle does nothing", "?stopRecording=1", true, 1],
    ["no stop without the query", "", false, 0],
  ])("%s", async (_case, search, idle, stops) => {
    if (idle) core.fail("recording_stop", "invalid", "nothing is recording");
    await show(<Studio host={host(search)} />);
    await settleView();
    expect(core.called("recording_stop")).toHaveLength(stops);
    expect(replaced).toStrictEqual(search === "" ? [] : [""]);
    const kept = stops === 1 && !idle;
    expect(core.store.get("vestrolux_recordings")).toStrictEqual(
      kept ? [expect.objectContaining({ id: "rec-9" })] : undefined,
    );
    if (kept) expect(core.called("window_open")[0].args).toMatchObject({ kind: "tray" });
    expect(alertText()).toBe(null);
  });

  it.each([
    ["no panel or recorder is open: the studio stops the take", [], 1],
    ["the panel is open: it stops the take itself", ["panel"], 0],
    ["the recorder is open: it stops the take itself", ["recorder"], 0],
  ])("a stop request when %s", async (_case, open, stops) => {
    core.on("window_is_open", (args) => open.includes(args.kind as string));
    await show(<Studio host={host("")} />);
    await settleView();
    core.emit("recording://stop-requested", null);
    await settleView();
    expect(core.called("recording_stop")).toHaveLength(stops);
    expect(core.store.has("vestrolux_recordings")).toBe(stops === 1);
  });

  it("a take that cannot be added to the library says so, and the next stop adds it", async () => {
    let fail = true;
    core.on("store_set", (_args, request) => {
      if (fail) throw new Failure("io", "store down");
      const items = JSON.parse(request.text()) as Record<string, unknown>;
      for (const [key, value] of Object.entries(items)) core.store.set(key, value);
      return null;
    });
    await show(<Studio host={host("?stopRecording=1")} />);
    await settleView();
    expect(alertText()).toBe("Your recording was saved to disk, but could not be added to your library.");
    fail = false;
    core.emit("recording://stop-requested", null);
    await settleView();
    expect(core.called("recording_stop")).toHaveLength(1);
    expect(core.store.get("vestrolux_recordings")).toMatchObject([{ id: "rec-9" }]);
  });
});

// A drag event carrying files, as WebKit sends it.
function drag(type: string, files: File[], init: { relatedTarget?: EventTarget | null; uris?: string } = {}) {
  const event = new Event(type, { bubbles: true, cancelable: true });
  // A hover with nothing said about its files still carries "Files", as WebKit's dragover does.
  const types = files.length > 0 || !init.uris ? ["Files"] : [];
  if (init.uris) types.push("text/uri-list");
  Object.defineProperty(event, "dataTransfer", {
    value: { types, files, getData: () => init.uris ?? "", dropEffect: "none" },
  });
  Object.defineProperty(event, "relatedTarget", { value: init.relatedTarget ?? null });
  return event;
}
const overlayShown = () => document.body.textContent?.includes(DROP_TEXT) ?? false;

describe("dropping files", () => {
  it("the overlay shows while files hover and goes when they leave the window", async () => {
    await show(<Studio host={host("")} />);
    await settleView();
    window.dispatchEvent(drag("dragover", []));
    await settleView();
    expect(overlayShown()).toBe(true);
    window.dispatchEvent(drag("dragleave", [], { relatedTarget: document.body }));
    await settleView();
    expect(overlayShown()).toBe(true);
    window.dispatchEvent(drag("dragleave", []));
    await settleView();
    expect(overlayShown()).toBe(false);
  });

  it.each([
    ["a picture opens the picture editor", [new File(["PIC"], "drop.png")], "?shots=1", null],
    ["only the first file counts", [new File(["PIC"], "a.png"), new File(["v"], "b.mp4")], "?shots=1", null],
    [
      "a text file is neither",
      [new File(["hello"], "notes.txt")],
      null,
      "notes.txt is neither a video nor a picture Vestrolux can open.",
    ],
    ["nothing dropped does nothing", [], null, null],
  ])("%s", async (_case, files, move, text) => {
    await show(<Studio host={host("")} />);
    await settleView();
    window.dispatchEvent(drag("drop", files));
    await settleView();
    expect(moves).toStrictEqual(move ? [move] : []);
    expect(alertText()).toBe(text);
    expect(overlayShown()).toBe(false);
  });

  it("a drop of only an address (as a file manager's drag may come) is opened and leaves the page where it is", async () => {
    core.on("file_dropped", () => pickedFile("far.png", "PIC", 7));
    await show(<Studio host={host("")} />);
    await settleView();
    const dragover = drag("dragover", [], { uris: "file:///home/me/far.png" });
    window.dispatchEvent(dragover);
    expect(dragover.defaultPrevented).toBe(true);
    const drop = drag("drop", [], { uris: "file:///home/me/far.png" });
    window.dispatchEvent(drop);
    await settleView();
    expect(drop.defaultPrevented).toBe(true);
    expect(core.called("file_dropped")[0].args).toStrictEqual({ uri: "file:///home/me/far.png" });
    expect(moves).toStrictEqual(["?shots=1"]);
  });

  it("a drop an inner zone handled is not opened again", async () => {
    const root = await show(<Studio host={host("")} />);
    await settleView();
    root.addEventListener("drop", (event) => event.preventDefault());
    root.dispatchEvent(drag("drop", [new File(["PIC"], "drop.png")]));
    await settleView();
    expect(moves).toStrictEqual([]);
    expect(folder.writes).toStrictEqual([]);
  });

  it("in the video editor a dropped picture goes to the editor and nothing is imported", async () => {
    const handed: unknown[] = [];
    window.addEventListener("vestrolux:file", (event) => handed.push((event as CustomEvent).detail));
    await show(<Studio host={host("?id=rec-1")} />);
    await settleView();
    const picture = new File(["PIC"], "drop.png");
    window.dispatchEvent(drag("drop", [picture]));
    await settleView();
    expect(handed).toStrictEqual([picture]);
    expect(folder.writes).toStrictEqual([]);
    expect(moves).toStrictEqual([]);
  });

  it("the picture editor leaves drops to its own zones", async () => {
    await show(<Studio host={host("?shots=1")} />);
    await settleView();
    window.dispatchEvent(drag("dragover", []));
    window.dispatchEvent(drag("drop", [new File(["PIC"], "drop.png")]));
    await settleView();
    expect(overlayShown()).toBe(false);
    expect(moves).toStrictEqual([]);
  });
});

describe("between the picture editor and the library", () => {
  it.each([
    ["with frames open", [{ id: "shot-1", url: "", label: "pic", dataUrl: "data:image/png;base64,", filename: "pic" }]],
    ["with none", []],
  ])("the editor's Library button goes back to the library, %s, and the open set stays", async (_name, open) => {
    if (open.length > 0) core.store.set("captured_screenshots", open);
    await show(<Studio host={host("?shots=1")} />);
    await settleView(3);
    await click(one("button", "Library"));
    expect(moves).toStrictEqual([""]);
    expect(core.store.get("captured_screenshots") ?? []).toStrictEqual(open);
  });
});

describe("a capture handed over by home's tile actions", () => {
  // Home opens the studio with act and item: the library acts on that capture once, and a reload
  // does not act again. No drive is connected here, so the step the person needs is put in view.
  it.each([
    ["?act=upload&item=shot-2", "Upload “Shot B” to the cloud"],
    ["?act=share&item=shot-2", "Share “Shot B”"],
  ])("%s acts on that capture once the library has loaded", async (search, title) => {
    core.store.set("vestrolux_history", [
      { id: "shot-2", url: "", label: "Shot B", file: "shot-2.png", capturedAt: 10 },
    ]);
    folder.files.set("shot-2.png", new Uint8Array(4));
    await show(<Studio host={host(search)} />);
    await settleView();
    const dialog = one("dialog");
    expect(nameOf(dialog)).toBe(title);
    expect(dialog.textContent).toContain("Google Drive is not connected.");
    expect(one("button", /^Cloud Storage/).getAttribute("aria-expanded")).toBe("true");
    expect(core.store.get("vestrolux_studio_cloud_collapsed")).toBe(false);
    expect(maybe("heading", "Google Drive")).not.toBeNull();
    expect(all("button", "Connect").length).toBeGreaterThan(0);
    expect(replaced).toStrictEqual([""]);
    expect(moves).toStrictEqual([]);
  });

  it.each([
    ["an action it does not know", "?act=delete&item=shot-2"],
    ["no item", "?act=share&item=%20"],
  ])("%s does nothing but leave the address", async (_why, search) => {
    await show(<Studio host={host(search)} />);
    await settleView();
    expect([maybe("dialog"), alertText()]).toStrictEqual([null, null]);
    expect(replaced).toStrictEqual([""]);
  });
});

describe("the update note", () => {
  const NOTE = "An update to Vestrolux is available";
  const noteShown = () => document.body.textContent?.includes(NOTE) ?? false;

  it.each([
    ["an offered version", { phase: "available", current: "1.0.0" }, undefined, true],
    ["a download under way", { phase: "downloading", current: "1.0.0" }, undefined, true],
    ["nothing offered", { phase: "idle", current: "1.0.0" }, undefined, false],
    ["dismissed for this version", { phase: "ready", current: "1.0.0" }, "1.0.0", false],
    ["dismissed for an older version", { phase: "waiting", current: "1.1.0" }, "1.0.0", true],
    ["a failing state read", null, undefined, false],
  ])("%s: shown %s", async (_case, state, dismissed, shown) => {
    if (state === null) core.fail("update_state", "io", "no");
    else core.on("update_state", () => state);
    if (dismissed) core.store.set("vestrolux_update_note_dismissed", dismissed);
    await show(<Studio host={host("")} />);
    await settleView();
    expect(noteShown()).toBe(shown);
  });

  it("dismissing stores the running version and hides the note", async () => {
    core.on("update_state", () => ({ phase: "available", current: "2.0.0" }));
    await show(<Studio host={host("")} />);
    await settleView();
    await click(one("button", "Dismiss the update note"));
    expect(noteShown()).toBe(false);
    expect(core.store.get("vestrolux_update_note_dismissed")).toBe("2.0.0");
    expect(all("button", "Theme: System")).toHaveLength(1);
  });
});
