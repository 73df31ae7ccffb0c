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
