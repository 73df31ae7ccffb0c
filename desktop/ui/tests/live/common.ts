// What the live fixture pages share: reporting checks to the program's log, where the driving script
// reads them, and waiting for a condition without fixed sleeps.
import { LogLevel, writeLog } from "../../assets/runtime/log";
import { once } from "../../assets/runtime/os";

export function report(name: string, ok: boolean, detail: unknown = null): void {
  writeLog(LogLevel.Info, `LIVE ${name} ${ok ? "ok" : `FAIL ${JSON.stringify(detail)}`}`);
}

/** Resolves once `condition` holds, checking every 20 ms; false after `limitMs`. */
export function waitFor(condition: () => boolean, limitMs = 10_000): Promise<boolean> {
  return new Promise((resolve) => {
    const started = Date.now();
    const check = () => {
      if (condition()) return resolve(true);
      if (Date.now() - started > limitMs) return resolve(false);
      setTimeout(check, 20);
    };
    check();
  });
}

export function accentNow(): string {
  return getComputedStyle(document.documentElement).getPropertyValue("--accent").trim();
}

/** The payload of the next delivery of `event`; listening starts at once. */
export function next<T = unknown>(event: string): Promise<T> {
  return new Promise((resolve) => void once<T>(event, (payload) => resolve(payload)));
}
