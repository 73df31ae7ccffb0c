import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { defaultLook } from "../../../assets/studio/document/look";
import type { Frame } from "../../../assets/studio/edits/load";
import {
  canUndo,
  change,
  createEditor,
  emptyParts,
  undo,
  type Annotation,
  type EditorState,
} from "../../../assets/studio/editor/state";
import { LOGO_TOO_LARGE, LOGO_UNDECODABLE, LOGO_UNREAD, type LogoDeps } from "../../../assets/studio/editor/logo";
import { resolveShadow } from "../../../assets/picture/shadow";
import { PICTURE_TEXTS, ShotRefusal } from "../../../assets/studio/relay/picture";
import { pickedLogo, shotEditor, type ShotHost } from "../../../assets/studio/relay/shotEditor";
import {
  annotateShot,
  decorateShot,
  editShot,
  EXPORT_TEXTS,
  exportShot,
  fittedCrop,
  framesShot,
  SHOT_TEXTS,
  shownFrames,
  type AnnotateParts,
  type Copy,
  type ExportParts,
  type FramesParts,
  type Outcome,
} from "../../../assets/studio/relay/shots";

const frame = (id: string): Frame => ({ id, url: "", label: id.toUpperCase(), filename: id });
const arrow: Annotation = { id: "m1", kind: "arrow", x: 0.1, y: 0.1, width: 0.2, height: 0.1 };
const text: Annotation = { id: "t1", type: "text", x: 0.5, y: 0.5, text: "Hi", presetDesign: "plain" };
const step = (id: string, index: number): Annotation => ({
  id,
  kind: "step",
  x: 0.2,
  y: 0.2,
  width: 0,
  height: 0,
  index,
});

function editor(annotations: Annotation[] = [arrow, text], shapes: Record<string, unknown>[] = []) {
  return createEditor([frame("shot-a"), frame("shot-b")], defaultLook(), {
    "shot-a": { ...emptyParts(), annotations, shapes: shapes as never },
  });
}

function parts(overrides: Partial<AnnotateParts> = {}) {
  let n = 0;
  return {
    newId: () => `new-${++n}`,
    pictureSize: vi.fn(async () => ({ width: 1000, height: 500 })),
    keepPicture: vi.fn(async () => ({ file: "shot-a.picture-1.png", name: "Logo", aspect: 2 })),
    ...overrides,
  };
}

/** Commits the outcome as the editor does: one change from the state. */
const commit = (state: EditorState, outcome: Outcome) => change(state, outcome.action);

async function refusal(work: Promise<unknown> | (() => unknown)): Promise<ShotRefusal> {
  try {
    await (typeof work === "function" ? work() : work);
  } catch (failure) {
    if (failure instanceof ShotRefusal) return failure;
    throw failure;
  }
  throw new Error("not refused");
}

const marks = (state: EditorState, key = "shot-a") => state.parts[key]?.annotations ?? [];

describe("annotating a screenshot in the editor", () => {
  it("adds a mark on the backdrop, a text and a step as one undo step, reporting them in order", async () => {
    const state = editor([arrow, text, step("s1", 1)]);
    const outcome = await annotateShot(
      state,
      "shot-a",
      {
        add: [
          { kind: "arrow", x: 1.2, y: 0.4, width: -0.3, height: 0.1 },
          { type: "text", x: 0.2, y: 0.3, text: "Look" },
          { kind: "step", x: 0.5, y: 0.5 },
        ],
        duplicate: ["m1"],
      },
      parts(),
    );
    const next = commit(state, outcome);
    expect(outcome.fields()).toStrictEqual({
      added: [
        { kind: "arrow", id: "new-4" },
        { kind: "arrow", id: "new-1" },
        { kind: "text", id: "new-2" },
        { kind: "step", id: "new-3" },
      ],
    });
    const byId = new Map(marks(next).map((a) => [a.id, a]));
    expect(byId.get("new-1")).toMatchObject({ x: 1.2, width: -0.3, color: "#ef4444", variant: "line" });
    // A text starts from the editor's new-text look, its size fitted to the picture.
    expect(byId.get("new-2")).toMatchObject({ text: "Look", fontSize: 25, bgColor: "#6366f1", presetDesign: "plain" });
    expect(byId.get("new-3")).toMatchObject({ index: 2 });
    expect(next.past).toHaveLength(1);
    expect(marks(undo(next))).toStrictEqual(marks(state));
  });

  it("gives texts the outline look asked for, in each text's own colour, over its other fields", async () => {
    const red: Annotation = { ...text, color: "#ff0000", richText: [{ text: "Hi", bold: false, italic: false }] };
    const state = editor([arrow, red]);
    const outcome = await annotateShot(
      state,
      "shot-a",
      {
        add: [
          { type: "text", x: 0.2, y: 0.2, text: "New", color: "#22c55e", strokeWidth: 20, outlineLook: "hollow" },
          { type: "text", x: 0.4, y: 0.4, text: "Big", outlineLook: "poster" },
        ],
        change: [{ id: "t1", for: "text", fields: { outlineLook: "glow" } }],
      },
      parts(),
    );
    const byId = new Map(marks(commit(state, outcome)).map((a) => [a.id, a]));
    expect(byId.get("new-1")).toMatchObject({
      presetDesign: "outline",
      fillColor: null,
      strokeColor: "#22c55e",
      strokeWidth: 3,
      textStretch: 1,
    });
    expect(byId.get("new-2")).toMatchObject({
      presetDesign: "outline",
      fillColor: "#ffffff",
      strokeColor: "#111111",
      strokeWidth: 8,
      textStretch: 1.5,
      richText: [{ text: "Big", bold: true }],
    });
    expect(byId.get("t1")).toMatchObject({
      presetDesign: "outline",
      strokeColor: "#ff0000",
      shadow: { style: "glow", color: "#ff0000" },
    });
    for (const made of byId.values()) expect(made).not.toHaveProperty("outlineLook");
  });

  it("changes, arranges, aligns, distributes and removes", async () => {
    const boxes = ["a", "b", "c"].map((id, i) => ({
      id,
      kind: "box",
      x: [0.1, 0.2, 0.7][i],
      y: i / 10,
      width: 0.1,
      height: 0.1,
    }));
    const state = editor(boxes);
    const outcome = await annotateShot(
      state,
      "shot-a",
      {
        change: [{ id: "a", for: "mark", fields: { color: "#00ff00", style: { opacity: 0.5 } } }],
        arrange: [{ id: "a", to: "front" }],
        align: { ids: ["a", "b", "c"], edge: "top" },
        distribute: { ids: ["a", "b", "c"], axis: "horizontal" },
        remove: [],
      },
      parts(),
    );
    const next = commit(state, outcome);
    expect(marks(next).map((a) => a.id)).toStrictEqual(["b", "c", "a"]);
    const at = new Map(marks(next).map((a) => [a.id, a]));
    expect(at.get("a")).toMatchObject({ color: "#00ff00", style: { opacity: 0.5 }, y: 0 });
    expect([at.get("a")?.x, at.get("b")?.x, at.get("c")?.x].map((x) => Number(x).toFixed(2))).toStrictEqual([
      "0.10",
      "0.40",
      "0.70",
    ]);
    expect(marks(next).every((a) => a.y === 0)).toBe(true);
  });

  const refused: { name: string; shot: Record<string, unknown>; text: string }[] = [
    {
      name: "a change of an unknown id",
      shot: { change: [{ id: "nope", for: "mark", fields: { x: 0.1 } }] },
      text: SHOT_TEXTS.noItem,
    },
    { name: "a removal of an unknown id", shot: { remove: ["m1", "nope"] }, text: SHOT_TEXTS.noItem },
    { name: "a duplicate of an unknown id", shot: { duplicate: ["nope"] }, text: SHOT_TEXTS.noItem },
    {
      name: "an align naming an unknown id",
      shot: { align: { ids: ["m1", "nope"], edge: "left" } },
      text: SHOT_TEXTS.noItem,
    },
    {
      name: "a text change of a mark",
      shot: { change: [{ id: "m1", for: "text", fields: { text: "x" } }] },
      text: SHOT_TEXTS.forKind,
    },
    {
      name: "a zoom on an arrow",
      shot: { change: [{ id: "m1", for: "mark", fields: { zoom: 2 } }] },
      text: SHOT_TEXTS.forKind,
    },
  ];
  it.each(refused)("refuses $name before a picture is kept, changing nothing", async ({ shot, text: expected }) => {
    const deps = parts();
    const withPicture = { ...shot, add: [{ kind: "image", x: 0.1, y: 0.1, picture: { file: "/home/p/logo.png" } }] };
    const failure = await refusal(annotateShot(editor(), "shot-a", withPicture, deps));
    expect(failure.message).toBe(expected);
    expect(deps.keepPicture).not.toHaveBeenCalled();
  });

  it("places a kept picture at its natural shape and reports it as a picture", async () => {
    const state = editor();
    const outcome = await annotateShot(
      state,
      "shot-a",
      { add: [{ kind: "image", x: 0.1, y: 0.2, width: 0.4, picture: { file: "/p/l.png" } }] },
      parts(),
    );
    const next = commit(state, outcome);
    expect(outcome.fields()).toStrictEqual({ added: [{ kind: "picture", id: "new-1" }] });
    // 0.4 of a 2:1 picture, for a logo twice as wide as high: as high as wide in the picture's fractions.
    expect(marks(next).at(-1)).toMatchObject({ kind: "image", width: 0.4, height: 0.4, image: { name: "Logo" } });
  });

  it.each([
    { name: "unsized, at its own size in the screenshot's pixels", add: {}, width: 0.25, height: 0.25 },
    { name: "given a height, as wide as its shape asks", add: { height: 0.5 }, width: 0.5, height: 0.5 },
    { name: "of unknown pixels, 0.3 wide", add: {}, pixels: null, width: 0.3, height: 0.3 },
  ])("places a kept picture $name", async ({ add, width, height, pixels }) => {
    const state = editor();
    // A 250 × 125 logo on a 1000 × 500 screenshot.
    const kept = { file: "shot-a.picture-1.png", name: "Logo", aspect: 2 };
    const keepPicture = vi.fn(async () => (pixels === null ? kept : { ...kept, pixels: { width: 250, height: 125 } }));
    const outcome = await annotateShot(
      state,
      "shot-a",
      { add: [{ kind: "image", x: 0.6, y: 0.7, ...add, picture: { picked: { token: "t" } } }] },
      parts({ keepPicture }),
    );
    const placed = marks(commit(state, outcome)).at(-1)!;
    expect(placed).toMatchObject({ kind: "image", x: 0.6, y: 0.7, image: kept });
    expect(placed.width).toBeCloseTo(width);
    expect(placed.height).toBeCloseTo(height);
    expect(placed.image).not.toHaveProperty("pixels");
  });

  it("answers the unreadable picture text when the picture cannot be kept", async () => {
    const deps = parts({ keepPicture: vi.fn(async () => Promise.reject(new Error("bad"))) });
    const failure = await refusal(
      annotateShot(editor(), "shot-a", { add: [{ kind: "image", x: 0, y: 0, picture: {} }] }, deps),
    );
    expect(failure.message).toBe(SHOT_TEXTS.pictureUnreadable);
  });
});

describe("decorating a screenshot's backdrop", () => {
  const circle = {
    id: "c1",
    type: "circle",
    x: 0.5,
    y: 0.5,
    size: 0.3,
    zIndex: 1,
    style: { fill: "#ff0000" },
    placement: "behind",
  };
  const star = { ...circle, id: "c2", type: "star-5-point", zIndex: 2 };

  it("makes a fill of none without a stroke an outline, and adds, duplicates and layers in one step", () => {
    const state = editor([], [circle, star]);
    let n = 0;
    const outcome = decorateShot(
      state,
      "shot-a",
      {
        change: [{ id: "c1", fields: {}, style: { fill: "none" } }],
        duplicate: ["c2"],
        add: [{ type: "heart", fields: { x: 0.2 }, style: {} }],
        layer: [{ id: "c1", move: "forward" }],
      },
      { newId: () => `s${++n}` },
    );
    const next = commit(state, outcome);
    const shapes = new Map((next.parts["shot-a"]?.shapes ?? []).map((s) => [s.id, s]));
    expect(shapes.get("c1")?.style).toMatchObject({ stroke: "#8b5cf6", strokeWidth: 4 });
    expect(outcome.fields()).toStrictEqual({
      added: [
        { kind: "star-5-point", id: "s1" },
        { kind: "heart", id: "s2" },
      ],
    });
    expect(shapes.get("s2")).toMatchObject({ x: 0.2, y: 0.5, placement: "behind" });
    expect(Number(shapes.get("c1")?.zIndex)).toBeGreaterThan(Number(shapes.get("c2")?.zIndex));
    expect(next.past).toHaveLength(1);
  });

  it.each([
    { name: "change", shot: { change: [{ id: "zz", fields: { x: 0.1 } }] } },
    { name: "layer", shot: { layer: [{ id: "zz", move: "forward" }] } },
    { name: "remove", shot: { remove: ["c1", "zz"] } },
  ])("refuses a $name of an unknown shape", async ({ shot }) => {
    const failure = await refusal(() => decorateShot(editor([], [circle]), "shot-a", shot, { newId: () => "x" }));
    expect(failure.message).toBe(SHOT_TEXTS.noShape);
  });
});

describe("editing a screenshot's look", () => {
  const size = { pictureSize: async () => ({ width: 1000, height: 500 }) };

  const cases: { name: string; shot: Record<string, unknown>; undoable: boolean; crop?: unknown }[] = [
    { name: "a placement reset without a placement", shot: { placement: "reset" }, undoable: false },
    { name: "a move of the screenshot", shot: { placement: { offsetX: 0.2 } }, undoable: true },
    { name: "an outline", shot: { subjectOutline: { on: true } }, undoable: true },
    { name: "a backdrop colour", shot: { config: { type: "custom_solid", solidColor: "#18181b" } }, undoable: false },
    // The editor's history keeps the watermark's place but not its switch: no step is promised for it.
    { name: "a watermark switched on", shot: { config: { includeWatermark: true } }, undoable: false },
    { name: "a watermark moved", shot: { config: { watermarkX: 0.2, watermarkY: 0.3 } }, undoable: true },
    { name: "a watermark's words", shot: { config: { watermarkText: "ACME" } }, undoable: false },
    { name: "a mock-up frame", shot: { config: { windowFrame: "phone" } }, undoable: false },
    {
      name: "a crop",
      shot: { crop: { x: 10, y: 10, width: 100, height: 50 } },
      undoable: false,
      crop: { x: 10, y: 10, width: 100, height: 50 },
    },
    {
      name: "a crop of the whole picture",
      shot: { crop: { x: 0, y: 0, width: 1000, height: 500 } },
      undoable: false,
      crop: null,
    },
    {
      name: "a crop shape on the whole picture",
      shot: { cropShape: "1:1" },
      undoable: false,
      crop: { x: 250, y: 0, width: 500, height: 500 },
    },
  ];
  it.each(cases)("answers undoable for $name", async ({ shot, undoable, crop }) => {
    const state = editor();
    const outcome = await editShot(state, "shot-a", shot, size);
    const next = commit(state, outcome);
    expect(outcome.fields()).toStrictEqual({ undoable });
    expect(canUndo(next)).toBe(undoable);
    if (crop !== undefined) expect(next.parts["shot-a"]?.crop).toStrictEqual(crop);
  });

  it("sets the look's colour, and a reset starts from the defaults", async () => {
    const state = { ...editor(), look: { ...defaultLook(), paddingAll: 10 } };
    const outcome = await editShot(
      state,
      "shot-a",
      { resetStyle: true, config: { type: "custom_solid", solidColor: "#18181b" } },
      size,
    );
    const next = commit(state, outcome);
    expect(next.look).toMatchObject({
      type: "custom_solid",
      solidColor: "#18181b",
      paddingAll: defaultLook().paddingAll,
    });
  });

  it("lays a mock-up shadow preset under the fields given, dropping the look's own shadow values", async () => {
    const state = { ...editor(), look: { ...defaultLook(), shadowStyle: "soft", shadowBlur: 120, shadowSpread: 30 } };
    const shot = { shadow: "glow", config: { shadowStyle: "glow", shadowOffsetY: -12, windowFrame: "phone" } };
    const next = commit(state, await editShot(state, "shot-a", shot, size));
    expect(next.look).toMatchObject({ shadowStyle: "glow", shadowColor: "#6366f1", windowFrame: "phone" });
    // The glow's own blur, not the soft shadow's 120; no spread left over; the offset asked for.
    expect(resolveShadow(next.look)).toMatchObject({ blur: 55, spread: 0, offsetX: 0, offsetY: -12 });
  });

  it("sets the watermark's logo read from the picked file, or takes it away", async () => {
    const picked = { token: "t", name: "logo.png", path: "/home/p/logo.png", bytes: 10 };
    const readLogo = vi.fn(async () => "data:image/png;base64,AAAA");
    const state = editor();
    const shot = { watermarkLogo: picked, config: { includeWatermark: true } };
    const next = commit(state, await editShot(state, "shot-a", shot, { ...size, readLogo }));
    expect(readLogo).toHaveBeenCalledWith(picked);
    expect(next.look).toMatchObject({ watermarkImage: "data:image/png;base64,AAAA", includeWatermark: true });
    const cleared = commit(next, await editShot(next, "shot-a", { watermarkLogo: null }, size));
    expect(cleared.look.watermarkImage).toBeNull();
  });

  it("refuses a logo it cannot use before anything changes", async () => {
    const readLogo = vi.fn(async () => Promise.reject(new ShotRefusal(LOGO_TOO_LARGE)));
    const shot = { watermarkLogo: { token: "t" }, placement: { offsetX: 0.3 }, config: { includeWatermark: true } };
    const failure = await refusal(editShot(editor(), "shot-a", shot, { ...size, readLogo }));
    expect(failure.message).toBe(LOGO_TOO_LARGE);
  });

  it("takes the canvas fill away again when asked to fit", async () => {
    const state = { ...editor(), look: { ...defaultLook(), canvasFit: "fill" } };
    const next = commit(state, await editShot(state, "shot-a", { config: { canvasFit: null } }, size));
    expect(next.look).not.toHaveProperty("canvasFit");
  });

  it("refuses a crop outside the picture", async () => {
    const failure = await refusal(
      editShot(editor(), "shot-a", { crop: { x: 900, y: 0, width: 200, height: 10 } }, size),
    );
    expect(failure.message).toBe(SHOT_TEXTS.crop);
  });

  it("fits crop shapes inside the crop", () => {
    expect(fittedCrop({ x: 0, y: 0, width: 1600, height: 900 }, "16:9")).toStrictEqual({
      x: 0,
      y: 0,
      width: 1600,
      height: 900,
    });
    expect(fittedCrop({ x: 10, y: 10, width: 100, height: 400 }, "1:1")).toStrictEqual({
      x: 10,
      y: 160,
      width: 100,
      height: 100,
    });
  });
});

describe("a picked file as the watermark's logo", () => {
  const picked = { token: "t", name: "logo.png", path: "/home/p/logo.png", bytes: 2048 };
  const deps = (over: Partial<LogoDeps> = {}): LogoDeps => ({
    pick: async () => [],
    read: async () => new Uint8Array([137, 80, 78, 71]).buffer,
    decodes: async () => true,
    ...over,
  });
  const rows: { name: string; file?: object; over?: Partial<LogoDeps>; text?: string }[] = [
    { name: "a small picture that decodes" },
    { name: "a file over 512 KB", file: { bytes: 524_289 }, text: LOGO_TOO_LARGE },
    {
      name: "a file that grew past 512 KB",
      over: { read: async () => new ArrayBuffer(524_289) },
      text: LOGO_TOO_LARGE,
    },
    { name: "a picture that does not decode", over: { decodes: async () => false }, text: LOGO_UNDECODABLE },
    { name: "a file that is no picture", file: { name: "logo.txt" }, text: LOGO_UNDECODABLE },
    {
      name: "a file that cannot be read",
      over: { read: () => Promise.reject(new Error("gone")) },
      text: LOGO_UNDECODABLE,
    },
  ];
  it.each(rows)("$name", async ({ file, over, text: expected }) => {
    const read = pickedLogo({ ...picked, ...file }, deps(over));
    if (!expected) return expect(await read).toBe("data:image/png;base64,iVBORw==");
    const failure = await refusal(read);
    expect([failure.code, failure.message]).toStrictEqual(["invalid", expected]);
    expect(failure.message).not.toBe(LOGO_UNREAD);
  });
});

describe("the picture editor's receiver as the assistant reaches it", () => {
  function host(over: Partial<ShotHost> = {}) {
    let state: EditorState = editor();
    const put = vi.fn((next: EditorState) => void (state = next));
    const h: ShotHost = {
      latest: () => state,
      put,
      sources: new Map([["shot-a", "media://shot-a.png"]]),
      newId: () => "new-1",
      save: async () => undefined,
      loadPicture: async () => ({ width: 1000, height: 500 }) as never,
      ...over,
    };
    return { h, put, now: () => state };
  }

  it("keeps a named picture beside the capture it is placed on, in one undo step", async () => {
    const keepPicture = vi.fn(async () => ({ file: "shot-a.picture-1.png", name: "Logo", aspect: 2 }));
    const { h, now } = host({ keepPicture });
    const picture = { picked: { token: "t", name: "logo.png", path: "/p/logo.png", bytes: 3 } };
    const answer = await shotEditor(h).handlers.annotate!(
      { kind: "annotate", add: [{ kind: "image", x: 0.1, y: 0.1, width: 0.2, picture }] },
      "shot-a",
    );
    expect(keepPicture).toHaveBeenCalledWith(picture, "shot-a");
    expect(answer).toStrictEqual({ added: [{ kind: "picture", id: "new-1" }], undoable: true });
    expect(marks(now()).at(-1)).toMatchObject({ kind: "image", image: { file: "shot-a.picture-1.png" } });
    expect(now().past).toHaveLength(1);
  });

  it("refuses a logo through the panel's texts and leaves the editor as it was", async () => {
    const readLogo = vi.fn(async () => Promise.reject(new ShotRefusal(LOGO_UNDECODABLE)));
    const { h, put } = host({ readLogo });
    const shot = { kind: "edit", watermarkLogo: { token: "t" }, config: { includeWatermark: true } };
    const failure = await refusal(shotEditor(h).handlers.edit!(shot, "shot-a"));
    expect(failure.message).toBe(LOGO_UNDECODABLE);
    expect(put).not.toHaveBeenCalled();
  });
});

describe("choosing the editor's frames", () => {
  const opening = (id: string) => ({ frame: frame(id), src: `media://${id}.png`, parts: emptyParts() });
  function deps(failOn?: string): FramesParts & { discard: ReturnType<typeof vi.fn> } {
    let n = 0;
    return {
      lookup: vi.fn(async (id: string) => (id.startsWith("shot-") ? opening(id) : null)),
      duplicate: vi.fn(async (from: Frame): Promise<Copy> => {
        if (from.id === failOn) throw new Error("copy failed");
        const id = `copy-${++n}`;
        return {
          frame: { id, url: "", label: `${from.label} copy`, filename: id },
          src: "",
          parts: emptyParts(),
          label: `${from.label} copy`,
        };
      }),
      discard: vi.fn(async () => undefined),
    };
  }
  const names = (state: EditorState) => shownFrames(state).map((f) => `${f.frame}${f.active ? "*" : ""}`);

  it("opens screenshots in front, the first named first, and shows the first", async () => {
    const state = editor();
    const outcome = await framesShot(state, { open: ["shot-x", "shot-y", "shot-a", "shot-z"] }, deps());
    expect(names(outcome.action(state))).toStrictEqual(["shot-x*", "shot-y", "shot-z", "shot-a", "shot-b"]);
  });

  it("copies after the frame copied, closes, orders and shows the last copy", async () => {
    const state = editor();
    const outcome = await framesShot(state, { duplicate: ["shot-a"], order: ["shot-b"] }, deps());
    expect(names(outcome.action(state))).toStrictEqual(["shot-b", "shot-a", "copy-1*"]);
    expect(outcome.duplicated).toStrictEqual([{ from: "shot-a", frame: "copy-1", id: "copy-1" }]);
    const closed = await framesShot(state, { close: ["shot-a"], active: "shot-b" }, deps());
    expect(names(closed.action(state))).toStrictEqual(["shot-b*"]);
  });

  const refused: { name: string; shot: Record<string, unknown>; text: string }[] = [
    {
      name: "closing the frame it makes active",
      shot: { close: ["shot-a"], active: "shot-a" },
      text: SHOT_TEXTS.noFrame,
    },
    { name: "ordering a frame that is not there", shot: { order: ["shot-q"] }, text: SHOT_TEXTS.noFrame },
    { name: "opening a screenshot that is nowhere", shot: { open: ["gone"] }, text: PICTURE_TEXTS.noScreenshot },
  ];
  it.each(refused)("refuses $name", async ({ shot, text: expected }) => {
    const failure = await refusal(framesShot(editor(), shot, deps()));
    expect(failure.message).toBe(expected);
  });

  it("takes the earlier copies back out when a later copy fails, before anything opens", async () => {
    const made = deps("shot-b");
    const failure = await refusal(framesShot(editor(), { open: ["shot-x"], duplicate: ["shot-a", "shot-b"] }, made));
    expect(failure.message).toBe(PICTURE_TEXTS.unexpected);
    expect(failure.code).toBe("failed");
    expect(made.discard).toHaveBeenCalledWith(["copy-1"]);
  });
});

describe("exporting from the editor", () => {
  beforeEach(() => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
  });
  afterEach(() => {
    vi.restoreAllMocks();
  });
  function deps(overrides: Partial<ExportParts> = {}) {
    return {
      settings: async () => ({ scale: 1, format: "webp" as const, quality: "balanced" as const }),
      render: vi.fn(async (f: Frame, _p: unknown, _l: unknown, s: { scale: number; format: string }) => ({
        bytes: new Uint8Array(10),
        width: 1000 * s.scale,
        height: 500 * s.scale,
        name: `${f.label ?? ""}.${s.format}`,
      })),
      save: vi.fn(async (name: string) => `/out/${name}`),
      copy: vi.fn(async () => undefined),
      zip: (files: { name: string }[]) => ({ name: "all.zip", bytes: new Uint8Array(files.length) }),
      ...overrides,
    };
  }

  it("saves one frame at the asked size over the person's settings", async () => {
    const made = deps();
    const answer = await exportShot(editor(), { to: "file", scale: 0.5 }, "shot-b", made);
    expect(answer).toStrictEqual({
      shotExported: {
        path: "/out/SHOT-B.webp",
        name: "SHOT-B.webp",
        format: "webp",
        marked: false,
        width: 500,
        height: 250,
        bytes: 10,
      },
    });
  });

  it("copies a PNG whatever the person's format, and zips every frame", async () => {
    const made = deps();
    await exportShot(editor(), { to: "clipboard" }, "shot-a", made);
    expect(vi.mocked(made.render).mock.calls[0][3]).toMatchObject({ format: "png" });
    expect(made.copy).toHaveBeenCalledTimes(1);
    const zipped = await exportShot(editor(), { to: "zip" }, undefined, made);
    expect(zipped.shotExported).toMatchObject({ path: "/out/all.zip", frames: 2, bytes: 2 });
  });

  const failures: { name: string; state?: EditorState; parts: Partial<ExportParts>; text: string }[] = [
    { name: "no frames", state: createEditor([], defaultLook()), parts: {}, text: EXPORT_TEXTS.exportNothing },
    { name: "the save panel closed", parts: { save: async () => null }, text: EXPORT_TEXTS.exportCanceled },
    {
      name: "a render that fails",
      parts: { render: async () => Promise.reject(new Error("x")) },
      text: EXPORT_TEXTS.exportFailed,
    },
    {
      name: "a save that fails",
      parts: { save: async () => Promise.reject(new Error("disk")) },
      text: EXPORT_TEXTS.exportFailed,
    },
  ];
  it.each(failures)("answers $name with its text", async ({ state, parts: overrides, text: expected }) => {
    const failure = await refusal(exportShot(state ?? editor(), { to: "file" }, undefined, deps(overrides)));
    expect(failure.message).toBe(expected);
  });
});
