// Drives vestrolux-mcp with the official MCP TypeScript SDK's stdio client: list, call with
// progress, and cancel, against the fake desktop program in a private install folder.
// Usage: node sdk_client_test.mjs <vestrolux-mcp> <fake desktop program>
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import Ajv from "ajv";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [serverBinary, fakeBinary] = process.argv.slice(2);
const folder = fs.mkdtempSync(path.join(os.tmpdir(), "vx-mcp-sdk-"));
fs.copyFileSync(serverBinary, path.join(folder, "vestrolux-mcp"));
fs.copyFileSync(fakeBinary, path.join(folder, "vestrolux"));
fs.chmodSync(path.join(folder, "vestrolux-mcp"), 0o755);
fs.chmodSync(path.join(folder, "vestrolux"), 0o755);
const configure = (settings) => fs.writeFileSync(path.join(folder, "fake.json"), JSON.stringify(settings));

const cleanUp = () => {
  try {
    const pid = Number(fs.readFileSync(path.join(folder, "fake.pid"), "utf8"));
    if (pid > 0) process.kill(pid, "SIGTERM");
  } catch {}
  fs.rmSync(folder, { recursive: true, force: true });
};

try {
  configure({
    replies: [
      '{"id":"$ID","progress":"Waiting for Vestrolux"}\n',
      '{"id":"$ID","progress":"Almost there"}\n',
      // The SDK hands notifications on a tick later than responses; a real answer never follows its
      // last progress line this closely.
      "@sleep:300",
      '{"id":"$ID","result":{"version":"1.0.0","enabled":true,"screenRecording":true,"problems":[],"follow_system_accent":false,"include_own_windows":false,"internal":"x"}}\n',
    ],
  });
  const transport = new StdioClientTransport({ command: path.join(folder, "vestrolux-mcp"), args: [], stderr: "pipe" });
  const client = new Client({ name: "sdk-test", version: "1.0.0" });
  await client.connect(transport);
  assert.equal(client.getServerVersion().name, "vestrolux");
  assert.match(client.getInstructions(), /this PC/);

  const { tools } = await client.listTools();
  assert.equal(tools.length, 41);
  assert.equal(tools[10].title, "Show a library item in File Explorer");
  const ajv = new Ajv({ strict: false });
  for (const tool of tools) {
    ajv.compile(tool.inputSchema);
    ajv.compile(tool.outputSchema);
  }

  const progress = [];
  const result = await client.callTool({ name: "vestrolux_status", arguments: {} }, undefined, {
    onprogress: (note) => progress.push(note),
  });
  assert.equal(result.isError, false);
  assert.deepEqual(Object.keys(result.structuredContent).sort(), [
    "enabled", "follow_system_accent", "include_own_windows", "problems", "screenRecording", "version",
  ]);
  assert.deepEqual(progress.map((p) => [p.progress, p.message]), [[1, "Waiting for Vestrolux"], [2, "Almost there"]]);

  configure({ replies: ["@sleep:20000", '{"id":"$ID","result":{"discarded":true}}\n'] });
  const controller = new AbortController();
  const pending = client.callTool({ name: "discard_recording", arguments: { id: "r1" } }, undefined, { signal: controller.signal });
  const log = () => fs.readFileSync(path.join(folder, "fake.log"), "utf8");
  for (let i = 0; i < 200 && !log().includes("discard_recording"); i++) await new Promise((r) => setTimeout(r, 25));
  controller.abort("changed my mind");
  await assert.rejects(pending);
  for (let i = 0; i < 200 && !log().includes("job-closed"); i++) await new Promise((r) => setTimeout(r, 25));
  assert.match(log(), /job-closed/, "the cancelled call's pipe connection is closed");

  await client.close();
  console.log("sdk client: list, call with progress and cancel passed");
} finally {
  cleanUp();
}
