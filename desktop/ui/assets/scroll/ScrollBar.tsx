// The bar beside a running scrolling capture: how tall the picture is, what to do next, Auto-Scroll,
// Cancel and Done. Done keeps the picture (and closes the bar); Cancel, Esc or the core's
// `scroll://escape` drop it.
import { useEffect, useRef, useState } from "preact/hooks";

import { folderText } from "../capture/outcomes";
import { finishScrollingCapture, parseScrollChromeQuery } from "../capture/startCapture";
import { permissions, scrollCapture, windows } from "../runtime/os";
import { startDragging } from "../views/drag";
import { autoOn, barButtons, initialBar, statusLine, withProgress, type BarState } from "./bar";
import { grouped, readProgress } from "./progress";

export function ScrollBar({ search, now = () => Date.now() }: { search: string; now?: () => number }) {
  const { label, area } = parseScrollChromeQuery(search);
  const [state, setState] = useState<BarState>(initialBar);
  const current = useRef(state);
  current.current = state;
  const update = (change: (s: BarState) => BarState) =>
    setState((s) => {
      const next = change(s);
      current.current = next;
      return next;
    });
  const switching = useRef(false);
  const ended = useRef(false);
  // The "lost" warning fades by itself after a while: the line is drawn again then.
  const [, setTick] = useState(0);

  useEffect(() => {
    const offProgress = scrollCapture.onProgress((payload) => {
      const progress = readProgress(payload);
      if (!progress) return;
      update((s) => {
        const next = withProgress(s, progress, now());
        return switching.current ? next : { ...next, override: null };
      });
    });
    const offEscape = scrollCapture.onEscape(() => void cancelRef.current());
    return () => {
      void offProgress.then((off) => off());
      void offEscape.then((off) => off());
    };
  }, []);

  useEffect(() => {
    if (state.lostAt === null) return;
    const timer = setTimeout(() => setTick((t) => t + 1), Math.max(0, state.lostAt + 3_000 - now()) + 20);
    return () => clearTimeout(timer);
  }, [state.lostAt]);

  const done = async () => {
    if (current.current.busy !== null || ended.current) return;
    update((s) => ({ ...s, busy: "saving", error: null }));
    const outcome = await finishScrollingCapture(label);
    if (outcome.outcome === "done") {
      ended.current = true;
      return;
    }
    const error =
      outcome.outcome === "folder"
        ? folderText(outcome.path, "Nothing was kept.")
        : outcome.outcome === "failed"
          ? outcome.error
          : "Nothing was captured.";
    update((s) => ({ ...s, busy: null, error }));
  };

  const cancel = async () => {
    if (ended.current || current.current.busy === "cancelling") return;
    ended.current = true;
    update((s) => ({ ...s, busy: "cancelling" }));
    await scrollCapture.cancel().catch(() => undefined);
    await windows.closeSelf().catch(() => undefined);
  };
  const cancelRef = useRef(cancel);
  cancelRef.current = cancel;
  const doneRef = useRef(done);
  doneRef.current = done;

  const switchAuto = async (on: boolean) => {
    switching.current = true;
    update((s) => ({ ...s, override: on, atBottom: false }));
    try {
      await scrollCapture.auto(on, on ? area : null);
      update((s) => ({ ...s, accessRequests: null }));
    } catch (failure) {
      const permission = (failure as { kind?: unknown } | null)?.kind === "permission";
      update((s) => ({ ...s, override: null, accessRequests: permission ? 0 : s.accessRequests }));
    } finally {
      switching.current = false;
    }
  };

  // Reaching for Cancel or Done takes the page back from Auto-Scroll.
  const takeOver = () => {
    if (!autoOn(current.current)) return;
    update((s) => ({ ...s, override: false }));
    void scrollCapture.auto(false, null).catch(() => update((s) => ({ ...s, override: null })));
  };

  const allow = async () => {
    const asked = current.current.accessRequests ?? 0;
    update((s) => ({ ...s, accessRequests: asked + 1 }));
    if (asked === 0) await permissions.requestAccessibility().catch(() => undefined);
    else await permissions.openSettings("accessibility").catch(() => undefined);
  };

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.preventDefault();
        void cancelRef.current();
      } else if (event.key === "Enter") {
        event.preventDefault();
        // After a failed Done, Enter tries again; a capture that stopped has nothing to keep.
        if (!current.current.progress?.error) void doneRef.current();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const line = statusLine(state, now());
  const buttons = barButtons(state, area !== null);
  const on = autoOn(state);
  const showHeight = line.tone !== "error";
  return (
    <div class="scroll-bar select-none" onMouseDown={startDragging}>
      {showHeight && (
        <span class="scroll-height" aria-label="Picture height">
          {state.progress ? `${grouped(state.progress.height)} px` : "—"}
        </span>
      )}
      <span class={`scroll-status ${line.tone}`} role={line.tone === "plain" ? "status" : "alert"}>
        {line.text}
      </span>
      {buttons.allow && (
        <a href="#" class="scroll-allow" onClick={(e) => (e.preventDefault(), void allow())}>
          Allow…
        </a>
      )}
      {buttons.closeOnly ? (
        <button type="button" class="scroll-button" onClick={() => void cancel()}>
          Close
        </button>
      ) : (
        <>
          {buttons.autoScroll.shown && (
            <button
              type="button"
              class={on ? "scroll-button on" : "scroll-button"}
              disabled={buttons.autoScroll.disabled}
              aria-pressed={on}
              onClick={() => void switchAuto(!on)}
            >
              {buttons.autoScroll.label}
            </button>
          )}
          <button type="button" class="scroll-button" onMouseEnter={takeOver} onClick={() => void cancel()}>
            Cancel
          </button>
          <button
            type="button"
            class="scroll-button accent"
            disabled={state.busy !== null}
            onMouseEnter={takeOver}
            onClick={() => void done()}
          >
            Done
          </button>
        </>
      )}
    </div>
  );
}
