// publish_screenshot from the agent page to the picture editor's photo sheet and back: the argument
// rules as a table (all refused before the studio is asked), then the relay with the editor's own
// publish handler over a fake sheet: what the sheet is filled with, the answers for a post, a
// scheduled post, a closed sheet, the sheet's fifteen minutes, and a sheet already open.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { SALT_KEY } from "../../assets/agent/handles";
import { PUBLISH_MESSAGES, publishScreenshot } from "../../assets/agent/publishing";
import { STUDIO_TEXTS } from "../../assets/agent/studio";
import { TOOL_TABLE } from "../../assets/agent/tools";
import type { PublishAccount } from "../../assets/publishing-accounts/accounts";
import { TEXTS } from "../../assets/publish/targets";
import { utcText } from "../../assets/publish/time";
import type { SheetRequest } from "../../assets/studio/editor/exportBar";
import { startPictureReceiver, type PictureAgentEditor } from "../../assets/studio/relay/picture";
import {
  ACCOUNT_TEXTS,
  SHOT_PUBLISH_TEXTS,
  shotPublishHandler,
  type ShotSheetHost,
} from "../../assets/studio/relay/publish";
import { conform, outputOf } from "./conforms";
import { eachTestWithAgentCore, failureOf, job, type AgentCore } from "./agentCore";

let core: AgentCore;
eachTestWithAgentCore((fresh) => (core = fresh));

const SALT = "a".repeat(64);
// From `printf '%s\0%s' "$SALT" acct-yt-1 | sha256sum` and the same for acct-fb-2.
const YT = "acct-b52c2298add0";
const FB = "acct-64d0470db0bc";
const MINUTE = 60_000;

const account = (id: string, target: string, extra: Partial<PublishAccount> = {}): PublishAccount => ({
  id,
  target: target as PublishAccount["target"],
  externalId: "1",
  name: `${target} ${id}`,
  avatarUrl: null,
  scopes: [],
  connectedAt: target === "youtube" ? 10 : 20,
  ...extra,
});

/** An ISO time `minutes` from now, at a whole minute, with an offset of +02:00. */
function isoIn(minutes: number): string {
  const at = new Date(Math.ceil((Date.now() + minutes * MINUTE) / MINUTE) * MINUTE + 2 * 60 * MINUTE);
  return `${at.toISOString().slice(0, 16)}+02:00`;
}

let jobs = 0;
const posting = (args: Record<string, unknown>) =>
  publishScreenshot(job(`j${(jobs += 1)}`, "publish_screenshot", { id: "shot-1", account: FB, ...args }));

/** The fake photo sheet: what it was opened with, and how the test ends it. */
interface FakeSheet {
  requests: SheetRequest[];
  closes: number;
  /** How a sheet ends once opened; null leaves it open. */
  end: ((request: SheetRequest) => void) | null;
  taken: boolean;
}
let sheet: FakeSheet;
const notices: unknown[] = [];

function editor(host: Partial<ShotSheetHost> = {}, sheetMs?: number): PictureAgentEditor {
  const sheetHost: ShotSheetHost = {
    indexOf: (id) => ["shot-1", "shot-2"].indexOf(id),
    fileOf: async (id) => `${id}.png`,
    open: (request) => {
      if (sheet.taken) return null;
      sheet.taken = true;
      const settle = request.settle;
      request.settle = (end) => {
        sheet.taken = false;
        settle(end);
      };
      sheet.requests.push(request);
      queueMicrotask(() => sheet.end?.(request));
      return () => {
        sheet.closes += 1;
        request.settle({ kind: "closed" });
      };
    },
    accounts: async () => [account("acct-yt-1", "youtube"), account("acct-fb-2", "facebook")],
    auto: async () => ({ enabled: false, maxVisibility: "unlisted" }),
    notify: async (args) => notices.push(args),
    ...host,
  };
  return {
    frames: () => [
      { frame: "shot-1", id: "shot-1", label: "One", active: true },
      { frame: "shot-2", id: "shot-2", label: "Two", active: false },
    ],
    openCapture: async () => false,
    canUndo: () => false,
    press: () => undefined,
    saveNow: async () => undefined,
    handlers: { publish: shotPublishHandler(sheetHost, sheetMs) },
  };
}

/** The order a sheet would post, as the photo sheet builds it. */
const posted = (request: SheetRequest, id = "job-9") => {
  const form = request.assistant.form;
  const body: Record<string, unknown> = { caption: form.caption };
  if (form.when === "later") body.publishAt = `${form.publishAt}:00Z`;
  request.settle({
    kind: "posted",
    form,
    order: {
      id,
      target: "facebook",
      accountId: request.assistant.accountId,
      title: "One",
      request: JSON.stringify(body),
      requestedPrivacy: "public",
      thumbnail: { kind: "youtube" },
      playlistId: null,
      source: request.fileName ? `shot:${request.fileName}` : null,
      accountName: "My Page",
    },
  });
};

let stop: (() => void) | null = null;
async function studio(host: Partial<ShotSheetHost> = {}, sheetMs?: number) {
  core.onShell("event:emit_to", (body) => {
    core.emit(body.event as string, body.payload);
    return null;
  });
  const shown = editor(host, sheetMs);
  stop = await startPictureReceiver(() => shown);
}

beforeEach(() => {
  vi.stubEnv("TZ", "UTC");
  sheet = { requests: [], closes: 0, end: (request) => posted(request), taken: false };
  notices.length = 0;
  core.store.set(SALT_KEY, SALT);
  core.store.set("vestrolux_publish_accounts", [account("acct-yt-1", "youtube"), account("acct-fb-2", "facebook")]);
  core.store.set("vestrolux_history", [{ id: "shot-1", file: "shot-1.png", label: "One", capturedAt: 1 }]);
  core.store.set("vestrolux_pinned_screenshots", [{ id: "shot-2", file: "shot-2.png", label: "Two" }]);
});
afterEach(() => {
  stop?.();
  stop = null;
  vi.useRealTimers();
  vi.unstubAllEnvs();
});

describe("publish_screenshot's argument rules", () => {
  it("runs by its catalogue name", () => {
    expect(TOOL_TABLE.publish_screenshot).toBeTypeOf("function");
  });

  const rows: { name: string; args: Record<string, unknown>; code: string; message: string }[] = [
    { name: "an unknown key", args: { title: "x" }, code: "invalid", message: "" },
    { name: "an empty id", args: { id: "" }, code: "invalid", message: "" },
    { name: "an id of 65 characters", args: { id: "s".repeat(65) }, code: "invalid", message: "" },
    { name: "no account", args: { account: undefined }, code: "invalid", message: "" },
    { name: "a caption not text", args: { caption: 3 }, code: "invalid", message: PUBLISH_MESSAGES.caption },
    {
      name: "a caption of 2,001 code points",
      args: { caption: "😀".repeat(2001) },
      code: "invalid",
      message: PUBLISH_MESSAGES.caption,
    },
    {
      name: "publish_at not a time",
      args: { publish_at: "tomorrow" },
      code: "invalid",
      message: PUBLISH_MESSAGES.photoAt,
    },
    {
      name: "publish_at without its offset",
      args: { publish_at: "2030-01-01T10:00" },
      code: "invalid",
      message: PUBLISH_MESSAGES.photoAt,
    },
    {
      name: "publish_at 14 minutes ahead",
      args: { publish_at: isoIn(14) },
      code: "invalid",
      message: TEXTS.scheduleTooSoon,
    },
    {
      name: "publish_at 30 days ahead",
      args: { publish_at: isoIn(30 * 24 * 60) },
      code: "invalid",
      message: TEXTS.facebookTooFar,
    },
    {
      name: "an unknown handle",
      args: { account: "acct-000000000000" },
      code: "not_found",
      message: PUBLISH_MESSAGES.unknownAccount,
    },
    { name: "a channel", args: { account: YT }, code: "invalid", message: PUBLISH_MESSAGES.noPhotos },
    { name: "an unknown screenshot", args: { id: "shot-9" }, code: "not_found", message: STUDIO_TEXTS.noScreenshot },
  ];

  it.each(rows)("refuses $name before the studio is asked", async ({ args, code, message }) => {
    await studio();
    const failure = await failureOf(posting(args));
    expect(failure).toStrictEqual({ code, message });
    expect(sheet.requests).toHaveLength(0);
  });

  it("a caption of 2,000 emoji is taken: it counts code points", async () => {
    await studio();
    const { result } = await posting({ caption: "😀".repeat(2000) });
    expect(result).toMatchObject({ published: true, caption: "😀".repeat(2000) });
  });

  it("with no account says there is none; a Page needing reconnection says so", async () => {
    await studio();
    core.store.set("vestrolux_publish_accounts", []);
    expect(await failureOf(posting({}))).toStrictEqual({ code: "not_found", message: PUBLISH_MESSAGES.noAccounts });
    core.store.set("vestrolux_publish_accounts", [account("acct-fb-2", "facebook", { needsReconnect: true })]);
    expect(await failureOf(posting({}))).toStrictEqual({ code: "invalid", message: PUBLISH_MESSAGES.reconnect });
  });
});

describe("publish_screenshot through the picture editor's sheet", () => {
  it("fills the sheet with the caption and the Page, and answers the post and its notice", async () => {
    await studio();
    const { result } = await posting({ caption: "Look" });
    expect(sheet.requests).toHaveLength(1);
    const request = sheet.requests[0];
    expect(request.index).toBe(0);
    expect(request.fileName).toBe("shot-1.png");
    expect(request.assistant).toStrictEqual({
      name: "Test Assistant",
      auto: false,
      accountId: "acct-fb-2",
      form: { caption: "Look", when: "now", publishAt: "" },
    });
    expect(result).toStrictEqual({ id: "shot-1", account: FB, published: true, handle: "job-9", caption: "Look" });
    expect(conform(outputOf("publish_screenshot"), result)).toStrictEqual(result);
    expect(notices).toStrictEqual([
      { tone: "done", title: "Assistant posted screenshot", body: "One · My Page", target: "studio", query: "shots=1" },
    ]);
  });

  it("a pinned screenshot is found too, and a later post answers its time in UTC", async () => {
    await studio();
    const at = isoIn(60);
    const { result } = await posting({ id: "shot-2", publish_at: at });
    const request = sheet.requests[0];
    expect(request.index).toBe(1);
    expect(request.assistant.form.when).toBe("later");
    expect(result).toStrictEqual({
      id: "shot-2",
      account: FB,
      published: true,
      handle: "job-9",
      caption: "",
      publish_at: utcText(Date.parse(at)),
    });
    expect(conform(outputOf("publish_screenshot"), result)).toStrictEqual(result);
  });

  it("posts by itself when the person allowed it, but never a later post", async () => {
    await studio({ auto: async () => ({ enabled: true, maxVisibility: "public" }) });
    await posting({});
    await posting({ publish_at: isoIn(60) });
    expect(sheet.requests.map((r) => r.assistant.auto)).toStrictEqual([true, false]);
  });

  it("answers published false when the person closes the sheet", async () => {
    sheet.end = (request) => request.settle({ kind: "closed" });
    await studio();
    const { result } = await posting({});
    expect(result).toStrictEqual({ id: "shot-1", account: FB, published: false });
    expect(notices).toStrictEqual([]);
  });

  it("closes the sheet after fifteen minutes and answers published false", async () => {
    sheet.end = null;
    await studio({}, 50);
    const { result } = await posting({});
    expect(sheet.closes).toBe(1);
    expect(result).toStrictEqual({ id: "shot-1", account: FB, published: false });
  });

  it("a sheet already open, or a second request while one waits, is busy", async () => {
    sheet.end = null;
    await studio({}, 200);
    sheet.taken = true;
    expect(await failureOf(posting({}))).toStrictEqual({ code: "busy", message: SHOT_PUBLISH_TEXTS.publishBusy });
    sheet.taken = false;
    const first = posting({});
    await vi.waitFor(() => expect(sheet.requests).toHaveLength(1));
    expect(await failureOf(posting({}))).toStrictEqual({ code: "busy", message: SHOT_PUBLISH_TEXTS.publishBusy });
    expect((await first).result).toMatchObject({ published: false });
  });

  it("opens the sheet on the screenshot's frame where it is once the account is read", async () => {
    // The person opened another capture meanwhile, which put it in front.
    const places = [0, 1];
    await studio({ indexOf: () => places.shift() ?? 1 });
    await posting({});
    expect(sheet.requests.map((r) => r.index)).toStrictEqual([1]);
  });

  it("the editor refuses a Page gone since the agent looked", async () => {
    await studio({ accounts: async () => [] });
    expect(await failureOf(posting({}))).toStrictEqual({ code: "not_found", message: ACCOUNT_TEXTS.unknownAccount });
    expect(sheet.requests).toHaveLength(0);
    expect(core.calls.some((c) => c.command === "publish_start")).toBe(false);
  });
});
