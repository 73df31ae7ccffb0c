// General: appearance, start at login, notifications, software update, exports and privacy.
import { useEffect, useState } from "preact/hooks";

import { CONSENT_KEY, readAnalyticsConsent, setAnalyticsConsent } from "../../runtime/analytics";
import { accent } from "../../runtime/accent";
import { kv, type StorageChanges } from "../../runtime/kv";
import {
  EXPORT_ASK_EACH_TIME_KEY,
  UPDATE_AUTO_KEY,
  UPDATE_LAST_CHECKED_KEY,
  exportFolder,
  notify,
} from "../../runtime/os";
import {
  THEME_LABELS,
  readPopupTheme,
  setPopupTheme,
  type PopupTheme,
  type ThemePreference,
} from "../../runtime/theme";
import { useTheme } from "../../runtime/useTheme";
import { words } from "../../runtime/words";
import { Choice, Group, Row, Switch } from "./controls";
import { PRIVACY_USAGE_URL } from "./links";
import { chooseFolder, loginItem, openUrl, revealPath } from "./shell";
import { useUpdateState } from "./useUpdateState";

const THEMES: ThemePreference[] = ["system", "light", "dark"];
const POPUP_THEMES: ReadonlyArray<{ value: PopupTheme; label: string }> = [
  { value: "follow", label: "Follow" },
  { value: "light", label: "Light" },
  { value: "dark", label: "Dark" },
];

/** A store flag where only `false` means off. */
export function useStoredFlag(key: string): [boolean, (on: boolean) => Promise<void>] {
  const [on, setOn] = useState(true);
  useEffect(() => {
    void kv.local
      .get(key)
      .then((stored) => setOn(stored[key] !== false))
      .catch(() => undefined);
    const follow = (changes: StorageChanges, area: string) => {
      if (area === "local" && key in changes) setOn(changes[key]?.newValue !== false);
    };
    kv.onChanged.addListener(follow);
    return () => kv.onChanged.removeListener(follow);
  }, [key]);
  const set = async (next: boolean) => {
    setOn(next);
    await kv.local.set({ [key]: next });
  };
  return [on, set];
}

/** "Never", "Today at 09:05", "Yesterday at 18:30" or "Mar 4 at 07:00", by calendar date. */
export function lastCheckedText(checkedMs: number | null, now: Date = new Date()): string {
  if (checkedMs === null || !Number.isFinite(checkedMs) || checkedMs <= 0) return "Never";
  const when = new Date(checkedMs);
  const time = when.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" });
  const day = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
  const days = Math.round((day(now) - day(when)) / 86_400_000);
  if (days === 0) return `Today at ${time}`;
  if (days === 1) return `Yesterday at ${time}`;
  return `${when.toLocaleDateString(undefined, { month: "short", day: "numeric" })} at ${time}`;
}

function Appearance() {
  const theme = useTheme();
  const [popup, setPopup] = useState<PopupTheme>("follow");
  const [follow, setFollow] = useState(true);
  const [accentError, setAccentError] = useState<string | null>(null);
  useEffect(() => {
    void readPopupTheme().then(setPopup);
    void accent.read().then(setFollow);
    return accent.watch(setFollow);
  }, []);
  const changeAccent = async (on: boolean) => {
    setFollow(on);
    setAccentError(null);
    try {
      await accent.set(on);
    } catch {
      setFollow(!on);
      setAccentError("The accent colour setting could not be saved. Try again.");
    }
  };
  return (
    <Group title="Appearance">
      <Row label="Appearance" description={`System follows ${words.yourComputer}’s light or dark setting.`}>
        <Choice
          label="Appearance"
          value={theme.preference}
          options={THEMES.map((value) => ({ value, label: THEME_LABELS[value] }))}
          onChange={(value) => theme.set(value)}
        />
      </Row>
      <Row label="Capture panel" description="The panel from the tray icon can look different from the rest.">
        <Choice
          label="Capture panel"
          value={popup}
          options={POPUP_THEMES}
          onChange={(value) => {
            setPopup(value);
            void setPopupTheme(value);
          }}
        />
      </Row>
      <Row label="Use system accent colour" description="Turn off to keep Vestrolux blue." error={accentError}>
        <Switch label="Use system accent colour" on={follow} onChange={(on) => void changeAccent(on)} />
      </Row>
    </Group>
  );
}

function Startup() {
  const [on, setOn] = useState(false);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    void loginItem
      .isEnabled()
      .then((enabled) => setOn(enabled === true))
      .catch(() => undefined);
  }, []);
  const change = async (next: boolean) => {
    setError(null);
    try {
      if (next) await loginItem.enable();
      else await loginItem.disable();
      setOn(next);
    } catch {
      setError(`Could not turn launch at login ${next ? "on" : "off"}. Try again from Settings.`);
    }
  };
  return (
    <Group title="Startup">
      <Row
        label="Launch Vestrolux at login"
        description="Opens quietly into the tray, so the shortcuts and the tray icon work without opening it by hand first."
        error={error}
      >
        <Switch label="Launch Vestrolux at login" on={on} onChange={(next) => void change(next)} />
      </Row>
    </Group>
  );
}

function Notifications() {
  const [granted, setGranted] = useState<boolean | null>(null);
  useEffect(() => {
    const read = () =>
      void notify
        .permission()
        .then((answer) => setGranted(answer === "granted" || answer === true))
        .catch(() => setGranted(false));
    read();
    window.addEventListener("focus", read);
    return () => window.removeEventListener("focus", read);
  }, []);
  return (
    <Group title="Notifications">
      <Row
        label="Notifications"
        description={
          granted === false
            ? `${words.notificationsOff} Exports, saves and uploads finish without telling you.`
            : "Tells you when an export, save, upload or publish finishes or fails."
        }
      >
        <span class="settings-value">{granted === null ? "…" : granted ? "On" : "Off"}</span>
        <button type="button" class="button" onClick={() => void notify.openSettings().catch(() => undefined)}>
          Open Notification Settings
        </button>
      </Row>
    </Group>
  );
}

function SoftwareUpdate() {
  const update = useUpdateState();
  const [auto, setAuto] = useStoredFlag(UPDATE_AUTO_KEY);
  const [checked, setChecked] = useState<number | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    void kv.local
      .get(UPDATE_LAST_CHECKED_KEY)
      .then((stored) => {
        const value = stored[UPDATE_LAST_CHECKED_KEY];
        setChecked(typeof value === "number" ? value : null);
      })
      .catch(() => undefined);
    const follow = (changes: StorageChanges, area: string) => {
      if (area !== "local" || !(UPDATE_LAST_CHECKED_KEY in changes)) return;
      const value = changes[UPDATE_LAST_CHECKED_KEY]?.newValue;
      setChecked(typeof value === "number" ? value : null);
    };
    kv.onChanged.addListener(follow);
    return () => kv.onChanged.removeListener(follow);
  }, []);
  if (update.state?.phase === "disabled") return null;
  const checkNow = async () => {
    setError(null);
    try {
      await update.checkNow();
    } catch (failure) {
      setError(errorMessage(failure));
    }
  };
  return (
    <Group title="Software Update">
      <Row label="Check for updates automatically" description="Vestrolux asks before installing anything.">
        <Switch
          label="Check for updates automatically"
          on={auto}
          onChange={(on) => void setAuto(on).catch(() => undefined)}
        />
      </Row>
      <Row label="Last checked" description={lastCheckedText(checked)} error={error ?? update.error}>
        <button type="button" class="button" onClick={() => void checkNow()}>
          Check Now
        </button>
      </Row>
    </Group>
  );
}

function errorMessage(failure: unknown): string {
  if (typeof failure === "object" && failure !== null && "message" in failure) return String(failure.message);
  return String(failure);
}

interface ExportInfo {
  path: string;
  isDefault: boolean;
}

function readExportInfo(answer: unknown): ExportInfo | null {
  const value = answer as Partial<ExportInfo> | null;
  return value && typeof value.path === "string" ? { path: value.path, isDefault: value.isDefault === true } : null;
}

function Exports() {
  const [info, setInfo] = useState<ExportInfo | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [askEach, setAskEach] = useState(false);
  useEffect(() => {
    void exportFolder
      .get()
      .then((answer) => setInfo(readExportInfo(answer)))
      .catch(() => undefined);
    void kv.local
      .get(EXPORT_ASK_EACH_TIME_KEY)
      .then((stored) => setAskEach(stored[EXPORT_ASK_EACH_TIME_KEY] === true))
      .catch(() => undefined);
  }, []);
  const show = async () => {
    setError(null);
    if (!info) return;
    await revealPath(info.path).catch(() => setError(`The folder could not be shown in ${words.fileManager}.`));
  };
  const choose = async () => {
    setError(null);
    let path: string | null;
    try {
      path = await chooseFolder("Choose where exports are saved");
    } catch {
      return setError("The folder picker could not be opened.");
    }
    if (path === null) return;
    try {
      setInfo(readExportInfo(await exportFolder.use(path)));
    } catch {
      setError("That folder cannot be used. Pick another, or reset to Downloads.");
    }
  };
  const reset = async () => {
    setError(null);
    try {
      setInfo(readExportInfo(await exportFolder.reset()));
    } catch {
      setError("Downloads could not be reached.");
    }
  };
  return (
    <Group title="Exports">
      <Row label="Save exports to" description={info?.path ?? "…"} error={error}>
        <button type="button" class="button" disabled={!info} onClick={() => void show()}>
          {words.showInFileManager}
        </button>
        <button type="button" class="button" onClick={() => void choose()}>
          Choose folder…
        </button>
      </Row>
      {info && !info.isDefault && (
        <Row label="Using your own folder" description="Downloads is the default.">
          <button type="button" class="button" onClick={() => void reset()}>
            Reset to default
          </button>
        </Row>
      )}
      <Row
        label="Ask where to save each time"
        description="Off saves straight to the folder above. On opens a save dialog for every export."
      >
        <Switch
          label="Ask where to save each time"
          on={askEach}
          onChange={(on) => {
            setAskEach(on);
            void kv.local.set({ [EXPORT_ASK_EACH_TIME_KEY]: on }).catch(() => setAskEach(!on));
          }}
        />
      </Row>
    </Group>
  );
}

function Privacy() {
  const [consent, setConsent] = useState<boolean | null>(null);
  useEffect(() => {
    void readAnalyticsConsent().then((read) => setConsent(read?.granted === true));
    const follow = (changes: StorageChanges, area: string) => {
      if (area !== "local" || !(CONSENT_KEY in changes)) return;
      const value = changes[CONSENT_KEY]?.newValue as { granted?: unknown } | undefined;
      setConsent(value?.granted === true);
    };
    kv.onChanged.addListener(follow);
    return () => kv.onChanged.removeListener(follow);
  }, []);
  return (
    <Group title="Privacy">
      <Row
        label="Share usage details"
        description={
          <>
            Which features you use, under a random id, to help us improve Vestrolux. It goes to our own server only —
            never your captures, window titles or files. Basic counts are sent without any id either way.{" "}
            <a
              href={PRIVACY_USAGE_URL}
              class="settings-link"
              onClick={(event) => {
                event.preventDefault();
                void openUrl(PRIVACY_USAGE_URL).catch(() => undefined);
              }}
            >
              What is sent
            </a>
          </>
        }
      >
        <Switch
          label="Share usage details"
          on={consent === true}
          disabled={consent === null}
          onChange={(on) => {
            setConsent(on);
            void setAnalyticsConsent(on).catch(() => setConsent(!on));
          }}
        />
      </Row>
    </Group>
  );
}

export function GeneralSection() {
  return (
    <div class="settings-section">
      <Appearance />
      <Startup />
      <Notifications />
      <SoftwareUpdate />
      <Exports />
      <Privacy />
    </div>
  );
}
