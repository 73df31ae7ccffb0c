import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { render } from "preact";
import { act } from "preact/test-utils";

import { CloseGuard } from "../../assets/publish/CloseGuard";
import {
  assistantNote,
  assistantNotice,
  assistantOutcome,
  buildOrder,
  chooseLabel,
  isOrder,
} from "../../assets/publish/dialog";
import { PublishDialog, type PublishDialogProps } from "../../assets/publish/PublishDialog";
import type { PublishOrder } from "../../assets/publish/stage";
import { TEXTS, YOUTUBE, FACEBOOK } from "../../assets/publish/targets";
import { Uploads } from "../../assets/publish/Uploads";
import type { PublishAccount } from "../../assets/publishing-accounts/accounts";
import { uploadRefusal } from "../../assets/publishing-accounts/live";
import { installFakeCore, removeFakeCore, type FakeCore } from "../capture/fakeCore";
import { assetUrl } from "../../assets/runtime/mediaDirectory";
import { decodeAsTheWebView, jpegBytes, pngBytes } from "../support/webViewPictures";
import { click, one, settleView, show, type, unmount } from "../views/render";
import { ahead, context, form, job, NOW } from "./fixtures";

const channel: PublishAccount = {
  id: "youtube:UC1",
  target: "youtube",
  externalId: "UC1",
  name: "My channel",
  avatarUrl: null,
  scopes: [],
  connectedAt: 1,
};
const page: PublishAccount = { ...channel, id: "facebook:9", target: "facebook", externalId: "9", name: "My Page" };

afterEach(() => {
  unmount();
  vi.useRealTimers();
});

function dialog(change: Partial<PublishDialogProps> = {}) {
  const published: PublishOrder[] = [];
  const formats: string[] = [];
  const props: PublishDialogProps = {
    account: channel,
    initial: form({ title: "Project" }),
    context: context(),
    ready: true,
    source: "rec-1",
    now: () => NOW,
    onFormat: (format) => formats.push(format),
    onPublish: (order) => published.push(order),
    onClose: () => undefined,
    ...change,
  };
  return { props, published, formats };
}

describe("the publish dialog", () => {
  it("publishes the order the form builds", async () => {
    const { props, published } = dialog();
    await show(<PublishDialog {...props} />);
    await click(one("button", "Publish"));
    expect(published).toHaveLength(1);
    expect(published[0]).toMatchObject({
      target: "youtube",
      accountId: "youtube:UC1",
      title: "Project",
      source: "rec-1",
    });
    expect(JSON.parse(published[0].request)).toMatchObject({ snippet: { title: "Project" } });
  });

  it("shows the first failing check and keeps Publish off", async () => {
    const { props, published } = dialog({ initial: form({ visibility: "scheduled", publishAt: ahead(14) }) });
    await show(<PublishDialog {...props} />);
    expect(one("alert").textContent).toBe("Schedule at least 15 minutes ahead.");
    expect((one("button", "Publish") as HTMLButtonElement).disabled).toBe(true);
    await click(one("button", "Publish"));
    expect(published).toStrictEqual([]);
  });

  it("switches a WebM export to MP4 for a Page", async () => {
    const { props, formats } = dialog({ account: page, initial: form(), context: context({ format: "webm" }) });
    await show(<PublishDialog {...props} />);
    expect(formats).toStrictEqual(["mp4"]);
  });

  it.each([
    ["allowed and ready", true, true, form(), 1, "Claude is publishing this, as you allowed in Settings → Publishing."],
    ["not allowed", false, true, form(), 0, "Claude filled this in. Nothing is sent until you press Publish."],
    [
      "allowed, failing a check",
      true,
      true,
      form({ audience: "" }),
      0,
      "Claude filled this in. Nothing is sent until you press Publish.",
    ],
  ])("an assistant-filled form, %s", async (_, auto, ready, values, starts, note) => {
    const { props, published } = dialog({ ready, assistant: { name: "Claude", auto, values } });
    await show(<PublishDialog {...props} />);
    await settleView();
    expect(published).toHaveLength(starts);
    expect(one("status").textContent).toBe(note);
  });

  it("an assistant-filled form not ready within 5,000 ms stays an ordinary dialog", async () => {
    vi.useFakeTimers();
    const { props, published } = dialog({ ready: false, assistant: { name: "Claude", auto: true, values: {} } });
    const root = await show(<PublishDialog {...props} />);
    await act(async () => void vi.advanceTimersByTime(4999));
    expect(one("status").textContent).toContain("is publishing this");
    await act(async () => void vi.advanceTimersByTime(1));
    expect(one("status").textContent).toBe("Claude filled this in. Nothing is sent until you press Publish.");
    // Ready afterwards: it waits for the person's Publish.
    await act(async () => render(<PublishDialog {...props} ready={true} />, root));
    expect(published).toStrictEqual([]);
  });

  it.each([
    [{ ready: true, failure: null }, 0, "start"],
    [{ ready: true, failure: { message: "x" } }, 0, "ordinary"],
    [{ ready: false, failure: null }, 4999, "wait"],
    [{ ready: false, failure: null }, 5000, "ordinary"],
  ] as const)("readiness %j after %i ms: %s", (readiness, elapsed, outcome) => {
    expect(assistantOutcome(readiness, elapsed)).toBe(outcome);
  });

  it("words the assistant's notice within 240 characters", () => {
    expect(assistantNotice("Demo", "My channel", "unlisted")).toStrictEqual({
      title: "Assistant published video",
      body: "Demo · My channel · unlisted",
    });
    expect([...assistantNotice("t".repeat(300), "a", "public").body]).toHaveLength(240);
    expect(assistantNote("A", false)).toBe("A filled this in. Nothing is sent until you press Publish.");
  });

  it.each([
    [[], "No accounts connected"],
    [[channel], "Choose a channel"],
    [[page], "Choose a Page"],
    [[channel, page], "Pick an account"],
  ])("the destination button with %j reads %s", (accounts, label) => {
    expect(chooseLabel(accounts, { youtube: "channel", facebook: "Page" })).toBe(label);
  });

  it("builds nothing from a form that fails its checks", () => {
    const built = buildOrder(FACEBOOK, page, form({ when: "later", publishAt: ahead(43_200) }), context(), null, "o1");
    expect(isOrder(built) ? null : built.message).toBe(TEXTS.facebookTooFar);
    const order = buildOrder(
      YOUTUBE,
      channel,
      form({ playlist: "PL1", thumbnail: { kind: "frame", atMs: 5 } }),
      context(),
      null,
      "o2",
    );
    expect(isOrder(order) && [order.playlistId, order.thumbnail, order.requestedPrivacy]).toStrictEqual([
      "PL1",
      { kind: "frame", atMs: 5 },
      "private",
    ]);
  });
});

describe("the close guard", () => {
  it("says what is being prepared, and both buttons do their part", async () => {
    const stops: string[] = [];
    let kept = 0;
    await show(
      <CloseGuard title="Demo" percent={42} leftMs={90_000} onStop={(r) => stops.push(r)} onKeep={() => kept++} />,
    );
    expect(one("heading").textContent).toBe("Stop publishing?");
    expect(document.body.textContent).toContain(
      "“Demo” is being prepared for upload in this window: 42%, about a minute left. Closing now stops it. Once it is prepared, the upload carries on without the window.",
    );
    await click(one("button", "Stop and Close"));
    await click(one("button", "Keep Preparing"));
    expect(stops).toStrictEqual(["the person (Stop in the publish close guard)"]);
    expect(kept).toBe(1);
  });
});

describe("the YouTube form's more section", () => {
  let core: FakeCore;
  beforeEach(() => {
    core = installFakeCore("studio", { vestrolux_publish_prefs: { accounts: {}, projects: {} } });
    core.on("publish_categories", () => [
      { id: "27", title: "Education" },
      { id: "28", title: "Science & Technology" },
    ]);
    core.on("publish_playlists", () => ({ kind: "list", items: [{ id: "PL1", title: "Tutorials" }] }));
  });
  afterEach(() => removeFakeCore());

  const select = async (label: string, value: string) => {
    const element = document.querySelector<HTMLSelectElement>(`select[aria-label="${label}"]`)!;
    await act(async () => {
      element.value = value;
      element.dispatchEvent(new Event("change", { bubbles: true }));
    });
  };

  it("asks for the channel's categories and playlists once open, and publishes what is chosen", async () => {
    const { props, published } = dialog();
    await show(<PublishDialog {...props} />);
    await settleView();
    expect(core.called("publish_categories")).toStrictEqual([]);
    await click(one("button", "More"));
    await settleView();
    expect(core.called("publish_categories").map((c) => c.args.accountId)).toStrictEqual(["youtube:UC1"]);
    expect(core.called("publish_playlists").map((c) => c.args.accountId)).toStrictEqual(["youtube:UC1"]);
    const options = (label: string) =>
      [...document.querySelectorAll(`select[aria-label="${label}"] option`)].map((o) => o.textContent);
    expect(options("Category")).toStrictEqual([
      "YouTube's default (People & Blogs)",
      "Education",
      "Science & Technology",
    ]);
    expect(options("Playlist")).toStrictEqual(["None", "Tutorials"]);
    await select("Category", "28");
    await select("Playlist", "PL1");
    await click(document.querySelectorAll<HTMLInputElement>('input[name="thumbnail"]')[1]);
    await type(document.querySelector<HTMLInputElement>('input[aria-label="Frame at (seconds)"]')!, "12.5");
    await settleView();
    await click(one("button", "Publish"));
    expect(published).toHaveLength(1);
    expect(published[0].playlistId).toBe("PL1");
    expect(published[0].thumbnail).toStrictEqual({ kind: "frame", atMs: 12_500 });
    expect((JSON.parse(published[0].request) as { snippet: { categoryId?: string } }).snippet.categoryId).toBe("28");
    // Open is remembered for the next dialog.
    expect(core.store.get("vestrolux_publish_prefs")).toMatchObject({ moreOpen: true, projects: {} });
  });

  it("previews the chosen frame, drawn again for the time the person settles on", async () => {
    const drawn: number[] = [];
    const framePreview = (atMs: number) => {
      drawn.push(atMs);
      return Promise.resolve(`data:image/jpeg;base64,AT${atMs}`);
    };
    const { props } = dialog({ framePreview });
    await show(<PublishDialog {...props} />);
    await click(one("button", "More"));
    await click(document.querySelectorAll<HTMLInputElement>('input[name="thumbnail"]')[1]);
    const time = document.querySelector<HTMLInputElement>('input[aria-label="Frame at (seconds)"]')!;
    await type(time, "1");
    await type(time, "12.5");
    const preview = () => document.querySelector<HTMLImageElement>("img.publish-frame-preview");
    await vi.waitFor(() => expect(preview()?.getAttribute("src")).toBe("data:image/jpeg;base64,AT12500"));
    // Only the time settled on is drawn.
    expect(drawn).toStrictEqual([12_500]);
    // Back to YouTube's pick: no preview.
    await click(document.querySelectorAll<HTMLInputElement>('input[name="thumbnail"]')[0]);
    expect(preview()).toBeNull();
  });

  it("keeps a time as it is typed, key by key, and publishes the frame at it", async () => {
    const { props, published } = dialog();
    await show(<PublishDialog {...props} />);
    await click(one("button", "More"));
    await click(document.querySelectorAll<HTMLInputElement>('input[name="thumbnail"]')[1]);
    const time = document.querySelector<HTMLInputElement>('input[aria-label="Frame at (seconds)"]')!;
    for (const typed of ["1", "1.", "1.5"]) {
      await type(time, typed);
      expect(time.value).toBe(typed);
    }
    await click(one("button", "Publish"));
    expect(published[0].thumbnail).toStrictEqual({ kind: "frame", atMs: 1_500 });
  });

  // The picked file's bytes as the asset scheme serves them; the web view decodes pictures only from a
  // data: URL, so a thumbnail read through a Blob would be "could not be read" for every picture.
  it.each([
    ["a 1280×720 PNG is taken", "cover.png", pngBytes(1280, 720), null],
    ["a 1280×720 JPEG is taken", "cover.jpg", jpegBytes(1280, 720), null],
    ["a 320×180 PNG is too narrow", "small.png", pngBytes(320, 180), TEXTS.thumbnailWidth],
    [
      "a PNG that does not decode cannot be read",
      "broken.png",
      pngBytes(1280, 720).slice(0, 20),
      TEXTS.thumbnailUnreadable,
    ],
  ])("a picked picture as the thumbnail: %s", async (_name, file, bytes, refusal) => {
    const restore = decodeAsTheWebView();
    try {
      const path = `/home/person/Pictures/${file}`;
      core.on("file_pick", () => [{ path }]);
      const shell = globalThis.fetch;
      vi.stubGlobal("fetch", (url: string, init?: RequestInit) =>
        url === assetUrl(path) ? Promise.resolve(new Response(bytes)) : shell(url, init),
      );
      const { props, published } = dialog();
      await show(<PublishDialog {...props} />);
      await click(one("button", "More"));
      await click(document.querySelectorAll<HTMLInputElement>('input[name="thumbnail"]')[2]);
      await settleView();
      const shown = [TEXTS.thumbnailUnreadable, TEXTS.thumbnailWidth].filter((t) =>
        document.body.textContent?.includes(t),
      );
      expect(shown).toStrictEqual(refusal === null ? [] : [refusal]);
      await click(one("button", "Publish"));
      expect(published.map((order) => order.thumbnail)).toStrictEqual(
        refusal === null ? [{ kind: "file", bytes, ext: file.endsWith(".png") ? "png" : "jpg" }] : [],
      );
    } finally {
      restore();
    }
  });

  it("takes the video's length as its last frame: a still at the end itself is black", async () => {
    const { props, published } = dialog({ context: context({ durationMs: 2000 }) });
    await show(<PublishDialog {...props} />);
    await click(one("button", "More"));
    await click(document.querySelectorAll<HTMLInputElement>('input[name="thumbnail"]')[1]);
    const time = document.querySelector<HTMLInputElement>('input[aria-label="Frame at (seconds)"]')!;
    expect(time.max).toBe("1.999");
    await type(time, "2");
    await act(async () => {
      time.dispatchEvent(new Event("blur"));
    });
    expect(time.value).toBe("1.999");
    await click(one("button", "Publish"));
    expect(published[0].thumbnail).toStrictEqual({ kind: "frame", atMs: 1999 });
  });

  it("draws a list's menu anew once the channel's items arrive, for assistive tools to read them", async () => {
    let answer: (items: unknown) => void = () => undefined;
    core.on("publish_categories", () => new Promise((resolve) => (answer = resolve)));
    const { props } = dialog();
    await show(<PublishDialog {...props} />);
    await click(one("button", "More"));
    const menu = () => document.querySelector<HTMLSelectElement>('select[aria-label="Category"]')!;
    const first = menu();
    expect([...first.options].map((o) => o.text)).toStrictEqual(["YouTube's default (People & Blogs)"]);
    answer([{ id: "27", title: "Education" }]);
    await settleView();
    expect(menu()).not.toBe(first);
    expect([...menu().options].map((o) => o.text)).toStrictEqual(["YouTube's default (People & Blogs)", "Education"]);
  });

  it("says why a list is missing: offline, or a grant without playlists", async () => {
    core.fail("publish_categories", "network", "offline");
    core.on("publish_playlists", () => ({ kind: "needsPermission" }));
    const { props } = dialog();
    await show(<PublishDialog {...props} />);
    await click(one("button", "More"));
    await settleView();
    expect(document.querySelector('select[aria-label="Category"]')).toBeNull();
    expect(document.body.textContent).toContain("Not available offline. Try again when you're online.");
    expect(document.body.textContent).toContain(
      "Reconnect the channel in Settings → Publishing to add videos to playlists.",
    );
  });
});

describe("the Uploads ring", () => {
  let core: FakeCore;
  beforeEach(() => {
    core = installFakeCore("studio");
  });
  afterEach(() => removeFakeCore());

  it("follows the engine's jobs and cancels one", async () => {
    core.on("publish_jobs", () => [job({ id: "a", state: "uploading", bytesDone: 25, bytesTotal: 100 })]);
    await show(<Uploads />);
    await settleView();
    expect(one("button", "Uploads: 25%")).toBeTruthy();
    await click(one("button", "Uploads: 25%"));
    expect(document.querySelector(".uploads-line")?.textContent).toBe("Uploading 25%");
    await click(one("button", "Cancel"));
    expect(core.called("publish_cancel").map((c) => c.args.id)).toStrictEqual(["a"]);
    core.emit("publish://jobs", [
      job({ id: "a", state: "cancelled" }),
      job({ id: "b", state: "done", privacyStatus: "unlisted", requestedPrivacy: "unlisted", videoId: "v1" }),
    ]);
    await settleView();
    expect([...document.querySelectorAll(".uploads-line")].map((e) => e.textContent)).toStrictEqual([
      "On YouTube (unlisted)",
    ]);
    expect(one("button", "Open in YouTube Studio")).toBeTruthy();
  });

  // The studio's list gets the same account check a new publish does: a channel that needs
  // reconnecting, or one that is gone, is refused before the engine is asked to go again.
  it.each([
    [
      "needs reconnecting",
      [{ ...channel, needsReconnect: true }],
      "This account needs reconnecting in Settings → Publishing.",
    ],
    ["is gone", [], "That account is no longer connected."],
    ["can take it", [channel], null],
  ])("Retry checks the account first: one that %s", async (_name, accounts, refused) => {
    removeFakeCore();
    core = installFakeCore("studio", { vestrolux_publish_accounts: accounts });
    core.on("publish_jobs", () => [job({ id: "a", state: "failed", errorKind: "reconnect" })]);
    core.on("publish_retry", () => null);
    await show(<Uploads open refusal={uploadRefusal} />);
    await settleView();
    await click(one("button", "Retry"));
    await settleView();
    const problem = document.querySelector(".uploads-problem");
    if (refused === null) {
      expect(problem).toBeNull();
      expect(core.called("publish_retry").map((c) => c.args.id)).toStrictEqual(["a"]);
    } else {
      expect(problem?.textContent).toBe(`Can't publish this${refused}`);
      expect(core.called("publish_retry")).toStrictEqual([]);
    }
  });
});
