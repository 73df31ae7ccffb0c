// A picture posted to a Facebook Page from the picture editor: which Pages can take it, the sheet's
// check (only a later post has one: Facebook's schedule window), and the order the engine stages and
// starts. The caption is the post text cut to what Facebook keeps.
import type { PublishAccount } from "../publishing-accounts/accounts";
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
