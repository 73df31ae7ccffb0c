// Connecting, refreshing, the authorised request and disconnecting, against the fake core's sign-in
// commands and scripted provider answers.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { challengeFor } from "../../assets/publishing-accounts/pkce";
import { Failure, removeFakeCore } from "../capture/fakeCore";
import { installFakeCloud, type FakeCloud } from "./fakeCloud";

type Accounts = typeof import("../../assets/cloud/accounts");

const REDIRECT = "http://127.0.0.1:47011/";
const USER = { name: "Ada", email: "ada@example.com", picture: "https://lh3.googleusercontent.com/a" };
const GRANTED = "https://www.googleapis.com/auth/drive.file openid https://www.googleapis.com/auth/userinfo.email";

let cloud: FakeCloud;
let accounts: Accounts;
/** The query the browser comes back with; `{state}` is replaced by the page's own state. */
let callback: string;
let tokenAnswer: Record<string, unknown>;
let userAnswer: Response | null;

beforeEach(async () => {
  vi.resetModules();
  cloud = installFakeCloud();
  window.__vxShell!.googleDriveClientId = "client-1";
  window.__vxShell!.googleDriveClientSecret = "secret-1";
  callback = "?state={state}&code=code-1";
  tokenAnswer = { access_token: "at-1", refresh_token: "rt-1", scope: GRANTED };
  userAnswer = null;
  cloud.core.on("oauth_authorize", (args) => {
    const state = new URL(args.url as string).searchParams.get("state") ?? "";
    return { redirectUri: REDIRECT, callbackUrl: `${REDIRECT}${callback.replace("{state}", state)}` };
  });
  cloud.core.on("oauth_token", () => JSON.stringify(tokenAnswer));
  cloud.route((request) => {
    if (request.url.host === "openidconnect.googleapis.com")
      return userAnswer ?? new Response(JSON.stringify(USER), { status: 200 });
    if (request.url.host === "oauth2.googleapis.com" || request.url.host === "api.dropboxapi.com")
      return new Response("", { status: 200 });
    return undefined;
  });
  accounts = await import("../../assets/cloud/accounts");
});
afterEach(removeFakeCore);

const store = () => Object.fromEntries(cloud.core.store);
const revokes = () => cloud.sent.filter((r) => r.url.pathname === "/revoke" || r.url.pathname.endsWith("/revoke"));

describe("connecting Google Drive", () => {
  it("signs in with PKCE and exchanges the code with the redirect the core answered, byte for byte", async () => {
    const state = await accounts.connect("google-drive");
    const [authorize] = cloud.core.called("oauth_authorize");
    const address = new URL(authorize.args.url as string);
    expect(address.origin + address.pathname).toBe("https://accounts.google.com/o/oauth2/v2/auth");
    expect(Object.fromEntries(address.searchParams)).toMatchObject({
      client_id: "client-1",
      response_type: "code",
      scope: "https://www.googleapis.com/auth/drive.file email openid",
      code_challenge_method: "S256",
      access_type: "offline",
      prompt: "consent",
    });
    expect(address.searchParams.get("state")).toMatch(/^[A-Za-z0-9_-]{32}$/);
    expect([authorize.args.host, authorize.args.port]).toStrictEqual(["127.0.0.1", null]);

    const [token] = cloud.core.called("oauth_token");
    const form = token.args.form as Record<string, string>;
    expect(token.args.url).toBe("https://oauth2.googleapis.com/token");
    expect(form).toMatchObject({
      grant_type: "authorization_code",
      code: "code-1",
      redirect_uri: REDIRECT,
      client_id: "client-1",
      client_secret: "secret-1",
    });
    expect(await challengeFor(form.code_verifier)).toBe(address.searchParams.get("code_challenge"));

    expect(state).toMatchObject({ connected: true, autoUpload: true, linkType: "viewer" });
    expect(store()).toMatchObject({
      vestrolux_drive_token: "at-1",
      vestrolux_drive_refresh_token: "rt-1",
      vestrolux_drive_user: { name: "Ada", email: "ada@example.com", photoUrl: USER.picture },
      vestrolux_drive_auto_upload: true,
      vestrolux_drive_link_type: "viewer",
    });
  });

  it.each([
    ["a foreign state", "?state=other&code=c", "Google Drive sign-in came back from somewhere else."],
    [
      "a foreign state with an error",
      "?state=other&error=access_denied",
      "Google Drive sign-in came back from somewhere else.",
    ],
    ["a refusal", "?state={state}&error=access_denied", "The Google Drive connection was not approved."],
    ["an error with a description", "?state={state}&error=x&error_description=Quota%20gone", "Quota gone"],
    ["an error without one", "?state={state}&error=server_error", "Google Drive sign-in failed: server_error"],
    ["no code", "?state={state}", "Google Drive sign-in came back without a code."],
  ])("%s fails with its text and stores nothing", async (_what, query, text) => {
    callback = query;
    await expect(accounts.connect("google-drive")).rejects.toThrow(text);
    expect(cloud.core.called("oauth_token")).toHaveLength(0);
    expect(store()).toStrictEqual({});
  });

  it.each([
    [
      "the browser sign-in fails",
      "oauth_authorize",
      "Google Drive sign-in did not finish: the sign-in was not finished in time",
    ],
    ["the token request fails", "oauth_token", "Google Drive sign-in failed: sign-in refused (400 Bad Request): {}"],
  ])("%s", async (_what, command, text) => {
    const message = text.split(": ").slice(1).join(": ");
    cloud.core.on(command, () => {
      throw new Failure("invalid", message);
    });
    await expect(accounts.connect("google-drive")).rejects.toThrow(text);
    expect(store()).toStrictEqual({});
  });

  it("an answer without an access token is refused", async () => {
    tokenAnswer = { token_type: "Bearer" };
    await expect(accounts.connect("google-drive")).rejects.toThrow("Google Drive sign-in gave no access token.");
  });

  it("a missing Drive permission revokes the token in the form body and stores nothing", async () => {
    tokenAnswer = { access_token: "at-secret", scope: "openid email" };
    await expect(accounts.connect("google-drive")).rejects.toThrow(
      /^MISSING_DRIVE_PERMISSION: Google Drive permission/,
    );
    const [revoke] = revokes();
    expect(revoke.url.href).toBe("https://oauth2.googleapis.com/revoke");
    expect(revoke.method).toBe("POST");
    expect(revoke.text()).toBe("token=at-secret");
    expect(store()).toStrictEqual({});
  });

  it("a failed user lookup fails with its status", async () => {
    userAnswer = new Response("", { status: 503 });
    await expect(accounts.connect("google-drive")).rejects.toThrow("User info fetch failed: 503");
  });

  it("without a client id it is not configured", async () => {
    window.__vxShell!.googleDriveClientId = "";
    await expect(accounts.connect("google-drive")).rejects.toThrow(
      "Google Drive is not configured. VESTROLUX_GOOGLE_DRIVE_CLIENT_ID is missing from environment variables.",
    );
    expect(cloud.core.called("oauth_authorize")).toHaveLength(0);
  });

  it("Dropbox and OneDrive refuse at once, and Google Drive still connects afterwards", async () => {
    await expect(accounts.connect("dropbox")).rejects.toThrow(
      "Dropbox is not configured. VESTROLUX_DROPBOX_CLIENT_ID is missing from environment variables.",
    );
    await expect(accounts.connect("onedrive")).rejects.toThrow(
      "OneDrive is not configured. VESTROLUX_ONEDRIVE_CLIENT_ID is missing from environment variables.",
    );
    expect(cloud.core.called("oauth_authorize")).toHaveLength(0);
    await expect(accounts.connect("google-drive")).resolves.toMatchObject({ connected: true });
  });

  it.each([
    ["another account", "bob@example.com", true, "viewer", false],
    ["the same account", "ada@example.com", false, "editor", true],
  ])("reconnecting with %s", async (_what, email, autoUpload, linkType, keeps) => {
    for (const [key, value] of Object.entries({
      vestrolux_drive_user: { name: "X", email, photoUrl: null },
      vestrolux_drive_auto_upload: false,
      vestrolux_drive_link_type: "editor",
      vestrolux_drive_folder_id: "old-folder",
      vestrolux_drive_videos_folder_id: "old-videos",
      vestrolux_drive_last_upload: { fileId: "old" },
      vestrolux_drive_synced_map: { a: {} },
    }))
      cloud.core.store.set(key, value);
    userAnswer = new Response(JSON.stringify({ ...USER, email: "ada@example.com" }));
    await accounts.connect("google-drive");
    const kept = store();
    expect([kept.vestrolux_drive_auto_upload, kept.vestrolux_drive_link_type]).toStrictEqual([autoUpload, linkType]);
    expect("vestrolux_drive_folder_id" in kept).toBe(keeps);
    expect("vestrolux_drive_videos_folder_id" in kept).toBe(keeps);
    expect("vestrolux_drive_last_upload" in kept).toBe(keeps);
    expect("vestrolux_drive_synced_map" in kept).toBe(keeps);
  });
});

describe("the authorised request", () => {
  const seed = (extra: Record<string, unknown> = {}) => {
    for (const [key, value] of Object.entries({
      vestrolux_drive_token: "old",
      vestrolux_drive_refresh_token: "rt-1",
      vestrolux_drive_user: { name: "Ada", email: "a@x", photoUrl: null },
      ...extra,
    }))
      cloud.core.store.set(key, value);
  };

  it("two requests that meet an expired token make one refresh, and both retry with the new token", async () => {
    seed();
    tokenAnswer = { access_token: "new" };
    cloud.drive.tokens.add("new");
    const url = "https://www.googleapis.com/drive/v3/files/x?fields=id,trashed";
    const answers = await Promise.all([
      accounts.authorisedRequest("google-drive", url),
      accounts.authorisedRequest("google-drive", url),
    ]);
    expect(answers.map((a) => a.status)).toStrictEqual([404, 404]);
    expect(cloud.core.called("oauth_token")).toHaveLength(1);
    expect(cloud.core.called("oauth_token")[0].args.form).toStrictEqual({
      grant_type: "refresh_token",
      refresh_token: "rt-1",
      client_id: "client-1",
      client_secret: "secret-1",
    });
    const bearers = cloud.sent.map((r) => r.headers.get("authorization"));
    expect(bearers).toStrictEqual(["Bearer old", "Bearer old", "Bearer new", "Bearer new"]);
    expect(store().vestrolux_drive_token).toBe("new");
  });

  it.each([
    ["a refresh that is refused again", { access_token: "still-bad" }, "google-drive", "Google Drive"],
    ["a provider that cannot refresh", null, "dropbox", "Dropbox"],
  ] as const)("%s expires the session and removes the token", async (_what, answer, p, label) => {
    seed({ vestrolux_dropbox_token: "old", vestrolux_dropbox_user: { name: "D", email: "d@x" } });
    if (answer) tokenAnswer = answer;
    cloud.route(() => new Response("", { status: 401 }));
    const failure = await accounts.authorisedRequest(p, "https://api.dropboxapi.com/2/x").catch((e: unknown) => e);
    expect(String((failure as Error).message)).toBe(`${label} session expired. Reconnect ${label} to keep syncing.`);
    expect(accounts.isSessionExpired(failure)).toBe(true);
    expect(p === "dropbox" ? store().vestrolux_dropbox_token : store().vestrolux_drive_token).toBeUndefined();
    // The account stays listed without its token until the person reconnects.
    expect(store().vestrolux_drive_user).toBeDefined();
  });

  it("without a token the drive is not connected", async () => {
    await expect(accounts.authorisedRequest("onedrive", "https://graph.microsoft.com/v1.0/me")).rejects.toThrow(
      "OneDrive is not connected.",
    );
  });
});

describe("disconnecting and the default drive", () => {
  it("Google Drive revokes the refresh token in the form body, then forgets the account", async () => {
    for (const [key, value] of Object.entries({
      vestrolux_drive_token: "at-1",
      vestrolux_drive_refresh_token: "rt-secret",
      vestrolux_drive_user: { name: "Ada", email: "a@x" },
      vestrolux_drive_folder_id: "f",
      vestrolux_drive_synced_items: {},
      vestrolux_project_provider: "google-drive",
      vestrolux_default_cloud_provider: "google-drive",
    }))
      cloud.core.store.set(key, value);
    await accounts.disconnect("google-drive");
    const [revoke] = revokes();
    expect([revoke.url.search, revoke.text()]).toStrictEqual(["", "token=rt-secret"]);
    expect(revoke.headers.get("content-type")).toBe("application/x-www-form-urlencoded");
    expect(store()).toStrictEqual({ vestrolux_default_cloud_provider: "google-drive" });
  });

  it("Dropbox revokes through its API with the token", async () => {
    cloud.core.store.set("vestrolux_dropbox_token", "dt");
    cloud.core.store.set("vestrolux_project_provider", "google-drive");
    await accounts.disconnect("dropbox");
    const [revoke] = revokes();
    expect([revoke.url.href, revoke.headers.get("authorization")]).toStrictEqual([
      "https://api.dropboxapi.com/2/auth/token/revoke",
      "Bearer dt",
    ]);
    expect(store()).toStrictEqual({ vestrolux_project_provider: "google-drive" });
  });

  it.each([
    ["nothing stored or connected", {}, "google-drive"],
    ["a stored drive that is not connected", { vestrolux_default_cloud_provider: "onedrive" }, "onedrive"],
    [
      "a connected drive besides a stored one that is not",
      { vestrolux_default_cloud_provider: "onedrive", vestrolux_dropbox_token: "t", vestrolux_dropbox_user: {} },
      "dropbox",
    ],
    [
      "a stored drive that is connected",
      {
        vestrolux_default_cloud_provider: "onedrive",
        vestrolux_onedrive_token: "t",
        vestrolux_onedrive_user: {},
        vestrolux_drive_token: "t",
        vestrolux_drive_user: {},
      },
      "onedrive",
    ],
  ])("the default with %s is %s", async (_what, seeded, expected) => {
    for (const [key, value] of Object.entries(seeded)) cloud.core.store.set(key, value);
    await expect(accounts.defaultProvider()).resolves.toBe(expected);
  });
});
