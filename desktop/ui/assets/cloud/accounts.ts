// Cloud-drive accounts: connecting, refreshing, the authorised request and disconnecting. Tokens live
// under store keys the core keeps in the credential store; nothing here writes them anywhere else.
import { track } from "../runtime/analytics";
import { kv } from "../runtime/kv";
import { newPkce } from "../publishing-accounts/pkce";
import {
  DEFAULT_PROVIDER_KEY,
  DRIVE_FILE_SCOPE,
  ENDPOINTS,
  PROJECT_PROVIDER_KEY,
  PROVIDERS,
  SCOPES,
  accountOwnKeys,
  googleDriveClient,
  isProviderId,
  keys,
  notConfiguredText,
  providerInfo,
  type LinkType,
  type ProviderId,
} from "./providers";
import { loopbackSignIn, readTokens, tokenRequest } from "./signIn";

export interface CloudUser {
  name: string;
  email: string;
  photoUrl: string | null;
}

export interface AccountState {
  providerId: ProviderId;
  connected: boolean;
  token: string | null;
  user: CloudUser | null;
  autoUpload: boolean;
  linkType: LinkType;
}

/** Raised when a provider no longer accepts this program's tokens; callers pass it on untouched. */
export class SessionExpiredError extends Error {
  readonly sessionExpired = true;
  constructor(readonly providerId: ProviderId) {
    const label = providerInfo(providerId).label;
    super(`${label} session expired. Reconnect ${label} to keep syncing.`);
  }
}

export const isSessionExpired = (error: unknown): boolean =>
  error instanceof SessionExpiredError || (error as { sessionExpired?: unknown })?.sessionExpired === true;

export const MISSING_DRIVE_PERMISSION =
  "MISSING_DRIVE_PERMISSION: Google Drive permission was not granted. Please check the 'See, edit, create, and delete only the specific Google Drive files you use with this app' box during sign-in.";

const readLinkType = (value: unknown): LinkType => (value === "none" || value === "editor" ? value : "viewer");

function readUser(value: unknown): CloudUser | null {
  if (typeof value !== "object" || value === null) return null;
  const v = value as Record<string, unknown>;
  return {
    name: typeof v.name === "string" ? v.name : "",
    email: typeof v.email === "string" ? v.email : "",
    photoUrl: typeof v.photoUrl === "string" ? v.photoUrl : null,
  };
}

export async function accountState(p: ProviderId): Promise<AccountState> {
  const k = keys(p);
  const stored = await kv.local.get([k.token, k.user, k.autoUpload, k.linkType]);
  const token = typeof stored[k.token] === "string" && stored[k.token] !== "" ? (stored[k.token] as string) : null;
  const user = readUser(stored[k.user]);
  return {
    providerId: p,
    connected: token !== null && user !== null,
    token,
    user,
    autoUpload: stored[k.autoUpload] !== false,
    linkType: readLinkType(stored[k.linkType]),
  };
}

export const setAutoUpload = (p: ProviderId, on: boolean) => kv.local.set({ [keys(p).autoUpload]: on });
export const setLinkType = (p: ProviderId, type: LinkType) => kv.local.set({ [keys(p).linkType]: type });

/** The stored default when connected, else the first connected drive, else the stored value or Drive. */
export async function defaultProvider(): Promise<ProviderId> {
  const stored = (await kv.local.get(DEFAULT_PROVIDER_KEY))[DEFAULT_PROVIDER_KEY];
  const states = await Promise.all(PROVIDERS.map((p) => accountState(p.id)));
  if (isProviderId(stored) && states.find((s) => s.providerId === stored)?.connected) return stored;
  const first = states.find((s) => s.connected);
  if (first) return first.providerId;
  return isProviderId(stored) ? stored : "google-drive";
}

// ---- refreshing and the authorised request ----

async function storedToken(p: ProviderId): Promise<string | null> {
  const key = keys(p).token;
  const value = (await kv.local.get(key))[key];
  return typeof value === "string" && value !== "" ? value : null;
}

const refreshing = new Map<ProviderId, Promise<string | null>>();

async function refreshOnce(p: ProviderId): Promise<string | null> {
  if (p !== "google-drive") return null;
  const k = keys(p);
  const stored = (await kv.local.get(k.refreshToken))[k.refreshToken];
  if (typeof stored !== "string" || stored === "") return null;
  const client = googleDriveClient();
  if (client.clientId === "") return null;
  const form: Record<string, string> = {
    grant_type: "refresh_token",
    refresh_token: stored,
    client_id: client.clientId,
  };
  if (client.clientSecret !== "") form.client_secret = client.clientSecret;
  try {
    const tokens = readTokens(await tokenRequest(ENDPOINTS.google.token, form, "Google Drive"), "Google Drive");
    await kv.local.set({ [k.token]: tokens.accessToken });
    return tokens.accessToken;
  } catch (error) {
    console.warn("Google Drive refresh failed:", error);
    return null;
  }
}

/** A new access token, or null; concurrent callers for one provider share one token request. */
export function refreshToken(p: ProviderId): Promise<string | null> {
  let running = refreshing.get(p);
  if (!running) {
    running = refreshOnce(p).finally(() => refreshing.delete(p));
    refreshing.set(p, running);
  }
  return running;
}

function withBearer(init: RequestInit, token: string): RequestInit {
  const headers = new Headers(init.headers);
  headers.set("Authorization", `Bearer ${token}`);
  return { ...init, headers };
}

async function expire(p: ProviderId): Promise<never> {
  await kv.local.remove([keys(p).token]).catch(() => undefined);
  throw new SessionExpiredError(p);
}

/** Sends a request with the stored token; a 401 is retried once with a newer or refreshed token. */
export async function authorisedRequest(p: ProviderId, url: string, init: RequestInit = {}): Promise<Response> {
  const token = await storedToken(p);
  if (token === null) throw new Error(`${providerInfo(p).label} is not connected.`);
  const first = await fetch(url, withBearer(init, token));
  if (first.status !== 401) return first;
  const current = await storedToken(p);
  const retry = current !== null && current !== token ? current : await refreshToken(p);
  if (retry === null) return expire(p);
  const second = await fetch(url, withBearer(init, retry));
  if (second.status === 401) return expire(p);
  return second;
}

// ---- connecting ----

async function revokeGoogle(token: string): Promise<void> {
  // The token goes in the form body: in the address it would reach logs and error texts.
  await fetch(ENDPOINTS.google.revoke, {
    method: "POST",
    headers: { "Content-Type": "application/x-www-form-urlencoded" },
    body: new URLSearchParams({ token }).toString(),
  }).catch(() => undefined);
}

async function connectGoogleDrive(): Promise<AccountState> {
  const label = "Google Drive";
  const client = googleDriveClient();
  if (client.clientId === "") throw new Error(notConfiguredText("google-drive"));
  const pkce = await newPkce();
  const { code, redirectUri } = await loopbackSignIn({
    endpoint: ENDPOINTS.google.authorize,
    params: {
      client_id: client.clientId,
      response_type: "code",
      scope: SCOPES.drive.join(" "),
      code_challenge: pkce.challenge,
      code_challenge_method: pkce.method,
      access_type: "offline",
      prompt: "consent",
    },
    host: "127.0.0.1",
    port: null,
    label,
  });
  const form: Record<string, string> = {
    grant_type: "authorization_code",
    code,
    code_verifier: pkce.verifier,
    redirect_uri: redirectUri,
    client_id: client.clientId,
  };
  if (client.clientSecret !== "") form.client_secret = client.clientSecret;
  const tokens = readTokens(await tokenRequest(ENDPOINTS.google.token, form, label), label);
  // An answer without a scope granted what was asked.
  if (tokens.scope !== null && !tokens.scope.split(/\s+/).includes(DRIVE_FILE_SCOPE)) {
    await revokeGoogle(tokens.accessToken);
    throw new Error(MISSING_DRIVE_PERMISSION);
  }
  const answer = await fetch(ENDPOINTS.google.userinfo, { headers: { Authorization: `Bearer ${tokens.accessToken}` } });
  if (!answer.ok) throw new Error(`User info fetch failed: ${answer.status}`);
  const info = (await answer.json()) as Record<string, unknown>;
  const user: CloudUser = {
    name: typeof info.name === "string" && info.name !== "" ? info.name : "Google User",
    email: typeof info.email === "string" ? info.email : "",
    photoUrl: typeof info.picture === "string" ? info.picture : null,
  };
  const k = keys("google-drive");
  const before = await kv.local.get([k.user, k.autoUpload, k.linkType]);
  const previous = readUser(before[k.user]);
  const sameAccount = previous !== null && previous.email === user.email;
  if (!sameAccount) {
    const stale = accountOwnKeys("google-drive");
    if (tokens.refreshToken === null) stale.push(k.refreshToken);
    await kv.local.remove(stale);
  }
  const autoUpload = sameAccount ? before[k.autoUpload] !== false : true;
  const linkType = sameAccount ? readLinkType(before[k.linkType]) : "viewer";
  const items: Record<string, unknown> = {
    [k.token]: tokens.accessToken,
    [k.user]: user,
    [k.autoUpload]: autoUpload,
    [k.linkType]: linkType,
  };
  if (tokens.refreshToken !== null) items[k.refreshToken] = tokens.refreshToken;
  await kv.local.set(items);
  return { providerId: "google-drive", connected: true, token: tokens.accessToken, user, autoUpload, linkType };
}

/** Signs in; Dropbox and OneDrive have no client in this build and refuse at once. */
export async function connect(p: ProviderId): Promise<AccountState> {
  if (p !== "google-drive") throw new Error(notConfiguredText(p));
  const state = await connectGoogleDrive();
  track("cloud_connected", { provider: p.replace(/-/g, "_") });
  return state;
}

export async function disconnect(p: ProviderId): Promise<void> {
  const k = keys(p);
  const stored = await kv.local.get([k.token, k.refreshToken, PROJECT_PROVIDER_KEY]);
  const token = typeof stored[k.token] === "string" ? (stored[k.token] as string) : "";
  const refresh = typeof stored[k.refreshToken] === "string" ? (stored[k.refreshToken] as string) : "";
  if (p === "google-drive" && (refresh || token)) await revokeGoogle(refresh || token);
  if (p === "dropbox" && token) {
    await fetch(`${ENDPOINTS.dropbox.api}/auth/token/revoke`, {
      method: "POST",
      headers: { Authorization: `Bearer ${token}` },
    }).catch(() => undefined);
  }
  await kv.local.remove([k.token, k.refreshToken, k.user, k.autoUpload, k.linkType, ...accountOwnKeys(p)]);
  if (stored[PROJECT_PROVIDER_KEY] === p) await kv.local.remove([PROJECT_PROVIDER_KEY]);
}
