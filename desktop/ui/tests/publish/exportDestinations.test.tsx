import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { destinationGroups } from "../../assets/publish/Destinations";
import type { PublishAccount } from "../../assets/publishing-accounts/accounts";
import { ExportPanel } from "../../assets/studio/export/ExportPanel";
import { newDocument } from "../../assets/model/document";
import { installFakeCore, removeFakeCore, type FakeCore } from "../capture/fakeCore";
import { all, click, one, settleView, show, type, unmount } from "../views/render";

const MiB = 1024 * 1024;
const render = vi.hoisted(() => ({ bytes: 20 * 1024 * 1024, fail: null as Error | null, formats: [] as string[] }));

// The encoders are the browser's and the render is tested on its own: here it writes `render.bytes`
// through the writer the export run hands it, in the muxer's uneven sizes.
vi.mock("../../assets/studio/export/media", () => ({
  h264CodecFor: async () => "avc1.640028",
  webmCodecFor: async () => "vp09.00.10.08",
  pageExportMedia: async (writer: { write(b: Uint8Array): Promise<void> } | null) => ({ writer }),
}));
vi.mock("../../assets/studio/export/render", () => ({
  renderExport: async (
    request: { format: string; onProgress?: (p: unknown) => void },
    media: { writer: { write(b: Uint8Array): Promise<void> } | null },
  ) => {
    render.formats.push(request.format);
    if (render.fail) throw render.fail;
    for (let at = 0; at < render.bytes; at += 3 * MiB) {
      await media.writer?.write(new Uint8Array(Math.min(3 * MiB, render.bytes - at)));
      request.onProgress?.({
        framesDone: 1,
        framesTotal: 2,
        ratio: at / render.bytes,
        etaSeconds: 90,
        finishing: false,
      });
    }
    return { width: 1920, height: 1080, durationMs: 60_000, frames: 1800 };
  },
}));

// The drives themselves are tested with the cloud module; here only what the export hands them.
const uploaded = vi.hoisted(() => ({ calls: [] as unknown[][] }));
vi.mock("../../assets/cloud/uploads", async (original) => ({
  ...(await original<typeof import("../../assets/cloud/uploads")>()),
  autoUploadExport: async (...args: unknown[]) => {
    uploaded.calls.push(args.slice(0, 2));
    return null;
  },
}));

const channel: PublishAccount = {
  id: "youtube:UC1",
  target: "youtube",
  externalId: "UC1",
  name: "My channel",
  avatarUrl: "https://yt3.example/avatar.jpg",
  scopes: [],
  connectedAt: 20,
};
const page: PublishAccount = {
  ...channel,
  id: "facebook:9",
  target: "facebook",
  externalId: "9",
  name: "My Page",
  avatarUrl: null,
  connectedAt: 10,
};
const stale: PublishAccount = {
  ...channel,
  id: "youtube:UC2",
  name: "Old channel",
  connectedAt: 30,
  needsReconnect: true,
};

let core: FakeCore;
function panel(accounts: PublishAccount[], prefs: Record<string, unknown> = { format: "mp4" }) {
  core = installFakeCore("studio", {
    vestrolux_publish_accounts: accounts,
    vestrolux_export_prefs: prefs,
    vestrolux_publish_secrets: { credentials: { youtube: { clientId: "c1", clientSecret: "s" } }, refresh: {} },
  });
  core.on("publish_account_info", () => ({ longUploads: "allowed" }));
  // The recording is in the captures folder: the render looks for it by name.
  core.on("media_stat", (args) => (args.name === "rec-1.mp4" ? { bytes: 1 } : null));
  for (const command of ["publish_stage", "publish_start", "publish_discard", "publish_rendering"])
    core.on(command, () => null);
  const doc = { ...newDocument("rec-1", 60_000), frameWidth: 1920, frameHeight: 1080 };
  return show(<ExportPanel doc={doc} recordingId="rec-1" label="Demo" videoName="rec-1.mp4" playhead={0} />);
}

async function openExport() {
  await settleView();
  await click(one("button", "Export"));
  await settleView();
}

/** The radio button inside the label that reads `text`. */
function radio(text: string): HTMLElement {
  const label = [...document.querySelectorAll("label")].find((l) => l.textContent?.trim() === text);
  const input = label?.querySelector<HTMLElement>("input[type=radio]");
  if (!input) throw new Error(`no radio labelled ${text}`);
  return input;
}

const staged = () =>
  core.calls
    .filter((c) => c.command.startsWith("publish_") && c.command !== "publish_account_info")
    .map((c) => [c.command, c.headers["x-mode"] ?? null]);

beforeEach(() => {
  uploaded.calls = [];
  render.bytes = 20 * MiB;
  render.fail = null;
  render.formats = [];
});
afterEach(() => {
  unmount();
  removeFakeCore();
});

describe("destinations in the export dialog", () => {
  it("groups accounts by platform in registry order, each by connection time", () => {
    expect(
      destinationGroups([stale, page, channel]).map((g) => [g.target.id, g.accounts.map((a) => a.id)]),
    ).toStrictEqual([
      ["youtube", ["youtube:UC1", "youtube:UC2"]],
      ["facebook", ["facebook:9"]],
    ]);
  });

  it("has no destination row without a publishing account", async () => {
    await panel([]);
    await openExport();
    expect(all("button").some((b) => b.getAttribute("aria-label")?.startsWith("Publish to") ?? false)).toBe(false);
    expect(document.body.textContent).not.toContain("No accounts connected");
  });

  it.each([
    [[channel], "Choose a channel"],
    [[page], "Choose a Page"],
    [[channel, page], "Pick an account"],
  ])("with %j the menu button reads %s", async (accounts, label) => {
    await panel(accounts);
    await openExport();
    expect(one("button", `Publish to: ${label}`).textContent).toBe(label);
    expect(one("button", "Save to file").getAttribute("aria-pressed")).toBe("true");
  });

  it("offers the accounts with a reason for the one that needs reconnecting, and Manage accounts…", async () => {
    await panel([channel, page, stale]);
    await openExport();
    await click(one("button", "Publish to: Pick an account"));
    const items = all("menuitem");
    expect(items.map((item) => item.textContent)).toStrictEqual([
      "My channel",
      "Old channelReconnect needed",
      "My Page",
      "Manage accounts…",
    ]);
    expect(items.map((item) => (item as HTMLButtonElement).disabled)).toStrictEqual([false, true, false, false]);
    await click(items[3]);
    await settleView();
    expect(core.store.get("vestrolux_settings_section")).toBe("publishing");
    expect(core.called("window_open").map((c) => c.args.kind)).toStrictEqual(["settings"]);
  });

  it("publishes to a channel: the 20 MiB render is staged in 8/8/4 MiB pieces, then the job starts", async () => {
    await panel([channel]);
    await openExport();
    await click(one("button", "Publish to: Choose a channel"));
    await click(one("menuitem", "My channel"));
    await settleView();
    expect(one("dialog", "Publish to My channel")).toBeTruthy();
    // The form's Publish takes the place of the export's own button.
    expect(all("button", /^Export (MP4|WebM|GIF)$/)).toHaveLength(0);
    expect(core.called("publish_account_info").map((c) => c.args.accountId)).toStrictEqual(["youtube:UC1"]);
    await click(radio("No, it's not made for kids"));
    await click(one("button", "Publish"));
    await settleView(60);
    expect(staged()).toStrictEqual([
      ["publish_rendering", null],
      ["publish_stage", "create"],
      ["publish_stage", "append"],
      ["publish_stage", "append"],
      ["publish_stage", "append"],
      ["publish_stage", "commit"],
      ["publish_start", null],
      ["publish_rendering", null],
    ]);
    const appends = core.calls.filter((c) => c.headers["x-mode"] === "append");
    expect(appends.map((c) => c.headers["x-ext"])).toStrictEqual(["mp4", "mp4", "mp4"]);
    const job = core.called("publish_start")[0].args.job as Record<string, unknown>;
    expect(job).toMatchObject({
      target: "youtube",
      accountId: "youtube:UC1",
      title: "Demo",
      ext: "mp4",
      requestedPrivacy: "private",
      source: "rec-1",
      accountName: "My channel",
    });
    expect(JSON.parse(job.request as string)).toStrictEqual({
      snippet: { title: "Demo", description: "" },
      status: { privacyStatus: "private", selfDeclaredMadeForKids: false },
    });
    expect(core.store.get("vestrolux_publish_prefs")).toMatchObject({
      accounts: { "youtube:UC1": { audience: "no", visibility: "private" } },
    });
  });

  it("scheduling 14 minutes ahead is refused and nothing is staged", async () => {
    await panel([channel]);
    await openExport();
    await click(one("button", "Publish to: Choose a channel"));
    await click(one("menuitem", "My channel"));
    await settleView();
    await click(radio("No, it's not made for kids"));
    await click(radio("Scheduled"));
    const soon = new Date(Date.now() + 14 * 60_000);
    const local = new Date(soon.getTime() - soon.getTimezoneOffset() * 60_000).toISOString().slice(0, 16);
    const field = document.querySelector<HTMLInputElement>("input[type=datetime-local]")!;
    await type(field, local);
    expect(one("alert").textContent).toBe("Schedule at least 15 minutes ahead.");
    expect((one("button", "Publish") as HTMLButtonElement).disabled).toBe(true);
    await click(one("button", "Publish"));
    await settleView();
    expect(staged()).toStrictEqual([]);
  });

  it("choosing a Page switches a WebM export to MP4 and renders MP4", async () => {
    await panel([page], { format: "webm" });
    await openExport();
    expect(one("button", "WebM").getAttribute("aria-pressed")).toBe("true");
    await click(one("button", "Publish to: Choose a Page"));
    await click(one("menuitem", "My Page"));
    await settleView();
    expect(one("button", "MP4").getAttribute("aria-pressed")).toBe("true");
    await click(one("button", "Publish"));
    await settleView(60);
    expect(render.formats).toStrictEqual(["mp4"]);
    expect((core.called("publish_start")[0].args.job as { ext: string }).ext).toBe("mp4");
  });

  it("a failed render discards the order and says why", async () => {
    render.fail = new Error("The encoder stopped.");
    await panel([page]);
    await openExport();
    await click(one("button", "Publish to: Choose a Page"));
    await click(one("menuitem", "My Page"));
    await settleView();
    await click(one("button", "Publish"));
    await settleView(60);
    const order = core.called("publish_discard").map((c) => c.args.id);
    expect(order).toHaveLength(1);
    expect(core.called("publish_start")).toStrictEqual([]);
    expect(one("alert").textContent).toContain("The encoder stopped.");
  });

  it("closing the window during a publish render asks first; Stop and Close stops it and closes", async () => {
    let finish: () => void = () => undefined;
    let held = false;
    await panel([page]);
    // The first piece waits until the test lets it go, so the render is still running at the close.
    core.on("publish_stage", (_args, request) => {
      if (request.headers["x-mode"] !== "append" || held) return null;
      held = true;
      return new Promise<null>((resolve) => (finish = () => resolve(null)));
    });
    await openExport();
    await click(one("button", "Publish to: Choose a Page"));
    await click(one("menuitem", "My Page"));
    await settleView();
    await click(one("button", "Publish"));
    await settleView();
    core.emit("publish://close-requested", null);
    await settleView();
    expect(one("alertdialog", "Stop publishing?").textContent).toContain("“Demo” is being prepared for upload");
    await click(one("button", "Keep Preparing"));
    expect(all("alertdialog")).toHaveLength(0);
    core.emit("publish://close-requested", null);
    await settleView();
    await click(one("button", "Stop and Close"));
    finish();
    await settleView(60);
    expect(core.called("publish_start")).toStrictEqual([]);
    expect(core.called("publish_discard")).toHaveLength(1);
    expect(core.called("window_close_self")).toHaveLength(1);
  });

  it("a video saved to a file is handed to the drives' auto-upload with its path and size; a publish is not", async () => {
    render.bytes = 5 * MiB;
    await panel([page]);
    let written = 0;
    core.on("download_save", (_args, request) => {
      const mode = request.headers["x-mode"];
      if (mode === "begin") return "save-1";
      if (mode === "append") return (written += request.body.byteLength);
      return mode === "commit" ? "/home/ada/Downloads/demo.mp4" : null;
    });
    await openExport();
    await click(one("button", "Export MP4"));
    await settleView(60);
    expect(uploaded.calls).toStrictEqual([
      [expect.objectContaining({ path: "/home/ada/Downloads/demo.mp4", fileName: "demo.mp4", bytes: 5 * MiB }), "mp4"],
    ]);
    uploaded.calls = [];
    await openExport();
    await click(one("button", "Publish to: Choose a Page"));
    await click(one("menuitem", "My Page"));
    await settleView();
    await click(one("button", "Publish"));
    await settleView(60);
    expect(core.called("publish_start")).toHaveLength(1);
    expect(uploaded.calls).toStrictEqual([]);
  });
});
