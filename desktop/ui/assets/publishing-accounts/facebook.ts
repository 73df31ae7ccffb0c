// Connecting Facebook Pages with the person's own Meta app. The core runs the Facebook login and
// answers the Pages as accounts; the page stores them. Pages hold nothing to revoke at Facebook.
import { addAccount, credentialsOf, readAccounts, type AccountsDeps, type PublishAccount } from "./accounts";
import { ConnectFailure, GOOGLE_TEXTS, messageOf } from "./errors";

export const FACEBOOK_REDIRECT = "http://localhost:53684/";

export interface FacebookCore {
  connect(attemptId: string, appId: string, appSecret: string): Promise<unknown>;
  cancelConnect(attemptId: string): Promise<unknown>;
  knownPages(appId: string): Promise<unknown>;
}

export interface FacebookDeps extends AccountsDeps {
  facebook: FacebookCore;
  uuid(): string;
}

interface PageAnswer {
  account: PublishAccount;
  refreshToken: string;
}

function readPages(answer: unknown): PageAnswer[] {
  const rows = Array.isArray(answer) ? (answer as Record<string, unknown>[]) : [];
  const accounts = readAccounts(rows.map((row) => ({ ...row, target: "facebook" })));
  return accounts.flatMap((account) => {
    const token = rows.find((row) => row.id === account.id)?.refreshToken;
    return typeof token === "string" && token !== "" ? [{ account, refreshToken: token }] : [];
  });
}

/** One connection attempt; `cancel` stops it in the core and ends it with "Connecting was cancelled.". */
export class FacebookConnection {
  readonly attemptId: string;
  private cancelled = false;

  constructor(private readonly deps: FacebookDeps) {
    this.attemptId = deps.uuid();
  }

  async cancel(): Promise<void> {
    this.cancelled = true;
    await this.deps.facebook.cancelConnect(this.attemptId).catch(() => undefined);
  }

  async connect(): Promise<PublishAccount[]> {
    const credentials = await credentialsOf(this.deps.store, "facebook");
    if (!credentials) throw new ConnectFailure(GOOGLE_TEXTS.setUpFacebook);
    let answer: unknown;
    try {
      answer = await this.deps.facebook.connect(this.attemptId, credentials.appId, credentials.appSecret);
    } catch (error) {
      if (this.cancelled) throw new ConnectFailure(GOOGLE_TEXTS.cancelled);
      const message = messageOf(error).trim();
      throw new ConnectFailure(message !== "" ? message : GOOGLE_TEXTS.facebookFailed);
    }
    if (this.cancelled) throw new ConnectFailure(GOOGLE_TEXTS.cancelled);
    const pages = readPages(answer);
    const stored: PublishAccount[] = [];
    for (const page of pages)
      stored.push(await addAccount(this.deps, { ...page.account, refreshToken: page.refreshToken }));
    return stored;
  }
}

/** The Pages the saved Facebook login can see, for "Connect another Page". */
export async function knownPages(deps: FacebookDeps): Promise<PageAnswer[]> {
  const credentials = await credentialsOf(deps.store, "facebook");
  if (!credentials) throw new ConnectFailure(GOOGLE_TEXTS.setUpFacebook);
  try {
    return readPages(await deps.facebook.knownPages(credentials.appId));
  } catch (error) {
    const message = messageOf(error).trim();
    throw new ConnectFailure(message !== "" ? message : GOOGLE_TEXTS.facebookFailed);
  }
}

export async function addKnownPage(deps: FacebookDeps, page: PageAnswer): Promise<PublishAccount> {
  return addAccount(deps, { ...page.account, refreshToken: page.refreshToken });
}
