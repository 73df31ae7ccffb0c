import { afterEach, describe, expect, it, vi } from "vitest";

import { transcriptFileName } from "../../../assets/model/transcripts";
import { CAPTION_TEXTS, runTranscribe, type CaptionsIo } from "../../../assets/studio/relay/captions";
import { openedDocument } from "../../../assets/studio/video/core";
import { TranscribePanel } from "../../../assets/studio/video/TranscribePanel";
import { transcribeGuard } from "../../../assets/studio/video/transcribeGuard";
import { TRANSCRIBE_TEXTS, type TranscribeDeps } from "../../../assets/studio/video/transcription";
import { click, one, settleView, show, unmount } from "../../views/render";

afterEach(unmount);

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
    files: { write: async () => undefined, trash: async () => undefined },
    now: () => 1_700_000_000_000,
  };
  return { deps, start, finish: () => finish() };
}

describe("one transcription per recording across the panel and an assistant", () => {
  it("refuses the assistant's run while the panel transcribes, changing nothing, and runs it after", async () => {
    const guard = transcribeGuard();
    const a = assistant();
    const panel = panelCore();
    a.files.set(FILE, { version: 1, sourceId: REC, language: "en", createdAt: 1, words: [{ s: 0, e: 5, w: "Old" }] });
    await show(
      <TranscribePanel
        doc={a.editor.present()}
        transcribed={new Set([REC])}
        saved={() => undefined}
        running={() => undefined}
        importFile={() => undefined}
        deps={panel.deps}
        guard={guard}
      />,
    );
    await click(one("button", TRANSCRIBE_TEXTS.again));
    await click(one("button", TRANSCRIBE_TEXTS.again));
    expect(panel.start).toHaveBeenCalledTimes(1);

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
    await show(
      <TranscribePanel
        doc={a.editor.present()}
        transcribed={new Set()}
        saved={() => undefined}
        running={() => undefined}
        importFile={() => undefined}
        deps={panel.deps}
        guard={guard}
      />,
    );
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
