// An assistant's display take through vestrolux-mcp with the MCP SDK's stdio client; see
// live_take_content_mcp.sh, which grabs the root while the take runs and checks the take afterwards.
//   node take_content_mcp.mjs <vestrolux-mcp> <sdk node_modules> <folder>
// Records a display, then an area of it: writes <folder>/started-<n> once take n runs and stops it once
// <folder>/grabbed-<n> exists; prints each take's path as "take <n> <path>".
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

const [serverBinary, modules, folder] = process.argv.slice(2);
const { Client } = await import(path.join(modules, "@modelcontextprotocol/sdk/dist/esm/client/index.js"));
const { StdioClientTransport } = await import(path.join(modules, "@modelcontextprotocol/sdk/dist/esm/client/stdio.js"));

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
async function waitFor(condition, limitMs = 120_000) {
  const deadline = Date.now() + limitMs;
  while (Date.now() < deadline) {
    const value = await condition();
    if (value) return value;
    await sleep(100);
  }
  return null;
}
const fail = (what) => {
  console.log(`FAIL: ${what}`);
  process.exit(1);
};
const call = (client, name, args = {}) =>
  client.callTool({ name, arguments: args }, undefined, { timeout: 180_000, resetTimeoutOnProgress: true });

// The program is started by vestrolux-mcp itself, in the background, as for an assistant on a desktop.
const transport = new StdioClientTransport({ command: serverBinary, args: [], env: process.env, stderr: "inherit" });
const client = new Client({ name: "take-check", version: "1.0.0" });
await client.connect(transport);
try {
  // The person allows the assistant: the first button ("Don't Allow") has the focus.
  const status = call(client, "vestrolux_status");
  const dialog = await waitFor(() => {
    const found = spawnSync("xdotool", ["search", "--name", "^Allow take-check to use Vestrolux\\?$"], { encoding: "utf8" });
    return found.stdout.trim().split("\n")[0];
  });
  if (!dialog) fail("no consent dialog");
  spawnSync("xdotool", ["windowfocus", "--sync", dialog]);
  spawnSync("xdotool", ["key", "--window", dialog, "Tab", "Return"]);
  if ((await status).isError === true) fail(`vestrolux_status: ${JSON.stringify((await status).content)}`);

  // A whole display, then an area of it that holds the screen's frame number.
  const targets = [{ kind: "display", id: 1 }, { kind: "area", id: 1, x: 0, y: 0, width: 800, height: 600 }];
  for (const [index, target] of targets.entries()) {
    const started = await call(client, "start_recording", { target });
    if (started.isError === true || started.structuredContent?.state !== "recording")
      fail(`start_recording ${target.kind}: ${JSON.stringify(started.content)}`);
    fs.writeFileSync(path.join(folder, `started-${index}`), "");
    if (!(await waitFor(() => fs.existsSync(path.join(folder, `grabbed-${index}`))))) fail("the root was never grabbed");
    const stopped = await call(client, "stop_recording", { id: started.structuredContent.id });
    const take = stopped.structuredContent?.path;
    if (stopped.isError === true || typeof take !== "string") fail(`stop_recording: ${JSON.stringify(stopped.content)}`);
    console.log(`take ${index} ${take}`);
  }
} finally {
  await client.close();
}
