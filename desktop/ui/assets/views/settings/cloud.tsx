// Cloud and Publishing: the connected accounts' count and the assistants' publishing switches. The
// cloud panel, the publishing targets and their connect flows live with publishing itself.
import { useEffect, useState } from "preact/hooks";

import { kv, type StorageChanges } from "../../runtime/kv";
import { CloudPanel } from "./cloudPanel";
import { Choice, ErrorLine, Group, Row, Switch } from "./controls";
import { PublishingTargets } from "./publishing";

export const PUBLISH_ACCOUNTS_KEY = "vestrolux_publish_accounts";
export const PUBLISH_SECRETS_KEY = "vestrolux_publish_secrets";
export const PUBLISH_AUTO_KEY = "vestrolux_publish_auto";
export const CONNECT_REQUEST_KEY = "vestrolux_cloud_connect_request";
/** A request to connect a cloud is shown for half an hour; an older one has been given up. */
export const CONNECT_REQUEST_MS = 1_800_000;

type Visibility = "private" | "unlisted" | "public";

export interface PublishAuto {
  enabled: boolean;
  maxVisibility: Visibility;
}

export function readPublishAuto(value: unknown): PublishAuto {
  const stored = (typeof value === "object" && value !== null ? value : {}) as Record<string, unknown>;
  const visibility = stored.maxVisibility;
  return {
    enabled: stored.enabled === true,
    maxVisibility: visibility === "private" || visibility === "public" ? visibility : "unlisted",
  };
}

export function accountsText(count: number | null): string {
  if (count === null) return "Loading…";
  return `${count} ${count === 1 ? "account" : "accounts"} connected`;
}

export interface ConnectRequest {
  id: string;
  at: number;
  verb: "sync" | "share";
  name: string | null;
}

/** The stored connect request when it is readable and still current, else null. */
export function readConnectRequest(value: unknown, now: number): ConnectRequest | null {
  const v = (typeof value === "object" && value !== null ? value : {}) as Record<string, unknown>;
  if (typeof v.id !== "string" || typeof v.at !== "number" || (v.verb !== "sync" && v.verb !== "share")) return null;
  if (now - v.at > CONNECT_REQUEST_MS || v.at > now + CONNECT_REQUEST_MS) return null;
  const name = typeof v.name === "string" && v.name.trim() !== "" ? v.name : null;
  return { id: v.id, at: v.at, verb: v.verb, name };
}

export function connectRequestText(request: ConnectRequest): string {
  const what = request.name !== null ? `“${request.name}”` : request.verb === "sync" ? "this project" : "this file";
  return `Connect a cloud to ${request.verb} ${what}.`;
}

/** The banner of a cloud job that waits for an account; Cancel withdraws the request, so the job gives up. */
function ConnectBanner({ now = Date.now }: { now?: () => number }) {
  const [request, setRequest] = useState<ConnectRequest | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    void kv.local
      .get(CONNECT_REQUEST_KEY)
      .then((stored) => setRequest(readConnectRequest(stored[CONNECT_REQUEST_KEY], now())))
      .catch(() => undefined);
    const follow = (changes: StorageChanges, area: string) => {
      if (area === "local" && CONNECT_REQUEST_KEY in changes)
        setRequest(readConnectRequest(changes[CONNECT_REQUEST_KEY]?.newValue, now()));
    };
    kv.onChanged.addListener(follow);
    return () => kv.onChanged.removeListener(follow);
  }, []);
  // Hidden once its half hour is over, as the waiting job has given up by then.
  useEffect(() => {
    if (!request) return;
    const timer = setTimeout(() => setRequest(null), Math.max(0, request.at + CONNECT_REQUEST_MS - now()));
    return () => clearTimeout(timer);
  }, [request]);
  if (!request) return null;
  const cancel = async () => {
    setError(null);
    try {
      const stored = (await kv.local.get(CONNECT_REQUEST_KEY))[CONNECT_REQUEST_KEY] as { id?: unknown } | undefined;
      // A newer request from another window is not this banner's to withdraw.
      if (stored?.id === request.id) await kv.local.remove([CONNECT_REQUEST_KEY]);
      setRequest(null);
    } catch {
      setError("Could not save this change. Try again.");
    }
  };
  return (
    <div class="notice info settings-banner" role="status">
      {/* A paragraph of its own: text directly inside a status box reaches no assistive technology. */}
      <p class="notice-text">
        <strong>{connectRequestText(request)}</strong> It starts by itself once a cloud is connected.
      </p>
      <span class="notice-actions">
        <button type="button" class="button small" onClick={() => void cancel()}>
          Cancel
        </button>
      </span>
      {error && <p class="notice-error">{error}</p>}
    </div>
  );
}

export function CloudSection() {
  return (
    <div class="settings-section">
      <ConnectBanner />
      <CloudPanel />
    </div>
  );
}

export function PublishingSection() {
  const [count, setCount] = useState<number | null>(null);
  const [auto, setAuto] = useState<PublishAuto>({ enabled: false, maxVisibility: "unlisted" });
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    const read = () =>
      void kv.local
        .get([PUBLISH_ACCOUNTS_KEY, PUBLISH_AUTO_KEY])
        .then((stored) => {
          const accounts = stored[PUBLISH_ACCOUNTS_KEY];
          setCount(Array.isArray(accounts) ? accounts.length : 0);
          setAuto(readPublishAuto(stored[PUBLISH_AUTO_KEY]));
        })
        .catch(() => setCount(0));
    read();
    const follow = (changes: StorageChanges, area: string) => {
      if (area !== "local") return;
      if (PUBLISH_ACCOUNTS_KEY in changes || PUBLISH_SECRETS_KEY in changes) read();
      else if (PUBLISH_AUTO_KEY in changes) setAuto(readPublishAuto(changes[PUBLISH_AUTO_KEY]?.newValue));
    };
    kv.onChanged.addListener(follow);
    return () => kv.onChanged.removeListener(follow);
  }, []);

  const merge = async (change: Partial<PublishAuto>) => {
    setError(null);
    const before = auto;
    const next = { ...auto, ...change };
    setAuto(next);
    try {
      const stored = (await kv.local.get(PUBLISH_AUTO_KEY))[PUBLISH_AUTO_KEY];
      const current = typeof stored === "object" && stored !== null ? stored : {};
      await kv.local.set({ [PUBLISH_AUTO_KEY]: { ...current, ...change } });
    } catch {
      setAuto(before);
      setError("Could not save this change. Try again.");
    }
  };

  return (
    <div class="settings-section">
      <p class="settings-line">{accountsText(count)}</p>
      <PublishingTargets />
      <Group>
        <Row
          label="Let AI assistants publish without asking"
          description="Off: an assistant fills in the publish sheet and you press Publish. On: it publishes up to the visibility below, and you get a notification each time."
        >
          <Switch
            label="Let AI assistants publish without asking"
            on={auto.enabled}
            onChange={(on) => void merge({ enabled: on })}
          />
        </Row>
        <Row
          label="Highest visibility"
          description="A publish that would be more visible, or scheduled, opens the sheet for you to press Publish."
        >
          <Choice
            label="Highest visibility"
            value={auto.maxVisibility}
            disabled={!auto.enabled}
            options={[
              { value: "private", label: "Private" },
              { value: "unlisted", label: "Unlisted" },
              { value: "public", label: "Public" },
            ]}
            onChange={(value) => void merge({ maxVisibility: value })}
          />
        </Row>
      </Group>
      <ErrorLine text={error} />
    </div>
  );
}
