import { describe, expect, it } from "vitest";

import type { Job } from "../../assets/agent/job";
import { listPublishAccounts, localeParts, PUBLISH_MESSAGES, publishStatus } from "../../assets/agent/publishing";
import { SALT_KEY } from "../../assets/agent/handles";
import { TOOL_TABLE } from "../../assets/agent/tools";
import { conform, outputOf } from "./conforms";
import { eachTestWithAgentCore, failureOf, job, type AgentCore } from "./agentCore";

let core: AgentCore;
eachTestWithAgentCore((fresh) => (core = fresh));

const call = (tool: string, args: unknown) => job("j", tool, args) as Job;
const SALT = "a".repeat(64);
// From `printf '%s\0%s' "$SALT" acct-yt-1 | sha256sum` and the same for acct-fb-2.
const YT_HANDLE = "acct-b52c2298add0";
const FB_HANDLE = "acct-64d0470db0bc";

const account = (id: string, target: string, connectedAt: number, extra: Record<string, unknown> = {}) => ({
  id,
  target,
  externalId: "1",
  name: `${target} ${id}`,
  scopes: [],
  connectedAt,
  ...extra,
});

describe("list_publish_accounts", () => {
  it("answers an empty list with the note when nothing is connected", async () => {
    const { result } = await listPublishAccounts(call("list_publish_accounts", {}));
    expect(result).toStrictEqual({ accounts: [], note: PUBLISH_MESSAGES.noAccounts });
    expect(conform(outputOf("list_publish_accounts"), result)).toStrictEqual(result);
  });

  it("lists accounts by connection time under their handles, with fields, categories and playlists", async () => {
    core.store.set(SALT_KEY, SALT);
    core.store.set("vestrolux_publish_accounts", [
      account("acct-fb-2", "facebook", 20),
      account("acct-yt-1", "youtube", 10),
      account("acct-yt-3", "youtube", 30, { needsReconnect: true }),
    ]);
    core.store.set("vestrolux_publish_secrets", { credentials: { youtube: { clientId: "c1", clientSecret: "s" } } });
    core.store.set("vestrolux_publish_prefs", { projects: { c1: { restricted: true } } });
    const asked: unknown[] = [];
    core.on("publish_categories", (args) => {
      asked.push(args);
      return [{ id: "22", title: "People & Blogs" }];
    });
    core.on("publish_playlists", () => ({ kind: "list", items: [{ id: "p", title: "Demos" }] }));
    const { result } = await listPublishAccounts(call("list_publish_accounts", {}));
    expect(conform(outputOf("list_publish_accounts"), result)).toStrictEqual(result);
    const accounts = (result as { accounts: Record<string, unknown>[] }).accounts;
    expect(accounts.map((a) => a.handle)).toStrictEqual([
      YT_HANDLE,
      FB_HANDLE,
      expect.stringMatching(/^acct-[0-9a-f]{12}$/),
    ]);
    expect(accounts[0]).toMatchObject({
      target: "youtube",
      usable: true,
      private_only: true,
      photos: false,
      categories: ["People & Blogs"],
      playlists: ["Demos"],
      playlists_allowed: true,
    });
    expect((accounts[0].fields as Record<string, unknown>[]).slice(0, 2)).toStrictEqual([
      { key: "title", label: "Title", kind: "text", max: 100 },
      {
        key: "visibility",
        label: "Visibility",
        kind: "choice",
        choices: ["private", "unlisted", "public", "scheduled"],
      },
    ]);
    expect(accounts[1]).toMatchObject({ target: "facebook", usable: true, private_only: false, photos: true });
    expect(accounts[1].fields).toContainEqual({
      key: "when",
      label: "When",
      kind: "choice",
      choices: ["now", "later"],
    });
    expect(accounts[2]).toMatchObject({ usable: false, reason: "reconnect needed" });
    expect(accounts[2]).not.toHaveProperty("categories");
    // Only the usable YouTube account's lists were read.
    expect(asked).toHaveLength(1);
  });

  it("says playlists need permission", async () => {
    core.store.set("vestrolux_publish_accounts", [account("acct-yt-1", "youtube", 1)]);
    core.on("publish_categories", () => []);
    core.on("publish_playlists", () => ({ kind: "needsPermission" }));
    const { result } = await listPublishAccounts(call("list_publish_accounts", {}));
    const [entry] = (result as { accounts: Record<string, unknown>[] }).accounts;
    expect(entry).toMatchObject({ playlists_allowed: false, categories: [] });
    expect(entry).not.toHaveProperty("playlists");
  });

  it("takes no arguments", async () => {
    expect((await failureOf(listPublishAccounts(call("list_publish_accounts", { x: 1 })))).code).toBe("invalid");
  });

  it.each([
    { locale: "de-DE", lang: "de", region: "DE" },
    { locale: "zh-Hant-tw", lang: "zh", region: "TW" },
    { locale: "fr", lang: "fr", region: "US" },
    { locale: "", lang: "en", region: "US" },
  ])("reads categories in $locale as $lang/$region", ({ locale, lang, region }) => {
    expect(localeParts(locale)).toStrictEqual({ lang, region });
  });
});

describe("publish_status", () => {
  const job = (extra: Record<string, unknown>) => ({
    id: "job-1",
    target: "youtube",
    accountId: "acct-yt-1",
    title: "Demo",
    state: "uploading",
    bytesDone: 50.4,
    bytesTotal: 100,
    createdAt: 1,
    note: null,
    errorKind: null,
    errorDetail: null,
    videoId: null,
    privacyStatus: null,
    requestedPrivacy: "unlisted",
    publishAt: null,
    processingPercent: null,
    thumbState: null,
    playlistState: null,
    media: "video",
    ...extra,
  });

  it("runs both tools by their catalogue names", () => {
    expect(TOOL_TABLE.publish_status).toBeTypeOf("function");
    expect(TOOL_TABLE.list_publish_accounts).toBeTypeOf("function");
  });

  it.each([
    {
      name: "an upload with its bytes",
      job: job({}),
      has: { state: "uploading", bytes_sent: 50, bytes_total: 100, visibility_asked: "unlisted" },
      lacks: ["watch_link", "percent"],
    },
    {
      name: "a finished unlisted video with its links",
      job: job({ state: "done", videoId: "abc", privacyStatus: "unlisted" }),
      has: { state: "done", watch_link: "https://youtu.be/abc", visibility: "unlisted" },
      lacks: ["bytes_sent"],
    },
    {
      name: "a finished private video without a link to share",
      job: job({ state: "done", videoId: "abc", privacyStatus: "private" }),
      has: { state: "done" },
      lacks: ["watch_link"],
    },
    {
      name: "a video removed on the platform",
      job: job({ state: "done", videoId: "abc", privacyStatus: "public", note: "deleted" }),
      has: { removed: true },
      lacks: ["watch_link"],
    },
    { name: "processing", job: job({ state: "processing", processingPercent: 41.6 }), has: { percent: 42 }, lacks: [] },
  ])("reports $name", async ({ job: row, has, lacks }) => {
    core.store.set(SALT_KEY, SALT);
    core.on("publish_jobs", () => [row]);
    const { result } = await publishStatus(call("publish_status", { handle: "job-1" }));
    expect(result).toMatchObject({ handle: "job-1", target: "youtube", account: YT_HANDLE, ...has });
    expect(typeof result.line).toBe("string");
    for (const key of lacks) expect(result).not.toHaveProperty(key);
    expect(conform(outputOf("publish_status"), result)).toStrictEqual(result);
  });

  it("finds a cleared publish in the recording's history, and fails without the id", async () => {
    core.store.set(SALT_KEY, SALT);
    core.on("publish_jobs", () => []);
    core.on("publish_history", (args) =>
      args.source === "rec-1"
        ? [
            {
              jobId: "job-9",
              source: "rec-1",
              target: "youtube",
              accountId: "acct-yt-1",
              videoId: "xyz",
              privacyStatus: "public",
              publishAt: null,
              media: "video",
            },
          ]
        : [],
    );
    const { result } = await publishStatus(call("publish_status", { handle: "job-9", id: "rec-1" }));
    expect(result).toStrictEqual({
      handle: "job-9",
      target: "youtube",
      account: YT_HANDLE,
      state: "done",
      line: "On YouTube",
      visibility: "public",
      studio_link: "https://studio.youtube.com/video/xyz/edit",
      watch_link: "https://youtu.be/xyz",
    });
    expect(await failureOf(publishStatus(call("publish_status", { handle: "job-9" })))).toStrictEqual({
      code: "not_found",
      message: PUBLISH_MESSAGES.noHandle,
    });
  });

  it.each([{}, { handle: "" }, { handle: "x".repeat(129) }, { handle: "a", id: "" }, { handle: "a", x: 1 }])(
    "refuses %j",
    async (args) => {
      expect((await failureOf(publishStatus(call("publish_status", args)))).code).toBe("invalid");
    },
  );
});
