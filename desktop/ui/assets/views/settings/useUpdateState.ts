// The update state as view state: the `update://state` events, and one read of `update_state` that is
// used only when no event came first. A failing read is shown as its message, never as a phase.
import { useEffect, useState } from "preact/hooks";

import { errorText, updates } from "../../runtime/os";

export interface UpdateState {
  phase: string;
  current?: string;
  version?: string | null;
  notes?: string | null;
  received?: number;
  total?: number | null;
  reason?: string | null;
  busy?: boolean;
  installOnRelaunch?: boolean;
}

export function readUpdateState(value: unknown): UpdateState | null {
  if (typeof value !== "object" || value === null) return null;
  const state = value as UpdateState;
  return typeof state.phase === "string" ? state : null;
}

export function useUpdateState() {
  const [state, setState] = useState<UpdateState | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    let evented = false;
    let stop: (() => void) | null = null;
    void updates
      .onState((payload) => {
        const next = readUpdateState(payload);
        if (!live || !next) return;
        evented = true;
        setState(next);
        setError(null);
      })
      .then((unlisten) => {
        if (live) stop = unlisten;
        else unlisten();
      })
      .catch(() => undefined);
    void updates
      .state()
      .then((answer) => {
        if (live && !evented) setState(readUpdateState(answer));
      })
      .catch((failure: unknown) => {
        if (live && !evented) setError(errorText(failure));
      });
    return () => {
      live = false;
      stop?.();
    };
  }, []);
  return { state, error, checkNow: () => updates.checkNow() };
}
