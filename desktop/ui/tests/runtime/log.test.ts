import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { formatLine, formatValue, isSecretKey, locationFromStack, pageTag, redactText } from "../../assets/runtime/log";
import { installFakeShell, removeFakeShell, type FakeShell } from "./fakeShell";

describe("formatting", () => {
  const circular: Record<string, unknown> = { name: "loop" };
  circular.self = circular;

  it.each([
    ["a string stays as it is", "x", "x"],
    ["an object becomes its JSON text", { a: 1 }, '{"a":1}'],
    ["a number", 5, "5"],
    ["undefined has no JSON text", undefined, "undefined"],
    ["a circular value takes its plain form", circular, "[object Object]"],
  ])("%s", (_name, value, text) => {
    expect(formatValue(value)).toBe(text);
  });

  it("an error gives name, message and stack", () => {
    const error = new TypeError("bad");
    error.stack = "TypeError: bad\n    at f (x.js:1:2)";
    expect(formatValue(error)).toBe("TypeError: bad\nTypeError: bad\n    at f (x.js:1:2)");
    const bare = new RangeError("far");
    bare.stack = undefined;
    expect(formatValue(bare)).toBe("RangeError: far");
  });

  it("the home window's line for console.error('x', {a: 1})", () => {
    const tag = pageTag({ pathname: "/windows/home.html", search: "" });
    expect(formatLine(tag, ["x", { a: 1 }])).toBe('[/windows/home.html] x {"a":1}');
    expect(pageTag({ pathname: "/index.html", search: "?id=rec-1" })).toBe("/index.html?id=rec-1");
  });

  it("replaces values under secret keys before the line is formatted", () => {
    const line = formatValue({
      access_token: "ya29.abc",
      refreshToken: "r",
      appSecret: "s",
      password: "p",
      headers: { Authorization: "Bearer x" },
      code: "4/0Ab",
      authCode: "c",
      statusCode: 401,
      name: "clip",
      nested: [{ client_secret: "cs" }],
    });
    expect(line).not.toMatch(/ya29|Bearer|4\/0Ab|"r"|"s"|"p"|"c"|"cs"/);
    expect(JSON.parse(line)).toStrictEqual({
      access_token: "[redacted]",
      refreshToken: "[redacted]",
      appSecret: "[redacted]",
      password: "[redacted]",
      headers: { Authorization: "[redacted]" },
      code: "[redacted]",
      authCode: "[redacted]",
      statusCode: 401,
      name: "clip",
      nested: [{ client_secret: "[redacted]" }],
    });
  });

  it.each([
    ["token", true],
    ["id_token", true],
    ["x-api-key", true],
    ["errorCode", false],
    ["keyCode", false],
    ["codec", false],
    ["tokenizer", true],
    ["label", false],
  ])("isSecretKey(%s) is %s", (key, secret) => {
    expect(isSecretKey(key)).toBe(secret);
  });
});

// The same table as the native log's (common/log/tests/redact_test.cpp): both sides redact alike.
describe("secrets inside texts", () => {
  it.each([
    [
      "a code in a redirect's query",
      "shell: navigation refused: https://accounts.example/cb?state=s1&code=4/0Ab-xyz&scope=email",
      "shell: navigation refused: https://accounts.example/cb?state=s1&code=[redacted]&scope=email",
    ],
    [
      "tokens in a fragment",
      "https://app.example/#access_token=ya29.a0&expires_in=3599",
      "https://app.example/#access_token=[redacted]&expires_in=3599",
    ],
    [
      "a refresh form body",
      "grant_type=refresh_token&refresh_token=1//0g&client_id=abc&client_secret=GOCSPX-1",
      "grant_type=refresh_token&refresh_token=[redacted]&client_id=abc&client_secret=[redacted]",
    ],
    [
      "an answer's JSON text",
      'publish: answered 200: {"access_token":"ya29.x","expires_in":3599,"refresh_token":"1//0g"}',
      'publish: answered 200: {"access_token":"[redacted]","expires_in":3599,"refresh_token":"[redacted]"}',
    ],
    [
      "JSON with spaces, a code and a harmless code",
      '{"code": "4/0Ab", "status_code": 401}',
      '{"code": "[redacted]", "status_code": 401}',
    ],
    // A number under a code's name is an error code; a grant never is, and a token stays secret.
    [
      "a Graph error",
      'answered 400: {"error":{"message":"x","code":190,"error_subcode":460,"fbtrace_id":"A"}}',
      'answered 400: {"error":{"message":"x","code":190,"error_subcode":460,"fbtrace_id":"A"}}',
    ],
    [
      "a number under a token's name",
      '{"token": 1234, "authCode": -1.5e3, "code": 12a}',
      '{"token": [redacted], "authCode": -1.5e3, "code": [redacted]}',
    ],
    [
      "an escaped Graph error",
      '{"body":"{\\"code\\":4,\\"auth_code\\":\\"x\\"}"}',
      '{"body":"{\\"code\\":4,\\"auth_code\\":\\"[redacted]\\"}"}',
    ],
    [
      "an escaped quote inside the value",
      '{"password":"a\\"b","name":"clip"}',
      '{"password":"[redacted]","name":"clip"}',
    ],
    [
      "JSON text inside a JSON string",
      '{"body":"{\\"refresh_token\\":\\"1//0g\\",\\"ok\\":true}"}',
      '{"body":"{\\"refresh_token\\":\\"[redacted]\\",\\"ok\\":true}"}',
    ],
    [
      "an authorisation header",
      "upload failed: Authorization: Bearer ya29.abc",
      "upload failed: Authorization: [redacted]",
    ],
    [
      "a cookie header up to the end of its line",
      "Cookie: sid=1; other=2\nAccept: */*",
      "Cookie: [redacted]\nAccept: */*",
    ],
    ["a bearer token in an error text", "token refused (Bearer ya29.abc)", "token refused (Bearer [redacted])"],
    [
      "a URL's password",
      "fetch https://me:hunter2@example.com/x failed",
      "fetch https://me:[redacted]@example.com/x failed",
    ],
    [
      "a page's address in its line's tag",
      "[/windows/settings.html?code=4/0Ab] signed in",
      "[/windows/settings.html?code=[redacted]] signed in",
    ],
    [
      "an error message carrying a URL",
      "oauth: request to https://oauth2.example/token?code=abc failed: timed out",
      "oauth: request to https://oauth2.example/token?code=[redacted] failed: timed out",
    ],
  ])("%s", (_name, text, logged) => {
    expect(redactText(text)).toBe(logged);
  });

  it.each([
    "store: index unreadable (eof); starting empty",
    "status_code=500 errorCode=7 keyCode=13 codec=h264 key=vestrolux_theme",
    "https://example.com:8443/path?page=2&state=abc#top",
    '{"token":null,"name":"clip","kind":"recording"}',
    "time: 12:30, authorization pending",
    '[webview][ERROR] [/windows/home.html] x {"a":1}',
    "code= and token= with no value",
    "",
  ])("leaves %j as it is", (text) => {
    expect(redactText(text)).toBe(text);
  });

  it("reads the same when redacted twice", () => {
    for (const text of ["https://x/cb?code=abc]", '{"code": 1}', "Bearer t]", "[a?token=t]"]) {
      const once = redactText(text);
      expect(redactText(once)).toBe(once);
    }
  });

  it("redacts strings, error messages and strings inside values before the line is formatted", () => {
    expect(formatValue("https://x/cb?code=abc")).toBe("https://x/cb?code=[redacted]");
    const error = new Error("refresh failed: refresh_token=1//0g");
    error.stack = undefined;
    expect(formatValue(error)).toBe("Error: refresh failed: refresh_token=[redacted]");
    expect(formatValue({ url: "https://x/#access_token=t", body: '{"code":"c"}' })).toBe(
      '{"url":"https://x/#access_token=[redacted]","body":"{\\"code\\":\\"[redacted]\\"}"}',
    );
  });
});

describe("location from the stack", () => {
  it.each([
    [
      "the first engine's form with a named frame",
      "Error\n    at writeLog (a.js:1:1)\n    at console.error (a.js:2:2)\n    at onClick (vestrolux://localhost/assets/home.js:10:5)",
      "onClick@vestrolux://localhost/assets/home.js:10:5",
    ],
    [
      "the first engine's form with a bare frame",
      "Error\n    at writeLog (a.js:1:1)\n    at b (a.js:2:2)\n    at vestrolux://localhost/assets/home.js:3:4",
      "<anonymous>@vestrolux://localhost/assets/home.js:3:4",
    ],
    ["the first engine's form, too short", "Error\n    at a (a.js:1:1)", undefined],
    ["the first engine's form, unknown frame", "Error\n a\n b\n   something else  ", undefined],
    [
      "the second engine's form drops nameless and native frames",
      "writeLog@vestrolux://localhost/a.js:1:2\n@vestrolux://localhost/a.js:5:1\nforEach@[native code]\nerror@vestrolux://localhost/a.js:3:4\nonClick@vestrolux://localhost/home.js:9:8\nglobal code@vestrolux://localhost/home.js:1:1",
      "onClick@vestrolux://localhost/home.js:9:8",
    ],
    ["the second engine's form, too short", "a@x.js:1:1\nb@x.js:2:2", undefined],
    ["no stack", undefined, undefined],
  ])("%s", (_name, stack, location) => {
    expect(locationFromStack(stack)).toBe(location);
  });
});

describe("forwarding", () => {
  let shell: FakeShell;
  let log: typeof import("../../assets/runtime/log");
  const kept = { error: console.error, warn: console.warn };

  beforeEach(async () => {
    vi.resetModules();
    shell = installFakeShell("home");
    console.error = vi.fn();
    console.warn = vi.fn();
    log = await import("../../assets/runtime/log");
  });
  afterEach(() => {
    Object.assign(console, kept);
    removeFakeShell();
  });

  const records = () =>
    shell.requests
      .filter((r) => r.path === "shell/log/write")
      .map((r) => r.json() as { level: number; message: string });

  it("writes console errors at Error and warnings at Warn, once even when installed twice, after the console's own output", async () => {
    const ownError = console.error;
    log.installLogForwarding();
    log.installLogForwarding();
    console.error("x", { a: 1 });
    console.warn("careful");
    console.log("not forwarded");
    await vi.waitFor(() => expect(records()).toHaveLength(2));
    expect(ownError).toHaveBeenCalledWith("x", { a: 1 });
    const tag = location.pathname + location.search;
    expect(records()).toStrictEqual([
      expect.objectContaining({ level: 5, message: `[${tag}] x {"a":1}` }),
      expect.objectContaining({ level: 4, message: `[${tag}] careful` }),
    ]);
  });

  it("writes uncaught errors and unhandled rejections", async () => {
    log.installLogForwarding();
    const error = new Error("kaput");
    error.stack = "Error: kaput\n    at f (x.js:1:1)";
    window.dispatchEvent(new ErrorEvent("error", { error, message: "kaput" }));
    window.dispatchEvent(new ErrorEvent("error", { message: "Script error." }));
    const rejection = new Event("unhandledrejection") as Event & { reason: unknown };
    rejection.reason = { token: "t0p", why: "no" };
    window.dispatchEvent(rejection);
    // Window listeners of earlier tests' module copies stay attached to the one window, so compare
    // the distinct lines.
    const lines = () => [...new Set(records().map((r) => r.message))];
    await vi.waitFor(() => expect(lines()).toHaveLength(3));
    const tag = location.pathname + location.search;
    expect(lines()).toStrictEqual([
      `[${tag}] uncaught: Error: kaput\nError: kaput\n    at f (x.js:1:1)`,
      `[${tag}] uncaught: Script error.`,
      `[${tag}] unhandled rejection: {"token":"[redacted]","why":"no"}`,
    ]);
  });

  it("replaces secrets in every line it sends, the page's own address included", async () => {
    log.writeLog(log.LogLevel.Warn, "[/windows/settings.html?code=4/0Ab] signed in with Authorization: Bearer t0k");
    await vi.waitFor(() => expect(records()).toHaveLength(1));
    expect(records()[0].message).toBe(
      "[/windows/settings.html?code=[redacted]] signed in with Authorization: [redacted]",
    );
  });

  it("never throws when the shell refuses the record", async () => {
    shell.route(() => new Response("not granted", { status: 400, headers: { "content-type": "text/plain" } }));
    log.installLogForwarding();
    expect(() => console.error("x")).not.toThrow();
    await vi.waitFor(() => expect(records()).toHaveLength(1));
  });
});
