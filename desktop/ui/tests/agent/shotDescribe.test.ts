import { describe, expect, it } from "vitest";

import { describeScreenshot, pngSize, studioShotIo, type ShotDescribeIo } from "../../assets/agent/shotDescribe";
import { pictureDataUrl } from "../../assets/capture/pictureUrl";
import { TOOL_TABLE } from "../../assets/agent/tools";
import { WALLPAPERS } from "../../assets/picture/catalogue";
import { installFakeEdits, type FakeEdits } from "../studio/fakeEdits";
import { eachTestWithAgentCore, failureOf, job, type AgentCore } from "./agentCore";
import { decodeAsTheWebView, jpegBytes, pngBytes } from "../support/webViewPictures";
import { conform, outputOf } from "./conforms";

let core: AgentCore;
let edits: FakeEdits;
eachTestWithAgentCore((fresh) => {
  core = fresh;
  edits = installFakeEdits(core);
});

const ID = "shot-1";
const record = { id: ID, url: "", label: "Dashboard", filename: "Dashboard", file: "shot-1.png", capturedAt: 1 };
const io = (shown = false, size = { width: 1920, height: 1080 }): ShotDescribeIo => ({
  pictureSize: async () => size,
  shown: async () => shown,
});
const call = (args: unknown, given = io()) =>
  describeScreenshot(job("j", "describe_screenshot", args), undefined, given);
const schema = outputOf("describe_screenshot");

const arrow = (n: number) => ({
  id: `m${n}`,
  kind: "arrow",
  x: 0.1,
  y: 0.2,
  width: 0.3,
  height: 0.1,
  color: "#ef4444",
});

describe("describe_screenshot", () => {
  it("answers a screenshot never edited with the editor's defaults, not open", async () => {
    core.store.set("vestrolux_history", [record]);
    const { result } = await call({ id: ID });
    expect(result).toMatchObject({
      id: ID,
      name: "Dashboard",
      width: 1920,
      height: 1080,
      placement: { x: 0, y: 0, scale: 1 },
      // A new picture's backdrop is the first gradient, named as list_backdrops names it.
      backdrop: { on: true, fill: "gradient:pink_aurora", dim: 0, texture: "none", grain: 0, light: "none" },
      mockup: { frame: "mac-dark" },
      marks: [],
      moreMarks: 0,
      texts: [],
      shapes: [],
      subject: false,
      open: false,
    });
    expect(conform(schema, result)).toStrictEqual(result);
  });

  it("reads the stored edit back: crop, placement, colour, marks past 500 counted, texts and shapes", async () => {
    core.store.set("vestrolux_history", [record]);
    edits.rows.picture.set(
      ID,
      JSON.stringify({
        config: { type: "custom_solid", solidColor: "#18181b", windowFrame: "none" },
        annotations: [
          ...Array.from({ length: 600 }, (_, n) => arrow(n)),
          { id: "t1", type: "text", x: 0.5, y: 0.5, text: "Look here", fontSize: 40, placement: "behind_subject" },
        ],
        crop: { x: 10, y: 20, width: 300, height: 200 },
        transform: { offsetX: 0.1, offsetY: -0.2, scale: 1.5 },
        shapes: [{ id: "s1", type: "circle", x: 0.2, y: 0.3, size: 0.4, fill: "#8b5cf6" }],
      }),
    );
    const { result } = await call({ id: ID }, io(true));
    expect(result).toMatchObject({
      crop: { x: 10, y: 20, width: 300, height: 200 },
      placement: { x: 0.1, y: -0.2, scale: 1.5 },
      backdrop: { fill: "custom", color: "#18181b" },
      mockup: { frame: "none" },
      moreMarks: 100,
      texts: [{ id: "t1", kind: "text", text: "Look here", size: 40, placement: "behind_subject" }],
      shapes: [{ id: "s1", type: "circle", fill: "#8b5cf6", placement: "behind" }],
      subject: true,
      open: true,
    });
    expect((result?.marks as unknown[]).length).toBe(500);
    expect((result?.marks as unknown[])[0]).toStrictEqual({
      id: "m0",
      kind: "arrow",
      x: 0.1,
      y: 0.2,
      width: 0.3,
      height: 0.1,
      color: "#ef4444",
      placement: "above",
    });
    expect(conform(schema, result)).toStrictEqual(result);
  });

  // Shapes once came back with their place alone: no fill, stroke, opacity, turn, scale or blur.
  it("gives every field decorate_screenshot sets on a shape, as it takes them", async () => {
    core.store.set("vestrolux_history", [record]);
    const gradient = {
      type: "radial",
      stops: [
        { color: "#ff00ff", offset: 0 },
        { color: "#00ffff", offset: 1 },
      ],
      angle: 90,
    };
    edits.rows.picture.set(
      ID,
      JSON.stringify({
        shapes: [
          { id: "s1", type: "circle", x: 0.5, y: 0.5, size: 0.2, placement: "above", style: { fill: "#ff00ff" } },
          {
            id: "s2",
            type: "star-5",
            x: 0.25,
            y: 0.75,
            size: 0.3,
            style: {
              fill: gradient,
              stroke: "#112233",
              strokeWidth: 6,
              opacity: 0.5,
              rotation: 45,
              scale: 1.5,
              blur: 12,
            },
          },
          { id: "s3", type: "ring", style: { fill: "transparent", stroke: "#8b5cf6", strokeWidth: 4 } },
        ],
      }),
    );
    const { result } = await call({ id: ID });
    expect(result?.shapes).toStrictEqual([
      { id: "s1", type: "circle", x: 0.5, y: 0.5, size: 0.2, placement: "above", fill: "#ff00ff" },
      {
        id: "s2",
        type: "star-5",
        x: 0.25,
        y: 0.75,
        size: 0.3,
        placement: "behind",
        fill: gradient,
        stroke: "#112233",
        stroke_width: 6,
        opacity: 0.5,
        rotation: 45,
        scale: 1.5,
        blur: 12,
      },
      { id: "s3", type: "ring", placement: "behind", fill: "none", stroke: "#8b5cf6", stroke_width: 4 },
    ]);
    expect(conform(schema, result)).toStrictEqual(result);
  });

  it.each([
    [{ type: "solid", solidColor: "#18181b" }, "color:dark"],
    [{ type: "image", imageId: WALLPAPERS[0].id }, `wallpaper:${WALLPAPERS[0].id}`],
    [{ type: "custom_solid", solidColor: "#18181b" }, "custom"],
  ])("names the backdrop of %j as %s", async (config, fill) => {
    core.store.set("vestrolux_history", [record]);
    edits.rows.picture.set(ID, JSON.stringify({ config }));
    expect((await call({ id: ID })).result?.backdrop).toMatchObject({ fill });
  });

  it.each([
    [{ id: ID, extra: 1 }, "invalid"],
    [{ id: ID, preview: "yes" }, "invalid"],
    [{ id: "" }, "invalid"],
    [{ id: "shot-9" }, "not_found"],
  ])("refuses %j with %s", async (args, code) => {
    core.store.set("vestrolux_history", [record]);
    expect((await failureOf(call(args))).code).toBe(code);
  });

  it("fails when the picture cannot be read", async () => {
    core.store.set("vestrolux_history", [record]);
    const broken: ShotDescribeIo = { pictureSize: () => Promise.reject(new Error("gone")), shown: async () => false };
    expect(await failureOf(call({ id: ID }, broken))).toStrictEqual({ code: "failed", message: "" });
  });

  it("is the worker's operation for the tool", async () => {
    await expect(TOOL_TABLE.describe_screenshot?.()).resolves.toBeTypeOf("function");
  });
});

describe("a PNG's size", () => {
  it("is read from its header, and nothing else passes for one", () => {
    const header = Uint8Array.from([
      137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 73, 72, 68, 82, 0, 0, 7, 128, 0, 0, 4, 56,
    ]);
    expect(pngSize(header)).toStrictEqual({ width: 1920, height: 1080 });
    expect(pngSize(header.slice(0, 20))).toBeNull();
    expect(pngSize(Uint8Array.from([255, 216, 255, ...header.slice(3)]))).toBeNull();
  });
});

describe("the picture's size the tool answers", () => {
  const dataUrl = (type: string, bytes: Uint8Array) => pictureDataUrl(bytes, type);
  // The web view decodes a picture only from a data: URL: a JPEG screenshot read through a Blob had no size.
  it.each([
    ["a PNG, from its header", dataUrl("image/png", pngBytes(1920, 1080)), { width: 1920, height: 1080 }],
    ["a JPEG, decoded", dataUrl("image/jpeg", jpegBytes(1600, 900)), { width: 1600, height: 900 }],
  ])("is read for %s", async (_name, url, size) => {
    const restore = decodeAsTheWebView();
    try {
      await expect(studioShotIo.pictureSize({ dataUrl: url })).resolves.toStrictEqual(size);
    } finally {
      restore();
    }
  });

  it("fails for bytes that are no picture", async () => {
    const restore = decodeAsTheWebView();
    try {
      await expect(
        studioShotIo.pictureSize({ dataUrl: dataUrl("image/jpeg", Uint8Array.from([1, 2, 3])) }),
      ).rejects.toThrow();
    } finally {
      restore();
    }
  });
});
