import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { newDocument, type VideoDocument } from "../../../assets/model/document";
import { ExportPanel } from "../../../assets/studio/export/ExportPanel";
import type { ExportRequest, ExportResult } from "../../../assets/studio/export/render";
import { ExportCancelledError } from "../../../assets/studio/export/progress";
import { ExportStop, type StudioExporter } from "../../../assets/studio/relay/exports";
import { SaveCanceledError, type SaveInPieces } from "../../../assets/save/save";
import { installFakeCore, removeFakeCore, type FakeCore } from "../../capture/fakeCore";
import { all, click, maybe, one, settleView, show, unmount } from "../../views/render";

// The render and the save are the parts below the panel; what the panel does with an assistant's
// request (its settings, its ring, its outcome) is what is looked at here.
const rendered: ExportRequest[] = [];
let render: (request: ExportRequest, writer: SaveInPieces | null) => Promise<ExportResult>;
let begin: () => Promise<SaveInPieces>;
const saves = { written: 0, committed: 0 };

vi.mock("../../../assets/studio/export/render", async (original) => ({
  ...(await original<object>()),
  renderExport: (request: ExportRequest) => {
    rendered.push(request);
    return render(request, writer);
  },
}));
vi.mock("../../../assets/studio/export/media", () => ({
  h264CodecFor: async () => "avc1.640028",
  webmCodecFor: async () => "vp09.00.10.08",
  // The panel hands the save it opened (as the run counts it) to the page's media.
  pageExportMedia: async (out: SaveInPieces | null) => {
    writer = out;
    return {};
  },
}));
let writer: SaveInPieces | null = null;
vi.mock("../../../assets/save/save", async (original) => ({
  ...(await original<object>()),
  beginSave: () => begin(),
  saveBytes: async (name: string, bytes: Uint8Array) => {
    saves.written += bytes.byteLength;
    return `/home/person/Videos/${name}`;
  },
}));

let core: FakeCore;
const doc: VideoDocument = { ...newDocument("rec-1", 8_000), trimStartMs: 1_000, trimEndMs: 5_000 };
const agent: { current: StudioExporter | null } = { current: null };
const piecesTo = (name: string): SaveInPieces => ({
  write: async (bytes) => void (saves.written += bytes.byteLength),
  commit: async () => {
    saves.committed += 1;
    return `/home/person/Videos/${name}`;
  },
  abort: async () => undefined,
});

beforeEach(async () => {
  core = installFakeCore("studio", { vestrolux_export_prefs: { format: "mp4", quality: "balanced", height: 0 } });
  core.on("window_set_progress", () => null);
  core.on("notify_post", () => null);
  // The recording is in the captures folder.
  core.on("media_stat", (args) => (args.name === "rec-1.mp4" ? { bytes: 1 } : null));
  rendered.length = 0;
  saves.written = 0;
  saves.committed = 0;
  begin = async () => piecesTo("demo.webm");
  render = async (request, out) => {
    request.onProgress?.({ framesDone: 3, framesTotal: 10, ratio: 0.3, etaSeconds: null, finishing: false });
    await out?.write(new Uint8Array(4321));
    return { width: 1280, height: 720, durationMs: 4_000, frames: 120 };
  };
  await show(
    <ExportPanel doc={doc} recordingId="rec-1" label="Demo take" videoName="rec-1.mp4" playhead={0} agent={agent} />,
  );
  await settleView();
});
afterEach(() => {
  unmount();
  removeFakeCore();
});

describe("an assistant's export through the studio's Export panel", () => {
  it("runs with the assistant's format and height, reports progress and answers the saved file", async () => {
    const fractions: number[] = [];
    const exported = await agent.current?.exportVideo({ format: "webm", height: 720 }, (f) => fractions.push(f));
    expect(rendered[0]).toMatchObject({ format: "webm", targetHeight: 720, trimStartMs: 1_000, trimEndMs: 5_000 });
    expect(fractions).toStrictEqual([0.3]);
    expect(exported).toStrictEqual({
      path: "/home/person/Videos/demo.webm",
      name: "demo.webm",
      bytes: 4321,
      width: 1280,
      height: 720,
      durationMs: 4_000,
    });
    await settleView();
    expect(maybe("status")?.textContent).toContain("demo.webm");
    // The person's own choices are not changed by the assistant's.
    expect(core.store.get("vestrolux_export_prefs")).toMatchObject({ format: "mp4", height: 0 });
  });

  it("a still at a time inside the trim is one PNG at the recording's size", async () => {
    render = async () => ({
      file: { bytes: new Uint8Array(99), mime: "image/png" },
      width: 1920,
      height: 1080,
      durationMs: 0,
      frames: 1,
    });
    const still = await agent.current?.exportVideo({ format: "mp4", height: 0, stillAtMs: 2_000 }, () => undefined);
    expect(rendered[0]).toMatchObject({ stillAtMs: 2_000, targetHeight: 1080 });
    expect(still).toMatchObject({ bytes: 99, width: 1920, height: 1080, name: "Demo-take.png" });
  });

  it("counts as running while it runs, so a second export is refused", async () => {
    let finish = () => undefined as void;
    render = (request) =>
      new Promise((resolve) => {
        finish = () => resolve({ width: 1, height: 1, durationMs: 1, frames: 1 });
        void request;
      });
    const running = agent.current?.exportVideo({ format: "mp4", height: 0 }, () => undefined);
    await settleView();
    expect(agent.current?.running()).toBe(true);
    expect(all("dialog", "Exporting")).toHaveLength(1);
    finish();
    await running;
    await settleView();
    expect(agent.current?.running()).toBe(false);
  });

  const stops: [string, () => void, ExportStop["reason"]][] = [
    ["a still outside the trim", () => undefined, "stillTime"],
    ["the save panel closed", () => (begin = () => Promise.reject(new SaveCanceledError())), "panel"],
    ["a failed render", () => (render = () => Promise.reject(new Error("The encoder stopped."))), "failed"],
  ];
  it.each(stops)("%s answers its reason", async (name, arrange, reason) => {
    arrange();
    const request = name.includes("still") ? { format: "mp4" as const, height: 0, stillAtMs: 6_000 } : undefined;
    const failure = await agent.current
      ?.exportVideo(request ?? { format: "mp4", height: 0 }, () => undefined)
      .catch((stop: unknown) => stop);
    expect(failure).toBeInstanceOf(ExportStop);
    expect((failure as ExportStop).reason).toBe(reason);
    if (reason === "stillTime") expect(rendered).toHaveLength(0);
    if (reason === "failed") expect(maybe("alert")?.textContent).toContain("The encoder stopped.");
  });

  it("the person's Cancel on the ring answers cancelled and keeps no file", async () => {
    render = (request) =>
      new Promise((_resolve, reject) =>
        request.signal?.addEventListener("abort", () => reject(new ExportCancelledError("the person"))),
      );
    const running = agent.current?.exportVideo({ format: "mp4", height: 0 }, () => undefined).catch((s: unknown) => s);
    await settleView();
    await click(all("button", "Cancel export")[0]);
    const failure = await running;
    expect((failure as ExportStop).reason).toBe("cancelled");
    expect(saves.committed).toBe(0);
  });
});

describe("the Export dialog", () => {
  it("tells the size of the file the renderer writes, black edges trimmed and evenly rounded", async () => {
    unmount();
    const trimmed: VideoDocument = {
      ...doc,
      frameWidth: 1280,
      frameHeight: 720,
      letterbox: { top: 0, right: 24, bottom: 0, left: 24 },
      letterboxEnabled: true,
    };
    await show(<ExportPanel doc={trimmed} recordingId="rec-1" label="Demo" videoName="rec-1.mp4" playhead={0} />);
    await settleView();
    await click(one("button", "Export"));
    await settleView();
    expect(one("dialog", "Export video").textContent).toContain("1232×720 MP4");
    // No publishing account: no Destination row offering "Save to file" alone.
    expect(maybe("group", "Destination")).toBeNull();
    expect(one("dialog", "Export video").textContent).not.toContain("No accounts connected");
  });
});
