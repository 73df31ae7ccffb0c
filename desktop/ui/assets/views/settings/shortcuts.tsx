// Shortcuts: the global shortcuts with their keys, recording new keys, turning one off, restoring the
// defaults and taking the system's screenshot key; then the editors' fixed keys to read.
import { RotateCcw } from "lucide-preact";
import { useEffect, useRef, useState } from "preact/hooks";

import { errorText, shortcuts } from "../../runtime/os";
import { words } from "../../runtime/words";
import { keyNames, keysText } from "../keyNames";
import { ErrorLine, Group, Row } from "./controls";

export { keyNames, keysText };

export interface ShortcutEntry {
  action: string;
  keys: string[];
  isDefault: boolean;
  whileRecording: boolean;
  defaultKeys: string[];
  registered: boolean;
  systemKeys?: string[];
}

export const ACTION_TEXTS: Record<string, { name: string; detail: string }> = {
  screen: { name: "Capture a Screen", detail: "The display under the pointer." },
  area: { name: "Capture an Area", detail: "Drag over any display." },
  window: { name: "Capture a Window", detail: "Pick from open windows." },
  all: { name: "All-in-One Capture", detail: "Select an area, then choose what to do." },
  record: { name: "Start or Stop Recording", detail: "Works from any app." },
  recorder: { name: "Open the Recorder", detail: "The recorder window, ready to record." },
  pause: { name: "Pause or Resume Recording", detail: "While a recording runs." },
  studio: { name: "Open Studio", detail: "Your captures, ready to edit." },
  auto_scroll: { name: "Auto-Scroll", detail: "Hold to scroll the page under the pointer." },
  draw_pen: { name: "Draw with the Pen", detail: "Hold, then drag to draw freehand." },
  draw_ellipse: { name: "Draw an Ellipse", detail: "Hold, then drag to circle something." },
  draw_rect: { name: "Draw a Rectangle", detail: "Hold, then drag to box something." },
};

const actionName = (action: string) => ACTION_TEXTS[action]?.name ?? action;

/** An answer that should be the list, read defensively: anything else is an empty list. */
export function readEntries(value: unknown): ShortcutEntry[] {
  const list = Array.isArray(value) ? value : [];
  return list
    .filter(
      (e): e is ShortcutEntry => typeof e === "object" && e !== null && typeof (e as ShortcutEntry).action === "string",
    )
    .map((e) => ({
      ...e,
      keys: Array.isArray(e.keys) ? e.keys : [],
      defaultKeys: Array.isArray(e.defaultKeys) ? e.defaultKeys : [],
    }));
}

// ---- recording a combination ----

const MODIFIER_CODES = new Set([
  "ShiftLeft",
  "ShiftRight",
  "ControlLeft",
  "ControlRight",
  "AltLeft",
  "AltRight",
  "MetaLeft",
  "MetaRight",
  "OSLeft",
  "OSRight",
  "CapsLock",
  "Fn",
  "FnLock",
]);
const MODIFIER_KEYS = new Set(["Shift", "Control", "Alt", "Meta", "OS", "CapsLock", "Fn", "FnLock", "AltGraph"]);

type KeyLike = Pick<KeyboardEvent, "key" | "code" | "ctrlKey" | "shiftKey" | "altKey" | "metaKey">;

export type KeyStep =
  { kind: "cancel" } | { kind: "clear" } | { kind: "held"; text: string } | { kind: "set"; accelerator: string };

const heldNames = (event: KeyLike) =>
  [event.metaKey && "Win", event.ctrlKey && "Ctrl", event.shiftKey && "Shift", event.altKey && "Alt"].filter(
    (name): name is string => typeof name === "string",
  );

/** What a key press (or, for Print Screen, a release) does while a field records. */
export function keyStep(event: KeyLike, phase: "down" | "up"): KeyStep | null {
  const plain = !event.ctrlKey && !event.shiftKey && !event.altKey && !event.metaKey;
  const isModifier = MODIFIER_CODES.has(event.code) || MODIFIER_KEYS.has(event.key);
  if (phase === "up") {
    if (event.code === "PrintScreen") return { kind: "set", accelerator: accelerator(event) };
    const held = heldNames(event);
    return { kind: "held", text: held.length > 0 ? `${held.join("+")}…` : "" };
  }
  if (event.code === "PrintScreen") return null;
  if (plain && event.key === "Escape") return { kind: "cancel" };
  if (plain && (event.key === "Backspace" || event.key === "Delete")) return { kind: "clear" };
  if (isModifier) {
    const held = heldNames(event);
    return { kind: "held", text: held.length > 0 ? `${held.join("+")}…` : "" };
  }
  return { kind: "set", accelerator: accelerator(event) };
}

function accelerator(event: KeyLike): string {
  const parts = [event.ctrlKey && "Ctrl", event.altKey && "Alt", event.shiftKey && "Shift", event.metaKey && "Cmd"];
  return [...parts.filter((p): p is string => typeof p === "string"), event.code].join("+");
}

function KeyCaps({ keys }: { keys: string[] }) {
  if (keys.length === 0) return <span class="keycap-none">None</span>;
  return (
    <span class="keycaps">
      {keyNames(keys).map((key, at) => (
        <kbd key={at} class="keycap">
          {key}
        </kbd>
      ))}
    </span>
  );
}

const ANNOTATE_TOOLS: Array<[string, string]> = [
  ["Select", "V"],
  ["Step", "N"],
  ["Text", "T"],
  ["Blur", "B"],
  ["Pen", "P"],
  ["Highlight", "H"],
  ["Box", "R"],
  ["Ellipse", "C"],
  ["Arrow", "A"],
  ["Spotlight", "Z"],
  ["Magnify", "M"],
];

/** Some desktops keep Ctrl+Alt+Left and Right for switching workspaces: the strip still moves a frame. */
export const MOVE_FRAME_NOTE =
  "Where the desktop keeps these keys for its workspaces, drag the frame along the strip instead.";

const FRAME_KEYS: Array<[string, string[][], string?]> = [
  [
    "Previous / next frame",
    [
      ["Ctrl", "Left"],
      ["Ctrl", "Right"],
    ],
  ],
  [
    "First / last frame",
    [
      ["Ctrl", "Up"],
      ["Ctrl", "Down"],
    ],
  ],
  [
    "Move frame left / right",
    [
      ["Ctrl", "Alt", "Left"],
      ["Ctrl", "Alt", "Right"],
    ],
    MOVE_FRAME_NOTE,
  ],
  ["Duplicate frame", [["Ctrl", "D"]]],
];

function FixedKeys({ combos }: { combos: string[][] }) {
  return (
    <span class="keycaps">
      {combos.map((combo, at) => (
        <span key={at} class="keycaps">
          {combo.map((key) => (
            <kbd key={key} class="keycap">
              {key}
            </kbd>
          ))}
        </span>
      ))}
    </span>
  );
}

interface SystemKeysDialogProps {
  entries: ShortcutEntry[];
  onDone: (entries: ShortcutEntry[], notes: string[]) => void;
  onClose: () => void;
}

function systemKeysList(entries: ShortcutEntry[]): string[] {
  return entries.filter((e) => (e.systemKeys ?? []).length > 0).map((e) => keysText(e.systemKeys ?? []));
}

/** The question before the system's screenshot keys are taken, and the notes after. */
function SystemKeysDialog({ entries, onDone, onClose }: SystemKeysDialogProps) {
  const dialog = useRef<HTMLDialogElement>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const keys = systemKeysList(entries);
  const several = keys.length > 1;
  useEffect(() => {
    const element = dialog.current;
    if (element && !element.open) element.showModal?.();
  }, []);
  const take = async () => {
    setBusy(true);
    setError(null);
    try {
      const answer = (await shortcuts.takeSystemKeys()) as {
        shortcuts?: unknown;
        applied?: boolean;
        heldElsewhere?: string[];
      };
      const notes: string[] = [];
      const held = answer?.heldElsewhere ?? [];
      if (held.length > 0)
        notes.push(
          `${held.join(", ")} ${held.length > 1 ? "are" : "is"} used by another app, perhaps another screenshot tool, so Vestrolux left ${held.length > 1 ? "them" : "it"} alone. Free ${held.length > 1 ? "them" : "it"} in that app, then try again.`,
        );
      if (answer?.applied === false)
        notes.push(
          `${words.screenshotTool} also opens on ${several ? "these keys" : "this key"} until you ${words.signOut} and back in.`,
        );
      onDone(readEntries(answer?.shortcuts), notes);
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };
  return (
    <dialog ref={dialog} class="settings-dialog" aria-labelledby="system-keys-title" onCancel={onClose}>
      <h3 id="system-keys-title">Use {keys.join(", ")} for Vestrolux?</h3>
      <p>
        {words.screenshotKeysOff} Restore Defaults gives {several ? "them" : "it"} back.
      </p>
      <ul>
        {entries
          .filter((e) => (e.systemKeys ?? []).length > 0)
          .map((e) => (
            <li key={e.action}>
              {actionName(e.action)}: {keysText(e.systemKeys ?? [])}
            </li>
          ))}
      </ul>
      <ErrorLine text={error} />
      <div class="settings-dialog-buttons">
        <button type="button" class="button" onClick={onClose}>
          Not Now
        </button>
        <button type="button" class="button primary" disabled={busy} onClick={() => void take()}>
          Use These Keys
        </button>
      </div>
    </dialog>
  );
}

function NotesDialog({ notes, onClose }: { notes: string[]; onClose: () => void }) {
  const dialog = useRef<HTMLDialogElement>(null);
  useEffect(() => {
    const element = dialog.current;
    if (element && !element.open) element.showModal?.();
  }, []);
  return (
    <dialog ref={dialog} class="settings-dialog" aria-labelledby="notes-title" onCancel={onClose}>
      <h3 id="notes-title">Shortcuts changed</h3>
      {notes.map((note) => (
        <p key={note}>{note}</p>
      ))}
      <div class="settings-dialog-buttons">
        <button type="button" class="button primary" onClick={onClose}>
          OK
        </button>
      </div>
    </dialog>
  );
}

export function ShortcutsSection() {
  const [entries, setEntries] = useState<ShortcutEntry[]>([]);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [recording, setRecording] = useState<string | null>(null);
  const [held, setHeld] = useState("");
  const [offer, setOffer] = useState(false);
  const [notes, setNotes] = useState<string[]>([]);
  const suspended = useRef(false);
  const fields = useRef(new Map<string, HTMLButtonElement>());
  const returnFocus = useRef<HTMLElement | null>(null);

  const suspend = (on: boolean) => {
    if (suspended.current === on) return;
    suspended.current = on;
    void shortcuts.suspend(on).catch(() => undefined);
  };

  useEffect(() => {
    void shortcuts
      .list()
      .then((answer) => setEntries(readEntries(answer)))
      .catch((failure: unknown) => setLoadError(errorText(failure)));
    const resume = () => suspend(false);
    window.addEventListener("pagehide", resume);
    return () => {
      window.removeEventListener("pagehide", resume);
      suspend(false);
    };
  }, []);

  const stop = () => {
    setRecording(null);
    setHeld("");
    suspend(false);
  };

  const apply = async (action: string, run: () => Promise<unknown>) => {
    setErrors((all) => {
      const next = { ...all };
      delete next[action];
      return next;
    });
    try {
      setEntries(readEntries(await run()));
    } catch (failure) {
      setErrors((all) => ({ ...all, [action]: errorText(failure) }));
    }
  };

  useEffect(() => {
    if (recording === null) return;
    const action = recording;
    const handle = (event: KeyboardEvent, phase: "down" | "up") => {
      event.preventDefault();
      event.stopPropagation();
      const step = keyStep(event, phase);
      if (!step) return;
      if (step.kind === "held") return setHeld(step.text);
      stop();
      if (step.kind === "clear") void apply(action, () => shortcuts.set(action, null));
      if (step.kind === "set") void apply(action, () => shortcuts.set(action, step.accelerator));
    };
    const down = (event: KeyboardEvent) => handle(event, "down");
    const up = (event: KeyboardEvent) => handle(event, "up");
    const outside = (event: MouseEvent) => {
      if (!fields.current.get(action)?.contains(event.target as Node)) stop();
    };
    window.addEventListener("keydown", down, true);
    window.addEventListener("keyup", up, true);
    window.addEventListener("mousedown", outside, true);
    window.addEventListener("blur", stop);
    return () => {
      window.removeEventListener("keydown", down, true);
      window.removeEventListener("keyup", up, true);
      window.removeEventListener("mousedown", outside, true);
      window.removeEventListener("blur", stop);
    };
  }, [recording]);

  const toggle = (action: string) => {
    if (recording === action) return stop();
    setRecording(action);
    setHeld("");
    suspend(true);
  };

  const withSystemKeys = entries.filter((e) => (e.systemKeys ?? []).length > 0);
  const systemKeys = systemKeysList(entries);
  const allUseSystemKeys = withSystemKeys.every((e) => keysText(e.keys) === keysText(e.systemKeys ?? []));
  const allDefault = entries.every((e) => e.isDefault);
  const row = (entry: ShortcutEntry) => {
    const error = errors[entry.action];
    const conflict = entry.keys.length > 0 && !entry.registered;
    const description = error
      ? undefined
      : conflict
        ? "Another app is using this combination, so it does nothing here. Choose another."
        : ACTION_TEXTS[entry.action]?.detail;
    const isRecording = recording === entry.action;
    return (
      <Row key={entry.action} label={actionName(entry.action)} description={description} error={error} warning={null}>
        {error?.includes(words.screenshotKeysPlace) && (
          <button
            type="button"
            class="button"
            onClick={() => void shortcuts.openKeyboardSettings().catch(() => undefined)}
          >
            Open Keyboard Settings…
          </button>
        )}
        <button
          type="button"
          class={`shortcut-field${isRecording ? " recording" : ""}${conflict && !error ? " conflict" : ""}`}
          aria-label={`${actionName(entry.action)}: ${isRecording ? held || "Type shortcut…" : entry.keys.length > 0 ? keysText(entry.keys) : "None"}`}
          aria-pressed={isRecording}
          ref={(element) => {
            if (element) fields.current.set(entry.action, element);
          }}
          onClick={() => toggle(entry.action)}
        >
          {isRecording ? held || "Type shortcut…" : <KeyCaps keys={entry.keys} />}
        </button>
        {!entry.isDefault && (
          <button
            type="button"
            class="button icon"
            title={`Restore ${keysText(entry.defaultKeys)}`}
            aria-label={`Restore ${keysText(entry.defaultKeys)}`}
            onClick={() => void apply(entry.action, () => shortcuts.reset(entry.action))}
          >
            <RotateCcw size={14} aria-hidden="true" />
          </button>
        )}
      </Row>
    );
  };

  const footer =
    "Click a shortcut, then press the new keys. Delete turns it off; Esc leaves it as it was." +
    (systemKeys.length > 0
      ? ` Use System Screenshot Keys gives Vestrolux ${systemKeys.join(", ")}; Restore Defaults gives ${systemKeys.length > 1 ? "them" : "it"} back to ${words.systemName}.`
      : "");

  return (
    <div class="settings-section">
      <ErrorLine text={loadError} />
      <Group title="Global shortcuts">{entries.filter((e) => !e.whileRecording).map(row)}</Group>
      <Group
        title="While recording"
        note="Hold these during a recording. The rest of the time the keys stay with your other apps."
      >
        {entries.filter((e) => e.whileRecording).map(row)}
      </Group>
      <p class="settings-footer">{footer}</p>
      <div class="settings-buttons">
        {withSystemKeys.length > 0 && (
          <button
            type="button"
            class="button"
            disabled={entries.length === 0 || allUseSystemKeys}
            onClick={(event) => {
              returnFocus.current = event.currentTarget;
              setOffer(true);
            }}
          >
            Use System Screenshot Keys…
          </button>
        )}
        <button
          type="button"
          class="button"
          disabled={allDefault}
          onClick={() =>
            void apply(entries.find((e) => !e.whileRecording)?.action ?? "screen", () => shortcuts.reset(null))
          }
        >
          Restore Defaults
        </button>
      </div>
      <Group
        title="Annotate tools"
        note="In the editors, a tool's letter picks it up and Esc puts it down. In the video editor they work while the Annotate panel is open; Text and Line are the screenshot editor's."
      >
        {ANNOTATE_TOOLS.map(([name, letter]) => (
          <Row key={name} label={name}>
            <FixedKeys combos={[[letter]]} />
          </Row>
        ))}
      </Group>
      <Group
        title="Screenshot editor frames"
        note="With several frames open: switch between them, or move the one shown along the strip. ? in the editor shows every key."
      >
        {FRAME_KEYS.map(([name, combos, note]) => (
          <Row key={name} label={name} description={note}>
            <FixedKeys combos={combos} />
          </Row>
        ))}
      </Group>
      {offer && (
        <SystemKeysDialog
          entries={entries}
          onClose={() => {
            setOffer(false);
            returnFocus.current?.focus();
          }}
          onDone={(next, found) => {
            setOffer(false);
            if (next.length > 0) setEntries(next);
            if (found.length > 0) setNotes(found);
            else returnFocus.current?.focus();
          }}
        />
      )}
      {notes.length > 0 && (
        <NotesDialog
          notes={notes}
          onClose={() => {
            setNotes([]);
            returnFocus.current?.focus();
          }}
        />
      )}
    </div>
  );
}
