// The offer to take the system's screenshot keys, and its dialog (home shows it; settings may too).
import { useEffect, useRef, useState } from "preact/hooks";

import { kv } from "../runtime/kv";
import { errorText, shortcuts } from "../runtime/os";
import { capitalize, words } from "../runtime/words";
import { DismissButton } from "./homeNotices";
import { keysText } from "./keyNames";

export { keysText };

export interface ShortcutEntry {
  action: string;
  keys: string[];
  systemKeys?: string[];
}

export interface SystemKeysAnswer {
  shortcuts?: unknown;
  applied?: boolean;
  heldElsewhere?: string[];
}

export const ACTION_NAMES: Record<string, string> = {
  screen: "Capture a Screen",
  area: "Capture an Area",
  window: "Capture a Window",
  all: "All-in-One Capture",
  record: "Start or Stop Recording",
  recorder: "Open the Recorder",
  pause: "Pause or Resume Recording",
  studio: "Open Studio",
  auto_scroll: "Auto-Scroll",
  draw_pen: "Draw with the Pen",
  draw_ellipse: "Draw an Ellipse",
  draw_rect: "Draw a Rectangle",
};

function readEntries(value: unknown): ShortcutEntry[] {
  if (!Array.isArray(value)) return [];
  return (value as unknown[]).filter((e): e is ShortcutEntry => {
    const entry = e as Partial<ShortcutEntry> | null;
    return typeof entry === "object" && entry !== null && typeof entry.action === "string" && Array.isArray(entry.keys);
  });
}

/** The entries whose system keys are not yet in use, or none when the offer has nothing to give. */
export function offeredEntries(list: unknown): ShortcutEntry[] {
  const withSystem = readEntries(list).filter((e) => Array.isArray(e.systemKeys) && e.systemKeys.length > 0);
  const unused = withSystem.filter((e) => keysText(e.keys) !== keysText(e.systemKeys!));
  return unused.length === 0 ? [] : withSystem;
}

const joinKeys = (entries: readonly ShortcutEntry[]) =>
  [...new Set(entries.map((e) => keysText(e.systemKeys ?? [])))].join(" and ");

export function offerTexts(entries: readonly ShortcutEntry[]): { title: string; detail: string } {
  const several = new Set(entries.map((e) => keysText(e.systemKeys ?? []))).size > 1;
  return {
    title: `Take screenshots with ${joinKeys(entries)}.`,
    detail: `The ${several ? "keys" : "key"} you already know, opening Vestrolux instead of ${words.screenshotTool}.`,
  };
}

/** The notes after taking the keys: keys another program holds, and a system tool still opening on them. */
export function changeNotes(answer: SystemKeysAnswer, severalKeys = false): string[] {
  const notes: string[] = [];
  const held = (answer.heldElsewhere ?? []).filter((k) => typeof k === "string" && k !== "");
  if (held.length > 0) {
    const several = held.length > 1;
    notes.push(
      `${held.join(" and ")} ${several ? "are" : "is"} used by another app, perhaps another screenshot tool, so Vestrolux left ${several ? "them" : "it"} alone. Free ${several ? "them" : "it"} in that app, then try again.`,
    );
  }
  if (answer.applied === false) {
    notes.push(
      `${capitalize(words.screenshotTool)} also opens on ${severalKeys ? "these keys" : "this key"} until you ${words.signOut} and back in.`,
    );
  }
  return notes;
}

export function SystemKeysDialog(props: { entries: ShortcutEntry[]; onClose(taken: boolean): void }) {
  const ref = useRef<HTMLDialogElement>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [notes, setNotes] = useState<string[] | null>(null);
  const keys = joinKeys(props.entries);
  const several = new Set(props.entries.map((e) => keysText(e.systemKeys ?? []))).size > 1;

  useEffect(() => {
    const dialog = ref.current;
    if (dialog && !dialog.open) dialog.showModal?.();
  }, []);

  const take = async () => {
    setBusy(true);
    setError(null);
    try {
      const answer = ((await shortcuts.takeSystemKeys()) ?? {}) as SystemKeysAnswer;
      const found = changeNotes(answer, several);
      if (found.length === 0) props.onClose(true);
      else setNotes(found);
    } catch (failure) {
      setError(errorText(failure) || "The keys could not be taken.");
    } finally {
      setBusy(false);
    }
  };

  return (
    <dialog
      ref={ref}
      class="dialog"
      aria-labelledby="system-keys-title"
      onCancel={(event) => {
        event.preventDefault();
        props.onClose(notes !== null);
      }}
    >
      {notes === null ? (
        <>
          <h2 id="system-keys-title" class="dialog-title">
            Use {keys} for Vestrolux?
          </h2>
          <p class="note">
            {words.screenshotKeysOff} Restore Defaults gives {several ? "them" : "it"} back.
          </p>
          <ul class="dialog-list">
            {props.entries.map((e) => (
              <li key={e.action}>
                {ACTION_NAMES[e.action] ?? e.action}: {keysText(e.systemKeys ?? [])}
              </li>
            ))}
          </ul>
          {error && (
            <p class="status-line error" role="alert">
              {error}
            </p>
          )}
          <div class="dialog-buttons">
            <button type="button" class="button" onClick={() => props.onClose(false)}>
              Not Now
            </button>
            <button type="button" class="button primary" disabled={busy} onClick={() => void take()}>
              Use These Keys
            </button>
          </div>
        </>
      ) : (
        <>
          <h2 id="system-keys-title" class="dialog-title">
            Shortcuts changed
          </h2>
          {notes.map((note) => (
            <p key={note} class="note">
              {note}
            </p>
          ))}
          <div class="dialog-buttons">
            <button type="button" class="button primary" onClick={() => props.onClose(true)}>
              OK
            </button>
          </div>
        </>
      )}
    </dialog>
  );
}

export const SYSTEM_KEYS_OFFER_HIDDEN_KEY = "vestrolux_system_keys_offer_hidden";

/** Home's offer: shown while some system keys are not yet ours and the person has not closed it. */
export function SystemKeysOffer() {
  const [entries, setEntries] = useState<ShortcutEntry[]>([]);
  const [hidden, setHidden] = useState(true);
  const [asking, setAsking] = useState(false);

  useEffect(() => {
    let live = true;
    void (async () => {
      const stored = await kv.local.get(SYSTEM_KEYS_OFFER_HIDDEN_KEY).catch((): Record<string, unknown> => ({}));
      const list = await shortcuts.list().catch(() => []);
      if (!live) return;
      setHidden(stored[SYSTEM_KEYS_OFFER_HIDDEN_KEY] === true);
      setEntries(offeredEntries(list));
    })();
    return () => {
      live = false;
    };
  }, []);

  if (hidden || entries.length === 0) return null;
  const { title, detail } = offerTexts(entries);
  return (
    <div class="notice info" role="group" aria-label="Screenshot keys">
      <span class="notice-text">
        <strong>{title}</strong> {detail}
      </span>
      <span class="notice-actions">
        <button type="button" class="link-button" onClick={() => setAsking(true)}>
          Use These Keys…
        </button>
        <DismissButton storeKey={SYSTEM_KEYS_OFFER_HIDDEN_KEY} onDismiss={() => setHidden(true)} />
      </span>
      {asking && (
        <SystemKeysDialog
          entries={entries}
          onClose={(taken) => {
            setAsking(false);
            if (!taken) return;
            void shortcuts
              .list()
              .then((list) => setEntries(offeredEntries(list)))
              .catch(() => undefined);
          }}
        />
      )}
    </div>
  );
}
