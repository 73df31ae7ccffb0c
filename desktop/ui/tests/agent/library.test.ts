// Local times are read in a zone two hours east of UTC, as the live checks run.
process.env.TZ = "Etc/GMT-2";

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { Job } from "../../assets/agent/job";
import {
  copyToClipboard,
  LIBRARY_MESSAGES,
  listLibrary,
  localTime,
  openItem,
  pngName,
  renameItem,
  revealItem,
  saveItemCopy,
  trashItem,
} from "../../assets/agent/library";
import { startVideoReceiver, type VideoReceiver } from "../../assets/studio/relay/video";
import { openedDocument } from "../../assets/studio/video/core";
import { conform, outputOf } from "./conforms";
import { eachTestWithAgentCore, failureOf, job, type AgentCore } from "./agentCore";

let core: AgentCore;
eachTestWithAgentCore((fresh) => (core = fresh));

const RECORDINGS = "vestrolux_recordings";
const HISTORY = "vestrolux_history";
const PINNED = "vestrolux_pinned_screenshots";
const at = (hh: number, mm: number, ss: number) => Date.UTC(2026, 2, 1, hh - 2, mm, ss);
const recording = (id: string, createdAt: number, extra: Record<string, unknown> = {}) => ({
  id,
  createdAt,
  durationMs: 8_012.6,
  bytes: 10,
  width: 1280,
  height: 720,
  source: "screen",
  hasAudio: true,
  hasWebcam: false,
  ...extra,
});
const shot = (id: string, capturedAt: number | undefined, extra: Record<string, unknown> = {}) => ({
  id,
  url: "",
  label: `Shot ${id}`,
  filename: `Shot ${id}`,
  file: `${id}.png`,
  ...(capturedAt === undefined ? {} : { capturedAt }),
  ...extra,
});

function library() {
  core.store.set(RECORDINGS, [
    recording("rec-3", at(9, 5, 3), { label: "Demo take" }),
    recording("rec-2", at(8, 0, 0), { pending: true }),
    recording("rec-1", at(7, 0, 0), { durationMs: 0 }),
  ]);
  core.store.set(HISTORY, [shot("shot-old", undefined), shot("shot-a", at(8, 30, 0)), shot("shot-p", at(6, 0, 0))]);
  core.store.set(PINNED, [{ id: "shot-p", url: "", label: "Shot shot-p", pinnedAt: 1, capturedAt: at(6, 0, 0) }]);
}

const call = (tool: string, args: unknown) => job("j", tool, args) as Job;

describe("list_library", () => {
  beforeEach(library);

  it("writes local times with the zone's offset", () => {
    expect(localTime(at(9, 5, 3))).toBe("2026-03-01T09:05:03+02:00");
  });

  it("lists finished recordings and screenshots once each, newest first, untimed last", async () => {
    const { result } = await listLibrary(call("list_library", {}));
    expect(result).toStrictEqual({
      items: [
        { id: "rec-3", kind: "recording", name: "Demo take", created: "2026-03-01T09:05:03+02:00", duration_ms: 8013 },
        { id: "shot-a", kind: "screenshot", name: "Shot shot-a", created: "2026-03-01T08:30:00+02:00" },
        { id: "rec-1", kind: "recording", name: "Recording", created: "2026-03-01T07:00:00+02:00" },
        { id: "shot-p", kind: "screenshot", name: "Shot shot-p", created: "2026-03-01T06:00:00+02:00" },
        { id: "shot-old", kind: "screenshot", name: "Shot shot-old" },
      ],
      more: 0,
    });
    expect(conform(outputOf("list_library"), result)).toStrictEqual(result);
  });

  const rows: { args: Record<string, unknown>; ids?: string[]; more?: number; code?: string }[] = [
    { args: { limit: 1 }, ids: ["rec-3"], more: 4 },
    { args: { kind: "recording" }, ids: ["rec-3", "rec-1"], more: 0 },
    { args: { kind: "screenshot", limit: 2 }, ids: ["shot-a", "shot-p"], more: 1 },
    { args: { name: "  DEMO " }, ids: ["rec-3"], more: 0 },
    { args: { name: "shot-" }, ids: ["shot-a", "shot-p", "shot-old"], more: 0 },
    { args: { limit: 200 }, ids: ["rec-3", "shot-a", "rec-1", "shot-p", "shot-old"], more: 0 },
    { args: { limit: 0 }, code: "invalid" },
    { args: { limit: 201 }, code: "invalid" },
    { args: { limit: 2.5 }, code: "invalid" },
    { args: { kind: "video" }, code: "invalid" },
    { args: { name: "   " }, code: "invalid" },
    { args: { name: "" }, code: "invalid" },
    { args: { name: "x".repeat(201) }, code: "invalid" },
    { args: { x: 1 }, code: "invalid" },
  ];
  it.each(rows)("answers $args", async ({ args, ids, more, code }) => {
    if (code) {
      expect(await failureOf(listLibrary(call("list_library", args)))).toStrictEqual({ code, message: "" });
      return;
    }
    const { result } = await listLibrary(call("list_library", args));
    expect((result.items as { id: string }[]).map((item) => item.id)).toStrictEqual(ids);
    expect(result.more).toBe(more);
  });
});

describe("rename_item", () => {
  beforeEach(library);

  const rows: { args: Record<string, unknown>; result?: unknown; failure?: { code: string; message: string } }[] = [
    { args: { id: "rec-3", name: "  Demo take  " }, result: { id: "rec-3", name: "Demo take" } },
    { args: { id: "shot-p", name: "Both lists" }, result: { id: "shot-p", name: "Both lists" } },
    { args: { id: "rec-3", name: "   " }, failure: { code: "invalid", message: LIBRARY_MESSAGES.name } },
    { args: { id: "rec-3", name: "x".repeat(121) }, failure: { code: "invalid", message: LIBRARY_MESSAGES.name } },
    { args: { id: "rec-2", name: "Pending" }, failure: { code: "not_found", message: LIBRARY_MESSAGES.notFound } },
    { args: { id: "", name: "x" }, failure: { code: "invalid", message: "" } },
    { args: { id: "x".repeat(65), name: "x" }, failure: { code: "invalid", message: "" } },
    { args: { id: "rec-3" }, failure: { code: "invalid", message: "" } },
    { args: { id: "rec-3", name: "x", more: 1 }, failure: { code: "invalid", message: "" } },
  ];
  it.each(rows)("answers $args", async ({ args, result, failure }) => {
    if (failure) {
      expect(await failureOf(renameItem(call("rename_item", args)))).toStrictEqual(failure);
      return;
    }
    const answer = await renameItem(call("rename_item", args));
    expect(answer.result).toStrictEqual(result);
    expect(conform(outputOf("rename_item"), answer.result)).toStrictEqual(answer.result);
  });

  it("renames a screenshot in the history and the pinned list alike", async () => {
    await renameItem(call("rename_item", { id: "shot-p", name: "Both lists" }));
    const label = (key: string) =>
      (core.store.get(key) as { id: string; label: string }[]).find((r) => r.id === "shot-p")?.label;
    expect([label(HISTORY), label(PINNED)]).toStrictEqual(["Both lists", "Both lists"]);
  });
});

describe("reveal_item, save_item_copy and copy_to_clipboard", () => {
  beforeEach(() => {
    library();
    core.store.set(HISTORY, [...(core.store.get(HISTORY) as unknown[]), { ...shot("shot-data", 5), file: undefined }]);
    core.on("media_stat", (args) => (String(args.name).endsWith(".webm") ? null : { bytes: 1 }));
    core.on("media_reveal", () => true);
    core.on("download_reveal", (args) => args.path === "/home/person/Downloads/demo.mp4");
    core.on("media_export", (args) => `/home/person/Downloads/${String(args.fileName)}`);
    core.on("ai_save_copy", () => "/home/person/Exports/Demo-take.mp4");
  });

  const reveals: { args: Record<string, unknown>; result?: unknown; failure?: { code: string; message: string } }[] = [
    { args: { id: "rec-3" }, result: { id: "rec-3", path: "/home/person/Videos/Vestrolux/rec-3.mp4" } },
    { args: { path: "/home/person/Downloads/demo.mp4" }, result: { path: "/home/person/Downloads/demo.mp4" } },
    { args: { path: "/etc/passwd" }, failure: { code: "not_found", message: LIBRARY_MESSAGES.notExported } },
    { args: { id: "shot-data" }, failure: { code: "failed", message: LIBRARY_MESSAGES.noFile } },
    { args: { id: "nope" }, failure: { code: "not_found", message: LIBRARY_MESSAGES.notFound } },
    { args: { id: "rec-3", path: "/home/person/Downloads/demo.mp4" }, failure: { code: "invalid", message: "" } },
    { args: {}, failure: { code: "invalid", message: "" } },
    { args: { path: "" }, failure: { code: "invalid", message: "" } },
  ];
  it.each(reveals)("reveal_item answers $args", async ({ args, result, failure }) => {
    if (failure) {
      expect(await failureOf(revealItem(call("reveal_item", args)))).toStrictEqual(failure);
      return;
    }
    const answer = await revealItem(call("reveal_item", args));
    expect(answer.result).toStrictEqual(result);
    expect(conform(outputOf("reveal_item"), answer.result)).toStrictEqual(answer.result);
  });

  it("reports a file moved away as missing", async () => {
    core.on("media_reveal", () => false);
    expect(await failureOf(revealItem(call("reveal_item", { id: "rec-3" })))).toStrictEqual({
      code: "not_found",
      message: LIBRARY_MESSAGES.missing,
    });
  });

  it("saves a recording's copy under its name, and a further copy where the assistant asked", async () => {
    const { result } = await saveItemCopy(call("save_item_copy", { id: "rec-3", save_to: "~/Exports" }));
    expect(result).toStrictEqual({
      id: "rec-3",
      path: "/home/person/Downloads/demo-take.mp4",
      savedTo: "/home/person/Exports/Demo-take.mp4",
    });
    expect(core.called("media_export")[0].args).toStrictEqual({
      name: "rec-3.mp4",
      fileName: "demo-take.mp4",
      announce: "recording",
    });
    expect(core.called("ai_save_copy")[0].args).toMatchObject({
      id: "j",
      name: "/home/person/Downloads/demo-take.mp4",
      fileName: "demo-take.mp4",
      exported: true,
    });
    expect(conform(outputOf("save_item_copy"), result)).toStrictEqual(result);
  });

  it.each([
    { name: "a missing file", located: null, message: LIBRARY_MESSAGES.missing, code: "not_found" },
    {
      name: "an export folder that refuses",
      located: "/x/rec-3.mp4",
      message: LIBRARY_MESSAGES.saveFailed,
      code: "failed",
    },
  ])("tells apart a failed save for $name", async ({ located, message, code }) => {
    core.fail("media_export", "io", "no");
    core.on("media_locate", () => located);
    expect(await failureOf(saveItemCopy(call("save_item_copy", { id: "rec-3" })))).toStrictEqual({ code, message });
  });

  it("names a picture kept only as data by its label", () => {
    expect([pngName("Shot 1"), pngName("a/b: c?"), pngName(""), pngName("x".repeat(70))]).toStrictEqual([
      "Shot 1.png",
      "a-b-c.png",
      "screenshot.png",
      `${"x".repeat(60)}.png`,
    ]);
  });

  it.each([
    { id: "rec-3", command: "clipboard_copy_media", args: { name: "rec-3.mp4", fileName: "Demo take.mp4" } },
    { id: "shot-a", command: "clipboard_copy_picture", args: { name: "shot-a.png", fileName: "Shot shot-a.png" } },
  ])("copies $id to the clipboard", async ({ id, command, args }) => {
    const { result } = await copyToClipboard(call("copy_to_clipboard", { id }));
    expect(core.called(command)[0].args).toStrictEqual(args);
    expect(conform(outputOf("copy_to_clipboard"), result)).toStrictEqual(result);
  });

  it("says the clipboard did not take it", async () => {
    core.fail("clipboard_copy_media", "io", "no");
    expect(await failureOf(copyToClipboard(call("copy_to_clipboard", { id: "rec-3" })))).toStrictEqual({
      code: "failed",
      message: LIBRARY_MESSAGES.copyFailed,
    });
  });
});

describe("trash_item", () => {
  beforeEach(() => {
    library();
    core.store.set(PINNED, [{ id: "shot-pin", url: "", label: "Pinned only", pinnedAt: 1 }]);
    core.on("media_list", () => [{ name: "rec-3.mp4", bytes: 1, modifiedMs: 1 }]);
  });

  it("keeps everything when the person says no", async () => {
    core.on("ai_confirm_trash", () => false);
    const { result } = await trashItem(call("trash_item", { id: "rec-3" }));
    expect(result).toStrictEqual({ id: "rec-3", trashed: false });
    expect(core.called("media_trash")).toHaveLength(0);
    expect(conform(outputOf("trash_item"), result)).toStrictEqual(result);
  });

  it("moves a recording to the Trash and out of the library once the person agrees", async () => {
    core.on("ai_confirm_trash", () => true);
    const { result } = await trashItem(call("trash_item", { id: "rec-3" }));
    expect(result).toStrictEqual({ id: "rec-3", trashed: true });
    expect(core.called("ai_confirm_trash")[0].args).toStrictEqual({
      id: "j",
      name: "Demo take",
      kind: "recording",
      pinned: false,
    });
    expect(core.called("media_trash")[0].args).toStrictEqual({ names: ["rec-3.mp4"] });
    expect((core.store.get(RECORDINGS) as { id: string }[]).map((r) => r.id)).not.toContain("rec-3");
  });

  it("only unpins a screenshot that is only pinned, and says so when asking", async () => {
    core.on("ai_confirm_trash", () => true);
    await trashItem(call("trash_item", { id: "shot-pin" }));
    expect(core.called("ai_confirm_trash")[0].args).toMatchObject({ kind: "screenshot", pinned: true });
    expect(core.called("media_trash")).toHaveLength(0);
    expect(core.store.get(PINNED)).toStrictEqual([]);
  });

  it("says nothing was removed when the Trash refuses", async () => {
    core.on("ai_confirm_trash", () => true);
    core.fail("media_trash", "io", "no");
    expect(await failureOf(trashItem(call("trash_item", { id: "rec-3" })))).toStrictEqual({
      code: "failed",
      message: LIBRARY_MESSAGES.trashFailed,
    });
    expect((core.store.get(RECORDINGS) as { id: string }[]).map((r) => r.id)).toContain("rec-3");
  });
});

describe("open_item through the studio", () => {
  let stop: (() => void) | null = null;
  beforeEach(async () => {
    library();
    // Both pages in one: what the agent emits to the studio reaches the studio's receiver here.
    core.onShell("event:emit_to", (body) => {
      core.emit(body.event as string, body.payload);
      return null;
    });
    const receiver: VideoReceiver = {
      recordingId: "rec-3",
      dispatch: vi.fn(),
      afterEdit: vi.fn(),
      editor: {
        present: () => openedDocument("rec-3", 8_000, 1280, 720),
        cursorEditable: true,
        history: { can: () => false, press: vi.fn() },
        saved: async () => undefined,
      },
    };
    stop = await startVideoReceiver(() => receiver);
  });
  afterEach(() => stop?.());

  it("answers a recording the studio shows as opened, though the request changes nothing", async () => {
    const { result } = await openItem(call("open_item", { id: "rec-3" }));
    expect(result).toStrictEqual({ id: "rec-3", kind: "recording" });
    expect(core.called("window_open").map((c) => c.args)).toStrictEqual([{ kind: "studio" }]);
    expect(conform(outputOf("open_item"), result)).toStrictEqual(result);
  });
});
