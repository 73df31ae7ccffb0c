import { describe, expect, it, vi } from "vitest";

import { media } from "../../../assets/runtime/os";

import { studioCaptionsIo } from "../../../assets/studio/relay/captions";
import { captionSources, loadTranscripts } from "../../../assets/studio/video/captions";

describe("loading the sources' transcripts for captions", () => {
  const files: Record<string, string> = {
    "rec1.transcript-rec1.json": JSON.stringify({
      version: 1,
      sourceId: "rec1",
      language: "he",
      createdAt: 1,
      words: [{ s: 0, e: 400, w: "שלום" }],
    }),
    "rec1.transcript-imp.json": JSON.stringify({
      version: 1,
      sourceId: "imp",
      language: "",
      createdAt: 1,
      words: [{ s: 0, e: 400, w: "hi", c: 1 }],
      origin: { kind: "import", name: "talk.srt", format: "srt" },
    }),
    "rec1.transcript-broken.json": "{ not json",
    "rec1.transcript-moved.json": JSON.stringify({ version: 1, sourceId: "elsewhere", words: [] }),
  };
  // The studio's own reading (bytes of the captures folder, parsed as JSON) over these files.
  vi.spyOn(media, "read").mockImplementation(async (name: string) =>
    files[name] === undefined ? null : new TextEncoder().encode(files[name]).buffer,
  );
  const read = (name: string) => studioCaptionsIo.read(name);

  it("keeps readable transcripts of their own source, imported ones marked, and skips the rest", async () => {
    const found = await loadTranscripts(read, "rec1", ["rec1", "imp", "broken", "moved", "none", "color"]);
    expect(captionSources(found)).toEqual({
      rec1: { words: [{ s: 0, e: 400, w: "שלום" }], imported: false, language: "he" },
      imp: { words: [{ s: 0, e: 400, w: "hi", c: 1 }], imported: true, language: "" },
    });
  });
});

describe("the stage's copy of the camera frame", () => {
  // A canvas that counts what is drawn on it; a video that says where it stands.
  class Counted {
    static draws = 0;
    constructor(
      readonly width: number,
      readonly height: number,
    ) {}
    getContext() {
      return { clearRect() {}, drawImage: () => void Counted.draws++ };
    }
  }
  const video = (over: Partial<HTMLVideoElement>) =>
    ({
      videoWidth: 640,
      videoHeight: 480,
      paused: true,
      seeking: false,
      currentTime: 1,
      currentSrc: "cam",
      ...over,
    }) as HTMLVideoElement;

  it("copies a standing frame once, and again after a seek, while playing or at another size", async () => {
    vi.stubGlobal("OffscreenCanvas", Counted);
    const { makeFrameCopy } = await import("../../../assets/studio/video/Stage");
    const copy = makeFrameCopy();
    Counted.draws = 0;
    const first = copy(video({}));
    expect(first).toMatchObject({ width: 640, height: 480 });
    expect(copy(video({}))).toBe(first);
    expect(Counted.draws).toBe(1);
    copy(video({ seeking: true }));
    copy(video({ currentTime: 2 }));
    copy(video({ paused: false }));
    copy(video({ paused: false }));
    expect(Counted.draws).toBe(5);
    expect(copy(video({ videoWidth: 320, videoHeight: 240 }))).toMatchObject({ width: 320, height: 240 });
    expect(copy(video({ videoWidth: 0, videoHeight: 0 }))).toBeNull();
    vi.unstubAllGlobals();
  });
});

describe("the stage while nothing plays", () => {
  // Every 2D context hands out no-op drawing calls; composeFrame is counted where the stage calls it.
  const noOp = () => undefined;
  const context = new Proxy({}, { get: (_, name) => (name === "canvas" ? undefined : noOp) });
  let frames: FrameRequestCallback[] = [];
  let now = 0;
  const run = (count: number, ms = 16) => {
    for (let i = 0; i < count; i++) {
      now += ms;
      const due = frames;
      frames = [];
      for (const callback of due) callback(now);
    }
  };

  it("composes its picture once, then again for a change (and a few times a second at most), and every frame while playing", async () => {
    vi.resetModules();
    const composed = vi.fn();
    vi.doMock("../../../assets/studio/video/compose", async (original) => {
      const real = await original<typeof import("../../../assets/studio/video/compose")>();
      return {
        ...real,
        composeFrame: (...args: Parameters<typeof real.composeFrame>) => (composed(), real.composeFrame(...args)),
      };
    });
    vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
    vi.stubGlobal("cancelAnimationFrame", () => undefined);
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(() => context as never);
    vi.stubGlobal(
      "OffscreenCanvas",
      class {
        constructor(
          readonly width: number,
          readonly height: number,
        ) {}
        getContext = () => context;
      },
    );
    vi.spyOn(media, "read").mockResolvedValue(null);
    const { h, render } = await import("preact");
    const { act } = await import("preact/test-utils");
    const { ComposedStage } = await import("../../../assets/studio/video/Stage");
    const { newDocument } = await import("../../../assets/model/document");
    const root = document.createElement("div");
    root.innerHTML = `<div class="video-stage"></div>`;
    document.body.replaceChildren(root);
    const doc = { ...newDocument("rec", 6000), frameWidth: 640, frameHeight: 360 };
    const show = (props: { playhead: number; playing: boolean }) =>
      act(() => render(h(ComposedStage, { doc, ...props }), root));
    await show({ playhead: 0, playing: false });
    run(1);
    expect(composed).toHaveBeenCalledTimes(1);
    // A second of standing still, 62 frames: the picture is drawn again a few times at most, for what
    // loads unannounced.
    run(62);
    const standing = composed.mock.calls.length;
    expect(standing).toBeLessThanOrEqual(4);
    // A move of the playhead is drawn at the next frame.
    await show({ playhead: 1000, playing: false });
    run(1);
    expect(composed).toHaveBeenCalledTimes(standing + 1);
    // Playing, every frame is composed.
    await show({ playhead: 1000, playing: true });
    composed.mockClear();
    run(30);
    expect(composed).toHaveBeenCalledTimes(30);
    render(null, root);
    vi.doUnmock("../../../assets/studio/video/compose");
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });
});
