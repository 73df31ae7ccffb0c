// Settings → Cloud: one box per cloud drive with its account, Connect or Disconnect, auto-upload, the
// kind of link uploads get, and the last upload's link.
import { useEffect, useState } from "preact/hooks";

import { accountState, setAutoUpload, setLinkType, type AccountState } from "../../cloud/accounts";
import { PROVIDERS, keys, type LinkType, type ProviderId } from "../../cloud/providers";
import { isCancellation } from "../../cloud/signIn";
import { openProviderLink } from "../../cloud/uploads";
import { track } from "../../runtime/analytics";
import { askCloud } from "../../runtime/bus";
import { kv, type StorageChanges } from "../../runtime/kv";
import { Choice, Group, Row, Switch } from "./controls";
import { copyText } from "./shell";

export const COPY_DONE_MS = 2000;
export const COPY_FAILED_MS = 4000;

const LINK_OPTIONS: ReadonlyArray<{ value: LinkType; label: string }> = [
  { value: "none", label: "No link" },
  { value: "viewer", label: "Anyone can view" },
  { value: "editor", label: "Anyone can edit" },
];

interface LastUpload {
  fileName: string;
  shareableUrl: string | null;
}

function readLastUpload(value: unknown): LastUpload | null {
  const v = (typeof value === "object" && value !== null ? value : {}) as Record<string, unknown>;
  if (typeof v.fileName !== "string") return null;
  return { fileName: v.fileName, shareableUrl: typeof v.shareableUrl === "string" ? v.shareableUrl : null };
}

export function accountLine(state: AccountState): string {
  if (state.user && !state.token) return "Session expired. Connect again to keep syncing.";
  if (!state.connected || !state.user) return "Not connected";
  const who = state.user.name || state.user.email;
  return state.user.email && state.user.email !== who
    ? `Connected as ${who} (${state.user.email})`
    : `Connected as ${who}`;
}

export type CopyState = "idle" | "done" | "failed";

/** "Copy Link": writes the link to the clipboard, says so for a moment and tells how it went. */
export function useCopyLink(providerId: ProviderId): [CopyState, (url: string) => Promise<void>] {
  const [copy, setCopy] = useState<CopyState>("idle");
  useEffect(() => {
    if (copy === "idle") return;
    const timer = setTimeout(() => setCopy("idle"), copy === "done" ? COPY_DONE_MS : COPY_FAILED_MS);
    return () => clearTimeout(timer);
  }, [copy]);
  const copyLink = async (url: string) => {
    const provider = providerId.replace(/-/g, "_");
    try {
      await copyText(url);
      setCopy("done");
      track("share_link_copied", { provider });
    } catch {
      setCopy("failed");
      track("share_link_failed", { provider, reason: "clipboard_error" });
    }
  };
  return [copy, copyLink];
}

export const copyLinkText = (copy: CopyState) =>
  copy === "done" ? "Copied" : copy === "failed" ? "Couldn't copy" : "Copy Link";

function ProviderBox({ providerId }: { providerId: ProviderId }) {
  const info = PROVIDERS.find((p) => p.id === providerId)!;
  const k = keys(providerId);
  const [state, setState] = useState<AccountState | null>(null);
  const [last, setLast] = useState<LastUpload | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [copy, copyLink] = useCopyLink(providerId);

  useEffect(() => {
    const read = () => {
      void accountState(providerId)
        .then(setState)
        .catch(() => undefined);
      void kv.local
        .get(k.lastUpload)
        .then((stored) => setLast(readLastUpload(stored[k.lastUpload])))
        .catch(() => undefined);
    };
    read();
    const follow = (changes: StorageChanges, area: string) => {
      if (area === "local" && Object.values(k).some((key) => key in changes)) read();
    };
    kv.onChanged.addListener(follow);
    return () => kv.onChanged.removeListener(follow);
  }, [providerId]);

  const run = async (op: "connect" | "disconnect") => {
    setBusy(true);
    setError(null);
    try {
      await askCloud(op, providerId);
    } catch (failure) {
      const message = failure instanceof Error ? failure.message : "";
      // A sign-in the person stopped is not a failure to show.
      if (!isCancellation(message)) setError(message || "Connection failed. Try again.");
    } finally {
      setBusy(false);
      setState(await accountState(providerId).catch(() => state));
    }
  };

  const change = async (apply: () => Promise<void>) => {
    setError(null);
    try {
      await apply();
    } catch {
      setError("Could not save this change. Try again.");
    }
  };

  const connected = state?.connected === true;
  return (
    <Group title={info.label}>
      <Row label="Account" description={state ? accountLine(state) : "Loading…"} error={error}>
        {connected ? (
          <button type="button" class="button" disabled={busy} onClick={() => void run("disconnect")}>
            Disconnect
          </button>
        ) : (
          <button type="button" class="button primary" disabled={busy} onClick={() => void run("connect")}>
            {busy ? "Connecting…" : "Connect"}
          </button>
        )}
      </Row>
      {connected && state && (
        <>
          <Row label="Upload exports automatically" description={`Finished exports and captures go to ${info.label}.`}>
            <Switch
              label="Upload exports automatically"
              on={state.autoUpload}
              onChange={(on) => void change(() => setAutoUpload(providerId, on))}
            />
          </Row>
          <Row label="Share link" description="The link each upload gets.">
            <Choice
              label="Share link"
              value={state.linkType}
              options={LINK_OPTIONS}
              onChange={(value) => void change(() => setLinkType(providerId, value))}
            />
          </Row>
          {last && (
            <Row label="Last upload" description={last.fileName}>
              {last.shareableUrl && (
                <>
                  <button type="button" class="button" onClick={() => void copyLink(last.shareableUrl!)}>
                    {copyLinkText(copy)}
                  </button>
                  <button
                    type="button"
                    class="button"
                    onClick={() => void openProviderLink(providerId, last.shareableUrl!).catch(() => undefined)}
                  >
                    Open
                  </button>
                </>
              )}
            </Row>
          )}
        </>
      )}
    </Group>
  );
}

export function CloudPanel() {
  return (
    <>
      {PROVIDERS.map((p) => (
        <ProviderBox key={p.id} providerId={p.id} />
      ))}
    </>
  );
}
