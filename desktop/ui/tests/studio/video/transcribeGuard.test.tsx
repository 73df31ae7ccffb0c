import { afterEach, describe, expect, it, vi } from "vitest";

import { transcriptFileName } from "../../../assets/model/transcripts";
import { CAPTION_TEXTS, runTranscribe, type CaptionsIo } from "../../../assets/studio/relay/captions";
import { openedDocument } from "../../../assets/studio/video/core";
import { CaptionsPanel } from "../../../assets/studio/video/CaptionsPanel";
import { SUBTITLES_EVENT } from "../../../assets/studio/shell/drops";
import { SUBTITLE_WAIT } from "../../../assets/studio/video/subtitleImport";
import { TranscribePanel } from "../../../assets/studio/video/TranscribePanel";
import { transcribeGuard } from "../../../assets/studio/video/transcribeGuard";
import { TRANSCRIBE_TEXTS, type TranscribeDeps } from "../../../assets/studio/video/transcription";
import { installFakeCore, removeFakeCore } from "../../capture/fakeCore";
import { click, one, settleView, show, unmount } from "../../views/render";

afterEach(() => {
  unmount();
  removeFakeCore();
});

describe("the transcription guard", () => {
  it("holds each recording for one run at a time, and tells its listeners", () => {
    const guard = transcribeGuard();
    const told = vi.fn();
    guard.subscribe(told);
    const first = guard.claim("rec-a");
    expect(first).not.toBeNull();
    expect(guard.claim("rec-a")).toBeNull();
    // Another recording is not held by this one's run.
    const other = guard.claim("rec-b");
    expect(other).not.toBeNull();
    first!();
    expect(guard.busy("rec-a")).toBe(false);
    const second = guard.claim("rec-a");
    // A late second release of the first run leaves the second run's claim alone.
    first!();
    expect(guard.busy("rec-a")).toBe(true);
    second!();
    other!();
    expect([guard.busy("rec-a"), guard.busy("rec-b")]).toEqual([false, false]);
    expect(told).toHaveBeenCalledTimes(6);
  });
});

// The recording as the assistant's run sees it, its transcripts in a map, and a speech job that answers
// only when the test says.
const REC = "rec-1";
const FILE = transcriptFileName(REC, REC);
function assistant() {
  let doc = openedDocument(REC, 8_000, 1280, 720);
  const files = new Map<string, unknown>();
  const partial = new Map<string, string>();
  let finish: () => void = () => undefined;
  const transcribe = vi.fn<CaptionsIo["transcribe"]>(
    () =>
      new Promise((resolve) => {
        finish = () => resolve([{ startMs: 100, endMs: 900, text: "Spoken." }]);
      }),
  );
  const io: CaptionsIo = {
    read: async (name) => files.get(name) ?? null,
    write: async (name, mode, body) => {
      const text = new TextDecoder().decode(body);
      if (mode === "commit") files.set(name, JSON.parse(partial.get(name) ?? "null"));
      else partial.set(name, (mode === "append" ? (partial.get(name) ?? "") : "") + text);
    },
    stat: async (name) => (files.has(name) ? 1 : null),
    copy: async (from, to) => void files.set(to, files.get(from)),
    trash: async (names) => void names.forEach((name) => files.delete(name)),
    support: async () => ({
      permission: "authorized",
      defaultLanguage: "en",
      languages: [{ id: "en", onDevice: true }],
    }),
    transcribe,
    saveText: async (name) => name,
    copyText: async () => undefined,
    now: () => 1_700_000_000_000,
  };
  const editor = {
    present: () => doc,
    dispatch: () => undefined,
    afterEdit: () => undefined,
    saved: async () => undefined,
    label: () => "Demo",
  };
  return { io, editor, files, transcribe, finish: () => finish(), setDoc: (d: typeof doc) => (doc = d) };
}

function panelCore() {
  let finish: () => void = () => undefined;
  const start = vi.fn<TranscribeDeps["start"]>(
    () => new Promise((resolve) => (finish = () => resolve([{ startMs: 0, endMs: 500, text: "Hi." }]))),
  );
  const deps: TranscribeDeps = {
    support: async () => ({
      permission: "authorized",
      defaultLanguage: "en",
      languages: [{ id: "en", onDevice: true }],
    }),
    modelBytes: async () => 0,
    fetchModel: async () => null,
    onModelProgress: async () => () => undefined,
    start,
    onProgress: async () => () => undefined,
    cancel: async () => true,
    cancelModel: async () => true,
    files: {
      write: async () => undefined,
      stat: async () => null,
      copy: async () => undefined,
      trash: async () => undefined,
    },
    now: () => 1_700_000_000_000,
  };
  return { deps, start, finish: () => finish() };
}

/** The transcription panel on the assistant's recording, transcribed before or not. */
async function showPanel(
  a: ReturnType<typeof assistant>,
  panel: ReturnType<typeof panelCore>,
  guard: ReturnType<typeof transcribeGuard>,
  transcribed: boolean,
) {
  await show(
    <TranscribePanel
      doc={a.editor.present()}
      transcribed={new Set(transcribed ? [REC] : [])}
      saved={() => undefined}
      running={() => undefined}
      importFile={() => undefined}
      deps={panel.deps}
      guard={guard}
    />,
  );
}

/** The panel transcribing the recording again (asked twice: the second press starts nothing). */
async function panelTranscribing(
  a: ReturnType<typeof assistant>,
  panel: ReturnType<typeof panelCore>,
  guard: ReturnType<typeof transcribeGuard>,
) {
  await showPanel(a, panel, guard, true);
  await click(one("button", TRANSCRIBE_TEXTS.again));
  await click(one("button", TRANSCRIBE_TEXTS.again));
  expect(panel.start).toHaveBeenCalledTimes(1);
}

describe("one transcription per recording across the panel and an assistant", () => {
  it("refuses the assistant's run while the panel transcribes, changing nothing, and runs it after", async () => {
    const guard = transcribeGuard();
    const a = assistant();
    const panel = panelCore();
    a.files.set(FILE, { version: 1, sourceId: REC, language: "en", createdAt: 1, words: [{ s: 0, e: 5, w: "Old" }] });
    await panelTranscribing(a, panel, guard);

    const refused = await runTranscribe(
      a.editor,
      a.io,
      { transcribe: "all", captions: { enabled: true } },
      () => 0,
      guard,
    )
      .then(() => "no failure")
      .catch((stop: Error) => stop.message);
    expect(refused).toBe(CAPTION_TEXTS.busy);
    expect(a.transcribe).not.toHaveBeenCalled();
    expect(a.files.get(FILE)).toMatchObject({ words: [{ w: "Old" }] });

    panel.finish();
    await settleView();
    const after = runTranscribe(a.editor, a.io, { transcribe: "all" }, () => 0, guard);
    await vi.waitFor(() => expect(a.transcribe).toHaveBeenCalledTimes(1));
    a.finish();
    await after;
    expect(a.files.get(FILE)).toMatchObject({ words: [{ w: "Spoken." }] });
  });

  it("holds the panel's Transcribe button while the assistant's run goes, and frees it when it ends", async () => {
    const guard = transcribeGuard();
    const a = assistant();
    const panel = panelCore();
    await showPanel(a, panel, guard, false);
    const run = runTranscribe(a.editor, a.io, { transcribe: "missing" }, () => 0, guard);
    await vi.waitFor(() => expect(a.transcribe).toHaveBeenCalledTimes(1));
    await settleView();
    const button = one("button", TRANSCRIBE_TEXTS.first) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    await click(button);
    expect(panel.start).not.toHaveBeenCalled();
    a.finish();
    await run;
    await settleView();
    expect(button.disabled).toBe(false);
    await click(button);
    expect(panel.start).toHaveBeenCalledTimes(1);
  });

  it("a failed assistant run frees the recording too", async () => {
    const guard = transcribeGuard();
    const a = assistant();
    a.transcribe.mockRejectedValueOnce({ kind: "capture", message: "the model stopped" });
    const failed = await runTranscribe(a.editor, a.io, { transcribe: "missing" }, () => 0, guard).catch(
      (stop: Error) => stop.message,
    );
    expect(failed).toBe(CAPTION_TEXTS.stopped);
    expect(guard.busy(REC)).toBe(false);
  });
});

const SRT = "1\n00:00:01,000 --> 00:00:02,000\nImported line.\n";

describe("importing and deleting transcripts while a transcription runs", () => {
  /** The assistant's request, answered as its failure text or "done". */
  const ask = (
    a: ReturnType<typeof assistant>,
    request: Record<string, unknown>,
    guard: ReturnType<typeof transcribeGuard>,
  ) =>
    runTranscribe(a.editor, a.io, request, () => 0, guard).then(
      () => "done",
      (stop: Error) => stop.message,
    );

  it("refuses the assistant's import, deletion and corrections while the panel transcribes, and takes them after", async () => {
    const guard = transcribeGuard();
    const a = assistant();
    const panel = panelCore();
    const old = { version: 1, sourceId: REC, language: "en", createdAt: 1, words: [{ s: 0, e: 5, w: "Old" }] };
    a.files.set(FILE, old);
    const writes = vi.spyOn(a.io, "write");
    const trashes = vi.spyOn(a.io, "trash");
    await panelTranscribing(a, panel, guard);

    const refused = [
      await ask(a, { import: { format: "srt", text: SRT }, replace: true }, guard),
      await ask(a, { deleteTranscript: true }, guard),
      await ask(a, { corrections: [{ atMs: 2, text: "New" }] }, guard),
    ];
    expect(refused).toEqual([CAPTION_TEXTS.busy, CAPTION_TEXTS.busy, CAPTION_TEXTS.busy]);
    expect(writes).not.toHaveBeenCalled();
    expect(trashes).not.toHaveBeenCalled();
    expect(a.files.get(FILE)).toEqual(old);
    // Restyling writes no transcript: it goes on meanwhile.
    expect(await ask(a, { captions: { enabled: true } }, guard)).toBe("done");

    panel.finish();
    await settleView();
    expect(await ask(a, { import: { format: "srt", text: SRT }, replace: true }, guard)).toBe("done");
    expect(a.files.get(FILE)).toMatchObject({ words: [{ w: "Imported" }, { w: "line." }] });
    expect(await ask(a, { deleteTranscript: true }, guard)).toBe("done");
    expect(a.files.has(FILE)).toBe(false);
    expect(guard.busy(REC)).toBe(false);
  });

  it("an assistant's import under way holds off the panel's transcription until it is written", async () => {
    const guard = transcribeGuard();
    const a = assistant();
    let written: () => void = () => undefined;
    const write = a.io.write.bind(a.io);
    a.io.write = async (name, mode, body) => {
      if (mode === "commit") await new Promise<void>((resolve) => (written = resolve));
      return write(name, mode, body);
    };
    const run = ask(a, { import: { format: "srt", text: SRT } }, guard);
    await vi.waitFor(() => expect(guard.busy(REC)).toBe(true));
    const panel = panelCore();
    await showPanel(a, panel, guard, false);
    await click(one("button", TRANSCRIBE_TEXTS.first));
    expect(panel.start).not.toHaveBeenCalled();
    written();
    expect(await run).toBe("done");
    expect(guard.busy(REC)).toBe(false);
  });
});

describe("the Captions panel's import while a transcription runs", () => {
  const transcribing = () => {
    let finish: () => void = () => undefined;
    const core = installFakeCore("studio");
    core.on("transcribe_support", () => ({
      permission: "authorized",
      defaultLanguage: "en",
      languages: [{ id: "en", onDevice: true }],
    }));
    core.on(
      "transcribe_start",
      () => new Promise((resolve) => (finish = () => resolve([{ startMs: 0, endMs: 500, text: "Hi." }]))),
    );
    return { core, finish: () => finish() };
  };
  const notice = () => document.querySelector(".video-captions-notice")?.textContent ?? null;
  const drop = async (text: string) => {
    const file = new File([text], "talk.srt");
    window.dispatchEvent(new CustomEvent(SUBTITLES_EVENT, { detail: { file, uriList: "" } }));
    await settleView();
  };
  function captionsPanel(guard: ReturnType<typeof transcribeGuard>) {
    const changed = vi.fn();
    const doc = openedDocument(REC, 8_000, 1280, 720);
    const view = (
      <CaptionsPanel
        doc={doc}
        recordingId={REC}
        label="Demo"
        transcripts={{}}
        transcriptsChanged={changed}
        dispatch={() => undefined}
        endGesture={() => undefined}
        guard={guard}
      />
    );
    return { view, changed };
  }
  const writtenFiles = (core: ReturnType<typeof installFakeCore>) =>
    core.called("media_write").map((call) => call.headers["x-name"] ?? call.args.name);

  it("refuses a file dropped while the panel itself transcribes, and imports it after", async () => {
    const { core, finish } = transcribing();
    const guard = transcribeGuard();
    const { view, changed } = captionsPanel(guard);
    await show(view);
    await settleView();
    await click(one("button", TRANSCRIBE_TEXTS.first));
    await vi.waitFor(() => expect(core.called("transcribe_start")).toHaveLength(1));
    await drop(SRT);
    await vi.waitFor(() => expect(notice()).toBe(SUBTITLE_WAIT));
    expect(writtenFiles(core)).toEqual([]);

    finish();
    await vi.waitFor(() => expect(guard.busy(REC)).toBe(false));
    const afterRun = core.called("media_write").length;
    await drop(SRT);
    await vi.waitFor(() => expect(core.called("media_write").length).toBeGreaterThan(afterRun));
    expect(notice()).not.toBe(SUBTITLE_WAIT);
    expect(changed).toHaveBeenCalled();
  });

  it("refuses a picked file when an assistant's transcription began while the dialog was open", async () => {
    const core = installFakeCore("studio");
    let answerPick: (files: unknown) => void = () => undefined;
    core.on("file_pick", () => new Promise((resolve) => (answerPick = resolve)));
    const guard = transcribeGuard();
    const { view, changed } = captionsPanel(guard);
    await show(view);
    await click(one("button", "Import .srt or .vtt…"));
    await vi.waitFor(() => expect(core.called("file_pick")).toHaveLength(1));
    const release = guard.claim(REC)!;
    answerPick([{ name: "talk.srt", path: "/tmp/talk.srt", token: "t1", bytes: SRT.length }]);
    await vi.waitFor(() => expect(notice()).toBe(SUBTITLE_WAIT));
    expect(core.called("media_write")).toHaveLength(0);
    expect(changed).not.toHaveBeenCalled();
    release();
  });
});
