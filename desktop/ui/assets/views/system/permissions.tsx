// The device permission window: asks the webview for the microphone and camera, says how it went and
// closes; a refusal offers the system's settings.
import { useEffect, useState } from "preact/hooks";

import { permissions, windows } from "../../runtime/os";
import { useTheme } from "../../runtime/useTheme";

export type Device = "microphone" | "camera";
export const ASK_LIMIT_MS = 60_000;
export const CLOSE_GRANTED_MS = 700;
export const CLOSE_DENIED_MS = 1_600;

/** The devices of `for=`: microphone and camera in the listed order, others dropped, none → microphone. */
export function devicesOf(search: string): Device[] {
  const listed = (new URLSearchParams(search).get("for") ?? "").split(",").map((d) => d.trim());
  const devices = listed.filter(
    (d, at): d is Device => (d === "microphone" || d === "camera") && listed.indexOf(d) === at,
  );
  return devices.length > 0 ? devices : ["microphone"];
}

export const devicesText = (devices: Device[]) => devices.join(" and ");

export interface DeviceAccess {
  /** True when the webview already reports the device as granted. */
  granted(device: Device): Promise<boolean>;
  /** Asks for the devices; resolves when they were given (the tracks are stopped at once). */
  request(devices: Device[]): Promise<void>;
}

export const webviewAccess: DeviceAccess = {
  async granted(device) {
    try {
      const status = await navigator.permissions.query({ name: device });
      return status.state === "granted";
    } catch {
      return false;
    }
  },
  async request(devices) {
    const stream = await navigator.mediaDevices.getUserMedia({
      audio: devices.includes("microphone"),
      video: devices.includes("camera"),
    });
    stream.getTracks().forEach((track) => track.stop());
  },
};

type Phase = "asking" | "granted" | "denied";

function withLimit(promise: Promise<void>, ms: number): Promise<void> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("no answer")), ms);
    promise.then(
      () => {
        clearTimeout(timer);
        resolve();
      },
      (error: unknown) => {
        clearTimeout(timer);
        reject(error instanceof Error ? error : new Error(String(error)));
      },
    );
  });
}

export function PermissionsWindow({ search, access = webviewAccess }: { search: string; access?: DeviceAccess }) {
  useTheme();
  const devices = devicesOf(search);
  const [phase, setPhase] = useState<Phase>("asking");
  const close = () => void windows.closeSelf().catch(() => undefined);

  useEffect(() => {
    let live = true;
    let timer: ReturnType<typeof setTimeout> | null = null;
    void (async () => {
      const already = await Promise.all(devices.map((device) => access.granted(device)));
      if (!live) return;
      if (already.every(Boolean)) return close();
      let outcome: Phase;
      try {
        await withLimit(access.request(devices), ASK_LIMIT_MS);
        outcome = "granted";
      } catch {
        outcome = "denied";
      }
      if (!live) return;
      setPhase(outcome);
      timer = setTimeout(close, outcome === "granted" ? CLOSE_GRANTED_MS : CLOSE_DENIED_MS);
    })();
    return () => {
      live = false;
      if (timer) clearTimeout(timer);
    };
  }, []);

  const text = devicesText(devices);
  const pane = devices.includes("camera") ? "camera" : "microphone";
  return (
    <div class="system-window permissions">
      {phase === "asking" && (
        <>
          <h1 class="system-title">Allow {text} access</h1>
          <p class="system-line">Audio and video are processed on this device and never uploaded.</p>
        </>
      )}
      {phase === "granted" && (
        <>
          <h1 class="system-title">Access enabled</h1>
          <p class="system-line">Returning to your recording…</p>
        </>
      )}
      {phase === "denied" && (
        <>
          <h1 class="system-title">Access to the {text} was blocked</h1>
          <p class="system-line">You can still record without the {text}.</p>
          <div class="system-buttons">
            <button
              type="button"
              class="button primary"
              onClick={() => void permissions.openSettings(pane).catch(() => undefined)}
            >
              Open Settings
            </button>
            <button type="button" class="button" onClick={close}>
              Continue without it
            </button>
          </div>
        </>
      )}
    </div>
  );
}
