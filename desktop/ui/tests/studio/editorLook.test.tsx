import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { GRADIENT_PRESETS } from "../../assets/picture/catalogue";
import { dragCorner, fitShape, shapeOf, typedSize } from "../../assets/studio/editor/crop";
import { kv } from "../../assets/runtime/kv";
import {
  addLight,
  addStop,
  removeStop,
  stopsPatch,
  arrowStyle,
  outlineLook,
  chooseFill,
  fillOf,
  newShape,
  readGroup,
  SHAPE_TYPES,
  type Fill,
} from "../../assets/studio/editor/lookChoices";
import { createEditor, frameTarget, removeFrame } from "../../assets/studio/editor/state";
import { PictureEditor } from "../../assets/studio/editor/view";
import { defaultLook } from "../../assets/picture/look";
import { all, nameOf, one, settleView, show, unmount } from "../views/render";
import { studioCore } from "./fakeEdits";

async function waitFor(condition: () => boolean | Promise<boolean>, limitMs = 5_000): Promise<void> {
  const deadline = Date.now() + limitMs;
  while (!(await condition())) {
    if (Date.now() > deadline) throw new Error("the condition was not met in time");
    await settleView(1);
  }
}

describe("the backdrop fill chooser", () => {
  it.each<[string, Record<string, unknown>, Fill]>([
    ["the default look", { type: "custom_gradient" }, "custom_gradient"],
    ["no backdrop, whatever the type", { backdropEnabled: false, type: "solid" }, "none"],
    ["a wallpaper", { type: "image", imageId: "sonoma" }, "image"],
    ["an unknown type", { type: "paint" }, "custom_gradient"],
  ])("shows %s as its fill", (_, look, fill) => {
    expect(fillOf(look)).toBe(fill);
  });

  it("turns the backdrop on with any fill but None, and off with None", () => {
    expect(chooseFill({ backdropEnabled: false, type: "solid" }, "solid")).toStrictEqual({
      backdropEnabled: true,
      type: "solid",
    });
    expect(chooseFill({ type: "solid" }, "none")).toStrictEqual({ backdropEnabled: false });
  });

  it("starts a custom gradient from the chosen preset's angle, end colours, stops and lights, copied", () => {
    const preset = GRADIENT_PRESETS.find((p) => p.id === "golden_horizon")!;
    const made = chooseFill({ type: "gradient", presetName: "golden_horizon" }, "custom_gradient");
    expect(made).toMatchObject({
      type: "custom_gradient",
      gradientAngle: 90,
      gradientColor1: "#064267",
      gradientColor2: "#ffc267",
      gradientStops: preset.stops,
      gradientLights: preset.lights,
    });
    (made.gradientStops as { color: string }[])[0].color = "#000000";
    expect(preset.stops[0].color).toBe("#064267");
    // From a fill that is not a preset the custom gradient keeps what it had.
    expect(chooseFill({ type: "solid" }, "custom_gradient")).toStrictEqual({
      backdropEnabled: true,
      type: "custom_gradient",
    });
  });

  it.each([
    ["backdrop", "backdrop"],
    ["none", "none"],
    ["shapes", "shapes"],
    ["sideways", "backdrop"],
    [undefined, "backdrop"],
  ])("reads the remembered panel group %s as %s", (stored, group) => {
    expect(readGroup(stored)).toBe(group);
  });
});

describe("a new backdrop shape", () => {
  const ring = SHAPE_TYPES.find((s) => s.type === "ring")!;
  const wave = SHAPE_TYPES.find((s) => s.type === "wave")!;
  const pattern = SHAPE_TYPES.find((s) => s.type === "flow-dots")!;

  it("sits in the centre behind the screenshot, on top of its layer, with the type's size", () => {
    const made = newShape(ring, [{ zIndex: 4 }, { zIndex: 1 }], "shape-x");
    expect(made).toStrictEqual({
      id: "shape-x",
      type: "ring",
      category: "abstract",
      x: 0.5,
      y: 0.5,
      size: 0.2,
      style: { fill: "#06b6d4", stroke: "transparent", strokeWidth: 0, opacity: 0.75, rotation: 0, scale: 1, blur: 0 },
      placement: "behind",
      zIndex: 5,
    });
    expect([newShape(wave, [], "a").size, newShape(pattern, [], "b").size]).toStrictEqual([0.32, 0.35]);
  });

  it("takes the first colour again as the sixth shape", () => {
    const fills = [0, 1, 2, 3, 4, 5].map(
      (n) =>
        (
          newShape(
            ring,
            Array.from({ length: n }, () => ({})),
            "s",
          ).style as { fill: string }
        ).fill,
    );
    expect(fills).toStrictEqual(["#8b5cf6", "#ec4899", "#06b6d4", "#f97316", "#22c55e", "#8b5cf6"]);
  });

  it("lists every type once, in five categories", () => {
    expect(SHAPE_TYPES).toHaveLength(48);
    expect(new Set(SHAPE_TYPES.map((s) => s.type)).size).toBe(48);
  });
});

describe("the look panel in the editor", () => {
  const fake = studioCore();
  const entry = (id: string) => ({ id, url: "", label: id, dataUrl: "data:image/png;base64,", filename: id });
  beforeEach(async () => {
    await kv.local.set({ captured_screenshots: [entry("one"), entry("two"), entry("three")] });
  });
  afterEach(() => unmount());

  const config = (id: string) => {
    const row = fake.edits.rows.picture.get(id);
    return row === undefined ? undefined : (JSON.parse(row) as { config: Record<string, unknown> }).config;
  };

  it("writes Colours, Sleek Dark to every readable frame's row and keeps it for new frames", async () => {
    const damaged = '{"config":{"type":"solid"},"annotations":[';
    fake.edits.rows.picture.set("two", damaged);
    await show(<PictureEditor />);
    await settleView();
    one("radio", "Colours").click();
    await settleView(2);
    one("button", "Sleek Dark").click();
    await settleView(2);
    await waitFor(() => config("one")?.solidColor === "#18181b" && config("three")?.solidColor === "#18181b");
    expect(config("one")).toMatchObject({ type: "solid", solidColor: "#18181b", backdropEnabled: true });
    expect(config("three")).toMatchObject({ type: "solid", solidColor: "#18181b" });
    expect(fake.edits.rows.picture.get("two")).toBe(damaged);
    await waitFor(async () => {
      const kept = (await kv.local.get("backdrop_studio_config")).backdrop_studio_config as
        Record<string, unknown> | undefined;
      return kept?.type === "solid" && kept.solidColor === "#18181b";
    });
    expect(one("button", "Sleek Dark").getAttribute("aria-pressed")).toBe("true");
  });

  it("remembers the open group and names every control in it", async () => {
    await show(<PictureEditor />);
    await settleView();
    one("button", "Layout").click();
    await settleView(2);
    expect((await kv.local.get("vestrolux_shot_group")).vestrolux_shot_group).toBe("layout");
    expect(one("group", "Padding, canvas shape, corners and border")).toBeTruthy();
    const controls = [
      ...document.querySelectorAll<HTMLElement>(".look-panel button, .look-panel input, .look-panel select"),
    ];
    expect(controls.length).toBeGreaterThan(10);
    expect(controls.filter((c) => nameOf(c).trim() === "")).toStrictEqual([]);
    one("button", "Layout").click();
    await settleView(2);
    expect((await kv.local.get("vestrolux_shot_group")).vestrolux_shot_group).toBe("none");
  });

  it("adds a shape from the library, named in the marks list and saved with the frame", async () => {
    await show(<PictureEditor />);
    await settleView();
    one("button", "Shapes").click();
    await settleView(2);
    one("button", "Add Ring").click();
    await settleView(2);
    expect(all("option").map(nameOf)).toStrictEqual(["Ring"]);
    await waitFor(() => fake.edits.rows.picture.get("one")?.includes('"type":"ring"') === true);
  });
});

describe("frames whose picture failed", () => {
  const frames = (keys: string[]) => keys.map((id) => ({ id, url: "", filename: id, label: id }));
  const at = (active: number) => ({ ...createEditor(frames(["a", "b", "c", "d"]), defaultLook()), active });

  it.each<[string, number, { by: number } | { last: boolean }, string[], number | null]>([
    ["next, over a failed one", 0, { by: 1 }, ["b"], 2],
    ["previous, over a failed one", 2, { by: -1 }, ["b"], 0],
    ["next from the last", 3, { by: 1 }, [], null],
    ["next when every later one failed", 1, { by: 1 }, ["c", "d"], null],
    ["the first usable", 3, { last: false }, ["a"], 1],
    ["the last usable", 0, { last: true }, ["d"], 2],
    ["the last when it is the active one", 3, { last: true }, [], null],
  ])("%s", (_, active, move, failed, target) => {
    expect(frameTarget(at(active), new Set(failed), move)).toBe(target);
  });

  it("removing a frame keeps the same frame shown, or the one that takes its place", () => {
    expect(removeFrame("a")(at(2)).frames.map((f) => f.id)).toStrictEqual(["b", "c", "d"]);
    expect(removeFrame("a")(at(2)).active).toBe(1);
    expect(removeFrame("c")(at(2)).active).toBe(2);
    expect(removeFrame("d")(at(3)).active).toBe(2);
    expect(Object.keys(removeFrame("d")(at(3)).parts)).toStrictEqual(["a", "b", "c"]);
  });
});

describe("the editor with a picture that will not load", () => {
  studioCore();
  const decode = Object.getOwnPropertyDescriptor(HTMLImageElement.prototype, "decode");
  beforeEach(async () => {
    Object.defineProperty(HTMLImageElement.prototype, "decode", {
      configurable: true,
      value(this: HTMLImageElement) {
        return this.src.includes("broken") ? Promise.reject(new Error("broken")) : Promise.resolve();
      },
    });
    const entry = (id: string) => ({
      id,
      url: "",
      label: id,
      dataUrl: `data:image/png;base64,${id === "two" ? "broken" : ""}`,
      filename: id,
    });
    await kv.local.set({ captured_screenshots: [entry("one"), entry("two"), entry("three")] });
  });
  afterEach(() => {
    unmount();
    if (decode) Object.defineProperty(HTMLImageElement.prototype, "decode", decode);
  });
  const key = async (init: KeyboardEventInit) => {
    window.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init }));
    await settleView(2);
  };

  it("says so in place of the canvas, is passed over by the frame keys, and can be deleted", async () => {
    await show(<PictureEditor />);
    await settleView();
    one("button", "two").click();
    await waitFor(() => all("alert").some((a) => a.textContent?.includes("This picture could not be opened")));
    expect(all("alert").map((a) => a.textContent)).toContain(
      "This picture could not be openedIt failed to load or capture, so there is nothing to style. Delete it from the frames below, or capture it again.",
    );
    expect(one("button", "two (not captured)")).toBeTruthy();
    await key({ key: "ArrowLeft", ctrlKey: true });
    expect(one("button", "one").getAttribute("aria-current")).toBe("true");
    await key({ key: "ArrowRight", ctrlKey: true });
    expect(one("button", "three").getAttribute("aria-current")).toBe("true");
    one("button", "Delete two").click();
    await waitFor(async () => {
      const open = (await kv.local.get("captured_screenshots")).captured_screenshots as { id: string }[];
      return open.map((e) => e.id).join() === "one,three";
    });
    expect(all("button", /^(one|two|three)/).map(nameOf)).toStrictEqual(["one", "three"]);
    expect((await kv.local.get("captured_screenshots_count")).captured_screenshots_count).toBe(2);
  });
});

describe("styling the selected marks", () => {
  it.each([
    ["a curve starts bent", { bend: 0 }, "curve", { variant: "curve", bend: 0.3 }],
    ["a curve keeps its own bend", { bend: -0.2 }, "curve", { variant: "curve", bend: -0.2 }],
    ["a bendable style keeps the bend", { bend: 0.3 }, "dashed", { variant: "dashed", bend: 0.3 }],
    ["a block arrow cannot bend", { bend: 0.3 }, "block", { variant: "block", bend: 0 }],
    ["an elbow cannot bend", { bend: 0.1 }, "elbow", { variant: "elbow", bend: 0 }],
  ])("%s", (_, mark, variant, fields) => {
    expect(arrowStyle(mark, variant)).toStrictEqual(fields);
  });

  it.each([
    [
      "bold",
      { fillColor: "#ffffff", strokeColor: "#111111", strokeWidth: 6, shadow: { style: "none" }, textStretch: 1 },
    ],
    ["hollow", { fillColor: null, strokeColor: "#22c55e", strokeWidth: 3, shadow: { style: "none" }, textStretch: 1 }],
    ["glow", { fillColor: null, strokeColor: "#22c55e", strokeWidth: 3, shadow: { style: "glow", color: "#22c55e" } }],
    [
      "poster",
      { fillColor: "#ffffff", strokeColor: "#111111", strokeWidth: 8, shadow: { style: "none" }, textStretch: 1.5 },
    ],
  ] as const)("the %s outline look of green letters", (look, fields) => {
    expect(outlineLook(look, "#22c55e")).toMatchObject({ presetDesign: "outline", ...fields });
  });
});

describe("the marks group in the editor", () => {
  const fake = studioCore();
  beforeEach(async () => {
    await kv.local.set({
      captured_screenshots: [{ id: "one", url: "", label: "one", dataUrl: "data:image/png;base64,", filename: "one" }],
    });
  });
  afterEach(() => unmount());
  const keys = async (...presses: string[]) => {
    for (const key of presses) {
      window.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
      await settleView(2);
    }
  };
  const marks = () => {
    const row = fake.edits.rows.picture.get("one");
    return row === undefined
      ? []
      : ((JSON.parse(row) as { annotations?: Record<string, unknown>[] }).annotations ?? []);
  };

  it("gives a selected text the Poster look and a selected arrow the Curved style, saved", async () => {
    await show(<PictureEditor />);
    await settleView();
    one("button", "Text & marks").click();
    await settleView(2);
    expect(document.querySelector(".look-body .look-note")?.textContent).toBe(
      "Press a tool's letter to pick it up; Esc puts it down.",
    );
    await keys("t", "Enter");
    one("button", "Poster").click();
    await settleView(2);
    await waitFor(() => marks()[0]?.presetDesign === "outline");
    expect(marks()[0]).toMatchObject({ type: "text", strokeWidth: 8, textStretch: 1.5, fillColor: "#ffffff" });
    await keys("Escape", "a", "Enter");
    const style = document.querySelector<HTMLSelectElement>('select[aria-label="Arrow style"]')!;
    style.value = "curve";
    style.dispatchEvent(new Event("change", { bubbles: true }));
    await settleView(2);
    await waitFor(() => marks()[1]?.variant === "curve");
    expect(marks()[1]).toMatchObject({ kind: "arrow", bend: 0.3 });
  });
});

describe("editing the custom gradient", () => {
  const stop = (color: string, position: number) => ({ color, position });

  it.each([
    ["between two stops, in the first's colour", [stop("#000000", 0), stop("#ffffff", 100)], [0, 50, 100]],
    ["in the widest gap", [stop("#000000", 0), stop("#111111", 20), stop("#ffffff", 100)], [0, 20, 60, 100]],
    ["not past five", [0, 25, 50, 75, 100].map((p) => stop("#000000", p)), [0, 25, 50, 75, 100]],
  ])("adds a stop %s", (_, stops, positions) => {
    expect(addStop(stops).map((s) => s.position)).toStrictEqual(positions);
  });

  it("keeps two stops, and the end colours follow the lowest and highest stop", () => {
    const two = [stop("#ff0000", 10), stop("#0000ff", 90)];
    expect(removeStop(two, 0)).toStrictEqual(two);
    const three = [stop("#00ff00", 50), stop("#ff0000", 90), stop("#0000ff", 5)];
    expect(stopsPatch(removeStop(three, 2))).toStrictEqual({
      gradientStops: [stop("#00ff00", 50), stop("#ff0000", 90)],
      gradientColor1: "#00ff00",
      gradientColor2: "#ff0000",
    });
  });

  it("adds lights up to five", () => {
    const four = Array.from({ length: 4 }, () => ({ color: "#000000", x: 0, y: 0, size: 10 }));
    expect(addLight(four).at(-1)).toStrictEqual({ color: "#ffffff", x: 50, y: 50, size: 40 });
    expect(addLight(addLight(four))).toHaveLength(5);
  });
});

describe("the crop's geometry", () => {
  const crop = { x: 100, y: 100, width: 400, height: 200 };

  it.each([
    ["16:9 in a 1000 × 1000 picture", 1000, 1000, 16 / 9, { x: 0, y: 219, width: 1000, height: 563 }],
    ["1:1 in a 1600 × 900 picture", 1600, 900, 1, { x: 350, y: 0, width: 900, height: 900 }],
  ])("fits %s", (_, w, h, ratio, fitted) => {
    expect(fitShape(w, h, ratio)).toStrictEqual(fitted);
  });

  it.each([
    ["free, the opposite corner staying", "se", { x: 700, y: 500 }, null, { x: 100, y: 100, width: 600, height: 400 }],
    ["kept inside the picture", "se", { x: 5000, y: 5000 }, null, { x: 100, y: 100, width: 900, height: 700 }],
    ["never under 8 px", "nw", { x: 900, y: 900 }, null, { x: 492, y: 292, width: 8, height: 8 }],
    ["to a held shape", "se", { x: 700, y: 200 }, 1, { x: 100, y: 100, width: 600, height: 600 }],
    ["to a held shape inside the picture", "sw", { x: 0, y: 800 }, 2, { x: 0, y: 100, width: 500, height: 250 }],
  ] as const)("drags a corner %s", (_, corner, at, ratio, dragged) => {
    expect(dragCorner(crop, corner, at, 1000, 800, ratio)).toStrictEqual(dragged);
  });

  it.each([
    [{ x: 0, y: 0, width: 1600, height: 900 }, "16:9"],
    [{ x: 0, y: 0, width: 1601, height: 900 }, "16:9"],
    [{ x: 0, y: 0, width: 1603, height: 900 }, "free"],
    [{ x: 0, y: 0, width: 300, height: 400 }, "3:4"],
  ])("%j is %s", (shaped, id) => {
    expect(shapeOf(shaped)).toBe(id);
  });

  it("keeps a typed size inside the picture and at least 8 px", () => {
    expect(typedSize(crop, "width", 2000, 1000, 800)).toMatchObject({ width: 900 });
    expect(typedSize(crop, "height", 2, 1000, 800)).toMatchObject({ height: 8 });
    expect(typedSize(crop, "height", Number.NaN, 1000, 800)).toBe(crop);
  });
});
