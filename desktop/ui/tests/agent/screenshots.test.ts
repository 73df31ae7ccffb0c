import { describe, expect, it } from "vitest";

import { EDIT_MESSAGES, SHADE_TEXTS } from "../../assets/agent/edits";
import type { Job } from "../../assets/agent/job";
import {
  annotateScreenshot,
  decorateScreenshot,
  editScreenshot,
  exportScreenshot,
  MARK_TEXTS,
  SHOT_EXPORT_MESSAGES,
  screenshotFrames,
  SHOT_MESSAGES,
  WATERMARK_TEXTS,
} from "../../assets/agent/screenshots";
import { input as editInput } from "../../../../common/catalogue/tools/edit_screenshot.json";
import { withPieces } from "../../assets/agent/catalogue";
import { TOOL_TABLE } from "../../assets/agent/tools";
import { GRADIENT_PRESETS, WALLPAPERS } from "../../assets/picture/catalogue";
import { EVENTS } from "../../assets/runtime/os";
import { conform, outputOf } from "./conforms";
import { eachTestWithAgentCore, failureOf, job, type AgentCore } from "./agentCore";

let core: AgentCore;
eachTestWithAgentCore((fresh) => (core = fresh));

const call = (tool: string, args: Record<string, unknown>) => job("j", tool, args) as Job;
const TOOLS = { annotateScreenshot, editScreenshot, decorateScreenshot, screenshotFrames, exportScreenshot };

/** A picture editor that shows shot-1 and answers every request at once; what it was asked is kept. */
function editorShowing(answer: (request: Record<string, unknown>) => Record<string, unknown> = () => ({})) {
  const asked: Record<string, unknown>[] = [];
  core.onShell("event:emit_to", (body) => {
    if (body.event !== EVENTS.aiStudioJob) return null;
    const request = body.payload as Record<string, unknown>;
    asked.push(request);
    queueMicrotask(() => {
      core.emit(EVENTS.aiStudioReply, { jobId: request.jobId, taken: true });
      core.emit(EVENTS.aiStudioReply, { jobId: request.jobId, ...answer(request) });
    });
    return null;
  });
  return asked;
}

const PICKED = { token: "tok-1", name: "logo.png", path: "/home/p/logo.png", bytes: 2048 };

describe("the screenshot tools' argument rules", () => {
  const A = "annotateScreenshot";
  const E = "editScreenshot";
  const D = "decorateScreenshot";
  const F = "screenshotFrames";
  const X = "exportScreenshot";
  const size = SHOT_EXPORT_MESSAGES.exportSize;
  const what = SHOT_EXPORT_MESSAGES.exportWhat;
  const fifty = (item: unknown) => Array.from({ length: 51 }, () => item);
  const arrowAt = (x: number) => ({ kind: "arrow", x, y: 0.5, width: 0.1, height: 0.1 });
  const rows: {
    name: string;
    tool: keyof typeof TOOLS;
    args: Record<string, unknown>;
    text?: string;
    code?: string;
  }[] = [
    { name: "no id", tool: A, args: { add: [arrowAt(0.5)] }, text: "" },
    { name: "an unknown key", tool: A, args: { id: "s", paint: 1 }, text: "" },
    { name: "nothing to do", tool: A, args: { id: "s" }, text: SHOT_MESSAGES.annotateNothing },
    { name: "51 removals", tool: A, args: { id: "s", remove: fifty("m") }, text: SHOT_MESSAGES.annotateCount },
    {
      name: "an unknown kind",
      tool: A,
      args: { id: "s", add: [{ kind: "star", x: 0, y: 0 }] },
      text: SHOT_MESSAGES.markKind,
    },
    { name: "a place past the backdrop", tool: A, args: { id: "s", add: [arrowAt(1.6)] }, text: SHOT_MESSAGES.box },
    {
      name: "a mark without its place",
      tool: A,
      args: { id: "s", add: [{ kind: "box", x: 0.2 }] },
      text: SHOT_MESSAGES.box,
    },
    {
      name: "a pen without points",
      tool: A,
      args: { id: "s", add: [{ kind: "pen", x: 0.2, y: 0.2 }] },
      text: SHOT_MESSAGES.box,
    },
    {
      name: "a pen of one point",
      tool: A,
      args: { id: "s", add: [{ kind: "pen", points: [{ x: 0, y: 0 }] }] },
      text: MARK_TEXTS.points,
    },
    {
      name: "a zoom on a box",
      tool: A,
      args: { id: "s", add: [{ kind: "box", x: 0, y: 0, zoom: 2 }] },
      text: MARK_TEXTS.forKind,
    },
    {
      name: "a blur placed behind",
      tool: A,
      args: { id: "s", add: [{ kind: "blur", x: 0, y: 0, placement: "behind" }] },
      text: SHOT_MESSAGES.itemPlacement,
    },
    {
      name: "a bad colour",
      tool: A,
      args: { id: "s", add: [{ kind: "box", x: 0, y: 0, color: "red" }] },
      text: MARK_TEXTS.colour,
    },
    {
      name: "an unknown arrow",
      tool: A,
      args: { id: "s", add: [{ ...arrowAt(0), arrow: { variant: "swoosh" } }] },
      text: MARK_TEXTS.variant,
    },
    {
      name: "a text with text and runs",
      tool: A,
      args: { id: "s", add: [{ kind: "text", x: 0, y: 0, text: "a", runs: [{ text: "b" }] }] },
      text: SHOT_MESSAGES.textWords,
    },
    {
      name: "a blank text",
      tool: A,
      args: { id: "s", add: [{ kind: "text", x: 0, y: 0, text: "  " }] },
      text: SHOT_MESSAGES.textWords,
    },
    {
      name: "a text of no words",
      tool: A,
      args: { id: "s", add: [{ kind: "text", x: 0, y: 0 }] },
      text: SHOT_MESSAGES.textWords,
    },
    {
      name: "a tiny font",
      tool: A,
      args: { id: "s", add: [{ kind: "text", x: 0, y: 0, text: "a", font_size: 5 }] },
      text: SHOT_MESSAGES.textNumbers,
    },
    {
      name: "an unknown preset",
      tool: A,
      args: { id: "s", add: [{ kind: "text", x: 0, y: 0, text: "a", preset: "neon" }] },
      text: SHOT_MESSAGES.textPreset,
    },
    {
      name: "an unknown look",
      tool: A,
      args: { id: "s", add: [{ kind: "text", x: 0, y: 0, text: "a", look: "thin" }] },
      text: SHOT_MESSAGES.textOutline,
    },
    {
      name: "a shadow too blurred",
      tool: A,
      args: { id: "s", add: [{ kind: "text", x: 0, y: 0, text: "a", shadow: { blur: 300 } }] },
      text: SHOT_MESSAGES.shadow,
    },
    {
      name: "an arrange to the side",
      tool: A,
      args: { id: "s", arrange: [{ id: "m", to: "left" }] },
      text: SHOT_MESSAGES.arrange,
    },
    {
      name: "an align of the same id twice",
      tool: A,
      args: { id: "s", align: { ids: ["m", "m"], edge: "left" } },
      text: SHOT_MESSAGES.align,
    },
    {
      name: "a distribute of two",
      tool: A,
      args: { id: "s", distribute: { ids: ["a", "b"], axis: "horizontal" } },
      text: SHOT_MESSAGES.distribute,
    },
    {
      name: "a change of nothing",
      tool: A,
      args: { id: "s", change: [{ id: "m", name: "x" }] },
      text: SHOT_MESSAGES.annotateNothing,
    },
    {
      name: "a picture not picked",
      tool: A,
      args: { id: "s", add: [{ kind: "picture", x: 0, y: 0, picture: { file: "/etc/passwd" } }] },
      text: MARK_TEXTS.picture,
    },
    {
      name: "a picture whose picked file has no path",
      tool: A,
      args: { id: "s", add: [{ kind: "picture", x: 0, y: 0, picture: { picked: { token: "t", name: "l.png" } } }] },
      text: "",
    },
    {
      name: "a picture with a kind's own setting",
      tool: A,
      args: { id: "s", add: [{ kind: "picture", x: 0, y: 0, zoom: 2, picture: { picked: PICKED } }] },
      text: MARK_TEXTS.forKind,
    },
    { name: "nothing to edit", tool: E, args: { id: "s" }, text: EDIT_MESSAGES.nothing },
    { name: "an unknown frame", tool: E, args: { id: "s", mockup: { frame: "mac" } }, text: SHOT_MESSAGES.frame },
    {
      name: "a long title",
      tool: E,
      args: { id: "s", mockup: { title: "t".repeat(201) } },
      text: SHOT_MESSAGES.mockupText,
    },
    {
      name: "a url that is no text",
      tool: E,
      args: { id: "s", mockup: { url: 5 } },
      text: SHOT_MESSAGES.mockupText,
    },
    {
      name: "an unknown mockup shadow",
      tool: E,
      args: { id: "s", mockup: { shadow: "deep" } },
      text: SHOT_MESSAGES.mockupShadow,
    },
    {
      name: "a mockup shadow colour that is markup",
      tool: E,
      args: { id: "s", mockup: { shadow_color: 'red"/>' } },
      text: SHOT_MESSAGES.mockupShadow,
    },
    { name: "glass as a word", tool: E, args: { id: "s", mockup: { glass: "on" } }, text: SHOT_MESSAGES.switches },
    { name: "an unknown mockup key", tool: E, args: { id: "s", mockup: { shadow_x: 4 } }, text: "" },
    {
      name: "a long watermark",
      tool: E,
      args: { id: "s", watermark: { text: "w".repeat(101) } },
      text: WATERMARK_TEXTS.text,
    },
    {
      name: "a watermark font by its css",
      tool: E,
      args: { id: "s", watermark: { font: "Georgia" } },
      text: WATERMARK_TEXTS.font,
    },
    {
      name: "a watermark placed twice",
      tool: E,
      args: { id: "s", watermark: { position: "center", x: 0.5, y: 0.5 } },
      text: WATERMARK_TEXTS.place,
    },
    { name: "a watermark x alone", tool: E, args: { id: "s", watermark: { x: 0.5 } }, text: WATERMARK_TEXTS.place },
    {
      name: "an unknown corner",
      tool: E,
      args: { id: "s", watermark: { position: "middle" } },
      text: WATERMARK_TEXTS.place,
    },
    {
      name: "a watermark colour by name",
      tool: E,
      args: { id: "s", watermark: { color: "white" } },
      text: MARK_TEXTS.colour,
    },
    { name: "a logo the bridge did not admit", tool: E, args: { id: "s", watermark: { logo: { file: "/x.png" } } } },
    { name: "a logo that is a path", tool: E, args: { id: "s", watermark: { logo: "/x.png" } } },
    {
      name: "two fills",
      tool: E,
      args: { id: "s", backdrop: { color: "#000000", gradient: {} } },
      text: SHOT_MESSAGES.fillOne,
    },
    {
      name: "a gradient of one stop",
      tool: E,
      args: { id: "s", backdrop: { gradient: { stops: [{ color: "#000000", position: 0 }] } } },
      text: SHOT_MESSAGES.gradient,
    },
    { name: "a deep dim", tool: E, args: { id: "s", backdrop: { dim: 90 } }, text: SHOT_MESSAGES.backdropNumbers },
    {
      name: "an unknown texture",
      tool: E,
      args: { id: "s", backdrop: { texture: "waves" } },
      text: SHOT_MESSAGES.texture,
    },
    {
      name: "a shade of no sides",
      tool: E,
      args: { id: "s", backdrop: { shade: { sides: [] } } },
      text: SHADE_TEXTS.sides,
    },
    { name: "a shade that is on", tool: E, args: { id: "s", backdrop: { shade: true } }, text: SHOT_MESSAGES.shade },
    { name: "a wide padding", tool: E, args: { id: "s", layout: { padding: 400 } }, text: SHOT_MESSAGES.layoutNumbers },
    { name: "an unknown shape", tool: E, args: { id: "s", layout: { shape: "2:1" } }, text: SHOT_MESSAGES.shape },
    { name: "an unknown edge", tool: E, args: { id: "s", layout: { edge: "fuzzy" } }, text: SHOT_MESSAGES.edge },
    {
      name: "a tilt that is a word",
      tool: E,
      args: { id: "s", layout: { tilt: "yes" } },
      text: SHOT_MESSAGES.switches,
    },
    {
      name: "a crop in fractions",
      tool: E,
      args: { id: "s", crop: { x: 0.1, y: 0, width: 10, height: 10 } },
      text: SHOT_MESSAGES.crop,
    },
    { name: "an unknown crop shape", tool: E, args: { id: "s", crop_shape: "2:1" }, text: SHOT_MESSAGES.cropShape },
    { name: "a placement far off", tool: E, args: { id: "s", placement: { x: 2 } }, text: SHOT_MESSAGES.placement },
    { name: "an empty placement", tool: E, args: { id: "s", placement: {} }, text: SHOT_MESSAGES.placement },
    {
      name: "a wide outline",
      tool: E,
      args: { id: "s", subject_outline: { width: 61 } },
      text: SHOT_MESSAGES.subjectOutline,
    },
    { name: "nothing to decorate", tool: D, args: { id: "s" }, text: SHOT_MESSAGES.decorateNothing },
    {
      name: "51 shapes",
      tool: D,
      args: { id: "s", add: fifty({ type: "circle" }) },
      text: SHOT_MESSAGES.decorateCount,
    },
    {
      name: "an unknown shape type",
      tool: D,
      args: { id: "s", add: [{ type: "dragon" }] },
      text: SHOT_MESSAGES.shapeType,
    },
    {
      name: "a huge shape",
      tool: D,
      args: { id: "s", add: [{ type: "circle", size: 4 }] },
      text: SHOT_MESSAGES.shapeNumbers,
    },
    {
      name: "a fill that is markup",
      tool: D,
      args: { id: "s", add: [{ type: "circle", fill: 'red"/>' }] },
      text: SHOT_MESSAGES.shapeFill,
    },
    {
      name: "a layer move sideways",
      tool: D,
      args: { id: "s", layer: [{ id: "c", move: "up" }] },
      text: SHOT_MESSAGES.shapeLayer,
    },
    {
      name: "a shape placed in between",
      tool: D,
      args: { id: "s", add: [{ type: "circle", placement: "behind_subject" }] },
      text: SHOT_MESSAGES.shapeLayer,
    },
    {
      name: "a change of nothing to a shape",
      tool: D,
      args: { id: "s", change: [{ id: "c" }] },
      text: SHOT_MESSAGES.decorateNothing,
    },
    {
      name: "21 opens",
      tool: F,
      args: { open: Array.from({ length: 21 }, (_, i) => `shot-${i}`) },
      text: SHOT_MESSAGES.framesCount,
    },
    { name: "an empty name", tool: F, args: { close: [""] }, text: SHOT_MESSAGES.framesCount },
    { name: "an empty active", tool: F, args: { active: "" }, text: SHOT_MESSAGES.noFrame },
    { name: "a scale too small", tool: X, args: { id: "s", scale: 0.2 }, text: size },
    { name: "a scale that is a word", tool: X, args: { id: "s", scale: "half" }, text: size },
    { name: "a GIF", tool: X, args: { id: "s", format: "gif" }, text: size },
    { name: "an unknown quality", tool: X, args: { id: "s", quality: "best" }, text: size },
    { name: "no id and no all", tool: X, args: {}, text: what },
    { name: "all that is false", tool: X, args: { all: false }, text: what },
    { name: "all with an id", tool: X, args: { all: true, id: "s" }, text: what },
    { name: "all to the clipboard", tool: X, args: { all: true, to: "clipboard" }, text: what },
    { name: "one screenshot to a ZIP", tool: X, args: { id: "s", to: "zip" }, text: what },
    {
      name: "the clipboard with a copy",
      tool: X,
      args: { id: "s", to: "clipboard", save_to: "~/x" },
      text: SHOT_EXPORT_MESSAGES.exportClipboard,
    },
    {
      name: "a JPEG on the clipboard",
      tool: X,
      args: { id: "s", to: "clipboard", format: "jpeg" },
      text: SHOT_EXPORT_MESSAGES.exportClipboardFormat,
    },
    {
      name: "a quality on the clipboard",
      tool: X,
      args: { id: "s", to: "clipboard", quality: "small" },
      text: SHOT_EXPORT_MESSAGES.exportClipboardFormat,
    },
    { name: "a folder that is no text", tool: X, args: { id: "s", save_to: 3 }, text: "" },
  ];
  it.each(rows)("refuses $name before the studio is asked", async ({ tool, args, text, code }) => {
    const asked = editorShowing();
    const failure = await failureOf(TOOLS[tool](call(tool, args)));
    expect(failure).toStrictEqual({ code: code ?? "invalid", message: text ?? "" });
    expect(asked).toStrictEqual([]);
  });
});

describe("edit_screenshot's ranges, as its catalogue schema gives them", () => {
  type Numeric = { minimum?: number; maximum?: number };
  const schema = withPieces(editInput) as { properties: Record<string, { properties: Record<string, Numeric> }> };
  const texts: Record<string, string> = {
    mockup: SHOT_MESSAGES.mockupShadow,
    watermark: WATERMARK_TEXTS.numbers,
  };
  // Every bounded number of the mock-up and the watermark: its ends accepted, just past them refused.
  const rows = Object.keys(texts).flatMap((group) =>
    Object.entries(schema.properties[group].properties)
      .filter(([, field]) => field.minimum !== undefined && field.maximum !== undefined)
      .flatMap(([key, field]) => [
        { group, key, value: field.minimum!, ok: true },
        { group, key, value: field.maximum!, ok: true },
        { group, key, value: field.minimum! - 0.01, ok: false },
        { group, key, value: field.maximum! + 0.01, ok: false },
      ]),
  );

  it("covers the mock-up shadow's and the watermark's numbers", () => {
    const keys = new Set(rows.map((r) => `${r.group}.${r.key}`));
    for (const key of ["shadow_opacity", "shadow_blur", "shadow_offset_x", "shadow_offset_y", "shadow_spread"])
      expect(keys).toContain(`mockup.${key}`);
    for (const key of ["size", "opacity", "logo_size", "x", "y"]) expect(keys).toContain(`watermark.${key}`);
  });

  it.each(rows)("$group.$key $value: accepted $ok", async ({ group, key, value, ok }) => {
    const asked = editorShowing(() => ({ undoable: true }));
    // A watermark's x is placed only with its y.
    const fields =
      group === "watermark" && (key === "x" || key === "y") ? { x: 0.5, y: 0.5, [key]: value } : { [key]: value };
    const outcome = editScreenshot(call("edit_screenshot", { id: "s", [group]: fields }));
    if (ok) {
      await expect(outcome).resolves.toMatchObject({ result: { applied: [group] } });
      expect(asked).toHaveLength(1);
    } else {
      const text = key === "x" || key === "y" ? WATERMARK_TEXTS.place : texts[group];
      expect(await failureOf(outcome)).toStrictEqual({ code: "invalid", message: text });
      expect(asked).toStrictEqual([]);
    }
  });
});

describe("the screenshot tools' requests and answers", () => {
  it("runs every screenshot edit tool by its catalogue name", () => {
    for (const name of ["annotate_screenshot", "edit_screenshot", "decorate_screenshot", "screenshot_frames"])
      expect(TOOL_TABLE[name]).toBeTypeOf("function");
  });

  it("annotates: an arrow on the backdrop, a text of runs, changes, align of one id", async () => {
    const asked = editorShowing(() => ({ added: [{ kind: "arrow", id: "n1" }], undoable: true }));
    const { result } = await annotateScreenshot(
      call("annotate_screenshot", {
        id: "shot-1",
        add: [
          { kind: "arrow", x: 1.2, y: 0.5, width: -0.4, height: 0.1, arrow: { variant: "curve" } },
          { kind: "text", x: 0.1, y: 0.1, runs: [{ text: "Big", bold: true }, { text: " deal" }], shadow: "none" },
        ],
        change: [
          { id: "m1", color: "#00ff00" },
          { id: "t1", font_size: 40 },
        ],
        align: { ids: ["m1"], edge: "left" },
        arrange: [{ id: "t1", to: "front" }],
      }),
    );
    expect(result).toStrictEqual({
      id: "shot-1",
      added: [{ kind: "arrow", id: "n1" }],
      changed: ["m1", "t1"],
      removed: [],
    });
    expect(conform(outputOf("annotate_screenshot"), result)).toStrictEqual(result);
    const shot = asked[0].shot as Record<string, unknown>;
    expect(asked[0].captureId).toBe("shot-1");
    expect(shot.add).toStrictEqual([
      { kind: "arrow", x: 1.2, y: 0.5, width: -0.4, height: 0.1, variant: "curve" },
      {
        type: "text",
        x: 0.1,
        y: 0.1,
        text: "Big deal",
        richText: [
          { text: "Big", bold: true, italic: false },
          { text: " deal", bold: false, italic: false },
        ],
        shadow: { style: "none", color: "#000000", opacity: 0, blur: 0, offsetX: 0, offsetY: 0, spread: 0 },
      },
    ]);
    expect(shot.change).toStrictEqual([
      { id: "m1", for: "any", fields: { color: "#00ff00" } },
      { id: "t1", for: "text", fields: { fontSize: 40 } },
    ]);
  });

  it("sends a text's outline look for the editor to apply, on an added text and on a change", async () => {
    const asked = editorShowing(() => ({ added: [{ kind: "text", id: "n1" }], undoable: true }));
    await annotateScreenshot(
      call("annotate_screenshot", {
        id: "shot-1",
        add: [{ kind: "text", x: 0.5, y: 0.5, text: "Sale", look: "poster", color: "#ffcc00" }],
        change: [{ id: "t1", look: "hollow" }],
      }),
    );
    const shot = asked[0].shot as Record<string, unknown>;
    expect(shot.add).toStrictEqual([
      { type: "text", x: 0.5, y: 0.5, text: "Sale", outlineLook: "poster", color: "#ffcc00" },
    ]);
    expect(shot.change).toStrictEqual([{ id: "t1", for: "text", fields: { outlineLook: "hollow" } }]);
  });

  it("edits: names what it applied, and the undo steps only when the editor took one", async () => {
    let undoable = true;
    const asked = editorShowing(() => ({ undoable }));
    const args = {
      id: "shot-1",
      backdrop: { color: "#18181b", dim: 10 },
      placement: "reset",
      subject_outline: { color: "#FFAA00" },
      layout: { padding: { top: 8 } },
    };
    const { result } = await editScreenshot(call("edit_screenshot", args));
    expect(result).toStrictEqual({
      id: "shot-1",
      applied: ["backdrop", "layout", "placement", "subject_outline"],
      undoable: ["placement", "subject_outline"],
    });
    expect(conform(outputOf("edit_screenshot"), result)).toStrictEqual(result);
    expect(asked[0].shot).toStrictEqual({
      kind: "edit",
      resetStyle: false,
      config: {
        type: "custom_solid",
        solidColor: "#18181b",
        backdropEnabled: true,
        imageDim: 10,
        linkPadding: false,
        paddingTop: 8,
      },
      placement: "reset",
      subjectOutline: { color: "#ffaa00" },
    });
    undoable = false;
    const again = await editScreenshot(call("edit_screenshot", { id: "shot-1", placement: "reset" }));
    expect(again.result).toStrictEqual({ id: "shot-1", applied: ["placement"], undoable: [] });
  });

  it("sends the mock-up frame in the editor's look fields, the preset for the studio to lay under them", async () => {
    const asked = editorShowing(() => ({ undoable: false }));
    const mockup = {
      frame: "windows-light",
      title: "Release notes",
      url: "https://example.test/notes",
      glass: true,
      shadow: "glow",
      shadow_blur: 30,
      shadow_offset_y: -12,
    };
    const { result } = await editScreenshot(call("edit_screenshot", { id: "shot-1", mockup }));
    expect(result).toStrictEqual({ id: "shot-1", applied: ["mockup"], undoable: [] });
    expect(asked[0].shot).toStrictEqual({
      kind: "edit",
      resetStyle: false,
      shadow: "glow",
      config: {
        windowFrame: "windows-light",
        windowTitle: "Release notes",
        includeWindowTitle: true,
        addressBarUrl: "https://example.test/notes",
        includeAddressBar: true,
        glassReflection: true,
        shadowStyle: "glow",
        shadowBlur: 30,
        shadowOffsetY: -12,
      },
    });
    // No shadow, and switches that hide the title and the bar even with a title given: no preset to lay under.
    await editScreenshot(
      call("edit_screenshot", {
        id: "shot-1",
        mockup: { shadow: "none", show_title: false, title: "Kept hidden", address_bar: false },
      }),
    );
    expect(asked[1].shot).toStrictEqual({
      kind: "edit",
      resetStyle: false,
      config: { shadowStyle: "none", includeWindowTitle: false, windowTitle: "Kept hidden", includeAddressBar: false },
    });
  });

  it.each([
    {
      name: "a text in a corner turns the watermark on",
      watermark: { text: "ACME", font: "serif", position: "top-left", size: 20 },
      config: {
        watermarkText: "ACME",
        watermarkFont: "Georgia, 'Times New Roman', serif",
        watermarkPosition: "top-left",
        watermarkX: 0.025,
        watermarkY: 0.025,
        watermarkSize: 20,
        includeWatermark: true,
      },
    },
    {
      name: "a logo placed by x and y",
      watermark: { logo: { picked: PICKED }, x: 0.1, y: 0.9, logo_size: 0.3, opacity: 60 },
      config: {
        watermarkX: 0.1,
        watermarkY: 0.9,
        watermarkImageSize: 0.3,
        watermarkOpacity: 60,
        includeWatermark: true,
      },
      logo: PICKED,
    },
    {
      name: "switched off, the logo taken away",
      watermark: { on: false, logo: null },
      config: { includeWatermark: false },
      logo: null,
    },
  ])("sends the watermark: $name", async ({ watermark, config, logo }) => {
    const asked = editorShowing(() => ({ undoable: true }));
    const { result } = await editScreenshot(call("edit_screenshot", { id: "shot-1", watermark }));
    expect(result).toStrictEqual({ id: "shot-1", applied: ["watermark"], undoable: ["watermark"] });
    expect(asked[0].shot).toStrictEqual({
      kind: "edit",
      resetStyle: false,
      config,
      ...(logo !== undefined ? { watermarkLogo: logo } : {}),
    });
  });

  it("adds a picked picture as a picture mark, sized or left to its own size", async () => {
    const asked = editorShowing(() => ({ added: [{ kind: "picture", id: "p1" }] }));
    const add = [{ kind: "picture", x: 1.1, y: -0.2, width: 0.25, placement: "above", picture: { picked: PICKED } }];
    const { result } = await annotateScreenshot(call("annotate_screenshot", { id: "shot-1", add }));
    expect(result).toMatchObject({ id: "shot-1", added: [{ kind: "picture", id: "p1" }] });
    expect(asked[0].shot).toMatchObject({
      kind: "annotate",
      add: [{ kind: "image", x: 1.1, y: -0.2, width: 0.25, placement: "above", picture: { picked: PICKED } }],
    });
  });

  it.each([
    ["color:dark", { type: "solid", solidColor: "#18181b" }],
    ["wallpaper:" + WALLPAPERS[0].id, { type: "image", imageId: WALLPAPERS[0].id }],
    ["gradient:" + GRADIENT_PRESETS[1].id, { type: "custom_gradient", presetName: GRADIENT_PRESETS[1].id }],
  ])("sets the backdrop %s by its id from list_backdrops", async (fill, fields) => {
    const asked = editorShowing(() => ({ undoable: true }));
    await editScreenshot(call("edit_screenshot", { id: "shot-1", backdrop: { fill } }));
    expect(asked[0].shot).toMatchObject({ kind: "edit", config: { ...fields, backdropEnabled: true } });
  });

  it("refuses a backdrop id list_backdrops does not give, asking nothing", async () => {
    const asked = editorShowing(() => ({ undoable: true }));
    for (const fill of ["color:nope", "dark", 5]) {
      const failure = await failureOf(editScreenshot(call("edit_screenshot", { id: "shot-1", backdrop: { fill } })));
      expect(failure).toStrictEqual({ code: "invalid", message: SHOT_MESSAGES.fill });
    }
    expect(asked).toStrictEqual([]);
  });

  it("decorates with shape fields in the editor's names", async () => {
    const asked = editorShowing(() => ({ added: [{ kind: "circle", id: "s1" }] }));
    const { result } = await decorateScreenshot(
      call("decorate_screenshot", {
        id: "shot-1",
        add: [
          {
            type: "circle",
            x: 0.2,
            fill: {
              type: "radial",
              stops: [
                { color: "#000000", offset: 0 },
                { color: "#ffffff", offset: 1 },
              ],
            },
          },
        ],
        change: [{ id: "c1", fill: "none" }],
        remove: ["c2"],
      }),
    );
    expect(result).toStrictEqual({
      id: "shot-1",
      added: [{ kind: "circle", id: "s1" }],
      changed: ["c1"],
      removed: ["c2"],
    });
    expect(conform(outputOf("decorate_screenshot"), result)).toStrictEqual(result);
    expect((asked[0].shot as Record<string, unknown>).change).toStrictEqual([
      { id: "c1", fields: {}, style: { fill: "none" } },
    ]);
  });

  it("chooses frames without a screenshot id, and leaves out an empty duplicated list", async () => {
    const frames = [{ frame: "shot-1", id: "shot-1", label: "S", active: true }];
    const asked = editorShowing(() => ({ frames, duplicated: [] }));
    const { result } = await screenshotFrames(call("screenshot_frames", { open: ["shot-1"], active: "shot-1" }));
    expect(result).toStrictEqual({ frames });
    expect(conform(outputOf("screenshot_frames"), result)).toStrictEqual(result);
    expect(asked[0]).toStrictEqual({ jobId: "j", shot: { kind: "frames", open: ["shot-1"], active: "shot-1" } });
  });

  it("passes the editor's refusal on with its code", async () => {
    editorShowing(() => ({
      error: "There is no mark or text with that id on this screenshot. describe_screenshot lists them.",
      code: "invalid",
    }));
    const failure = await failureOf(annotateScreenshot(call("annotate_screenshot", { id: "shot-1", remove: ["zz"] })));
    expect(failure.code).toBe("invalid");
  });
});

describe("export_screenshot", () => {
  const exported = {
    path: "/home/person/Pictures/Vestrolux/S.png",
    name: "S.png",
    format: "png",
    width: 960.4,
    height: 540,
    bytes: 1234,
    marked: false,
  };

  it("takes a scale to the nearest step, rounds the size and copies where asked", async () => {
    core.on("ai_save_copy", () => "/home/person/Exports/S.png");
    const asked = editorShowing(() => ({ shotExported: exported }));
    const { result } = await exportScreenshot(
      call("export_screenshot", { id: "shot-1", scale: 0.6, save_to: "~/Exports" }),
    );
    expect(asked[0]).toStrictEqual({
      jobId: "j",
      captureId: "shot-1",
      shot: { kind: "export", to: "file", scale: 0.5 },
    });
    expect(result).toStrictEqual({
      id: "shot-1",
      path: exported.path,
      format: "png",
      width: 960,
      height: 540,
      bytes: 1234,
      savedTo: "/home/person/Exports/S.png",
    });
    expect(conform(outputOf("export_screenshot"), result)).toStrictEqual(result);
    expect(core.called("ai_save_copy")[0].args).toMatchObject({
      name: exported.path,
      fileName: "S.png",
      exported: true,
    });
  });

  it("asks for a ZIP of every frame without an id and answers its frame count", async () => {
    const asked = editorShowing(() => ({
      shotExported: { path: "/p/all.zip", name: "all.zip", format: "jpeg", frames: 3, bytes: 9 },
    }));
    const { result } = await exportScreenshot(
      call("export_screenshot", { all: true, format: "jpeg", quality: "small" }),
    );
    expect(asked[0]).toStrictEqual({
      jobId: "j",
      shot: { kind: "export", to: "zip", format: "jpeg", quality: "small" },
    });
    expect(result).toStrictEqual({ path: "/p/all.zip", format: "jpeg", frames: 3 });
    expect(conform(outputOf("export_screenshot"), result)).toStrictEqual(result);
  });

  it("fails with the export text when the editor answers no export", async () => {
    editorShowing(() => ({}));
    const failure = await failureOf(exportScreenshot(call("export_screenshot", { id: "shot-1", to: "clipboard" })));
    expect(failure).toStrictEqual({ code: "failed", message: SHOT_EXPORT_MESSAGES.exportFailed });
  });
});
