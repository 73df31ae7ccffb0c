// What can be captured right now: devices, displays and windows, and the privacy answers; reloaded
// whenever the window gains focus, and retried while the screen service is not reachable.
import { useCallback, useEffect, useRef, useState } from "preact/hooks";

import { capture, isNativeError, permissions } from "../runtime/os";
import { readDeviceLists, type DeviceLists } from "./devices";
import type { CaptureTarget } from "./targets";

export const RETRY_MS = 5_000;

export type TargetStatus = "loading" | "ready" | "failed" | "unavailable";

export interface Permissions {
  screen: string;
  camera: string;
  microphone: string;
}

export interface Sources {
  devices: DeviceLists | null;
  targets: CaptureTarget[];
  status: TargetStatus;
  permissions: Permissions | null;
  /** A failure of kind `unsupported`, as a sentence. */
  unsupported: string | null;
  reload(): void;
}

export function sentence(text: string): string {
  const first = text.charAt(0).toUpperCase() + text.slice(1);
  return /[.!?]$/.test(first) ? first : `${first}.`;
}

export function useSources(includeOwnWindows: boolean): Sources {
  const [devices, setDevices] = useState<DeviceLists | null>(null);
  const [targets, setTargets] = useState<CaptureTarget[]>([]);
  const [status, setStatus] = useState<TargetStatus>("loading");
  const [perms, setPerms] = useState<Permissions | null>(null);
  const [unsupported, setUnsupported] = useState<string | null>(null);
  const retry = useRef<ReturnType<typeof setTimeout> | null>(null);
  const own = useRef(includeOwnWindows);
  own.current = includeOwnWindows;

  // One reading at a time: the window's first focus and a preference read arrive while the first
  // reading runs, and readings side by side only slow each other down. A request during a reading
  // asks for one more after it, so nothing that changed meanwhile is missed.
  const reading = useRef<Promise<void> | null>(null);
  const readAgain = useRef(false);
  const load = useCallback((): Promise<void> => {
    if (reading.current) {
      readAgain.current = true;
      return reading.current;
    }
    const run = (async () => {
      try {
        await readOnce();
      } finally {
        reading.current = null;
      }
      if (readAgain.current) {
        readAgain.current = false;
        await load();
      }
    })();
    reading.current = run;
    return run;
  }, []);

  const readOnce = async () => {
    if (retry.current) clearTimeout(retry.current);
    retry.current = null;
    capture.devices().then(
      (answer) => setDevices(readDeviceLists(answer)),
      () => setDevices({ microphones: [], cameras: [] }),
    );
    // Asked side by side with the privacy answers, so the first listing waits for one round trip, not
    // two; what it found is used only where the screen may be captured.
    const listing = capture.targets(own.current);
    listing.catch(() => undefined);
    let granted: boolean;
    try {
      const answer = (await permissions.status()) as Permissions;
      setPerms(answer);
      granted = answer?.screen === "granted";
    } catch {
      granted = true;
    }
    if (!granted) return setStatus("failed");
    try {
      const answer = await listing;
      setTargets(Array.isArray(answer) ? (answer as CaptureTarget[]) : []);
      setUnsupported(null);
      setStatus("ready");
    } catch (failure) {
      if (isNativeError(failure) && failure.kind === "service") {
        setStatus("unavailable");
        retry.current = setTimeout(() => void load(), RETRY_MS);
        return;
      }
      if (isNativeError(failure) && failure.kind === "unsupported") setUnsupported(sentence(failure.message));
      setStatus("failed");
    }
  };

  useEffect(() => {
    void load();
    const onFocus = () => void load();
    window.addEventListener("focus", onFocus);
    return () => {
      window.removeEventListener("focus", onFocus);
      if (retry.current) clearTimeout(retry.current);
    };
  }, [load, includeOwnWindows]);

  return { devices, targets, status, permissions: perms, unsupported, reload: () => void load() };
}
