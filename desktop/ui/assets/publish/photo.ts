// A picture posted to a Facebook Page from the picture editor: which Pages can take it, the sheet's
// check (only a later post has one: Facebook's schedule window), and the order the engine stages and
// starts. The caption is the post text cut to what Facebook keeps.
import { HISTORY_KEY, OPEN_SHOTS_KEY, PINNED_KEY } from "../library/keys";
import type { PublishAccount } from "../publishing-accounts/accounts";
import { kv } from "../runtime/kv";
import type { PublishOrder } from "./stage";
import { photoSource } from "./stage";
import { facebookScheduleCheck, targetOf, TARGETS, type CheckFailure, type PublishForm } from "./targets";

export const PHOTO_TEXTS = {
  title: "Post to a Facebook Page",
  noPages: "No Facebook Page is connected. Connect one in Settings → Publishing.",
  preparing: "Preparing the picture…",
  posting: "Sending…",
  postFailed: "The photo could not be posted.",
} as const;

export interface PhotoForm {
  caption: string;
  when: "now" | "later";
  /** Local "YYYY-MM-DDTHH:MM", empty until chosen. */
  publishAt: string;
}

/** The accounts whose platform takes photos, by connection time. */
export function photoAccounts(accounts: readonly PublishAccount[]): PublishAccount[] {
  const photos = new Set(TARGETS.filter((t) => t.photo).map((t) => t.id));
  return accounts.filter((a) => photos.has(a.target)).sort((a, b) => a.connectedAt - b.connectedAt);
}

/** The first Page that can be used now, or null. */
export const firstUsable = (accounts: readonly PublishAccount[]) =>
  photoAccounts(accounts).find((a) => a.needsReconnect !== true) ?? null;

export function checkPhoto(form: PhotoForm, now: number, zone?: string): CheckFailure | null {
  return form.when === "later" ? facebookScheduleCheck(form.publishAt, { now, zone }) : null;
}

/** The form fields the platform's photo request is built from. */
const asPublishForm = (form: PhotoForm, title: string): PublishForm => ({
  title,
  description: form.caption,
  visibility: "public",
  audience: "",
  tags: "",
  category: "",
  playlist: "",
  thumbnail: { kind: "youtube" },
  when: form.when,
  publishAt: form.publishAt,
});

/**
 * The order for a photo post, or the check that blocks it. `name` is the frame's name, the job's
 * title; `fileName` the picture's file in the captures folder, which the history keeps the post
 * under (a picture with no such file, or no plain name, keeps none).
 */
export function photoOrder(
  account: PublishAccount,
  form: PhotoForm,
  name: string,
  fileName: string | null,
  now: number,
  zone?: string,
  id: string = crypto.randomUUID(),
): PublishOrder | CheckFailure {
  const target = targetOf(account.target);
  if (target === null || !target.photo || target.photoRequest === undefined)
    return { message: "That account cannot take a photo." };
  const failure = checkPhoto(form, now, zone);
  if (failure) return failure;
  const title = name.trim() || "Screenshot";
  return {
    id,
    target: target.id,
    accountId: account.id,
    title,
    request: JSON.stringify(target.photoRequest(asPublishForm(form, title), zone)),
    requestedPrivacy: "public",
    thumbnail: { kind: "youtube" },
    playlistId: null,
    source: fileName === null ? null : photoSource(fileName),
    accountName: account.name,
  };
}

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null;

/** A screenshot's own file in the captures folder, pinned first, then the history; null without one. */
export async function screenshotFile(id: string): Promise<string | null> {
  const stored = await kv.local.get([PINNED_KEY, HISTORY_KEY]);
  for (const key of [PINNED_KEY, HISTORY_KEY]) {
    const list: unknown = stored[key];
    const record: unknown = Array.isArray(list)
      ? (list as unknown[]).find((r) => isRecord(r) && r.id === id)
      : undefined;
    if (isRecord(record)) return typeof record.file === "string" && record.file !== "" ? record.file : null;
  }
  return null;
}

/**
 * The file of the editor's frame at `index` named `name`, from the open set the editor keeps in its
 * frames' order; null when that entry is another frame's or is no library screenshot.
 */
export async function openFrameFile(index: number, name: string): Promise<string | null> {
  const stored: unknown = (await kv.local.get(OPEN_SHOTS_KEY))[OPEN_SHOTS_KEY];
  const entry = Array.isArray(stored) ? (stored as unknown[])[index] : undefined;
  if (!isRecord(entry) || typeof entry.id !== "string") return null;
  const label = typeof entry.label === "string" ? entry.label : "";
  const filename = typeof entry.filename === "string" ? entry.filename : "";
  if ((label || filename || "Screenshot") !== name) return null;
  return screenshotFile(entry.id);
}
