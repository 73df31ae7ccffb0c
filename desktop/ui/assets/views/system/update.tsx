// The software update dialog: shows the native updater's state and sends the person's choices.
import { useEffect, useLayoutEffect, useRef } from "preact/hooks";

import { UPDATE_AUTO_KEY, updates } from "../../runtime/os";
import { shellOp } from "../../runtime/transport";
import { useTheme } from "../../runtime/useTheme";
import { useStoredFlag } from "../settings/general";
import { useUpdateState, type UpdateState } from "../settings/useUpdateState";

export const SHOW_ANYWAY_MS = 1_500;

type Action = "install" | "later" | "cancel" | "skip" | "relaunch";

export interface UpdateButton {
  label: string;
  action: Action;
  primary?: boolean;
  disabled?: boolean;
}

export interface UpdateView {
  title: string;
  line: string | null;
  /** The line under disabled buttons while a recording keeps the relaunch back. */
  busyNote: string | null;
  notes: boolean;
  autoCheck: boolean;
  progress: "none" | "moving" | number;
  amount: string | null;
  buttons: UpdateButton[];
  enter: Action | null;
  width: number;
}

const mb = (bytes: number) => `${(bytes / 1_000_000).toFixed(1)} MB`;

/** Everything the dialog shows for a state. */
export function updateView(state: UpdateState): UpdateView {
  const v = state.version ?? "";
  const c = state.current ?? "";
  const busy = state.busy === true;
  const onRelaunch = state.installOnRelaunch === true;
  const hasNotes = typeof state.notes === "string" && state.notes.trim() !== "";
  const view: UpdateView = {
    title: "Software Update",
    line: `You have Vestrolux ${c}.`,
    busyNote: null,
    notes: false,
    autoCheck: false,
    progress: "none",
    amount: null,
    buttons: [{ label: "OK", action: "later", primary: true }],
    enter: "later",
    width: state.phase === "available" ? 600 : 440,
  };
  switch (state.phase) {
    case "checking":
      return {
        ...view,
        title: "Checking for updates…",
        line: null,
        progress: "moving",
        buttons: [{ label: "Cancel", action: "later" }],
        enter: null,
      };
    case "upToDate":
      return { ...view, title: "You’re up to date", line: `Vestrolux ${c} is the newest version.` };
    case "available":
      return {
        ...view,
        title: "A new version of Vestrolux is available",
        line: `Vestrolux ${v} is available — you have ${c}. Would you like to install it now?`,
        notes: true,
        autoCheck: true,
        buttons: [
          { label: "Skip This Version", action: "skip" },
          { label: "Remind Me Later", action: "later" },
          { label: "Install Update", action: "install", primary: true },
        ],
        enter: "install",
      };
    case "downloading": {
      const received = state.received ?? 0;
      const total = typeof state.total === "number" && state.total > 0 ? state.total : null;
      return {
        ...view,
        title: `Downloading Vestrolux ${v}…`,
        line: null,
        progress: total === null ? "moving" : Math.min(100, Math.round((received / total) * 100)),
        amount: total === null ? mb(received) : `${mb(received)} of ${mb(total)}`,
        buttons: [{ label: "Cancel", action: "cancel" }],
        enter: null,
      };
    }
    case "waiting":
      return {
        ...view,
        title: "Waiting for your recording to finish",
        line: `Vestrolux ${v} carries on downloading once your recording is saved.`,
        buttons: [{ label: "Cancel", action: "cancel" }],
        enter: null,
      };
    case "installing":
      return {
        ...view,
        title: onRelaunch ? `Preparing Vestrolux ${v}…` : `Installing Vestrolux ${v}…`,
        line: null,
        progress: "moving",
        buttons: [],
        enter: null,
      };
    case "ready":
      return {
        ...view,
        title: onRelaunch ? `Vestrolux ${v} is ready to install` : `Vestrolux ${v} is ready to use`,
        line: onRelaunch
          ? "Vestrolux closes while it installs, then opens again. Choose Later to install it when you quit Vestrolux."
          : "Relaunch now, or it starts the next time you open Vestrolux.",
        busyNote: busy
          ? onRelaunch
            ? "Install and Relaunch is available once your recording is saved."
            : "Relaunch is available once your recording is saved."
          : null,
        buttons: [
          { label: "Later", action: "later" },
          {
            label: onRelaunch ? "Install and Relaunch" : "Relaunch Now",
            action: "relaunch",
            primary: true,
            disabled: busy,
          },
        ],
        enter: busy ? null : "relaunch",
      };
    case "failed": {
      const reason = state.reason ?? "";
      const texts: Record<string, [string, string]> = {
        offline: ["Couldn’t check for updates.", "Check your connection and try again."],
        unverified: ["The update couldn’t be verified", "It wasn’t signed by Vestrolux, so nothing was installed."],
        install: ["The update couldn’t be installed", `Vestrolux ${c} keeps running. Try again in a moment.`],
      };
      const [title, line] = texts[reason] ?? [
        "The update couldn’t be downloaded",
        "Check your connection and try again.",
      ];
      const retry = v !== "" && reason !== "offline";
      return {
        ...view,
        title,
        line,
        notes: hasNotes,
        buttons: retry
          ? [
              { label: "Later", action: "later" },
              { label: "Try Again", action: "install", primary: true },
            ]
          : view.buttons,
        enter: retry ? "install" : "later",
      };
    }
    default:
      return view;
  }
}

const ACTIONS: Record<Action, () => Promise<unknown>> = {
  install: () => updates.install(),
  later: () => updates.later(),
  cancel: () => updates.cancel(),
  skip: () => updates.skip(),
  relaunch: () => updates.relaunch(),
};

export function UpdateWindow({ search }: { search: string }) {
  useTheme();
  const focus = new URLSearchParams(search).get("focus") !== "0";
  const { state, error } = useUpdateState();
  const [auto, setAuto] = useStoredFlag(UPDATE_AUTO_KEY);
  const content = useRef<HTMLDivElement>(null);
  const shown = useRef(false);
  // Without a state (no updater answers) only the failure line shows, never a phase made up here.
  const view = state ? updateView(state) : { ...updateView({ phase: "idle" }), line: null };

  const show = () => {
    if (shown.current) return;
    shown.current = true;
    void shellOp("window:show")
      .then(() => (focus ? shellOp("window:set_focus") : undefined))
      .catch(() => undefined);
  };

  useEffect(() => {
    const timer = setTimeout(show, SHOW_ANYWAY_MS);
    return () => clearTimeout(timer);
  }, []);

  // After each change of phase or of the recording's hold, the window takes the content's size.
  useLayoutEffect(() => {
    if (!state && !error) return;
    const element = content.current;
    if (!element) return;
    const rect = element.getBoundingClientRect();
    void updates
      .fit(Math.ceil(rect.width), Math.ceil(rect.height))
      .catch(() => undefined)
      .then(show);
  }, [state?.phase, state?.busy, error]);

  const act = (action: Action) => void ACTIONS[action]().catch(() => undefined);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.preventDefault();
        act("later");
      } else if (event.key === "Enter" && !(event.target instanceof HTMLButtonElement) && view.enter) {
        event.preventDefault();
        act(view.enter);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [view.enter]);

  return (
    <div class="system-window update" ref={content} style={{ width: `${view.width}px` }}>
      <img class="system-icon" src="/icon.png" alt="" width={64} height={64} draggable={false} />
      <div class="system-body">
        <h1 class="system-title">{view.title}</h1>
        {view.line && <p class="system-line">{view.line}</p>}
        {error && !state && (
          <p class="system-error" role="alert">
            {error}
          </p>
        )}
        {view.progress !== "none" && (
          <progress
            class="system-progress"
            max={100}
            value={typeof view.progress === "number" ? view.progress : undefined}
          />
        )}
        {view.amount && <p class="system-amount">{view.amount}</p>}
        {view.notes && state?.notes && (
          <div class="system-notes">
            <div class="system-notes-title">Release Notes</div>
            <pre tabIndex={0}>{state.notes}</pre>
          </div>
        )}
        {view.autoCheck && (
          <label class="system-check">
            <input
              type="checkbox"
              checked={auto}
              onChange={(event) => void setAuto(event.currentTarget.checked).catch(() => undefined)}
            />
            Automatically check for updates
          </label>
        )}
        {view.busyNote && <p class="system-amount">{view.busyNote}</p>}
        <div class="system-buttons">
          {view.buttons.map((button) => (
            <button
              key={button.label}
              type="button"
              class={button.primary ? "button primary" : "button"}
              disabled={button.disabled}
              onClick={() => act(button.action)}
            >
              {button.label}
            </button>
          ))}
        </div>
      </div>
    </div>
  );
}
