// What pressing Publish makes of the form: the checks run once more, the account's remembered fields,
// and the order the export run stages and starts. Also the wording of the assistant's note.
import type { PublishAccount, Store } from "../publishing-accounts/accounts";
import { PUBLISH_PREFS_KEY, readPrefs, type PublishPrefs } from "./prefs";
import type { OrderThumbnail, PublishOrder } from "./stage";
import type { CheckContext, CheckFailure, PublishForm, PublishTarget } from "./targets";

export const AUTO_START_LIMIT_MS = 5000;

export interface Readiness {
  /** Account facts (and, for YouTube, the channel's limits) have arrived. */
  ready: boolean;
  failure: CheckFailure | null;
}

export type AssistantOutcome = "start" | "wait" | "ordinary";

/**
 * An assistant-filled form the person allowed to go by itself starts once it is ready and passes its
 * checks; a failing check, or one not ready within five seconds, leaves an ordinary filled-in dialog.
 */
export function assistantOutcome(readiness: Readiness, elapsedMs: number): AssistantOutcome {
  if (readiness.ready) return readiness.failure === null ? "start" : "ordinary";
  return elapsedMs >= AUTO_START_LIMIT_MS ? "ordinary" : "wait";
}

export function assistantNote(assistant: string, auto: boolean): string {
  return auto
    ? `${assistant} is publishing this, as you allowed in Settings → Publishing.`
    : `${assistant} filled this in. Nothing is sent until you press Publish.`;
}

export function assistantNotice(title: string, account: string, privacy: string): { title: string; body: string } {
  const body = `${title} · ${account} · ${privacy}`;
  return { title: "Assistant published video", body: [...body].slice(0, 240).join("") };
}

/** The fields remembered for the account, merged into the stored preferences. */
export function remember(
  prefs: PublishPrefs,
  accountId: string,
  form: PublishForm,
  target: PublishTarget,
): PublishPrefs {
  if (target.id !== "youtube") return prefs;
  return {
    ...prefs,
    accounts: {
      ...prefs.accounts,
      [accountId]: {
        audience: form.audience,
        visibility: form.visibility,
        category: form.category,
        playlist: form.playlist,
      },
    },
  };
}

/**
 * Stores the form's choices for the channel over the publish preferences as they are stored now, not as
 * the dialog read them: the "more" section's open state may have been changed since.
 */
export async function storeRemembered(
  store: Store,
  accountId: string,
  form: PublishForm,
  target: PublishTarget,
): Promise<void> {
  const stored = await store.get([PUBLISH_PREFS_KEY]);
  await store.set({ [PUBLISH_PREFS_KEY]: remember(readPrefs(stored[PUBLISH_PREFS_KEY]), accountId, form, target) });
}

function orderThumbnail(form: PublishForm): OrderThumbnail {
  const thumbnail = form.thumbnail;
  if (thumbnail.kind === "file" && thumbnail.ext !== null)
    return { kind: "file", bytes: thumbnail.bytes, ext: thumbnail.ext };
  if (thumbnail.kind === "frame") return thumbnail;
  return { kind: "youtube" };
}

export function buildOrder(
  target: PublishTarget,
  account: PublishAccount,
  form: PublishForm,
  context: CheckContext,
  source: string | null,
  id: string = crypto.randomUUID(),
): PublishOrder | CheckFailure {
  const failure = target.constraints.check(form, context);
  if (failure) return failure;
  return {
    id,
    target: target.id,
    accountId: account.id,
    title: form.title.trim(),
    request: JSON.stringify(target.publishRequest(form, context.zone)),
    requestedPrivacy: target.form.requestedPrivacy(form),
    thumbnail: target.id === "youtube" ? orderThumbnail(form) : { kind: "youtube" },
    playlistId: target.id === "youtube" && form.playlist !== "" ? form.playlist : null,
    source,
    accountName: account.name,
  };
}

export const isOrder = (value: PublishOrder | CheckFailure): value is PublishOrder => "id" in value;

/** The label of the destination button before an account is chosen. */
export function chooseLabel(accounts: PublishAccount[], nouns: Record<string, string>): string {
  const targets = new Set(accounts.map((a) => a.target));
  if (targets.size === 0) return "No accounts connected";
  if (targets.size > 1) return "Pick an account";
  return `Choose a ${nouns[[...targets][0]] ?? "account"}`;
}
