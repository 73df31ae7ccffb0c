import { describe, expect, it } from "vitest";

import { correctWords, normaliseWords, readTranscript, transcriptFileName } from "../../../assets/model/transcripts";

describe("reading a stored transcript", () => {
  const stored = {
    version: 1,
    sourceId: "rec",
    language: "en",
    createdAt: 1_700_000_000_000,
    words: [{ s: 0, e: 500, w: "hi", c: 1 }],
    origin: { kind: "import", name: "talk.srt", format: "srt" },
  };

  it("keeps a version 1 transcript of its own source", () => {
    expect(readTranscript(stored, "rec")).toEqual(stored);
    expect(transcriptFileName("rec-1", "rec")).toBe("rec-1.transcript-rec.json");
  });

  it.each([
    ["another version", { ...stored, version: 2 }, "rec"],
    ["another source", stored, "other"],
    ["not an object", "words", "rec"],
    ["null", null, "rec"],
  ])("ignores %s", (_name, raw, source) => {
    expect(readTranscript(raw, source)).toBeNull();
  });

  it("drops an unknown origin and fills missing fields", () => {
    expect(readTranscript({ version: 1, sourceId: "rec", origin: { kind: "paste" } }, "rec")).toEqual({
      version: 1,
      sourceId: "rec",
      language: "",
      createdAt: 0,
      words: [],
    });
  });

  it("normalises words: trimmed, empty dropped, rounded, start ≥ 0, at least 1 ms, sorted", () => {
    expect(
      normaliseWords([
        { s: 900.4, e: 1200.6, w: " later " },
        { s: -50, e: -10, w: "first", c: 1 },
        { s: 100, e: 100, w: "   " },
        { s: 200, e: 200.2, w: "blip", c: 2 },
        { s: Number.NaN, e: 1, w: "x" },
        { s: 1, e: 2 },
        "junk",
      ]),
    ).toEqual([
      { s: 0, e: 1, w: "first", c: 1 },
      { s: 200, e: 201, w: "blip" },
      { s: 900, e: 1201, w: "later" },
    ]);
    expect(normaliseWords("nope")).toEqual([]);
  });
});

describe("correcting a line", () => {
  const words = [
    { s: 0, e: 400, w: "Helo", c: 1 as const },
    { s: 400, e: 1000, w: "wrld" },
    { s: 1000, e: 1500, w: "again" },
  ];

  it.each([
    // name, from, to, typed, expected
    [
      "typed words spread over the replaced time by length + 1, the cue start kept",
      0,
      1,
      "Hello big world",
      [
        { s: 0, e: 375, w: "Hello", c: 1 },
        { s: 375, e: 625, w: "big" },
        { s: 625, e: 1000, w: "world" },
        { s: 1000, e: 1500, w: "again" },
      ],
    ],
    ["one word in the middle", 1, 1, " world ", [words[0], { s: 400, e: 1000, w: "world" }, words[2]]],
    ["an empty line removes the words", 1, 2, "  ", [words[0]]],
    ["a range outside the words changes nothing", 2, 3, "x", words],
  ])("%s", (_name, from, to, typed, expected) => {
    expect(correctWords(words, from, to, typed)).toEqual(expected);
  });

  it("gives each typed word at least 1 ms", () => {
    const out = correctWords([{ s: 10, e: 11, w: "x" }], 0, 0, "a b c");
    expect(out.map((w) => w.e - w.s)).toEqual([1, 1, 1]);
  });
});
