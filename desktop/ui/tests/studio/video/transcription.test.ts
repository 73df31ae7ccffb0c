import { describe, expect, it, vi } from "vitest";

import { transcriptFileName, type Transcript } from "../../../assets/model/transcripts";
import { isSubtitleDrop, routeVideoDrop, SUBTITLES_EVENT } from "../../../assets/studio/shell/drops";
import {
  chooseLanguage,
  correctCaption,
  jobId,
  readSupport,
  runTranscription,
  transcribePlan,
  TRANSCRIBE_TEXTS,
  type TranscribeDeps,
} from "../../../assets/studio/video/transcription";
import { clip, REC, withLanes } from "./fixtures";

const support = (extra: Record<string, unknown> = {}) => ({
  permission: "authorized",
  defaultLanguage: "en",
  languages: [
    { id: "en", name: "English", onDevice: true },
    { id: "de", name: "German", onDevice: true },
  ],
  ...extra,
});

/** The captures folder as a map of committed files, with the steps of each save in order. */
function folder() {
  const files = new Map<string, unknown>();
  const partial = new Map<string, string>();
  const steps: string[] = [];
  return {
    files,
    steps,
    io: {
      write: async (name: string, mode: "create" | "append" | "commit", body: Uint8Array) => {
        steps.push(`${mode} ${name}`);
        if (mode === "commit") files.set(name, JSON.parse(partial.get(name) ?? "null"));
        else partial.set(name, (mode === "append" ? (partial.get(name) ?? "") : "") + new TextDecoder().decode(body));
      },
      stat: async (name: string) => (files.has(name) ? 1 : null),
      copy: async (from: string, to: string) => void files.set(to, files.get(from)),
      trash: async (names: string[]) => {
        steps.push(`trash ${names.join(" ")}`);
        for (const name of names) files.delete(name);
      },
    },
  };
}

function fakeCore(answers: Record<string, unknown> = {}) {
  const store = folder();
  const progress: ((payload: unknown) => void)[] = [];
  const started: [string, string, string][] = [];
  const deps: TranscribeDeps = {
    support: vi.fn(async () => support()),
    modelBytes: async () => 150_000_000,
    fetchModel: vi.fn(async () => null),
    onModelProgress: async () => () => undefined,
    start: vi.fn(async (job: string, file: string, language: string) => {
      started.push([job, file, language]);
      // Another job's progress is not this one's.
      for (const tell of progress) tell({ job: "tx-other", doneMs: 1, totalMs: 2 });
      for (const tell of progress) tell({ job, doneMs: 500, totalMs: 1000 });
      const answer = answers[file] ?? [
        { startMs: 100, endMs: 400, text: "Hello" },
        { startMs: 400, endMs: 900, text: "there." },
      ];
      if (answer instanceof Error || (typeof answer === "object" && answer !== null && "kind" in answer)) throw answer;
      return answer;
    }),
    onProgress: async (handler) => {
      progress.push(handler);
      return () => progress.splice(progress.indexOf(handler), 1);
    },
    cancel: async () => true,
    cancelModel: async () => true,
    files: store.io,
    now: () => 1_700_000_000_000,
  };
  return { deps, store, started };
}

const twoSources = () => {
  const base = withLanes(10_000, [
    [
      clip({ id: "a", startMs: 0, durationMs: 4000 }),
      clip({ id: "b", startMs: 4000, durationMs: 4000, sourceId: "imp1", offsetMs: 0 }),
    ],
  ]);
  return {
    ...base,
    sources: {
      ...base.sources,
      imp1: { id: "imp1", kind: "import" as const, name: "interview.mov", durationMs: 4000, width: 640, height: 360 },
    },
  };
};

describe("transcribing from the editor", () => {
  it.each([
    ["nothing transcribed", [], TRANSCRIBE_TEXTS.first, [REC, "imp1"], false],
    ["the recording transcribed", [REC], TRANSCRIBE_TEXTS.newFootage, ["imp1"], false],
    ["everything transcribed", [REC, "imp1"], TRANSCRIBE_TEXTS.again, [REC, "imp1"], true],
  ])("offers the button for %s", (_name, done, label, sources, again) => {
    expect(transcribePlan(twoSources(), new Set(done))).toEqual({ label, sources, again });
  });

  it.each([
    ["the chosen listed language", support(), "de", "de"],
    ["the default when the chosen is not listed", support(), "fr", "en"],
    [
      "the first on the device when the default is not",
      support({
        defaultLanguage: "fr",
        languages: [
          { id: "it", onDevice: false },
          { id: "de", onDevice: true },
        ],
      }),
      null,
      "de",
    ],
    [
      "the default when none is on the device",
      support({ defaultLanguage: "fr", languages: [{ id: "it", onDevice: false }] }),
      null,
      "fr",
    ],
    [
      "the first listed without a default",
      support({ defaultLanguage: null, languages: [{ id: "it", onDevice: false }] }),
      null,
      "it",
    ],
  ])("chooses %s", (_name, answer, chosen, language) => {
    expect(chooseLanguage(readSupport(answer), chosen)).toBe(language);
  });

  it("names its jobs tx-<base-36 time>-<6 base-36 characters>", () => {
    expect(jobId(1_700_000_000_000, () => 0.5)).toBe(`tx-${(1_700_000_000_000).toString(36)}-iiiiii`);
    expect(jobId(Date.now())).toMatch(/^tx-[0-9a-z]+-[0-9a-z]{6}$/);
  });

  it("transcribes each source in turn from its own file, with only its job's progress, and saves each", async () => {
    const { deps, store, started } = fakeCore();
    const told: string[] = [];
    const outcome = await runTranscription(
      deps,
      twoSources,
      [REC, "imp1"],
      "de",
      {
        downloading: () => told.push("download"),
        transcribing: (_j, s, done, total) => told.push(`${s} ${done}/${total}`),
      },
      { job: null },
    );
    expect(started.map(([, file, language]) => [file, language])).toEqual([
      [`${REC}.mp4`, "de"],
      [`${REC}.video-imp1`, "de"],
    ]);
    expect(started.every(([job]) => /^tx-/.test(job))).toBe(true);
    expect(told).toEqual([`${REC} 0/0`, `${REC} 500/1000`, "imp1 0/0", "imp1 500/1000"]);
    expect(outcome).toMatchObject({ kind: "done", notice: null, noSpeech: null });
    const saved = store.files.get(transcriptFileName(REC, "imp1")) as Transcript;
    expect(saved).toMatchObject({
      version: 1,
      sourceId: "imp1",
      language: "de",
      words: [{ s: 100, e: 400, w: "Hello" }, { w: "there." }],
    });
    expect(saved.origin).toBeUndefined();
    // Each save writes the new file whole before it takes the name; a first transcript replaces nothing.
    expect(store.steps.slice(0, 2)).toEqual([
      `create ${transcriptFileName(REC, REC)}`,
      `commit ${transcriptFileName(REC, REC)}`,
    ]);
  });

  it("fetches the speech model first when it is not on the device", async () => {
    const { deps } = fakeCore();
    const fetched = vi.fn(async () => null);
    const original = deps.start.bind(deps);
    const start = vi.fn(original);
    deps.fetchModel = fetched;
    deps.start = start;
    deps.support = vi.fn(async () => support({ permission: "download" }));
    const told: string[] = [];
    await runTranscription(
      deps,
      twoSources,
      [REC],
      null,
      { downloading: (r, t) => told.push(`${r}/${t}`), transcribing: () => undefined },
      { job: null },
    );
    expect(fetched).toHaveBeenCalledTimes(1);
    expect(told[0]).toBe("0/150000000");
    expect(start).toHaveBeenCalledTimes(1);
  });

  const failures: [string, Partial<TranscribeDeps> | Record<string, unknown>, string | null][] = [
    ["an offline download", { fetch: { kind: "network", message: "offline" } }, TRANSCRIBE_TEXTS.network],
    ["a download that does not match", { fetch: { kind: "verify", message: "digest" } }, TRANSCRIBE_TEXTS.digest],
    ["a download that cannot be saved", { fetch: { kind: "io", message: "disk full" } }, TRANSCRIBE_TEXTS.space],
    ["a cancelled download", { fetch: { kind: "cancelled", message: "stopped" } }, null],
    [
      "a format the job cannot read",
      { job: { kind: "unsupported", message: "the file's format is not supported" } },
      TRANSCRIBE_TEXTS.format,
    ],
    [
      "a language the model lacks",
      { job: { kind: "unsupported", message: "xx cannot be recognised by this model" } },
      TRANSCRIBE_TEXTS.language,
    ],
    ["a cancelled job", { job: { kind: "cancelled", message: "transcription cancelled" } }, null],
    [
      "a job that stops",
      { job: { kind: "capture", message: "the on-device model could not run" } },
      TRANSCRIBE_TEXTS.stopped,
    ],
    ["a transcript that cannot be saved", { save: true }, TRANSCRIBE_TEXTS.stopped],
  ];
  it.each(failures)("%s shows its text", async (_name, arrange, text) => {
    const { deps } = fakeCore("job" in arrange ? { [`${REC}.mp4`]: arrange.job } : {});
    if ("fetch" in arrange) {
      deps.support = async () => support({ permission: "download" });
      deps.fetchModel = async () => Promise.reject(arrange.fetch);
    }
    if ("save" in arrange) deps.files = { ...deps.files, write: async () => Promise.reject(new Error("gone")) };
    const outcome = await runTranscription(
      deps,
      twoSources,
      [REC],
      null,
      { downloading: () => undefined, transcribing: () => undefined },
      { job: null },
    );
    expect(outcome.kind === "failed" ? outcome.message : null).toBe(text);
    if (text === null) expect(outcome.kind).toBe("cancelled");
  });

  it.each([
    ["no speech at all", [], "No speech recognised in Recording", null],
    [
      "speech only in a part cut away",
      [{ startMs: 9_000, endMs: 9_500, text: "later" }],
      null,
      TRANSCRIBE_TEXTS.nothingKept,
    ],
  ])("tells of %s", async (_name, segments, noSpeech, notice) => {
    const { deps } = fakeCore({ [`${REC}.mp4`]: segments });
    const doc = withLanes(10_000, [[clip({ id: "a", startMs: 0, durationMs: 4000 })]]);
    const outcome = await runTranscription(
      deps,
      () => doc,
      [REC],
      null,
      { downloading: () => undefined, transcribing: () => undefined },
      { job: null },
    );
    expect(outcome).toMatchObject({ kind: "done", noSpeech, notice });
  });
});

describe("an edit made while a run goes", () => {
  // Speech at 5–5.5 s of the recording; the run starts with one edit and the person changes it before
  // the job answers: the kept part is the one at the end.
  const whole = withLanes(10_000, [[clip({ id: "a", startMs: 0, durationMs: 10_000 })]]);
  const cut = withLanes(10_000, [[clip({ id: "a", startMs: 0, durationMs: 4000 })]]);
  it.each([
    ["the words cut away meanwhile", whole, cut, TRANSCRIBE_TEXTS.nothingKept],
    ["the words brought back meanwhile", cut, whole, null],
  ])("%s", async (_name, before, after, notice) => {
    const { deps } = fakeCore({ [`${REC}.mp4`]: [{ startMs: 5_000, endMs: 5_500, text: "kept?" }] });
    let doc = before;
    const answer = deps.start.bind(deps);
    deps.start = async (job, file, language) => {
      doc = after;
      return answer(job, file, language);
    };
    const outcome = await runTranscription(
      deps,
      () => doc,
      [REC],
      null,
      { downloading: () => undefined, transcribing: () => undefined },
      { job: null },
    );
    expect(outcome).toMatchObject({ kind: "done", noSpeech: null, notice });
  });
});

describe("correcting a caption line", () => {
  const stored: Transcript = {
    version: 1,
    sourceId: REC,
    language: "en",
    createdAt: 1,
    words: [
      { s: 0, e: 300, w: "Helo" },
      { s: 300, e: 900, w: "wrld." },
      { s: 2_000, e: 2_500, w: "Bye." },
    ],
  };
  const doc = withLanes(10_000, [[clip({ id: "a", startMs: 0, durationMs: 4000 })]]);

  it("replaces the caption's words with the typed ones over their time and saves the transcript", async () => {
    const { io, files } = folder();
    files.set(transcriptFileName(REC, REC), stored);
    // Spread by (length + 1): "Hello" 6 of 13 parts of the 900 ms.
    const failed = await correctCaption(
      { read: async (n) => files.get(n) ?? null, files: io },
      doc,
      0,
      " Hello world. ",
    );
    expect(failed).toBeNull();
    expect((files.get(transcriptFileName(REC, REC)) as Transcript).words).toEqual([
      { s: 0, e: 415, w: "Hello" },
      { s: 415, e: 900, w: "world." },
      { s: 2_000, e: 2_500, w: "Bye." },
    ]);
  });

  it("keeps the old transcript and says so when the save fails", async () => {
    const { io, files } = folder();
    files.set(transcriptFileName(REC, REC), stored);
    const write = async () => Promise.reject(new Error("gone"));
    const failed = await correctCaption(
      { read: async (n) => files.get(n) ?? null, files: { ...io, write } },
      doc,
      0,
      "Hello",
    );
    expect(failed).toBe(TRANSCRIBE_TEXTS.correctionFailed);
    expect(files.get(transcriptFileName(REC, REC))).toBe(stored);
  });
});

describe("files dropped on the video editor", () => {
  it.each([
    ["an .srt file", new File(["1"], "talk.srt"), "", true],
    ["a .VTT file", new File(["1"], "talk.VTT"), "", true],
    ["a video", new File(["1"], "clip.mp4"), "", false],
    ["only the address of an .srt", null, "# from a file manager\r\nfile:///home/p/My%20talk.srt\r\n", true],
    ["only the address of a video", null, "file:///home/p/clip.mp4", false],
  ])("%s goes where it belongs", (_name, file, uriList, subtitles) => {
    expect(isSubtitleDrop(file, uriList)).toBe(subtitles);
    const target = new EventTarget();
    const seen: string[] = [];
    target.addEventListener(SUBTITLES_EVENT, () => seen.push("subtitles"));
    target.addEventListener("vestrolux:file", () => seen.push("file"));
    routeVideoDrop(target, file, uriList, "vestrolux:file");
    expect(seen).toEqual(subtitles ? ["subtitles"] : file ? ["file"] : []);
  });
});
