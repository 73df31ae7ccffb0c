// The publishing tools an assistant reads with: the connected accounts under handles that tell nothing
// about them, each with the details its platform's form takes, and the state of a publish from the
// uploads list or, once cleared from there, from the item's publish history.
import { PUBLISH_PREFS_KEY, isRestricted, readPrefs } from "../publish/prefs";
import { targetOf, type PublishJob, type PublishTarget } from "../publish/targets";
import { readJobs } from "../publish/uploads";
import {
  ACCOUNTS_KEY,
  readAccounts,
  readSecrets,
  SECRETS_KEY,
  type PublishAccount,
} from "../publishing-accounts/accounts";
import { readHistory } from "../library/screenshots";
import { kv } from "../runtime/kv";
import { publish } from "../runtime/os";
import { allowedKeys, isPlainObject } from "./checks";
import { fail } from "./failure";
import { accountHandle, publishSalt } from "./handles";
import type { Job, ToolOutcome } from "./job";

export const PUBLISH_MESSAGES = {
  noAccounts: "No publishing account is connected. The person connects one in Vestrolux → Settings → Publishing.",
  noHandle:
    "No publish has that handle. publish_recording and publish_screenshot answer one; give the recording's or screenshot's id with it to find a publish the person cleared from the uploads list.",
} as const;

export const PLAYLISTS_SHOWN = 200;

/** The language and region categories are read for: "en"/"US" unless the locale says otherwise. */
export function localeParts(locale: string | undefined): { lang: string; region: string } {
  const parts = (locale ?? "").split("-");
  const lang = parts[0] !== "" && parts[0] !== undefined ? parts[0] : "en";
  const region = parts.slice(1).find((p) => /^[A-Za-z]{2}$/.test(p));
  return { lang, region: region ? region.toUpperCase() : "US" };
}

const TEXT_LIMITS: Record<string, number> = { youtube: 100, facebook: 255 };

/** The details a platform's form takes, as the assistant fills them in. */
export function agentFields(target: PublishTarget): Record<string, unknown>[] {
  return target.metadataFields.map(({ key, label }) => {
    switch (key) {
      case "title":
        return { key, label, kind: "text", max: TEXT_LIMITS[target.id] ?? 100 };
      case "description":
        return { key, label, kind: "longtext" };
      case "tags":
        return { key, label, kind: "tags" };
      case "thumbnail":
        return { key, label, kind: "thumbnail" };
      case "visibility":
        return { key, label, kind: "choice", choices: ["private", "unlisted", "public", "scheduled"] };
      case "audience":
        return { key, label, kind: "choice", choices: ["no", "yes"] };
      case "when":
        return { key, label, kind: "choice", choices: ["now", "later"] };
      case "category":
        return { key, label, kind: "name", from: "categories" };
      case "playlist":
        return { key, label, kind: "name", from: "playlists" };
      default:
        return { key, label, kind: "text" };
    }
  });
}

const titles = (value: unknown): string[] =>
  Array.isArray(value)
    ? value.flatMap((item) => (isPlainObject(item) && typeof item.title === "string" ? [item.title] : []))
    : [];

async function readStored(): Promise<{ accounts: PublishAccount[]; restricted: boolean }> {
  const stored = await kv.local.get([ACCOUNTS_KEY, SECRETS_KEY, PUBLISH_PREFS_KEY]);
  const accounts = readAccounts(stored[ACCOUNTS_KEY]).sort((a, b) => a.connectedAt - b.connectedAt);
  // Only the sign-in client's id is read, to know whether its project keeps uploads private.
  const clientId = readSecrets(stored[SECRETS_KEY]).credentials.youtube?.clientId ?? null;
  return { accounts, restricted: isRestricted(readPrefs(stored[PUBLISH_PREFS_KEY]), clientId) };
}

export async function listPublishAccounts(job: Job): Promise<ToolOutcome> {
  allowedKeys(job.args ?? {}, []);
  const { accounts, restricted } = await readStored();
  if (accounts.length === 0) return { result: { accounts: [], note: PUBLISH_MESSAGES.noAccounts } };
  const salt = await publishSalt();
  const { lang, region } = localeParts(typeof navigator === "undefined" ? undefined : navigator.language);
  const entries = [];
  for (const account of accounts) {
    const target = targetOf(account.target);
    const usable = target !== null && account.needsReconnect !== true;
    const entry: Record<string, unknown> = {
      handle: await accountHandle(salt, account.id),
      target: account.target,
      name: account.name,
      usable,
    };
    if (account.needsReconnect === true) entry.reason = "reconnect needed";
    entry.private_only = (target?.form.canBeRestricted ?? false) && restricted;
    entry.photos = target?.photo ?? false;
    entry.fields = target ? agentFields(target) : [];
    if (usable && target?.metadataFields.some((f) => f.key === "category")) {
      entry.categories = titles(await publish.categories(account.id, region, lang).catch(() => []));
      const playlists: unknown = await publish.playlists(account.id).catch(() => ({ kind: "offline" }));
      const kind = isPlainObject(playlists) ? playlists.kind : undefined;
      entry.playlists_allowed = kind !== "needsPermission";
      if (kind === "list")
        entry.playlists = titles((playlists as Record<string, unknown>).items).slice(0, PLAYLISTS_SHOWN);
    }
    entries.push(entry);
  }
  return { result: { accounts: entries } };
}

// ---- publish_status ----

const SHOWS_BYTES = new Set(["queued", "uploading", "waiting_network"]);

/** A link the person can share: a photo, or a video that is unlisted or public. */
const shareable = (media: string | null, visibility: string | null) =>
  media === "photo" || visibility === "unlisted" || visibility === "public";

async function handleOf(accountId: string): Promise<string> {
  return accountHandle(await publishSalt(), accountId);
}

function jobAnswer(job: PublishJob, target: PublishTarget, account: string): Record<string, unknown> {
  const answer: Record<string, unknown> = {
    handle: job.id,
    target: target.id,
    account,
    state: job.state,
    line: target.describe(job, { now: Date.now() }),
  };
  if (SHOWS_BYTES.has(job.state) && job.bytesTotal > 0) {
    answer.bytes_sent = Math.round(job.bytesDone);
    answer.bytes_total = Math.round(job.bytesTotal);
  }
  if (job.state === "processing" && job.processingPercent !== null) answer.percent = Math.round(job.processingPercent);
  if (job.requestedPrivacy) answer.visibility_asked = job.requestedPrivacy;
  if (job.privacyStatus) answer.visibility = job.privacyStatus;
  if (job.publishAt) answer.publish_at = job.publishAt;
  const removed = job.state === "done" && job.note === "deleted";
  if (removed) answer.removed = true;
  const links = target.links(job);
  if (links.manage) answer.studio_link = links.manage;
  if (job.state === "done" && !removed && job.videoId && links.share && shareable(job.media, job.privacyStatus))
    answer.watch_link = links.share;
  return answer;
}

/** Where an item's publishes are kept: a recording under its id, a screenshot under "shot:" and its file. */
async function historySources(id: string): Promise<string[]> {
  const record = (await readHistory().catch(() => [])).find((r) => r.id === id);
  return record?.file ? [`shot:${record.file}`, id] : [id];
}

export async function publishStatus(job: Job): Promise<ToolOutcome> {
  const args = allowedKeys(job.args, ["handle", "id"]);
  const handle = args.handle;
  if (typeof handle !== "string" || handle.length < 1 || handle.length > 128) fail("invalid");
  if (args.id !== undefined && (typeof args.id !== "string" || args.id.length < 1 || args.id.length > 64))
    fail("invalid");
  const jobs = readJobs(await publish.jobs());
  const found = jobs.find((j) => j.id === handle);
  const target = found ? targetOf(found.target) : null;
  if (found && target) return { result: jobAnswer(found, target, await handleOf(found.accountId)) };
  if (typeof args.id === "string") {
    const sources = await historySources(args.id);
    for (const source of sources) {
      const history: unknown = await publish.history(source).catch(() => []);
      const entry = (Array.isArray(history) ? history : []).find(
        (e): e is Record<string, unknown> => isPlainObject(e) && e.jobId === handle,
      );
      const entryTarget = entry ? targetOf(String(entry.target)) : null;
      if (!entry || !entryTarget) continue;
      const text = (value: unknown) => (typeof value === "string" && value !== "" ? value : null);
      const answer: Record<string, unknown> = {
        handle,
        target: entryTarget.id,
        account: await handleOf(String(entry.accountId)),
        state: "done",
        line: `On ${entryTarget.label}`,
      };
      const visibility = text(entry.privacyStatus);
      if (visibility) answer.visibility = visibility;
      if (text(entry.publishAt)) answer.publish_at = entry.publishAt;
      const links = entryTarget.links({
        videoId: text(entry.videoId),
        media: text(entry.media),
      } as PublishJob);
      if (links.manage) answer.studio_link = links.manage;
      if (links.share && shareable(text(entry.media), visibility)) answer.watch_link = links.share;
      return { result: answer };
    }
  }
  fail("not_found", PUBLISH_MESSAGES.noHandle);
}
