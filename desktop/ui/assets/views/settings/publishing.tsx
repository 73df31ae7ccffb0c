// Settings → Publishing: each platform's own app (set up, replaced, removed, with its setup guide),
// the connected accounts, and connecting more of them.
import { useEffect, useRef, useState } from "preact/hooks";

import { kv, type StorageChanges } from "../../runtime/kv";
import {
  ACCOUNTS_KEY,
  listAccounts,
  readSecrets,
  removeCredentials,
  saveCredentials,
  SECRETS_KEY,
  disconnect,
  type PublishAccount,
  type Secrets,
} from "../../publishing-accounts/accounts";
import {
  checkCredentials,
  CREDENTIAL_FIELDS,
  maskedCredential,
  trimmedCredentials,
  type PublishTargetId,
} from "../../publishing-accounts/credentials";
import { ConnectFailure, messageOf } from "../../publishing-accounts/errors";
import { Avatar } from "../../publish/Avatar";
import { addKnownPage, FacebookConnection, knownPages } from "../../publishing-accounts/facebook";
import { connectYouTube, type Cancel } from "../../publishing-accounts/google";
import { GUIDES } from "../../publishing-accounts/guides";
import { liveDeps, settingsStore } from "../../publishing-accounts/live";
import { counted, ErrorLine } from "./controls";
import { ask, copyText, openUrl } from "./shell";
import "./publishing.css";

interface TargetInfo {
  id: PublishTargetId;
  label: string;
  noun: string;
  hint: string;
}

export const PUBLISH_TARGETS: TargetInfo[] = [
  {
    id: "youtube",
    label: "YouTube",
    noun: "channel",
    hint: "Your browser opens Google's sign-in. Tick both boxes when Google asks.",
  },
  {
    id: "facebook",
    label: "Facebook",
    noun: "Page",
    hint: "Your browser opens Facebook's sign-in. Choose the Pages Vestrolux may post to.",
  },
];

export const NOT_SET_UP = "Not set up yet. It takes your own app, made once in about 10 minutes.";

export function removeQuestion(target: string, accounts: number): string {
  return accounts > 0
    ? `Vestrolux forgets your app's details and disconnects ${counted(accounts, "account", "accounts")}. Nothing changes on ${target}'s side.`
    : `Vestrolux forgets your app's details. Nothing changes on ${target}'s side.`;
}

export function replaceQuestion(accounts: number): string {
  return accounts === 1
    ? "The 1 connected account belongs to your old app, so it is disconnected. Connect again afterwards."
    : `The ${accounts} connected accounts belong to your old app, so they are disconnected. Connect again afterwards.`;
}

export function permissionText(missing: string[]): string {
  return `Nothing was connected. Google's page lists what Vestrolux may do, with a box beside each. Connect again and tick ${missing.length === 1 ? "this one too:" : "these too:"}`;
}

export const connectedDate = (ms: number) =>
  new Intl.DateTimeFormat(undefined, { day: "numeric", month: "short", year: "numeric" }).format(new Date(ms));

function useAccounts(): { accounts: PublishAccount[] | null; secrets: Secrets } {
  const [accounts, setAccounts] = useState<PublishAccount[] | null>(null);
  const [secrets, setSecrets] = useState<Secrets>({ credentials: {}, refresh: {} });
  useEffect(() => {
    const read = () => {
      void listAccounts(settingsStore)
        .then(setAccounts)
        .catch(() => setAccounts([]));
      void kv.local
        .get(SECRETS_KEY)
        .then((stored) => setSecrets(readSecrets(stored[SECRETS_KEY])))
        .catch(() => undefined);
    };
    read();
    const follow = (changes: StorageChanges, area: string) => {
      if (area === "local" && (ACCOUNTS_KEY in changes || SECRETS_KEY in changes)) read();
    };
    kv.onChanged.addListener(follow);
    return () => kv.onChanged.removeListener(follow);
  }, []);
  return { accounts, secrets };
}

function Guide({ target }: { target: PublishTargetId }) {
  const guide = GUIDES[target];
  return (
    <div class="publish-guide">
      <p>{guide.intro}</p>
      <ol class="publish-guide-steps">
        {guide.steps.map((step) => (
          <li key={step.title}>
            <strong>{step.title}</strong>
            <p>{step.text}</p>
            {step.copy?.map((value) => (
              <div class="publish-copy" key={value}>
                <code>{value}</code>
                <button type="button" class="button small" onClick={() => void copyText(value)}>
                  Copy
                </button>
              </div>
            ))}
            {step.link && (
              <button type="button" class="settings-link" onClick={() => void openUrl(step.link!.url)}>
                {step.link.label}
              </button>
            )}
          </li>
        ))}
      </ol>
      <ul class="publish-guide-notes">
        {guide.notes.map((note) => (
          <li key={note}>{note}</li>
        ))}
      </ul>
      <h4>Something went wrong?</h4>
      <table class="publish-guide-table">
        <tbody>
          {guide.troubleshooting.map((row) => (
            <tr key={row.problem}>
              <th scope="row">{row.problem}</th>
              <td>{row.fix}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

function CredentialsForm({
  target,
  accounts,
  replacing,
  onDone,
}: {
  target: TargetInfo;
  accounts: number;
  replacing: boolean;
  onDone: () => void;
}) {
  const fields = CREDENTIAL_FIELDS[target.id];
  const [values, setValues] = useState<Record<string, string>>({});
  const [problems, setProblems] = useState<Record<string, string>>({});
  const [guide, setGuide] = useState(!replacing);
  const first = useRef<HTMLInputElement>(null);
  useEffect(() => first.current?.focus(), []);
  const [error, setError] = useState<string | null>(null);
  const save = async () => {
    const found = checkCredentials(target.id, values);
    setProblems(found);
    if (Object.keys(found).length > 0) return;
    if (replacing && accounts > 0) {
      const sure = await ask(replaceQuestion(accounts), {
        title: `Replace your ${target.label} app?`,
        kind: "warning",
        okLabel: "Replace",
        cancelLabel: "Cancel",
      });
      if (!sure) return;
    }
    try {
      await saveCredentials(liveDeps(), target.id, trimmedCredentials(target.id, values));
      onDone();
    } catch (failure) {
      setError(messageOf(failure));
    }
  };
  return (
    <form
      class="publish-form"
      onSubmit={(event) => {
        event.preventDefault();
        void save();
      }}
    >
      {fields.map((field, index) => (
        <label class="publish-field" key={field.key}>
          <span>{field.label}</span>
          <input
            class="settings-input"
            type={field.secret ? "password" : "text"}
            // The form opens for typing: the first field takes the keys at once.
            ref={index === 0 ? first : undefined}
            autoComplete="off"
            spellcheck={false}
            value={values[field.key] ?? ""}
            onInput={(event) => setValues({ ...values, [field.key]: (event.target as HTMLInputElement).value })}
          />
          {problems[field.key] && (
            <span class="settings-row-error" role="alert">
              {problems[field.key]}
            </span>
          )}
        </label>
      ))}
      <div class="settings-buttons">
        <button type="submit" class="button primary">
          Save
        </button>
        <button type="button" class="button" onClick={onDone}>
          Cancel
        </button>
        <button type="button" class="settings-link" onClick={() => setGuide(!guide)}>
          {guide ? "I've done this before" : "Show how to get these"}
        </button>
      </div>
      <ErrorLine text={error} />
      {guide && <Guide target={target.id} />}
    </form>
  );
}

type Connecting =
  | { kind: "idle" }
  | { kind: "waiting"; text: string; cancel: () => void }
  | { kind: "choose"; pages: Awaited<ReturnType<typeof knownPages>> }
  | { kind: "done"; text: string }
  | { kind: "permission"; missing: string[] }
  | { kind: "failed"; text: string };

function AccountRow({
  account,
  target,
  onReconnect,
}: {
  account: PublishAccount;
  target: TargetInfo;
  onReconnect: (account: PublishAccount) => void;
}) {
  const [error, setError] = useState<string | null>(null);
  const remove = async () => {
    const sure = await ask(
      `Vestrolux stops publishing to ${account.name} and forgets its connection. Videos already on ${target.label} stay where they are.`,
      { title: `Disconnect ${account.name}?`, kind: "warning", okLabel: "Disconnect", cancelLabel: "Cancel" },
    );
    if (!sure) return;
    try {
      await disconnect(liveDeps(), account.id);
    } catch (failure) {
      setError(messageOf(failure));
    }
  };
  return (
    <div class="settings-row publish-account">
      <Avatar class="publish-avatar" name={account.name} url={account.avatarUrl || null} />
      <div class="settings-row-text">
        <div class="settings-row-label">{account.name}</div>
        <div class={account.needsReconnect ? "settings-row-warning" : "settings-row-description"}>
          {account.needsReconnect ? "Reconnect needed" : `Connected ${connectedDate(account.connectedAt)}`}
        </div>
        <ErrorLine text={error} />
      </div>
      <div class="settings-row-control">
        {account.needsReconnect && (
          <button type="button" class="button small primary" onClick={() => onReconnect(account)}>
            Reconnect
          </button>
        )}
        <button type="button" class="button small" onClick={() => void remove()}>
          Disconnect…
        </button>
      </div>
    </div>
  );
}

function TargetBox({
  target,
  accounts,
  secrets,
}: {
  target: TargetInfo;
  accounts: PublishAccount[];
  secrets: Secrets;
}) {
  const saved = secrets.credentials[target.id];
  const mine = accounts.filter((a) => a.target === target.id);
  const [editing, setEditing] = useState(false);
  const [connecting, setConnecting] = useState<Connecting>({ kind: "idle" });
  const [error, setError] = useState<string | null>(null);
  const cancelRef = useRef<Cancel>({ cancelled: false });

  const remove = async () => {
    const sure = await ask(removeQuestion(target.label, mine.length), {
      title: `Remove your ${target.label} app?`,
      kind: "warning",
      okLabel: "Remove",
      cancelLabel: "Cancel",
    });
    if (!sure) return;
    try {
      await removeCredentials(liveDeps(), target.id);
    } catch (failure) {
      setError(messageOf(failure));
    }
  };

  const failed = (failure: unknown) => {
    if (failure instanceof ConnectFailure && failure.missing.length > 0)
      setConnecting({ kind: "permission", missing: failure.missing });
    else setConnecting({ kind: "failed", text: messageOf(failure) });
  };

  const connect = async (reconnecting: string | null = null) => {
    const deps = liveDeps();
    if (target.id === "youtube") {
      const cancel: Cancel = { cancelled: false };
      cancelRef.current = cancel;
      setConnecting({
        kind: "waiting",
        text: "Waiting for the browser…",
        cancel: () => {
          cancel.cancelled = true;
          setConnecting({ kind: "failed", text: "Connecting was cancelled." });
        },
      });
      try {
        const account = await connectYouTube(deps, cancel, reconnecting);
        setConnecting({ kind: "done", text: `Connected ${account.name}.` });
      } catch (failure) {
        if (!cancel.cancelled) failed(failure);
      }
      return;
    }
    const connection = new FacebookConnection(deps);
    setConnecting({ kind: "waiting", text: target.hint, cancel: () => void connection.cancel() });
    try {
      const pages = await connection.connect();
      setConnecting({
        kind: "done",
        text: pages.length > 0 ? `Connected ${pages.map((p) => p.name).join(", ")}.` : "No Pages were chosen.",
      });
    } catch (failure) {
      failed(failure);
    }
  };

  const another = async () => {
    setConnecting({
      kind: "waiting",
      text: `Looking for your ${target.noun}s…`,
      cancel: () => setConnecting({ kind: "idle" }),
    });
    try {
      const pages = await knownPages(liveDeps());
      const fresh = pages.filter((page) => !mine.some((a) => a.id === page.account.id));
      if (fresh.length === 0) await connect();
      else setConnecting({ kind: "choose", pages: fresh });
    } catch (failure) {
      failed(failure);
    }
  };

  const connectLabel =
    connecting.kind === "failed" || connecting.kind === "permission"
      ? "Connect again"
      : mine.length === 0
        ? `Connect a ${target.noun}`
        : `Connect another ${target.noun}`;

  return (
    <section class="settings-group publish-target" aria-label={target.label}>
      <h3 class="settings-group-title">{target.label}</h3>
      <div class="settings-box">
        <div class="settings-row">
          <div class="settings-row-text">
            <div class="settings-row-description">
              {saved ? `Your app ${maskedCredential(target.id, saved)}` : NOT_SET_UP}
            </div>
            <ErrorLine text={error} />
          </div>
          <div class="settings-row-control">
            {saved ? (
              <>
                <button type="button" class="button small" onClick={() => setEditing(true)}>
                  Replace…
                </button>
                <button type="button" class="button small" onClick={() => void remove()}>
                  Remove…
                </button>
              </>
            ) : (
              !editing && (
                <button type="button" class="button small primary" onClick={() => setEditing(true)}>
                  Set up {target.label}
                </button>
              )
            )}
          </div>
        </div>
        {editing && (
          <CredentialsForm
            target={target}
            accounts={mine.length}
            replacing={saved !== undefined}
            onDone={() => setEditing(false)}
          />
        )}
        {mine.map((account) => (
          <AccountRow
            key={account.id}
            account={account}
            target={target}
            onReconnect={(which) => void connect(which.id)}
          />
        ))}
        {saved && !editing && (
          <div class="settings-row publish-connect">
            <div class="settings-row-text">
              {connecting.kind === "waiting" ? (
                <div class="settings-row-description" role="status">
                  {connecting.text}
                </div>
              ) : (
                <div class="settings-row-description">{target.hint}</div>
              )}
              {connecting.kind === "done" && (
                <div class="settings-row-description publish-success" role="status">
                  {connecting.text}
                </div>
              )}
              {connecting.kind === "failed" && <ErrorLine text={connecting.text} />}
              {connecting.kind === "permission" && (
                <div class="notice warning publish-permission" role="alert">
                  <strong>Permission needed</strong>
                  <p>{permissionText(connecting.missing)}</p>
                  <ul>
                    {connecting.missing.map((name) => (
                      <li key={name}>{name}</li>
                    ))}
                  </ul>
                </div>
              )}
              {connecting.kind === "choose" && (
                <div class="publish-choose">
                  <p>Choose the {target.noun} to connect. Each uses one account slot.</p>
                  {connecting.pages.map((page) => (
                    <div class="publish-choice" key={page.account.id}>
                      <span>{page.account.name}</span>
                      <button
                        type="button"
                        class="button small"
                        onClick={() =>
                          void addKnownPage(liveDeps(), page)
                            .then((added) => setConnecting({ kind: "done", text: `Connected ${added.name}.` }))
                            .catch(failed)
                        }
                      >
                        Connect
                      </button>
                    </div>
                  ))}
                  <p>
                    Not listed? Sign in with {target.label} to add it, or to use another {target.label} account.
                  </p>
                  <button type="button" class="button small" onClick={() => void connect()}>
                    Sign in with {target.label}
                  </button>
                </div>
              )}
            </div>
            <div class="settings-row-control">
              {connecting.kind === "waiting" ? (
                <button type="button" class="button small" onClick={connecting.cancel}>
                  Cancel
                </button>
              ) : (
                <button
                  type="button"
                  class="button small primary"
                  onClick={() => void (target.id === "facebook" && mine.length > 0 ? another() : connect())}
                >
                  {connectLabel}
                </button>
              )}
            </div>
          </div>
        )}
      </div>
    </section>
  );
}

/** Items 2 to 5 of the Publishing section: one box per platform. */
export function PublishingTargets() {
  const { accounts, secrets } = useAccounts();
  if (accounts === null) return null;
  return (
    <>
      {PUBLISH_TARGETS.map((target) => (
        <TargetBox key={target.id} target={target} accounts={accounts} secrets={secrets} />
      ))}
    </>
  );
}
