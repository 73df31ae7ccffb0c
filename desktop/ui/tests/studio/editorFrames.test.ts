import { describe, expect, it } from "vitest";

import { kv } from "../../assets/runtime/kv";
import { defaultLook } from "../../assets/studio/document/look";
import {
  appendFrames,
  copyLabel,
  DUPLICATE_FAILED,
  duplicateFrame,
  freeShotId,
  goneFrames,
  historyIds,
  placedPictureCopy,
  writeOpenSet,
  type DuplicateParts,
} from "../../assets/studio/editor/frames";
import { createEditor, emptyParts } from "../../assets/studio/editor/state";
import { studioCore } from "./fakeEdits";

describe("the label of a frame's copy", () => {
  it.each([
    ["Shot", [], "Shot copy"],
    ["Shot", ["Shot copy"], "Shot copy"],
    ["Shot copy", [], "Shot copy 2"],
    ["Shot copy", ["Shot copy 2"], "Shot copy 3"],
    ["Shot copy 2", ["Shot copy 2", "Shot copy 3"], "Shot copy 4"],
    ["Shot copy 7", [], "Shot copy 2"],
    ["copy", [], "copy copy"],
    ["Shot copyright", [], "Shot copyright copy"],
  ])("%s with %j taken gives %s", (label, taken, expected) => {
    expect(copyLabel(label, taken)).toBe(expected);
  });
});

describe("the names a copy takes", () => {
  it("counts the id up from now past every id in use", () => {
    expect(freeShotId(100, new Set(["shot-100", "shot-101", "shot-103"]))).toStrictEqual({ id: "shot-102", ms: 102 });
  });
  it.each([
    ["shot-1.picture-2.png", "shot-9.picture-2.png"],
    ["shot-10.picture-2.png", null],
    ["logo.png", null],
  ])("the placed picture %s is copied as %s", (file, expected) => {
    expect(placedPictureCopy(file, "shot-1", "shot-9")).toBe(expected);
  });
});

describe("duplicating a frame", () => {
  const fake = studioCore();
  const source = {
    id: "shot-1",
    url: "",
    label: "Shot",
    filename: "Shot",
    file: "shot-1.png",
    capturedAt: 1,
    note: "n",
  };
  const frame = { id: "shot-1", url: "", label: "Shot", filename: "Shot" };

  const withFiles = (files: Map<string, string>, failOn = ""): DuplicateParts => ({
    now: () => 500,
    copy: (from, to) => {
      if (from === failOn || !files.has(from)) return Promise.reject(new Error("no such file"));
      files.set(to, files.get(from)!);
      return Promise.resolve(null);
    },
    writeEdits: (id, stored) => {
      fake.edits.rows.picture.set(id, JSON.stringify(stored));
      return Promise.resolve(null);
    },
    thumbnail: () => Promise.resolve("data:image/jpeg;base64,/9j/"),
  });

  it("copies the file and its placed pictures, stores the edits and appends the record", async () => {
    await kv.local.set({ vestrolux_history: [source, { ...source, id: "shot-500", label: "Shot copy" }] });
    const files = new Map([
      ["shot-1.png", "picture bytes"],
      ["shot-1.picture-3.png", "placed"],
    ]);
    const parts = {
      ...emptyParts(),
      annotations: [
        { id: "p", kind: "image", image: { file: "shot-1.picture-3.png", name: "Logo" } },
        { id: "b", kind: "box", x: 0.1 },
      ],
    };
    const made = await duplicateFrame(frame, parts, defaultLook(), ["Shot"], withFiles(files));

    expect(made.frame).toStrictEqual({ id: "shot-501", url: "", label: "Shot copy", filename: "Shot copy" });
    expect(files.get("shot-501.png")).toBe("picture bytes");
    expect(files.get("shot-501.picture-3.png")).toBe("placed");
    expect(made.parts.annotations[0].image).toStrictEqual({ file: "shot-501.picture-3.png", name: "Logo" });
    // The source frame's own marks are not touched by the copy.
    expect(parts.annotations[0].image).toStrictEqual({ file: "shot-1.picture-3.png", name: "Logo" });
    const row = JSON.parse(fake.edits.rows.picture.get("shot-501")!) as { annotations: { id: string }[] };
    expect(row.annotations.map((a) => a.id)).toStrictEqual(["p", "b"]);
    const history = (await kv.local.get("vestrolux_history")).vestrolux_history as Record<string, unknown>[];
    expect(history.at(-1)).toMatchObject({
      id: "shot-501",
      label: "Shot copy",
      filename: "Shot copy",
      file: "shot-501.png",
      capturedAt: 501,
      note: "n",
      thumbnail: "asset://localhost/thumbs/shot-501.jpg",
    });
  });

  it.each([
    ["a frame without a file", { ...source, file: undefined }, ""],
    ["a copy that fails", source, "shot-1.png"],
  ])("%s fails with the duplicate text and records nothing", async (_, record, failOn) => {
    await kv.local.set({ vestrolux_history: [record] });
    const files = new Map([["shot-1.png", "bytes"]]);
    await expect(duplicateFrame(frame, emptyParts(), defaultLook(), [], withFiles(files, failOn))).rejects.toThrow(
      DUPLICATE_FAILED,
    );
    const history = (await kv.local.get("vestrolux_history")).vestrolux_history as unknown[];
    expect(history).toHaveLength(1);
    expect(fake.edits.rows.picture.size).toBe(0);
  });
});

describe("the open set follows the editor's frame order", () => {
  studioCore();
  const entry = (id: string) => ({ id, url: "", label: id, dataUrl: `media:${id}`, filename: id });

  it("reorders the stored entries, adds new ones and keeps unknown ones at the end", async () => {
    await kv.local.set({ captured_screenshots: [entry("a"), entry("b"), entry("x")], captured_screenshots_count: 3 });
    const frames = ["b", "a", "c"].map((id) => ({ id, url: "", label: id, filename: id }));
    await writeOpenSet(frames, new Map([["c", entry("c")]]));
    const stored = await kv.local.get(["captured_screenshots", "captured_screenshots_count"]);
    const list = stored.captured_screenshots as { id: string }[];
    expect(list.map((e) => e.id)).toStrictEqual(["b", "a", "c", "x"]);
    expect(list[0]).toStrictEqual(entry("b"));
    expect(stored.captured_screenshots_count).toBe(4);
  });
});

describe("frames brought in and frames deleted elsewhere", () => {
  const frame = (id: string) => ({ id, url: "", filename: id, label: id });
  const entry = (id: string) => ({ ...frame(id), dataUrl: `media/${id}.png` });

  it("new frames go after the others with empty edits, the first of them shown", () => {
    const start = { ...createEditor([frame("a"), frame("b")], defaultLook()), selection: ["m1"] };
    const next = appendFrames(start, [entry("c"), entry("a"), entry("d")]);
    expect(next.frames.map((f) => f.id)).toStrictEqual(["a", "b", "c", "d"]);
    expect(next.active).toBe(2);
    expect(next.selection).toStrictEqual([]);
    expect(next.parts.c).toStrictEqual(emptyParts());
    expect(appendFrames(start, [])).toBe(start);
    // Into an editor with no frames: the first picture is shown.
    expect(appendFrames(createEditor([], defaultLook()), [entry("x")]).active).toBe(0);
  });

  it.each([
    ["a capture that left the history", ["a", "b", "c"], ["a", "c"], [], ["b"]],
    ["a pinned one stays, as it stays in the open set", ["a", "b"], ["a"], ["b"], []],
    ["a capture never in the history (opened from a pin) stays", ["a"], ["a"], [], []],
    ["the history removed as a whole", ["a", "b", "c"], [], [], ["b", "c"]],
  ])("%s", (_case, before, after, pinned, gone) => {
    const frames = [frame("b"), frame("c"), { url: "https://x/p.png", filename: "p", label: "p" }];
    expect(goneFrames(frames, new Set(before), new Set(after), new Set(pinned))).toStrictEqual(gone);
  });

  it("reads the history's ids as stored, anything else as none", () => {
    expect(historyIds([{ id: "a" }, null, { id: 3 }, { id: "b" }])).toStrictEqual(new Set(["a", "b"]));
    expect(historyIds(undefined)).toStrictEqual(new Set());
  });
});
