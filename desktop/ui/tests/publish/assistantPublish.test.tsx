import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { PublishAccount } from "../../assets/publishing-accounts/accounts";
import { ExportPanel } from "../../assets/studio/export/ExportPanel";
import { publishHandler, type StudioPublisher } from "../../assets/studio/relay/publish";
import { newDocument } from "../../assets/model/document";
import { installFakeCore, removeFakeCore, type FakeCore } from "../capture/fakeCore";
import { all, click, one, settleView, show, unmount } from "../views/render";

// The encoders are the browser's and the render is tested on its own: here it writes a few bytes.
vi.mock("../../assets/studio/export/media", () => ({
  h264CodecFor: async () => "avc1.640028",
  webmCodecFor: async () => "vp09.00.10.08",
  pageExportMedia: async (writer: { write(b: Uint8Array): Promise<void> } | null) => ({ writer }),
}));
vi.mock("../../assets/studio/export/render", () => ({
  renderExport: async (
    request: { format: string },
    media: { writer: { write(b: Uint8Array): Promise<void> } | null },
  ) => {
    rendered.push(request.format);
    await media.writer?.write(new Uint8Array(1024));
    return { width: 1280, height: 720, durationMs: 8_000, frames: 240 };
  },
}));
const rendered: string[] = [];

const channel: PublishAccount = {
  id: "youtube:UC1",
  target: "youtube",
  externalId: "UC1",
  name: "My channel",
  avatarUrl: null,
  scopes: [],
  connectedAt: 20,
};

let core: FakeCore;
let answers: Record<string, unknown>[];
let ask: (publish: Record<string, unknown>) => void;

async function studio(stored: Record<string, unknown> = {}, sheetMs?: number) {
  core = installFakeCore("studio", {
    vestrolux_publish_accounts: [channel],
    vestrolux_export_prefs: { format: "mp4" },
    vestrolux_publish_prefs: { accounts: { "youtube:UC1": { audience: "no" } } },
    ...stored,
  });
  core.on("publish_account_info", () => ({ longUploads: "allowed" }));
  // The recording is in the captures folder: the render looks for it by name.
  core.on("media_stat", (args) => (args.name === "rec-1.mp4" ? { bytes: 1 } : null));
  for (const command of ["publish_stage", "publish_start", "publish_discard", "publish_rendering", "notify_post"])
    core.on(command, () => null);
  const ref: { current: StudioPublisher | null } = { current: null };
  const handler = publishHandler(
    {
      running: () => ref.current!.running(),
      dialogOpen: () => ref.current!.dialogOpen(),
      project: () => ref.current!.project(),
      openSheet: (fill) => ref.current!.openSheet(fill),
      closeSheet: () => ref.current!.closeSheet(),
    },
    window,
    sheetMs,
  );
  answers = [];
  ask = (publish) => handler({ jobId: "job-1", recordingId: "rec-1", publish }, (fields) => answers.push(fields));
  const doc = { ...newDocument("rec-1", 8_000), frameWidth: 1280, frameHeight: 720 };
  await show(
    <ExportPanel doc={doc} recordingId="rec-1" label="Demo" videoName="rec-1.mp4" playhead={0} agentPublish={ref} />,
  );
  await settleView();
}

const request = (metadata: Record<string, string>) => ({
  accountId: "youtube:UC1",
  metadata,
  format: "webm",
  height: 720,
  thumbnail: { kind: "youtube" },
  assistant: "vx-live",
});

const staged = () => core.names().filter((name) => name === "publish_start" || name === "publish_stage");

beforeEach(() => {
  rendered.length = 0;
});
afterEach(() => {
  unmount();
  removeFakeCore();
});

describe("an assistant's publish in the Export dialog", () => {
  it("opens the filled-in form with the banner; Publish starts it and answers the handle and details", async () => {
    await studio();
    ask(request({ title: "Demo take", visibility: "unlisted", tags: "one, two" }));
    await settleView(40);
    expect(one("dialog", "Publish to My channel")).toBeTruthy();
    expect(one("status").textContent).toBe("vx-live filled this in. Nothing is sent until you press Publish.");
    expect((one("textbox", "Title") as HTMLInputElement).value).toBe("Demo take");
    expect(one("button", "WebM").getAttribute("aria-pressed")).toBe("true");
    // Nothing is sent before the person presses Publish.
    expect(staged()).toStrictEqual([]);
    expect(answers).toStrictEqual([]);
    await click(one("button", "Publish"));
    await settleView(60);
    const job = core.called("publish_start")[0].args.job as Record<string, unknown>;
    expect(job).toMatchObject({ title: "Demo take", ext: "webm", requestedPrivacy: "unlisted", source: "rec-1" });
    expect(rendered).toStrictEqual(["webm"]);
    expect(answers).toStrictEqual([
      {
        published: true,
        handle: job.id,
        metadata: {
          title: "Demo take",
          visibility: "unlisted",
          audience: "no",
          description: "",
          tags: "one, two",
          category: "",
          playlist: "",
        },
      },
    ]);
    // The person's own format stays as they chose it.
    expect(core.store.get("vestrolux_export_prefs")).toMatchObject({ format: "mp4" });
    expect(core.called("notify_post")).toStrictEqual([]);
  });

  it("Cancel sends nothing and answers published false", async () => {
    await studio();
    ask(request({ title: "Demo take" }));
    await settleView(40);
    await click(one("button", "Cancel"));
    await settleView(20);
    expect(answers).toStrictEqual([{ published: false }]);
    expect(all("dialog")).toHaveLength(0);
    expect(staged()).toStrictEqual([]);
  });

  it("a sheet left open for its time closes and answers published false", async () => {
    // The sheet's fifteen minutes, shortened.
    await studio({}, 2_000);
    ask(request({ title: "Demo take" }));
    await settleView(40);
    expect(one("dialog", "Publish to My channel")).toBeTruthy();
    await vi.waitFor(() => expect(answers).toStrictEqual([{ published: false }]), { timeout: 20_000 });
    await settleView();
    expect(all("dialog")).toHaveLength(0);
    expect(staged()).toStrictEqual([]);
  });

  it("with the Export dialog already open, the request is busy and the person's dialog stays", async () => {
    await studio();
    await click(one("button", "Export"));
    await settleView();
    ask(request({ title: "Demo take" }));
    await settleView(20);
    expect(answers).toStrictEqual([
      {
        error: "The studio's Export dialog is already open. The person finishes or cancels it first, then try again.",
        code: "busy",
      },
    ]);
    expect(one("dialog", "Export video")).toBeTruthy();
    expect(all("dialog", "Publish to My channel")).toHaveLength(0);
  });

  it("when the person allowed it, a publish within the allowed visibility starts by itself and is announced", async () => {
    await studio({ vestrolux_publish_auto: { enabled: true, maxVisibility: "unlisted" } });
    ask(request({ title: "Demo take", visibility: "unlisted" }));
    await settleView(80);
    expect(core.called("publish_start")).toHaveLength(1);
    expect(answers).toHaveLength(1);
    expect(answers[0]).toMatchObject({ published: true });
    expect(core.called("notify_post")[0].args.args).toStrictEqual({
      tone: "done",
      title: "Assistant published video",
      body: "Demo take · My channel · unlisted",
      target: "studio",
      query: "id=rec-1",
    });
  });

  it("a publish more visible than the person allowed waits for them to press Publish", async () => {
    await studio({ vestrolux_publish_auto: { enabled: true, maxVisibility: "unlisted" } });
    ask(request({ title: "Demo take", visibility: "public" }));
    await settleView(80);
    expect(one("status").textContent).toBe("vx-live filled this in. Nothing is sent until you press Publish.");
    expect(staged()).toStrictEqual([]);
    expect(answers).toStrictEqual([]);
  });
});
