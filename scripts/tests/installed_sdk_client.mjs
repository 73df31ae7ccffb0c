// The official MCP TypeScript SDK's stdio client against an installed vestrolux-mcp and the program
// running beside it: initialize, the tool list, and a screenshot whose file is checked.
// Usage: node installed_sdk_client.mjs <vestrolux-mcp> <sdk node_modules>
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

const [server, modules] = process.argv.slice(2);
const { Client } = await import(path.join(modules, "@modelcontextprotocol/sdk/dist/esm/client/index.js"));
const { StdioClientTransport } = await import(path.join(modules, "@modelcontextprotocol/sdk/dist/esm/client/stdio.js"));

const transport = new StdioClientTransport({ command: server, args: [], env: process.env, stderr: "inherit" });
const client = new Client({ name: "vx-node-sdk", version: "1.0.0" });
await client.connect(transport);
try {
  assert.equal(client.getServerVersion().name, "vestrolux");
  const { tools } = await client.listTools();
  assert.equal(tools.length, 41);
  const targets = await client.callTool({ name: "list_targets", arguments: {} });
  const display = targets.structuredContent?.displays?.[0];
  assert.ok(display?.id, JSON.stringify(targets.content));
  const target = { kind: "display", id: display.id };
  const shot = await client.callTool({ name: "capture_screenshot", arguments: { target } }, undefined, {
    timeout: 120_000,
    resetTimeoutOnProgress: true,
  });
  assert.equal(shot.isError, false, JSON.stringify(shot.content));
  const file = shot.structuredContent?.files?.[0] ?? {};
  assert.ok(fs.existsSync(file.path ?? ""), JSON.stringify(shot.structuredContent));
  const size = spawnSync("identify", ["-format", "%w %h", file.path], { encoding: "utf8" }).stdout;
  assert.equal(size, `${file.width} ${file.height}`);
  console.log(`node sdk client: a ${size} screenshot through ${server}`);
} finally {
  await client.close();
}
