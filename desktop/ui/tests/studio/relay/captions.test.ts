import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { beforeEach, describe, expect, it, vi } from "vitest";

import type { VideoDocument } from "../../../assets/model/document";
import { replacedTranscriptName, transcriptFileName } from "../../../assets/model/transcripts";
import {
  CAPTION_TEXTS,
  runTranscribe,
  SUBTITLE_TEXTS,
  subtitlesHandler,
  TRANSCRIBE_CLOSED,
  type CaptionsEditor,
  type CaptionsIo,
} from "../../../assets/studio/relay/captions";
import { SaveCanceledError } from "../../../assets/save/save";
import { openedDocument } from "../../../assets/studio/video/core";
import { reduce, type Action } from "../../../assets/studio/video";
import { transcribeGuard } from "../../../assets/studio/video/transcribeGuard";

const SRT = `1
00:00:00,500 --> 00:00:02,000
Hello there everyone

2
00:00:02,200 --> 00:00:03,500
This line is wrong

3
00:00:04,000 --> 00:00:06,000
And goodbye
`;
const FILE = transcriptFileName("rec-1", "rec-1");
const REPLACED = replacedTranscriptName("rec-1", "rec-1");

// The captures folder as a map of parsed files (a file's `.partial` holds its bytes until the commit),
// the speech model and the save behind fakes; `steps` lists the writes and moves in order.
let files: Map<string, unknown>;
let partial: Map<string, Uint8Array[]>;
let trashed: string[];
let steps: string[];
let io: CaptionsIo;
let transcribe: ReturnType<typeof vi.fn<CaptionsIo["transcribe"]>>;
let copyText: ReturnType<typeof vi.fn<CaptionsIo["copyText"]>>;
let doc: VideoDocument;
let actions: Action[];
const editor: CaptionsEditor = {
  present: () => doc,
  dispatch: (action) => {
    actions.push(action);
    doc = reduce(doc, action);
  },
  afterEdit: () => undefined,
  saved: async () => undefined,
  label: () => "Demo take",
};

beforeEach(() => {
  files = new Map();
  partial = new Map();
  trashed = [];
  steps = [];
  actions = [];
  doc = openedDocument("rec-1", 8_000, 1280, 720);
  transcribe = vi.fn<CaptionsIo["transcribe"]>(async (_file, _language, progress) => {
    progress(0.5);
    return [
      { startMs: 100, endMs: 400, text: "Spoken" },
      { startMs: 450, endMs: 900, text: "words." },
    ];
  });
  copyText = vi.fn<CaptionsIo["copyText"]>(async () => undefined);
  io = {
    read: async (name) => files.get(name) ?? null,
    write: async (name, mode, body) => {
      steps.push(`${mode} ${name}`);
      if (mode === "create") partial.set(name, [body.slice()]);
      else if (mode === "append") partial.get(name)!.push(body.slice());
      else {
        const text = (partial.get(name) ?? []).map((b) => new TextDecoder().decode(b)).join("");
        partial.delete(name);
        files.set(name, JSON.parse(text));
      }
    },
    stat: async (name) => (files.has(name) ? 1 : null),
    copy: async (from, to) => void files.set(to, files.get(from)),
    trash: async (names) => {
      steps.push(`trash ${names.join(" ")}`);
      for (const name of names) if (files.delete(name)) trashed.push(name);
    },
    support: async () => ({
      permission: "authorized",
      defaultLanguage: "en",
      languages: [
        { id: "en", onDevice: true },
        { id: "de", onDevice: true },
      ],
    }),
    transcribe,
    saveText: async (name) => `/home/person/Videos/${name}`,
    copyText,
    now: () => 1_700_000_000_000,
  };
});

const run = (request: Record<string, unknown>, progress: (f: number) => void = () => undefined) =>
  runTranscribe(editor, io, request, progress, transcribeGuard());
const failure = (request: Record<string, unknown>) =>
  run(request).then(
    () => "no failure",
    (stop: Error) => stop.message,
  );
const texts = (fields: Record<string, unknown>) =>
  ((fields.transcript as { captions: { text: string }[] }).captions ?? []).map((c) => c.text);
const imported = () => run({ import: { format: "srt", text: SRT } });

describe("transcribe requests in the studio", () => {
  it("imports a three-cue SRT into the recording's transcript and answers its captions", async () => {
    const fields = await imported();
    expect(fields.transcript).toMatchObject({ transcribed: 0, more: 0, imported: { captions: 3, pastEnd: 0 } });
    expect(texts(fields)).toStrictEqual(["Hello there everyone", "This line is wrong", "And goodbye"]);
    expect(files.get(FILE)).toMatchObject({ version: 1, sourceId: "rec-1", origin: { kind: "import", format: "srt" } });
  });

  it("imports again only with replace, which moves the old transcript to the bin", async () => {
    await imported();
    expect(await failure({ import: { format: "srt", text: SRT } })).toBe(CAPTION_TEXTS.replace);
    await run({ import: { format: "srt", text: SRT.replace("And goodbye", "So long") }, replace: true });
    expect(trashed).toStrictEqual([REPLACED]);
    expect(texts(await run({ captions: { size: "l" } }))).toContain("So long");
  });

  it.each([
    ["a replacing import", { import: { format: "srt", text: SRT.replace("And goodbye", "So long") }, replace: true }],
    ["a correction", { corrections: [{ atMs: 2_600, text: "Corrected line" }] }],
    ["transcribing again", { transcribe: "all" }],
  ])("%s writes the new transcript whole before the old one goes to the bin", async (_name, request) => {
    await imported();
    steps = [];
    await run(request);
    // The name never stands empty: a copy of the old one goes to the bin, then the new one is renamed over it.
    expect(steps).toStrictEqual([`create ${FILE}`, `trash ${REPLACED}`, `trash ${REPLACED}`, `commit ${FILE}`]);
    // A write that fails keeps the old transcript, corrections and all, where it was.
    const before = files.get(FILE);
    io.write = async (name, mode) => {
      if (mode === "create") throw new Error("disk full");
      steps.push(`${mode} ${name}`);
    };
    expect(await failure(request)).toBe(CAPTION_TEXTS.save);
    expect(files.get(FILE)).toStrictEqual(before);
  });

  it("corrects the caption on screen at a time, and keeps the correction in the transcript file", async () => {
    await imported();
    const fields = await run({ corrections: [{ atMs: 2_600, text: "Corrected line" }] });
    expect(texts(fields)).toStrictEqual(["Hello there everyone", "Corrected line", "And goodbye"]);
    const stored = files.get(FILE) as { words: { w: string; c?: number }[] };
    expect(stored.words.map((w) => w.w).join(" ")).toBe("Hello there everyone Corrected line And goodbye");
    // The cue start stays on the first corrected word, so the caption keeps its own place.
    expect(stored.words[3]).toMatchObject({ w: "Corrected", c: 1 });
  });

  it("restyles captions as one editor step, and refuses a restyle that changes nothing", async () => {
    await imported();
    await run({ captions: { enabled: true, size: "l" } });
    expect(actions).toStrictEqual([
      { type: "AGENT_STEPS", steps: [{ type: "SET_CAPTIONS", changes: { enabled: true, size: "l" } }] },
    ]);
    expect(doc.captions).toMatchObject({ enabled: true, size: "l" });
    expect(await failure({ captions: { size: "l" } })).toBe(CAPTION_TEXTS.unchanged);
  });

  it("transcribes the footage without a transcript, with progress and the language used", async () => {
    const progress: number[] = [];
    const fields = await run({ transcribe: "missing" }, (f) => progress.push(f));
    expect(transcribe).toHaveBeenCalledWith("rec-1.mp4", "en", expect.any(Function));
    expect(progress).toStrictEqual([0.5]);
    expect(fields.transcript).toMatchObject({ transcribed: 1, language: "en" });
    expect(texts(fields)).toStrictEqual(["Spoken words."]);
    expect(files.get(FILE)).toMatchObject({
      language: "en",
      words: [{ s: 100, e: 400, w: "Spoken" }, { w: "words." }],
    });
  });

  it("deletes the transcripts", async () => {
    await imported();
    const fields = await run({ deleteTranscript: true });
    expect(trashed).toStrictEqual([FILE]);
    expect(texts(fields)).toStrictEqual([]);
  });

  const refusals: [string, () => unknown, Record<string, unknown>, string][] = [
    ["transcribe missing with every clip done", imported, { transcribe: "missing" }, CAPTION_TEXTS.done],
    [
      "corrections without a transcript",
      () => undefined,
      { corrections: [{ atMs: 1, text: "x" }] },
      CAPTION_TEXTS.noTranscript,
    ],
    [
      "a correction where no caption is",
      imported,
      { corrections: [{ atMs: 7_000, text: "x" }] },
      CAPTION_TEXTS.noCaption,
    ],
    [
      "an import to a clip that is not there",
      () => undefined,
      { import: { format: "srt", text: SRT, clip: "clip-x" } },
      CAPTION_TEXTS.noClip,
    ],
    [
      "an import of no subtitles",
      () => undefined,
      { import: { format: "srt", text: "hello" } },
      CAPTION_TEXTS.notSubtitles,
    ],
    [
      "an import whose cues all start after the video",
      () => undefined,
      { import: { format: "srt", text: "1\n00:00:09,000 --> 00:00:10,000\nLate\n" } },
      CAPTION_TEXTS.pastEnd,
    ],
    [
      "a language this computer does not recognise",
      () => undefined,
      { transcribe: "missing", language: "fr" },
      CAPTION_TEXTS.language,
    ],
    [
      "a speech model not downloaded yet",
      () => (io.support = async () => ({ permission: "download", languages: [] })),
      { transcribe: "missing" },
      CAPTION_TEXTS.download,
    ],
    [
      "a video format the transcriber cannot read",
      () =>
        transcribe.mockRejectedValueOnce({
          kind: "unsupported",
          message: "this video's format cannot be transcribed",
        }),
      { transcribe: "missing" },
      CAPTION_TEXTS.format,
    ],
    [
      "a cancelled transcription",
      () => transcribe.mockRejectedValueOnce({ kind: "cancelled", message: "transcription cancelled" }),
      { transcribe: "missing" },
      CAPTION_TEXTS.cancelled,
    ],
    [
      "a transcript that cannot be saved",
      () => (io.write = async () => Promise.reject(new Error("disk"))),
      { import: { format: "srt", text: SRT } },
      CAPTION_TEXTS.save,
    ],
  ];
  it.each(refusals)("%s is refused with its text", async (_name, arrange, request, text) => {
    await arrange();
    expect(await failure(request)).toBe(text);
  });

  it("the save text names the Trash", () =>
    expect(CAPTION_TEXTS.save).toBe(
      "The transcript could not be saved or moved to the Trash. Check that the captures folder is available.",
    ));
});

describe("subtitle requests in the studio", () => {
  const ask = (subtitles: Record<string, unknown>) =>
    new Promise<Record<string, unknown>>((resolve) => subtitlesHandler(editor, io)({ jobId: "j", subtitles }, resolve));

  it("saves the captions as SRT in the export folder under the export's name, with their size", async () => {
    await imported();
    await run({ corrections: [{ atMs: 2_600, text: "Corrected line" }] });
    let written = "";
    io.saveText = async (name, bytes) => {
      written = new TextDecoder().decode(bytes);
      return `/home/person/Videos/${name}`;
    };
    const answer = await ask({ format: "srt", to: "file" });
    expect(answer).toStrictEqual({
      subtitles: {
        path: "/home/person/Videos/demo-take.srt",
        name: "demo-take.srt",
        bytes: new TextEncoder().encode(written).byteLength,
        captions: 3,
      },
    });
    expect(written).toContain("2\n00:00:02,200 --> 00:00:03,500\nCorrected line\n");
  });

  it("copies the plain text to the clipboard", async () => {
    await imported();
    expect(await ask({ format: "txt", to: "clipboard" })).toStrictEqual({ subtitles: { captions: 3 } });
    expect(copyText).toHaveBeenCalledWith("Hello there everyone This line is wrong And goodbye\n");
  });

  const cases: [string, () => unknown, string][] = [
    ["no transcript", () => undefined, SUBTITLE_TEXTS.none],
    ["a closed save panel", () => (io.saveText = () => Promise.reject(new SaveCanceledError())), SUBTITLE_TEXTS.panel],
    ["a failed save", () => (io.saveText = () => Promise.reject(new Error("no room"))), SUBTITLE_TEXTS.failed],
  ];
  it.each(cases)("%s answers its text", async (name, arrange, error) => {
    if (name !== "no transcript") await imported();
    arrange();
    expect(await ask({ format: "srt", to: "file" })).toStrictEqual({ error });
  });
});

describe("the captions texts", () => {
  it("are all known to the bridge, which passes on no other sentence", () => {
    const file = resolve(import.meta.dirname, "../../../../src/ai_bridge/fence/worker_messages.json");
    const known = (JSON.parse(readFileSync(file, "utf8")) as { messages: unknown[] }).messages;
    const texts = [...Object.values(CAPTION_TEXTS), ...Object.values(SUBTITLE_TEXTS), TRANSCRIBE_CLOSED];
    expect(texts.filter((text) => !known.includes(text))).toStrictEqual([]);
  });
});
