import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { Job } from "../../assets/agent/job";
import { EDIT_LIMITS, STUDIO_TEXTS, studioRound, type RoundOptions } from "../../assets/agent/studio";
import { EVENTS } from "../../assets/runtime/os";
import { eachTestWithAgentCore, failureOf, job, type AgentCore } from "./agentCore";

let core: AgentCore;
eachTestWithAgentCore((fresh) => (core = fresh));
beforeEach(() => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] }));
afterEach(() => vi.useRealTimers());

const theJob = job("j1", "edit_recording") as Job;
const HISTORY = "vestrolux_history";
const OPEN = "captured_screenshots";

type Studio = (request: Record<string, unknown>, sent: number) => void;

/** A studio that sees every request the agent sends it; `reply` answers as the studio would. */
function studio(react: Studio) {
  let sent = 0;
  core.onShell("event:emit_to", (body) => {
    if (body.target === "studio" && body.event === EVENTS.aiStudioJob)
      react(body.payload as Record<string, unknown>, ++sent);
    return null;
  });
  return { sent: () => sent };
}
const later = (ms: number, work: () => void) => setTimeout(work, ms);
const reply = (fields: Record<string, unknown>) => core.emit(EVENTS.aiStudioReply, { jobId: "j1", ...fields });
const ready = (payload: Record<string, unknown>) => core.emit(EVENTS.aiStudioReady, payload);
// An open without a query brings the studio forward as it is; with one, the studio loads that page.
const opened = () =>
  core.called("window_open").map((c) => (c.args.kind === "studio" ? (c.args.query ?? null) : c.args));
const notes = () => core.called("ai_job_progress").map((c) => c.args.text);

async function run<T>(work: Promise<T>, ms = 4_000_000): Promise<T> {
  const caught = work.then(
    (value) => ({ value }),
    (failure: unknown) => ({ failure }),
  );
  await vi.advanceTimersByTimeAsync(ms);
  const outcome = await caught;
  if ("failure" in outcome) throw outcome.failure;
  return outcome.value;
}

const recordingRound = (options: Partial<RoundOptions> = {}) =>
  studioRound(theJob, { recordingId: "rec-1", edit: {} }, { limits: EDIT_LIMITS, ...options });

describe("studioRound", () => {
  it("brings a studio that acknowledges in time to the front without reloading it", async () => {
    studio(() => {
      later(1_400, () => reply({ taken: true }));
      later(3_000, () => reply({ added: [] }));
    });
    const answer = await run(recordingRound({ note: "Adding the sound" }));
    expect(answer).toStrictEqual({ jobId: "j1", added: [] });
    expect(opened()).toStrictEqual([null]);
    expect(notes()).toStrictEqual(["Adding the sound"]);
  });

  it("says its note as the studio takes the request, before a slow window comes forward", async () => {
    let notedBeforeAnswer: unknown[] = [];
    studio(() => {
      reply({ taken: true });
      // The person cancels at once, while the window is still being brought forward.
      later(200, () => {
        notedBeforeAnswer = notes();
        reply({ published: false });
      });
    });
    core.on("window_open", () => new Promise((done) => later(5_000, () => done(null))));
    const answer = await run(recordingRound({ note: "Waiting for the person to press Publish" }));
    expect(answer).toStrictEqual({ jobId: "j1", published: false });
    expect(notedBeforeAnswer).toStrictEqual(["Waiting for the person to press Publish"]);
    expect(notes()).toStrictEqual(["Waiting for the person to press Publish"]);
  });

  it("points a silent studio at the recording, sends again on ready, and takes the one answer", async () => {
    const seen = studio((_request, sent) => {
      if (sent === 2) {
        reply({ taken: true });
        later(100, () => reply({}));
      }
    });
    core.on("window_open", () => {
      later(5_000, () => ready({ recordingId: "rec-other" }));
      later(6_000, () => ready({ recordingId: "rec-1" }));
      return null;
    });
    expect(await run(recordingRound())).toStrictEqual({ jobId: "j1" });
    expect(opened()).toStrictEqual(["id=rec-1"]);
    expect(seen.sent()).toBe(2);
    expect(notes()).toStrictEqual(["Opening the recording in the studio"]);
  });

  it("opens screenshots with shots=1 and waits for every id in the ready list", async () => {
    core.store.set(HISTORY, [
      { id: "shot-a", url: "", label: "A", filename: "A", file: "shot-a.png", capturedAt: 1 },
      { id: "shot-b", url: "", label: "B", filename: "B", file: "shot-b.png", capturedAt: 2 },
    ]);
    core.store.set(OPEN, [{ id: "shot-z", url: "", label: "Z", dataUrl: "z", filename: "Z" }, { id: "shot-b" }]);
    studio((_request, sent) => sent === 2 && reply({ frames: [] }));
    core.on("window_open", () => {
      later(10, () => ready({ captureIds: ["shot-a"] }));
      later(20, () => ready({ captureIds: ["shot-a", "shot-b", "shot-z"] }));
      return null;
    });
    const answer = await run(
      studioRound(
        theJob,
        { captureId: "shot-a", shot: { kind: "frames" } },
        { limits: EDIT_LIMITS, opens: ["shot-a", "shot-b"] },
      ),
    );
    expect(answer).toStrictEqual({ jobId: "j1", frames: [] });
    expect(opened()).toStrictEqual(["shots=1"]);
    expect((core.store.get(OPEN) as { id: string }[]).map((s) => s.id)).toStrictEqual(["shot-a", "shot-b", "shot-z"]);
    expect(notes()).toStrictEqual(["Opening the screenshot in the editor"]);
  });

  it("leaves the open set alone when one of several ids is unknown", async () => {
    core.store.set(HISTORY, [{ id: "shot-a", url: "", label: "A", filename: "A", capturedAt: 1 }]);
    const before = [{ id: "shot-z", url: "", label: "Z", dataUrl: "z", filename: "Z" }];
    core.store.set(OPEN, before);
    studio(() => undefined);
    const round = studioRound(
      theJob,
      { shot: { kind: "frames" } },
      { limits: EDIT_LIMITS, opens: ["shot-a", "shot-x"] },
    );
    expect(await failureOf(run(round))).toStrictEqual({ code: "not_found", message: STUDIO_TEXTS.noScreenshot });
    expect(core.store.get(OPEN)).toStrictEqual(before);
    expect(opened()).toStrictEqual([]);
  });

  const failures: {
    name: string;
    options: Partial<RoundOptions>;
    react: Studio;
    opens: (string | null)[];
    message: string;
  }[] = [
    {
      name: "a closed text and no acknowledgement opens nothing",
      options: { closed: "The studio is not showing that recording, so there is nothing to undo." },
      react: () => undefined,
      opens: [],
      message: "The studio is not showing that recording, so there is nothing to undo.",
    },
    {
      name: "a studio that never opens the recording",
      options: {},
      react: () => undefined,
      opens: ["id=rec-1"],
      message: STUDIO_TEXTS.recordingNotOpened,
    },
    {
      name: "an export silent for a minute within its hour",
      options: { limits: { ...EDIT_LIMITS, wait: 3_600_000, quiet: 60_000 } },
      react: () => {
        reply({ taken: true });
        later(10_000, () => reply({ taken: true, progress: "Exporting 5%" }));
      },
      opens: [null],
      message: STUDIO_TEXTS.silent,
    },
    {
      name: "an answer that never comes",
      options: {},
      react: () => reply({ taken: true }),
      opens: [null],
      message: "",
    },
    {
      name: "the studio's own failure",
      options: {},
      react: () => reply({ error: "What is kept must last at least 200 ms.", code: "invalid" }),
      opens: [null],
      message: "What is kept must last at least 200 ms.",
    },
  ];
  it.each(failures)("fails for $name", async ({ options, react, opens, message }) => {
    studio(react);
    const failure = await failureOf(run(recordingRound(options)));
    expect(failure.message).toBe(message);
    expect(failure.code).toBe(message.startsWith("What is kept") ? "invalid" : "failed");
    expect(opened()).toStrictEqual(opens);
  });

  it("keeps a job alive past the quiet limit while the studio keeps talking, and passes progress on", async () => {
    studio(() => {
      reply({ taken: true });
      for (let at = 50_000; at < 200_000; at += 50_000)
        later(at, () => reply({ taken: true, progress: `Exporting ${at / 10_000}%` }));
      later(200_000, () => reply({ exported: { bytes: 1 } }));
    });
    const answer = await run(recordingRound({ limits: { ...EDIT_LIMITS, wait: 3_600_000, quiet: 60_000 } }));
    expect(answer.exported).toStrictEqual({ bytes: 1 });
    expect(notes()).toStrictEqual(["Exporting 5%", "Exporting 10%", "Exporting 15%"]);
  });

  it("removes its subscriptions whatever happened", async () => {
    studio(() => reply({ taken: true }));
    await failureOf(run(recordingRound()));
    studio(() => reply({ error: "x" }));
    await failureOf(run(recordingRound()));
    // Answers after the round has ended reach nobody and send no notes.
    reply({ taken: true, progress: "Exporting 50%" });
    await vi.advanceTimersByTimeAsync(10);
    expect(notes()).toStrictEqual([]);
  });
});
