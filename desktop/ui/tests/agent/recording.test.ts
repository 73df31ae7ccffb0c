import { describe, expect, it } from "vitest";

import type { Job } from "../../assets/agent/job";
import {
  discardRecording,
  pauseRecording,
  resumeRecording,
  startRecording,
  stopRecording,
} from "../../assets/agent/recording";
import { eachTestWithAgentCore, failureOf, fakeIo, job, type AgentCore } from "./agentCore";

let core: AgentCore;
eachTestWithAgentCore((fresh) => (core = fresh));

const recordJob = (args: Record<string, unknown>) => job("6", "start_recording", args) as Job;
const window = { target: { kind: "window", id: 77 } };
const running = (id: string, state = "recording") => ({ state, id, elapsedMs: 1000, camera: false });
const saved = (id: string) => ({
  id,
  createdAt: 1,
  durationMs: 5012.4,
  bytes: 10,
  width: 800,
  height: 600,
  source: "screen",
});

describe("start_recording", () => {
  it("marks the recording as the assistant's, counts down and starts with the assistant's switches", async () => {
    const io = fakeIo();
    const { result } = await startRecording(recordJob({ ...window, system_audio: true }), null, io);
    const id = `rec-${io.clock}`;
    expect(result).toStrictEqual({ id, state: "recording", camera: false });
    expect(core.called("ai_recording_owner")[0].args).toStrictEqual({ id, camera: false });
    expect(core.called("ai_job_progress").map((c) => c.args.text)).toStrictEqual(["Counting down 3-2-1"]);
    const request = core.called("recording_start")[0].args.request as Record<string, unknown>;
    expect(request).toMatchObject({
      id,
      target: { kind: "window", id: 77, includeOwnWindows: false },
      microphone: false,
      systemAudio: true,
    });
    // Marked before the countdown, and never cleared on success.
    const order = core.names();
    expect(order.indexOf("ai_recording_owner")).toBeLessThan(order.indexOf("recording_start"));
    expect(core.called("ai_recording_owner")).toHaveLength(1);
  });

  it("turns the camera preference on when the assistant records with the camera", async () => {
    await startRecording(recordJob({ ...window, camera: true }), null, fakeIo());
    expect((core.store.get("vestrolux_capture_prefs") as { camera: { on: boolean } }).camera.on).toBe(true);
  });

  const failures: {
    name: string;
    args?: Record<string, unknown>;
    prepare?: (core: AgentCore, io: ReturnType<typeof fakeIo>) => void;
    code: string;
    message?: string;
    started: boolean;
  }[] = [
    {
      name: "an area that crosses its display's edge",
      args: { target: { kind: "area", id: 1, x: 1800, y: 0, width: 300, height: 200 } },
      code: "invalid",
      message: "A recorded area must sit on one display.",
      started: false,
    },
    {
      name: "a camera that is not allowed",
      args: { ...window, camera: true },
      prepare: (c) => c.on("permissions_status", () => ({ screen: "granted", camera: "denied" })),
      code: "invalid",
      message:
        "Vestrolux is not allowed to use the camera. Ask the person to allow it in System Settings → Privacy & Security → Camera, or record without the camera.",
      started: false,
    },
    {
      name: "no microphone at all",
      args: { ...window, microphone: true },
      code: "invalid",
      message: "No microphone is connected. Ask the person to connect one, or record without the microphone.",
      started: false,
    },
    { name: "a busy recorder", prepare: (c) => c.on("ai_capture_busy", () => true), code: "busy", started: false },
    { name: "a switch that is not a bool", args: { ...window, microphone: 1 }, code: "invalid", started: false },
    {
      name: "a countdown the person cancelled",
      prepare: (c) => c.fail("recording_start", "invalid", "the recording was cancelled before it started"),
      code: "failed",
      message: "The person cancelled the recording during its countdown.",
      started: true,
    },
    {
      name: "a recording already running",
      prepare: (c) => c.fail("recording_start", "invalid", "a recording is already running"),
      code: "busy",
      started: true,
    },
    {
      name: "an unavailable captures folder",
      prepare: (c) => c.fail("recording_start", "folder", "/gone"),
      code: "failed",
      message:
        "The captures folder is unavailable. Ask the person to choose it again in Vestrolux → Settings → Capture.",
      started: true,
    },
    {
      name: "a window that never delivers and is not recording after 25 s",
      prepare: (c, io) => {
        io.hang.clear();
        c.on("recording_start", () => new Promise(() => undefined));
      },
      code: "failed",
      message:
        "That window gave Vestrolux no picture to record (menu-bar popovers and some panels cannot be recorded). Record the app's main window or the display instead.",
      started: true,
    },
  ];
  it.each(failures)("fails for $name", async ({ args, prepare, code, message, started }) => {
    const io = fakeIo();
    prepare?.(core, io);
    expect(await failureOf(startRecording(recordJob(args ?? window), null, io))).toStrictEqual({
      code,
      message: message ?? "",
    });
    expect(core.called("recording_start").length > 0).toBe(started);
    // A mark that was set is taken back.
    const marks = core.called("ai_recording_owner").map((c) => c.args.id);
    if (marks.length > 0) expect(marks.at(-1)).toBeNull();
  });

  it("answers not_drawing when the recording runs but its window has not drawn after 25 s", async () => {
    const io = fakeIo();
    io.hang.clear();
    const id = `rec-${io.clock}`;
    core.on("recording_start", () => new Promise(() => undefined));
    core.on("recording_status", () => running(id));
    const { result } = await startRecording(recordJob(window), null, io);
    expect(result).toStrictEqual({ id, state: "not_drawing", camera: false });
    expect(core.called("ai_recording_owner").map((c) => c.args.id)).toStrictEqual([id]);
  });
});

describe("pause, resume, stop and discard", () => {
  const id = "rec-1700000000000";
  const stateCases = [
    { tool: pauseRecording, state: "recording", calls: ["recording_pause"], answer: "paused" },
    { tool: pauseRecording, state: "paused", calls: [], answer: "paused" },
    { tool: resumeRecording, state: "paused", calls: ["recording_resume"], answer: "recording" },
    { tool: resumeRecording, state: "recording", calls: [], answer: "recording" },
  ];
  it.each(stateCases)("$tool.name while $state", async ({ tool, state, calls, answer }) => {
    let now = state;
    core.on("recording_status", () => running(id, now));
    core.on("recording_pause", () => void (now = "paused"));
    core.on("recording_resume", () => void (now = "recording"));
    const { result } = await tool(job("1", "pause_recording", { id }));
    expect(result).toStrictEqual({ state: answer });
    expect(core.names().filter((n) => n === "recording_pause" || n === "recording_resume")).toStrictEqual(calls);
  });

  it.each([
    { name: "a recording that is not running", args: { id: "rec-2" }, code: "not_found" },
    { name: "an id of another form", args: { id: "shot-2" }, code: "invalid" },
    { name: "an id too long", args: { id: `rec-${"1".repeat(17)}` }, code: "invalid" },
    { name: "another key", args: { id, x: 1 }, code: "invalid" },
  ])("pause fails for $name", async ({ args, code }) => {
    core.on("recording_status", () => running(id));
    expect((await failureOf(pauseRecording(job("1", "pause_recording", args)))).code).toBe(code);
  });

  it("stops, waits for the library record, and answers its path, duration and size", async () => {
    const io = fakeIo();
    let polls = 0;
    core.on("recording_status", () => running(id, polls > 0 ? "stopping" : "recording"));
    core.on("store_get", (args) => {
      const keys = args.keys as string[];
      if (keys.includes("vestrolux_recordings")) polls += 1;
      const ready = polls > 40;
      return new TextEncoder().encode(
        JSON.stringify(ready && keys.includes("vestrolux_recordings") ? { vestrolux_recordings: [saved(id)] } : {}),
      );
    });
    const { result } = await stopRecording(job("9", "stop_recording", { id }), null, io);
    expect(result).toStrictEqual({
      id,
      path: `/home/person/Videos/Vestrolux/${id}.mp4`,
      durationMs: 5012,
      width: 800,
      height: 600,
    });
    expect(core.called("recording_request_stop")).toHaveLength(1);
    expect(core.called("ai_recording_owner").map((c) => c.args.id)).toStrictEqual([null]);
    // 40 polls of 300 ms: one note for every 5 s of waiting.
    expect(core.called("ai_job_progress").map((c) => c.args.text)).toStrictEqual([
      "Saving the recording",
      "Saving the recording",
    ]);
  });

  it("answers at once for a recording the person already stopped", async () => {
    core.store.set("vestrolux_recordings", [saved(id)]);
    const { result } = await stopRecording(job("9", "stop_recording", { id }), null, fakeIo());
    expect(result.durationMs).toBe(5012);
    expect(core.called("recording_request_stop")).toHaveLength(0);
  });

  it("answers that nothing was recorded when the recording ends without a record", async () => {
    const io = fakeIo();
    let asked = 0;
    core.on("recording_status", () => (++asked <= 1 ? running(id) : { state: "idle", id: null }));
    expect(await failureOf(stopRecording(job("9", "stop_recording", { id }), null, io))).toStrictEqual({
      code: "failed",
      message: "Nothing was recorded: the window gave no picture. Record the app's main window or the display instead.",
    });
    // Gone for more than 3 s in a row, polled every 300 ms.
    expect(io.slept.filter((ms) => ms === 300).length).toBe(11);
  });

  it("gives up when the recording does not finish saving in two minutes", async () => {
    core.on("recording_status", () => running(id, "stopping"));
    expect(await failureOf(stopRecording(job("9", "stop_recording", { id }), null, fakeIo()))).toStrictEqual({
      code: "failed",
      message: "The recording did not finish saving in time.",
    });
    expect(core.called("recording_request_stop")).toHaveLength(0);
  });

  it("refuses to stop a recording that is neither running nor saved", async () => {
    expect(await failureOf(stopRecording(job("9", "stop_recording", { id }), null, fakeIo()))).toStrictEqual({
      code: "not_found",
      message: "That recording is not running.",
    });
  });

  it("discards a saved recording to the Trash and out of the library", async () => {
    core.store.set("vestrolux_recordings", [saved(id), saved("rec-5")]);
    core.on("media_list", () => [{ name: `${id}.mp4`, bytes: 10, modifiedMs: 1 }]);
    const { result } = await discardRecording(job("9", "discard_recording", { id }), null, fakeIo());
    expect(result).toStrictEqual({ discarded: true });
    expect(core.called("media_trash")[0].args).toStrictEqual({ names: [`${id}.mp4`] });
    expect((core.store.get("vestrolux_recordings") as { id: string }[]).map((r) => r.id)).toStrictEqual(["rec-5"]);
  });

  it("refuses to discard an unknown recording", async () => {
    expect(await failureOf(discardRecording(job("9", "discard_recording", { id }), null, fakeIo()))).toStrictEqual({
      code: "not_found",
      message: "There is no recording with that id.",
    });
  });
});
