import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { SECTION_KEY, Settings } from "../../assets/views/settings/settings";
import { NOT_SET_UP, removeQuestion, replaceQuestion } from "../../assets/views/settings/publishing";
import { installFakeCore, removeFakeCore, type FakeCore } from "../capture/fakeCore";
import { click, one, settleView, show, type, unmount } from "./render";

const CLIENT_ID = "1234567890-abcdefghijklmnop.apps.googleusercontent.com";
const UPLOAD = "https://www.googleapis.com/auth/youtube.upload";
const READONLY = "https://www.googleapis.com/auth/youtube.readonly";

let core: FakeCore;
let google: { url: string; body: string }[];
beforeEach(() => {
  core = installFakeCore("settings");
  core.on("update_state", () => ({ phase: "idle", current: "0.4.0" }));
  google = [];
  // Google's own endpoints, which the page reaches with its own fetch.
  const shellFetch = globalThis.fetch;
  vi.stubGlobal("fetch", async (url: string, init: RequestInit) => {
    if (!url.startsWith("https://")) return shellFetch(url, init);
    google.push({ url, body: typeof init.body === "string" ? init.body : "" });
    if (url.includes("/channels"))
      return new Response(JSON.stringify({ items: [{ id: "UC9", snippet: { title: "Nine" } }] }), { status: 200 });
    return new Response("", { status: 200 });
  });
});
afterEach(() => {
  unmount();
  removeFakeCore();
});

async function open(stored: Record<string, unknown> = {}) {
  for (const [k, v] of Object.entries(stored)) core.store.set(k, v);
  core.store.set(SECTION_KEY, "publishing");
  await show(<Settings />);
  await settleView(30);
}

const box = (name: string) => document.querySelector(`section[aria-label="${name}"]`) as HTMLElement;
const text = (name: string) => box(name).textContent ?? "";
const field = (name: string, label: string) =>
  [...box(name).querySelectorAll("label")].find((l) => l.textContent?.startsWith(label))!.querySelector("input")!;

const youtubeSecrets = {
  vestrolux_publish_secrets: {
    credentials: { youtube: { clientId: CLIENT_ID, clientSecret: "s" } },
    refresh: { "youtube:UC1": "r1" },
  },
  vestrolux_publish_accounts: [
    {
      id: "youtube:UC1",
      target: "youtube",
      externalId: "UC1",
      name: "One",
      avatarUrl: null,
      scopes: [],
      connectedAt: 1,
    },
  ],
};

describe("Settings → Publishing", () => {
  it("sets up an app: each field checked, then stored and shown by its end only", async () => {
    await open();
    expect(text("YouTube")).toContain(NOT_SET_UP);
    await click(one("button", "Set up YouTube", box("YouTube")));
    expect(text("YouTube")).toContain("1. Create a Google Cloud project");
    await type(field("YouTube", "Client ID"), "not an id");
    await click(one("button", "Save", box("YouTube")));
    expect(text("YouTube")).toContain("doesn't look like a client ID");
    expect(core.store.get("vestrolux_publish_secrets")).toBeUndefined();
    await type(field("YouTube", "Client ID"), CLIENT_ID);
    await type(field("YouTube", "Client secret"), " GOCSPX-abc ");
    expect(field("YouTube", "Client secret").type).toBe("password");
    await click(one("button", "Save", box("YouTube")));
    await settleView();
    expect(core.store.get("vestrolux_publish_secrets")).toStrictEqual({
      credentials: { youtube: { clientId: CLIENT_ID, clientSecret: "GOCSPX-abc" } },
      refresh: {},
    });
    expect(text("YouTube")).toContain("Your app …efghijklmnop");
    expect(text("YouTube")).not.toContain("GOCSPX");
  });

  it("removing an app asks first, then disconnects its channels with a revoke", async () => {
    core.onShell("dialog:message", () => true);
    await open(youtubeSecrets);
    expect(text("YouTube")).toContain("One");
    await click(one("button", "Remove…", box("YouTube")));
    await settleView();
    expect(core.shellBodies("dialog:message")[0]).toMatchObject({
      title: "Remove your YouTube app?",
      message: removeQuestion("YouTube", 1),
      okLabel: "Remove",
    });
    expect(google.map((g) => g.body)).toStrictEqual(["token=r1"]);
    expect(core.store.get("vestrolux_publish_accounts")).toStrictEqual([]);
    expect(text("YouTube")).toContain(NOT_SET_UP);
  });

  it("a YouTube sign-in with an unticked box shows what to tick and stores nothing", async () => {
    core.on("oauth_authorize", (args) => ({
      redirectUri: "http://127.0.0.1:5000/",
      callbackUrl: `http://127.0.0.1:5000/?state=${new URL(String(args.url)).searchParams.get("state")}&code=c`,
    }));
    core.on("oauth_token", () => JSON.stringify({ access_token: "a", refresh_token: "r", scope: READONLY }));
    await open(youtubeSecrets);
    await click(one("button", "Connect another channel", box("YouTube")));
    await settleView();
    expect(text("YouTube")).toContain("Permission needed");
    expect(text("YouTube")).toContain("Manage your YouTube videos");
    expect(google.map((g) => g.body)).toStrictEqual(["token=r"]);
    expect(core.store.get("vestrolux_publish_accounts")).toStrictEqual(youtubeSecrets.vestrolux_publish_accounts);
  });

  it("a YouTube sign-in with both boxes connects the channel", async () => {
    core.on("oauth_authorize", (args) => ({
      redirectUri: "http://127.0.0.1:5000/",
      callbackUrl: `http://127.0.0.1:5000/?state=${new URL(String(args.url)).searchParams.get("state")}&code=c`,
    }));
    core.on("oauth_token", () =>
      JSON.stringify({ access_token: "a", refresh_token: "r", scope: `${UPLOAD} ${READONLY}` }),
    );
    await open(youtubeSecrets);
    await click(one("button", "Connect another channel", box("YouTube")));
    await settleView();
    expect(text("YouTube")).toContain("Connected Nine.");
    expect(core.called("publish_grant_changed").map((c) => c.args.accountId)).toStrictEqual(["youtube:UC9"]);
  });

  it("connects Facebook Pages through the core", async () => {
    core.on("facebook_connect", () => [
      {
        id: "facebook:77",
        target: "facebook",
        externalId: "77",
        name: "Page 77",
        avatarUrl: null,
        scopes: [],
        refreshToken: "pt",
      },
    ]);
    await open({
      vestrolux_publish_secrets: {
        credentials: { facebook: { appId: "123456789", appSecret: "0".repeat(32) } },
        refresh: {},
      },
    });
    expect(text("Facebook")).toContain("Your app …23456789");
    await click(one("button", "Connect a Page", box("Facebook")));
    await settleView();
    expect(text("Facebook")).toContain("Connected Page 77.");
    expect(core.store.get("vestrolux_publish_secrets")).toMatchObject({ refresh: { "facebook:77": "pt" } });
    expect(box("Facebook").querySelector("img")?.getAttribute("src")).toBe(
      "https://graph.facebook.com/v25.0/77/picture?type=normal",
    );
  });

  it.each([
    [1, "The 1 connected account belongs to your old app, so it is disconnected. Connect again afterwards."],
    [3, "The 3 connected accounts belong to your old app, so they are disconnected. Connect again afterwards."],
  ])("replacing with %i accounts asks %s", (n, question) => expect(replaceQuestion(n)).toBe(question));
});
