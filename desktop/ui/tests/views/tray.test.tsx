import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { PENDING_OUTCOME_KEY } from "../../assets/capture/startCapture";
import { Tray, actionFileName } from "../../assets/views/tray";
import { SESSION, installFakeCore, removeFakeCore, type FakeCore } from "../capture/fakeCore";
import { click, key, one, settleView, show, type, unmount } from "./render";

const shot = {
  kind: "screenshot",
  id: "shot-1",
  label: "Vestrolux-2026-01-02-03-04-05",
  thumbnail: null,
  file: "shot-1.png",
  copied: false,
} as const;
const take = {
  kind: "recording",
  id: "rec-1",
  label: "Demo",
  mediaName: "rec-1.mp4",
  durationMs: 65_000,
  hasCamera: true,
} as const;

let core: FakeCore;
beforeEach(() => {
  core = installFakeCore("tray");
});
afterEach(() => {
  unmount();
  removeFakeCore();
  vi.useRealTimers();
});

async function open(payload: unknown, extra: Record<string, unknown> = {}) {
  core.store.set(SESSION(PENDING_OUTCOME_KEY), payload);
  for (const [k, v] of Object.entries(extra)) core.store.set(k, v);
  await show(<Tray />);
  await settleView();
}

describe("the outcome popup", () => {
  it("without a payload closes at once, so a second opening after one capture shows nothing", async () => {
    await open(shot);
    expect(core.store.has(SESSION(PENDING_OUTCOME_KEY))).toBe(false);
    expect(core.called("window_close_self")).toHaveLength(0);
    await show(<Tray />);
    await settleView();
    expect(core.called("window_close_self")).toHaveLength(1);
  });

  it("a copied screenshot shows the copied mark for 1,500 ms", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    await open({ ...shot, copied: true });
    expect(one("button", "Copied")).toBeTruthy();
    await vi.advanceTimersByTimeAsync(1_600);
    await settleView();
    expect(one("button", "Copy")).toBeTruthy();
  });

  it("Save sends the announce word, and the mark follows", async () => {
    await open(take);
    await click(one("button", "Save"));
    expect(core.called("media_export")[0].args).toStrictEqual({
      name: "rec-1.mp4",
      fileName: "Demo.mp4",
      announce: "recording",
    });
    expect(one("button", "Saved")).toBeTruthy();
    await open(shot);
    await click(one("button", "Save"));
    expect(core.called("media_export")[1].args).toMatchObject({
      fileName: `${shot.label}.png`,
      announce: "screenshot",
    });
  });

  it("Enter in the name renames the item; spaces only keep the old name", async () => {
    await open(take, { vestrolux_recordings: [{ id: "rec-1", label: "Demo" }] });
    const field = one("textbox", "Name this recording") as HTMLInputElement;
    await type(field, "   ");
    await key(field, "Enter");
    expect((core.store.get("vestrolux_recordings") as { label: string }[])[0].label).toBe("Demo");
    await type(field, "  Launch demo ");
    await key(field, "Enter");
    expect((core.store.get("vestrolux_recordings") as { label: string }[])[0].label).toBe("Launch demo");
  });

  it("Edit renames first, opens the studio and closes", async () => {
    await open(shot, { vestrolux_history: [{ id: "shot-1", label: shot.label, filename: shot.label }] });
    await type(one("textbox", "Name this capture") as HTMLInputElement, "Chart");
    await click(one("button", "Edit"));
    expect((core.store.get("vestrolux_history") as { label: string }[])[0].label).toBe("Chart");
    expect(core.names().filter((n) => n.startsWith("window_"))).toStrictEqual(["window_open", "window_close_self"]);
    expect(core.called("window_open")[0].args).toStrictEqual({ kind: "studio", query: "shots=1" });
  });

  it("Discard trashes the file, drops the record and closes", async () => {
    core.on("media_list", () => [
      { name: "rec-1.mp4", bytes: 1, modifiedMs: 0 },
      { name: "rec-1.audio-1.wav", bytes: 1, modifiedMs: 0 },
    ]);
    await open(take, { vestrolux_recordings: [{ id: "rec-1" }, { id: "rec-2" }] });
    await click(one("button", "Discard"));
    expect(core.called("media_trash")[0].args).toMatchObject({ names: ["rec-1.mp4", "rec-1.audio-1.wav"] });
    expect(core.store.get("vestrolux_recordings")).toStrictEqual([{ id: "rec-2" }]);
    expect(core.called("window_close_self")).toHaveLength(1);
  });

  it.each([
    [
      "Share",
      "share_media",
      "unsupported",
      "Sharing is not available on this system",
      "Sharing is not available on this system",
    ],
    [
      "Save",
      "media_export",
      "folder",
      "/home/me/Elsewhere",
      "Vestrolux cannot reach /home/me/Elsewhere. Nothing was saved.",
    ],
    ["Save", "media_export", "io", "No space left on device (os error 28)", "No space left on device (os error 28)"],
  ])(
    "a failed %s (%s, %s) says what failed in words and keeps the popup",
    async (button, command, kind, message, text) => {
      core.fail(command, kind, message);
      await open(take);
      await click(one("button", button));
      expect(one("alert").textContent).toBe(text);
      expect(core.called("window_close_self")).toHaveLength(0);
    },
  );

  it.each([
    {
      name: "a recording discarded elsewhere",
      payload: take,
      key: "vestrolux_recordings",
      left: [{ id: "rec-2" }],
      closes: true,
    },
    {
      name: "a screenshot deleted elsewhere",
      payload: shot,
      key: "vestrolux_history",
      left: [{ id: "shot-2" }],
      closes: true,
    },
    {
      name: "a recording still in the library",
      payload: take,
      key: "vestrolux_recordings",
      left: [{ id: "rec-1" }],
      closes: false,
    },
  ])("$name: closes only when the item is gone", async ({ payload, key: listKey, left, closes }) => {
    await open(payload, { [listKey]: [{ id: payload.id }, ...left] });
    core.store.set(listKey, left);
    core.emit("store://changed", { [listKey]: { newValue: left } });
    await settleView();
    expect(core.called("window_close_self")).toHaveLength(closes ? 1 : 0);
  });

  it("a recording with a camera says so on the preview and on Save, Copy and Share", async () => {
    await open(take);
    const title = "Screen and audio only — use Edit to export with the camera";
    for (const name of ["Save", "Copy", "Share"]) expect(one("button", name).title).toBe(title);
    expect(document.querySelector(".tray-badge.left")?.getAttribute("title")).toBe(title);
    expect(one("button", "Discard").title).toBe("Discard — move it to the Trash");
  });

  it("Esc closes", async () => {
    await open(shot);
    await key(window, "Escape");
    expect(core.called("window_close_self")).toHaveLength(1);
  });
});

describe("file names of actions", () => {
  it.each([
    ["a name", "Clip", take, "Clip.mp4"],
    ["no extension on the file", "Clip", { ...take, mediaName: "rec-1" }, "Clip.mp4"],
    ["an empty name falls back to the label", "  ", take, "Demo.mp4"],
    ["no label either", "", { ...take, label: "" }, "Recording.mp4"],
    ["a screenshot", "", { ...shot, label: "" }, "Screenshot.png"],
  ])("%s", (_name, name, payload, expected) => expect(actionFileName(name, payload)).toBe(expected));
});
