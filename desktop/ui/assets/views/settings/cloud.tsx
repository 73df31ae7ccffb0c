// Cloud and Publishing: the connected accounts' count and the assistants' publishing switches. The
// cloud panel, the publishing targets and their connect flows live with publishing itself.
import { useEffect, useState } from "preact/hooks";

import { kv, type StorageChanges } from "../../runtime/kv";
import { Choice, ErrorLine, Group, Row, Switch } from "./controls";

export const PUBLISH_ACCOUNTS_KEY = "vestrolux_publish_accounts";
export const PUBLISH_SECRETS_KEY = "vestrolux_publish_secrets";
export const PUBLISH_AUTO_KEY = "vestrolux_publish_auto";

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

export function CloudSection() {
  return <div class="settings-section" />;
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
