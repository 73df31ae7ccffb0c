import { readFileSync } from "node:fs";
import { resolve } from "node:path";

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { EXPORT_MESSAGES } from "../../assets/agent/exports";
import { SALT_KEY } from "../../assets/agent/handles";
import type { Job } from "../../assets/agent/job";
import { PUBLISH_MESSAGES, publishRecording } from "../../assets/agent/publishing";
import { TOOL_TABLE } from "../../assets/agent/tools";
import { PUBLISH_CHECK_MESSAGES, SHEET_TEXTS } from "../../assets/publish/assistant";
import { TEXTS } from "../../assets/publish/targets";
import { EXPORT_TEXTS } from "../../assets/studio/relay/exports";
import {
  ACCOUNT_TEXTS,
  publishHandler,
  SHEET_OPEN_MS,
  type SheetFill,
  type SheetOutcome,
} from "../../assets/studio/relay/publish";
import { startVideoReceiver, type VideoReceiver } from "../../assets/studio/relay/video";
import { openedDocument } from "../../assets/studio/video/core";
import { conform, outputOf } from "./conforms";
import { eachTestWithAgentCore, failureOf, job, type AgentCore } from "./agentCore";

let core: AgentCore;
eachTestWithAgentCore((fresh) => (core = fresh));

const SALT = "a".repeat(64);
// From `printf '%s\0%s' "$SALT" acct-yt-1 | sha256sum` and the same for acct-fb-2.
const YT = "acct-b52c2298add0";
const FB = "acct-64d0470db0bc";
const MINUTE = 60_000;

const account = (id: string, target: string, connectedAt: number, extra: Record<string, unknown> = {}) => ({
  id,
  target,
  externalId: "1",
  name: `${target} ${id}`,
  scopes: [],
  connectedAt,
  ...extra,
});

const call = (args: Record<string, unknown>) => job("j", "publish_recording", args) as Job;
const publishing = (args: Record<string, unknown>) => publishRecording(call({ id: "rec-1", account: YT, ...args }));

/** An ISO time `minutes` from now, at a whole minute, with an offset of +02:00. */
function isoIn(minutes: number): string {
  const at = new Date(Math.ceil((Date.now() + minutes * MINUTE) / MINUTE) * MINUTE + 2 * 60 * MINUTE);
  return `${at.toISOString().slice(0, 16)}+02:00`;
}

interface FakeSheet {
  running: boolean;
  open: boolean;
  durationMs: number;
  fills: SheetFill[];
  outcome: (fill: SheetFill) => Promise<SheetOutcome>;
  closed: number;
}
let sheet: FakeSheet;

/** The studio in the same page: the agent's requests reach the video editor's receiver and its publish form. */
async function studio(page = new EventTarget()) {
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
      publish: publishHandler(
        {
          running: () => sheet.running,
          dialogOpen: () => sheet.open,
          project: () => ({ label: "Demo", durationMs: sheet.durationMs }),
          openSheet: (fill) => {
            sheet.fills.push(fill);
            return sheet.outcome(fill);
          },
          closeSheet: () => void (sheet.closed += 1),
        },
        page,
      ),
    },
  };
  return startVideoReceiver(() => receiver);
}

let stop: (() => void) | null = null;
beforeEach(async () => {
  sheet = {
    running: false,
    open: false,
    durationMs: 8_000,
    fills: [],
    closed: 0,
    outcome: async (fill) => ({ kind: "started", id: "job-7", form: fill.form }),
  };
  core.store.set(SALT_KEY, SALT);
  core.store.set("vestrolux_recordings", [
    { id: "rec-1", createdAt: 1, durationMs: 8_000, bytes: 1, width: 1280, height: 720, source: "screen" },
  ]);
  core.store.set("vestrolux_publish_accounts", [
    account("acct-yt-1", "youtube", 10),
    account("acct-fb-2", "facebook", 20),
  ]);
  core.store.set("vestrolux_publish_prefs", { accounts: { "acct-yt-1": { audience: "no" } } });
  core.on("publish_account_info", () => ({ longUploads: "allowed" }));
  core.on("publish_categories", () => [
    { id: "22", title: "People & Blogs" },
    { id: "28", title: "Science & Technology" },
  ]);
  core.on("publish_playlists", () => ({
    kind: "list",
    items: [
      { id: "PL1", title: "Demos" },
      { id: "PL2", title: "demos" },
      { id: "PL3", title: "Talks" },
    ],
  }));
  stop = await studio();
});
afterEach(() => {
  stop?.();
  stop = null;
  vi.useRealTimers();
});

describe("publish_recording", () => {
  it("runs by its catalogue name", () => {
    expect(TOOL_TABLE.publish_recording).toBeTypeOf("function");
  });

  const picked = (bytes: number) => ({ picked: { token: "pick-1", name: "t.png", path: "/home/p/t.png", bytes } });
  const rows: { name: string; args: Record<string, unknown>; code: string; message: string }[] = [
    { name: "an unknown key", args: { colour: "red" }, code: "invalid", message: "" },
    { name: "an empty id", args: { id: "" }, code: "invalid", message: "" },
    { name: "no account", args: { account: undefined }, code: "invalid", message: "" },
    { name: "a GIF", args: { format: "gif" }, code: "invalid", message: PUBLISH_MESSAGES.gif },
    { name: "another format", args: { format: "avi" }, code: "invalid", message: PUBLISH_MESSAGES.format },
    { name: "another height", args: { height: 1000 }, code: "invalid", message: EXPORT_MESSAGES.height },
    { name: "details not an object", args: { details: "x" }, code: "invalid", message: PUBLISH_MESSAGES.details },
    { name: "a detail not text", args: { details: { title: 3 } }, code: "invalid", message: PUBLISH_MESSAGES.details },
    {
      name: "a key of no field",
      args: { details: { colour: "x" } },
      code: "invalid",
      message: PUBLISH_MESSAGES.details,
    },
    {
      name: "a Page's key on a channel",
      args: { details: { when: "now" } },
      code: "invalid",
      message: PUBLISH_MESSAGES.details,
    },
    {
      name: "the thumbnail as a detail",
      args: { details: { thumbnail: "x" } },
      code: "invalid",
      message: PUBLISH_MESSAGES.thumbnail,
    },
    {
      name: "a choice not offered",
      args: { details: { visibility: "secret" } },
      code: "invalid",
      message: PUBLISH_MESSAGES.choice,
    },
    {
      name: "scheduled without publish_at",
      args: { details: { visibility: "scheduled" } },
      code: "invalid",
      message: PUBLISH_MESSAGES.publishAt,
    },
    {
      name: "publish_at without scheduling",
      args: { publish_at: isoIn(60) },
      code: "invalid",
      message: PUBLISH_MESSAGES.publishAt,
    },
    ...["2030-01-01 10:00+02:00", "2030-01-01T10:00", "2030-01-01T10:00+0200", "2030-01-01T10:00:00.1234Z"].map(
      (at) => ({
        name: `publish_at ${at}`,
        args: { details: { visibility: "scheduled" }, publish_at: at },
        code: "invalid",
        message: PUBLISH_MESSAGES.publishAt,
      }),
    ),
    {
      name: "both thumbnails",
      args: { thumbnail_at_ms: 0, thumbnail_image: picked(10) },
      code: "invalid",
      message: PUBLISH_MESSAGES.thumbnail,
    },
    { name: "a negative frame", args: { thumbnail_at_ms: -1 }, code: "invalid", message: PUBLISH_MESSAGES.thumbnail },
    {
      name: "a thumbnail for a Page",
      args: { account: FB, thumbnail_at_ms: 10 },
      code: "invalid",
      message: PUBLISH_MESSAGES.thumbnail,
    },
    {
      name: "a picture that did not come through the picked-file fence",
      args: { thumbnail_image: { file: "~/t.png" } },
      code: "invalid",
      message: PUBLISH_MESSAGES.thumbnail,
    },
    {
      name: "a picture over 2 MB, judged by its size",
      args: { thumbnail_image: picked(2_097_153) },
      code: "invalid",
      message: TEXTS.thumbnailBytes,
    },
    {
      name: "an unknown handle",
      args: { account: "acct-000000000000" },
      code: "not_found",
      message: PUBLISH_MESSAGES.unknownAccount,
    },
    {
      name: "a title with <",
      args: { details: { title: "a<b" } },
      code: "invalid",
      message: TEXTS.youtubeTitleBrackets,
    },
    { name: "an empty title", args: { details: { title: "  " } }, code: "invalid", message: TEXTS.noTitle },
    {
      name: "a schedule 10 minutes ahead",
      args: { details: { visibility: "scheduled" }, publish_at: isoIn(10) },
      code: "invalid",
      message: TEXTS.scheduleTooSoon,
    },
    { name: "WebM for a Page", args: { account: FB, format: "webm" }, code: "invalid", message: TEXTS.facebookFormat },
    {
      name: "a Page's post 40 days ahead",
      args: { account: FB, details: { when: "later" }, publish_at: isoIn(40 * 24 * 60) },
      code: "invalid",
      message: TEXTS.facebookTooFar,
    },
    {
      name: "an unknown category",
      args: { details: { category: "Cooking" } },
      code: "invalid",
      message: PUBLISH_MESSAGES.unknownCategory,
    },
    {
      name: "a playlist two share, case aside",
      args: { details: { playlist: "DEMOS" } },
      code: "invalid",
      message: PUBLISH_MESSAGES.ambiguousPlaylist,
    },
    {
      name: "an unknown playlist",
      args: { details: { playlist: "Films" } },
      code: "invalid",
      message: PUBLISH_MESSAGES.unknownPlaylist,
    },
    {
      name: "a recording not in the library",
      args: { id: "rec-9" },
      code: "not_found",
      message: "There is no recording with that id.",
    },
  ];
  it.each(rows)("refuses $name before the studio is asked", async ({ args, code, message }) => {
    expect(await failureOf(publishing(args))).toStrictEqual({ code, message });
    expect(sheet.fills).toStrictEqual([]);
  });

  it.each([
    { name: "no account connected", accounts: [], code: "not_found", message: PUBLISH_MESSAGES.noAccounts },
    {
      name: "an account that needs reconnecting",
      accounts: [account("acct-yt-1", "youtube", 10, { needsReconnect: true })],
      code: "invalid",
      message: PUBLISH_MESSAGES.reconnect,
    },
    {
      name: "a restricted Google app asked for public",
      accounts: [account("acct-yt-1", "youtube", 10)],
      restricted: true,
      code: "invalid",
      message: TEXTS.youtubeRestricted,
    },
  ])("refuses $name", async ({ accounts, restricted, code, message }) => {
    core.store.set("vestrolux_publish_accounts", accounts);
    if (restricted) {
      core.store.set("vestrolux_publish_secrets", { credentials: { youtube: { clientId: "c1", clientSecret: "s" } } });
      core.store.set("vestrolux_publish_prefs", {
        accounts: { "acct-yt-1": { audience: "no" } },
        projects: { c1: { restricted: true } },
      });
    }
    expect(await failureOf(publishing({ details: { visibility: "public" } }))).toStrictEqual({ code, message });
  });

  it.each([
    {
      name: "categories unread",
      on: "publish_categories",
      details: { category: "x" },
      message: PUBLISH_MESSAGES.categoriesUnread,
      code: "failed",
    },
    {
      name: "playlists unread",
      on: "publish_playlists",
      details: { playlist: "x" },
      message: PUBLISH_MESSAGES.playlistsUnread,
      code: "failed",
    },
  ])("fails when the $name", async ({ on, details, message, code }) => {
    core.on(on, () => {
      throw new Error("offline");
    });
    expect(await failureOf(publishing({ details }))).toStrictEqual({ code, message });
  });

  it("says playlists need the person's permission first", async () => {
    core.on("publish_playlists", () => ({ kind: "needsPermission" }));
    expect(await failureOf(publishing({ details: { playlist: "Talks" } }))).toStrictEqual({
      code: "invalid",
      message: PUBLISH_MESSAGES.playlistsNotAllowed,
    });
  });

  it("fills the studio's sheet and answers the publish with the details as sent, by name", async () => {
    const at = isoIn(120);
    const { result } = await publishing({
      details: {
        title: "  Demo take ",
        visibility: "scheduled",
        category: "people & blogs",
        playlist: "Talks",
        tags: "a, b",
      },
      publish_at: at,
      height: 720,
      format: "webm",
      thumbnail_at_ms: 1500.6,
    });
    expect(sheet.fills).toHaveLength(1);
    const [fill] = sheet.fills;
    expect(fill).toMatchObject({ format: "webm", height: 720, assistant: "Test Assistant", auto: false });
    expect(fill.setup.account.id).toBe("acct-yt-1");
    expect(fill.form).toMatchObject({
      title: "  Demo take ",
      visibility: "scheduled",
      category: "22",
      playlist: "PL3",
      audience: "no",
      thumbnail: { kind: "frame", atMs: 1501 },
    });
    expect(result).toStrictEqual({
      id: "rec-1",
      account: YT,
      published: true,
      handle: "job-7",
      details: {
        title: "Demo take",
        visibility: "scheduled",
        audience: "no",
        description: "",
        tags: "a, b",
        category: "people & blogs",
        playlist: "Talks",
      },
      publish_at: new Date(Date.parse(at)).toISOString().replace(".000Z", "Z"),
    });
    expect(conform(outputOf("publish_recording"), result)).toStrictEqual(result);
    expect(core.called("ai_job_progress").map((c) => c.args.text)).toContain("Waiting for the person to press Publish");
  });

  it("gives the title of a category the person changed in the sheet", async () => {
    sheet.outcome = async (fill) => ({ kind: "started", id: "job-8", form: { ...fill.form, category: "28" } });
    const { result } = await publishing({ details: { category: "People & Blogs" } });
    expect((result.details as Record<string, string>).category).toBe("Science & Technology");
  });

  it("answers published false when the person closes the sheet", async () => {
    sheet.outcome = async () => ({ kind: "closed" });
    const { result } = await publishing({ account: FB, details: { title: "Post" } });
    expect(result).toStrictEqual({ id: "rec-1", account: FB, published: false });
    expect(conform(outputOf("publish_recording"), result)).toStrictEqual(result);
  });

  it.each([
    { name: "an export running", set: { running: true }, code: "busy", message: EXPORT_TEXTS.busy },
    { name: "the Export dialog open", set: { open: true }, code: "busy", message: SHEET_TEXTS.busy },
    {
      name: "a 20-minute video on a channel that is not verified",
      set: { durationMs: 20 * MINUTE },
      info: { longUploads: "eligible" },
      code: "invalid",
      message:
        "This channel cannot upload a video this long yet. The person can verify it at https://www.youtube.com/verify.",
    },
    { name: "a refusal at Publish", outcome: { kind: "refused" }, code: "failed", message: SHEET_TEXTS.refused },
    { name: "a failed render", outcome: { kind: "failed", text: "" }, code: "failed", message: EXPORT_TEXTS.failed },
  ])("the studio answers $name", async ({ set, info, outcome, code, message }) => {
    Object.assign(sheet, set ?? {});
    if (info) core.on("publish_account_info", () => info);
    if (outcome) sheet.outcome = async () => outcome as SheetOutcome;
    expect(await failureOf(publishing({}))).toStrictEqual({ code, message });
  });

  it("a second request while the sheet is open is busy", async () => {
    let close: (o: SheetOutcome) => void = () => undefined;
    sheet.outcome = () => new Promise((resolve) => (close = resolve));
    const first = publishing({});
    await vi.waitFor(() => expect(sheet.fills).toHaveLength(1));
    // Another job, with its own id, so its answer is not the first one's.
    const second = job("k", "publish_recording", { id: "rec-1", account: YT }) as Job;
    expect(await failureOf(publishRecording(second))).toStrictEqual({ code: "busy", message: SHEET_TEXTS.busy });
    close({ kind: "closed" });
    expect((await first).result.published).toBe(false);
  });

  it.each([
    { auto: { enabled: true, maxVisibility: "unlisted" }, visibility: "unlisted", mode: true },
    { auto: { enabled: true, maxVisibility: "unlisted" }, visibility: "public", mode: false },
    { auto: { enabled: false, maxVisibility: "public" }, visibility: "private", mode: false },
    { auto: { enabled: true, maxVisibility: "public" }, visibility: "scheduled", mode: false },
  ])("with $auto, a $visibility publish goes by itself: $mode", async ({ auto, visibility, mode }) => {
    core.store.set("vestrolux_publish_auto", auto);
    await publishing({ details: { visibility }, ...(visibility === "scheduled" ? { publish_at: isoIn(60) } : {}) });
    expect(sheet.fills[0].auto).toBe(mode);
  });

  it("keeps the job alive while the person reads the sheet, and closes it after 15 minutes", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    let close: (o: SheetOutcome) => void = () => undefined;
    sheet.outcome = () => new Promise((resolve) => (close = resolve));
    const answered = publishing({});
    await vi.waitFor(() => expect(sheet.fills).toHaveLength(1));
    for (let minute = 0; minute < 15 && sheet.closed === 0; minute += 1) await vi.advanceTimersByTimeAsync(MINUTE);
    expect(sheet.closed).toBe(1);
    expect(SHEET_OPEN_MS).toBe(15 * MINUTE);
    close({ kind: "closed" });
    expect((await answered).result).toStrictEqual({ id: "rec-1", account: YT, published: false });
  });

  it("answers published false when the studio page goes away with the sheet open", async () => {
    stop?.();
    const page = new EventTarget();
    stop = await studio(page);
    sheet.outcome = () => {
      setTimeout(() => page.dispatchEvent(new Event("pagehide")), 0);
      return new Promise(() => undefined);
    };
    expect((await publishing({})).result.published).toBe(false);
  });

  it("every sentence it answers is known to the bridge", () => {
    const file = resolve(import.meta.dirname, "../../../src/ai_bridge/fence/worker_messages.json");
    const known = (JSON.parse(readFileSync(file, "utf8")) as { messages: unknown[] }).messages;
    for (const text of [
      ...Object.values(PUBLISH_MESSAGES),
      ...Object.values(SHEET_TEXTS),
      ...Object.values(ACCOUNT_TEXTS),
      ...PUBLISH_CHECK_MESSAGES,
    ])
      expect(known).toContain(text);
  });
});
