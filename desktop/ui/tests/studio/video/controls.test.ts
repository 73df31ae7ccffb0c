// The person's controls beside the stage, read as tables: what each addition, choice and key makes, the
// timeline's zoom, and the pictures the stage and the export load and draw.
import { describe, expect, it } from "vitest";

import { additionAt, ADDED_MARKS, musicAt } from "../../../assets/studio/video/AddPanel";
import { cropChoice, cropChoiceOf, layoutChoice, LAYOUT_CHOICES } from "../../../assets/studio/video/ProjectPanel";
import { styleChange } from "../../../assets/studio/video/StylePanel";
import { loadComposePictures, picturesKey } from "../../../assets/studio/video/pictures";
import { documentCompositor } from "../../../assets/studio/video/exportCompositor";
import { historyReducer } from "../../../assets/studio/video/core";
import { videoCommandOf } from "../../../assets/studio/video/videoKeys";
import {
  applyTransition,
  filterTransitions,
  movedHighlight,
  NEW_EDGE_MS,
} from "../../../assets/studio/video/transitionGallery";
import {
  dispatch,
  newHistory,
  reduce,
  scrollKeepingPlayhead,
  stepTimelineZoom,
  TIMELINE_ZOOM,
  type Action,
} from "../../../assets/studio/video";
import { overlayPictureName, type VideoDocument } from "../../../assets/model/document";
import type { AssetLoader } from "../../../assets/picture/assets";
import type { Ctx } from "../../../assets/picture/surface";
import type { EditReaders } from "../../../assets/studio/relay/reading";
import { FakeContext, picture } from "./fakeCanvas";
import { recording, REC } from "./fixtures";

const apply = (doc: VideoDocument, actions: Action[]) => actions.reduce((d, a) => reduce(d, a), doc);

describe("adding at the playhead", () => {
  it.each([
    [{ kind: "zoom" } as const, (d: VideoDocument) => d.zooms[0]?.startMs],
    [{ kind: "text" } as const, (d: VideoDocument) => d.overlays[0]?.startMs],
    [{ kind: "shade" } as const, (d: VideoDocument) => d.shades[0]?.startMs],
    [{ kind: "mark", mark: "arrow" } as const, (d: VideoDocument) => Number(d.annotations[0]?.startMs)],
  ])("%j lands at the playhead and is selected", (addition, startOf) => {
    const doc = apply(recording(), [additionAt(addition, 3_000)]);
    expect(startOf(doc)).toBe(3_000);
    const selected = [doc.selectedZoomId, doc.selectedOverlayId, doc.selectedShadeId, doc.selectedAnnotationId];
    expect(selected.filter((id) => id !== null)).toHaveLength(1);
  });

  it("adds every offered mark kind", () => {
    for (const [kind] of ADDED_MARKS)
      expect(apply(recording(), [additionAt({ kind: "mark", mark: kind }, 1_000)]).annotations[0]?.kind).toBe(kind);
  });

  const readers = (length: number | null): EditReaders & { written: string[] } => {
    const written: string[] = [];
    return {
      written,
      bytes: async () => new Uint8Array([1, 2]).buffer,
      pictureSize: async () => null,
      soundLength: async () => length,
      write: async (name) => written.push(name),
      telemetry: async () => null,
    };
  };
  const file = { name: "Narration take.m4a", path: "/h/Narration take.m4a", token: "t", bytes: 2 };

  it("adds music at the playhead, kept 500 ms before the end, with the defaults, its file beside the recording", async () => {
    const lent = readers(4_000);
    const outcome = await musicAt(file, recording(), 9_800, lent);
    if (!("action" in outcome) || outcome.action.type !== "ADD_AUDIO") throw new Error("no sound");
    expect(outcome.action.clip).toMatchObject({
      name: "Narration take",
      startMs: 9_500,
      durationMs: 4_000,
      sourceDurationMs: 4_000,
      volume: 0.6,
      fadeInMs: 400,
      fadeOutMs: 600,
    });
    expect(lent.written).toStrictEqual([`${REC}.audio-${outcome.action.clip.id}`]);
  });

  it("says when the file holds no sound, and writes nothing", async () => {
    const lent = readers(null);
    expect(await musicAt(file, recording(), 0, lent)).toStrictEqual({
      message: "That audio file could not be read. Try an MP3, WAV, M4A, or OGG file.",
    });
    expect(lent.written).toStrictEqual([]);
  });
});

describe("the project's settings and the styling", () => {
  it.each(LAYOUT_CHOICES.map(([id]) => id))("the layout %s sets the stage it stands for", (id) => {
    const doc = apply({ ...recording(), hasWebcam: true, styleEnabled: true }, [layoutChoice(id)!]);
    expect(doc.stage?.mode).toBe(id === "bubble" ? "bubble" : "grid");
  });

  it("turns the styling on with the first look change, and only then", () => {
    const off = recording();
    expect(styleChange(off, { paddingAll: 20 }).map((a) => a.type)).toStrictEqual(["UPDATE_STYLE", "TOGGLE_STYLE"]);
    expect(styleChange({ ...off, styleEnabled: true }, { paddingAll: 20 }).map((a) => a.type)).toStrictEqual([
      "UPDATE_STYLE",
    ]);
    expect(apply(off, styleChange(off, { solidColor: "#102030", type: "solid" })).style.solidColor).toBe("#102030");
  });

  it("clears the undo history and keeps the edits", () => {
    let history = newHistory(recording());
    history = dispatch(history, { type: "SET_TRIM_END", ms: 4_000 });
    const cleared = historyReducer(history, { kind: "clearHistory" });
    expect([cleared.past, cleared.future]).toStrictEqual([[], []]);
    expect(cleared.present.trimEndMs).toBe(4_000);
  });
});

describe("the editor's added keys", () => {
  const press = (key: string, extra: Partial<{ ctrlKey: boolean; shiftKey: boolean }> = {}) => ({
    key,
    ctrlKey: false,
    shiftKey: false,
    altKey: false,
    metaKey: false,
    ...extra,
  });
  it.each([
    ["Ctrl+D", press("d", { ctrlKey: true }), { do: "duplicate" }],
    ["F", press("f"), { do: "theatre" }],
    ["Ctrl+K", press("k", { ctrlKey: true }), { do: "settings" }],
    ["Shift+F", press("F", { shiftKey: true }), null],
  ])("%s", (_, event, command) => expect(videoCommandOf(event)).toStrictEqual(command));
});

describe("the timeline's zoom", () => {
  it("steps by half again, inside 1 to 64", () => {
    expect(stepTimelineZoom(1, 1)).toBe(1.5);
    expect(stepTimelineZoom(1, -1)).toBe(TIMELINE_ZOOM.min);
    expect(stepTimelineZoom(60, 1)).toBe(TIMELINE_ZOOM.max);
  });
  it("keeps the playhead where it was on screen", () => {
    // The playhead 300 px into a timeline scrolled by 100: zoomed 1.5×, it is at 450, shown at 350 before.
    expect(scrollKeepingPlayhead(100, 400, 1, 1.5)).toBe(300);
    expect(scrollKeepingPlayhead(0, 100, 2, 1)).toBe(0);
  });
});

describe("the pictures a document draws", () => {
  const loader = (): AssetLoader & { asked: string[] } => {
    const asked: string[] = [];
    return {
      asked,
      loadPicture: async (url) => (asked.push(url), picture(url, 400, 200)),
      wallpaperUrl: async (file) => `wallpapers/${file}`,
      mediaUrl: (name) => `media/${name}`,
      fonts: async () => undefined,
    };
  };
  const styled = (): VideoDocument => {
    const doc = recording();
    return {
      ...doc,
      styleEnabled: true,
      style: {
        ...doc.style,
        shadowStyle: "none",
        windowFrame: "none",
        type: "image",
        imageId: "data:image/png;base64,AAAA",
        includeWatermark: true,
        watermarkImage: "data:image/png;base64,BBBB",
        watermarkText: "",
      },
      overlays: [
        {
          id: "image-1",
          text: "Badge",
          startMs: 0,
          endMs: 5_000,
          x: 0.5,
          y: 0.5,
          fontSize: 42,
          color: "#ffffff",
          background: "transparent",
          screenFixed: true,
          image: { width: 0.25, aspect: 2 },
        },
      ],
    };
  };

  it("loads the backdrop, the logo and a placed picture from beside the recording", async () => {
    const lent = loader();
    const pictures = await loadComposePictures(styled(), lent);
    expect(lent.asked).toStrictEqual([
      "data:image/png;base64,AAAA",
      "data:image/png;base64,BBBB",
      `media/${overlayPictureName(REC, "image-1")}`,
    ]);
    expect([pictures.backdrop !== null, pictures.logo !== null, [...pictures.images.keys()]]).toStrictEqual([
      true,
      true,
      ["image-1"],
    ]);
  });

  it("keys the pictures so that a change of one loads again and an edit elsewhere does not", () => {
    const doc = styled();
    expect(picturesKey({ ...doc, trimEndMs: 2_000 })).toBe(picturesKey(doc));
    expect(picturesKey({ ...doc, style: { ...doc.style, watermarkImage: null } })).not.toBe(picturesKey(doc));
  });

  it("draws them into the exported frame: the backdrop over the canvas, the logo and the picture", async () => {
    const doc = styled();
    const fake = new FakeContext(1920, 1080);
    const compositor = documentCompositor(doc, [], false, {
      telemetryText: async () => null,
      pictures: () => loadComposePictures(doc, loader()),
    });
    const frame = {
      projectMs: 1_000,
      screen: picture("screen", 1920, 1080),
      camera: null,
      scale: 1,
    } as unknown as Parameters<typeof compositor.draw>[1];
    await compositor.draw(fake as unknown as Ctx as unknown as CanvasRenderingContext2D, frame);
    const drawn = fake.images.map((i) => (i.image as { name?: string }).name);
    expect(drawn).toContain("data:image/png;base64,AAAA");
    expect(drawn).toContain("data:image/png;base64,BBBB");
    expect(drawn).toContain(`media/${overlayPictureName(REC, "image-1")}`);
  });
});

describe("the transition library", () => {
  it.each([
    ["", "", 24],
    ["wipe", "", 4],
    ["", "3D", 5],
    ["CURL", "3D", 2],
    ["nothing like it", "", 0],
  ])("search %j in %j leaves %i", (search, category, count) =>
    expect(filterTransitions(search, category)).toHaveLength(count),
  );

  it.each([
    ["ArrowDown", 3, 4],
    ["ArrowDown", 9, 9],
    ["ArrowUp", 0, 0],
    ["Home", 5, 0],
    ["End", 2, 9],
    ["a", 2, null],
  ])("%s from %i in ten goes to %j", (key, at, to) => expect(movedHighlight(key, at, 10)).toBe(to));

  it("puts the transition on the chosen edges, giving an edge without length half a second", () => {
    const doc = recording();
    const clip = doc.lanes[0].clips[0];
    const faded = apply(doc, [{ type: "UPDATE_CLIP", clipId: clip.id, changes: { fadeOutMs: 800 } }]);
    const both = apply(faded, [applyTransition(faded.lanes[0].clips[0], "cube", "both")]).lanes[0].clips[0];
    expect(both).toMatchObject({ transitionIn: "cube", fadeInMs: NEW_EDGE_MS, transitionOut: "cube", fadeOutMs: 800 });
    const onlyIn = apply(doc, [applyTransition(clip, "mosaic", "in")]).lanes[0].clips[0];
    expect([onlyIn.transitionIn, onlyIn.fadeOutMs]).toStrictEqual(["mosaic", 0]);
  });
});

describe("the screen crop choice", () => {
  it.each([
    ["1:1", { x: (1920 - 1080) / 2 / 1920, y: 0, width: 1080 / 1920, height: 1 }],
    ["9:16", { x: (1920 - 607.5) / 2 / 1920, y: 0, width: 607.5 / 1920, height: 1 }],
  ])("%s crops the 1920 × 1080 picture to its largest centred shape, and reads back as it", (shape, want) => {
    const doc = apply(recording(), [cropChoice(recording(), shape)]);
    const crop = doc.stage?.screenCrop as Record<string, number>;
    for (const key of ["x", "y", "width", "height"]) expect(crop[key]).toBeCloseTo(want[key as keyof typeof want], 6);
    expect(cropChoiceOf(doc)).toBe(shape);
    expect(cropChoiceOf(apply(doc, [cropChoice(doc, "whole")]))).toBe("whole");
  });
});
