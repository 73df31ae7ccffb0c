import { describe, expect, it, vi } from "vitest";

import {
  chosenSize,
  failureNotice,
  formatAvailability,
  formatOptionLabel,
  qualityNote,
  readExportPrefs,
  resolutionChoices,
  ringNote,
  ringStatus,
  youWillGet,
} from "../../../assets/studio/export/dialog";
import { ExportCancelledError } from "../../../assets/studio/export/progress";
import type { ExportRequest, ExportResult } from "../../../assets/studio/export/render";
import {
  projectFiles,
  RECORDING_NOT_FOUND,
  requestFromDocument,
  runExport,
  type RunDeps,
} from "../../../assets/studio/export/run";
import { newDocument, type Clip, type Sound, type VideoDocument } from "../../../assets/model/document";
import { SaveCanceledError } from "../../../assets/save/save";

describe("the Resolution list", () => {
  it("reads Original with its height and marks taller choices as upscaled", () => {
    expect(resolutionChoices(1080).map((choice) => choice.label)).toStrictEqual([
      "Original (1080p)",
      "4K — upscaled from 1080p",
      "1440p — upscaled from 1080p",
      "1080p",
      "720p",
      "480p",
    ]);
    expect(resolutionChoices(null)[0].label).toBe("Original");
    expect(resolutionChoices(767.6)[0].label).toBe("Original (768p)");
  });

  it.each([
    [{ width: 1366, height: 768 }, 0, { width: 1366, height: 768 }],
    [{ width: 1920, height: 1080 }, 2160, { width: 3840, height: 2160 }],
    [{ width: 1920, height: 1080 }, 720, { width: 1280, height: 720 }],
    // The renderer's even rounding: the file's own size, not the frame's ratio rounded.
    [{ width: 1920, height: 1080 }, 480, { width: 854, height: 480 }],
    [{ width: 1232, height: 720 }, 480, { width: 822, height: 480 }],
    [{ width: 1366, height: 767 }, 0, { width: 1368, height: 768 }],
  ])("%j at %i gives %j", (composition, height, size) => expect(chosenSize(composition, height)).toStrictEqual(size));

  it("a GIF is written at its own height, at most 640 wide, whatever the Resolution", () => {
    expect(chosenSize({ width: 1920, height: 1080 }, 1080, "gif")).toStrictEqual({ width: 640, height: 360 });
  });
});

describe("You will get", () => {
  const composition = { width: 1366, height: 768 };
  it.each([
    [
      "Original MP4 with its estimate",
      { format: "mp4", quality: "high", height: 0 },
      10_000,
      1,
      "1366×768 MP4 · about 3.8 MB",
    ],
    ["GIF without an estimate", { format: "gif", quality: "high", height: 0 }, 10_000, 1, "640×360 GIF"],
    ["an empty project without an estimate", { format: "webm", quality: "small", height: 720 }, 0, 1, "1280×720 WebM"],
    [
      "twice as fast halves the estimate",
      { format: "mp4", quality: "high", height: 0 },
      20_000,
      2,
      "1366×768 MP4 · about 3.8 MB",
    ],
  ] as const)("%s", (_name, prefs, durationMs, speed, text) => {
    expect(youWillGet(composition, prefs, durationMs, speed)).toBe(text);
  });

  it("GIF has its own quality note", () => {
    expect(qualityNote({ format: "gif", quality: "small", height: 0 })).toBe("GIF has its own fixed palette and rate.");
    expect(qualityNote({ format: "mp4", quality: "small", height: 0 })).toBe(
      "Noticeably softer, smallest file. For sending over chat.",
    );
  });
});

describe("format availability", () => {
  it("marks a format that cannot be encoded with its reason", async () => {
    const list = await formatAvailability(1920, 1080, {
      h264CodecFor: async () => null,
      webmCodec: async () => {
        throw new Error("probe failed");
      },
    });
    expect(list).toStrictEqual([
      {
        format: "mp4",
        available: false,
        reason: "This device cannot encode H.264 at this size. Try a smaller resolution.",
      },
      { format: "webm", available: false, reason: "This device cannot encode VP9 or VP8 at this size." },
      { format: "gif", available: true, reason: "" },
    ]);
    expect(formatOptionLabel("mp4", list)).toBe("MP4 — unavailable");
    expect(formatOptionLabel("gif", list)).toBe("GIF");
  });
});

describe("stored export settings", () => {
  it.each([
    [undefined, { format: "mp4", quality: "high", height: 0 }],
    [
      { format: "gif", quality: "small", height: 720 },
      { format: "gif", quality: "small", height: 720 },
    ],
    [
      { format: "avi", quality: 3, height: "720" },
      { format: "mp4", quality: "high", height: 0 },
    ],
    [{ height: 1440 }, { format: "mp4", quality: "high", height: 1440 }],
  ])("%j restores as %j", (stored, prefs) => expect(readExportPrefs(stored)).toStrictEqual(prefs));
});

describe("the progress ring", () => {
  const at = (over: Partial<{ etaSeconds: number | null; finishing: boolean }>) => ({
    framesDone: 20,
    framesTotal: 100,
    ratio: 0.2,
    etaSeconds: null,
    finishing: false,
    ...over,
  });
  it.each([
    [at({ finishing: true, etaSeconds: 5 }), "Finishing…"],
    [at({}), "Estimating time remaining…"],
    [at({ etaSeconds: 0.2 }), "About 1 second remaining"],
    [at({ etaSeconds: 42.4 }), "About 42 seconds remaining"],
    [at({ etaSeconds: 80 }), "About 1 minute remaining"],
    [at({ etaSeconds: 600 }), "About 10 minutes remaining"],
  ])("%j reads %s", (progress, text) => expect(ringStatus(progress)).toBe(text));

  it("says where it renders", () =>
    expect(ringNote("this computer")).toBe("Rendering on this computer. Don't close this window until it's done."));
});

/** Run dependencies that record what was reported. */
function runDeps(render: RunDeps["render"], save: RunDeps["save"] = async (name) => `/home/me/Downloads/${name}`) {
  const pieces = { written: [] as number[], committed: 0, aborted: 0 };
  const deps = {
    pieces,
    beginSave: vi.fn(async (name: string) => ({
      id: "save-3",
      write: async (bytes: Uint8Array) => {
        pieces.written.push(bytes.byteLength);
      },
      commit: async () => {
        pieces.committed += 1;
        return `/home/me/Downloads/${name}`;
      },
      abort: async () => {
        pieces.aborted += 1;
      },
    })),
    render: vi.fn(render),
    save: vi.fn(save),
    notify: vi.fn(async () => null),
    track: vi.fn(),
    log: vi.fn(),
    setProgress: vi.fn(),
  };
  return deps;
}

const request: ExportRequest = {
  file: "media://rec.mp4",
  targetHeight: 1080,
  trimStartMs: 0,
  trimEndMs: 4000,
  format: "mp4",
};
const result: ExportResult = {
  file: { bytes: new Uint8Array([137, 80, 78, 71]), mime: "image/png" },
  width: 1920,
  height: 1080,
  durationMs: 4000,
  frames: 120,
};
const run = (over: Partial<Parameters<typeof runExport>[0]> = {}) => ({
  still: false,
  recordingId: "rec-1",
  label: "Quarterly report: Q3!",
  request,
  signal: new AbortController().signal,
  ...over,
});

describe("the export run", () => {
  it("saves a video under its file name and reports it, with the size of what went out", async () => {
    const deps = runDeps(async (_req, writer) => {
      await writer?.write(new Uint8Array(1000));
      await writer?.write(new Uint8Array(234));
      return { ...result, file: undefined };
    });
    expect(await runExport(run(), deps)).toStrictEqual({
      kind: "saved",
      path: "/home/me/Downloads/quarterly-report-q3.mp4",
      fileName: "quarterly-report-q3.mp4",
      bytes: 1234,
      width: 1920,
      height: 1080,
      durationMs: 4000,
    });
    expect(deps.pieces.written).toStrictEqual([1000, 234]);
    // A video goes to the file in pieces, never through the one-shot save.
    expect(deps.beginSave).toHaveBeenCalledWith("quarterly-report-q3.mp4", "video");
    expect(deps.pieces.committed).toBe(1);
    expect(deps.save).not.toHaveBeenCalled();
    expect(deps.track).toHaveBeenCalledWith(
      "export_completed",
      expect.objectContaining({ kind: "video", format: "mp4", destination: "download" }),
    );
    expect(deps.notify).not.toHaveBeenCalled();
    expect(deps.setProgress).toHaveBeenLastCalledWith(null);
  });

  it("hands the save's id to a render the program writes, and reports the file's length it answered", async () => {
    const deps = runDeps(async (_req, writer) => {
      expect(writer?.id).toBe("save-3");
      return { ...result, file: undefined, writtenBytes: 98_765 };
    });
    expect(await runExport(run(), deps)).toMatchObject({ kind: "saved", bytes: 98_765 });
    expect(deps.pieces.written).toStrictEqual([]);
    expect(deps.pieces.committed).toBe(1);
  });

  it("a still is named from the label and announced as a frame", async () => {
    const deps = runDeps(async () => ({ ...result, frames: 1, durationMs: 0 }));
    await runExport(run({ still: true, label: "Demo take: 2" }), deps);
    // The bytes themselves: a Blob cannot be read back in this web view, so its save always failed.
    expect(deps.save).toHaveBeenCalledWith("Demo-take-2.png", result.file?.bytes, "frame");
    expect(deps.save.mock.calls[0][1]).toBeInstanceOf(Uint8Array);
    expect(deps.track).toHaveBeenCalledWith("export_completed", {
      kind: "picture",
      format: "png",
      destination: "download",
    });
  });

  it.each([
    ["the renderer's cancellation", false, async () => Promise.reject(new ExportCancelledError("x")), undefined, false],
    [
      "a closed save dialog for a still",
      true,
      async () => result,
      async () => Promise.reject(new SaveCanceledError()),
      true,
    ],
  ] as const)("%s ends quietly: no banner, no notice", async (_name, still, render, save, panel) => {
    const deps = runDeps(render, save);
    expect(await runExport(run({ still }), deps)).toStrictEqual({ kind: "cancelled", panel });
    expect(deps.notify).not.toHaveBeenCalled();
    expect(deps.track).not.toHaveBeenCalled();
    expect(deps.log).toHaveBeenCalledWith(`studio ${still ? "still" : "export"}: cancelled (rec-1)`);
  });

  it("a closed save dialog before a video renders nothing", async () => {
    const deps = runDeps(async () => result);
    deps.beginSave.mockRejectedValueOnce(new SaveCanceledError());
    expect(await runExport(run(), deps)).toStrictEqual({ kind: "cancelled", panel: true });
    expect(deps.render).not.toHaveBeenCalled();
    expect(deps.notify).not.toHaveBeenCalled();
  });

  it.each([
    ["a failure", async () => Promise.reject(new Error("The export produced no data."))],
    ["a cancellation", async () => Promise.reject(new ExportCancelledError())],
  ])("%s removes what the video save had written", async (_name, render) => {
    const deps = runDeps(render);
    await runExport(run(), deps);
    expect(deps.pieces).toMatchObject({ committed: 0, aborted: 1 });
  });

  it("cancelling while finishing leaves no file even when the render completes", async () => {
    const controller = new AbortController();
    const deps = runDeps(async () => {
      controller.abort("the person (Cancel on the export ring)");
      return result;
    });
    expect(await runExport(run({ signal: controller.signal }), deps)).toStrictEqual({
      kind: "cancelled",
      panel: false,
    });
    expect(deps.pieces).toMatchObject({ committed: 0, aborted: 1 });
  });

  it("a failure becomes the banner, the usage event and the notice", async () => {
    const deps = runDeps(async () => Promise.reject(new Error("This computer can't encode the sound for an MP4.")));
    expect(await runExport(run(), deps)).toStrictEqual({
      kind: "failed",
      text: "This computer can't encode the sound for an MP4.",
    });
    expect(deps.track).toHaveBeenCalledWith("export_failed", { kind: "video", format: "mp4", reason: "encoder_error" });
    expect(deps.notify).toHaveBeenCalledWith({
      tone: "failed",
      title: "Export failed",
      body: "This computer can't encode the sound for an MP4.",
      target: "studio",
      query: "id=rec-1",
    });
  });

  it("a failure without a message reads The export failed., and the notice body is cut on a whole character", async () => {
    const deps = runDeps(async () => Promise.reject(new Error("")));
    expect(await runExport(run(), deps)).toStrictEqual({ kind: "failed", text: "The export failed." });
    const notice = failureNotice(`${"x".repeat(239)}🎬`, "rec 1/2");
    expect(notice.body).toBe("x".repeat(239));
    expect(notice.query).toBe("id=rec%201%2F2");
  });

  it("passes every record on to the ring, and the taskbar its first percent and its last", async () => {
    const deps = runDeps(async (req: ExportRequest) => {
      for (const framesDone of [5, 10, 15, 20, 25, 30])
        req.onProgress?.({
          framesDone,
          framesTotal: 1000,
          ratio: framesDone / 1000,
          etaSeconds: null,
          finishing: false,
        });
      req.onProgress?.({ framesDone: 500, framesTotal: 1000, ratio: 0.5, etaSeconds: null, finishing: false });
      return result;
    });
    const onProgress = vi.fn();
    await runExport(run({ onProgress }), deps);
    expect(onProgress).toHaveBeenCalledTimes(7);
    expect(onProgress).toHaveBeenLastCalledWith(expect.objectContaining({ ratio: 0.5 }));
    // All in a moment: the taskbar is told the first, then the newest before it is cleared, as each
    // telling is a request to the program.
    expect(deps.setProgress.mock.calls.map((call) => call[0] as unknown)).toStrictEqual([1, 50, null]);
  });
});

describe("the render request of a project", () => {
  const sound = (over: Partial<Sound>): Sound => ({
    id: "s",
    name: "s",
    startMs: 2000,
    offsetMs: 0,
    durationMs: 400,
    sourceDurationMs: 400,
    volume: 0.8,
    fadeInMs: 0,
    fadeOutMs: 0,
    ...over,
  });
  const files = (camera: string | null) => ({
    recording: "media://rec.mp4",
    source: () => null,
    sound: (fileId: string) => `media://rec.audio-${fileId}`,
    camera,
  });
  const prefs = { format: "mp4", quality: "high", height: 0 } as const;

  it.each([
    ["a recording with a camera takes its track", true, "media://rec.cam.mp4", "media://rec.cam.mp4"],
    ["a recording without one takes none, whatever the file list says", false, "media://rec.cam.mp4", undefined],
    ["no camera file: none", true, null, undefined],
  ])("%s", (_, hasWebcam, camera, expected) => {
    const doc = { ...newDocument("rec", 5000), hasWebcam };
    expect(requestFromDocument(doc, files(camera), prefs, 1080).cameraFile).toBe(expected);
  });

  it("keeps generated sounds as presets to make, beside the sounds read from files (by fileId, else id)", () => {
    const doc = {
      ...newDocument("rec", 5000),
      audioClips: [
        sound({ id: "g", generatedSound: { kind: "click", preset: "softClick" } }),
        sound({ id: "f", fileId: "v1" }),
        sound({ id: "n" }),
      ],
    };
    const clips = requestFromDocument(doc, files(null), prefs, 1080).audioClips ?? [];
    expect(clips.map((clip) => [clip.generated ?? null, clip.file ?? null, clip.startMs, clip.volume])).toStrictEqual([
      ["softClick", null, 2000, 0.8],
      [null, "media://rec.audio-v1", 2000, 0.8],
      // A voice-over take has no fileId: its file is named by its id.
      [null, "media://rec.audio-n", 2000, 0.8],
    ]);
  });
});

describe("the inputs of a project, found by name before the render", () => {
  const clip = (id: string, sourceId: string, startMs: number): Clip => ({
    id,
    sourceId,
    startMs,
    offsetMs: 0,
    durationMs: 1000,
    muted: false,
    fadeInMs: 0,
    fadeOutMs: 0,
    transitionIn: "none",
    transitionOut: "none",
  });
  const project = (): VideoDocument => {
    const doc = newDocument("rec", 3000);
    return {
      ...doc,
      hasWebcam: true,
      sources: {
        rec: { id: "rec", kind: "recording", name: "Recording", durationMs: 3000, width: 1920, height: 1080 },
        imp: { id: "imp", kind: "import", name: "Imported", durationMs: 1000, width: 640, height: 360 },
        lost: { id: "lost", kind: "import", name: "Gone", durationMs: 1000, width: 640, height: 360 },
      },
      lanes: [{ ...doc.lanes[0], clips: [clip("a", "rec", 0), clip("b", "imp", 1000), clip("c", "lost", 2000)] }],
      audioClips: [
        {
          id: "vo1",
          name: "Voice",
          startMs: 0,
          offsetMs: 0,
          durationMs: 300,
          sourceDurationMs: 300,
          volume: 1,
          fadeInMs: 0,
          fadeOutMs: 0,
        },
        {
          id: "s2",
          fileId: "gone",
          name: "Music",
          startMs: 0,
          offsetMs: 0,
          durationMs: 300,
          sourceDurationMs: 300,
          volume: 1,
          fadeInMs: 0,
          fadeOutMs: 0,
        },
      ],
    };
  };
  const check = (present: string[]) => ({
    exists: vi.fn(async (name: string) => present.includes(name)),
    url: (name: string) => `media://${name}`,
    log: vi.fn(),
  });
  const prefs = { format: "mp4", quality: "high", height: 0 } as const;

  it("leaves out a clip, sound or camera whose file is not there, and says so in the log", async () => {
    const files = check(["rec.mp4", "rec.video-imp", "rec.audio-vo1", "rec.cam.webm"]);
    const request = requestFromDocument(project(), await projectFiles(project(), "rec", "rec.mp4", files), prefs, 1080);
    expect(request.clips?.map((c) => [c.file, c.startMs])).toStrictEqual([
      ["media://rec.mp4", 0],
      ["media://rec.video-imp", 1000],
    ]);
    expect(request.audioClips?.map((c) => c.file)).toStrictEqual(["media://rec.audio-vo1"]);
    // The camera track falls back to its WebM.
    expect(request.cameraFile).toBe("media://rec.cam.webm");
    expect(files.log.mock.calls.map((call) => call[0] as unknown)).toStrictEqual([
      "studio export: left out the clip source rec.video-lost: not in the captures folder",
      "studio export: left out the sound rec.audio-gone: not in the captures folder",
    ]);
  });

  it("without its recording the run fails with recording not found, before a save is opened", async () => {
    const files = check([]);
    await expect(projectFiles(project(), "rec", "rec.mp4", files)).rejects.toThrow(RECORDING_NOT_FOUND);
    const deps = runDeps(async () => result);
    const outcome = await runExport(
      run({ request: () => projectFiles(project(), "rec", "rec.mp4", files).then(() => request), format: "mp4" }),
      deps,
    );
    expect(outcome).toStrictEqual({ kind: "failed", text: "recording not found" });
    expect(deps.beginSave).not.toHaveBeenCalled();
    expect(deps.render).not.toHaveBeenCalled();
    expect(deps.track).toHaveBeenCalledWith("export_failed", { kind: "video", format: "mp4", reason: "encoder_error" });
    expect(deps.notify).toHaveBeenCalledWith(
      expect.objectContaining({ title: "Export failed", body: "recording not found" }),
    );
  });
});
