import { describe, expect, it } from "vitest";

import {
  captionFontSize,
  captionIsRtl,
  captionLetterSpacing,
  captionWords,
  captionTranscriptRtlAt,
  captionY,
  clipSpeaks,
  groupCaptions,
  heardPieces,
  locateWords,
  timelineCaptions,
  wordAt,
  transcriptIsRtl,
  type TimelineWord,
} from "../../../assets/studio/video";
import { type Clip } from "../../../assets/model/document";
import { clip, REC, withLanes } from "./fixtures";

const word = (s: number, e: number, w: string, extra: Partial<TimelineWord> = {}): TimelineWord => ({
  s,
  e,
  w,
  piece: 0,
  imported: false,
  cueStart: false,
  ...extra,
});
/** Words of `text` one after another, each `each` ms long with no pause. */
const run = (text: string, each = 300, from = 0) =>
  text.split(" ").map((w, i) => word(from + i * each, from + (i + 1) * each, w));
const shape = (words: TimelineWord[], lines: 1 | 2 = 2) => groupCaptions(words, lines).map((c) => c.lines);

describe("grouping words into captions", () => {
  const forty = "x".repeat(40);
  const fortyOne = "x".repeat(41);

  it.each([
    // name, words, lines, expected captions' lines
    ["a line holds 42 characters", run(`${forty} b`), 2, [[`${forty} b`]]],
    ["43 opens a second line", run(`${fortyOne} b`), 2, [[fortyOne, "b"]]],
    ["with one line, 43 starts a new caption", run(`${fortyOne} b`), 1, [[fortyOne], ["b"]]],
    [
      "a third line starts a new caption",
      run(`${fortyOne} ${fortyOne} ${fortyOne}`),
      2,
      [[fortyOne, fortyOne], [fortyOne]],
    ],
    ["a sentence end starts a new caption", run("Hi. there"), 2, [["Hi."], ["there"]]],
    [
      "…and after a closing quote or bracket",
      run("“Stop!” he said (really?) yes"),
      2,
      [["“Stop!”"], ["he said (really?)"], ["yes"]],
    ],
    ["an ellipsis ends a sentence", run("Wait… now"), 2, [["Wait…"], ["now"]]],
    ["a full stop inside a word does not", run("3.5 GHz"), 2, [["3.5 GHz"]]],
    ["a pause of 700 ms keeps the caption", [word(0, 300, "a"), word(1000, 1300, "b")], 2, [["a b"]]],
    ["a pause of 701 ms starts a new one", [word(0, 300, "a"), word(1001, 1300, "b")], 2, [["a"], ["b"]]],
    [
      "imported words ignore pauses",
      [word(0, 300, "a", { imported: true }), word(5000, 5300, "b", { imported: true })],
      2,
      [["a b"]],
    ],
    [
      "an imported cue's first word starts a new one",
      [word(0, 300, "a", { imported: true, cueStart: true }), word(300, 600, "b", { imported: true, cueStart: true })],
      2,
      [["a"], ["b"]],
    ],
    ["another piece starts a new one", [word(0, 300, "a"), word(300, 600, "b", { piece: 1 })], 2, [["a"], ["b"]]],
    [
      "imported and transcribed never mix",
      [word(0, 300, "a"), word(300, 600, "b", { imported: true })],
      2,
      [["a"], ["b"]],
    ],
  ] as const)("%s", (_name, words, lines, expected) => {
    expect(shape([...words], lines)).toEqual(expected);
  });

  it("splits a 6-second run without pauses at 6000 ms, even mid-sentence", () => {
    // Twenty 4-letter words of 500 ms: the twelfth ends at 6000 ms, the thirteenth would end at 6500.
    const captions = groupCaptions(run(Array(20).fill("word").join(" "), 500), 2);
    expect(captions.map((c) => [c.startMs, c.words.length])).toEqual([
      [0, 12],
      [6000, 8],
    ]);
    expect(captions[0].lines).toEqual(["word word word word word word word word", "word word word word"]);
  });

  it.each([
    // name, words, expected [start, end] of each caption
    ["a transcribed caption lasts at least 800 ms", [word(0, 100, "a")], [[0, 800]]],
    [
      "…but ends 1 ms before the next",
      [word(0, 100, "a."), word(500, 600, "b")],
      [
        [0, 499],
        [500, 1300],
      ],
    ],
    ["an imported caption ends with its last word", [word(0, 100, "a", { imported: true })], [[0, 100]]],
    [
      "a caption lasts at least 1 ms",
      [word(1000, 1000, "a."), word(1000, 1100, "b")],
      [
        [1000, 1001],
        [1000, 1800],
      ],
    ],
  ] as const)("end times: %s", (_name, words, expected) => {
    expect(groupCaptions([...words], 2).map((c) => [c.startMs, c.endMs])).toEqual(expected);
  });
});

describe("words heard in the clips", () => {
  const transcript = {
    words: [
      { s: 0, e: 1000, w: "a", c: 1 as const },
      { s: 1000, e: 2000, w: "b" },
      { s: 2000, e: 3000, w: "c" },
    ],
    imported: true,
  };

  it("takes words whose midpoint is in the piece, mapped to the timeline at its speed and clamped to it", () => {
    const piece = {
      sourceId: "rec",
      sourceStartMs: 900,
      sourceEndMs: 2600,
      timelineStartMs: 10_000,
      timelineEndMs: 10_850,
      speed: 2,
    };
    expect(captionWords([piece], { rec: transcript })).toEqual([
      { s: 10_050, e: 10_550, w: "b", piece: 0, imported: true, cueStart: false },
      { s: 10_550, e: 10_850, w: "c", piece: 0, imported: true, cueStart: false },
    ]);
  });

  it("numbers pieces in order and skips sources without a transcript", () => {
    const pieces = [
      { sourceId: "rec", sourceStartMs: 0, sourceEndMs: 1000, timelineStartMs: 0, timelineEndMs: 1000, speed: 1 },
      { sourceId: "none", sourceStartMs: 0, sourceEndMs: 1000, timelineStartMs: 1000, timelineEndMs: 2000, speed: 1 },
      { sourceId: "rec", sourceStartMs: 0, sourceEndMs: 1000, timelineStartMs: 2000, timelineEndMs: 3000, speed: 1 },
    ];
    expect(captionWords(pieces, { rec: transcript }).map((w) => [w.w, w.piece, w.s, w.cueStart])).toEqual([
      ["a", 0, 0, true],
      ["a", 2, 2000, true],
    ]);
  });

  const clip = (fields: Partial<Clip>): Clip => ({
    id: "c",
    sourceId: "s",
    startMs: 0,
    offsetMs: 0,
    durationMs: 1000,
    muted: false,
    fadeInMs: 0,
    fadeOutMs: 0,
    transitionIn: "none",
    transitionOut: "none",
    ...fields,
  });
  it.each([
    // name, clip, source kind, recording muted, heard
    ["a recording clip", clip({}), "recording", false, true],
    ["a muted clip", clip({ muted: true }), "recording", false, false],
    ["a clip at volume 0", clip({ volume: 0 }), "import", false, false],
    ["a colour card", clip({}), "color", false, false],
    ["a recording clip while the recording is muted", clip({}), "recording", true, false],
    ["…unless it has its own volume", clip({ volume: 0.5 }), "recording", true, true],
    ["an imported clip while the recording is muted", clip({}), "import", true, true],
  ] as const)("%s", (_name, c, kind, recordingMuted, heard) => {
    expect(clipSpeaks(c, kind, recordingMuted)).toBe(heard);
  });
});

describe("direction", () => {
  it.each([
    // language, words, right to left
    ["ar-EG", [], true],
    ["he", [], true],
    ["iw_IL", [], true],
    ["CKB", [], true],
    ["syr", [], true],
    ["en", ["שלום", "עולם"], false],
    ["", ["שלום", "עולם", "hello"], true],
    ["", ["hello", "world", "שלום"], false],
    ["", ["hello", "שלום"], false],
    ["", ["123", "!"], false],
  ])("a transcript in %j of %j", (language, words, rtl) => {
    expect(
      transcriptIsRtl(
        language,
        words.map((w) => ({ w })),
      ),
    ).toBe(rtl);
  });

  it.each([
    // text, direction, transcript right to left, caption right to left
    ["שלום", "auto", false, true],
    ["שלום world", "auto", false, false],
    ["שלום world", "auto", true, true],
    ["hello", "auto", true, false],
    ["ދިވެހި", "auto", false, true],
    ["123", "auto", true, false],
    ["hello", "rtl", false, true],
    ["שלום", "ltr", true, false],
  ] as const)("caption %j with direction %s", (text, direction, transcriptRtl, rtl) => {
    expect(captionIsRtl(text, direction, transcriptRtl)).toBe(rtl);
  });

  it.each([
    ["مرحبا", 0],
    ["ܫܠܡܐ", 0],
    ["שלום", 2],
    ["hello", 2],
  ])("letter spacing of %j", (text, spacing) => {
    expect(captionLetterSpacing(text, 2)).toBe(spacing);
  });
});

describe("placement", () => {
  it.each([
    ["s", 41],
    ["m", 52],
    ["l", 67],
  ] as const)("font size %s on a 1080 px canvas", (size, px) => {
    expect(captionFontSize(size, 1080)).toBe(px);
  });

  it.each([
    // look, position, lines, y
    ["plate", "bottom", 2, 0.94 - (3.2 * 52) / 2160],
    ["plate", "top", 2, 0.06 + (3.2 * 52) / 2160],
    ["plate", "bottom", 1, 0.94 - (1.95 * 52) / 2160],
    ["outline", "bottom", 1, 0.94 - (1.2 * 52) / 2160],
    ["plain", "top", 2, 0.06 + (2.4 * 52) / 2160],
  ] as const)("%s at the %s with %d lines", (look, position, lines, y) => {
    expect(captionY({ size: "m", position, look }, lines, 1080)).toBeCloseTo(y, 12);
  });
});

describe("lighting the word being said", () => {
  it("finds repeated words in turn across lines", () => {
    const words = run("the cat and the dog the");
    const caption = { lines: ["the cat and the", "dog the"], words };
    expect(locateWords(caption)).toEqual([
      { line: 0, offset: 0, length: 3 },
      { line: 0, offset: 4, length: 3 },
      { line: 0, offset: 8, length: 3 },
      { line: 0, offset: 12, length: 3 },
      { line: 1, offset: 0, length: 3 },
      { line: 1, offset: 4, length: 3 },
    ]);
  });

  it("gives null for a word the lines no longer hold and carries on after it", () => {
    const caption = { lines: ["hello world"], words: run("helo world") };
    expect(locateWords(caption)).toEqual([null, { line: 0, offset: 6, length: 5 }]);
  });

  it.each([
    // t, word index
    [-1, -1],
    [0, 0],
    [299, 0],
    [300, 1],
    [899, 2],
    [900, -1],
  ])("at %d ms the word %d is lit", (t, index) => {
    expect(wordAt(run("a b c"), t)).toBe(index);
  });

  it("lights nothing in a pause between words", () => {
    expect(wordAt([word(0, 100, "a"), word(500, 600, "b")], 300)).toBe(-1);
  });
});

describe("captions of the current edit", () => {
  // One word a second: "w0" at 0..400 ms, "w1" at 1000..1400 ms, … each a sentence of its own.
  const words = Array.from({ length: 10 }, (_, i) => ({ s: i * 1000, e: i * 1000 + 400, w: `w${i}.` }));
  const transcripts = { [REC]: { words, imported: false, language: "en" } };
  const texts = (doc: Parameters<typeof timelineCaptions>[0]) =>
    timelineCaptions(doc, transcripts).captions.map((c) => [c.startMs, c.lines.join(" ")]);

  it.each([
    [
      "the whole recording",
      [[clip({ id: "a", startMs: 0, durationMs: 3000 })]],
      {},
      [
        [0, "w0."],
        [1000, "w1."],
        [2000, "w2."],
      ],
    ],
    [
      "a split and a gap-closing removal: the words follow the second part",
      [
        [
          clip({ id: "a", startMs: 0, durationMs: 1500 }),
          clip({ id: "b", startMs: 1500, offsetMs: 4000, durationMs: 1500 }),
        ],
      ],
      {},
      [
        [0, "w0."],
        [1000, "w1."],
        [1500, "w4."],
        [2500, "w5."],
      ],
    ],
    ["a muted clip says nothing", [[clip({ id: "a", startMs: 0, durationMs: 3000, muted: true })]], {}, []],
    ["a clip at volume 0 says nothing", [[clip({ id: "a", startMs: 0, durationMs: 3000, volume: 0 })]], {}, []],
    [
      "a muted recording says nothing",
      [[clip({ id: "a", startMs: 0, durationMs: 2000 })]],
      { recordingMuted: true },
      [],
    ],
    [
      "…unless the clip has its own volume",
      [[clip({ id: "a", startMs: 0, durationMs: 2000, volume: 1 })]],
      { recordingMuted: true },
      [
        [0, "w0."],
        [1000, "w1."],
      ],
    ],
    ["a colour card says nothing", [[clip({ id: "a", startMs: 0, durationMs: 2000, sourceId: "color" })]], {}, []],
    [
      "the in and out points keep only the words between them",
      [[clip({ id: "a", startMs: 0, durationMs: 5000 })]],
      { trimStartMs: 1000, trimEndMs: 3000 },
      [
        [1000, "w1."],
        [2000, "w2."],
      ],
    ],
    [
      "a clip in a higher lane covers the words beneath it",
      [
        [clip({ id: "a", startMs: 0, durationMs: 4000 })],
        [clip({ id: "top", startMs: 1000, durationMs: 2000, sourceId: "color" })],
      ],
      {},
      [
        [0, "w0."],
        [3000, "w3."],
      ],
    ],
    [
      "a clip at double speed says its words in half the time",
      [[clip({ id: "a", startMs: 0, durationMs: 2000, speed: 2 })]],
      {},
      [
        [0, "w0."],
        [500, "w1."],
        [1000, "w2."],
        [1500, "w3."],
      ],
    ],
  ])("%s", (_name, lanes, extra, expected) => {
    expect(texts(withLanes(10_000, lanes, extra))).toEqual(expected);
  });

  it("unmuting a clip brings its captions back from the same transcript", () => {
    const muted = withLanes(10_000, [[clip({ id: "a", startMs: 0, durationMs: 2000, muted: true })]]);
    expect(texts(muted)).toEqual([]);
    const unmuted = { ...muted, lanes: [{ ...muted.lanes[0], clips: [{ ...muted.lanes[0].clips[0], muted: false }] }] };
    expect(texts(unmuted)).toEqual([
      [0, "w0."],
      [1000, "w1."],
    ]);
  });

  it("keeps one stretch for a clip shown without a break, even across cuts of lanes beneath it", () => {
    const doc = withLanes(10_000, [
      [clip({ id: "a", startMs: 0, durationMs: 1000 }), clip({ id: "b", startMs: 1000, durationMs: 1000 })],
      [clip({ id: "top", startMs: 0, durationMs: 2000, offsetMs: 5000 })],
    ]);
    expect(heardPieces(doc)).toEqual([
      { sourceId: REC, sourceStartMs: 5000, sourceEndMs: 7000, timelineStartMs: 0, timelineEndMs: 2000, speed: 1 },
    ]);
  });

  it("reads right to left when a heard transcript does", () => {
    const doc = withLanes(10_000, [[clip({ id: "a", startMs: 0, durationMs: 2000 })]]);
    expect(timelineCaptions(doc, { [REC]: { words, imported: false, language: "he" } }).rtl).toBe(true);
    expect(timelineCaptions(doc, transcripts).rtl).toBe(false);
  });

  it("gives each caption its own transcript's direction, so one right-to-left clip turns no other", () => {
    // An English recording whose line names a Hebrew word, then a Hebrew clip: only the second reads
    // right to left (before, the one flag of the whole edit turned the English line too).
    const hebrew = {
      id: "he1",
      kind: "import" as const,
      name: "hebrew.mp4",
      durationMs: 4000,
      width: 1280,
      height: 720,
    };
    const base = withLanes(10_000, [
      [
        clip({ id: "a", startMs: 0, durationMs: 2000 }),
        clip({ id: "b", startMs: 2000, durationMs: 2000, sourceId: "he1", offsetMs: 0 }),
      ],
    ]);
    const doc = { ...base, sources: { ...base.sources, he1: hebrew } };
    const laid = timelineCaptions(doc, {
      [REC]: {
        words: [
          { s: 100, e: 600, w: "Say" },
          { s: 600, e: 900, w: "שלום." },
        ],
        imported: false,
        language: "en",
      },
      he1: {
        words: [
          { s: 100, e: 900, w: "שלום" },
          { s: 900, e: 1400, w: "עולם." },
        ],
        imported: false,
        language: "he",
      },
    });
    expect(laid.captions.map((c) => [c.startMs, c.lines.join(" "), c.transcriptRtl])).toEqual([
      [100, "Say שלום.", false],
      [2100, "שלום עולם.", true],
    ]);
    expect(laid.rtl).toBe(true);
    const drawnRtl = (t: number) => {
      const shown = laid.captions.find((c) => c.startMs <= t && t <= c.endMs)!;
      return captionIsRtl(shown.lines.join(" "), "auto", captionTranscriptRtlAt(laid.captions, t, laid.rtl));
    };
    expect([drawnRtl(500), drawnRtl(2500)]).toEqual([false, true]);
    // Captions laid out without their transcripts keep the flag they were given.
    expect(captionTranscriptRtlAt([{ ...laid.captions[0], transcriptRtl: undefined }], 500, true)).toBe(true);
  });
});
