// The studio's export runs, away from any panel: one at a time whoever asks, the ring's state and the
// banners they leave, and an assistant's export with its own format and height.
import { describe, expect, it, vi } from "vitest";

import { newDocument } from "../../../assets/model/document";
import { ExportController, type ExportProject } from "../../../assets/studio/export/controller";
import type { ExportPrefs } from "../../../assets/studio/export/dialog";
import type { RunOutcome, RunRequest } from "../../../assets/studio/export/run";
import { ExportStop } from "../../../assets/studio/relay/exports";

const project: ExportProject = {
  doc: { ...newDocument("rec-1", 8_000), trimStartMs: 1_000, trimEndMs: 5_000 },
  recordingId: "rec-1",
  label: "Demo",
  videoName: "rec-1.mp4",
  playhead: 2_500,
};
const stored: ExportPrefs = { format: "webm", quality: "balanced", height: 720 };
const saved = (fileName: string): RunOutcome => ({
  kind: "saved",
  path: `/home/person/Videos/${fileName}`,
  fileName,
  bytes: 10,
  width: 1280,
  height: 720,
  durationMs: 4_000,
});

const failed: RunOutcome = { kind: "failed", text: "The export failed." };
const cancelled: RunOutcome = { kind: "cancelled", panel: false };

/** A controller whose runs wait until the test ends them, seeing what each run was asked. */
function controllerOver(over: Partial<ExportProject> = {}) {
  const runs: { run: RunRequest; end: (outcome: RunOutcome) => void; chosen: ExportPrefs | null }[] = [];
  const pause = vi.fn();
  const uploaded: string[] = [];
  const controller = new ExportController({
    project: () => ({ ...project, ...over }),
    prefs: async () => stored,
    request: async (_project, chosen) => {
      runs[runs.length - 1].chosen = chosen;
      return { file: "media://rec-1.mp4", targetHeight: chosen.height, trimStartMs: 1_000, trimEndMs: 5_000 };
    },
    run: (run) =>
      new Promise<RunOutcome>((end) => {
        runs.push({ run, end, chosen: null });
      }),
    pause,
    saved: (outcome, format) => uploaded.push(`${outcome.kind === "saved" ? outcome.fileName : ""} ${format}`),
  });
  const states: string[] = [];
  controller.subscribe((state) =>
    states.push(
      `${state.progress === null ? "-" : Math.round(state.progress.ratio * 100)} ${state.banner?.kind ?? "-"}`,
    ),
  );
  return { controller, runs, pause, uploaded, states };
}

const until = async (ready: () => boolean) => {
  for (let i = 0; i < 100 && !ready(); i += 1) await Promise.resolve();
  expect(ready()).toBe(true);
};

describe("the export controller", () => {
  it.each([
    ["a video saved", false, saved("Demo.webm"), "saved", ["Demo.webm webm"]],
    ["a video that failed", false, failed, "failed", []],
    ["a video cancelled", false, cancelled, "-", []],
    ["a still saved", true, saved("Demo.png"), "saved", []],
  ])("%s: the ring while it runs, then the banner", async (_name, still, outcome, banner, uploads) => {
    const { controller, runs, pause, uploaded, states } = controllerOver();
    const done = controller.start(still);
    await until(() => runs.length === 1);
    expect(controller.running()).toBe(true);
    runs[0].run.onProgress?.({ framesDone: 60, framesTotal: 120, ratio: 0.5, etaSeconds: 2, finishing: false });
    runs[0].end(outcome);
    expect(await done).toStrictEqual(outcome);
    expect(controller.running()).toBe(false);
    expect(controller.state.progress).toBeNull();
    expect(controller.state.banner?.kind ?? "-").toBe(banner);
    expect(pause).toHaveBeenCalledTimes(still ? 0 : 1);
    expect(uploaded).toStrictEqual(uploads);
    // A still shows no ring; a video's starts at 0 and follows the run.
    expect(states[0]).toBe(still ? "- -" : "0 -");
    if (!still) expect(states).toContain("50 -");
  });

  it("draws the ring again only when its percent or its status line changes", async () => {
    const { controller, runs } = controllerOver();
    const drawn: (number | null)[] = [];
    controller.subscribe((state) => drawn.push(state.progress?.framesDone ?? null));
    void controller.start(false);
    await until(() => runs.length === 1);
    const record = (framesDone: number, etaSeconds: number | null) =>
      runs[0].run.onProgress?.({
        framesDone,
        framesTotal: 1000,
        ratio: framesDone / 1000,
        etaSeconds,
        finishing: false,
      });
    record(500, null);
    record(502, null); // still 50 %
    record(505, null); // 51 %
    record(510, 10.2); // 51 %, a time left now: "About 10 seconds left"
    record(512, 9.8); // the same words
    runs[0].end(saved("Demo.webm"));
    await until(() => !controller.running());
    expect(drawn.filter((frames) => frames !== null && frames > 0)).toStrictEqual([500, 505, 510]);
  });

  it("runs one export at a time: a second ask while one runs is refused and runs nothing", async () => {
    const { controller, runs } = controllerOver();
    const first = controller.start(false);
    await until(() => runs.length === 1);
    expect(await controller.start(true)).toStrictEqual({ kind: "failed", text: "" });
    expect(controller.claim()).toBeNull();
    await expect(controller.exporter.exportVideo({ format: "mp4", height: 0 }, () => undefined)).rejects.toThrow();
    expect(runs).toHaveLength(1);
    runs[0].end(saved("Demo.webm"));
    await first;
    const publish = controller.claim();
    expect(publish).not.toBeNull();
    expect(await controller.start(false)).toStrictEqual({ kind: "failed", text: "" });
    controller.release(publish!);
    expect(controller.running()).toBe(false);
  });

  it("cancels the running export through its signal", async () => {
    const { controller, runs } = controllerOver();
    void controller.start(false);
    await until(() => runs.length === 1);
    controller.cancel("the person");
    expect(runs[0].run.signal.aborted).toBe(true);
    expect(runs[0].run.signal.reason).toBe("the person");
  });

  it("exports for an assistant with no panel at all: its format and height over the stored choices", async () => {
    const { controller, runs } = controllerOver();
    const heard: number[] = [];
    const exported = controller.exporter.exportVideo({ format: "mp4", height: 1080 }, (fraction) =>
      heard.push(fraction),
    );
    await until(() => runs.length === 1);
    await (runs[0].run.request as () => Promise<unknown>)();
    expect(runs[0].chosen).toStrictEqual({ format: "mp4", quality: "balanced", height: 1080 });
    expect(runs[0].run.format).toBe("mp4");
    runs[0].run.onProgress?.({ framesDone: 30, framesTotal: 120, ratio: 0.25, etaSeconds: 3, finishing: false });
    runs[0].end(saved("Demo.mp4"));
    expect(await exported).toMatchObject({ name: "Demo.mp4", path: "/home/person/Videos/Demo.mp4" });
    expect(heard).toStrictEqual([0.25]);
  });

  it.each([
    ["a still before the trim", {}, { format: "mp4" as const, height: 0, stillAtMs: 500 }, "stillTime"],
    ["a still after the trim", {}, { format: "mp4" as const, height: 0, stillAtMs: 6_000 }, "stillTime"],
    ["nothing recorded yet", { videoName: "" }, { format: "mp4" as const, height: 0 }, "failed"],
  ])("refuses an assistant's export of %s, running nothing", async (_name, over, request, reason) => {
    const { controller, runs } = controllerOver(over);
    const refusal = controller.exporter.exportVideo(request, () => undefined);
    await expect(refusal).rejects.toBeInstanceOf(ExportStop);
    await expect(refusal).rejects.toMatchObject({ reason });
    expect(runs).toHaveLength(0);
  });

  it("takes a still at the playhead unless told another time", async () => {
    const { controller, runs } = controllerOver();
    void controller.start(true);
    await until(() => runs.length === 1);
    const request = await (runs[0].run.request as () => Promise<{ stillAtMs?: number }>)();
    expect(request.stillAtMs).toBe(2_500);
  });
});
