// The picture editor's photo post, from the export bar's Publish… to a started job, against the fake
// core: which Pages are offered, the schedule check that blocks Publish, the PNG sent as it is and a
// 40 MB picture sent as a JPEG (with the sheet's note) or refused with its size, the order the
// engine receives, and an assistant-filled sheet that posts by itself or waits for the person.
import { afterEach, describe, expect, it, vi } from "vitest";

import type { PublishAccount } from "../../assets/publishing-accounts/accounts";
import { checkPhoto, photoAccounts, photoOrder } from "../../assets/publish/photo";
import { isOrder } from "../../assets/publish/dialog";
import { photoConvertedNote, photoSize } from "../../assets/publish/stage";
import type { PictureCanvas } from "../../assets/save/picture";
import { settingsStore } from "../../assets/publishing-accounts/live";
import { publish } from "../../assets/runtime/os";
import {
  ExportBar,
  photoSheetOpener,
  PUBLISH_PHOTO,
  sheetPicture,
  type SheetRequest,
} from "../../assets/studio/editor/exportBar";
import type { ShotOutputDeps } from "../../assets/studio/editor/exports";
import { PhotoSheet, type PhotoEnd } from "../../assets/studio/editor/photoSheet";
import { installFakeCore, removeFakeCore, type FakeCore } from "../capture/fakeCore";
import { ahead, NOW } from "./fixtures";
import { all, click, maybe, one, settleView, show, type, unmount } from "../views/render";

const page: PublishAccount = {
  id: "facebook:9",
  target: "facebook",
  externalId: "9",
  name: "My Page",
  avatarUrl: null,
  scopes: [],
  connectedAt: 10,
};
const stalePage: PublishAccount = { ...page, id: "facebook:8", name: "Old Page", connectedAt: 5, needsReconnect: true };
const channel: PublishAccount = { ...page, id: "youtube:UC1", target: "youtube", name: "My channel", connectedAt: 1 };

type SizeRule = (type: string, width: number) => number;

/** A canvas whose data URL holds `size(type, width)` bytes. */
function canvas(width: number, height: number, size: (type: string, width: number) => number): PictureCanvas {
  return {
    width,
    height,
    getContext: () =>
      ({ fillRect: () => undefined, drawImage: () => undefined }) as unknown as CanvasRenderingContext2D,
    toDataURL: (type = "image/png") => `data:${type};base64,${btoa("x".repeat(size(type, width)))}`,
  };
}

let core: FakeCore;
const sent: { mode: string; ext: string; bytes: number }[] = [];

/** A PNG of `pngBytes`; a JPEG whose size goes with its area, `jpegFullBytes` at full size. */
const areaRule =
  (pngBytes: number, jpegFullBytes: number): SizeRule =>
  (type, width) =>
    type === "image/png" ? pngBytes : Math.round(jpegFullBytes * (width / 4000) ** 2);

function bar(
  accounts: PublishAccount[],
  size: SizeRule = areaRule(3000, 36_000),
  /** The frames' files as the page knows them; null when it gives none. */
  fileNames: (string | null)[] | null = ["shot-1.png", null],
  stored: Record<string, unknown> = {},
) {
  core = installFakeCore("studio", { vestrolux_publish_accounts: accounts, ...stored });
  sent.length = 0;
  core.on("publish_stage", (_args, request) => {
    sent.push({ mode: request.headers["x-mode"], ext: request.headers["x-ext"], bytes: request.body.byteLength });
    return null;
  });
  core.on("publish_start", () => null);
  core.on("publish_discard", () => null);
  const deps = {
    render: () => Promise.resolve(canvas(4000, 3000, size)),
    output: { makeCanvas: (w: number, h: number) => canvas(w, h, size), solidBackdrop: null },
  } as unknown as ShotOutputDeps;
  return show(
    <ExportBar
      settings={{ scale: 1, format: "png", quality: "high" }}
      size={{ width: 4000, height: 3000 }}
      active={0}
      names={["Screenshot 2026-12-08 at 09.05.03", "notes"]}
      fileNames={fileNames ?? undefined}
      deps={deps}
    />,
  );
}

function radio(text: string): HTMLInputElement {
  const label = [...document.querySelectorAll("label")].find((l) => l.textContent?.trim().startsWith(text));
  const input = label?.querySelector<HTMLInputElement>("input[type=radio]");
  if (!input) throw new Error(`no radio labelled ${text}`);
  return input;
}

const startedJob = () => core.called("publish_start")[0]?.args.job as Record<string, unknown> | undefined;

afterEach(() => {
  vi.useRealTimers();
  unmount();
  removeFakeCore();
});

describe("the photo sheet's rules", () => {
  it("offers only the Pages, by connection time", () => {
    expect(photoAccounts([page, channel, stalePage]).map((a) => a.id)).toStrictEqual(["facebook:8", "facebook:9"]);
  });

  it.each([
    ["now", "", null],
    ["later", "", "Choose when to post it."],
    ["later", ahead(14), "Schedule at least 15 minutes ahead."],
    ["later", ahead(15), null],
    ["later", ahead(41_760), null],
    ["later", ahead(30 * 24 * 60), "Facebook schedules up to 29 days ahead."],
  ] as const)("when %s at %j: %j", (when, publishAt, message) => {
    expect(checkPhoto({ caption: "", when, publishAt }, NOW, "UTC")?.message ?? null).toBe(message);
  });

  it("builds the photo request: caption cut to 2,000 characters, the time in UTC, public, a plain source", () => {
    const caption = "é".repeat(2100);
    const order = photoOrder(
      page,
      { caption, when: "later", publishAt: ahead(60) },
      "Demo",
      "shot-1.png",
      NOW,
      "UTC",
      "o1",
    );
    if (!isOrder(order)) throw new Error("no order");
    expect(order).toMatchObject({
      id: "o1",
      target: "facebook",
      accountId: "facebook:9",
      title: "Demo",
      requestedPrivacy: "public",
      playlistId: null,
      source: "shot:shot-1.png",
      accountName: "My Page",
    });
    expect(JSON.parse(order.request)).toStrictEqual({
      caption: "é".repeat(2000),
      publishAt: new Date(NOW + 3_600_000).toISOString().replace(".000Z", "Z"),
    });
    // A picture file name that is no plain name keeps no history.
    const odd = photoOrder(page, { caption: "", when: "now", publishAt: "" }, "x", "../a.png", NOW, "UTC");
    expect(isOrder(odd) && odd.source).toBeNull();
    expect(photoOrder(channel, { caption: "", when: "now", publishAt: "" }, "x", null, NOW)).toStrictEqual({
      message: "That account cannot take a photo.",
    });
  });
});

describe("posting from the picture editor", () => {
  it("Publish… posts the frame's PNG to the chosen Page as create and one commit, then starts the job", async () => {
    await bar([stalePage, page, channel]);
    await click(one("button", PUBLISH_PHOTO));
    await settleView();
    expect(one("dialog", "Post to a Facebook Page")).toBeTruthy();
    // The Page that needs reconnecting is shown but cannot be chosen; the channel is not offered.
    expect(radio("Old Page").disabled).toBe(true);
    expect(radio("My Page").checked).toBe(true);
    expect(maybe("radio", "My channel")).toBeNull();
    await type(one("textbox", "Post text") as HTMLInputElement, "Look at this");
    await click(one("button", "Publish"));
    await settleView(40);
    expect(sent).toStrictEqual([
      { mode: "create", ext: "png", bytes: 0 },
      { mode: "commit", ext: "png", bytes: 3000 },
    ]);
    const job = startedJob()!;
    expect(job).toMatchObject({
      target: "facebook",
      accountId: "facebook:9",
      title: "Screenshot 2026-12-08 at 09.05.03",
      ext: "png",
      requestedPrivacy: "public",
      thumbExt: null,
      playlistId: null,
      source: "shot:shot-1.png",
      accountName: "My Page",
    });
    expect(JSON.parse(job.request as string)).toStrictEqual({ caption: "Look at this" });
    expect(maybe("dialog", "Post to a Facebook Page")).toBeNull();
  });

  it.each([
    ["the open set's frame with its library file", "Screenshot 2026-12-08 at 09.05.03", "shot:shot-9.png"],
    ["an open set entry of another frame", "Another frame", null],
  ])("without file names from the page, the history source comes from %s", async (_what, label, source) => {
    await bar([page], undefined, null, {
      captured_screenshots: [{ id: "shot-9", url: "", label, filename: label }],
      vestrolux_history: [{ id: "shot-9", file: "shot-9.png", label }],
    });
    await click(one("button", PUBLISH_PHOTO));
    await settleView();
    await click(one("button", "Publish"));
    await settleView(40);
    expect(startedJob()?.source).toBe(source);
  });

  it("a later post 14 minutes ahead is refused and nothing is staged", async () => {
    await bar([page]);
    await click(one("button", PUBLISH_PHOTO));
    await settleView();
    await click(radio("Later"));
    const at = new Date(Date.now() + 14 * 60_000);
    const local = new Date(at.getTime() - at.getTimezoneOffset() * 60_000).toISOString().slice(0, 16);
    await type(document.querySelector<HTMLInputElement>('input[aria-label="Post at"]')!, local);
    expect(one("alert").textContent).toBe("Schedule at least 15 minutes ahead.");
    expect((one("button", "Publish") as HTMLButtonElement).disabled).toBe(true);
    await click(one("button", "Publish"));
    await settleView();
    expect(sent).toStrictEqual([]);
    expect(core.called("publish_start")).toHaveLength(0);
  });

  it("the sheet's picture is the frame at full size as PNG, and a JPEG at a scale", async () => {
    const made: string[] = [];
    const deps = {
      render: () => Promise.resolve(canvas(4000, 3000, () => 4)),
      output: {
        makeCanvas: (w: number, h: number) => {
          made.push(`${w}x${h}`);
          return canvas(w, h, () => 4);
        },
        solidBackdrop: null,
      },
    } as unknown as ShotOutputDeps;
    const picture = sheetPicture(deps, 0);
    expect(photoSize(await picture.png())).toBe(4);
    expect(made).toStrictEqual([]);
    await picture.jpeg(0.5, 0.92);
    expect(made).toStrictEqual(["2000x1500"]);
  });

  // The sheet on its own with pictures of a given size: a 40 MB PNG is not made for real here.
  async function sheet(png: number, jpeg: (scale: number) => number) {
    core = installFakeCore("studio", { vestrolux_publish_accounts: [page] });
    sent.length = 0;
    core.on("publish_stage", (_args, request) => {
      sent.push({ mode: request.headers["x-mode"], ext: request.headers["x-ext"], bytes: request.body.byteLength });
      return null;
    });
    core.on("publish_start", () => null);
    const scales: number[] = [];
    const picture = {
      png: () => Promise.resolve(new Blob([new Uint8Array(png)])),
      jpeg: (scale: number) => {
        scales.push(scale);
        return Promise.resolve(new Blob([new Uint8Array(jpeg(scale))]));
      },
    };
    await show(
      <PhotoSheet
        name="Big"
        picture={picture}
        core={{
          stage: (id, ext, mode, body) => publish.stage(id, ext, mode, body),
          stageThumbnail: () => Promise.resolve(null),
          start: (job) => publish.start(job),
          discard: (id) => publish.discard(id),
          rendering: () => Promise.resolve(null),
        }}
        store={settingsStore}
        onManage={() => undefined}
        onEnd={() => undefined}
      />,
    );
    await settleView(40);
    return scales;
  }

  it("a 40 MB picture goes as a JPEG within three tries, and the sheet says so", async () => {
    const scales = await sheet(40_000_000, (scale) => Math.round(36_000_000 * scale * scale));
    expect(scales.length).toBeLessThanOrEqual(4);
    expect(all("dialog")[0].textContent).toContain(photoConvertedNote());
    await click(one("button", "Publish"));
    await settleView(40);
    expect(sent.map((s) => [s.mode, s.ext])).toStrictEqual([
      ["create", "jpg"],
      ["commit", "jpg"],
    ]);
    expect(sent[1].bytes).toBeLessThanOrEqual(30_000_000);
    expect(startedJob()).toMatchObject({ ext: "jpg", source: null });
  });

  it("a picture too large even as a JPEG is refused with its size and cannot be sent", async () => {
    const scales = await sheet(40_000_000, () => 45_000_000);
    expect(scales).toHaveLength(4);
    expect(one("alert").textContent).toBe("This picture is 45 MB even as a JPEG. Facebook takes photos up to 30 MB.");
    expect((one("button", "Publish") as HTMLButtonElement).disabled).toBe(true);
    await click(one("button", "Publish"));
    await settleView();
    expect(sent).toStrictEqual([]);
  });

  it("with no Page connected says so and offers Manage accounts…", async () => {
    await bar([channel]);
    await click(one("button", PUBLISH_PHOTO));
    await settleView();
    expect(all("dialog")[0].textContent).toContain(
      "No Facebook Page is connected. Connect one in Settings → Publishing.",
    );
    expect((one("button", "Publish") as HTMLButtonElement).disabled).toBe(true);
    await click(one("button", "Manage accounts…"));
    await settleView();
    expect(core.store.get("vestrolux_settings_section")).toBe("publishing");
  });

  it("a refused start is shown in the sheet, which stays open; the staged photo is discarded", async () => {
    await bar([page]);
    core.fail("publish_start", "refused", "Facebook refused this post.");
    await click(one("button", PUBLISH_PHOTO));
    await settleView();
    await click(one("button", "Publish"));
    await settleView(40);
    expect(one("alert").textContent).toBe("Facebook refused this post.");
    expect(one("dialog", "Post to a Facebook Page")).toBeTruthy();
    expect(core.called("publish_discard")).toHaveLength(1);
    // It can be tried again, as a new order.
    core.on("publish_start", () => null);
    await click(one("button", "Publish"));
    await settleView(40);
    const [first, second] = core.called("publish_start").map((c) => (c.args.job as { id: string }).id);
    expect(second).toBeDefined();
    expect(second).not.toBe(first);
    expect(maybe("dialog", "Post to a Facebook Page")).toBeNull();
  });
});

describe("an assistant's photo post", () => {
  const request = (auto: boolean, index = 0) => {
    const ends: PhotoEnd[] = [];
    const asked: SheetRequest = {
      index,
      fileName: index === 1 ? null : "shot-9.png",
      assistant: {
        name: "vx-live",
        auto,
        accountId: "facebook:9",
        form: { caption: "From the assistant", when: "now", publishAt: "" },
      },
      settle: (end) => ends.push(end),
    };
    return { asked, ends };
  };

  it("fills the sheet and waits for the person; Publish answers with the order", async () => {
    await bar([page]);
    const { asked, ends } = request(false, 1);
    expect(photoSheetOpener.current?.(asked)).toBeTypeOf("function");
    await settleView(40);
    expect(one("status").textContent).toBe("vx-live filled this in. Nothing is sent until you press Publish.");
    expect((one("textbox", "Post text") as HTMLTextAreaElement).value).toBe("From the assistant");
    expect(core.called("publish_start")).toHaveLength(0);
    // A second request while the sheet is open is not taken.
    expect(photoSheetOpener.current?.(request(false).asked)).toBeNull();
    await click(one("button", "Publish"));
    await settleView(40);
    expect(ends.map((e) => e.kind)).toStrictEqual(["posted"]);
    // This frame has no file in the captures folder: its post keeps no history.
    expect(startedJob()).toMatchObject({ title: "notes", source: null });
  });

  it("posts by itself when the person allowed it", async () => {
    await bar([page]);
    const { asked, ends } = request(true);
    photoSheetOpener.current?.(asked);
    await settleView(60);
    expect(ends.map((e) => e.kind)).toStrictEqual(["posted"]);
    expect(JSON.parse(startedJob()!.request as string)).toStrictEqual({ caption: "From the assistant" });
  });

  it("closing the sheet, by the person or after its time, answers closed once", async () => {
    await bar([page]);
    const { asked, ends } = request(false);
    const close = photoSheetOpener.current!(asked)!;
    await settleView();
    close();
    close();
    await settleView();
    expect(maybe("dialog", "Post to a Facebook Page")).toBeNull();
    expect(ends).toStrictEqual([{ kind: "closed" }]);
    const second = request(false);
    photoSheetOpener.current!(second.asked);
    await settleView();
    await click(one("button", "Cancel"));
    expect(second.ends).toStrictEqual([{ kind: "closed" }]);
  });
});
