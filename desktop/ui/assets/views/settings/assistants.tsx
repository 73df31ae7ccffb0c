// AI Assistants: the bridge's switches, which assistants are connected or allowed, and for each
// supported assistant the command or configuration that registers the server with it.
import { useEffect, useRef, useState } from "preact/hooks";

import { kv } from "../../runtime/kv";
import { ai, errorText, isNativeError } from "../../runtime/os";
import { words } from "../../runtime/words";
import { ErrorLine, Group, Row, Switch } from "./controls";
import { copyText, openUrl } from "./shell";

export const AI_SEEN_KEY = "vestrolux_ai_seen";
export const COPIED_MS = 2_500;

export type Kind =
  | "claude-code"
  | "codex"
  | "claude-desktop"
  | "cursor"
  | "vscode"
  | "windsurf"
  | "gemini-cli"
  | "zed"
  | "jetbrains"
  | "cline"
  | "lm-studio"
  | "other";

type Form = "command" | "mcpServers" | "cursor" | "vscode" | "zed";

interface Assistant {
  kind: Kind;
  name: string;
  hint: string;
  form: Form;
  /** The command with P standing for the quoted server path. */
  command?: (quoted: string) => string;
  steps: [string, string];
  docs: string;
}

export const ASSISTANTS: readonly Assistant[] = [
  {
    kind: "claude-code",
    name: "Claude Code",
    hint: "Paste in Terminal, then reconnect the assistant.",
    form: "command",
    command: (p) => `claude mcp add -s user vestrolux '--' ${p}`,
    steps: [
      "Run the copied command in Terminal to add Vestrolux for your user.",
      "Open Claude Code, run /mcp and reconnect Vestrolux. Ask it to check Vestrolux’s status and approve the prompt here.",
    ],
    docs: "https://docs.anthropic.com/en/docs/claude-code/mcp",
  },
  {
    kind: "codex",
    name: "Codex",
    hint: "Desktop app, CLI and IDE extension — one shared configuration.",
    form: "command",
    command: (p) => `codex mcp add vestrolux '--' ${p}`,
    steps: [
      "Run the copied command in Terminal. Codex shares its MCP configuration across the CLI, desktop app and IDE extension.",
      "In the desktop app, open Settings → MCP servers and restart Vestrolux; in the CLI, check /mcp. Ask Codex to check Vestrolux’s status and approve the prompt here.",
    ],
    docs: "https://developers.openai.com/codex/mcp",
  },
  {
    kind: "claude-desktop",
    name: "Claude Desktop",
    hint: "Install the extension, or paste JSON into claude_desktop_config.json.",
    form: "mcpServers",
    steps: [
      "Click Install…, then review and install Vestrolux in Claude Desktop’s extension dialog.",
      "For manual setup, merge the copied JSON into claude_desktop_config.json from Settings → Developer → Edit Config, then restart Claude Desktop. Ask Claude to check Vestrolux’s status and approve the prompt here.",
    ],
    docs: "https://modelcontextprotocol.io/docs/develop/connect-local-servers",
  },
  {
    kind: "cursor",
    name: "Cursor",
    hint: "Add a custom stdio server in mcp.json.",
    form: "cursor",
    steps: [
      "Merge the copied JSON into ~/.cursor/mcp.json for all projects, or .cursor/mcp.json for this project.",
      "Open Customize in Cursor’s sidebar and enable Vestrolux. Ask Agent to check Vestrolux’s status and approve the prompt here.",
    ],
    docs: "https://docs.cursor.com/context/model-context-protocol",
  },
  {
    kind: "vscode",
    name: "VS Code",
    hint: "Run MCP: Open User Configuration and add this server.",
    form: "vscode",
    steps: [
      "Run MCP: Open User Configuration in VS Code’s Command Palette. Merge the copied servers object into that file and save.",
      "Run MCP: List Servers, select Vestrolux and start it. Use Agent chat to check Vestrolux’s status and approve the prompt here.",
    ],
    docs: "https://code.visualstudio.com/docs/copilot/chat/mcp-servers",
  },
  {
    kind: "windsurf",
    name: "Windsurf",
    hint: "Cascade → … Actions → Open MCP config file.",
    form: "mcpServers",
    steps: [
      "In Cascade, open the … Actions menu, then Open MCP config file in the MCPs section. Merge the copied mcpServers entry and save.",
      "Enable Vestrolux in that MCPs menu, then ask Cascade to check its status and approve the prompt here. Current documentation is under Devin Desktop.",
    ],
    docs: "https://docs.windsurf.com/windsurf/cascade/mcp",
  },
  {
    kind: "gemini-cli",
    name: "Gemini CLI",
    hint: "Paste in Terminal, then reconnect the assistant.",
    form: "command",
    command: (p) => `gemini mcp add --scope user vestrolux ${p}`,
    steps: [
      "Run the copied command in Terminal to add Vestrolux at user scope.",
      "Start Gemini CLI and run /mcp list to check the connection. Ask it to check Vestrolux’s status and approve the prompt here.",
    ],
    docs: "https://github.com/google-gemini/gemini-cli/blob/main/docs/tools/mcp-server.md",
  },
  {
    kind: "zed",
    name: "Zed",
    hint: "Add context_servers in Zed settings.",
    form: "zed",
    steps: [
      "Run zed: open settings file and merge the copied context_servers entry. You can also use Settings → AI → MCP Servers → Add Server → Add Local Server with the server path below.",
      "Check Vestrolux’s indicator in MCP Servers, then ask Zed Agent to check its status and approve the prompt here.",
    ],
    docs: "https://zed.dev/docs/ai/mcp",
  },
  {
    kind: "jetbrains",
    name: "JetBrains IDEs",
    hint: "Settings → Tools → AI Assistant → Model Context Protocol (MCP).",
    form: "mcpServers",
    steps: [
      "Open Settings → Tools → AI Assistant → Model Context Protocol (MCP), click Add and choose JSON configuration.",
      "Paste the copied JSON, apply the configuration and enable Vestrolux. Ask AI Assistant to check its status and approve the prompt here.",
    ],
    docs: "https://www.jetbrains.com/help/ai-assistant/mcp.html",
  },
  {
    kind: "cline",
    name: "Cline",
    hint: "MCP Servers → Configure MCP Servers.",
    form: "mcpServers",
    steps: [
      "Open Cline’s MCP Servers view, choose Configure MCP Servers and merge the copied mcpServers entry into cline_mcp_settings.json.",
      "Save the file and check Vestrolux in the server list. Ask Cline to check its status and approve the prompt here.",
    ],
    docs: "https://docs.cline.bot/mcp/configuring-mcp-servers",
  },
  {
    kind: "lm-studio",
    name: "LM Studio",
    hint: "Program → Install → Edit mcp.json.",
    form: "mcpServers",
    steps: [
      "In LM Studio’s right sidebar, open Program → Install → Edit mcp.json. Merge the copied mcpServers entry and save.",
      "Enable Vestrolux for your chat, ask the model to check its status and approve the prompt here. Use a model that supports tools.",
    ],
    docs: "https://lmstudio.ai/docs/app/mcp",
  },
  {
    kind: "other",
    name: "Other assistants",
    hint: "Use the server path below with any local stdio MCP client.",
    form: "mcpServers",
    steps: [
      "Add a local stdio MCP server in your assistant. Use the server path below as its command, with no arguments; merge the copied JSON if it accepts the mcpServers format.",
      "Restart that connection, ask your assistant to check Vestrolux’s status and approve the prompt here. Your client’s configuration format may differ.",
    ],
    docs: "https://modelcontextprotocol.io/docs/develop/connect-local-servers",
  },
];

const KINDS = new Set<string>(ASSISTANTS.map((a) => a.kind));

/** The assistant kind a connection's or client's id belongs to. */
export function kindOf(id: string): Kind {
  if (id === "codex-mcp-client") return "codex";
  if (id === "claude-ai") return "claude-desktop";
  return KINDS.has(id) ? (id as Kind) : "other";
}

/**
 * The path quoted for a POSIX shell: inside single quotes nothing is special but the quote itself,
 * which is closed, written escaped and opened again ('\'').
 */
export function shellQuote(path: string): string {
  return `'${path.replaceAll("'", `'\\''`)}'`;
}

/** What "Copy command" or "Copy JSON" puts on the clipboard for an assistant. */
export function copyValue(assistant: Assistant, path: string): string {
  if (assistant.form === "command" && assistant.command) return assistant.command(shellQuote(path));
  const server = { command: path, args: [] as string[] };
  const stdio = { type: "stdio", ...server };
  const value =
    assistant.form === "cursor"
      ? { mcpServers: { vestrolux: stdio } }
      : assistant.form === "vscode"
        ? { servers: { vestrolux: stdio } }
        : assistant.form === "zed"
          ? { context_servers: { vestrolux: server } }
          : { mcpServers: { vestrolux: server } };
  return JSON.stringify(value, null, 2);
}

export interface Client {
  id: string;
  name: string;
}

interface Lists {
  enabled: boolean;
  showPreviews: boolean;
  clients: Client[];
  connections: Client[];
}

function readClients(value: unknown): Client[] {
  const list: unknown[] = Array.isArray(value) ? value : [];
  return list.filter((c): c is Client => {
    const client = c as Partial<Client> | null;
    return (
      typeof client === "object" && client !== null && typeof client.id === "string" && typeof client.name === "string"
    );
  });
}

export interface RowStatus {
  text: string | null;
  connections: Client[];
  allowedIdle: Client[];
}

/** The status beside an assistant's name, with the connections and idle allowed clients of its kind. */
export function rowStatus(kind: Kind, lists: Lists): RowStatus {
  const connections = lists.enabled ? lists.connections.filter((c) => kindOf(c.id) === kind) : [];
  const allowed = lists.clients.filter((c) => kindOf(c.id) === kind);
  const connectedIds = new Set(connections.map((c) => c.id));
  const allowedIdle = allowed.filter((c) => !connectedIds.has(c.id));
  const names = (list: Client[]) =>
    kind === "other" && list.length > 0 ? ` (${list.map((c) => c.name).join(", ")})` : "";
  if (connections.length > 0) {
    const allowedIds = new Set(allowed.map((c) => c.id));
    const approval = connections.some((c) => !allowedIds.has(c.id)) ? " · Approval required" : "";
    return { text: `Connected${names(connections)}${approval}`, connections, allowedIdle };
  }
  if (allowed.length > 0)
    return {
      text: `${lists.enabled ? "Allowed · Not connected" : "Allowed · AI is off"}${names(allowed)}`,
      connections,
      allowedIdle,
    };
  return { text: null, connections, allowedIdle };
}

const SAVE_FAILED = "Could not save this change. Try again. If it keeps happening, close Settings and reopen it.";

export function AssistantsSection() {
  const [lists, setLists] = useState<Lists | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [path, setPath] = useState<string | null>(null);
  const [pathError, setPathError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [copied, setCopied] = useState<string | null>(null);
  const [rowErrors, setRowErrors] = useState<Record<string, string>>({});
  // Once the system says nothing here installs the desktop extension, the button is not offered again.
  const [installUnsupported, setInstallUnsupported] = useState(false);
  const latest = useRef(0);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const load = async () => {
    const ticket = ++latest.current;
    try {
      const [status, clients, connections] = await Promise.all([ai.status(), ai.clients(), ai.connections()]);
      if (ticket !== latest.current) return;
      const s = (status ?? {}) as { enabled?: unknown; showPreviews?: unknown };
      setLists({
        enabled: s.enabled === true,
        showPreviews: s.showPreviews !== false,
        clients: readClients(clients),
        connections: readClients(connections),
      });
      setLoadError(null);
    } catch {
      if (ticket === latest.current) setLoadError("Could not read AI Assistants. Close Settings and try again.");
    }
  };

  useEffect(() => {
    void kv.local.set({ [AI_SEEN_KEY]: true }).catch(() => undefined);
    void load();
    void ai
      .serverPath()
      .then((answer) => (typeof answer === "string" && answer !== "" ? setPath(answer) : Promise.reject()))
      .catch(() =>
        setPathError(
          "Open the installed Vestrolux app to connect an assistant. Reinstall it if the server is missing.",
        ),
      );
    let stop: (() => void) | null = null;
    let live = true;
    void ai
      .onChanged(() => void load())
      .then((unlisten) => (live ? (stop = unlisten) : unlisten()))
      .catch(() => undefined);
    return () => {
      live = false;
      stop?.();
      if (copiedTimer.current) clearTimeout(copiedTimer.current);
    };
  }, []);

  const change = async (run: () => Promise<unknown>, rowKey?: string) => {
    setBusy(true);
    setError(null);
    if (rowKey) setRowErrors((all) => ({ ...all, [rowKey]: "" }));
    try {
      await run();
    } catch {
      if (rowKey) setRowErrors((all) => ({ ...all, [rowKey]: SAVE_FAILED }));
      else setError(SAVE_FAILED);
    } finally {
      await load();
      setBusy(false);
    }
  };

  const copy = async (key: string, text: string) => {
    setRowErrors((all) => ({ ...all, [key]: "" }));
    try {
      await copyText(text);
      setCopied(key);
      if (copiedTimer.current) clearTimeout(copiedTimer.current);
      copiedTimer.current = setTimeout(() => setCopied(null), COPIED_MS);
    } catch {
      setRowErrors((all) => ({ ...all, [key]: "Could not copy to the clipboard. Try again." }));
    }
  };

  const enabled = lists?.enabled === true;
  const copyDisabled = !enabled || path === null || busy;

  return (
    <div class="settings-section">
      <ErrorLine text={loadError} />
      <Group>
        <Row
          label="Allow AI assistants to use Vestrolux"
          description="Off until you turn it on. Each assistant asks for permission before its first request."
        >
          <Switch
            label="Allow AI assistants to use Vestrolux"
            on={enabled}
            disabled={busy || lists === null}
            onChange={(on) => void change(() => ai.setEnabled(on))}
          />
        </Row>
        <Row
          label="Show captures to the assistant"
          description="Previews go to the assistant’s service. Off sends only saved file paths and sizes; the assistant may still open those files with its own tools."
        >
          <Switch
            label="Show captures to the assistant"
            on={lists?.showPreviews !== false}
            disabled={busy || lists === null}
            onChange={(on) => void change(() => ai.setPreviews(on))}
          />
        </Row>
      </Group>
      <ErrorLine text={error} />
      <Group
        title="Connect"
        note={
          <>
            <p class="settings-group-note">
              Use an assistant on {words.thisComputer}. Vestrolux takes the picture; your assistant opens pages and gets
              the screen ready.
            </p>
            <p class="settings-group-note">
              Connected means a live connection. Allowed means you’ve granted permission. Disconnect closes the
              connection and revokes access; a capture already running may finish saving. Setup stays in your assistant.
            </p>
            {pathError && (
              <p class="settings-group-note settings-row-error" role="alert">
                {pathError}
              </p>
            )}
          </>
        }
      >
        {ASSISTANTS.map((assistant) => {
          const status = lists ? rowStatus(assistant.kind, lists) : { text: null, connections: [], allowedIdle: [] };
          const several = status.connections.length + status.allowedIdle.length > 1;
          const isCommand = assistant.form === "command";
          const rowError = rowErrors[assistant.kind] || null;
          return (
            <div key={assistant.kind} class="assistant-row" role="group" aria-label={assistant.name}>
              <div class="settings-row-text">
                <div class="settings-row-label">
                  {assistant.name}
                  {status.text && <span class="assistant-status"> {status.text}</span>}
                </div>
                <div class="settings-row-description">{assistant.hint}</div>
                <details class="assistant-setup">
                  <summary>Setup instructions</summary>
                  <ol>
                    <li>{assistant.steps[0]}</li>
                    <li>{assistant.steps[1]}</li>
                  </ol>
                  <a
                    href={assistant.docs}
                    class="settings-link"
                    onClick={(event) => {
                      event.preventDefault();
                      void openUrl(assistant.docs).catch(() =>
                        setRowErrors((all) => ({
                          ...all,
                          [assistant.kind]: "Could not open the setup documentation. Try again.",
                        })),
                      );
                    }}
                  >
                    Official setup documentation
                  </a>
                </details>
                {rowError && (
                  <div class="settings-row-error" role="alert">
                    {rowError}
                  </div>
                )}
              </div>
              <div class="settings-row-control">
                {status.connections.map((c) => (
                  <button
                    key={`d-${c.id}`}
                    type="button"
                    class="button"
                    disabled={busy}
                    onClick={() => void change(() => ai.disconnectClient(c.id), assistant.kind)}
                  >
                    {several ? `Disconnect ${c.name}` : "Disconnect"}
                  </button>
                ))}
                {status.allowedIdle.map((c) => (
                  <button
                    key={`r-${c.id}`}
                    type="button"
                    class="button"
                    disabled={busy}
                    onClick={() => void change(() => ai.forgetClient(c.id), assistant.kind)}
                  >
                    {several ? `Revoke ${c.name} access` : "Revoke access"}
                  </button>
                ))}
                {assistant.kind === "claude-desktop" && !installUnsupported && (
                  <button
                    type="button"
                    class="button"
                    disabled={copyDisabled}
                    onClick={() =>
                      void ai.installDesktop().catch((failure: unknown) => {
                        if (isNativeError(failure) && failure.kind === "unsupported") setInstallUnsupported(true);
                        setRowErrors((all) => ({ ...all, [assistant.kind]: errorText(failure) }));
                      })
                    }
                  >
                    Install…
                  </button>
                )}
                <button
                  type="button"
                  class="button"
                  disabled={copyDisabled}
                  onClick={() => path !== null && void copy(assistant.kind, copyValue(assistant, path))}
                >
                  {copied === assistant.kind ? "Copied" : isCommand ? "Copy command" : "Copy JSON"}
                </button>
              </div>
            </div>
          );
        })}
      </Group>
      <details class="assistant-manual">
        <summary>Manual setup</summary>
        <p>
          For an assistant that asks for a local stdio server, paste this path as its command and leave arguments empty.
        </p>
        <code class="assistant-path">{path ?? "…"}</code>
        <button
          type="button"
          class="button"
          disabled={path === null}
          onClick={() => path !== null && void copy("path", path)}
        >
          {copied === "path" ? "Copied" : "Copy server path"}
        </button>
        {rowErrors.path && (
          <div class="settings-row-error" role="alert">
            {rowErrors.path}
          </div>
        )}
      </details>
    </div>
  );
}
