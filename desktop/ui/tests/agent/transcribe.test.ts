import { beforeEach, describe, expect, it } from "vitest";

import { TRANSCRIBE_MESSAGES, transcribeRecording } from "../../assets/agent/transcribe";
import { EVENTS } from "../../assets/runtime/os";
import { eachTestWithAgentCore, failureOf, job, type AgentCore } from "./agentCore";
import { conform, outputOf } from "./conforms";

let core: AgentCore;
eachTestWithAgentCore((fresh) => (core = fresh));

const ID = "rec-1";
const call = (args: Record<string, unknown>) =>
  transcribeRecording(job("j", "transcribe_recording", { id: ID, ...args }));

/** A studio showing rec-1 that answers every request with `answer`; the requests are kept. */
function studioAnswering(answer: Record<string, unknown>) {
  const asked: Record<string, unknown>[] = [];
  core.onShell("event:emit_to", (body) => {
    if (body.event !== EVENTS.aiStudioJob) return null;
    const request = body.payload as Record<string, unknown>;
    asked.push(request);
    queueMicrotask(() => {
      core.emit(EVENTS.aiStudioReply, { jobId: request.jobId, taken: true });
      core.emit(EVENTS.aiStudioReply, { jobId: request.jobId, ...answer });
    });
    return null;
  });
  return asked;
}

beforeEach(() => {
  core.store.set("vestrolux_recordings", [
    { id: ID, createdAt: 1, durationMs: 8_000, bytes: 1, width: 1280, height: 720, source: "screen" },
  ]);
});

describe("transcribe_recording: the page's checks", () => {
  const m = TRANSCRIBE_MESSAGES;
  const srt = { format: "srt", text: "1\n00:00:01,000 --> 00:00:02,000\nHello\n" };
  it.each([
    { args: {}, message: m.nothing },
    { args: { replace: true }, message: m.nothing },
    { args: { import: srt, transcribe: "missing" }, message: m.importAlone },
    { args: { import: { ...srt, format: "ass" } }, message: m.importShape },
    { args: { import: { ...srt, text: "  " } }, message: m.importShape },
    { args: { import: { ...srt, text: "x".repeat(100_001) } }, message: m.importShape },
    { args: { import: { ...srt, clip: "" } }, message: m.importShape },
    { args: { transcribe: "missing", replace: true }, message: m.replace },
    { args: { import: srt, replace: false }, message: m.replace },
    { args: { transcribe: "some" }, message: m.transcribe },
    { args: { transcribe: "all", language: "English" }, message: m.language },
    { args: { captions: { on: true }, language: "en-US" }, message: m.language },
    { args: { captions: {} }, message: m.captions },
    { args: { captions: { size: "xl" } }, message: m.captions },
    { args: { captions: { lines: 3 } }, message: m.captions },
    { args: { captions: { text_color: "white" } }, message: m.captions },
    { args: { corrections: [] }, message: m.corrections },
    { args: { corrections: [{ at_ms: -1, text: "a" }] }, message: m.corrections },
    { args: { corrections: [{ at_ms: 1, text: "x".repeat(501) }] }, message: m.corrections },
    { args: { transcribe: "missing", corrections: [{ at_ms: 2600, text: "Corrected line" }] }, message: m.later },
    { args: { delete_transcript: false }, message: m.alone },
    { args: { delete_transcript: true, corrections: [{ at_ms: 1, text: "a" }] }, message: m.alone },
  ])("refuses $args before the studio is asked", async ({ args, message }) => {
    const asked = studioAnswering({});
    expect(await failureOf(call(args))).toStrictEqual({ code: "invalid", message });
    expect(asked).toStrictEqual([]);
  });

  it("answers an unknown recording before asking the studio", async () => {
    const asked = studioAnswering({});
    expect(
      await failureOf(transcribeRecording(job("j", "transcribe_recording", { id: "x", transcribe: "all" }))),
    ).toStrictEqual({ code: "not_found", message: "There is no recording with that id." });
    expect(asked).toStrictEqual([]);
  });
});

describe("transcribe_recording: the request and the answer", () => {
  it("sends the request in the editor's names, notes the transcription and answers the captions", async () => {
    const asked = studioAnswering({
      transcript: {
        transcribed: 1,
        language: "en-US",
        captions: [{ startMs: 1000.4, endMs: 2600.6, text: "Hello there" }],
        more: 0,
      },
    });
    const { result } = await call({
      transcribe: "missing",
      language: "en-US",
      captions: { on: true, text_color: "#FFFFFF" },
    });
    expect(asked[0]).toStrictEqual({
      jobId: "j",
      recordingId: ID,
      transcribe: { transcribe: "missing", language: "en-US", captions: { enabled: true, textColor: "#ffffff" } },
    });
    expect(result).toStrictEqual({
      id: ID,
      applied: ["transcribe", "language", "captions"],
      transcribed: 1,
      language: "en-US",
      captions: [{ start_ms: 1000, end_ms: 2601, text: "Hello there" }],
      more_captions: 0,
    });
    expect(conform(outputOf("transcribe_recording"), result)).toStrictEqual(result);
    expect(core.called("ai_job_progress").map((c) => c.args.text)).toContain("Transcribing");
  });

  it("answers an import's counts, and a studio answer without a transcript is a failure", async () => {
    studioAnswering({ transcript: { transcribed: 0, captions: [], more: 0, imported: { captions: 3, pastEnd: 0 } } });
    const { result } = await call({ import: { format: "srt", text: "1\n00:00:01,000 --> 00:00:02,000\nA\n" } });
    expect(result.imported).toStrictEqual({ captions: 3, past_end: 0 });
    expect(conform(outputOf("transcribe_recording"), result)).toStrictEqual(result);
  });

  it("fails when the studio's answer holds no transcript", async () => {
    studioAnswering({});
    expect(await failureOf(call({ captions: { on: true } }))).toStrictEqual({ code: "failed", message: "" });
  });
});
