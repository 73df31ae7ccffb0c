import { afterEach, beforeEach, describe, expect, it } from "vitest";

import type { ScreenshotRecord } from "../../assets/library/screenshots";
import { chosenItems, libraryItems, pictureBytes } from "../../assets/views/settings/clearLibrary";
import { sizeText } from "../../assets/views/settings/controls";
import { SECTION_KEY, Settings } from "../../assets/views/settings/settings";
import { capturesToMove, moveQuestion } from "../../assets/views/settings/storage";
import { installFakeCore, removeFakeCore, type FakeCore } from "../capture/fakeCore";
import { click, key, maybe, one, settleView, show, unmount } from "./render";

const DAY = 86_400_000;
const NOW = Date.now();
const OWN = {
  path: "/home/me/.local/share/vestrolux/captures",
  isOwn: true,
  ownPath: "/home/me/.local/share/vestrolux/captures",
};
const PIXEL =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";

let core: FakeCore;
let folder: typeof OWN;
beforeEach(() => {
  core = installFakeCore("settings", { [SECTION_KEY]: "advanced" });
  folder = { ...OWN };
  core.on("media_folder", () => folder);
  core.on("media_usage", () => ({ usedBytes: 1536, availableBytes: 10 * 1024 ** 3 }));
  core.on("media_folder_use", (args) => (folder = { ...OWN, path: String(args.path), isOwn: false }));
  core.on("media_folder_contents", () => ({ files: 3, bytes: 2 * 1024 * 1024 }));
  core.fail("models_status", "unsupported", "no models here");
});
afterEach(() => {
  unmount();
  removeFakeCore();
});

async function open(stored: Record<string, unknown> = {}) {
  for (const [k, v] of Object.entries(stored)) core.store.set(k, v);
  await show(<Settings />);
  await settleView(30);
}

describe("sizes and counts", () => {
  it.each([
    [0, "0 KB"],
    [1536, "1.5 KB"],
    [10_240, "10 KB"],
    [1024 * 1024, "1 MB"],
    [15.5 * 1024 * 1024, "16 MB"],
    [3.25 * 1024 ** 3, "3.3 GB"],
    [2 * 1024 ** 5, "2048 TB"],
  ])("%d bytes read %s", (bytes, text) => expect(sizeText(bytes)).toBe(text));

  it.each([
    [1, "Move 1 capture (2 MB) from /old?"],
    [2, "Move 2 captures (2 MB) from /old?"],
  ])("the move question for %d", (n, first) =>
    expect(moveQuestion(n, 2 * 1024 * 1024, "/old").split("\n")[0]).toBe(first),
  );
});

describe("captures a move carries", () => {
  it.each([
    ["four items whose folder also holds two side files", 6, 4, 4],
    ["an empty library", 3, 0, 3],
    ["a library that cannot be read", 3, null, 3],
    ["more items than files (some files are gone)", 2, 5, 2],
  ])("%s", (_name, files, items, expected) => expect(capturesToMove(files, items)).toBe(expected));

  it("the question names the library's captures, not every file of the folder", async () => {
    core.onShell("dialog:open", () => "/mnt/big");
    core.on("media_folder_contents", () => ({ files: 6, bytes: 2 * 1024 * 1024 }));
    await open({
      vestrolux_recordings: [{ id: "rec-1" }, { id: "rec-2" }],
      vestrolux_history: [
        { id: "shot-1", file: "shot-1.png" },
        { id: "shot-2", file: "shot-2.png" },
      ],
    });
    await click(one("button", "Choose folder…"));
    expect(String(core.shellBodies("dialog:message")[0]?.message)).toMatch(/^Move 4 captures \(2 MB\)/);
  });
});

describe("the captures folder", () => {
  it("shows the folder and the space used", async () => {
    await open();
    expect(document.body.textContent).toContain(OWN.path);
    expect(document.body.textContent).toContain("1.5 KB · 10 GB free");
  });

  it("choosing the folder already in use offers no move", async () => {
    core.onShell("dialog:open", () => OWN.path);
    core.on("media_folder_use", () => OWN);
    await open();
    await click(one("button", "Choose folder…"));
    expect(core.shellBodies("dialog:open")[0]).toMatchObject({
      directory: true,
      title: "Choose where captures are kept",
    });
    expect(core.called("media_folder_contents")).toHaveLength(0);
    expect(core.shellOps()).not.toContain("dialog:message");
  });

  it("an old folder with no captures is forgotten without asking", async () => {
    core.onShell("dialog:open", () => "/mnt/big");
    core.on("media_folder_contents", () => ({ files: 0, bytes: 0 }));
    await open();
    await click(one("button", "Choose folder…"));
    expect(core.store.get("vestrolux_capture_folder")).toBe("/mnt/big");
    expect(core.called("media_folder_forget_previous")).toHaveLength(1);
    expect(core.shellOps()).not.toContain("dialog:message");
  });

  it("a folder with captures asks, moves from the old one and forgets it", async () => {
    core.onShell("dialog:open", () => "/mnt/big");
    core.onShell("dialog:message", () => true);
    let finish: () => void = () => undefined;
    core.on("media_folder_move", () => new Promise<null>((resolve) => (finish = () => resolve(null))));
    await open();
    await click(one("button", "Choose folder…"));
    expect(core.shellBodies("dialog:message")[0]).toMatchObject({
      title: "Move your captures?",
      okLabel: "Move",
      cancelLabel: "Leave them",
      message: `Move 3 captures (2 MB) from ${OWN.path}?\n\nLeft where they are, they stay in your library and Vestrolux keeps reading that folder.`,
    });
    core.emit("media://move-progress", { moved: 1, total: 3, cancelled: false });
    await settleView();
    expect(one("status").textContent).toBe("1 of 3 moved");
    expect(core.called("media_folder_move")[0].args).toStrictEqual({ from: OWN.path });
    finish();
    await settleView();
    expect(core.called("media_folder_forget_previous")).toHaveLength(1);
    expect(maybe("status")).toBeNull();
    expect(one("button", "Reset to default")).toBeTruthy();
    expect(document.body.textContent).toContain(`Vestrolux's own is ${OWN.ownPath}`);
  });

  it("a failed move says the captures are still in the old folder", async () => {
    core.onShell("dialog:open", () => "/mnt/big");
    core.onShell("dialog:message", () => true);
    core.fail("media_folder_move", "io", "disk full");
    await open();
    await click(one("button", "Choose folder…"));
    expect(one("alert").textContent).toBe(
      "Some captures could not be moved. They are still in the old folder, and still in your library.",
    );
  });
});

describe("downloaded models", () => {
  const ROW_TEXT = "1.5 GB · for Captions and Behind subject";
  it.each([
    // Without the models command the program answers as for any unknown command.
    [
      "a status the program does not answer",
      () => core.fail("models_status", "invalid", "Command models_status not found"),
      false,
    ],
    ["nothing on disk", () => core.on("models_status", () => ({ onDisk: 0 })), false],
    ["an answer without a size", () => core.on("models_status", () => ({})), false],
    ["1.5 GB on disk", () => core.on("models_status", () => ({ onDisk: 1.5 * 1024 ** 3 })), true],
  ])("%s", async (_name, answer, shown) => {
    answer();
    await open();
    expect(maybe("group", "Downloaded models") !== null).toBe(shown);
    expect(document.body.textContent?.includes(ROW_TEXT)).toBe(shown);
    // Nothing stands in for the row: no failure line and no guessed size.
    expect(maybe("alert")).toBeNull();
  });

  it.each([
    ["busy", "A model is in use. Try again when the transcription or the subject search has finished."],
    ["io", "The models could not be removed. Try again."],
  ])("Remove asks first; a %s failure says so and the size is read again", async (kind, text) => {
    core.on("models_status", () => ({ onDisk: 1.5 * 1024 ** 3 }));
    core.onShell("dialog:message", () => true);
    core.fail("models_remove", kind, "no");
    await open();
    const reads = core.called("models_status").length;
    await click(one("button", "Remove…"));
    expect(core.shellBodies("dialog:message")[0]).toMatchObject({
      title: "Remove downloaded models?",
      kind: "warning",
      okLabel: "Remove",
      cancelLabel: "Cancel",
      message:
        "Remove the downloaded models (1.5 GB)?\n\nCaptions and Behind subject download them again the next time you use them.",
    });
    expect(one("alert").textContent).toBe(text);
    expect(core.called("models_status").length).toBe(reads + 1);
  });
});

const shot = (id: string, at: number | undefined, file?: string) =>
  ({ id, url: "", label: id, filename: id, capturedAt: at, file }) as ScreenshotRecord;

describe("clearing the library", () => {
  const items = libraryItems(
    [
      { id: "rec-1", createdAt: NOW - 40 * DAY } as never,
      { id: "rec-2", createdAt: NOW - DAY } as never,
      { id: "rec-3", createdAt: NOW, pending: true } as never,
    ],
    [shot("shot-1", NOW - 31 * DAY, "shot-1.png"), shot("shot-2", undefined, "shot-2.png")],
    [{ id: "shot-2" }, { id: "shot-9", pinnedAt: NOW - 60 * DAY }],
    [
      { name: "rec-1.mp4", bytes: 1000, modifiedMs: 0 },
      { name: "rec-1.audio-1.wav", bytes: 24, modifiedMs: 0 },
      { name: "rec-10.mp4", bytes: 5, modifiedMs: 0 },
      { name: "shot-1.png", bytes: 512, modifiedMs: 0 },
    ],
  );

  it("counts recordings by their files, screenshots by their file, pinned-only pictures once", () => {
    expect(items.map((i) => [i.id, i.bytes])).toStrictEqual([
      ["rec-1", 1024],
      ["rec-2", 0],
      ["shot-1", 512],
      ["shot-2", 0],
      ["shot-9", 0],
    ]);
  });

  it.each([
    ["screenshots", false, ["shot-1", "shot-2", "shot-9"]],
    ["screenshots", true, ["shot-1", "shot-9"]],
    ["recordings", true, ["rec-1"]],
    ["everything", false, ["rec-1", "rec-2", "shot-1", "shot-2", "shot-9"]],
  ] as const)("%s, older only %s", (choice, older, ids) =>
    expect(chosenItems(items, choice, older, NOW).map((i) => i.id)).toStrictEqual(ids),
  );

  it("reads a picture's bytes from its data URL", () => {
    expect(pictureBytes(PIXEL)?.ext).toBe("png");
    expect(pictureBytes(PIXEL)?.bytes.slice(1, 4)).toStrictEqual(new TextEncoder().encode("PNG"));
    expect(pictureBytes("https://x/y.png")).toBeNull();
  });

  it("with only new items and the older box ticked, the button reads Nothing to move", async () => {
    await open({ vestrolux_history: [shot("shot-1", NOW - DAY, "shot-1.png")] });
    await click(one("button", "Clear…"));
    expect(one("button", "Move 1 screenshot to the Trash")).toBeTruthy();
    const older = document.querySelector<HTMLInputElement>(".clear-older input")!;
    older.click();
    await settleView();
    expect((one("button", "Nothing to move") as HTMLButtonElement).disabled).toBe(true);
  });

  it("a pinned picture outside the history is written out and moved to the trash, not lost", async () => {
    await open({
      vestrolux_history: [shot("shot-1", NOW, "shot-1.png")],
      vestrolux_pinned_screenshots: [{ id: "shot-9", url: "", label: "Pinned", pinnedAt: NOW }],
      "vestrolux_picture:shot-9": PIXEL,
    });
    await click(one("button", "Clear…"));
    await key(one("heading", "Clear library"), "Enter");
    const written = core.called("media_write").map((c) => [c.headers["x-name"], c.headers["x-mode"]]);
    expect(written).toStrictEqual([
      ["shot-9.pinned.png", "create"],
      ["shot-9.pinned.png", "commit"],
    ]);
    const trashed = core.called("media_trash").map((c) => c.args.names);
    expect(trashed).toStrictEqual([["shot-1.png"], ["shot-9.pinned.png"]]);
    expect(core.store.get("vestrolux_pinned_screenshots")).toStrictEqual([]);
    expect(core.store.has("vestrolux_picture:shot-9")).toBe(false);
    expect(core.store.get("vestrolux_history")).toStrictEqual([]);
    expect(document.body.textContent).toContain("Moved 2 screenshots to the Trash.");
    expect(core.called("media_usage").length).toBeGreaterThan(1);
  });

  it("a failure is shown in red and the usage is read again", async () => {
    core.fail("media_trash", "io", "the trash is full");
    core.on("media_list", () => [{ name: "rec-1.mp4", bytes: 2048, modifiedMs: 0 }]);
    await open({ vestrolux_recordings: [{ id: "rec-1", createdAt: NOW }] });
    await click(one("button", "Clear…"));
    await click(one("radio", /Recordings/));
    await click(one("button", "Move 1 recording to the Trash"));
    expect(one("alert").textContent).toBe("Not everything could be moved to the Trash: the trash is full");
    expect(core.store.get("vestrolux_recordings")).toStrictEqual([{ id: "rec-1", createdAt: NOW }]);
  });
});
