import { render } from "preact";
import { act } from "preact/test-utils";
import { capitalize, words } from "../../assets/runtime/words";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { pin, unpin } from "../../assets/library/pins";
import { trashRecording, trashRecordings } from "../../assets/library/recordings";
import { deleteScreenshots } from "../../assets/library/screenshots";
import {
  detailText,
  durationText,
  emptyText,
  goneIds,
  libraryItems,
  loadMoreText,
  sizeText,
  timeText,
  type LibraryItem,
} from "../../assets/library/view";
import { LibraryView, type LibraryViewData, type LibraryViewProps } from "../../assets/studio/library/view";
import type { CloudParts } from "../../assets/studio/library/cloud";
import { makeRecordingThumbnails } from "../../assets/studio/library/thumbnails";
import { Failure, installFakeCore, removeFakeCore, settle, type FakeCore } from "../capture/fakeCore";
import { all, click, key, maybe, nameOf, one, settleView, show, unmount } from "../views/render";
import { installFakeEdits, type FakeEdits } from "./fakeEdits";

const NOW = new Date(2026, 5, 10, 15, 0, 0).getTime();
const rec = (id: string, over: Record<string, unknown> = {}) => ({
  id,
  createdAt: NOW - 1000,
  durationMs: 65_400,
  bytes: 3 * 1024 * 1024,
  width: 1920,
  height: 1080,
  source: "screen",
  hasAudio: true,
  hasWebcam: false,
  label: `Take ${id}`,
  thumbnail: `asset://localhost/thumbs/${id}.jpg`,
  ...over,
});
const shot = (id: string, over: Record<string, unknown> = {}) => ({
  id,
  url: "",
  label: `Shot ${id}`,
  filename: `Shot ${id}`,
  file: `${id}.png`,
  capturedAt: NOW - 2000,
  ...over,
});
const pinned = (id: string, over: Record<string, unknown> = {}) => ({
  id,
  url: "",
  label: `Pin ${id}`,
  pinnedAt: NOW - 3000,
  ...over,
});

describe("the merged list and its order", () => {
  it.each([
    [
      "timed first, newest first; untimed after in merged order",
      [rec("r1", { createdAt: 0 }), rec("r2", { createdAt: NOW - 10 })],
      [shot("s1", { capturedAt: undefined }), shot("s2", { capturedAt: NOW })],
      [],
      ["s2", "r2", "r1", "s1"],
    ],
    ["a pending recording is not listed", [rec("r1", { pending: true })], [shot("s1")], [], ["s1"]],
    [
      "a pin the history holds is not listed twice; a pin alone takes its pinning time",
      [],
      [shot("s1", { capturedAt: NOW - 5000 })],
      [pinned("s1"), pinned("p1", { pinnedAt: NOW - 4000 })],
      ["p1", "s1"],
    ],
    [
      "equal times keep the merged order",
      [rec("r1", { createdAt: NOW })],
      [shot("s1", { capturedAt: NOW })],
      [],
      ["r1", "s1"],
    ],
  ])("%s", (_name, recordings, history, pins, ids) => {
    expect(libraryItems(recordings as never, history, pins as never).map((i) => i.id)).toStrictEqual(ids);
  });

  it("a long list keeps the merged order among equal times and among the untimed", () => {
    // Long enough that the sort is not a short insertion pass: only a stable sort keeps these in place.
    const recordings = Array.from({ length: 300 }, (_, n) => rec(`r${n}`, { createdAt: n % 3 === 0 ? 0 : NOW }));
    const history = Array.from({ length: 300 }, (_, n) => shot(`s${n}`, { capturedAt: n % 2 === 0 ? NOW : null }));
    const ids = libraryItems(recordings as never, history, []).map((i) => i.id);
    const timed = [...recordings.filter((r) => r.createdAt === NOW), ...history.filter((s) => s.capturedAt === NOW)];
    const untimed = [...recordings.filter((r) => r.createdAt === 0), ...history.filter((s) => s.capturedAt === null)];
    expect(ids).toStrictEqual([...timed, ...untimed].map((r) => r.id));
  });

  it("labels fall back to the kind; the pin flag follows the pinned list", () => {
    const items = libraryItems(
      [rec("r1", { label: "" })] as never,
      [shot("s1", { label: "" })] as never,
      [pinned("s1")] as never,
    );
    expect(items.map((i) => [i.label, i.kind === "screenshot" && i.pinned])).toStrictEqual([
      ["Recording", false],
      ["Screenshot", true],
    ]);
  });
});

describe("gone files", () => {
  const recordings = [rec("r1"), rec("r2")] as never;
  const history = [shot("s1"), shot("s2", { file: undefined })] as never;
  it.each([
    ["the .mp4 deleted but the .webm there is not gone", ["r1.webm", "s1.png"], ["r2"]],
    ["a screenshot without a file is never gone", [], ["r1", "r2", "s1"]],
    ["a failed listing marks nothing", null, []],
  ])("%s", (_name, listed, gone) => {
    expect([...goneIds(listed, recordings, history)].sort()).toStrictEqual(gone);
  });
});

describe("the texts of cards and lists", () => {
  it.each([
    [0, "—"],
    [-5, "—"],
    [Number.NaN, "—"],
    ["12", "—"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [10 * 1024, "10 KB"],
    [3.25 * 1024 * 1024, "3.3 MB"],
    [1024 ** 3 * 42, "42 GB"],
    [1024 ** 4 * 5000, "5000 TB"],
  ])("size of %s reads %s", (bytes, text) => {
    expect(sizeText(bytes)).toBe(text);
  });

  it.each([
    [0, "0:00"],
    [59_499, "0:59"],
    [59_500, "1:00"],
    [3_725_000, "62:05"],
    [Number.NaN, "0:00"],
  ])("duration of %s ms reads %s", (ms, text) => {
    expect(durationText(ms)).toBe(text);
  });

  it.each([
    [NOW - 60_000, "Today, 2:59 PM"],
    [new Date(2026, 5, 9, 9, 5).getTime(), "Yesterday, 9:05 AM"],
    [new Date(2026, 4, 2, 9, 5).getTime(), "May 2"],
    [null, ""],
  ])("time %s reads %s", (at, text) => {
    expect(timeText(at, NOW)).toBe(text);
  });

  it.each([
    ["a take", rec("r"), "1920×1080 · 3.0 MB · Today, 2:59 PM"],
    ["an import", rec("r", { source: "import", bytes: 0 }), "Imported · Today, 2:59 PM"],
    ["a take of unknown size", rec("r", { width: 0, bytes: 800 }), "800 B · Today, 2:59 PM"],
  ])("a recording's detail line: %s", (_name, record, text) => {
    const [item] = libraryItems([record] as never, [], []);
    expect(detailText(item, NOW)).toBe(text);
  });

  it("a screenshot's detail line says Pinned when pinned, else Screenshot", () => {
    const items = libraryItems([], [shot("s1"), shot("s2")] as never, [pinned("s1")] as never);
    const texts = Object.fromEntries(items.map((i: LibraryItem) => [i.id, detailText(i, NOW)]));
    expect(texts).toStrictEqual({ s1: "Pinned · Today, 2:59 PM", s2: "Screenshot · Today, 2:59 PM" });
  });

  it.each([
    [
      "all",
      0,
      { record: "Ctrl+Shift+R", screenshot: null },
      "Nothing here yet. Capture a screenshot or recording, or open a file — the studio edits both.",
    ],
    [
      "recordings",
      3,
      { record: "Ctrl+Shift+R", screenshot: null },
      "No recordings yet. Press Ctrl+Shift+R to record your screen.",
    ],
    [
      "recordings",
      3,
      { record: null, screenshot: null },
      "No recordings yet. Record your screen from Vestrolux in the system tray.",
    ],
    [
      "screenshots",
      3,
      { record: null, screenshot: "Print Screen" },
      "No screenshots yet. Press Print Screen to take one.",
    ],
    [
      "screenshots",
      3,
      { record: null, screenshot: null },
      "No screenshots yet. Take one from Vestrolux in the system tray.",
    ],
  ] as const)("empty %s of %s", (filter, total, keys, text) => {
    expect(emptyText(filter, total, keys, "in the system tray")).toBe(text);
  });

  it("load more names the filter's noun and what remains", () => {
    expect([loadMoreText("all", 25), loadMoreText("recordings", 1), loadMoreText("screenshots", 3)]).toStrictEqual([
      "Load more captures · 25 more",
      "Load more recordings · 1 more",
      "Load more screenshots · 3 more",
    ]);
  });
});

describe("pins and deletes against the core", () => {
  let core: FakeCore;
  let edits: FakeEdits;
  const DATA = "data:image/png;base64,AAAA";
  beforeEach(() => {
    core = installFakeCore("studio");
    edits = installFakeEdits(core);
    core.on("media_list", () => [
      { name: "s1.png" },
      { name: "s1.picture-1.png" },
      { name: "s1.picture-2.webp" },
      { name: "s10.png" },
      { name: "r1.mp4" },
      { name: "r1.cam.webm" },
      { name: "r1.telemetry.json" },
      { name: "r1.audio-mic.m4a" },
      { name: "r1.transcript-en.json" },
    ]);
  });
  afterEach(removeFakeCore);

  const trashed = () => core.called("media_trash").flatMap((c) => c.args.names as string[]);

  // A history record without a file keeps its picture under the same key a pin does.
  it.each([
    ["deleting a screenshot that is also pinned keeps the pin's picture and edits", true, true, true],
    ["deleting a screenshot nobody pinned removes its picture key and edits", false, false, false],
  ])("%s", async (_name, alsoPinned, keyKept, editsKept) => {
    core.store.set("vestrolux_history", [shot("s2", { file: undefined })]);
    core.store.set("vestrolux_picture:s2", DATA);
    core.store.set("vestrolux_pinned_screenshots", alsoPinned ? [pinned("s2")] : []);
    edits.rows.picture.set("s2", '{"config":{}}');
    await deleteScreenshots(["s2"]);
    expect(core.store.get("vestrolux_history")).toStrictEqual([]);
    expect(core.store.has("vestrolux_picture:s2")).toBe(keyKept);
    expect(edits.rows.picture.has("s2")).toBe(editsKept);
  });

  it.each([
    ["unpinning a picture the history holds keeps its picture key and edits", [shot("p1", { file: undefined })], true],
    ["unpinning a picture the history lacks removes its picture key and edits", [], false],
  ])("%s", async (_name, history, kept) => {
    core.store.set("vestrolux_history", history);
    core.store.set("vestrolux_pinned_screenshots", [pinned("p1")]);
    core.store.set("vestrolux_picture:p1", DATA);
    edits.rows.picture.set("p1", '{"config":{}}');
    await unpin("p1");
    expect(core.store.get("vestrolux_pinned_screenshots")).toStrictEqual([]);
    expect(core.store.has("vestrolux_picture:p1")).toBe(kept);
    expect(edits.rows.picture.has("p1")).toBe(kept);
  });

  it("a screenshot takes its file and its placed pictures, not another id's, to the trash; the open set loses it", async () => {
    core.store.set("vestrolux_history", [shot("s1"), shot("s10")]);
    core.store.set("captured_screenshots", [{ id: "s1", url: "", label: "a", dataUrl: "x", filename: "a" }]);
    core.store.set("captured_screenshots_count", 1);
    edits.rows.picture.set("s1", "{}");
    await deleteScreenshots(["s1"]);
    expect(trashed().sort()).toStrictEqual(["s1.picture-1.png", "s1.picture-2.webp", "s1.png"]);
    expect(core.store.get("vestrolux_history")).toStrictEqual([shot("s10")]);
    expect(core.called("thumb_delete").map((c) => c.args.names)).toStrictEqual([["s1.jpg"]]);
    expect([core.store.has("captured_screenshots"), core.store.has("captured_screenshots_count")]).toStrictEqual([
      false,
      false,
    ]);
    expect(edits.rows.picture.has("s1")).toBe(false);
  });

  it("a recording takes all its files; its record, thumbnail, edits and cloud keys go", async () => {
    core.store.set("vestrolux_recordings", [rec("r1"), rec("r2")]);
    core.store.set("vestrolux_project_change:r1", 1);
    core.store.set("vestrolux_project_sync:r1", 1);
    edits.rows.recording.set("r1", "{}");
    edits.rows.recording.set("r2", "{}");
    await trashRecording("r1");
    expect(trashed().sort()).toStrictEqual([
      "r1.audio-mic.m4a",
      "r1.cam.webm",
      "r1.mp4",
      "r1.telemetry.json",
      "r1.transcript-en.json",
    ]);
    expect((core.store.get("vestrolux_recordings") as { id: string }[]).map((r) => r.id)).toStrictEqual(["r2"]);
    expect(core.called("thumb_delete").map((c) => c.args.names)).toStrictEqual([["r1.jpg"]]);
    expect([...edits.rows.recording.keys()]).toStrictEqual(["r2"]);
    expect([core.store.has("vestrolux_project_change:r1"), core.store.has("vestrolux_project_sync:r1")]).toStrictEqual([
      false,
      false,
    ]);
    expect(core.called("publish_history_forget").map((c) => c.args.sources)).toStrictEqual([["r1"]]);
  });

  it.each([
    ["all three move: the list loses them all", null, ["r1", "r2", "r3"], ["r4"], ["r1", "r2", "r3"]],
    ["the second fails: the first leaves, the second and third stay", "r2", ["r1", "r2"], ["r2", "r3", "r4"], ["r1"]],
    ["the first fails: nothing leaves the list", "r1", ["r1"], ["r1", "r2", "r3", "r4"], []],
  ])("several recordings: %s", async (_name, failing, asked, left, forgotten) => {
    core.store.set(
      "vestrolux_recordings",
      ["r1", "r2", "r3", "r4"].map((id) => rec(id)),
    );
    for (const id of ["r1", "r2", "r3"]) edits.rows.recording.set(id, "{}");
    core.on("media_list", () => ["r1", "r2", "r3", "r4"].map((id) => ({ name: `${id}.mp4` })));
    core.on("media_trash", (args) => {
      if ((args.names as string[]).includes(`${failing}.mp4`)) throw new Failure("io", "the trash is full");
      return null;
    });
    const done = trashRecordings(["r1", "r2", "r3"]);
    if (failing) await expect(done).rejects.toMatchObject({ message: "the trash is full" });
    else await done;
    expect(core.called("media_trash").map((c) => c.args.names)).toStrictEqual(asked.map((id) => [`${id}.mp4`]));
    expect((core.store.get("vestrolux_recordings") as { id: string }[]).map((r) => r.id)).toStrictEqual(left);
    expect([...edits.rows.recording.keys()].sort()).toStrictEqual(
      ["r1", "r2", "r3"].filter((id) => !forgotten.includes(id)),
    );
    expect(core.called("thumb_delete").flatMap((c) => c.args.names as string[])).toStrictEqual(
      forgotten.map((id) => `${id}.jpg`),
    );
  });

  it("pinning: an id already pinned does nothing; an eleventh is refused", async () => {
    core.store.set("vestrolux_pinned_screenshots", [pinned("p0")]);
    expect(await pin(pinned("p0"), DATA)).toBe("already");
    for (let n = 1; n < 10; n++) expect(await pin(pinned(`p${n}`), DATA)).toBe("pinned");
    expect(await pin(pinned("p10"), DATA)).toBe("full");
    expect((core.store.get("vestrolux_pinned_screenshots") as unknown[]).length).toBe(10);
    expect([core.store.get("vestrolux_picture:p9"), core.store.has("vestrolux_picture:p10")]).toStrictEqual([
      DATA,
      false,
    ]);
  });

  it("recording thumbnails: one per record that lacks one; none comes → marked failed; a record deleted meanwhile is skipped", async () => {
    core.store.set("vestrolux_recordings", [
      rec("r1", { thumbnail: undefined }),
      rec("r2", { thumbnail: undefined }),
      rec("r3", { thumbnail: undefined, thumbnailFailed: true, thumbnailAttempt: 2 }),
      rec("r4", { thumbnail: undefined, pending: true }),
      rec("r5", { thumbnail: undefined }),
    ]);
    const asked: string[] = [];
    await makeRecordingThumbnails(async (url) => {
      asked.push(url);
      if (url.includes("r1.mp4")) return "data:image/jpeg;base64,AAAA";
      if (url.includes("r5.mp4")) {
        const list = core.store.get("vestrolux_recordings") as { id: string }[];
        core.store.set(
          "vestrolux_recordings",
          list.filter((r) => r.id !== "r5"),
        );
      }
      return null;
    });
    expect(asked.map((u) => u.replace(/^.*\//, ""))).toStrictEqual(["r1.mp4", "r2.mp4", "r5.mp4"]);
    const list = core.store.get("vestrolux_recordings") as Record<string, unknown>[];
    expect(list.map((r) => [r.id, r.thumbnail ?? null, r.thumbnailFailed ?? null])).toStrictEqual([
      ["r1", "asset://localhost/thumbs/r1.jpg", null],
      ["r2", null, true],
      ["r3", null, true],
      ["r4", null, null],
    ]);
  });
});

describe("the library view", () => {
  let core: FakeCore;
  const opened: string[] = [];
  // 45 captures: 20 recordings, 24 screenshots (one gone), one pinned only.
  const recordings = Array.from({ length: 20 }, (_, n) => rec(`rec-${n}`, { createdAt: NOW - n * 60_000 }));
  const history = Array.from({ length: 24 }, (_, n) => shot(`shot-${n}`, { capturedAt: NOW - 30_000 - n * 60_000 }));
  const pins = [pinned("pin-0", { pinnedAt: NOW - 100 * 60_000 })];
  let data: LibraryViewData;
  beforeEach(() => {
    opened.length = 0;
    core = installFakeCore("studio", {
      vestrolux_recordings: recordings,
      vestrolux_history: history,
      vestrolux_pinned_screenshots: pins,
    });
    installFakeEdits(core);
    core.on("shortcuts_list", () => [{ action: "record", keys: ["⌃", "⇧", "R"] }]);
    core.on("media_list", () => [
      ...recordings.map((r) => ({ name: `${r.id}.mp4` })),
      ...history.slice(1).map((s) => ({ name: s.file })),
    ]);
    data = {
      recordings: recordings as never,
      history: history,
      pinned: pins,
      gone: new Set(["shot-0"]),
      openCount: 2,
    };
  });
  afterEach(() => {
    unmount();
    removeFakeCore();
  });

  const view = (over: Partial<LibraryViewData> = {}, extra: Partial<LibraryViewProps> = {}) => (
    <LibraryView
      {...extra}
      data={{ ...data, ...over }}
      headerExtras={null}
      busy={false}
      onChooseFile={() => opened.push("dialog")}
      onOpenRecording={(id) => opened.push(`id=${id}`)}
      onOpenShots={() => opened.push("shots=1")}
      makeThumbnails={async () => 0}
      now={() => NOW}
    />
  );
  const cards = () => all("group").filter((el) => el.classList.contains("library-card"));

  it("shows the heading, counts, the open set, 20 cards, and Load more adds 20 up to the end", async () => {
    await show(view());
    expect(one("heading", "Studio")).toBeTruthy();
    expect(document.querySelector(".library-count")?.textContent).toBe("45 captures");
    expect(all("tab").map(nameOf)).toStrictEqual(["All", "Recordings · 20", "Screenshots · 25"]);
    expect(one("button", "2 screenshots are open in the picture studio Open")).toBeTruthy();
    expect(cards()).toHaveLength(20);
    await click(one("button", "Load more captures · 25 more"));
    expect(cards()).toHaveLength(40);
    await click(one("button", "Load more captures · 5 more"));
    expect([cards().length, maybe("button", /^Load more/)]).toStrictEqual([45, null]);
    await click(one("tab", "Screenshots · 25"));
    expect(cards()).toHaveLength(20);
    expect(one("button", "Load more screenshots · 5 more")).toBeTruthy();
  });

  it.each([
    ["a default name keeps its time of day", "Vestrolux-2026-12-28-23-20-45", "Vestrolux-2026-12-28-", "23-20-45"],
    ["a long name keeps its end", "Quarterly planning board, take 12", "Quarterly planning board,", " take 12"],
    ["a short name stays whole", "Take rec-0", "Take rec-0", null],
  ])("a card's title: %s where it must be cut", async (_why, label, head, end) => {
    await show(view({ recordings: [rec("rec-x", { createdAt: NOW, label })] as never }));
    const title = one("group", label).querySelector(".library-title");
    expect(title?.getAttribute("title")).toBe(label);
    expect(title?.querySelector(".library-title-head")?.textContent).toBe(head);
    expect(title?.querySelector(".library-title-end")?.textContent ?? null).toBe(end);
  });

  it("a gone card offers only Remove from library, which removes without a question", async () => {
    await show(view());
    await click(one("tab", "Screenshots · 25"));
    const gone = one("group", "Shot shot-0");
    expect(gone.textContent).toContain("Not in the captures folder");
    expect(all("button", undefined, gone).map(nameOf)).toStrictEqual(["Remove from library"]);
    await click(one("button", "Remove from library", gone));
    expect(maybe("dialog")).toBeNull();
    expect((core.store.get("vestrolux_history") as { id: string }[]).some((s) => s.id === "shot-0")).toBe(false);
  });

  it("keys only: Menu opens a card's menu, the delete question takes Enter, and the card leaves at once", async () => {
    const root = await show(view());
    const card = one("group", "Take rec-0");
    card.focus();
    await key(card, "ContextMenu");
    const items = all("menuitem").map(nameOf);
    expect(items).toStrictEqual([
      "Open",
      words.showInFileManager,
      "Save a Copy",
      "Share…",
      "Upload to the cloud",
      "Move to Trash",
    ]);
    expect(document.activeElement).toBe(all("menuitem")[0]);
    await key(document.activeElement!, "Escape");
    expect([maybe("menu"), document.activeElement]).toStrictEqual([null, card]);
    await key(card, "F10", { shiftKey: true });
    await click(one("menuitem", "Move to Trash"));
    const dialog = one("dialog");
    expect(nameOf(dialog)).toBe("Move “Take rec-0” to the Trash?");
    expect(document.activeElement).toBe(one("button", "Move to Trash", dialog));
    await key(document.activeElement!, "Tab");
    expect(document.activeElement).toBe(one("button", "Cancel", dialog));
    await key(document.activeElement!, "Tab");
    expect(document.activeElement).toBe(one("button", "Move to Trash", dialog));
    await click(document.activeElement as HTMLElement);
    await settle();
    const left = core.store.get("vestrolux_recordings") as { id: string }[];
    expect(left.some((r) => r.id === "rec-0")).toBe(false);
    // The shell hands the view the list the store now holds.
    await act(async () => {
      render(view({ recordings: left as never }), root);
    });
    expect(maybe("group", "Take rec-0")).toBeNull();
    expect(document.activeElement).toBe(one("group", "Shot shot-0"));
  });

  it("a pin the history lacks asks its own question and is unpinned", async () => {
    await show(view());
    await click(one("tab", "Screenshots · 25"));
    await click(one("button", "Load more screenshots · 5 more"));
    const card = one("group", "Pin pin-0");
    expect(card.textContent).toContain("Pinned");
    await click(one("button", "Move to Trash", card));
    expect(nameOf(one("dialog"))).toBe("Delete Pin pin-0?");
    await click(one("button", "Delete"));
    expect(core.store.get("vestrolux_pinned_screenshots")).toStrictEqual([]);
  });

  it("open: a recording by id; a screenshot becomes the one open screenshot; a missing picture says so", async () => {
    const open = (id: string) => ({ id, url: "", label: id, dataUrl: `data:image/png;base64,${id}`, filename: id });
    core.store.set("captured_screenshots", [open("shot-4"), open("shot-1"), open("shot-7")]);
    await show(view());
    await click(one("button", "Open", one("group", "Take rec-0")));
    await click(one("tab", "Screenshots · 25"));
    await click(one("button", "Open", one("group", "Shot shot-1")));
    expect(opened).toStrictEqual(["id=rec-0", "shots=1"]);
    const [only, ...rest] = core.store.get("captured_screenshots") as Record<string, string>[];
    expect([only.id, only.label, only.filename, rest]).toStrictEqual(["shot-1", "Shot shot-1", "Shot shot-1", []]);
    expect(only.dataUrl).toContain("shot-1.png");
    expect(core.store.get("captured_screenshots_count")).toBe(1);
    await click(one("button", "Load more screenshots · 5 more"));
    await click(one("button", "Open", one("group", "Pin pin-0")));
    expect(one("alert").textContent).toBe("This picture could not be found.");
  });

  // The frames the library holds open again from it with their edits; one it does not hold would be
  // gone for good, so it stays open behind the one opened.
  it.each([
    ["frames in the history go", [{ id: "shot-4" }, { id: "shot-7" }], []],
    ["a pinned frame goes", [{ id: "pin-0" }], []],
    ["the opened one is not kept twice", [{ id: "shot-1" }, { id: "shot-4" }], []],
    ["a frame with no record stays", [{ id: "shot-4" }, { id: "relay-9" }], ["relay-9"]],
    ["a frame with no id stays", [{ label: "old" }], [undefined]],
  ])("opening a screenshot over an open set: %s", async (_why, before, kept) => {
    core.store.set(
      "captured_screenshots",
      before.map((f) => ({ url: "", label: "", dataUrl: "data:image/png;base64,AAAA", filename: "f", ...f })),
    );
    await show(view());
    await click(one("tab", "Screenshots · 25"));
    await click(one("button", "Open", one("group", "Shot shot-1")));
    const ids = (core.store.get("captured_screenshots") as { id?: string }[]).map((s) => s.id);
    expect(ids).toStrictEqual(["shot-1", ...kept]);
    expect(core.store.get("captured_screenshots_count")).toBe(1 + kept.length);
  });

  it.each([
    ["shown", () => true, null],
    ["no longer there", () => false, "That file is no longer in the captures folder."],
    [
      "refused",
      () => {
        throw new Failure("io", "no file manager answers");
      },
      `${capitalize(words.fileManager)} could not show that file.`,
    ],
  ])("show in the file manager: %s", async (_name, answer, text) => {
    core.on("media_reveal", answer);
    core.on("media_stat", () => ({ bytes: 1 }));
    await show(view());
    await click(one("button", words.showInFileManager, one("group", "Take rec-0")));
    expect(maybe("alert")?.textContent ?? null).toBe(text);
  });

  it.each([
    ["a recording", "Recordings · 20", "Take rec-0", "Move to Trash", "Could not delete this recording."],
    ["a screenshot", "Screenshots · 25", "Shot shot-1", "Move to Trash", "Could not delete this screenshot."],
    [
      "a gone screenshot",
      "Screenshots · 25",
      "Shot shot-0",
      "Remove from library",
      "Could not remove it from the library.",
    ],
  ])("a failed removal of %s reads its own text and keeps the card", async (_name, tab, card, action, text) => {
    core.fail("media_trash", "io", "the trash is full");
    core.fail("store_set", "io", "the disk is full");
    await show(view());
    await click(one("tab", tab));
    await click(one("button", action, one("group", card)));
    const dialog = maybe("dialog");
    if (dialog) await click(one("button", "Move to Trash", dialog));
    expect(one("alert").textContent).toBe(text);
    expect(one("group", card)).toBeTruthy();
  });

  it("the filters are a tab list: arrows move the choice and focus, one tab stop", async () => {
    await show(view());
    const tabs = () => all("tab");
    expect(tabs().map((t) => t.tabIndex)).toStrictEqual([0, -1, -1]);
    tabs()[0].focus();
    await key(tabs()[0], "ArrowLeft");
    expect([document.activeElement, tabs()[2].getAttribute("aria-selected")]).toStrictEqual([tabs()[2], "true"]);
    await key(tabs()[2], "ArrowRight");
    expect(document.activeElement).toBe(tabs()[0]);
    expect(tabs().map((t) => t.tabIndex)).toStrictEqual([0, -1, -1]);
  });

  it("empty filters read their texts with the shortcut's keys", async () => {
    await show(view({ recordings: [], history: [], pinned: [], gone: new Set(), openCount: 0 }));
    await settleView();
    expect(document.querySelector(".library-empty")?.textContent).toBe(
      "Nothing here yet. Capture a screenshot or recording, or open a file — the studio edits both.",
    );
    await click(one("tab", "Recordings · 0"));
    expect(document.querySelector(".library-empty")?.textContent).toBe(
      "No recordings yet. Press Ctrl+Shift+R to record your screen.",
    );
    expect(maybe("button", /screenshots? (is|are) open/)).toBeNull();
  });

  describe("the cloud: uploads, share links and the Cloud Storage section", () => {
    // A drive whose answers the case sets: connected or not, a link kept from an earlier upload, and
    // the link an upload comes back with ("none" for a drive set to give no link).
    const drive = (over: { connected?: boolean; kept?: string | null; link?: string | null; fails?: string }) => {
      const uploads: string[] = [];
      const parts: CloudParts = {
        provider: async () => "dropbox",
        connected: async () => over.connected ?? true,
        storedLink: async () => over.kept ?? null,
        upload: async (p, id) => {
          uploads.push(`${p}:${id}`);
          if (over.fails) throw new Error(over.fails);
          return { shareableUrl: over.link ?? null };
        },
      };
      return { parts, uploads };
    };
    const LINK = "https://www.dropbox.com/s/abc/take.mp4";

    it.each([
      [
        "an upload always sends the file",
        "upload",
        { kept: LINK, link: LINK },
        ["dropbox:rec-3"],
        "Uploaded to Dropbox.",
        LINK,
      ],
      ["a share reuses the link it has", "share", { kept: LINK }, [], null, LINK],
      ["a share without one uploads first", "share", { link: LINK }, ["dropbox:rec-3"], null, LINK],
      [
        "a drive that gives no link says where to choose one",
        "share",
        { link: null },
        ["dropbox:rec-3"],
        "It is in Dropbox, but no share link came with it. Check who the link lets in under Cloud Storage, then share it again.",
        null,
      ],
      [
        "a failed upload shows the drive's words",
        "upload",
        { fails: "Dropbox upload failed (507): insufficient_space" },
        ["dropbox:rec-3"],
        "Dropbox upload failed (507): insufficient_space",
        null,
      ],
    ] as const)("%s", async (_why, kind, over, uploads, text, link) => {
      const cloud = drive(over);
      await show(view({}, { cloud: cloud.parts, act: { kind, item: "rec-3" } }));
      await settleView();
      const dialog = one("dialog");
      expect(nameOf(dialog)).toBe(kind === "share" ? "Share “Take rec-3”" : "Upload “Take rec-3” to the cloud");
      expect(cloud.uploads).toStrictEqual(uploads);
      if (text !== null) expect(dialog.textContent).toContain(text);
      expect(dialog.querySelector<HTMLInputElement>("input")?.value ?? null).toBe(link);
      expect(all("button", "Copy Link", dialog).length).toBe(link === null ? 0 : 1);
      await click(one("button", "Done", dialog));
      expect(maybe("dialog")).toBeNull();
    });

    it("a card's menu Share… runs the same; Copy Link puts the link on the clipboard", async () => {
      const cloud = drive({ link: LINK });
      await show(view({}, { cloud: cloud.parts }));
      const card = one("group", "Take rec-1");
      expect(all("button", "Share…", card)).toStrictEqual([]);
      card.focus();
      await key(card, "ContextMenu");
      await click(one("menuitem", "Share…"));
      await settleView();
      expect(cloud.uploads).toStrictEqual(["dropbox:rec-1"]);
      await click(one("button", "Copy Link", one("dialog")));
      await settleView();
      expect(core.shellBodies("clipboard:write_text")).toStrictEqual([{ text: LINK }]);
      expect(all("button", "Copied", one("dialog"))).toHaveLength(1);
    });

    it("a capture the library does not hold is named, and nothing is uploaded", async () => {
      const cloud = drive({ link: LINK });
      await show(view({}, { cloud: cloud.parts, act: { kind: "upload", item: "rec-gone-long-ago" } }));
      await settleView();
      expect([maybe("dialog"), one("alert").textContent, cloud.uploads]).toStrictEqual([
        null,
        "Item not found in library: rec-gone-long-ago",
        [],
      ]);
    });

    it("the section is folded at first, opens to the drives, and keeps its state for the next page", async () => {
      await show(view());
      await settleView();
      const toggle = one("button", /^Cloud Storage/);
      expect(nameOf(toggle)).toBe("Cloud Storage");
      expect(toggle.getAttribute("aria-describedby")).toBe("library-cloud-note");
      expect(document.getElementById("library-cloud-note")?.textContent).toBe(
        "Auto-upload recordings & screenshots with shareable links",
      );
      expect([toggle.getAttribute("aria-expanded"), maybe("heading", "Google Drive")]).toStrictEqual(["false", null]);
      await click(toggle);
      await settleView();
      expect(toggle.getAttribute("aria-expanded")).toBe("true");
      expect(all("heading").map(nameOf)).toEqual(expect.arrayContaining(["Google Drive", "Dropbox", "OneDrive"]));
      expect(core.store.get("vestrolux_studio_cloud_collapsed")).toBe(false);
      unmount();
      await show(view());
      await settleView();
      expect(one("button", /^Cloud Storage/).getAttribute("aria-expanded")).toBe("true");
    });
  });
});
