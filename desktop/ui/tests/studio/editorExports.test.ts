// The picture editor's Save, Copy and Export all through the save module, with the program's calls
// faked: the names files get, what is announced and reported, JPEG's ground, which frames the ZIP holds
// and in what order, and how each failure and a closed save dialog end.
import { unzipSync } from "fflate";
import { describe, expect, it } from "vitest";

import { SaveCanceledError } from "../../assets/save/save";
import { NO_SCREENSHOTS, NOT_RENDERED, type PictureCanvas } from "../../assets/save/picture";
import {
  COPY_FAILED,
  copyShot,
  exportAllShots,
  PictureUnavailable,
  SAVE_FAILED,
  saveShot,
  solidBackdrop,
  ZIP_FAILED,
  type ShotOutputDeps,
} from "../../assets/studio/editor/exports";

const b64 = (text: string) => btoa(text);

/** A canvas that encodes to its own text, tagged with the type and quality asked for. */
function fakeCanvas(width: number, height: number, text = "frame", fills: string[] = []): PictureCanvas {
  return {
    width,
    height,
    getContext: () =>
      ({
        set fillStyle(value: string) {
          fills.push(value);
        },
        fillRect: () => undefined,
        drawImage: () => undefined,
      }) as unknown as CanvasRenderingContext2D,
    toDataURL: (type = "image/png", quality?: number) =>
      `data:${type};base64,${b64(`${text}|${type}|${quality ?? "-"}|${width}x${height}`)}`,
  };
}

const text = (bytes: Uint8Array) => new TextDecoder().decode(bytes);

function harness(overrides: Partial<ShotOutputDeps> = {}, frames: (PictureCanvas | Error)[] = []) {
  const saved: { fileName: string; bytes: Uint8Array; announce: string }[] = [];
  const tracked: [string, Record<string, unknown>][] = [];
  const notices: unknown[] = [];
  const copied: Uint8Array[] = [];
  const uploads: string[] = [];
  const fills: string[] = [];
  const deps: ShotOutputDeps = {
    render: (index) => {
      const frame = frames[index] ?? fakeCanvas(1000, 500, `frame${index}`);
      return frame instanceof Error ? Promise.reject(frame) : Promise.resolve(frame);
    },
    output: { makeCanvas: (w, h) => fakeCanvas(w, h, "scaled", fills), solidBackdrop: null },
    save: (fileName, bytes, announce) => {
      saved.push({ fileName, bytes, announce });
      return Promise.resolve(`/home/me/Downloads/${fileName}`);
    },
    copyPng: (png) => {
      copied.push(png);
      return Promise.resolve(null);
    },
    upload: (_, fileName) => {
      uploads.push(fileName);
      return Promise.resolve(null);
    },
    track: (event, properties) => tracked.push([event, properties]),
    notify: (args) => {
      notices.push(args);
      return Promise.resolve(null);
    },
    log: () => undefined,
    now: () => new Date(2026, 11, 8, 9, 5),
    ...overrides,
  };
  return { deps, saved, tracked, notices, copied, uploads, fills };
}

const png = { scale: 1, format: "png", quality: "high" } as const;

describe("Save", () => {
  it.each([
    ["a label gets -backdrop", "Login page", png, "Login page-backdrop.png"],
    ["a default capture name stays", "Vestrolux-2026-12-18-10-00-00", png, "Vestrolux-2026-12-18-10-00-00.png"],
    ["no name is a screenshot", "", png, "screenshot-backdrop.png"],
    ["JPEG is .jpg", "Shot", { scale: 1, format: "jpeg", quality: "small" } as const, "Shot-backdrop.jpg"],
    ["WebP", "Shot", { scale: 0.5, format: "webp", quality: "balanced" } as const, "Shot-backdrop.webp"],
  ])("%s", async (_, name, settings, fileName) => {
    const h = harness();
    const outcome = await saveShot(h.deps, 0, name, settings);
    expect(outcome).toStrictEqual({ kind: "saved", path: `/home/me/Downloads/${fileName}`, fileName });
    expect(h.saved.map((s) => [s.fileName, s.announce])).toStrictEqual([[fileName, "screenshot"]]);
    expect(h.tracked).toStrictEqual([
      ["export_completed", { kind: "picture", format: settings.format, destination: "download" }],
    ]);
    expect(h.uploads).toStrictEqual([fileName]);
    expect(h.notices).toStrictEqual([]);
  });

  it("encodes at the chosen scale and quality", async () => {
    const h = harness();
    await saveShot(h.deps, 0, "Shot", { scale: 0.5, format: "jpeg", quality: "balanced" });
    expect(text(h.saved[0].bytes)).toBe("scaled|image/jpeg|0.82|500x250");
  });

  it.each([
    ["the backdrop's solid colour", "#18181b", "#18181b"],
    ["white without one", null, "#ffffff"],
  ])("JPEG is laid on %s", async (_, solid, ground) => {
    const h = harness();
    h.deps.output.solidBackdrop = solid;
    await saveShot(h.deps, 0, "Shot", { scale: 1, format: "jpeg", quality: "high" });
    expect(h.fills).toStrictEqual([ground]);
  });

  it("a closed save dialog ends quietly: no notice, no failure reported", async () => {
    const h = harness({ save: () => Promise.reject(new SaveCanceledError()) });
    expect(await saveShot(h.deps, 0, "Shot", png)).toStrictEqual({ kind: "cancelled" });
    expect(h.notices).toStrictEqual([]);
    expect(h.tracked).toStrictEqual([]);
  });

  it.each([
    [
      "the renderer's own words",
      [new Error("The picture could not be loaded.")],
      {},
      "The picture could not be loaded.",
    ],
    ["an encoder that gives nothing", [{ ...fakeCanvas(10, 10), toDataURL: () => "data:," }], {}, NOT_RENDERED],
    [
      "an encoder that answers another type",
      // A web view without a WebP encoder answers PNG.
      [{ ...fakeCanvas(10, 10), toDataURL: () => "data:image/png;base64,AAAA" }],
      {},
      "image/png could not be made.",
    ],
    ["a failure without words", [], { save: () => Promise.reject(new Error("")) }, SAVE_FAILED],
  ])("fails with %s, posts the notice and reports it", async (_, frames, overrides, expected) => {
    const h = harness(overrides, frames);
    const settings = { ...png, format: "webp" } as const;
    expect(await saveShot(h.deps, 0, "Shot", settings)).toStrictEqual({ kind: "failed", text: expected });
    expect(h.notices).toStrictEqual([
      { tone: "failed", title: "Export failed", body: expected, target: "studio", query: "shots=1" },
    ]);
    expect(h.tracked).toStrictEqual([
      ["export_failed", { kind: "picture", format: settings.format, reason: "render_error" }],
    ]);
    expect(h.uploads).toStrictEqual([]);
  });

  it("a failed upload to the drives leaves the save done", async () => {
    const h = harness({ upload: () => Promise.reject(new Error("offline")) });
    expect((await saveShot(h.deps, 0, "Shot", png)).kind).toBe("saved");
  });
});

describe("Copy", () => {
  it("puts a PNG at the chosen scale on the clipboard, whatever format saves", async () => {
    const h = harness();
    expect(await copyShot(h.deps, 0, { scale: 0.25, format: "jpeg", quality: "small" })).toStrictEqual({
      kind: "copied",
    });
    expect(h.copied.map(text)).toStrictEqual(["scaled|image/png|-|250x125"]);
    expect(h.saved).toStrictEqual([]);
    expect(h.tracked).toStrictEqual([
      ["export_completed", { kind: "picture", format: "png", destination: "clipboard" }],
    ]);
  });

  it.each([
    [
      "the clipboard's own words",
      { copyPng: () => Promise.reject(new Error("The clipboard is busy.")) },
      "The clipboard is busy.",
    ],
    ["a failure without words", { copyPng: () => Promise.reject(new Error("")) }, COPY_FAILED],
  ])("fails with %s", async (_, overrides, expected) => {
    const h = harness(overrides);
    expect(await copyShot(h.deps, 0, png)).toStrictEqual({ kind: "failed", text: expected });
  });
});

describe("Export all", () => {
  it("holds every frame in order as NN-name, saved as the day's ZIP", async () => {
    const h = harness();
    const outcome = await exportAllShots(h.deps, ["Login", "Vestrolux-2026-12-18-10-00-00", "Login"], png);
    expect(outcome).toMatchObject({ kind: "saved", fileName: "vestrolux-backdrops-2026-12-08.zip" });
    expect(h.saved.map((s) => [s.fileName, s.announce])).toStrictEqual([
      ["vestrolux-backdrops-2026-12-08.zip", "screenshots"],
    ]);
    const entries = unzipSync(h.saved[0].bytes);
    expect(Object.keys(entries)).toStrictEqual([
      "01-Login-backdrop.png",
      "02-Vestrolux-2026-12-18-10-00-00.png",
      "03-Login-backdrop.png",
    ]);
    expect(text(entries["02-Vestrolux-2026-12-18-10-00-00.png"])).toBe("frame1|image/png|-|1000x500");
    expect(h.tracked).toStrictEqual([
      ["export_completed", { kind: "picture", format: "zip", destination: "download" }],
    ]);
  });

  it("leaves out frames whose picture cannot be had, numbering the rest from 01", async () => {
    const h = harness({}, [new PictureUnavailable("gone"), fakeCanvas(10, 10, "b")]);
    await exportAllShots(h.deps, ["A", "B"], png);
    expect(Object.keys(unzipSync(h.saved[0].bytes))).toStrictEqual(["01-B-backdrop.png"]);
  });

  it.each([
    ["no frames", [], []],
    ["no frame with a picture", ["A", "B"], [new PictureUnavailable("x"), new PictureUnavailable("y")]],
  ])("with %s there is nothing to package, and nothing is saved", async (_, names, frames) => {
    const h = harness({}, frames);
    expect(await exportAllShots(h.deps, names, png)).toStrictEqual({ kind: "failed", text: NO_SCREENSHOTS });
    expect(h.saved).toStrictEqual([]);
  });

  it.each([
    ["a frame that fails to draw", [new Error("")], {}, ZIP_FAILED],
    ["the save's own words", [], { save: () => Promise.reject(new Error("The disk is full.")) }, "The disk is full."],
  ])("fails on %s, with the notice and the report", async (_, frames, overrides, expected) => {
    const h = harness(overrides, frames);
    expect(await exportAllShots(h.deps, ["A"], png)).toStrictEqual({ kind: "failed", text: expected });
    expect(h.notices).toHaveLength(1);
    expect(h.tracked).toStrictEqual([["export_failed", { kind: "picture", format: "zip", reason: "zip_error" }]]);
  });

  it("a closed save dialog ends quietly", async () => {
    const h = harness({ save: () => Promise.reject(new SaveCanceledError()) });
    expect(await exportAllShots(h.deps, ["A"], png)).toStrictEqual({ kind: "cancelled" });
    expect(h.notices).toStrictEqual([]);
  });
});

describe("JPEG's ground", () => {
  it.each([
    [{ type: "solid", solidColor: "#18181b" }, "#18181b"],
    [{ type: "custom_solid", solidColor: "#abcdef" }, "#abcdef"],
    [{ type: "solid", solidColor: "#18181b", backdropEnabled: false }, null],
    [{ type: "gradient", solidColor: "#18181b" }, null],
  ])("%j: %s", (look, expected) => {
    expect(solidBackdrop(look)).toBe(expected);
  });
});
