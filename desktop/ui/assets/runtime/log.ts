// Forwards the page's warnings, errors and uncaught failures to the program's log. Nobody sees a
// page's console, so this is where a page's trouble becomes visible. Each line starts with the page's
// path and query in square brackets, so the log tells which window wrote it.
import { inDesktopApp, shellOp } from "./transport";

export const LogLevel = { Trace: 1, Debug: 2, Info: 3, Warn: 4, Error: 5 } as const;
export type LogLevelNumber = (typeof LogLevel)[keyof typeof LogLevel];

export interface LogRecord {
  level: LogLevelNumber;
  message: string;
  location?: string;
}

export const REDACTED = "[redacted]";

// Values under these keys never reach the log: tokens, secrets, passwords, authorisation and codes.
const SECRET_KEY =
  /token|secret|password|passwd|passphrase|authori[sz]ation|credential|api[-_]?key|cookie|^code$|[-_]code$|[a-z]Code$/i;
// Codes that say what happened rather than grant anything.
const HARMLESS_CODE = /^(status|error|exit|key|char|country|language|lang|locale|http|response|return)[-_]?code$/i;

export function isSecretKey(key: string): boolean {
  return SECRET_KEY.test(key) && !HARMLESS_CODE.test(key);
}

function redactingReplacer(): (this: unknown, key: string, value: unknown) => unknown {
  return function (key, value) {
    if (key !== "" && isSecretKey(key) && value !== undefined && value !== null) return REDACTED;
    return value;
  };
}

/** One value as it appears in a log line. */
export function formatValue(value: unknown): string {
  if (value instanceof Error) {
    const head = `${value.name}: ${value.message}`;
    return value.stack ? `${head}\n${value.stack}` : head;
  }
  if (typeof value === "string") return value;
  try {
    const json = JSON.stringify(value, redactingReplacer());
    if (json !== undefined) return json;
  } catch {
    // circular or not serialisable: fall through to the plain form
  }
  return String(value);
}

export function formatLine(tag: string, values: unknown[]): string {
  return `[${tag}] ${values.map(formatValue).join(" ")}`;
}

/** The page's path and query, e.g. "/windows/home.html?x=1". */
export function pageTag(where: Pick<Location, "pathname" | "search"> = location): string {
  return where.pathname + where.search;
}

const V8_NAMED = /^at (.+) \((.+):(\d+):(\d+)\)$/;
const V8_BARE = /^at (.+):(\d+):(\d+)$/;

/** The place a log record came from, read from a stack text of either engine's form. */
export function locationFromStack(stack: string | undefined): string | undefined {
  if (!stack) return undefined;
  const lines = stack.split("\n");
  if (stack.startsWith("Error")) {
    const frame = lines[3]?.trim();
    if (!frame) return undefined;
    const named = V8_NAMED.exec(frame);
    if (named) return `${named[1]}@${named[2]}:${named[3]}:${named[4]}`;
    const bare = V8_BARE.exec(frame);
    if (bare) return `<anonymous>@${bare[1]}:${bare[2]}:${bare[3]}`;
    return undefined;
  }
  const frames = lines
    .map((line) => line.trim())
    .filter((line) => line !== "")
    .map((line) => {
      const at = line.indexOf("@");
      return at < 0 ? { name: line, place: "" } : { name: line.slice(0, at), place: line.slice(at + 1) };
    })
    .filter((frame) => frame.name !== "" && frame.place !== "[native code]");
  const frame = frames[2];
  if (!frame) return undefined;
  return [frame.name, frame.place].filter((part) => part !== "").join("@");
}

/** Sends one record to the program's log; never throws and never retries. */
export function writeLog(level: LogLevelNumber, message: string): void {
  if (!inDesktopApp()) return;
  const record: LogRecord = { level, message };
  const location = locationFromStack(new Error().stack);
  if (location !== undefined) record.location = location;
  try {
    shellOp("log:write", { ...record }).catch(() => undefined);
  } catch {
    // forwarding must never disturb the page
  }
}

let installed = false;

/** Installs the forwarding once per page; a second call does nothing. */
export function installLogForwarding(): void {
  if (installed) return;
  installed = true;
  const keptError = console.error.bind(console);
  const keptWarn = console.warn.bind(console);
  console.error = (...values: unknown[]) => {
    keptError(...values);
    writeLog(LogLevel.Error, formatLine(pageTag(), values));
  };
  console.warn = (...values: unknown[]) => {
    keptWarn(...values);
    writeLog(LogLevel.Warn, formatLine(pageTag(), values));
  };
  window.addEventListener("error", (event: ErrorEvent) => {
    const what = event.error != null ? formatValue(event.error) : event.message;
    writeLog(LogLevel.Error, `[${pageTag()}] uncaught: ${what}`);
  });
  window.addEventListener("unhandledrejection", (event: PromiseRejectionEvent) => {
    writeLog(LogLevel.Error, `[${pageTag()}] unhandled rejection: ${formatValue(event.reason)}`);
  });
}
