import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { EXPORT_MESSAGES, exportRecording, exportSubtitles, SUBTITLE_MESSAGES } from "../../assets/agent/exports";
import type { Job } from "../../assets/agent/job";
import { EVENTS } from "../../assets/runtime/os";
import { EXPORT_TEXTS, ExportStop, exportHandler, type StudioExporter } from "../../assets/studio/relay/exports";
import { startVideoReceiver, type VideoReceiver } from "../../assets/studio/relay/video";
import { openedDocument } from "../../assets/studio/video/core";
import { conform, outputOf } from "./conforms";
import { eachTestWithAgentCore, failureOf, job, type AgentCore } from "./agentCore";

let core: AgentCore;
eachTestWithAgentCore((fresh) => (core = fresh));

const call = (tool: string, args: Record<string, unknown>) => job("j", tool, args) as Job;
const EXPORTED = {
  path: "/home/person/Downloads/demo.mp4",
  name: "demo.mp4",
  bytes: 1234.4,
  width: 1279.6,
  height: 720.2,
  durationMs: 4000.4,
};

/** The studio in the same page, with the exporter given: the agent's requests reach its receiver. */
async function studioWith(exporter: StudioExporter, page = new EventTarget()) {
  core.onShell("event:emit_to", (body) => {
    core.emit(body.event as string, body.payload);
    return null;
  });
  const receiver: VideoReceiver = {
    recordingId: "rec-1",
    dispatch: vi.fn(),
    afterEdit: vi.fn(),
    editor: {
      present: () => openedDocument("rec-1", 8_000, 1280, 720),
      cursorEditable: true,
      history: { can: () => false, press: vi.fn() },
      saved: async () => undefined,
      export: exportHandler(exporter, page),
      subtitles: (request, answer) => {
        const wanted = request.subtitles as { to: string };
        answer({
          subtitles:
            wanted.to === "file"
              ? { path: "/home/person/Downloads/demo.srt", name: "demo.srt", bytes: 88, captions: 3 }
              : { captions: 3 },
        });
      },
    },
  };
  return startVideoReceiver(() => receiver);
}

const exporter = (work: StudioExporter["exportVideo"], running = false): StudioExporter => ({
  running: () => running,
  exportVideo: work,
});

let stop: (() => void) | null = null;
beforeEach(() => {
  core.store.set("vestrolux_recordings", [
    { id: "rec-1", createdAt: 1, durationMs: 8_000, bytes: 1, width: 1280, height: 720, source: "screen" },
  ]);
  core.on("ai_save_copy", () => "/home/person/Exports/demo.mp4");
});
afterEach(() => {
  stop?.();
  stop = null;
  vi.useRealTimers();
});

describe("export_recording", () => {
  const rows: { args: Record<string, unknown>; code: string; message: string }[] = [
    { args: { still_at_ms: 500, format: "mp4" }, code: "invalid", message: EXPORT_MESSAGES.still },
    { args: { still_at_ms: 500, height: 1000 }, code: "invalid", message: EXPORT_MESSAGES.still },
    { args: { still_at_ms: -1 }, code: "invalid", message: EXPORT_MESSAGES.stillTime },
    { args: { format: "avi" }, code: "invalid", message: EXPORT_MESSAGES.format },
    { args: { height: 1000 }, code: "invalid", message: EXPORT_MESSAGES.height },
    { args: { save_to: 3 }, code: "invalid", message: "" },
    { args: { colour: "red" }, code: "invalid", message: "" },
    { args: { id: "rec-9" }, code: "not_found", message: "There is no recording with that id." },
  ];
  it.each(rows)("refuses $args before asking the studio", async ({ args, code, message }) => {
    const work = vi.fn();
    stop = await studioWith(exporter(work));
    expect(await failureOf(exportRecording(call("export_recording", { id: "rec-1", ...args })))).toStrictEqual({
      code,
      message,
    });
    expect(work).not.toHaveBeenCalled();
  });

  it("exports through the studio, passes its progress on, rounds the answer and leaves a copy", async () => {
    stop = await studioWith(
      exporter(async (request, progress) => {
        expect(request).toStrictEqual({ format: "mp4", height: 720 });
        for (const fraction of [0.03, 0.04, 0.05, 0.07, 0.1, 1]) progress(fraction);
        return EXPORTED;
      }),
    );
    const { result } = await exportRecording(
      call("export_recording", { id: "rec-1", height: 720, save_to: "~/Exports" }),
    );
    expect(result).toStrictEqual({
      id: "rec-1",
      path: EXPORTED.path,
      bytes: 1234,
      width: 1280,
      height: 720,
      durationMs: 4000,
      savedTo: "/home/person/Exports/demo.mp4",
    });
    expect(conform(outputOf("export_recording"), result)).toStrictEqual(result);
    const notes = core.called("ai_job_progress").map((c) => c.args.text);
    // The studio's notes may come before the page's own.
    expect(notes.sort()).toStrictEqual(["Exporting", "Exporting 10%", "Exporting 100%", "Exporting 5%"]);
    expect(core.called("ai_save_copy")[0].args).toMatchObject({
      name: EXPORTED.path,
      fileName: "demo.mp4",
      exported: true,
    });
  });

  it("exports a still at its time", async () => {
    stop = await studioWith(
      exporter(async (request) => ({
        ...EXPORTED,
        path: "/d/still.png",
        name: "still.png",
        durationMs: 0,
        ...(request.stillAtMs === 2000 ? {} : { path: "" }),
      })),
    );
    const { result } = await exportRecording(call("export_recording", { id: "rec-1", still_at_ms: 2000 }));
    expect(result).toMatchObject({ path: "/d/still.png", atMs: 2000 });
    expect(result).not.toHaveProperty("durationMs");
    expect(conform(outputOf("export_recording"), result)).toStrictEqual(result);
  });

  const stops: { name: string; exporter: StudioExporter; code: string; message: string }[] = [
    { name: "an export already running", exporter: exporter(vi.fn(), true), code: "busy", message: EXPORT_TEXTS.busy },
    {
      name: "the person cancelling",
      exporter: exporter(() => Promise.reject(new ExportStop("cancelled"))),
      code: "failed",
      message: EXPORT_TEXTS.cancelled,
    },
    {
      name: "a closed save panel",
      exporter: exporter(() => Promise.reject(new ExportStop("panel"))),
      code: "failed",
      message: EXPORT_TEXTS.panel,
    },
    {
      name: "a still outside the trim",
      exporter: exporter(() => Promise.reject(new ExportStop("stillTime"))),
      code: "invalid",
      message: EXPORT_TEXTS.stillTime,
    },
    {
      name: "an unexpected failure",
      exporter: exporter(() => Promise.reject(new Error("disk"))),
      code: "failed",
      message: EXPORT_TEXTS.failed,
    },
    {
      name: "an answer without a file",
      exporter: exporter(async () => ({ ...EXPORTED, path: "" })),
      code: "failed",
      message: EXPORT_MESSAGES.failed,
    },
  ];
  it.each(stops)("fails for $name", async ({ exporter: used, code, message }) => {
    stop = await studioWith(used);
    expect(await failureOf(exportRecording(call("export_recording", { id: "rec-1" })))).toStrictEqual({
      code,
      message,
    });
  });

  it("ends at once with the closed text when the studio page goes away mid-export", async () => {
    const page = new EventTarget();
    stop = await studioWith(
      exporter(() => {
        setTimeout(() => page.dispatchEvent(new Event("pagehide")), 0);
        return new Promise(() => undefined);
      }),
      page,
    );
    expect(await failureOf(exportRecording(call("export_recording", { id: "rec-1" })))).toStrictEqual({
      code: "failed",
      message: EXPORT_TEXTS.closed,
    });
  });
});

describe("export_subtitles", () => {
  const rows: { args: Record<string, unknown>; message: string }[] = [
    { args: { format: "ass" }, message: SUBTITLE_MESSAGES.request },
    { args: { to: "printer" }, message: SUBTITLE_MESSAGES.request },
    { args: { to: "clipboard" }, message: SUBTITLE_MESSAGES.clipboard },
    { args: { to: "clipboard", format: "srt" }, message: SUBTITLE_MESSAGES.clipboard },
    { args: { to: "clipboard", format: "txt", save_to: "~/x" }, message: SUBTITLE_MESSAGES.clipboardSave },
    { args: { more: true }, message: "" },
  ];
  it.each(rows)("refuses $args", async ({ args, message }) => {
    expect(await failureOf(exportSubtitles(call("export_subtitles", { id: "rec-1", ...args })))).toStrictEqual({
      code: "invalid",
      message,
    });
  });

  it.each([
    { args: {}, result: { id: "rec-1", to: "file", captions: 3, path: "/home/person/Downloads/demo.srt", bytes: 88 } },
    { args: { to: "clipboard", format: "txt" }, result: { id: "rec-1", to: "clipboard", captions: 3 } },
  ])("saves or copies the captions for $args", async ({ args, result }) => {
    stop = await studioWith(exporter(vi.fn()));
    const answer = await exportSubtitles(call("export_subtitles", { id: "rec-1", ...args }));
    expect(answer.result).toStrictEqual(result);
    expect(conform(outputOf("export_subtitles"), answer.result)).toStrictEqual(answer.result);
  });
});

describe("the export handler's keep-alive", () => {
  it("keeps a long export alive past the agent's quiet limit", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
    stop = await studioWith(exporter(() => new Promise((done) => setTimeout(() => done(EXPORTED), 300_000))));
    const outcome = exportRecording(call("export_recording", { id: "rec-1" }));
    await vi.advanceTimersByTimeAsync(301_000);
    expect((await outcome).result.path).toBe(EXPORTED.path);
    expect(core.shellBodies("event:emit_to").filter((b) => b.event === EVENTS.aiStudioReply).length).toBeGreaterThan(
      25,
    );
  });
});
