// The MCP SDK's stdio client -> vestrolux-mcp -> the bridge in a test host -> its stand-in worker.
// Usage: node end_to_end.mjs <vestrolux-mcp> <vx-bridge-host> <sdk node_modules>
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

const [serverBinary, hostBinary, modules] = process.argv.slice(2);
const { Client } = await import(path.join(modules, "@modelcontextprotocol/sdk/dist/esm/client/index.js"));
const { StdioClientTransport } = await import(path.join(modules, "@modelcontextprotocol/sdk/dist/esm/client/stdio.js"));

const folder = fs.mkdtempSync(path.join(os.tmpdir(), "vx-bridge-e2e-"));
const install = path.join(folder, "install");
fs.mkdirSync(install);
fs.copyFileSync(serverBinary, path.join(install, "vestrolux-mcp"));
fs.copyFileSync(hostBinary, path.join(install, "vestrolux"));
fs.chmodSync(path.join(install, "vestrolux-mcp"), 0o755);
fs.chmodSync(path.join(install, "vestrolux"), 0o755);
const env = {
  ...process.env,
  HOME: path.join(folder, "home"),
  XDG_DATA_HOME: path.join(folder, "data"),
  XDG_CACHE_HOME: path.join(folder, "cache"),
};
const store = path.join(env.XDG_DATA_HOME, "com.vestrolux.desktop", "store");
fs.mkdirSync(store, { recursive: true });
fs.writeFileSync(path.join(store, "index.json"), '{"inline":{"vestrolux_ai_enabled":true},"spilled":{}}');

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
async function waitFor(condition, what) {
  for (let i = 0; i < 400; i++) {
    if (condition()) return;
    await sleep(25);
  }
  throw new Error(`timed out waiting for ${what}`);
}

// The pipe name as both programs derive it: FNV-1a of the lower-cased install folder (ASCII here).
function pipeName() {
  let hash = 0xcbf29ce484222325n;
  for (const byte of Buffer.from(install.toLowerCase(), "utf8")) {
    hash ^= BigInt(byte);
    hash = (hash * 0x100000001b3n) & 0xffffffffffffffffn;
  }
  return `vestrolux-${hash.toString(16).padStart(16, "0")}-${process.getuid()}`;
}
const socketFolders = [`/run/user/${process.getuid()}/vestrolux`, `/tmp/vestrolux-${process.getuid()}`];
const served = (file) => socketFolders.some((dir) => fs.existsSync(path.join(dir, file)));

async function withHost(consent, body, socket = `${pipeName()}.pipe`) {
  const host = spawn(path.join(install, "vestrolux"), [], { env: { ...env, VX_TEST_CONSENT: consent }, stdio: "inherit" });
  const exited = new Promise((done) => host.on("exit", (code) => done(code)));
  try {
    await waitFor(() => served(socket), socket);
    await body();
  } finally {
    host.kill("SIGTERM");
    assert.equal(await exited, 0);
  }
  // Stopping removes the socket files.
  assert.equal(served(`${pipeName()}.pipe`), false);
  assert.equal(served(`${pipeName()}-off.pipe`), false);
}

async function session(name, body) {
  const transport = new StdioClientTransport({ command: path.join(install, "vestrolux-mcp"), args: [], env, stderr: "inherit" });
  const client = new Client({ name, version: "1.0.0" });
  await client.connect(transport);
  try {
    await body(client);
  } finally {
    await client.close();
  }
}

try {
  await withHost("allow", async () => {
    await session("vx-e2e", async (client) => {
      const progress = [];
      const result = await client.callTool({ name: "vestrolux_status", arguments: {} }, undefined, {
        onprogress: (note) => progress.push(note),
      });
      assert.equal(result.isError, false, JSON.stringify(result));
      assert.equal(result.structuredContent.version, "1.0.0");
      assert.ok(progress.some((note) => note.message === "Working"), JSON.stringify(progress));
    });
    // The allowed list reaches the store's file once the writer has run.
    await waitFor(() => {
      try {
        return fs.readFileSync(path.join(store, "index.json"), "utf8").includes('{"id":"vx-e2e","name":"vx-e2e"}');
      } catch {
        return false;
      }
    }, "the allowed client in index.json");
  });
  await withHost("deny", async () => {
    await session("vx-denied", async (client) => {
      const refused = await client.callTool({ name: "vestrolux_status", arguments: {} });
      assert.equal(refused.isError, true);
      assert.match(JSON.stringify(refused.content), /The person did not allow this assistant to use Vestrolux\./);
    });
  });
  // Switched off: only the marker is served, and the assistant hears the off sentence.
  fs.writeFileSync(path.join(store, "index.json"), '{"inline":{"vestrolux_ai_enabled":false},"spilled":{}}');
  await withHost("allow", async () => {
    assert.equal(served(`${pipeName()}.pipe`), false);
    await session("vx-e2e", async (client) => {
      const off = await client.callTool({ name: "vestrolux_status", arguments: {} });
      assert.equal(off.isError, true);
      assert.match(JSON.stringify(off.content), /AI Assistants is turned off in Vestrolux/);
    });
  }, `${pipeName()}-off.pipe`);
  console.log("end to end: ok");
} finally {
  fs.rmSync(folder, { recursive: true, force: true });
}
