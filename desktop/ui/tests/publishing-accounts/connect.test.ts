import { describe, expect, it } from "vitest";

import {
  accountRefusal,
  addAccount,
  disconnect,
  listAccounts,
  readAccounts,
  removeCredentials,
  saveCredentials,
  updateGrant,
  type AccountsDeps,
} from "../../assets/publishing-accounts/accounts";
import { ConnectFailure, GOOGLE_TEXTS } from "../../assets/publishing-accounts/errors";
import { FacebookConnection, knownPages, type FacebookDeps } from "../../assets/publishing-accounts/facebook";
import {
  allowPlaylists,
  connectYouTube,
  refreshGoogleToken,
  revokeGoogleToken,
  SCOPE_MANAGE,
  SharedRefresh,
} from "../../assets/publishing-accounts/google";
import { CLIENT_ID, googleFakes, type Script, memoryStore, READONLY, UPLOAD, withYouTube } from "./fakes";

const failure = async (promise: Promise<unknown>) => {
  try {
    await promise;
  } catch (error) {
    return error as ConnectFailure;
  }
  throw new Error("expected a failure");
};

describe("connecting a YouTube channel", () => {
  it("signs in with PKCE, exchanges the code with the redirect answered, and stores the channel", async () => {
    const fakes = googleFakes({}, withYouTube());
    const account = await connectYouTube(fakes.deps);
    const sent = new URL(fakes.authorized[0]);
    expect(sent.origin + sent.pathname).toBe("https://accounts.google.com/o/oauth2/v2/auth");
    expect(Object.fromEntries(sent.searchParams)).toMatchObject({
      client_id: CLIENT_ID,
      response_type: "code",
      scope: `${UPLOAD} ${READONLY}`,
      code_challenge_method: "S256",
      access_type: "offline",
      prompt: "consent select_account",
    });
    expect(fakes.tokenForms[0]).toMatchObject({
      grant_type: "authorization_code",
      code: "the-code",
      redirect_uri: fakes.redirectUri,
      client_id: CLIENT_ID,
      client_secret: "GOCSPX-secret",
    });
    // The verifier sent with the code is the one whose digest went with the sign-in.
    const verifier = fakes.tokenForms[0].code_verifier;
    const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", new TextEncoder().encode(verifier)));
    const challenge = btoa(String.fromCharCode(...digest))
      .replace(/\+/g, "-")
      .replace(/\//g, "_")
      .replace(/=+$/, "");
    expect(sent.searchParams.get("code_challenge")).toBe(challenge);
    expect(fakes.sent[0]?.headers.authorization).toBe("Bearer at");
    expect(account).toMatchObject({
      id: "youtube:UC1",
      name: "My channel",
      connectedAt: 5000,
      avatarUrl: "https://yt3/a.jpg",
    });
    expect(fakes.store.data.vestrolux_publish_secrets).toMatchObject({ refresh: { "youtube:UC1": "rt" } });
    expect(fakes.granted).toStrictEqual(["youtube:UC1"]);
  });

  it("keeps a redirect address byte for byte, however it is written", async () => {
    const fakes = googleFakes({}, withYouTube());
    fakes.deps.oauth.authorize = async (url) => ({
      redirectUri: "http://127.0.0.1:41234",
      callbackUrl: `http://127.0.0.1:41234/?state=${new URL(url).searchParams.get("state")}&code=c`,
    });
    await connectYouTube(fakes.deps);
    expect(fakes.tokenForms[0]?.redirect_uri).toBe("http://127.0.0.1:41234");
  });

  const revokes = (fakes: ReturnType<typeof googleFakes>) =>
    fakes.sent.filter((s) => s.url.startsWith("https://oauth2.googleapis.com/revoke")).map((s) => s.body);

  const refusals: [string, Script, Record<string, unknown>, string, string[]][] = [
    ["no credentials", {}, {}, GOOGLE_TEXTS.setUpYouTube, []],
    [
      "another attempt's state",
      { callback: () => "state=other&code=c" },
      withYouTube(),
      "The sign-in answer was not for this attempt. Try again.",
      [],
    ],
    [
      "a refused approval",
      { callback: (s: string) => `state=${s}&error=access_denied` },
      withYouTube(),
      GOOGLE_TEXTS.notApproved,
      [],
    ],
    [
      "an unticked permission",
      { token: { access_token: "at", refresh_token: "rt", scope: UPLOAD } },
      withYouTube(),
      GOOGLE_TEXTS.bothPermissions,
      ["token=rt"],
    ],
    [
      "no refresh token",
      { token: { access_token: "at", scope: `${UPLOAD} ${READONLY}` } },
      withYouTube(),
      GOOGLE_TEXTS.noRefresh,
      ["token=at"],
    ],
    [
      "no channel",
      { channels: { status: 200, body: { items: [] } } },
      withYouTube(),
      GOOGLE_TEXTS.noChannel,
      ["token=rt"],
    ],
    [
      "the API turned off",
      { channels: { status: 403, body: { error: { errors: [{ reason: "accessNotConfigured" }] } } } },
      withYouTube(),
      GOOGLE_TEXTS.apiOff,
      ["token=rt"],
    ],
    [
      "a refused client",
      {
        token: () => {
          throw { kind: "invalid", message: "the token endpoint answered 401: invalid_client" };
        },
      },
      withYouTube(),
      GOOGLE_TEXTS.badClient,
      [],
    ],
  ];
  it.each(refusals)("%s stores nothing", async (_, script, initial, message, revoked) => {
    const fakes = googleFakes(script, initial);
    const before = structuredClone(fakes.store.data);
    expect((await failure(connectYouTube(fakes.deps))).message).toBe(message);
    expect(fakes.store.data).toStrictEqual(before);
    expect(revokes(fakes)).toStrictEqual(revoked);
    expect(fakes.granted).toStrictEqual([]);
  });

  it("reconnecting refuses another channel, revokes its token and keeps the stored one", async () => {
    const fakes = googleFakes({}, withYouTube());
    const refused = await failure(connectYouTube(fakes.deps, { cancelled: false }, "youtube:UC7"));
    expect(refused.message).toBe("Approve the same channel in YouTube, then reconnect it.");
    expect(revokes(fakes)).toStrictEqual(["token=rt"]);
    expect(fakes.store.data.vestrolux_publish_accounts).toBeUndefined();
    await expect(connectYouTube(fakes.deps, { cancelled: false }, "youtube:UC1")).resolves.toMatchObject({
      id: "youtube:UC1",
    });
  });

  it("lists the permission that was not ticked", async () => {
    const fakes = googleFakes({ token: { access_token: "at", refresh_token: "rt", scope: READONLY } }, withYouTube());
    expect((await failure(connectYouTube(fakes.deps))).missing).toStrictEqual(["Manage your YouTube videos"]);
  });

  it("revokes the token obtained when the person cancelled meanwhile", async () => {
    const fakes = googleFakes({}, withYouTube());
    const cancel = { cancelled: false };
    const token = fakes.deps.oauth.token;
    fakes.deps.oauth.token = async (url, form) => {
      const answer = await token(url, form);
      cancel.cancelled = true;
      return answer;
    };
    expect((await failure(connectYouTube(fakes.deps, cancel))).message).toBe("Connecting was cancelled.");
    expect(revokes(fakes)).toStrictEqual(["token=rt"]);
    expect(fakes.store.data.vestrolux_publish_accounts).toBeUndefined();
  });
});

describe("revoking a Google token", () => {
  it("sends the token as the form body, never in the address", async () => {
    const fakes = googleFakes({});
    await revokeGoogleToken(fakes.deps.fetch, "secret/+token");
    expect(fakes.sent[0]).toMatchObject({
      url: "https://oauth2.googleapis.com/revoke",
      method: "POST",
      headers: { "content-type": "application/x-www-form-urlencoded" },
      body: "token=secret%2F%2Btoken",
    });
  });

  it.each([
    [200, null],
    [400, null],
    [503, "Revoking failed: 503"],
  ])("an answer of %i", async (status, message) => {
    const fakes = googleFakes({ revokeStatus: status });
    const outcome = revokeGoogleToken(fakes.deps.fetch, "t");
    if (message === null) await expect(outcome).resolves.toBeUndefined();
    else await expect(outcome).rejects.toThrow(message);
  });
});

describe("allowing playlists", () => {
  const connected = () =>
    withYouTube({
      vestrolux_publish_accounts: [
        {
          id: "youtube:UC1",
          target: "youtube",
          externalId: "UC1",
          name: "C",
          avatarUrl: null,
          scopes: [UPLOAD],
          connectedAt: 1,
          needsReconnect: true,
        },
      ],
    });

  it("asks for the managing scope on top of the granted ones and replaces the grant", async () => {
    const fakes = googleFakes(
      { token: { access_token: "at", refresh_token: "rt2", scope: `${UPLOAD} ${SCOPE_MANAGE}` } },
      connected(),
    );
    const [account] = readAccounts(fakes.store.data.vestrolux_publish_accounts);
    await allowPlaylists(fakes.deps, account);
    const sent = new URL(fakes.authorized[0]).searchParams;
    expect([sent.get("scope"), sent.get("include_granted_scopes")]).toStrictEqual([SCOPE_MANAGE, "true"]);
    const [after] = readAccounts(fakes.store.data.vestrolux_publish_accounts);
    expect(after).toMatchObject({ scopes: [UPLOAD, SCOPE_MANAGE], connectedAt: 1 });
    expect(after?.needsReconnect).toBeUndefined();
    expect(fakes.store.data.vestrolux_publish_secrets).toMatchObject({ refresh: { "youtube:UC1": "rt2" } });
    expect(fakes.granted).toStrictEqual(["youtube:UC1"]);
  });

  it("refuses another channel and revokes the new token", async () => {
    const fakes = googleFakes(
      {
        token: { access_token: "at", refresh_token: "rt2", scope: SCOPE_MANAGE },
        channels: { status: 200, body: { items: [{ id: "UC2", snippet: { title: "Other" } }] } },
      },
      connected(),
    );
    const [account] = readAccounts(fakes.store.data.vestrolux_publish_accounts);
    expect((await failure(allowPlaylists(fakes.deps, account))).message).toBe(GOOGLE_TEXTS.sameChannel);
    expect(fakes.sent.at(-1)?.body).toBe("token=rt2");
    expect(fakes.store.data.vestrolux_publish_secrets).toMatchObject({ refresh: {} });
  });
});

describe("the stored accounts", () => {
  const deps = (initial: Record<string, unknown>) => {
    const revoked: string[] = [];
    const granted: string[] = [];
    const store = memoryStore(initial);
    const d: AccountsDeps = {
      store,
      now: () => 9000,
      revoke: async (_target, token) => void revoked.push(token),
      grantChanged: async (id) => void granted.push(id),
    };
    return { d, store, revoked, granted };
  };
  const channel = (id: string, connectedAt: number) => ({
    id: `youtube:${id}`,
    target: "youtube",
    externalId: id,
    name: id,
    avatarUrl: null,
    scopes: [],
    connectedAt,
  });
  const initial = () => ({
    vestrolux_publish_accounts: [
      channel("A", 1),
      channel("B", 2),
      { ...channel("9", 3), id: "facebook:9", target: "facebook" },
    ],
    vestrolux_publish_secrets: {
      credentials: { youtube: { clientId: "old-id", clientSecret: "s" }, facebook: { appId: "12345", appSecret: "x" } },
      refresh: { "youtube:A": "ra", "youtube:B": "rb", "facebook:9": "f9" },
    },
    vestrolux_publish_prefs: {
      moreOpen: true,
      projects: { "old-id": { restricted: true }, "new-id": { restricted: false }, other: { restricted: true } },
    },
  });

  it("saving new YouTube credentials disconnects and revokes every channel of the old app", async () => {
    const { d, store, revoked, granted } = deps(initial());
    await saveCredentials(d, "youtube", { clientId: "new-id", clientSecret: "t" });
    expect(revoked).toStrictEqual(["ra", "rb"]);
    expect(granted).toStrictEqual(["youtube:A", "youtube:B"]);
    expect(readAccounts(store.data.vestrolux_publish_accounts).map((a) => a.id)).toStrictEqual(["facebook:9"]);
    expect(store.data.vestrolux_publish_secrets).toStrictEqual({
      credentials: { youtube: { clientId: "new-id", clientSecret: "t" }, facebook: { appId: "12345", appSecret: "x" } },
      refresh: { "facebook:9": "f9" },
    });
    expect(store.data.vestrolux_publish_prefs).toStrictEqual({
      moreOpen: true,
      projects: { other: { restricted: true } },
    });
  });

  it("first credentials disconnect nothing", async () => {
    const { d, store, revoked } = deps({});
    await saveCredentials(d, "facebook", { appId: "12345", appSecret: "y" });
    expect(revoked).toStrictEqual([]);
    expect(store.data.vestrolux_publish_secrets).toStrictEqual({
      credentials: { facebook: { appId: "12345", appSecret: "y" } },
      refresh: {},
    });
  });

  it("removing credentials drops the accounts of that platform only", async () => {
    const { d, store, revoked } = deps(initial());
    await removeCredentials(d, "facebook");
    expect(revoked).toStrictEqual(["f9"]);
    expect(readAccounts(store.data.vestrolux_publish_accounts).map((a) => a.id)).toStrictEqual([
      "youtube:A",
      "youtube:B",
    ]);
    expect(store.data.vestrolux_publish_secrets).toMatchObject({ credentials: { youtube: { clientId: "old-id" } } });
  });

  it("a reconnected channel keeps its place", async () => {
    const { d, store } = deps(initial());
    await addAccount(d, { ...channel("A", 0), target: "youtube", name: "A again", refreshToken: "ra2" });
    await addAccount(d, { ...channel("C", 0), target: "youtube", refreshToken: "rc" });
    const accounts = await listAccounts(store);
    expect(accounts.map((a) => [a.id, a.name, a.connectedAt])).toStrictEqual([
      ["youtube:A", "A again", 1],
      ["youtube:B", "B", 2],
      ["facebook:9", "9", 3],
      ["youtube:C", "C", 9000],
    ]);
    expect(store.data.vestrolux_publish_secrets).toMatchObject({ refresh: { "youtube:A": "ra2", "youtube:C": "rc" } });
  });

  it("gives a Page without a picture the Graph picture of its id", async () => {
    const { store } = deps(initial());
    const page = (await listAccounts(store)).find((a) => a.target === "facebook");
    expect(page?.avatarUrl).toBe("https://graph.facebook.com/v25.0/9/picture?type=normal");
  });

  it("disconnecting revokes, forgets the token and tells the engine", async () => {
    const { d, store, revoked, granted } = deps(initial());
    await disconnect(d, "youtube:B");
    expect(revoked).toStrictEqual(["rb"]);
    expect(granted).toStrictEqual(["youtube:B"]);
    expect(store.data.vestrolux_publish_secrets).toMatchObject({ refresh: { "youtube:A": "ra", "facebook:9": "f9" } });
    expect(readAccounts(store.data.vestrolux_publish_accounts).map((a) => a.id)).toStrictEqual([
      "youtube:A",
      "facebook:9",
    ]);
  });

  it("updating the grant of a gone account says so", async () => {
    const { d } = deps(initial());
    await expect(updateGrant(d, "youtube:Z", "t", [])).rejects.toThrow(GOOGLE_TEXTS.gone);
  });

  it.each([
    ["youtube:A", null],
    ["youtube:Z", "That account is no longer connected."],
    ["youtube:R", "This account needs reconnecting in Settings → Publishing."],
  ])("publishing to %s", (id, refusal) => {
    const accounts = readAccounts([channel("A", 1), { ...channel("R", 2), needsReconnect: true }]);
    expect(accountRefusal(accounts, id)).toBe(refusal);
  });
});

describe("Facebook Pages", () => {
  const fbDeps = (connect: FacebookDeps["facebook"]["connect"]) => {
    const cancelled: string[] = [];
    const store = memoryStore({
      vestrolux_publish_secrets: { credentials: { facebook: { appId: "12345", appSecret: "s" } }, refresh: {} },
    });
    const d: FacebookDeps = {
      store,
      now: () => 7,
      revoke: async () => undefined,
      grantChanged: async () => undefined,
      uuid: () => "attempt-1",
      facebook: {
        connect,
        cancelConnect: async (id) => void cancelled.push(id),
        knownPages: async () => [{ id: "facebook:2", externalId: "2", name: "Two", refreshToken: "p2", scopes: [] }],
      },
    };
    return { d, store, cancelled };
  };

  it("stores the Pages the connection answers", async () => {
    const { d, store } = fbDeps(async (attemptId, appId, appSecret) => {
      expect([attemptId, appId, appSecret]).toStrictEqual(["attempt-1", "12345", "s"]);
      return [
        {
          id: "facebook:1",
          target: "facebook",
          externalId: "1",
          name: "One",
          avatarUrl: null,
          scopes: ["pages_show_list"],
          refreshToken: "p1",
        },
      ];
    });
    const pages = await new FacebookConnection(d).connect();
    expect(pages.map((p) => [p.id, p.name, p.connectedAt])).toStrictEqual([["facebook:1", "One", 7]]);
    expect(store.data.vestrolux_publish_secrets).toMatchObject({ refresh: { "facebook:1": "p1" } });
  });

  it("a cancel stops the attempt in the core and stores nothing", async () => {
    let release: (value: unknown) => void = () => undefined;
    const { d, store, cancelled } = fbDeps(() => new Promise((resolve) => (release = resolve)));
    const connection = new FacebookConnection(d);
    const running = connection.connect();
    await connection.cancel();
    release([{ id: "facebook:1", externalId: "1", name: "One", refreshToken: "p1" }]);
    expect((await failure(running)).message).toBe("Connecting was cancelled.");
    expect(cancelled).toStrictEqual(["attempt-1"]);
    expect(store.data.vestrolux_publish_accounts).toBeUndefined();
  });

  it.each([
    [{ kind: "invalid", message: "Facebook refused the App secret." }, "Facebook refused the App secret."],
    [{ kind: "invalid", message: "" }, GOOGLE_TEXTS.facebookFailed],
  ])("a failure %j reads %s", async (thrown, message) => {
    const { d } = fbDeps(() => Promise.reject(thrown));
    expect((await failure(new FacebookConnection(d).connect())).message).toBe(message);
  });

  it("lists the Pages the saved login can see", async () => {
    const { d } = fbDeps(async () => []);
    expect((await knownPages(d)).map((p) => [p.account.id, p.refreshToken])).toStrictEqual([["facebook:2", "p2"]]);
  });
});

describe("refreshing access tokens", () => {
  it("two uploads meeting an expired token make one refresh", async () => {
    let refreshes = 0;
    let answer: (value: unknown) => void = () => undefined;
    const oauth = {
      authorize: async () => null,
      token: (_url: string, form: Record<string, string>) => {
        refreshes += 1;
        expect(form).toStrictEqual({
          grant_type: "refresh_token",
          refresh_token: "rt",
          client_id: "c",
          client_secret: "s",
        });
        return new Promise((resolve) => (answer = resolve));
      },
    };
    const shared = new SharedRefresh<{ accessToken: string }>();
    const first = shared.run("youtube:A", () => refreshGoogleToken(oauth, "c", "s", "rt"));
    const second = shared.run("youtube:A", () => refreshGoogleToken(oauth, "c", "s", "rt"));
    answer(JSON.stringify({ access_token: "fresh", expires_in: 3599 }));
    expect((await first).accessToken).toBe("fresh");
    expect((await second).accessToken).toBe("fresh");
    expect(refreshes).toBe(1);
    // Once settled, a later expiry refreshes again.
    const third = shared.run("youtube:A", () => Promise.resolve({ accessToken: "later" }));
    expect((await third).accessToken).toBe("later");
  });
});
