import { unzipSync } from "fflate";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { pictureKey } from "../../assets/library/keys";
import { EXPORT_ASK_EACH_TIME_KEY } from "../../assets/runtime/os";
import { pictureFileName, recordingFileName, storedPictureName } from "../../assets/save/names";
import {
  canEncodeWebp,
  encodePicture,
  largeFileNote,
  readShotExport,
  saveLabel,
  settingsSummary,
  youGetText,
  zipFileName,
  zipPictures,
  type PictureCanvas,
  type ShotExport,
} from "../../assets/save/picture";
import {
  beginSave,
  copyPngBytes,
  SAVE_PIECE_BYTES,
  isSaveCanceled,
  saveBytes,
  saveLibraryItem,
  saveUrl,
  SAVE_CANCELED,
} from "../../assets/save/save";
import { sizeText } from "../../assets/studio/export/tables";
import { installFakeCore, removeFakeCore, type FakeCore } from "../capture/fakeCore";

let core: FakeCore;
beforeEach(() => {
  core = installFakeCore("studio");
});
afterEach(() => {
  removeFakeCore();
  vi.unstubAllGlobals();
});

describe("the save operation", () => {
  it.each([
    ["a plain name", "clip.mp4", {}, false, { "x-filename": "clip.mp4", "x-save-as": "0" }],
    [
      "a name with a slash keeps its last segment",
      "a/b/Ünï cödé.mp4",
      {},
      false,
      { "x-filename": "%C3%9Cn%C3%AF%20c%C3%B6d%C3%A9.mp4", "x-save-as": "0" },
    ],
    ["an empty name", "", {}, false, { "x-filename": "vestrolux-export", "x-save-as": "0" }],
    [
      "asked where",
      "a.png",
      { askWhere: true, announce: "frame" },
      false,
      { "x-filename": "a.png", "x-save-as": "1", "x-announce": "frame" },
    ],
    [
      "asked by the setting",
      "a.gif",
      { announce: "video" },
      true,
      { "x-filename": "a.gif", "x-save-as": "1", "x-announce": "video" },
    ],
  ] as const)("%s", async (_name, fileName, options, askSetting, headers) => {
    core.store.set(EXPORT_ASK_EACH_TIME_KEY, askSetting);
    core.on("download_save", () => "/home/me/Downloads/x");
    await expect(saveBytes(fileName, new Uint8Array([1, 2, 3]), options)).resolves.toBe("/home/me/Downloads/x");
    const sent = core.called("download_save")[0].headers;
    for (const [key, value] of Object.entries(headers)) expect(sent[key]).toBe(value);
    if (!("announce" in options)) expect(sent["x-announce"]).toBeUndefined();
  });

  it("a closed save dialog is the quiet cancellation", async () => {
    core.on("download_save", () => null);
    const failure: unknown = await saveBytes("a.mp4", new Uint8Array(1), { askWhere: true }).catch((e: unknown) => e);
    expect(isSaveCanceled(failure)).toBe(true);
    expect((failure as Error).message).toBe(SAVE_CANCELED);
  });

  it("a URL that does not answer OK is not saved", async () => {
    vi.stubGlobal("fetch", async () => new Response("", { status: 404 }));
    await expect(saveUrl("https://x/y.png", "y.png")).rejects.toThrow("Could not read the file to save (HTTP 404).");
    expect(core.called("download_save")).toHaveLength(0);
  });
});

describe("a save in pieces", () => {
  it("opens, gathers small writes into large pieces, and commits with the announcement", async () => {
    core.on("download_save", (_args, request) => {
      const mode = request.headers["x-mode"];
      if (mode === "begin") return "save-1";
      if (mode === "commit") return "/d/take.mp4";
      return null;
    });
    const save = await beginSave("a/take.mp4", { announce: "video" });
    for (let i = 0; i < 5; i += 1) await save.write(new Uint8Array(SAVE_PIECE_BYTES / 2));
    await save.write(new Uint8Array(10));
    await expect(save.commit()).resolves.toBe("/d/take.mp4");
    const calls = core
      .called("download_save")
      .map((call) => [call.headers["x-mode"], call.headers["x-save-id"] ?? null]);
    expect(calls).toStrictEqual([
      ["begin", null],
      ["append", "save-1"],
      ["append", "save-1"],
      ["append", "save-1"],
      ["commit", "save-1"],
    ]);
    expect(core.called("download_save")[0].headers["x-filename"]).toBe("take.mp4");
    expect(core.called("download_save")[4].headers["x-announce"]).toBe("video");
  });

  it("writes over gathered bytes in place and sends back only what the program already has", async () => {
    const appended: Uint8Array[] = [];
    const overwritten: [string, number[]][] = [];
    core.on("download_save", (_args, request) => {
      const mode = request.headers["x-mode"];
      if (mode === "append") appended.push(new Uint8Array(request.body));
      if (mode === "overwrite") overwritten.push([request.headers["x-at"], [...new Uint8Array(request.body)]]);
      return mode === "begin" ? "save-3" : null;
    });
    const save = await beginSave("a.webm");
    await save.write(new Uint8Array(SAVE_PIECE_BYTES).fill(1));
    await save.write(new Uint8Array(6).fill(2));
    // Across the seam: two bytes the program has, two still gathered here.
    await save.overwrite!(SAVE_PIECE_BYTES - 2, Uint8Array.of(7, 8, 9, 10));
    await expect(save.overwrite!(SAVE_PIECE_BYTES + 4, new Uint8Array(3))).rejects.toThrow(RangeError);
    await save.commit();
    expect(overwritten).toStrictEqual([[String(SAVE_PIECE_BYTES - 2), [7, 8]]]);
    expect([...appended[1]]).toStrictEqual([9, 10, 2, 2, 2, 2]);
  });

  it("a closed dialog is the cancellation; abort asks to remove what was written", async () => {
    core.on("download_save", () => null);
    expect(isSaveCanceled(await beginSave("a.mp4", { askWhere: true }).catch((e: unknown) => e))).toBe(true);
    core.on("download_save", (_args, request) => (request.headers["x-mode"] === "begin" ? "save-2" : null));
    const save = await beginSave("a.mp4");
    await save.write(new Uint8Array(3));
    await save.abort();
    expect(core.called("download_save").map((call) => call.headers["x-mode"])).toStrictEqual([
      "begin",
      "begin",
      "abort",
    ]);
  });
});

describe("saving library items", () => {
  it.each([
    [
      "a recording with its MP4",
      ["rec-1.mp4", "rec-1.webm"],
      "Quarterly report: Q3!",
      { name: "rec-1.mp4", fileName: "quarterly-report-q3.mp4" },
    ],
    [
      "a recording with only a WebM",
      ["rec-1.webm"],
      "Vestrolux-2026-12-18-10-00-00",
      { name: "rec-1.webm", fileName: "Vestrolux-2026-12-18-10-00-00.webm" },
    ],
    ["an empty label", ["rec-1.mp4"], "", { name: "rec-1.mp4", fileName: "vestrolux-recording.mp4" }],
  ])("%s", async (_name, files, label, args) => {
    core.on("media_stat", (a) => (files.includes(a.name as string) ? { bytes: 1 } : null));
    await saveLibraryItem({ kind: "recording", id: "rec-1", label });
    expect(core.called("media_export")[0].args).toStrictEqual({ ...args, announce: "recording" });
  });

  it("a screenshot file is exported under its label", async () => {
    await saveLibraryItem({ kind: "screenshot", id: "shot-1", label: "", file: "shot-1.png" });
    expect(core.called("media_export")[0].args).toStrictEqual({
      name: "shot-1.png",
      fileName: "Screenshot.png",
      announce: "screenshot",
    });
  });

  it("a picture kept only in the store is saved from its data URL, and a missing one says so", async () => {
    core.store.set(pictureKey("shot-2"), "data:image/png;base64,AQID");
    core.on("download_save", () => "/d/p.png");
    await saveLibraryItem({ kind: "screenshot", id: "shot-2", label: "My shot!" });
    const [call] = core.called("download_save");
    expect(call.headers["x-filename"]).toBe("my-shot.png");
    expect(call.headers["x-announce"]).toBe("saved-screenshot");
    await expect(saveLibraryItem({ kind: "screenshot", id: "shot-3", label: "x" })).rejects.toThrow(
      "This picture could not be found.",
    );
  });

  it.each([
    ["Quarterly report: Q3!", "rec.mp4", "quarterly-report-q3.mp4"],
    ["Vestrolux-2026-12-18-10-00-00", "rec.webm", "Vestrolux-2026-12-18-10-00-00.webm"],
  ])("recording %j saves as %s", (label, media, name) => expect(recordingFileName(label, media)).toBe(name));

  it.each([
    ["Demo", "png", "Demo-backdrop.png"],
    ["", "jpg", "screenshot-backdrop.jpg"],
    ["Vestrolux-2026-12-18-10-00-00", "webp", "Vestrolux-2026-12-18-10-00-00.webp"],
  ])("picture %j as %s is %s", (name, ext, file) => expect(pictureFileName(name, ext)).toBe(file));

  it.each([
    ["Vestrolux-2026-12-18-10-00-00", "Vestrolux-2026-12-18-10-00-00"],
    ["Hello, World", "hello-world"],
    ["???", "screenshot"],
  ])("a stored picture %j is named %s", (label, name) => expect(storedPictureName(label)).toBe(name));
});

describe("copying page pictures", () => {
  it("hands the PNG bytes to the shell's clipboard write", async () => {
    await copyPngBytes(new Uint8Array([137, 80, 78, 71]));
    expect(core.shellBodies("clipboard:write_image")).toStrictEqual([{ type: "image/png", image: "iVBORw==" }]);
  });
});

/** A canvas that records what is drawn and answers data URLs of the asked type. */
function fakeCanvas(
  width: number,
  height: number,
  log: string[],
  answers = (type: string) => `data:${type};base64,AAAA`,
) {
  const context = {
    set fillStyle(value: string) {
      log.push(`fill ${value}`);
    },
    fillRect: () => log.push("fillRect"),
    drawImage: (_: unknown, _x: number, _y: number, w: number, h: number) => log.push(`draw ${w}×${h}`),
    imageSmoothingEnabled: false,
    imageSmoothingQuality: "low",
  };
  const canvas: PictureCanvas = {
    width,
    height,
    getContext: () => context as unknown as CanvasRenderingContext2D,
    toDataURL: (type = "image/png", quality?: number) => {
      log.push(`encode ${width}×${height} ${type} ${quality ?? "-"}`);
      return answers(type);
    },
  };
  return canvas;
}

describe("rendering a picture to a file", () => {
  const settings = (over: Partial<ShotExport>): ShotExport => ({ scale: 1, format: "png", quality: "high", ...over });

  it.each([
    ["PNG at full size encodes the frame itself", settings({}), null, ["encode 100×50 image/png -"]],
    [
      "JPEG of a transparent card lies on white",
      settings({ format: "jpeg", quality: "balanced" }),
      null,
      ["fill #ffffff", "fillRect", "draw 100×50", "encode 100×50 image/jpeg 0.82"],
    ],
    [
      "JPEG lies on the solid backdrop colour",
      settings({ format: "jpeg", quality: "small" }),
      "#123456",
      ["fill #123456", "fillRect", "draw 100×50", "encode 100×50 image/jpeg 0.7"],
    ],
    [
      "a smaller scale is drawn smoothly",
      settings({ scale: 0.25, format: "webp" }),
      null,
      ["draw 25×13", "encode 25×13 image/webp 0.92"],
    ],
  ])("%s", (_name, chosen, solid, steps) => {
    const log: string[] = [];
    encodePicture(fakeCanvas(100, 50, log), chosen, {
      makeCanvas: (w, h) => fakeCanvas(w, h, log),
      solidBackdrop: solid,
    });
    expect(log).toStrictEqual(steps);
  });

  it.each([
    ["no data", () => "data:,", "The picture could not be rendered."],
    ["another type", () => "data:image/png;base64,AAAA", "image/png could not be made."],
  ])("%s fails with its text", (_name, answers, text) => {
    const make = (w: number, h: number) => fakeCanvas(w, h, [], answers);
    expect(() =>
      encodePicture(make(4, 4), settings({ format: "jpeg" }), { makeCanvas: make, solidBackdrop: null }),
    ).toThrow(text);
  });

  it("asks about WebP once", () => {
    const make = vi.fn((w: number, h: number) => fakeCanvas(w, h, [], () => "data:image/png;base64,AAAA"));
    expect(canEncodeWebp(make)).toBe(false);
    expect(canEncodeWebp(make)).toBe(false);
    expect(make).toHaveBeenCalledTimes(1);
  });
});

describe("picture export settings", () => {
  it.each([
    [undefined, { scale: 1, format: "png", quality: "high" }],
    ["garbage", { scale: 1, format: "png", quality: "high" }],
    [
      { scale: 0.5, format: "jpeg", quality: "small" },
      { scale: 0.5, format: "jpeg", quality: "small" },
    ],
    [
      { scale: 0.6, format: "gif", quality: "best" },
      { scale: 1, format: "png", quality: "high" },
    ],
    [
      { scale: 0.25, format: "bmp", quality: "balanced" },
      { scale: 0.25, format: "png", quality: "balanced" },
    ],
  ])("%j reads as %j", (stored, settings) => expect(readShotExport(stored)).toStrictEqual(settings));
});

describe("the size and format popover", () => {
  it.each([
    [{ scale: 1, format: "png", quality: "high" }, "PNG, 100 % — 1920 × 1080"],
    [{ scale: 0.5, format: "jpeg", quality: "balanced" }, "JPEG, Balanced, 50 % — 1920 × 1080 → 960 × 540"],
  ] as const)("summarises %j as %s", (chosen, summary) => expect(settingsSummary(chosen, 1920, 1080)).toBe(summary));

  it.each([
    [8_000_000, "png", null],
    [8_000_001, "png", "A large file. JPEG or a smaller scale makes it lighter."],
    [8_000_001, "jpeg", "A large file. A smaller scale or lower quality makes it lighter."],
    [9_000_000, "webp", "A large file. JPEG or a smaller scale makes it lighter."],
  ] as const)("%i bytes of %s: %s", (bytes, format, note) => expect(largeFileNote(bytes, format)).toBe(note));

  it.each([
    [1536, "1920 × 1080 PNG · about 1.5 KB"],
    ["measuring", "1920 × 1080 PNG · working out size…"],
    [null, "1920 × 1080 PNG · size unknown"],
  ] as const)("you get with %j", (measured, text) => {
    expect(youGetText({ scale: 1, format: "png", quality: "high" }, 1920, 1080, measured, sizeText)).toBe(text);
  });

  it("labels the Save button by format", () => expect(saveLabel("webp")).toBe("Save WebP"));
});

describe("the ZIP of every frame", () => {
  it("numbers its entries from 01 and keeps their bytes", () => {
    const zip = zipPictures([
      { name: "Demo-backdrop.png", bytes: new Uint8Array([1]) },
      { name: "Demo-backdrop.png", bytes: new Uint8Array([2, 3]) },
    ]);
    const entries = unzipSync(zip);
    expect(Object.keys(entries)).toStrictEqual(["01-Demo-backdrop.png", "02-Demo-backdrop.png"]);
    expect([...entries["02-Demo-backdrop.png"]]).toStrictEqual([2, 3]);
  });

  it("refuses an empty set and names the file by the day", () => {
    expect(() => zipPictures([])).toThrow("There are no captured screenshots to package.");
    expect(zipFileName(new Date(2026, 0, 5, 23, 59))).toBe("vestrolux-backdrops-2026-01-05.zip");
  });
});
