import { afterEach, describe, expect, it, vi } from "vitest";

import { transcriptFileName } from "../../../assets/model/transcripts";
import { CaptionsPanel } from "../../../assets/studio/video/CaptionsPanel";
import type { SourceWords } from "../../../assets/studio/video/captions";
import { SUBTITLE_WAIT } from "../../../assets/studio/video/subtitleImport";
import { transcribeGuard, type TranscribeGuard } from "../../../assets/studio/video/transcribeGuard";
import { TRANSCRIBE_TEXTS } from "../../../assets/studio/video/transcription";
import { click, maybe, one, settleView, show, unmount } from "../../views/render";
import { clip, REC, withLanes } from "./fixtures";

afterEach(unmount);

// Two footage sources, both transcribed; a gap of more than 2 s makes a second paragraph in the text.
const doc = (() => {
  const base = withLanes(10_000, [
    [
      clip({ id: "a", startMs: 0, durationMs: 6000 }),
      clip({ id: "b", startMs: 6000, durationMs: 4000, sourceId: "imp1", offsetMs: 0 }),
    ],
  ]);
  return {
    ...base,
    sources: {
      ...base.sources,
      imp1: { id: "imp1", kind: "import" as const, name: "interview.mov", durationMs: 4000, width: 640, height: 360 },
    },
  };
})();
const transcripts: Record<string, SourceWords> = {
  [REC]: {
    imported: false,
    language: "en",
    words: [
      { s: 100, e: 400, w: "Hello" },
      { s: 400, e: 900, w: "there." },
      { s: 4_000, e: 4_500, w: "Later." },
    ],
  },
  imp1: { imported: false, language: "en", words: [{ s: 3_000, e: 3_400, w: "Bye." }] },
};

function panel(
  extra: {
    trash?: (names: string[]) => Promise<unknown>;
    copyText?: (text: string) => Promise<unknown>;
    guard?: TranscribeGuard;
  } = {},
) {
  const changed = vi.fn();
  const view = (
    <CaptionsPanel
      doc={doc}
      recordingId={REC}
      label="Demo"
      transcripts={transcripts}
      transcriptsChanged={changed}
      dispatch={() => undefined}
      endGesture={() => undefined}
      guard={extra.guard ?? transcribeGuard()}
      trash={extra.trash ?? (async () => undefined)}
      copyText={extra.copyText ?? (async () => undefined)}
    />
  );
  return { view, changed };
}
const notice = () => document.querySelector(".video-captions-notice")?.textContent ?? null;

describe("the Captions panel's transcript actions", () => {
  it("copies the captions of the edit as plain text, paragraphs split at gaps over 2 s", async () => {
    const copyText = vi.fn(async () => undefined);
    await show(panel({ copyText }).view);
    await click(one("button", TRANSCRIBE_TEXTS.copy));
    expect(copyText).toHaveBeenCalledWith("Hello there.\n\nLater.\n\nBye.\n");
    expect(notice()).toBeNull();
  });

  it("says so when the clipboard does not take the text", async () => {
    await show(panel({ copyText: async () => Promise.reject(new Error("no clipboard")) }).view);
    await click(one("button", TRANSCRIBE_TEXTS.copy));
    expect(notice()).toBe(TRANSCRIBE_TEXTS.copyFailed);
  });

  it("asks before deleting, and Cancel leaves the transcripts", async () => {
    const trash = vi.fn(async () => undefined);
    const { view, changed } = panel({ trash });
    await show(view);
    await click(one("button", TRANSCRIBE_TEXTS.remove));
    expect(maybe("alertdialog", TRANSCRIBE_TEXTS.removeQuestion)?.textContent).toContain(
      TRANSCRIBE_TEXTS.removeQuestion,
    );
    await click(one("button", TRANSCRIBE_TEXTS.cancel));
    expect(maybe("alertdialog", TRANSCRIBE_TEXTS.removeQuestion)).toBeNull();
    expect(trash).not.toHaveBeenCalled();
    expect(changed).not.toHaveBeenCalled();
  });

  it("moves every source's transcript file to the Trash in one move, then reads the captions again", async () => {
    const trash = vi.fn(async () => undefined);
    const { view, changed } = panel({ trash });
    await show(view);
    await click(one("button", TRANSCRIBE_TEXTS.remove));
    await click(one("button", TRANSCRIBE_TEXTS.removeConfirm));
    expect(trash).toHaveBeenCalledTimes(1);
    expect(trash).toHaveBeenCalledWith([transcriptFileName(REC, REC), transcriptFileName(REC, "imp1")]);
    expect(changed).toHaveBeenCalledTimes(1);
    expect(notice()).toBeNull();
  });

  it("tells of a transcript the Trash did not take, and keeps the captions as they were", async () => {
    const { view, changed } = panel({ trash: async () => Promise.reject({ kind: "io", message: "gone" }) });
    await show(view);
    await click(one("button", TRANSCRIBE_TEXTS.remove));
    await click(one("button", TRANSCRIBE_TEXTS.removeConfirm));
    expect(notice()).toBe(TRANSCRIBE_TEXTS.removeFailed);
    expect(TRANSCRIBE_TEXTS.removeFailed).toBe(
      "The transcript couldn’t be moved to the Trash. Check that the captures folder is available.",
    );
    expect(changed).not.toHaveBeenCalled();
  });

  it("while an assistant transcribes this recording: no deleting, and an import waits", async () => {
    const guard = transcribeGuard();
    const release = guard.claim(REC)!;
    await show(panel({ guard }).view);
    expect((one("button", TRANSCRIBE_TEXTS.remove) as HTMLButtonElement).disabled).toBe(true);
    await click(one("button", "Import .srt or .vtt…"));
    expect(notice()).toBe(SUBTITLE_WAIT);
    release();
    await settleView();
    expect((one("button", TRANSCRIBE_TEXTS.remove) as HTMLButtonElement).disabled).toBe(false);
  });
});
