import { describe, expect, it } from "vitest";

import { SUBTITLE_MAX_BYTES, SUBTITLE_NOT_UTF8, SUBTITLE_TOO_LARGE } from "../../../assets/model/subtitles";
import type { Transcript, TranscriptFiles } from "../../../assets/model/transcripts";
import {
  importSubtitles,
  SUBTITLE_SAVE_FAILED,
  SUBTITLE_UNREADABLE,
  subtitleText,
  transcriptFromSubtitles,
} from "../../../assets/studio/video/subtitleImport";
import { importTarget } from "../../../assets/studio/video/CaptionsPanel";
import { clip, REC, withLanes } from "./fixtures";

const utf8 = (text: string) => new TextEncoder().encode(text);
const source = { id: REC, name: "Demo", durationMs: 10_000 };
const srt = (...cues: [string, string, string][]) =>
  cues.map(([from, to, text], i) => `${i + 1}\n${from} --> ${to}\n${text}\n`).join("\n");

describe("a subtitle file as a source's transcript", () => {
  it("spreads each cue's words over it, marks cue starts and records where it came from", () => {
    const made = transcriptFromSubtitles(utf8(srt(["00:00:01,000", "00:00:02,000", "Hi there"])), "a.srt", source, 7);
    expect(made).toEqual({
      ok: true,
      notice: null,
      transcript: {
        version: 1,
        sourceId: REC,
        language: "",
        createdAt: 7,
        words: [
          { s: 1000, e: 1333, w: "Hi", c: 1 },
          { s: 1333, e: 2000, w: "there" },
        ],
        origin: { kind: "import", name: "a.srt", format: "srt" },
      },
    });
  });

  it.each([
    ["one cue after the end", 1, "1 caption starts after the end of Demo and was left out."],
    ["two cues after the end", 2, "2 captions start after the end of Demo and were left out."],
  ])("%s is left out and counted", (_, count, sentence) => {
    const late = Array.from({ length: count }, (_, i): [string, string, string] => [
      `00:00:1${i}.000`,
      `00:00:1${i}.500`,
      "late",
    ]);
    const made = transcriptFromSubtitles(
      utf8(srt(["00:00:01,000", "00:00:02,000", "kept"], ...late)),
      "a.srt",
      source,
      0,
    );
    expect(made.ok && made.notice).toBe(sentence);
    expect(made.ok && made.transcript.words.map((w) => w.w)).toEqual(["kept"]);
  });

  it("an unnamed source is called the video", () => {
    const made = transcriptFromSubtitles(
      utf8(srt(["00:00:01,000", "00:00:02,000", "kept"], ["00:00:20,000", "00:00:21,000", "late"])),
      "a.srt",
      { ...source, name: "" },
      0,
    );
    expect(made.ok && made.notice).toBe("1 caption starts after the end of the video and was left out.");
  });

  it("a Latin-1 file is refused with the UTF-8 sentence", () => {
    const latin1 = new Uint8Array([...utf8("1\n00:00:01,000 --> 00:00:02,000\nCaf"), 0xe9, 0x0a]);
    expect(transcriptFromSubtitles(latin1, "a.srt", source, 0)).toEqual({ ok: false, message: SUBTITLE_NOT_UTF8 });
  });
});

describe("importing a picked subtitle file", () => {
  // A captures folder that keeps what is committed; `failWrites` refuses every write.
  function folder(failWrites = false) {
    const saved = new Map<string, string>();
    let partial = "";
    const io: TranscriptFiles = {
      write: (name, mode, body) => {
        if (failWrites) return Promise.reject(new Error("no folder"));
        if (mode === "commit") saved.set(name, partial);
        else partial = (mode === "create" ? "" : partial) + new TextDecoder().decode(body);
        return Promise.resolve();
      },
      stat: (name) => Promise.resolve(saved.has(name) ? 1 : null),
      copy: () => Promise.resolve(),
      trash: () => Promise.resolve(),
    };
    return { saved, io };
  }
  const good = utf8(srt(["00:00:01,000", "00:00:02,000", "Hello"]));
  // Exactly the limit: the cue padded out with trailing blank lines.
  const atLimit = new Uint8Array(SUBTITLE_MAX_BYTES).fill(0x0a);
  atLimit.set(good);

  it.each([
    ["exactly 5,242,880 bytes", atLimit, SUBTITLE_MAX_BYTES, null],
    ["one byte more", atLimit, SUBTITLE_MAX_BYTES + 1, SUBTITLE_TOO_LARGE],
  ])("%s: %s", async (_, bytes, size, refusal) => {
    const f = folder();
    let read = false;
    const outcome = await importSubtitles(
      {
        files: f.io,
        read: () => {
          read = true;
          return Promise.resolve(bytes);
        },
        now: () => 1,
      },
      "rec-1",
      { name: "talk.srt", bytes: size },
      source,
    );
    if (refusal === null) {
      expect(outcome.ok).toBe(true);
      const stored = JSON.parse(f.saved.get(`rec-1.transcript-${REC}.json`)!) as Transcript;
      expect(stored.words[0].w).toBe("Hello");
    } else {
      expect(outcome).toEqual({ ok: false, message: refusal });
      // Refused by its size alone: the file is not read.
      expect(read).toBe(false);
    }
  });

  it.each([
    ["a file that cannot be read", () => Promise.reject(new Error("gone")), false, SUBTITLE_UNREADABLE],
    ["a captures folder that refuses the write", () => Promise.resolve(good), true, SUBTITLE_SAVE_FAILED],
  ])("%s gives its sentence", async (_, read, failWrites, message) => {
    const f = folder(failWrites);
    const outcome = await importSubtitles(
      { files: f.io, read, now: () => 1 },
      "rec-1",
      { name: "a.srt", bytes: 10 },
      source,
    );
    expect(outcome).toEqual({ ok: false, message });
    expect(f.saved.size).toBe(0);
  });
});

describe("the file's source and the saved subtitle files", () => {
  const doc = withLanes(10_000, [
    [
      clip({ id: "a", startMs: 0, durationMs: 4000 }),
      clip({ id: "b", startMs: 4000, durationMs: 6000, offsetMs: 6000 }),
    ],
  ]);
  const transcripts = {
    [REC]: {
      imported: true,
      language: "",
      words: [
        { s: 1000, e: 1500, w: "Hello", c: 1 as const },
        { s: 7000, e: 8000, w: "again", c: 1 as const },
      ],
    },
  };

  it("imports for the selected footage clip's source, else the recording", () => {
    expect(importTarget({ ...doc, selectedClipId: null }).id).toBe(REC);
    expect(importTarget({ ...doc, selectedClipId: "b" }).durationMs).toBe(doc.sources[REC].durationMs);
  });

  it("writes the edit's captions as SRT, WebVTT and plain text in the exported video's times", () => {
    expect(subtitleText(doc, transcripts, "srt")).toBe(
      "1\n00:00:01,000 --> 00:00:01,500\nHello\n\n2\n00:00:05,000 --> 00:00:06,000\nagain\n",
    );
    expect(subtitleText(doc, transcripts, "vtt")).toBe(
      "WEBVTT\n\n00:00:01.000 --> 00:00:01.500\nHello\n\n00:00:05.000 --> 00:00:06.000\nagain\n",
    );
    // 3.5 s between the two captions: a new paragraph.
    expect(subtitleText(doc, transcripts, "txt")).toBe("Hello\n\nagain\n");
    expect(subtitleText({ ...doc, trimStartMs: 500 }, transcripts, "srt").split("\n")[1]).toBe(
      "00:00:00,500 --> 00:00:01,000",
    );
  });

  it("puts U+200F before each right-to-left line", () => {
    const hebrew = {
      [REC]: { imported: true, language: "he", words: [{ s: 1000, e: 1500, w: "שלום", c: 1 as const }] },
    };
    expect(subtitleText(doc, hebrew, "srt")).toBe("1\n00:00:01,000 --> 00:00:01,500\n\u200fשלום\n");
  });
});
