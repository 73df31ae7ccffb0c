// Connected publishing accounts and their app credentials, as the settings store keeps them: the list
// in one key, the credentials and refresh tokens in the secret key beside it. The native publishing
// engine reads the same two keys, so both are always written together.
import type { PublishTargetId } from "./credentials";
import { GOOGLE_TEXTS } from "./errors";

export const ACCOUNTS_KEY = "vestrolux_publish_accounts";
export const SECRETS_KEY = "vestrolux_publish_secrets";
export const PREFS_KEY = "vestrolux_publish_prefs";
export const GRAPH_VERSION = "25.0";

export interface PublishAccount {
  id: string;
  target: PublishTargetId;
  externalId: string;
  name: string;
  avatarUrl: string | null;
  scopes: string[];
  connectedAt: number;
  needsReconnect?: boolean;
}

export interface NewAccount extends Omit<PublishAccount, "connectedAt"> {
  refreshToken: string;
}

export interface Secrets {
  credentials: {
    youtube?: { clientId: string; clientSecret: string };
    facebook?: { appId: string; appSecret: string };
  };
  refresh: Record<string, string>;
}

export interface Store {
  get(keys: string[]): Promise<Record<string, unknown>>;
  set(values: Record<string, unknown>): Promise<void>;
}

export interface AccountsDeps {
  store: Store;
  /** Revokes a refresh token at the platform; failures are the caller's to ignore. */
  revoke(target: PublishTargetId, token: string): Promise<void>;
  grantChanged(accountId: string): Promise<unknown>;
  now(): number;
}

const objectOr = (value: unknown): Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
const textOr = (value: unknown, fallback: string) => (typeof value === "string" ? value : fallback);

export function readAccounts(value: unknown): PublishAccount[] {
  if (!Array.isArray(value)) return [];
  const out: PublishAccount[] = [];
  for (const row of value) {
    const r = objectOr(row);
    if (typeof r.id !== "string" || (r.target !== "youtube" && r.target !== "facebook")) continue;
    const account: PublishAccount = {
      id: r.id,
      target: r.target,
      externalId: textOr(r.externalId, ""),
      name: textOr(r.name, r.id),
      avatarUrl: typeof r.avatarUrl === "string" ? r.avatarUrl : null,
      scopes: Array.isArray(r.scopes) ? r.scopes.filter((s): s is string => typeof s === "string") : [],
      connectedAt: typeof r.connectedAt === "number" ? r.connectedAt : 0,
    };
    if (r.needsReconnect === true) account.needsReconnect = true;
    out.push(account);
  }
  return out;
}

export function readSecrets(value: unknown): Secrets {
  const v = objectOr(value);
  const credentials = objectOr(v.credentials);
  const out: Secrets = { credentials: {}, refresh: {} };
  const yt = objectOr(credentials.youtube);
  if (typeof yt.clientId === "string" && typeof yt.clientSecret === "string")
    out.credentials.youtube = { clientId: yt.clientId, clientSecret: yt.clientSecret };
  const fb = objectOr(credentials.facebook);
  if (typeof fb.appId === "string" && typeof fb.appSecret === "string")
    out.credentials.facebook = { appId: fb.appId, appSecret: fb.appSecret };
  for (const [id, token] of Object.entries(objectOr(v.refresh))) if (typeof token === "string") out.refresh[id] = token;
  return out;
}

/** The picture of a Page, for Facebook accounts stored without one. */
export function facebookPicture(id: string): string | null {
  return /^\d{1,32}$/.test(id) ? `https://graph.facebook.com/v${GRAPH_VERSION}/${id}/picture?type=normal` : null;
}

async function read(store: Store): Promise<{ accounts: PublishAccount[]; secrets: Secrets }> {
  const stored = await store.get([ACCOUNTS_KEY, SECRETS_KEY]);
  return { accounts: readAccounts(stored[ACCOUNTS_KEY]), secrets: readSecrets(stored[SECRETS_KEY]) };
}

const write = (store: Store, accounts: PublishAccount[], secrets: Secrets) =>
  store.set({ [ACCOUNTS_KEY]: accounts, [SECRETS_KEY]: secrets });

/** Accounts by connection time, each Facebook Page with a picture. */
export async function listAccounts(store: Store): Promise<PublishAccount[]> {
  const { accounts } = await read(store);
  return accounts
    .map((a) =>
      a.target === "facebook" && a.avatarUrl === null ? { ...a, avatarUrl: facebookPicture(a.externalId) } : a,
    )
    .sort((a, b) => a.connectedAt - b.connectedAt);
}

export async function credentialsOf<T extends PublishTargetId>(
  store: Store,
  target: T,
): Promise<Secrets["credentials"][T] | null> {
  const { secrets } = await read(store);
  return secrets.credentials[target] ?? null;
}

/** Removes every account of a target, revoking each refresh token first (refusals ignored). */
async function dropAccountsOf(
  deps: AccountsDeps,
  target: PublishTargetId,
  accounts: PublishAccount[],
  secrets: Secrets,
) {
  const gone = accounts.filter((a) => a.target === target);
  for (const account of gone) {
    const token = secrets.refresh[account.id];
    if (token) await deps.revoke(target, token).catch(() => undefined);
    delete secrets.refresh[account.id];
  }
  return { accounts: accounts.filter((a) => a.target !== target), gone };
}

async function dropRestricted(store: Store, clientIds: (string | undefined)[]) {
  const stored = objectOr((await store.get([PREFS_KEY]))[PREFS_KEY]);
  const projects = { ...objectOr(stored.projects) };
  let changed = false;
  for (const id of clientIds)
    if (id !== undefined && id in projects) {
      delete projects[id];
      changed = true;
    }
  if (changed) await store.set({ [PREFS_KEY]: { ...stored, projects } });
}

export async function saveCredentials(
  deps: AccountsDeps,
  target: PublishTargetId,
  values: Record<string, string>,
): Promise<void> {
  const { accounts, secrets } = await read(deps.store);
  let kept = accounts;
  let gone: PublishAccount[] = [];
  const old = secrets.credentials[target];
  if (old) ({ accounts: kept, gone } = await dropAccountsOf(deps, target, accounts, secrets));
  if (target === "youtube") {
    const before = (old as { clientId?: string } | undefined)?.clientId;
    await dropRestricted(deps.store, [before, values.clientId]);
    secrets.credentials.youtube = { clientId: values.clientId ?? "", clientSecret: values.clientSecret ?? "" };
  } else {
    secrets.credentials.facebook = { appId: values.appId ?? "", appSecret: values.appSecret ?? "" };
  }
  await write(deps.store, kept, secrets);
  for (const account of gone) await deps.grantChanged(account.id).catch(() => undefined);
}

export async function removeCredentials(deps: AccountsDeps, target: PublishTargetId): Promise<void> {
  const { accounts, secrets } = await read(deps.store);
  if (target === "youtube") await dropRestricted(deps.store, [secrets.credentials.youtube?.clientId]);
  const { accounts: kept, gone } = await dropAccountsOf(deps, target, accounts, secrets);
  delete secrets.credentials[target];
  await write(deps.store, kept, secrets);
  for (const account of gone) await deps.grantChanged(account.id).catch(() => undefined);
}

/** Adds or reconnects an account; a reconnected one keeps its place (its `connectedAt`). */
export async function addAccount(deps: AccountsDeps, account: NewAccount): Promise<PublishAccount> {
  const { accounts, secrets } = await read(deps.store);
  const { refreshToken, ...fields } = account;
  const at = accounts.findIndex((a) => a.id === account.id);
  const stored: PublishAccount = { ...fields, connectedAt: at >= 0 ? accounts[at].connectedAt : deps.now() };
  delete stored.needsReconnect;
  const next = at >= 0 ? accounts.map((a, i) => (i === at ? stored : a)) : [...accounts, stored];
  secrets.refresh[account.id] = refreshToken;
  await write(deps.store, next, secrets);
  await deps.grantChanged(account.id);
  return stored;
}

/** A re-consent: the new token and scopes replace the old, and a reconnect is no longer needed. */
export async function updateGrant(deps: AccountsDeps, id: string, refreshToken: string, scopes: string[]) {
  const { accounts, secrets } = await read(deps.store);
  const at = accounts.findIndex((a) => a.id === id);
  if (at < 0) throw new Error(GOOGLE_TEXTS.gone);
  const updated: PublishAccount = { ...accounts[at], scopes };
  delete updated.needsReconnect;
  secrets.refresh[id] = refreshToken;
  await write(
    deps.store,
    accounts.map((a, i) => (i === at ? updated : a)),
    secrets,
  );
  await deps.grantChanged(id);
}

export async function disconnect(deps: AccountsDeps, id: string): Promise<void> {
  const { accounts, secrets } = await read(deps.store);
  const account = accounts.find((a) => a.id === id);
  const token = secrets.refresh[id];
  if (account && token) await deps.revoke(account.target, token).catch(() => undefined);
  delete secrets.refresh[id];
  await write(
    deps.store,
    accounts.filter((a) => a.id !== id),
    secrets,
  );
  await deps.grantChanged(id);
}

/** Why an account cannot be published to, or null when it can. */
export function accountRefusal(accounts: PublishAccount[], id: string): string | null {
  const account = accounts.find((a) => a.id === id);
  if (!account) return GOOGLE_TEXTS.gone;
  return account.needsReconnect ? "This account needs reconnecting in Settings → Publishing." : null;
}
