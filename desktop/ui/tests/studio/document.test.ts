import { describe, expect, it } from "vitest";

import { defaultLook, mergeLook, readLook, storedLook } from "../../assets/studio/document/look";
import { normaliseAnnotations, normaliseMark } from "../../assets/model/marks";
import { readPictureDocument, storedDocument } from "../../assets/studio/document/picture";

describe("the look record", () => {
  it("has the editor's defaults", () => {
    expect(defaultLook()).toMatchObject({
      backdropEnabled: true,
      type: "custom_gradient",
      presetName: "pink_aurora",
      imageId: "sonoma",
      paddingAll: 64,
      screenshotScale: 90,
      shadowStyle: "medium",
      shadowColor: "rgba(99, 102, 241, 0.4)",
      windowFrame: "mac-dark",
      tiltAngle: 10,
      watermarkOpacity: 35,
      watermarkImage: null,
      watermarkImageSize: 0.15,
      canvasFocus: { x: 0.5, y: 0.5 },
    });
    expect(defaultLook().shade).toBeUndefined();
  });

  it.each([
    ["a number above its range is clamped", { paddingAll: 1e308 }, { paddingAll: 160 }],
    ["below its range too", { screenshotScale: -4, tiltAngle: -90 }, { screenshotScale: 30, tiltAngle: -25 }],
    [
      "NaN and text where a number belongs take the default",
      { imageDim: Number.NaN, borderRadius: "8" },
      { imageDim: 0, borderRadius: 16 },
    ],
    [
      "an unknown choice takes the default",
      { windowFrame: "amiga", type: 3 },
      { windowFrame: "mac-dark", type: "custom_gradient" },
    ],
    ["a wrong boolean takes the default", { backdropEnabled: "no" }, { backdropEnabled: true }],
    [
      "a colour that is not one takes the default",
      { solidColor: "red;}</svg>", borderColor: "#12345" },
      { solidColor: "#1e1b4b", borderColor: "#e4e4e7" },
    ],
    [
      "optional overrides are clamped when given",
      { shadowBlur: 900, watermarkX: 2 },
      { shadowBlur: 200, watermarkX: 1 },
    ],
    [
      "too few stops keep the default; extra stops beyond five go",
      { gradientStops: [{ color: "#000", position: 5 }] },
      { gradientStops: defaultLook().gradientStops },
    ],
    [
      "lights are clamped and wrong ones dropped",
      {
        gradientLights: [
          { color: "#fff", x: 150, y: -5, size: 5, stretch: 9 },
          { color: "not a colour", x: 1, y: 1, size: 20 },
        ],
      },
      { gradientLights: [{ color: "#fff", x: 100, y: 0, size: 10, stretch: 2 }] },
    ],
    [
      "a logo that is not a picture data URL is ignored",
      { watermarkImage: "javascript:alert(1)" },
      { watermarkImage: null },
    ],
    [
      "a picture of the person's own of any size stays",
      { imageId: `data:image/png;base64,${"A".repeat(100_000)}` },
      { imageId: `data:image/png;base64,${"A".repeat(100_000)}` },
    ],
    [
      "an overlong text that is no picture takes the default",
      { imageId: "x".repeat(5000), windowTitle: "t".repeat(5000) },
      { imageId: "sonoma", windowTitle: "" },
    ],
  ])("%s", (_name, stored, expected) => {
    expect(readLook(stored)).toMatchObject(expected);
  });

  it("keeps at most five stops, sorted by place", () => {
    const stops = [90, 10, 50, 30, 70, 20].map((position) => ({ color: "#abc", position }));
    expect(
      (readLook({ gradientStops: stops }).gradientStops as { position: number }[]).map((s) => s.position),
    ).toStrictEqual([10, 30, 50, 70, 90]);
  });

  it.each([
    ["anything but an object reads as the default look", null],
    ["an array", [1, 2]],
    ["a string", "look"],
  ])("%s", (_name, stored) => {
    expect(readLook(stored)).toStrictEqual(defaultLook());
  });

  it("drops unknown fields", () => {
    expect(readLook({ evil: "x" }).evil).toBeUndefined();
  });

  describe("stored over current", () => {
    const current = {
      ...defaultLook(),
      type: "image",
      imageId: "data:image/png;base64,AA",
      watermarkImage: "data:image/png;base64,BB",
      shade: { on: true, sides: ["left"], color: "#080c18", strength: 92, reach: 72 },
    };
    it.each([
      [
        "a wallpaper held as a data URL is stored empty and the current picture stays on load",
        { type: "image" },
        { imageId: "data:image/png;base64,AA" },
      ],
      ["a stored picture wins", { type: "image", imageId: "bigsur" }, { imageId: "bigsur" }],
      [
        "a stored look without a logo keeps the current logo",
        { paddingAll: 10 },
        { watermarkImage: "data:image/png;base64,BB", paddingAll: 10 },
      ],
    ])("%s", (_name, stored, expected) => {
      expect(mergeLook(storedLook(readLook(stored, current)), current)).toMatchObject(expected);
    });

    it("a stored look without a shade removes the current shade; with one it stays", () => {
      expect(mergeLook({ paddingAll: 10 }, current).shade).toBeUndefined();
      expect(mergeLook({ shade: { on: false } }, current).shade).toStrictEqual({
        on: false,
        sides: ["left"],
        color: "#080c18",
        strength: 92,
        reach: 72,
      });
    });

    it("the stored form writes no picture held as a data URL", () => {
      const stored = storedLook(current);
      expect([stored.imageId, "watermarkImage" in stored]).toStrictEqual(["", false]);
    });
  });
});

describe("normalising a mark", () => {
  const mark = (over: Record<string, unknown>) => ({ id: "m1", kind: "box", ...over });
  it.each([
    ["an end before the start loads with both equal", mark({ startMs: 500, endMs: 100 }), { startMs: 500, endMs: 500 }],
    ["a picture mark lasts for ever", mark({}), { startMs: 0, endMs: Number.MAX_SAFE_INTEGER }],
    [
      "numbers that are not finite take their defaults",
      mark({ x: Number.NaN, y: "1", width: Infinity, thickness: null }),
      { x: 0.3, y: 0.3, width: 0.2, thickness: 0.006 },
    ],
    [
      "a magnifier is white at zoom 2; zoom is clamped",
      mark({ kind: "magnify", zoom: 1e308 }),
      { color: "#ffffff", zoom: 10 },
    ],
    [
      "an arrow's bend is clamped",
      mark({ kind: "arrow", variant: "curve", bend: 0.6 }),
      { variant: "curve", bend: 0.45 },
    ],
    ["a block arrow ignores bend", mark({ kind: "arrow", variant: "block", bend: 0.3 }), { bend: 0 }],
    ["an unknown arrow style is a line", mark({ kind: "arrow", variant: "laser" }), { variant: "line", bend: 0 }],
    ["a rotation wraps into −180..180", mark({ rotation: 270 }), { rotation: -90 }],
    [
      "blur, magnify and spotlight stay above",
      mark({ kind: "spotlight", placement: "behind" }),
      { placement: "above" },
    ],
    ["a wrong placement is above", mark({ placement: "under" }), { placement: "above" }],
    [
      "a blur takes its defaults and clamps",
      mark({ kind: "blur", blur: { mode: "melt", strength: 9, color: "red" } }),
      { blur: { mode: "pixelate", shape: "rectangle", strength: 0.2, cornerRadius: 0, color: "#3f3f46" } },
    ],
    ["a colour that is not one takes the default", mark({ color: "url(javascript:x)" }), { color: "#ef4444" }],
    [
      "points keep only finite entries",
      mark({ kind: "pen", points: [{ x: 0.1, y: 0.2 }, { x: "a", y: 1 }, null, { x: Number.NaN, y: 0 }] }),
      { points: [{ x: 0.1, y: 0.2 }] },
    ],
  ])("%s", (_name, stored, expected) => {
    expect(normaliseMark(stored)).toMatchObject(expected);
  });

  it("the style keeps only what it may hold", () => {
    const style = normaliseMark(
      mark({
        style: {
          fill: "#fff",
          borderColor: "",
          shadowColor: "<script>",
          fontFamily: "Inter",
          borderStyle: "wavy",
          align: "right",
          italic: "yes",
          opacity: Number.NaN,
          radius: 0.2,
          fontWeight: 5000,
          lineHeight: 0.1,
          onload: "x",
        },
      }),
    )?.style;
    expect(style).toStrictEqual({
      fill: "#fff",
      fontFamily: "Inter",
      align: "right",
      radius: 0.2,
      fontWeight: 900,
      lineHeight: 0.5,
    });
  });

  it("motion keeps known animations and times that are not negative", () => {
    expect(
      normaliseMark(mark({ motion: { in: "fade", out: "explode", inMs: -5, outMs: 300 } }), true)?.motion,
    ).toStrictEqual({
      in: "fade",
      outMs: 300,
    });
  });

  it.each([
    ["no id", { kind: "box" }],
    ["an empty id", { id: "", kind: "box" }],
    ["an unknown kind", { id: "a", kind: "laser" }],
    ["a placed picture without a picture file", { id: "a", kind: "image", image: { file: "../../etc/passwd" } }],
    ["not an object", 42],
  ])("drops a mark with %s", (_name, stored) => {
    expect(normaliseMark(stored)).toBeNull();
  });
});

describe("hostile picture documents", () => {
  it.each([
    ["null", null],
    ["a number", 1e308],
    ["a list", [1, 2, 3]],
    [
      "wrong types everywhere",
      { config: "x", annotations: {}, crop: "all", transform: [], shapes: 5, subjectOutline: "on" },
    ],
    [
      "NaN everywhere",
      {
        annotations: [{ id: "a", kind: "box", x: Number.NaN }],
        crop: { x: Number.NaN, y: 0, width: 1, height: 1 },
        transform: { offsetX: Number.NaN, offsetY: 0, scale: Number.NaN },
      },
    ],
  ])("%s reads as a document at its defaults, never a throw", (_name, stored) => {
    const doc = readPictureDocument(stored);
    expect(doc.crop).toBeNull();
    expect(doc.transform).toStrictEqual({ offsetX: 0, offsetY: 0, scale: 1 });
    expect(doc.shapes).toStrictEqual([]);
    expect(doc.subjectOutline).toBeNull();
  });

  it("placement, crop, shapes and outline are checked", () => {
    const doc = readPictureDocument({
      transform: { offsetX: 0.1, offsetY: -0.2, scale: 1e308 },
      crop: { x: 10, y: 20, width: 300, height: 200 },
      shapes: [
        { id: "s1", type: "circle", x: 0.5, y: 0.5, size: 0.2, zIndex: 1, style: {} },
        { id: "s2", type: "pentacle", x: 0.5, y: 0.5, size: 0.2, zIndex: 1, style: {} },
        { id: "s3", type: "ring", x: 0.5, y: 0.5, size: Number.NaN, zIndex: 1, style: {} },
        { id: "s4", type: "ring", x: 0.5, y: 0.5, size: 0.2, zIndex: 1 },
      ],
      subjectOutline: { on: true, color: "#ABCDEF", width: 99.6 },
    });
    expect(doc.transform).toStrictEqual({ offsetX: 0.1, offsetY: -0.2, scale: 8 });
    expect(doc.crop).toStrictEqual({ x: 10, y: 20, width: 300, height: 200 });
    expect(doc.shapes.map((s) => s.id)).toStrictEqual(["s1"]);
    expect(doc.subjectOutline).toStrictEqual({ on: true, color: "#abcdef", width: 60 });
  });

  it("a shape's style keeps colours, gradients and numbers that may reach a pattern's SVG text", () => {
    const [shape] = readPictureDocument({
      shapes: [
        {
          id: "s",
          type: "flow-dots",
          x: 0,
          y: 0,
          size: 0.3,
          zIndex: 2.4,
          onclick: "x",
          style: {
            fill: {
              type: "conic",
              stops: [
                { color: "#fff", offset: 3 },
                { color: '"/><script>', offset: 0 },
              ],
            },
            stroke: 'red" onload="x',
            opacity: 7,
            scale: -1,
            extra: "<svg>",
          },
        },
      ],
    }).shapes;
    expect(shape).toStrictEqual({
      id: "s",
      type: "flow-dots",
      x: 0,
      y: 0,
      size: 0.3,
      zIndex: 2,
      style: { fill: { type: "linear", stops: [{ color: "#fff", offset: 1 }], angle: 135 }, opacity: 1, scale: 1 },
      placement: "behind",
    });
  });

  it.each([
    ["a crop of no size", { x: 0, y: 0, width: 0, height: 10 }],
    ["a negative crop", { x: -1, y: 0, width: 10, height: 10 }],
    ["a crop of text", { x: "0", y: 0, width: 10, height: 10 }],
  ])("%s is no crop", (_name, crop) => {
    expect(readPictureDocument({ crop }).crop).toBeNull();
  });

  it("100,000 marks with unknown kinds among them: the good ones stay, in order", () => {
    const annotations = Array.from({ length: 100_000 }, (_, n) =>
      n % 2 === 0 ? { id: `m${n}`, kind: "box" } : { id: `m${n}`, kind: "hologram" },
    );
    const kept = normaliseAnnotations(annotations);
    expect(kept).toHaveLength(50_000);
    expect(kept[1].id).toBe("m2");
  });

  it("text boxes stay with their letters and checked colours", () => {
    const [box] = normaliseAnnotations([{ id: "t1", type: "text", text: "Hi", fontSize: 1e308, color: "evil(" }]);
    expect(box).toMatchObject({
      id: "t1",
      type: "text",
      text: "Hi",
      fontSize: 2000,
      color: "#ffffff",
      presetDesign: "badge",
    });
  });

  it("the stored form holds only the parts that carry something", () => {
    const doc = readPictureDocument({});
    expect(Object.keys(storedDocument(doc))).toStrictEqual(["config"]);
    const full = readPictureDocument({
      annotations: [{ id: "a", kind: "box" }],
      crop: { x: 0, y: 0, width: 5, height: 5 },
      transform: { offsetX: 0.5 },
      shapes: [{ id: "s1", type: "circle", x: 0, y: 0, size: 0.2, zIndex: 0, style: {} }],
      subjectOutline: { on: false, color: "#ffffff", width: 8 },
    });
    expect(Object.keys(storedDocument(full))).toStrictEqual([
      "config",
      "annotations",
      "crop",
      "transform",
      "shapes",
      "subjectOutline",
    ]);
  });
});
