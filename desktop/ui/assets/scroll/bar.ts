// The scrolling-capture bar's state and the rules of what it shows: its status line and its buttons.
import { isFull, type ScrollProgress } from "./progress";

export const LOST_WARNING_MS = 3_000;

export interface BarState {
  progress: ScrollProgress | null;
  /** When the last "lost" without an error came. */
  lostAt: number | null;
  /** Set by "end"; cleared by "added" and by switching Auto-Scroll. */
  atBottom: boolean;
  /** Auto-Scroll as the page asked for it while the switch is under way. */
  override: boolean | null;
  /** Presses of "Allow…" since Auto-Scroll was refused for permission; null before that. */
  accessRequests: number | null;
  busy: "saving" | "cancelling" | null;
  error: string | null;
}

export const initialBar: BarState = {
  progress: null,
  lostAt: null,
  atBottom: false,
  override: null,
  accessRequests: null,
  busy: null,
  error: null,
};

export function autoOn(state: BarState): boolean {
  return state.override ?? state.progress?.auto ?? false;
}

/** A progress report taken into the state. */
export function withProgress(state: BarState, progress: ScrollProgress, now: number): BarState {
  let { atBottom, lostAt } = state;
  if (progress.status === "end") atBottom = true;
  if (progress.status === "added") atBottom = false;
  if (progress.status === "lost" && progress.error === null) lostAt = now;
  return { ...state, progress, atBottom, lostAt };
}

export type Tone = "plain" | "warning" | "error";

export function statusLine(state: BarState, now: number): { text: string; tone: Tone } {
  if (state.busy === "saving") return { text: "Saving…", tone: "plain" };
  const on = autoOn(state);
  const p = state.progress;
  if (state.error) return { text: state.error, tone: "error" };
  if (state.accessRequests !== null && !on) return { text: "Needs Accessibility", tone: "warning" };
  if (p?.error) return { text: `Capture stopped: ${p.error}`, tone: "error" };
  if (isFull(p)) return { text: "Press Done to keep it", tone: "plain" };
  if (on && p?.away) return { text: "Paused — rest the pointer on the page to scroll", tone: "plain" };
  if (on) return { text: "Scrolling… scroll or click to take over", tone: "plain" };
  if (state.atBottom) return { text: "Reached the bottom of the page", tone: "plain" };
  if (state.lostAt !== null && now - state.lostAt < LOST_WARNING_MS)
    return { text: "Scroll slower — part was missed", tone: "warning" };
  return { text: "Scroll down, or let Vestrolux scroll", tone: "plain" };
}

export interface BarButtons {
  closeOnly: boolean;
  autoScroll: { shown: boolean; label: "Auto-Scroll" | "Pause"; disabled: boolean };
  allow: boolean;
}

export function barButtons(state: BarState, areaKnown: boolean): BarButtons {
  const on = autoOn(state);
  const closeOnly = Boolean(state.error || state.progress?.error);
  const shown = !isFull(state.progress) && (!state.atBottom || on) && areaKnown;
  return {
    closeOnly,
    autoScroll: { shown, label: on ? "Pause" : "Auto-Scroll", disabled: state.busy !== null },
    allow: !closeOnly && state.accessRequests !== null && !on,
  };
}
