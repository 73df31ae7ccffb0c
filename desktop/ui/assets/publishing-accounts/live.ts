// The accounts' operations wired to the program: the settings store, the core's sign-in and Facebook
// connection, the engine's token cache and the page's own fetch for Google's endpoints.
import { kv } from "../runtime/kv";
import { facebook, oauth, publish } from "../runtime/os";
import { accountRefusal, listAccounts, type Store } from "./accounts";
import type { FacebookDeps } from "./facebook";
import { revokeGoogleToken, type GoogleDeps } from "./google";

export const settingsStore: Store = {
  get: (keys) => kv.local.get(keys),
  set: (values) => kv.local.set(values),
};

/**
 * The account check before an upload goes again (the Uploads list's Retry): the same refusal a new
 * publish gets, read from the accounts as they are now, or null when the account can take it.
 */
export async function uploadRefusal(job: { accountId: string }): Promise<string | null> {
  return accountRefusal(await listAccounts(settingsStore), job.accountId);
}

export function liveDeps(): GoogleDeps & FacebookDeps {
  const fetcher: typeof fetch = (input, init) => fetch(input, init);
  return {
    store: settingsStore,
    now: () => Date.now(),
    uuid: () => crypto.randomUUID(),
    // Facebook Pages hold nothing to revoke at Facebook.
    revoke: (target, token) => (target === "youtube" ? revokeGoogleToken(fetcher, token) : Promise.resolve()),
    grantChanged: (accountId) => publish.grantChanged(accountId),
    oauth: {
      authorize: (url, host, port) => oauth.authorize(url, host, port),
      token: (url, form) => oauth.token(url, form),
    },
    facebook: {
      connect: (attemptId, appId, appSecret) => facebook.connect(attemptId, appId, appSecret),
      cancelConnect: (attemptId) => facebook.cancelConnect(attemptId),
      knownPages: (appId) => facebook.knownPages(appId),
    },
    fetch: fetcher,
  };
}
