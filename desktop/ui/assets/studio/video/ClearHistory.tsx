// "Clear edit history": forgets the undo and redo steps after the person confirms; the edits stay.
import { useState } from "preact/hooks";

import { clearHistoryButtonTitle, CLEAR_HISTORY_TEXT, CLEAR_HISTORY_TITLE, type History } from "./history";

export const CLEAR_HISTORY = "Clear edit history";

export function ClearHistory({ history, clear }: { history: History; clear: () => void }) {
  const [asking, setAsking] = useState(false);
  const steps = history.past.length + history.future.length;
  return (
    <>
      <button
        type="button"
        title={clearHistoryButtonTitle(history)}
        aria-description={clearHistoryButtonTitle(history)}
        disabled={steps === 0}
        onClick={() => setAsking(true)}
      >
        {CLEAR_HISTORY}
      </button>
      {asking && (
        <div
          class="video-confirm"
          role="alertdialog"
          aria-label={CLEAR_HISTORY_TITLE}
          onKeyDown={(event) => {
            if (event.key !== "Escape") return;
            event.stopPropagation();
            setAsking(false);
          }}
        >
          <h2>{CLEAR_HISTORY_TITLE}</h2>
          <p>{CLEAR_HISTORY_TEXT}</p>
          <div class="video-confirm-buttons">
            <button type="button" onClick={() => setAsking(false)}>
              Cancel
            </button>
            <button
              type="button"
              autoFocus
              onClick={() => {
                clear();
                setAsking(false);
              }}
            >
              Clear
            </button>
          </div>
        </div>
      )}
    </>
  );
}
