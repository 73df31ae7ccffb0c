// Connecting a YouTube channel with the person's own Google app: a loopback sign-in in the system
// browser (the core opens it and listens), a token exchange through the core, then the channel read
// with the fresh access token. Any token obtained on a path that stores nothing is revoked.
import {
  addAccount,
  credentialsOf,
  updateGrant,
  type AccountsDeps,
  type NewAccount,
  type PublishAccount,
} from "./accounts";
import { ConnectFailure, GOOGLE_TEXTS, googleErrorText, messageOf } from "./errors";
import { newPkce, newState } from "./pkce";

export const GOOGLE_AUTH_URL = "https://accounts.google.com/o/oauth2/v2/auth";
export const GOOGLE_TOKEN_URL = "https://oauth2.googleapis.com/token";
export const GOOGLE_REVOKE_URL = "https://oauth2.googleapis.com/revoke";
export const YOUTUBE_API = "https://www.googleapis.com/youtube/v3";

export const SCOPE_UPLOAD = "https://www.googleapis.com/auth/youtube.upload";
export const SCOPE_READONLY = "https://www.googleapis.com/auth/youtube.readonly";
export const SCOPE_MANAGE = "https://www.googleapis.com/auth/youtube.force-ssl";

export const SCOPE_LABELS: Record<string, string> = {
  [SCOPE_UPLOAD]: "Manage your YouTube videos",
  [SCOPE_READONLY]: "View your YouTube account",
  [SCOPE_MANAGE]: "Manage your YouTube videos, ratings, comments and captions",
};

export interface OAuthCore {
  authorize: (url: string, host: string, port?: number | null) => Promise<unknown>;
  token: (url: string, form: Record<string, string>) => Promise<unknown>;
}

export interface GoogleDeps extends AccountsDeps {
  oauth: OAuthCore;
  fetch: typeof fetch;
}

/** Set by the person's Cancel while a connection is under way. */
export interface Cancel {
  cancelled: boolean;
}

interface TokenAnswer {
  accessToken: string;
  refreshToken: string | null;
  scopes: string[];
}

/** Revokes a Google token, sent in the form body so that no address, log or error text carries it. */
export async function revokeGoogleToken(fetcher: typeof fetch, token: string): Promise<void> {
  const answer = await fetcher(GOOGLE_REVOKE_URL, {
    method: "POST",
    headers: { "Content-Type": "application/x-www-form-urlencoded" },
    body: new URLSearchParams({ token }).toString(),
  });
  // An unknown or already revoked token answers 400: there is nothing left to revoke.
  if (!answer.ok && answer.status !== 400) throw new Error(`Revoking failed: ${answer.status}`);
}

function parseTokenAnswer(answer: unknown): TokenAnswer {
  const text = typeof answer === "string" ? answer : JSON.stringify(answer);
  let body: Record<string, unknown>;
  try {
    body = JSON.parse(text) as Record<string, unknown>;
  } catch {
    throw new ConnectFailure("Google answered the sign-in with something unreadable. Try again.");
  }
  if (typeof body.access_token !== "string" || body.access_token === "")
    throw new ConnectFailure(
      googleErrorText(typeof body.error === "string" ? body.error : "Google gave no access token."),
    );
  return {
    accessToken: body.access_token,
    refreshToken: typeof body.refresh_token === "string" && body.refresh_token !== "" ? body.refresh_token : null,
    scopes: typeof body.scope === "string" ? body.scope.split(" ").filter((s) => s !== "") : [],
  };
}

interface SignIn {
  scopes: string[];
  includeGranted: boolean;
}

/** The loopback sign-in and the token exchange; the code is read only after the state matched. */
async function signIn(deps: GoogleDeps, clientId: string, clientSecret: string, how: SignIn, cancel: Cancel) {
  const pkce = await newPkce();
  const state = newState();
  const address = new URL(GOOGLE_AUTH_URL);
  const query: [string, string][] = [
    ["client_id", clientId],
    ["response_type", "code"],
    ["scope", how.scopes.join(" ")],
    ["code_challenge", pkce.challenge],
    ["code_challenge_method", pkce.method],
    ["access_type", "offline"],
    ["prompt", "consent select_account"],
    ["state", state],
  ];
  if (how.includeGranted) query.push(["include_granted_scopes", "true"]);
  for (const [name, value] of query) address.searchParams.append(name, value);

  let answer: unknown;
  try {
    answer = await deps.oauth.authorize(address.href, "127.0.0.1", null);
  } catch (error) {
    throw new ConnectFailure(googleErrorText(messageOf(error)));
  }
  if (cancel.cancelled) throw new ConnectFailure(GOOGLE_TEXTS.cancelled);
  const { redirectUri, callbackUrl } = answer as { redirectUri?: unknown; callbackUrl?: unknown };
  if (typeof redirectUri !== "string" || typeof callbackUrl !== "string")
    throw new ConnectFailure("The sign-in ended without an answer. Try again.");
  const callback = new URL(callbackUrl).searchParams;
  if (callback.get("state") !== state)
    throw new ConnectFailure("The sign-in answer was not for this attempt. Try again.");
  const refused = callback.get("error");
  if (refused !== null) throw new ConnectFailure(googleErrorText(refused));
  const code = callback.get("code");
  if (code === null || code === "") throw new ConnectFailure("Google gave no sign-in code. Try again.");

  let tokenAnswer: unknown;
  try {
    tokenAnswer = await deps.oauth.token(GOOGLE_TOKEN_URL, {
      grant_type: "authorization_code",
      code,
      code_verifier: pkce.verifier,
      // Byte for byte the address the browser was sent back to: a rebuilt one would not match.
      redirect_uri: redirectUri,
      client_id: clientId,
      client_secret: clientSecret,
    });
  } catch (error) {
    throw new ConnectFailure(googleErrorText(messageOf(error)));
  }
  return parseTokenAnswer(tokenAnswer);
}

interface Channel {
  id: string;
  title: string;
  avatarUrl: string | null;
}

async function readChannel(fetcher: typeof fetch, accessToken: string): Promise<Channel> {
  const answer = await fetcher(`${YOUTUBE_API}/channels?part=snippet&mine=true`, {
    headers: { Authorization: `Bearer ${accessToken}` },
  });
  const text = await answer.text();
  if (!answer.ok) throw new ConnectFailure(googleErrorText(text || `YouTube answered ${answer.status}.`));
  let body: { items?: { id?: unknown; snippet?: { title?: unknown; thumbnails?: { default?: { url?: unknown } } } }[] };
  try {
    body = JSON.parse(text) as typeof body;
  } catch {
    throw new ConnectFailure("YouTube answered with something unreadable. Try again.");
  }
  const item = body.items?.[0];
  if (!item || typeof item.id !== "string" || item.id === "") throw new ConnectFailure(GOOGLE_TEXTS.noChannel);
  const title = item.snippet?.title;
  const avatar = item.snippet?.thumbnails?.default?.url;
  return {
    id: item.id,
    title: typeof title === "string" && title.trim() !== "" ? title : "YouTube channel",
    avatarUrl: typeof avatar === "string" && avatar.startsWith("https://") ? avatar : null,
  };
}

/** Runs `step` with the tokens obtained; if it fails or the person cancelled, the tokens are revoked. */
async function holding<T>(deps: GoogleDeps, tokens: TokenAnswer, cancel: Cancel, step: () => Promise<T>): Promise<T> {
  const revoke = () => revokeGoogleToken(deps.fetch, tokens.refreshToken ?? tokens.accessToken).catch(() => undefined);
  if (cancel.cancelled) {
    await revoke();
    throw new ConnectFailure(GOOGLE_TEXTS.cancelled);
  }
  try {
    const result = await step();
    if (cancel.cancelled) {
      await revoke();
      throw new ConnectFailure(GOOGLE_TEXTS.cancelled);
    }
    return result;
  } catch (error) {
    if (!cancel.cancelled) await revoke();
    throw error;
  }
}

function missingScopes(granted: string[], wanted: string[]): string[] {
  return wanted.filter((scope) => !granted.includes(scope)).map((scope) => SCOPE_LABELS[scope] ?? scope);
}

/** Reconnecting must bring back the same channel; another one is refused and its token revoked. */
export const sameEntryText = (noun: string, target: string) =>
  `Approve the same ${noun} in ${target}, then reconnect it.`;

export async function connectYouTube(
  deps: GoogleDeps,
  cancel: Cancel = { cancelled: false },
  reconnecting: string | null = null,
): Promise<PublishAccount> {
  const credentials = await credentialsOf(deps.store, "youtube");
  if (!credentials) throw new ConnectFailure(GOOGLE_TEXTS.setUpYouTube);
  const wanted = [SCOPE_UPLOAD, SCOPE_READONLY];
  const tokens = await signIn(
    deps,
    credentials.clientId,
    credentials.clientSecret,
    { scopes: wanted, includeGranted: false },
    cancel,
  );
  const account = await holding(deps, tokens, cancel, async (): Promise<NewAccount> => {
    const missing = missingScopes(tokens.scopes, wanted);
    if (missing.length > 0) throw new ConnectFailure(GOOGLE_TEXTS.bothPermissions, missing);
    if (tokens.refreshToken === null) throw new ConnectFailure(GOOGLE_TEXTS.noRefresh);
    const channel = await readChannel(deps.fetch, tokens.accessToken);
    if (reconnecting !== null && `youtube:${channel.id}` !== reconnecting)
      throw new ConnectFailure(sameEntryText("channel", "YouTube"));
    return {
      id: `youtube:${channel.id}`,
      target: "youtube",
      externalId: channel.id,
      name: channel.title,
      avatarUrl: channel.avatarUrl,
      scopes: tokens.scopes,
      refreshToken: tokens.refreshToken,
    };
  });
  return addAccount(deps, account);
}

/** Asks for the scope that lists and fills playlists, for the channel already connected. */
export async function allowPlaylists(
  deps: GoogleDeps,
  account: PublishAccount,
  cancel: Cancel = { cancelled: false },
): Promise<void> {
  const credentials = await credentialsOf(deps.store, "youtube");
  if (!credentials) throw new ConnectFailure(GOOGLE_TEXTS.setUpYouTube);
  const tokens = await signIn(
    deps,
    credentials.clientId,
    credentials.clientSecret,
    { scopes: [SCOPE_MANAGE], includeGranted: true },
    cancel,
  );
  const refreshToken = await holding(deps, tokens, cancel, async () => {
    if (!tokens.scopes.includes(SCOPE_MANAGE))
      throw new ConnectFailure(GOOGLE_TEXTS.bothPermissions, missingScopes(tokens.scopes, [SCOPE_MANAGE]));
    if (tokens.refreshToken === null) throw new ConnectFailure(GOOGLE_TEXTS.noRefresh);
    const channel = await readChannel(deps.fetch, tokens.accessToken);
    if (channel.id !== account.externalId) throw new ConnectFailure(GOOGLE_TEXTS.sameChannel);
    return tokens.refreshToken;
  });
  await updateGrant(deps, account.id, refreshToken, tokens.scopes);
}

/**
 * One refresh at a time per key: callers that meet an expired token together share the one request
 * instead of each spending the refresh token.
 */
export class SharedRefresh<T> {
  private readonly running = new Map<string, Promise<T>>();

  run(key: string, refresh: () => Promise<T>): Promise<T> {
    const current = this.running.get(key);
    if (current) return current;
    const next = refresh().finally(() => this.running.delete(key));
    this.running.set(key, next);
    return next;
  }
}

/** A new access token for a refresh token, through the core's token relay. */
export async function refreshGoogleToken(
  oauth: OAuthCore,
  clientId: string,
  clientSecret: string,
  refreshToken: string,
): Promise<{ accessToken: string; expiresInMs: number }> {
  const answer = await oauth.token(GOOGLE_TOKEN_URL, {
    grant_type: "refresh_token",
    refresh_token: refreshToken,
    client_id: clientId,
    client_secret: clientSecret,
  });
  const body = JSON.parse(typeof answer === "string" ? answer : JSON.stringify(answer)) as Record<string, unknown>;
  if (typeof body.access_token !== "string")
    throw new ConnectFailure(
      googleErrorText(typeof body.error === "string" ? body.error : "Google did not renew the connection."),
    );
  const seconds = typeof body.expires_in === "number" ? body.expires_in : 3600;
  return { accessToken: body.access_token, expiresInMs: seconds * 1000 };
}
