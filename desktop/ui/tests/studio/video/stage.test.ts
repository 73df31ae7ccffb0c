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
