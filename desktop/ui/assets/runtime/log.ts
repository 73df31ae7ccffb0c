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

const SECRET_WORD = /token|secret|password|passwd|passphrase|authori[sz]ation|credential|api[-_]?key|cookie/i;
// JSON's number form: what an error or status code is written as. An authorization code is always text.
const JSON_NUMBER = /^-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?$/;

export function isSecretKey(key: string): boolean {
  return SECRET_KEY.test(key) && !HARMLESS_CODE.test(key);
}

/**
 * Whether a member's value is a secret. Graph's {"code":190,"error_subcode":460} tell a lost grant from
 * a missing permission: a number under a code's name is an error code, never a grant.
 */
function isSecretMember(key: string, value: string | number): boolean {
  if (!isSecretKey(key)) return false;
  return SECRET_WORD.test(key) || !JSON_NUMBER.test(String(value));
}

// The forms a secret travels in inside a text; the native log applies the same rules to every line
// (common/log/redact.cpp). A name starts where the character before it cannot be part of a name; a
// value that is already "[redacted]" matches whole, so a line redacted twice reads the same.
const SECRET_HEADER =
  /(^|[^A-Za-z0-9_.-])(proxy-authorization|authorization|set-cookie|cookie|x-api-key)([ \t]*:[ \t]*)([^\r\n"\\]*[^\r\n"\\ \t])/gi;
const BEARER = /(^|[^A-Za-z0-9_.-])(bearer [ \t]*)(\[redacted\]|[^\s"\\,;)\]]+)/gi;
const JSON_MEMBER = /"([A-Za-z0-9_.-]+)"([ \t]*:[ \t]*)("(?:[^"\\]|\\.)*"|\[redacted\]|[^\s,}\]\\"]+)/g;
const ESCAPED_JSON_MEMBER = /\\"([A-Za-z0-9_.-]+)\\"([ \t]*:[ \t]*)(\\"(?:(?!\\").)*\\"|\[redacted\]|[^\s,}\]\\"]+)/g;
const PARAMETER = /(^|[^A-Za-z0-9_.-])([A-Za-z0-9_.-]+)=(\[redacted\]|[^\s&#"'\\<>,;)\]]+)/g;
const URL_PASSWORD = /(:\/\/[^\s/@"?#:]*:)([^\s/@"?#]+)@/g;

function redactedMember(quote: string) {
  return (whole: string, name: string, separator: string, value: string): string => {
    if (!isSecretMember(name, value) || value === "null") return whole;
    const redacted = value.startsWith(quote) ? `${quote}${REDACTED}${quote}` : REDACTED;
    return `${quote}${name}${quote}${separator}${redacted}`;
  };
}

/**
 * The text with the value replaced by "[redacted]" wherever a secret travels: `name=value` in URLs and
 * form bodies, `"name": value` in JSON text (also escaped inside a JSON string), the authorisation and
 * cookie headers, bearer tokens and a URL's password; for every secret name. Everything else stays.
 */
export function redactText(text: string): string {
  if (!/[=:]|earer/.test(text)) return text;
  return text
    .replace(
      SECRET_HEADER,
      (_whole, before: string, name: string, separator: string) => `${before}${name}${separator}${REDACTED}`,
    )
    .replace(BEARER, (_whole, before: string, word: string) => `${before}${word}${REDACTED}`)
    .replace(JSON_MEMBER, redactedMember('"'))
    .replace(ESCAPED_JSON_MEMBER, redactedMember('\\"'))
    .replace(PARAMETER, (whole, before: string, name: string) =>
      isSecretKey(name) ? `${before}${name}=${REDACTED}` : whole,
    )
    .replace(URL_PASSWORD, (_whole, head: string) => `${head}${REDACTED}@`);
}

function redactingReplacer(): (this: unknown, key: string, value: unknown) => unknown {
  return function (key, value) {
    if (key !== "" && value !== undefined && value !== null) {
      if (typeof value === "number" ? isSecretMember(key, value) : isSecretKey(key)) return REDACTED;
    }
    if (typeof value === "string") return redactText(value);
    return value;
  };
}

/** One value as it appears in a log line, with the secrets it carries replaced. */
export function formatValue(value: unknown): string {
  if (value instanceof Error) {
    const head = `${value.name}: ${value.message}`;
    return redactText(value.stack ? `${head}\n${value.stack}` : head);
  }
  if (typeof value === "string") return redactText(value);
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

/** Sends one record to the program's log, secrets replaced; never throws and never retries. */
export function writeLog(level: LogLevelNumber, message: string): void {
  if (!inDesktopApp()) return;
  // The last gate: the page's own address and any text a caller built itself pass here too.
  const record: LogRecord = { level, message: redactText(message) };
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
