import { describe, expect, it } from "vitest";

import {
  correctWords,
  normaliseWords,
  readTranscript,
  saveTranscript,
  transcriptFileName,
  type Transcript,
  type TranscriptFiles,
} from "../../assets/model/transcripts";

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

describe("saving a transcript over the old one", () => {
  const oldOne: Transcript = {
    version: 1,
    sourceId: "rec",
    language: "en",
    createdAt: 1,
    words: [{ s: 0, e: 400, w: "typed" }],
  };
  const newOne: Transcript = { ...oldOne, createdAt: 2, words: [{ s: 0, e: 400, w: "heard" }] };
  const name = "rec-1.transcript-rec.json";

  // A captures folder that behaves like the media commands: writes build "<name>.partial", commit
  // renames it over the file, the Trash takes files away. `failOn` makes one step fail.
  // `dieAfter` ends the program after that many steps: every later one fails, as nothing more runs.
  function folder(failOn: string | null, bigWords = 0, dieAfter = Infinity) {
    const files = new Map<string, string>([[name, JSON.stringify(oldOne)]]);
    const trashed: string[] = [];
    const steps: string[] = [];
    const decode = (b: Uint8Array) => new TextDecoder().decode(b);
    const dead = () => steps.length > dieAfter;
    const io: TranscriptFiles = {
      stat: (file) => {
        steps.push("stat");
        if (dead()) return Promise.reject(new Error("ended"));
        return Promise.resolve(files.has(file) ? files.get(file)!.length : null);
      },
      copy: (from, to) => {
        steps.push("copy");
        if (dead() || failOn === "copy") return Promise.reject(new Error("disk full"));
        if (!files.has(from) || files.has(to)) return Promise.reject(new Error("no file, or taken"));
        files.set(to, files.get(from)!);
        return Promise.resolve();
      },
      write: (file, mode, body) => {
        steps.push(mode);
        if (dead() || mode === failOn) return Promise.reject(new Error("disk full"));
        const partial = `${file}.partial`;
        if (mode === "create") files.set(partial, decode(body));
        else if (mode === "append") files.set(partial, (files.get(partial) ?? "") + decode(body));
        else {
          files.set(file, files.get(partial) ?? "");
          files.delete(partial);
        }
        return Promise.resolve();
      },
      trash: (names) => {
        steps.push("trash");
        if (dead() || failOn === "trash") return Promise.reject(new Error("no Trash"));
        for (const n of names) {
          if (files.has(n)) trashed.push(files.get(n)!);
          files.delete(n);
        }
        return Promise.resolve();
      },
    };
    const transcript =
      bigWords > 0
        ? { ...newOne, words: Array.from({ length: bigWords }, (_, i) => ({ s: i, e: i + 1, w: "word" })) }
        : newOne;
    return { files, trashed, steps, io, transcript };
  }

  it("writes the new file whole before the old one goes to the Trash, then gives it the name", async () => {
    const f = folder(null);
    expect(await saveTranscript(f.io, "rec-1", f.transcript)).toBe(true);
    expect(f.steps).toEqual(["create", "stat", "trash", "copy", "trash", "commit"]);
    expect(JSON.parse(f.files.get(name)!)).toEqual(newOne);
    expect(f.trashed.map((t) => JSON.parse(t) as Transcript)).toEqual([oldOne]);
    expect([...f.files.keys()]).toEqual([name]);
  });

  it("the first transcript of a source has nothing to put in the Trash", async () => {
    const f = folder(null);
    f.files.clear();
    expect(await saveTranscript(f.io, "rec-1", f.transcript)).toBe(true);
    expect(f.steps).toEqual(["create", "stat", "commit"]);
    expect(JSON.parse(f.files.get(name)!)).toEqual(newOne);
  });

  it("the program ending at any step leaves the recording a whole transcript, old or new", async () => {
    for (let step = 0; step < 6; step++) {
      const f = folder(null, 0, step);
      await saveTranscript(f.io, "rec-1", f.transcript);
      // The next start sweeps what was being written.
      for (const file of [...f.files.keys()]) if (file.endsWith(".partial")) f.files.delete(file);
      const left = f.files.get(name);
      expect(left, `ended after step ${step}`).toBeDefined();
      expect([oldOne, newOne]).toContainEqual(JSON.parse(left!));
      // A copy left by the interrupted save does not stop the next one.
      const again = folder(null);
      for (const [file, text] of f.files) again.files.set(file, text);
      expect(await saveTranscript(again.io, "rec-1", again.transcript), `saving after step ${step}`).toBe(true);
      expect(JSON.parse(again.files.get(name)!)).toEqual(newOne);
    }
  });

  it("streams a large transcript in appended pieces and keeps every byte", async () => {
    const f = folder(null, 60_000);
    expect(await saveTranscript(f.io, "rec-1", f.transcript)).toBe(true);
    expect(f.steps.filter((s) => s === "append").length).toBeGreaterThan(0);
    expect(f.files.get(name)).toBe(JSON.stringify(f.transcript));
  });

  it.each([["create"], ["append"], ["copy"], ["trash"]])(
    "a failed %s reports failure and leaves the old transcript in place",
    async (step) => {
      const f = folder(step, step === "append" ? 60_000 : 0);
      expect(await saveTranscript(f.io, "rec-1", f.transcript)).toBe(false);
      expect(JSON.parse(f.files.get(name)!)).toEqual(oldOne);
      expect(f.trashed).toEqual([]);
      expect(f.steps).not.toContain("commit");
    },
  );

  it("a failed commit reports failure", async () => {
    const f = folder("commit");
    expect(await saveTranscript(f.io, "rec-1", f.transcript)).toBe(false);
  });
});
