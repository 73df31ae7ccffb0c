import { describe, expect, it } from "vitest";

import {
  cuesToWords,
  cueText,
  decodeSubtitleBytes,
  leftOutText,
  parseSubtitles,
  spreadWords,
  SUBTITLE_ALL_AFTER_END,
  SUBTITLE_MAX_BYTES,
  SUBTITLE_NO_CUES,
  SUBTITLE_NOT_UTF8,
  SUBTITLE_TOO_LARGE,
  writePlainText,
  writeSrt,
  writeVtt,
  type Cue,
} from "../../assets/model/subtitles";

const utf8 = (text: string) => new TextEncoder().encode(text);
function utf16(text: string, bigEndian: boolean): Uint8Array {
  const out = new Uint8Array(2 + text.length * 2);
  out.set(bigEndian ? [0xfe, 0xff] : [0xff, 0xfe]);
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    const [hi, lo] = [unit >> 8, unit & 0xff];
    out.set(bigEndian ? [hi, lo] : [lo, hi], 2 + i * 2);
  }
  return out;
}

const SRT = "1\n00:00:01,000 --> 00:00:02,500\nHéllo there\n\n2\n00:00:03,000 --> 00:00:04,000\nשלום\n";
const cues = (text: string): Cue[] => {
  const parsed = parseSubtitles(text);
  if (!parsed.ok) throw new Error(parsed.message);
  return parsed.value.cues;
};

describe("reading a subtitle file's bytes", () => {
  it.each([
    ["UTF-8", utf8(SRT)],
    ["UTF-8 with a byte-order mark", utf8(`\ufeff${SRT}`)],
    ["UTF-16 little endian", utf16(SRT, false)],
    ["UTF-16 big endian", utf16(SRT, true)],
  ])("%s imports", (_name, bytes) => {
    const text = decodeSubtitleBytes(bytes);
    expect(text.ok).toBe(true);
    if (!text.ok) return;
    expect(cues(text.value).map((c) => c.text)).toEqual(["Héllo there", "שלום"]);
  });

  it.each([
    // "Héllo" in Latin-1: é is the lone byte E9.
    ["Latin-1 is refused", Uint8Array.from([0x48, 0xe9, 0x6c, 0x6c, 0x6f]), SUBTITLE_NOT_UTF8],
    ["one byte over 5 MB is refused", new Uint8Array(SUBTITLE_MAX_BYTES + 1).fill(0x20), SUBTITLE_TOO_LARGE],
  ])("%s", (_name, bytes, message) => {
    expect(decodeSubtitleBytes(bytes)).toEqual({ ok: false, message });
  });

  it("a file of exactly 5 MB imports", () => {
    const bytes = new Uint8Array(SUBTITLE_MAX_BYTES).fill(0x20);
    bytes.set(utf8(SRT));
    const text = decodeSubtitleBytes(bytes);
    expect(SUBTITLE_MAX_BYTES).toBe(5_242_880);
    expect(text.ok && cues(text.value).length).toBe(2);
  });
});

describe("parsing cues", () => {
  it.each([
    // name, file text, format, cues as [start, end, text]
    [
      "SRT",
      SRT,
      "srt",
      [
        [1000, 2500, "Héllo there"],
        [3000, 4000, "שלום"],
      ],
    ],
    [
      "Windows line ends",
      SRT.replace(/\n/g, "\r\n"),
      "srt",
      [
        [1000, 2500, "Héllo there"],
        [3000, 4000, "שלום"],
      ],
    ],
    [
      "WebVTT with a header, NOTE, STYLE, REGION, settings and short times",
      "WEBVTT - title\n\nNOTE a note\n--> not a cue\n\nSTYLE\n::cue { color: red }\n\nREGION\nid:r\n\n" +
        "intro\n01:02.5 --> 01:03.25 align:start\nfirst\n\n1:00:00.000 --> 1:00:01.000\nlater",
      "vtt",
      [
        [62_500, 63_250, "first"],
        [3_600_000, 3_601_000, "later"],
      ],
    ],
    [
      "lines are joined with spaces",
      "1\n00:00:01,000 --> 00:00:02,000\none\n two \n",
      "srt",
      [[1000, 2000, "one two"]],
    ],
    [
      "tags, override codes and inline times go",
      "1\n00:00:01,000 --> 00:00:02,000\n{\\an8}<i>one</i> <00:00:01.500><c.x>two</c>\n",
      "srt",
      [[1000, 2000, "one two"]],
    ],
    [
      "empty cues are dropped",
      "1\n00:00:01,000 --> 00:00:02,000\n<b></b>\n\n2\n00:00:03,000 --> 00:00:04,000\nx",
      "srt",
      [[3000, 4000, "x"]],
    ],
    [
      "a cue ending after the next one's start is cut there",
      "1\n00:00:01,000 --> 00:00:05,000\nfirst\n\n2\n00:00:03,000 --> 00:00:04,000\nsecond",
      "srt",
      [
        [1000, 3000, "first"],
        [3000, 4000, "second"],
      ],
    ],
    [
      "cues are sorted",
      "2\n00:00:03,000 --> 00:00:04,000\nsecond\n\n1\n00:00:01,000 --> 00:00:02,000\nfirst",
      "srt",
      [
        [1000, 2000, "first"],
        [3000, 4000, "second"],
      ],
    ],
    ["a cue lasts at least 1 ms", "1\n00:00:02,000 --> 00:00:01,000\nback", "srt", [[2000, 2001, "back"]]],
    [
      "a cue starting with the next lasts 1 ms",
      "1\n00:00:01,000 --> 00:00:02,000\na\n\n2\n00:00:01,000 --> 00:00:02,000\nb",
      "srt",
      [
        [1000, 1001, "a"],
        [1000, 2000, "b"],
      ],
    ],
  ] as const)("%s", (_name, text, format, expected) => {
    const parsed = parseSubtitles(text);
    expect(parsed.ok && parsed.value.format).toBe(format);
    expect(parsed.ok && parsed.value.cues.map((c) => [c.startMs, c.endMs, c.text])).toEqual(expected);
  });

  it.each([
    ["nothing", ""],
    ["no time lines", "hello\n\nworld"],
    ["only empty cues", "1\n00:00:01,000 --> 00:00:02,000\n<i> </i>"],
  ])("no cue in %s", (_name, text) => {
    expect(parseSubtitles(text)).toEqual({ ok: false, message: SUBTITLE_NO_CUES });
  });

  it.each([
    // line, text
    ["Tom &amp; Jerry &LT;3 &Quot;hi&quot; &apos;x&apos;", "Tom & Jerry <3 \"hi\" 'x'"],
    ["a&nbsp;b", "a\u00a0b"],
    ["&lt;b&gt;kept&lt;/b&gt;", "<b>kept</b>"],
    ["&#72;&#x69;&#X21;", "Hi!"],
    ["&#x1F600;", "\u{1f600}"],
    ["&unknown; &amp", "&unknown; &amp"],
    ["\u200fמימין\u200e &rlm;x&LRM;", "מימין x"],
    // Entities that name no character read as the replacement character rather than failing the file.
    ["a&#0;b", "a\ufffdb"],
    ["&#xD800;", "\ufffd"],
    ["&#xdfff;", "\ufffd"],
    ["&#1114112;", "\ufffd"],
    ["&#x110000;", "\ufffd"],
    ["&#99999999999999999999999;", "\ufffd"],
    ["&#1114111;", "\u{10ffff}"],
  ])("entities: %s", (line, text) => {
    expect(cueText([line])).toBe(text);
  });
});

// The patterns the parser once searched with, as the rules they state; kept here as the reference its
// linear reading must agree with.
const referenceTime = (text: string): number | null => {
  const m = /(?:(\d+):)?(\d{1,2}):(\d{2})[,.](\d{1,3})/.exec(text);
  if (m === null) return null;
  const [, h, min, sec, ms] = m;
  return (Number(h ?? 0) * 60 + Number(min)) * 60_000 + Number(sec) * 1000 + Number(ms.padEnd(3, "0"));
};
const referenceTagsOut = (line: string) => line.replace(/\{\\[^}]*\}/g, "").replace(/<[^>]*>/g, "");

/** A small seeded generator, so a failing case is the same on every run. */
function texts(alphabet: string, count: number, longest: number, seed: number): string[] {
  let state = seed;
  const next = () => (state = (state * 1103515245 + 12345) % 2 ** 31) / 2 ** 31;
  return Array.from({ length: count }, () =>
    Array.from({ length: Math.floor(next() * longest) }, () => alphabet[Math.floor(next() * alphabet.length)]).join(""),
  );
}

describe("hostile subtitle files", () => {
  it("reads every time as the time pattern does", () => {
    for (const left of [...texts("0123456789::,.x ", 3000, 18, 7), "1234:56,7", "12:34:56.7", "9:05,5", "x1:02,3"]) {
      const parsed = parseSubtitles(`1\n${left} --> 00:00:09,000\nword\n`);
      const expected = referenceTime(left);
      if (expected === null) expect(parsed.ok, left).toBe(false);
      else expect(parsed.ok && parsed.value.cues[0].startMs, left).toBe(expected);
    }
  });

  it("takes out style codes and tags as their patterns do", () => {
    for (const line of texts("{\\}<>ab ", 3000, 16, 11)) {
      expect(cueText([line]), line).toBe(referenceTagsOut(line).trim());
    }
  });

  // Each of these once took hours at this size, on the studio's main thread.
  const FIVE_MB = SUBTITLE_MAX_BYTES;
  const bytes = (text: string) => new TextEncoder().encode(text).length;
  const fill = (head: string, unit: string, tail: string) =>
    head + unit.repeat(Math.floor((FIVE_MB - bytes(head) - bytes(tail)) / bytes(unit))) + tail;
  it.each([
    ["a run of digits before the arrow", fill("1\n", "0", " --> 00:00:02,000\nx\n"), false],
    ["a run of digits after the arrow", fill("1\n00:00:01,000 --> ", "0", "\nx\n"), false],
    ["digits and colons", fill("1\n", "0:", "00:01,000 --> 00:00:02,000\nx\n"), true],
    ["unclosed tags", fill("1\n00:00:01,000 --> 00:00:02,000\n", "<", "\n"), true],
    ["unclosed style codes", fill("1\n00:00:01,000 --> 00:00:02,000\n", "{\\", "x\n"), true],
    ["lines of no-break spaces", fill("", "\n\u00a0", "\n"), false],
    ["entity starts", fill("1\n00:00:01,000 --> 00:00:02,000\n", "&#x", "y\n"), true],
  ])(
    "a 5 MB file of %s imports or is refused",
    (_name, text, imports) => {
      expect(bytes(text)).toBeLessThanOrEqual(FIVE_MB);
      const parsed = parseSubtitles(text);
      expect(parsed.ok).toBe(imports);
    },
    60_000,
  );
});

describe("imported cues to transcript words", () => {
  it("spreads words over the cue by length + 1 and marks each cue's first word", () => {
    const result = cuesToWords(
      [
        { startMs: 1000, endMs: 2000, text: "a bbb" },
        { startMs: 2000, endMs: 2600, text: "cc" },
      ],
      10_000,
    );
    expect(result).toEqual({
      ok: true,
      value: {
        words: [
          { s: 1000, e: 1333, w: "a", c: 1 },
          { s: 1333, e: 2000, w: "bbb" },
          { s: 2000, e: 2600, w: "cc", c: 1 },
        ],
        leftOut: 0,
      },
    });
  });

  it("keeps every word at least 1 ms", () => {
    expect(spreadWords(["a", "b", "c"], 0, 1).map((w) => w.e - w.s)).toEqual([1, 1, 1]);
  });

  it.each([
    // cues' starts, source end, left out, sentence
    [[0, 5000, 6000], 5000, 2, "2 captions start after the end of Demo and were left out."],
    [[0, 4999, 6000], 5000, 1, "1 caption starts after the end of Demo and was left out."],
    [[0, 4999], 5000, 0, null],
  ])("cues at %j in a %d ms source", (starts, end, leftOut, sentence) => {
    const result = cuesToWords(
      starts.map((s) => ({ startMs: s, endMs: s + 500, text: "w" })),
      end,
    );
    expect(result.ok && result.value.leftOut).toBe(leftOut);
    if (sentence !== null) expect(leftOutText(leftOut, "Demo")).toBe(sentence);
  });

  it("names the video when the source has no name, and refuses a file that starts after the end", () => {
    expect(leftOutText(3, "")).toBe("3 captions start after the end of the video and were left out.");
    expect(cuesToWords([{ startMs: 5000, endMs: 6000, text: "late" }], 5000)).toEqual({
      ok: false,
      message: SUBTITLE_ALL_AFTER_END,
    });
  });
});

describe("writing subtitle files", () => {
  const captions = [
    { startMs: 1500, endMs: 3250, lines: ["Hello there,", "friend."], rtl: false },
    { startMs: 4000, endMs: 5000, lines: ["שלום"], rtl: true },
    { startMs: 7_201_000, endMs: 7_202_345, lines: ["Late"], rtl: false },
  ];

  it("SRT", () => {
    expect(writeSrt(captions, 500)).toBe(
      "1\n00:00:01,000 --> 00:00:02,750\nHello there,\nfriend.\n\n" +
        "2\n00:00:03,500 --> 00:00:04,500\n\u200fשלום\n\n" +
        "3\n02:00:00,500 --> 02:00:01,845\nLate\n",
    );
  });

  it("WebVTT", () => {
    expect(writeVtt(captions, 500)).toBe(
      "WEBVTT\n\n" +
        "00:00:01.000 --> 00:00:02.750\nHello there,\nfriend.\n\n" +
        "00:00:03.500 --> 00:00:04.500\n\u200fשלום\n\n" +
        "02:00:00.500 --> 02:00:01.845\nLate\n",
    );
  });

  it("WebVTT escapes what a player would read as an entity, a tag or an arrow; SRT keeps the text", () => {
    const marked = [{ startMs: 500, endMs: 1500, lines: ["& entities <ok>", "a --> b"], rtl: false }];
    expect(writeVtt(marked, 500)).toBe(
      "WEBVTT\n\n00:00:00.000 --> 00:00:01.000\n&amp; entities &lt;ok&gt;\na --&gt; b\n",
    );
    expect(writeSrt(marked, 500)).toBe("1\n00:00:00,000 --> 00:00:01,000\n& entities <ok>\na --> b\n");
  });

  it("times count from the in point at the project's speed and never go negative", () => {
    const early = [{ startMs: 0, endMs: 3000, lines: ["x"], rtl: false }];
    expect(writeSrt(early, 1000, 2)).toBe("1\n00:00:00,000 --> 00:00:01,000\nx\n");
  });

  it("plain text joins captions into paragraphs, a new one after more than 2000 ms", () => {
    const text = [
      { startMs: 0, endMs: 1000, lines: ["One", "two."], rtl: false },
      { startMs: 3000, endMs: 4000, lines: ["Three."], rtl: false },
      { startMs: 6001, endMs: 7000, lines: ["Four."], rtl: true },
    ];
    expect(writePlainText(text, 0)).toBe("One two. Three.\n\nFour.\n");
  });

  it("writes nothing but the header without captions", () => {
    expect([writeSrt([], 0), writeVtt([], 0), writePlainText([], 0)]).toEqual(["", "WEBVTT\n", ""]);
  });
});
