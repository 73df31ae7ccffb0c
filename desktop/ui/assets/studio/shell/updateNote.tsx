// The library header's note that an update is waiting, until the person dismisses it for this version.
import { useEffect, useState } from "preact/hooks";

import { kv } from "../../runtime/kv";
import type { UpdateState } from "../../views/settings/useUpdateState";

export const UPDATE_NOTE_KEY = "vestrolux_update_note_dismissed";
export const UPDATE_NOTE_TEXT = "An update to Vestrolux is available";

/** Phases in which a newer version is on offer. */
const OFFERING = ["available", "downloading", "ready", "waiting"];

/** The running version when an update is recommended for it, else null. */
export function recommendedFor(state: UpdateState | null): string | null {
  if (!state || !OFFERING.includes(state.phase)) return null;
  return typeof state.current === "string" && state.current !== "" ? state.current : null;
}

export function UpdateNote({ state, narrow = false }: { state: UpdateState | null; narrow?: boolean }) {
  const version = recommendedFor(state);
  const [dismissed, setDismissed] = useState<string | null | undefined>(undefined);
  useEffect(() => {
    let live = true;
    kv.local
      .get(UPDATE_NOTE_KEY)
      .then((stored) => {
        const value = stored[UPDATE_NOTE_KEY];
        if (live) setDismissed(typeof value === "string" ? value : null);
      })
      .catch(() => live && setDismissed(null));
    return () => {
      live = false;
    };
  }, []);
  if (version === null || dismissed === undefined || dismissed === version) return null;
  const dismiss = () => {
    setDismissed(version);
    void kv.local.set({ [UPDATE_NOTE_KEY]: version }).catch(() => undefined);
  };
  return (
    <div class="studio-update-note" title={narrow ? UPDATE_NOTE_TEXT : undefined}>
      <span>{narrow ? "Update" : UPDATE_NOTE_TEXT}</span>
      <button type="button" class="icon-button" aria-label="Dismiss the update note" onClick={dismiss}>
        ✕
      </button>
    </div>
  );
}
