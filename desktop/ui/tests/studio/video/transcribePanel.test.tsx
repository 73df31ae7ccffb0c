import { afterEach, describe, expect, it, vi } from "vitest";

import { TranscribePanel } from "../../../assets/studio/video/TranscribePanel";
import { TRANSCRIBE_TEXTS, type TranscribeDeps } from "../../../assets/studio/video/transcription";
import { transcribeGuard } from "../../../assets/studio/video/transcribeGuard";
import { all, click, maybe, one, settleView, show, unmount } from "../../views/render";
import { clip, REC, withLanes } from "./fixtures";

afterEach(unmount);

/** A core whose job answers only when the test says, telling progress through the listener it was given. */
function pendingCore() {
  let finish: (answer: unknown) => void = () => undefined;
  let fail: (failure: unknown) => void = () => undefined;
  let tell: (payload: unknown) => void = () => undefined;
  const start = vi.fn<TranscribeDeps["start"]>(
    () =>
      new Promise((resolve, reject) => {
        finish = resolve;
        fail = reject;
      }),
  );
  const cancel = vi.fn<TranscribeDeps["cancel"]>(async () => true);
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
    onProgress: async (handler) => {
      tell = handler;
      return () => undefined;
    },
    cancel,
    cancelModel: vi.fn(async () => true),
    files: {
      write: async () => undefined,
      stat: async () => null,
      copy: async () => undefined,
      trash: async () => undefined,
    },
    now: () => 1_700_000_000_000,
  };
  return {
    deps,
    start,
    cancel,
    finish: (answer: unknown) => finish(answer),
    fail: (failure: unknown) => fail(failure),
    tell: (payload: unknown) => tell(payload),
  };
}

const doc = withLanes(6_000, [[clip({ id: "a", startMs: 0, durationMs: 6_000 })]]);
const statuses = () => all("status").map((el) => el.textContent?.replace(/\s+/g, " ").trim());

describe("the transcription panel", () => {
  it("asks before transcribing again, and starts only once the question is answered", async () => {
    const core = pendingCore();
    await show(
      <TranscribePanel
        doc={doc}
        transcribed={new Set([REC])}
        saved={() => undefined}
        running={() => undefined}
        importFile={() => undefined}
        deps={core.deps}
        guard={transcribeGuard()}
      />,
    );
    await click(one("button", TRANSCRIBE_TEXTS.again));
    expect(document.body.textContent).toContain(TRANSCRIBE_TEXTS.againWarning);
    expect(core.start).not.toHaveBeenCalled();
    await click(one("button", TRANSCRIBE_TEXTS.cancel));
    expect(document.body.textContent).not.toContain(TRANSCRIBE_TEXTS.againWarning);
    await click(one("button", TRANSCRIBE_TEXTS.again));
    await click(one("button", TRANSCRIBE_TEXTS.again));
    expect(core.start).toHaveBeenCalledWith(expect.stringMatching(/^tx-/), `${REC}.mp4`, "en");
  });

  it("shows the job's progress, cancels that job, and shows nothing for the cancelled one", async () => {
    const core = pendingCore();
    const running = vi.fn();
    const saved = vi.fn();
    await show(
      <TranscribePanel
        doc={doc}
        transcribed={new Set()}
        saved={saved}
        running={running}
        importFile={() => undefined}
        deps={core.deps}
        guard={transcribeGuard()}
      />,
    );
    await click(one("button", TRANSCRIBE_TEXTS.first));
    const job = core.start.mock.calls[0][0];
    core.tell({ job, doneMs: 1_500, totalMs: 6_000 });
    await settleView();
    expect(statuses()).toContain("Transcribing Recording 25%");
    expect(running).toHaveBeenLastCalledWith(true);
    await click(one("button", TRANSCRIBE_TEXTS.cancel));
    expect(core.cancel).toHaveBeenCalledWith(job);
    core.fail({ kind: "cancelled", message: "transcription cancelled" });
    await settleView();
    expect(statuses()).toEqual([]);
    expect(running).toHaveBeenLastCalledWith(false);
    expect(saved).not.toHaveBeenCalled();
    expect(maybe("button", TRANSCRIBE_TEXTS.first)).not.toBeNull();
  });

  it("cancels a job still running when the editor closes", async () => {
    const core = pendingCore();
    await show(
      <TranscribePanel
        doc={doc}
        transcribed={new Set()}
        saved={() => undefined}
        running={() => undefined}
        importFile={() => undefined}
        deps={core.deps}
        guard={transcribeGuard()}
      />,
    );
    await click(one("button", TRANSCRIBE_TEXTS.first));
    const job = core.start.mock.calls[0][0];
    unmount();
    expect(core.cancel).toHaveBeenCalledWith(job);
  });

  it("offers Download and transcribe with the model's size when the model is not on the device", async () => {
    const core = pendingCore();
    core.deps.support = async () => ({ permission: "download", defaultLanguage: "en", languages: [] });
    core.deps.modelBytes = async () => 148_000_000;
    await show(
      <TranscribePanel
        doc={doc}
        transcribed={new Set()}
        saved={() => undefined}
        running={() => undefined}
        importFile={() => undefined}
        deps={core.deps}
        guard={transcribeGuard()}
      />,
    );
    await settleView();
    expect(maybe("button", TRANSCRIBE_TEXTS.download)).not.toBeNull();
    expect(document.body.textContent).toContain("about 148 MB");
  });
});
