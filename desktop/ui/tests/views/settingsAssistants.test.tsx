import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import {
  ASSISTANTS,
  COPIED_MS,
  copyValue,
  kindOf,
  rowStatus,
  shellQuote,
} from "../../assets/views/settings/assistants";
import { SECTION_KEY, Settings } from "../../assets/views/settings/settings";
import { installFakeCore, removeFakeCore, type FakeCore } from "../capture/fakeCore";
import { all, click, maybe, one, settleView, show, unmount } from "./render";

const assistant = (kind: string) => ASSISTANTS.find((a) => a.kind === kind)!;

describe("assistant kinds and copied values", () => {
  it.each([
    ["codex-mcp-client", "codex"],
    ["claude-ai", "claude-desktop"],
    ["cursor", "cursor"],
    ["claude-code", "claude-code"],
    ["my-own-client", "other"],
  ])("%s belongs to %s", (id, kind) => expect(kindOf(id)).toBe(kind));

  it.each([
    ["/opt/vx/vestrolux-mcp", "'/opt/vx/vestrolux-mcp'"],
    ["/home/o'brien/vestrolux-mcp", "'/home/o'\\''brien/vestrolux-mcp'"],
    ["/a b/$HOME/`x`", "'/a b/$HOME/`x`'"],
  ])("%s is quoted for the shell as %s", (path, quoted) => expect(shellQuote(path)).toBe(quoted));

  it("a quoted path survives a real POSIX shell unchanged", async () => {
    const { execFileSync } = await import("node:child_process");
    const path = "/home/o'brien/it's $HOME/vestrolux-mcp";
    expect(execFileSync("sh", ["-c", `printf %s ${shellQuote(path)}`]).toString()).toBe(path);
  });

  it.each([
    ["claude-code", "claude mcp add -s user vestrolux '--' '/x/it'\\''s'"],
    ["codex", "codex mcp add vestrolux '--' '/x/it'\\''s'"],
    ["gemini-cli", "gemini mcp add --scope user vestrolux '/x/it'\\''s'"],
  ])("%s copies a command", (kind, value) => expect(copyValue(assistant(kind), "/x/it's")).toBe(value));

  it.each([
    ["claude-desktop", { mcpServers: { vestrolux: { command: "/x/it's", args: [] } } }],
    ["cursor", { mcpServers: { vestrolux: { type: "stdio", command: "/x/it's", args: [] } } }],
    ["vscode", { servers: { vestrolux: { type: "stdio", command: "/x/it's", args: [] } } }],
    ["zed", { context_servers: { vestrolux: { command: "/x/it's", args: [] } } }],
    ["other", { mcpServers: { vestrolux: { command: "/x/it's", args: [] } } }],
  ])("%s copies JSON with two-space indentation, the path unquoted", (kind, json) => {
    const value = copyValue(assistant(kind), "/x/it's");
    expect(JSON.parse(value)).toStrictEqual(json);
    expect(value).toBe(JSON.stringify(json, null, 2));
  });

  const lists = (over: Partial<Parameters<typeof rowStatus>[1]>) => ({
    enabled: true,
    showPreviews: true,
    clients: [],
    connections: [],
    ...over,
  });
  it.each([
    [
      "a connection of an allowed client",
      "codex",
      lists({
        clients: [{ id: "codex-mcp-client", name: "Codex" }],
        connections: [{ id: "codex-mcp-client", name: "Codex" }],
      }),
      "Connected",
    ],
    [
      "a connection not yet allowed",
      "codex",
      lists({ connections: [{ id: "codex-mcp-client", name: "Codex" }] }),
      "Connected · Approval required",
    ],
    [
      "allowed, not connected",
      "cursor",
      lists({ clients: [{ id: "cursor", name: "Cursor" }] }),
      "Allowed · Not connected",
    ],
    [
      "allowed while the bridge is off",
      "cursor",
      lists({ enabled: false, clients: [{ id: "cursor", name: "Cursor" }] }),
      "Allowed · AI is off",
    ],
    [
      "a connection while the bridge is off",
      "codex",
      lists({ enabled: false, connections: [{ id: "codex-mcp-client", name: "Codex" }] }),
      null,
    ],
    [
      "other assistants name themselves",
      "other",
      lists({ clients: [{ id: "x", name: "X" }], connections: [{ id: "x", name: "X" }] }),
      "Connected (X)",
    ],
  ])("%s", (_name, kind, state, text) => expect(rowStatus(kind as never, state).text).toBe(text));
});

let core: FakeCore;
let enabled: boolean;
beforeEach(() => {
  core = installFakeCore("settings", { [SECTION_KEY]: "ai-assistants" });
  enabled = false;
  core.on("ai_status", () => ({ version: 1, enabled, showPreviews: true }));
  core.on("ai_clients", () => [{ id: "claude-code", name: "claude-code" }]);
  core.on("ai_connections", () => [{ id: "codex-mcp-client", name: "codex-mcp-client" }]);
  core.on("ai_server_path", () => "/opt/vestrolux/vestrolux-mcp");
  core.on("ai_set_enabled", (args) => {
    enabled = args.enabled === true;
    return null;
  });
});
afterEach(() => {
  unmount();
  removeFakeCore();
  vi.useRealTimers();
});

async function open() {
  await show(<Settings />);
  await settleView(30);
}
const rowOf = (name: string) => one("group", name);

describe("the assistants section", () => {
  it("opening it marks the feature seen", async () => {
    await open();
    expect(core.store.get("vestrolux_ai_seen")).toBe(true);
  });

  it("with the bridge off, nothing reads Connected and the copy buttons are off", async () => {
    await open();
    expect(rowOf("Codex").textContent).not.toContain("Connected");
    expect(rowOf("Claude Code").textContent).toContain("Allowed · AI is off");
    for (const button of all("button", /^Copy (command|JSON)$/))
      expect((button as HTMLButtonElement).disabled).toBe(true);
  });

  it("turning it on reloads the lists: the Codex connection shows, awaiting approval", async () => {
    await open();
    await click(one("switch", "Allow AI assistants to use Vestrolux"));
    expect(core.called("ai_set_enabled")[0].args).toStrictEqual({ enabled: true });
    expect(rowOf("Codex").textContent).toContain("Connected · Approval required");
    expect(one("button", "Disconnect", rowOf("Codex"))).toBeTruthy();
    expect(one("button", "Revoke access", rowOf("Claude Code"))).toBeTruthy();
  });

  it("Copy command puts the quoted command on the clipboard and reads Copied for a while", async () => {
    enabled = true;
    vi.useFakeTimers({ shouldAdvanceTime: true });
    await open();
    await click(one("button", "Copy command", rowOf("Claude Code")));
    expect(core.shellBodies("clipboard:write_text")[0]).toStrictEqual({
      text: "claude mcp add -s user vestrolux '--' '/opt/vestrolux/vestrolux-mcp'",
    });
    expect(one("button", "Copied", rowOf("Claude Code"))).toBeTruthy();
    await vi.advanceTimersByTimeAsync(COPIED_MS + 100);
    await settleView();
    expect(maybe("button", "Copied")).toBeNull();
  });

  it("a change that fails says so and the switch shows the stored state", async () => {
    core.fail("ai_set_enabled", "io", "no");
    await open();
    await click(one("switch", "Allow AI assistants to use Vestrolux"));
    expect(one("alert").textContent).toBe(
      "Could not save this change. Try again. If it keeps happening, close Settings and reopen it.",
    );
    expect(one("switch", "Allow AI assistants to use Vestrolux").getAttribute("aria-checked")).toBe("false");
  });

  it.each([
    {
      kind: "unsupported",
      message: "No app on this computer installs Vestrolux's desktop extension. Use Copy JSON instead.",
      offered: false,
    },
    { kind: "io", message: "The bundle could not be written.", offered: true },
  ])(
    "a failed Install… ($kind) says why and is offered again only when it may work",
    async ({ kind, message, offered }) => {
      enabled = true;
      core.fail("ai_install_desktop", kind, message);
      await open();
      await click(one("button", "Install…", rowOf("Claude Desktop")));
      expect(one("alert", undefined, rowOf("Claude Desktop")).textContent).toBe(message);
      expect(all("button", "Install…", rowOf("Claude Desktop"))).toHaveLength(offered ? 1 : 0);
    },
  );

  it("an unknown server path explains itself and keeps copying off", async () => {
    enabled = true;
    core.fail("ai_server_path", "not_found", "missing");
    await open();
    expect(document.body.textContent).toContain(
      "Open the installed Vestrolux app to connect an assistant. Reinstall it if the server is missing.",
    );
    expect((one("button", "Copy JSON", rowOf("Cursor")) as HTMLButtonElement).disabled).toBe(true);
  });

  it("an answer older than the latest request is dropped", async () => {
    enabled = true;
    let release: (() => void) | null = null;
    let calls = 0;
    core.on("ai_connections", () => {
      calls += 1;
      if (calls === 2) return new Promise((resolve) => (release = () => resolve([{ id: "cursor", name: "Cursor" }])));
      return [];
    });
    await open();
    core.emit("ai://state", null);
    await settleView();
    core.emit("ai://state", null);
    await settleView();
    release!();
    await settleView();
    expect(rowOf("Cursor").textContent).not.toContain("Connected");
  });
});
