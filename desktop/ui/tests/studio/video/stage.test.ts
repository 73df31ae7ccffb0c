import { describe, expect, it } from "vitest";

import { loadTranscripts } from "../../../assets/studio/video/Stage";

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
  const read = (name: string) => Promise.resolve(files[name] ?? null);

  it("keeps readable transcripts of their own source, imported ones marked, and skips the rest", async () => {
    const found = await loadTranscripts("rec1", ["rec1", "imp", "broken", "moved", "none", "color"], read);
    expect(found).toEqual({
      rec1: { words: [{ s: 0, e: 400, w: "שלום" }], imported: false, language: "he" },
      imp: { words: [{ s: 0, e: 400, w: "hi", c: 1 }], imported: true, language: "" },
    });
  });
});
