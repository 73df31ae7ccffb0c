import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { formatLine, formatValue, isSecretKey, locationFromStack, pageTag } from "../../assets/runtime/log";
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

  const records = () => shell.requests.filter((r) => r.path === "shell/log/write").map((r) => r.json() as { level: number; message: string });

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

  it("never throws when the shell refuses the record", async () => {
    shell.route(() => new Response("not granted", { status: 400, headers: { "content-type": "text/plain" } }));
    log.installLogForwarding();
    expect(() => console.error("x")).not.toThrow();
    await vi.waitFor(() => expect(records()).toHaveLength(1));
  });
});
