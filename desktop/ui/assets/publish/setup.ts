// What the publish form starts from when a person picks an account in the export dialog: the
// account's remembered fields, whether its Google app is known to keep uploads private, and, read
// from the channel afterwards, whether it may upload long videos.
import { credentialsOf, type PublishAccount, type Store } from "../publishing-accounts/accounts";
import { PUBLISH_PREFS_KEY, isRestricted, readPrefs, type PublishPrefs } from "./prefs";
import { targetOf, type PublishForm } from "./targets";

export interface PublishSetup {
  account: PublishAccount;
  initial: PublishForm;
  prefs: PublishPrefs;
  restricted: boolean;
}

export async function publishSetup(store: Store, account: PublishAccount, projectName: string): Promise<PublishSetup> {
  const target = targetOf(account.target);
  if (target === null) throw new Error("That account is no longer connected.");
  const prefs = readPrefs((await store.get([PUBLISH_PREFS_KEY]))[PUBLISH_PREFS_KEY]);
  const clientId = target.form.canBeRestricted ? ((await credentialsOf(store, "youtube"))?.clientId ?? null) : null;
  const restricted = isRestricted(prefs, clientId);
  const initial = target.form.initialValues(projectName, prefs.accounts[account.id] ?? {}, restricted);
  return { account, initial, prefs, restricted };
}

/**
 * The channel's long-upload right from `publish_account_info`: "allowed" may, any other status may
 * not (yet), and no answer leaves it unknown, so the length check waits for YouTube's own word.
 */
export function longUploadsOf(info: unknown): boolean | null {
  const status = typeof info === "object" && info !== null ? (info as { longUploads?: unknown }).longUploads : null;
  return typeof status === "string" ? status === "allowed" : null;
}
