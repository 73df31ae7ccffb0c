// The publishing tools an assistant reads with: the connected accounts under handles that tell nothing
// about them, each with the details its platform's form takes, and the state of a publish from the
// uploads list or, once cleared from there, from the item's publish history.
import { input as publishInput } from "../../../../common/catalogue/tools/publish_recording.json";
import { input as exportInput } from "../../../../common/catalogue/tools/export_recording.json";
import { input as photoInput } from "../../../../common/catalogue/tools/publish_screenshot.json";
import {
  agentCheckSentence,
  pictureThumbnail,
  type AssistantPublished,
  type AssistantThumbnail,
  type AssistantValues,
} from "../publish/assistant";
import { PUBLISH_PREFS_KEY, isRestricted, readPrefs } from "../publish/prefs";
import { namedItems, type Named } from "../publish/more";
import { msToLocalTime } from "../publish/time";
import {
  facebookScheduleCheck,
  targetOf,
  TEXTS as CHECK_TEXTS,
  THUMBNAIL_BYTES,
  type PublishForm,
  type PublishJob,
  type PublishTarget,
  type Thumbnail,
} from "../publish/targets";
import { listRecordings } from "../library/recordings";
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
import { withPieces } from "./catalogue";
import { allowedKeys, isPlainObject } from "./checks";
import { EXPORT_MESSAGES, EXPORT_WAIT_MS, QUIET_MS } from "./exports";
import { fail, TEXTS } from "./failure";
import { accountHandle, publishSalt } from "./handles";
import type { Job, ToolOutcome } from "./job";
import { findItem } from "./library";
import { ANSWER_MS, OPEN_MS, STUDIO_TEXTS, studioRound } from "./studio";

export const PUBLISH_MESSAGES = {
  noAccounts: "No publishing account is connected. The person connects one in Vestrolux → Settings → Publishing.",
  unknownAccount:
    "No connected account has that handle. list_publish_accounts gives the handles; the person connects or reconnects accounts in Vestrolux → Settings → Publishing.",
  reconnect: "That account needs reconnecting. The person reconnects it in Vestrolux → Settings → Publishing.",
  format: "format is mp4 or webm.",
  gif: "A GIF cannot be published. Use format mp4 or webm.",
  details: "details takes only the keys list_publish_accounts gives for that account's fields, each with a text value.",
  choice: "That detail takes one of the choices list_publish_accounts gives for it.",
  publishAt:
    "publish_at is an ISO 8601 time with its offset, given with visibility scheduled (YouTube) or when later (Facebook), and only then.",
  thumbnail:
    "The thumbnail is set with thumbnail_at_ms (a frame's time in ms, 0 or more) or thumbnail_image (a picture file), not both, for an account that takes one; leave both out for YouTube's own pick.",
  unreadableImage: "That image could not be read. Choose a JPEG or PNG.",
  unknownCategory: "No category has that name. list_publish_accounts lists the categories by name.",
  ambiguousCategory:
    "More than one category has that name. Leave category out; the person can choose it in the publish sheet.",
  unknownPlaylist: "No playlist has that name. list_publish_accounts lists the playlists by name.",
  ambiguousPlaylist:
    "More than one playlist has that name. Leave playlist out; the person can choose it in the publish sheet.",
  playlistsNotAllowed:
    "Vestrolux is not allowed to read this channel's playlists yet. Leave playlist out; the person allows playlists in the publish sheet first.",
  categoriesUnread: "Vestrolux could not read YouTube's video categories. Try again.",
  playlistsUnread: "Vestrolux could not read the channel's playlists. Try again.",
  noPhotos: "That account cannot take a photo. list_publish_accounts marks the accounts that do.",
  caption: "caption is text of at most 2,000 characters.",
  photoAt: "publish_at is an ISO 8601 time with its offset.",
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

const named = namedItems;

const titles = (value: unknown): string[] => named(value).map((item) => item.title);

async function readStored(): Promise<{ accounts: PublishAccount[]; restricted: boolean; prefs: unknown }> {
  const stored = await kv.local.get([ACCOUNTS_KEY, SECRETS_KEY, PUBLISH_PREFS_KEY]);
  const accounts = readAccounts(stored[ACCOUNTS_KEY]).sort((a, b) => a.connectedAt - b.connectedAt);
  // Only the sign-in client's id is read, to know whether its project keeps uploads private.
  const clientId = readSecrets(stored[SECRETS_KEY]).credentials.youtube?.clientId ?? null;
  const prefs = stored[PUBLISH_PREFS_KEY];
  return { accounts, restricted: isRestricted(readPrefs(prefs), clientId), prefs };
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

// ---- publish_recording ----

const PUBLISH_ARGS = Object.keys(withPieces(publishInput).properties ?? {});
const HEIGHTS: readonly unknown[] = withPieces(exportInput).properties?.height?.enum ?? [];
export const PUBLISH_NOTE = "Waiting for the person to press Publish";

/** Date, "T", hours and minutes, optional seconds with up to three decimals, and "Z" or ±hh:mm. */
const ISO_TIME = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(:\d{2}(\.\d{1,3})?)?(Z|[+-]\d{2}:\d{2})$/;

/** The instant of an assistant's ISO 8601 time, or null when it is not one. */
export function isoInstant(text: unknown): number | null {
  if (typeof text !== "string" || !ISO_TIME.test(text)) return null;
  const at = Date.parse(text);
  return Number.isFinite(at) ? at : null;
}

interface AccountEntry {
  account: PublishAccount;
  target: PublishTarget | null;
}

/** The connected account an assistant names by its handle; for a photo, its platform must take one. */
async function accountByHandle(
  handle: string,
  photo = false,
): Promise<AccountEntry & { restricted: boolean; prefs: unknown }> {
  const { accounts, restricted, prefs } = await readStored();
  if (accounts.length === 0) fail("not_found", PUBLISH_MESSAGES.noAccounts);
  const salt = await publishSalt();
  for (const account of accounts) {
    if ((await accountHandle(salt, account.id)) !== handle) continue;
    const target = targetOf(account.target);
    if (target === null) break;
    if (photo && !target.photo) fail("invalid", PUBLISH_MESSAGES.noPhotos);
    if (account.needsReconnect === true) fail("invalid", PUBLISH_MESSAGES.reconnect);
    return { account, target, restricted, prefs };
  }
  fail("not_found", PUBLISH_MESSAGES.unknownAccount);
}

/** A platform list entry by the name an assistant gave: exactly, else case aside. */
function byName(list: Named[], name: string, unknown: string, ambiguous: string): Named {
  const exact = list.filter((item) => item.title === name);
  const found = exact.length > 0 ? exact : list.filter((item) => item.title.toLowerCase() === name.toLowerCase());
  if (found.length === 0) fail("invalid", unknown);
  if (found.length > 1) fail("invalid", ambiguous);
  return found[0];
}

async function categoryList(accountId: string): Promise<Named[]> {
  const { lang, region } = localeParts(typeof navigator === "undefined" ? undefined : navigator.language);
  try {
    return named(await publish.categories(accountId, region, lang));
  } catch {
    fail("failed", PUBLISH_MESSAGES.categoriesUnread);
  }
}

async function playlistList(accountId: string): Promise<Named[]> {
  let read: unknown;
  try {
    read = await publish.playlists(accountId);
  } catch {
    fail("failed", PUBLISH_MESSAGES.playlistsUnread);
  }
  const kind = isPlainObject(read) ? read.kind : undefined;
  if (kind === "needsPermission") fail("invalid", PUBLISH_MESSAGES.playlistsNotAllowed);
  if (kind !== "list") fail("failed", PUBLISH_MESSAGES.playlistsUnread);
  return named((read as Record<string, unknown>).items);
}

/** A picked picture for the form's checks; one over the size limit is judged by its size alone. */
async function pickedThumbnail(value: unknown): Promise<{ thumbnail: Thumbnail; path: string }> {
  const picked = isPlainObject(value) && isPlainObject(value.picked) ? value.picked : null;
  if (
    picked === null ||
    typeof picked.token !== "string" ||
    typeof picked.name !== "string" ||
    typeof picked.path !== "string" ||
    typeof picked.bytes !== "number"
  )
    fail("invalid", PUBLISH_MESSAGES.thumbnail);
  if (picked.bytes > THUMBNAIL_BYTES) fail("invalid", CHECK_TEXTS.thumbnailBytes);
  const thumbnail = await pictureThumbnail(picked.path).catch(() => fail("invalid", PUBLISH_MESSAGES.unreadableImage));
  if (thumbnail.kind === "file" && thumbnail.ext !== null && thumbnail.width === null)
    fail("invalid", PUBLISH_MESSAGES.unreadableImage);
  return { thumbnail, path: picked.path };
}

export async function publishRecording(job: Job): Promise<ToolOutcome> {
  const args = allowedKeys(job.args, PUBLISH_ARGS);
  if (typeof args.id !== "string" || args.id.length < 1 || args.id.length > 64) fail("invalid");
  if (typeof args.account !== "string" || args.account === "") fail("invalid");
  const format = args.format ?? "mp4";
  if (format === "gif") fail("invalid", PUBLISH_MESSAGES.gif);
  if (format !== "mp4" && format !== "webm") fail("invalid", PUBLISH_MESSAGES.format);
  const height = args.height ?? 0;
  if (!HEIGHTS.includes(height)) fail("invalid", EXPORT_MESSAGES.height);
  const details = args.details ?? {};
  if (!isPlainObject(details) || Object.values(details).some((v) => typeof v !== "string"))
    fail("invalid", PUBLISH_MESSAGES.details);
  const given = details as Record<string, string>;

  const { account, target, restricted, prefs } = await accountByHandle(args.account);
  if (target === null) fail("not_found", PUBLISH_MESSAGES.unknownAccount);
  const fields = agentFields(target);
  const metadata: AssistantValues = {};
  const names: Record<string, string> = {};
  for (const [key, value] of Object.entries(given)) {
    const field = fields.find((f) => f.key === key);
    if (!field) fail("invalid", PUBLISH_MESSAGES.details);
    if (field.kind === "thumbnail") fail("invalid", PUBLISH_MESSAGES.thumbnail);
    if (field.kind === "choice" && !(field.choices as string[]).includes(value))
      fail("invalid", PUBLISH_MESSAGES.choice);
    if (field.kind === "name") names[key] = value;
    else (metadata as Record<string, string>)[key] = value;
  }

  const schedules = given.visibility === "scheduled" || given.when === "later";
  if (schedules !== (args.publish_at !== undefined)) fail("invalid", PUBLISH_MESSAGES.publishAt);
  if (schedules) {
    const at = isoInstant(args.publish_at);
    if (at === null) fail("invalid", PUBLISH_MESSAGES.publishAt);
    metadata.publishAt = msToLocalTime(at);
  }

  const takesThumbnail = target.metadataFields.some((f) => f.key === "thumbnail");
  const atMs = args.thumbnail_at_ms;
  const image = args.thumbnail_image;
  if ((atMs !== undefined || image !== undefined) && (!takesThumbnail || (atMs !== undefined && image !== undefined)))
    fail("invalid", PUBLISH_MESSAGES.thumbnail);
  let thumbnail: AssistantThumbnail = { kind: "youtube" };
  let formThumbnail: Thumbnail = { kind: "youtube" };
  if (atMs !== undefined) {
    if (typeof atMs !== "number" || !Number.isFinite(atMs) || atMs < 0) fail("invalid", PUBLISH_MESSAGES.thumbnail);
    thumbnail = { kind: "frame", atMs: Math.round(atMs) };
    formThumbnail = thumbnail;
  } else if (image !== undefined) {
    const picked = await pickedThumbnail(image);
    thumbnail = { kind: "image", path: picked.path };
    formThumbnail = picked.thumbnail;
  }

  // The sheet the studio opens starts from what it would show the person, so the check here is the same.
  const recordings = await listRecordings();
  const recording = recordings.find((r) => r.id === args.id && r.pending !== true);
  const remembered = readPrefs(prefs).accounts[account.id] ?? {};
  const form: PublishForm = {
    ...target.form.initialValues(recording?.label || "Recording", remembered, restricted),
    ...metadata,
    thumbnail: formThumbnail,
  };
  const failure = target.constraints.check(form, {
    format,
    now: Date.now(),
    restricted,
    durationMs: 0,
    longUploads: null,
  });
  if (failure) fail("invalid", agentCheckSentence(failure.message));

  const lists: Record<string, Named[]> = {};
  for (const [key, name] of Object.entries(names)) {
    if (name === "") {
      (metadata as Record<string, string>)[key] = "";
      continue;
    }
    if (key === "category") {
      lists.category = await categoryList(account.id);
      metadata.category = byName(
        lists.category,
        name,
        PUBLISH_MESSAGES.unknownCategory,
        PUBLISH_MESSAGES.ambiguousCategory,
      ).id;
    } else {
      lists.playlist = await playlistList(account.id);
      metadata.playlist = byName(
        lists.playlist,
        name,
        PUBLISH_MESSAGES.unknownPlaylist,
        PUBLISH_MESSAGES.ambiguousPlaylist,
      ).id;
    }
  }

  if (!recording) fail("not_found", TEXTS.noRecording);
  const answer = await studioRound(
    job,
    {
      recordingId: args.id,
      publish: { accountId: account.id, metadata, format, height, thumbnail, assistant: job.assistant },
    },
    { limits: { answer: ANSWER_MS, open: OPEN_MS, wait: EXPORT_WAIT_MS, quiet: QUIET_MS }, note: PUBLISH_NOTE },
  );
  const handle = args.account;
  if (answer.published === false) return { result: { id: args.id, account: handle, published: false } };
  const sent = answer as Partial<AssistantPublished> & Record<string, unknown>;
  if (sent.published !== true || typeof sent.handle !== "string" || sent.handle === "")
    fail("failed", EXPORT_MESSAGES.failed);
  const result: Record<string, unknown> = { id: args.id, account: handle, published: true, handle: sent.handle };
  result.details = await publishedDetails(target, account.id, isPlainObject(sent.metadata) ? sent.metadata : {}, {
    names,
    asked: metadata,
    lists,
  });
  if (typeof sent.publishAt === "string" && sent.publishAt !== "") result.publish_at = sent.publishAt;
  return { result };
}

/** The details as the person sent them; a name field reads as a title again, thumbnails are left out. */
async function publishedDetails(
  target: PublishTarget,
  accountId: string,
  sent: Record<string, unknown>,
  given: { names: Record<string, string>; asked: AssistantValues; lists: Record<string, Named[]> },
): Promise<Record<string, string>> {
  const details: Record<string, string> = {};
  for (const { key } of target.metadataFields) {
    const value = sent[key];
    if (key === "thumbnail" || typeof value !== "string") continue;
    if (key !== "category" && key !== "playlist") {
      details[key] = value;
      continue;
    }
    const asked = (given.asked as Record<string, string | undefined>)[key];
    if (given.names[key] !== undefined && asked === value) {
      details[key] = given.names[key];
      continue;
    }
    if (value === "") {
      details[key] = "";
      continue;
    }
    const list =
      given.lists[key] ??
      (await (key === "category" ? categoryList(accountId) : playlistList(accountId)).catch(() => [] as Named[]));
    const title = list.find((item) => item.id === value)?.title;
    if (title !== undefined) details[key] = title;
  }
  return details;
}

// ---- publish_screenshot ----

const PHOTO_ARGS = Object.keys(withPieces(photoInput).properties ?? {});
export const PHOTO_WAIT_MS = 3_600_000;
export const CAPTION_LONGEST = 2000;

/** The screenshot's post as the picture editor's sheet is filled with it, checked as far as can be here. */
export async function photoRequest(args: Record<string, unknown>): Promise<{
  accountId: string;
  caption: string;
  when: "now" | "later";
  publishAt: string;
}> {
  if (typeof args.id !== "string" || args.id.length < 1 || args.id.length > 64) fail("invalid");
  if (typeof args.account !== "string" || args.account === "") fail("invalid");
  const caption = args.caption ?? "";
  if (typeof caption !== "string" || [...caption].length > CAPTION_LONGEST) fail("invalid", PUBLISH_MESSAGES.caption);
  let publishAt = "";
  if (args.publish_at !== undefined) {
    const at = isoInstant(args.publish_at);
    if (at === null) fail("invalid", PUBLISH_MESSAGES.photoAt);
    publishAt = msToLocalTime(at);
    const refusal = facebookScheduleCheck(publishAt, { now: Date.now() });
    if (refusal) fail("invalid", agentCheckSentence(refusal.message));
  }
  const { account } = await accountByHandle(args.account, true);
  const item = await findItem(args.id);
  if (item?.kind !== "screenshot") fail("not_found", STUDIO_TEXTS.noScreenshot);
  return { accountId: account.id, caption, when: publishAt === "" ? "now" : "later", publishAt };
}

export async function publishScreenshot(job: Job): Promise<ToolOutcome> {
  const args = allowedKeys(job.args, PHOTO_ARGS);
  const post = await photoRequest(args);
  const id = args.id as string;
  const answer = await studioRound(
    job,
    { captureId: id, shot: { kind: "publish", ...post, assistant: job.assistant } },
    { limits: { answer: ANSWER_MS, open: OPEN_MS, wait: PHOTO_WAIT_MS }, note: PUBLISH_NOTE },
  );
  const handle = args.account as string;
  if (answer.published === false) return { result: { id, account: handle, published: false } };
  if (answer.published !== true || typeof answer.handle !== "string" || answer.handle === "")
    fail("failed", EXPORT_MESSAGES.failed);
  const result: Record<string, unknown> = { id, account: handle, published: true, handle: answer.handle };
  result.caption = typeof answer.caption === "string" ? answer.caption : post.caption;
  // The time as it was sent: the person may have changed the sheet's choice.
  if (typeof answer.publishAt === "string" && answer.publishAt !== "") result.publish_at = answer.publishAt;
  return { result };
}
