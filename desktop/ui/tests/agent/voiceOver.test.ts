import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { Job } from "../../assets/agent/job";
import { startVoiceOver, stopVoiceOver, VOICE_TEXTS } from "../../assets/agent/voiceOver";
import { EVENTS } from "../../assets/runtime/os";
import { conform, outputOf } from "./conforms";
import { eachTestWithAgentCore, failureOf, job, type AgentCore } from "./agentCore";

let core: AgentCore;
eachTestWithAgentCore((fresh) => (core = fresh));
afterEach(() => vi.useRealTimers());

const call = (tool: string, args: Record<string, unknown>) => job("j", tool, args) as Job;
const MIC = { id: "mic-1", name: "Built-in", isDefault: true };

/** A studio showing rec-1 that answers the voice-over request with `voiceOver`. */
function studio(voiceOver: Record<string, unknown>) {
  const asked: Record<string, unknown>[] = [];
  core.onShell("event:emit_to", (body) => {
    if (body.event !== EVENTS.aiStudioJob) return null;
    const request = body.payload as Record<string, unknown>;
    asked.push(request);
    if (request.recordingId === "rec-1")
      queueMicrotask(() => {
        core.emit(EVENTS.aiStudioReply, { jobId: "j", taken: true });
        core.emit(EVENTS.aiStudioReply, { jobId: "j", voiceOver });
      });
    return null;
  });
  return asked;
}

beforeEach(() => {
  core.store.set("vestrolux_recordings", [
    { id: "rec-1", createdAt: 1, durationMs: 8_000, bytes: 1, width: 1280, height: 720, source: "screen" },
  ]);
  core.on("capture_devices", () => ({ microphones: [MIC], cameras: [] }));
});

describe("start_voice_over", () => {
  const rows: {
    name: string;
    args?: Record<string, unknown>;
    prepare?: () => void;
    code: string;
    message: string;
  }[] = [
    { name: "a negative time", args: { at_ms: -1 }, code: "invalid", message: VOICE_TEXTS.startArgs },
    { name: "a count-in of yes", args: { count_in: "yes" }, code: "invalid", message: VOICE_TEXTS.startArgs },
    { name: "an empty sound id", args: { replaces_id: "" }, code: "invalid", message: VOICE_TEXTS.startArgs },
    { name: "another key", args: { volume: 1 }, code: "invalid", message: "" },
    {
      name: "an unknown recording",
      args: { id: "rec-9" },
      code: "not_found",
      message: "There is no recording with that id.",
    },
    {
      name: "a microphone not allowed",
      prepare: () => core.on("permissions_status", () => ({ screen: "granted", microphone: "denied" })),
      code: "permission",
      message: VOICE_TEXTS.microphoneNotAllowed,
    },
    {
      name: "a screen recording running",
      prepare: () => core.on("recording_status", () => ({ state: "recording", id: "rec-2" })),
      code: "busy",
      message: VOICE_TEXTS.capturing,
    },
    {
      name: "no microphone",
      prepare: () => core.on("capture_devices", () => ({ microphones: [], cameras: [] })),
      code: "failed",
      message: VOICE_TEXTS.noMicrophone,
    },
  ];
  it.each(rows)("refuses $name before asking the studio", async ({ args, prepare, code, message }) => {
    prepare?.();
    const asked = studio({ started: {} });
    expect(await failureOf(startVoiceOver(call("start_voice_over", { id: "rec-1", ...args })))).toStrictEqual({
      code,
      message,
    });
    expect(asked).toStrictEqual([]);
  });

  it("asks for the take with what was given and answers the values the studio used", async () => {
    const asked = studio({ started: { atMs: 1200.4, countIn: false, hearVideo: true } });
    const { result } = await startVoiceOver(call("start_voice_over", { id: "rec-1", at_ms: 1200.4, count_in: false }));
    expect(asked[0].voiceOver).toStrictEqual({ start: { atMs: 1200.4, countIn: false } });
    expect(result).toStrictEqual({ id: "rec-1", at_ms: 1200, count_in: false, hear_video: true });
    expect(conform(outputOf("start_voice_over"), result)).toStrictEqual(result);
  });
});

describe("stop_voice_over", () => {
  it.each([
    {
      voiceOver: { kept: { id: "audio-1", name: "Voice-over", startMs: 0, durationMs: 3012.6 } },
      result: { id: "rec-1", kept: true, sound: { id: "audio-1", name: "Voice-over", start_ms: 0, end_ms: 3013 } },
    },
    { voiceOver: { discarded: true }, result: { id: "rec-1", kept: false } },
  ])("answers $result", async ({ voiceOver, result }) => {
    studio(voiceOver);
    const answer = await stopVoiceOver(call("stop_voice_over", { id: "rec-1" }));
    expect(answer.result).toStrictEqual(result);
    expect(conform(outputOf("stop_voice_over"), answer.result)).toStrictEqual(answer.result);
  });

  it("fails on an answer with neither a kept nor a discarded take", async () => {
    studio({});
    expect(await failureOf(stopVoiceOver(call("stop_voice_over", { id: "rec-1" })))).toStrictEqual({
      code: "failed",
      message: "",
    });
  });

  it("refuses a discard that is not a switch", async () => {
    expect(await failureOf(stopVoiceOver(call("stop_voice_over", { id: "rec-1", discard: 1 })))).toStrictEqual({
      code: "invalid",
      message: VOICE_TEXTS.discardArg,
    });
  });

  it("fails after 1.5 s with the closed text when the studio does not show the recording, opening nothing", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    core.store.set("vestrolux_recordings", [
      { id: "rec-2", createdAt: 1, durationMs: 8_000, bytes: 1, width: 1280, height: 720, source: "screen" },
    ]);
    studio({ discarded: true });
    const outcome = failureOf(stopVoiceOver(call("stop_voice_over", { id: "rec-2" })));
    await vi.advanceTimersByTimeAsync(1_600);
    expect(await outcome).toStrictEqual({ code: "failed", message: VOICE_TEXTS.closed });
    expect(core.called("window_open")).toStrictEqual([]);
  });
});
