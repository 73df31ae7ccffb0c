// See agent_worker.sh.
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import path from "node:path";

const [programBinary, serverBinary, modules, work] = process.argv.slice(2);
const { Client } = await import(path.join(modules, "@modelcontextprotocol/sdk/dist/esm/client/index.js"));
const { StdioClientTransport } = await import(path.join(modules, "@modelcontextprotocol/sdk/dist/esm/client/stdio.js"));
const ROUNDS = 9;
const CLIENT = "vx-bench";

const install = path.join(work, "install");
fs.mkdirSync(install, { recursive: true });
for (const [from, name] of [
  [programBinary, "vestrolux"],
  [serverBinary, "vestrolux-mcp"],
]) {
  fs.copyFileSync(from, path.join(install, name));
  fs.chmodSync(path.join(install, name), 0o755);
}
// Assistants on, and this client already allowed, so that no dialog waits for a person.
const store = path.join(process.env.XDG_DATA_HOME, "com.vestrolux.desktop", "store");
fs.mkdirSync(store, { recursive: true });
// A library of 1,000 recordings, the first with a stored edit of 500 marks.
const LIBRARY_SIZE = 1_000;
const MARKS = 500;
const recordings = Array.from({ length: LIBRARY_SIZE }, (_, n) => ({
  id: `rec-${1_700_000_000_000 + n}`,
  createdAt: 1_700_000_000_000 + n * 60_000,
  durationMs: 30_000,
  bytes: 1_000_000,
  width: 1920,
  height: 1080,
  source: "screen",
  label: `Take ${n}`,
}));
fs.writeFileSync(
  path.join(store, "index.json"),
  JSON.stringify({
    inline: {
      vestrolux_ai_enabled: true,
      vestrolux_ai_clients: [{ id: CLIENT, name: CLIENT }],
      vestrolux_recordings: recordings,
    },
    spilled: {},
  }),
);
const marked = recordings[0].id;
const marks = Array.from({ length: MARKS }, (_, n) => ({
  id: `mark-${n}`,
  kind: "arrow",
  startMs: n * 50,
  endMs: n * 50 + 1_000,
  x: 0.1,
  y: 0.2,
  width: 0.3,
  height: 0.1,
  color: "#ef4444",
}));
const edits = JSON.stringify({ annotations: marks }).replaceAll("'", "''");
const database = spawnSync("sqlite3", [
  path.join(process.env.XDG_DATA_HOME, "com.vestrolux.desktop", "edits.sqlite"),
  "CREATE TABLE IF NOT EXISTS recording_edits (id TEXT PRIMARY KEY, edits TEXT NOT NULL, history TEXT, updated_at INTEGER NOT NULL) WITHOUT ROWID;" +
    "CREATE TABLE IF NOT EXISTS picture_edits (id TEXT PRIMARY KEY, edits TEXT NOT NULL, updated_at INTEGER NOT NULL) WITHOUT ROWID;" +
    "PRAGMA user_version = 1;" +
    `INSERT INTO recording_edits VALUES ('${marked}', '${edits}', NULL, 1);`,
]);
if (database.status !== 0) throw new Error(`the edits store could not be made: ${database.stderr}`);

// The pipe's name as both programs derive it: FNV-1a of the lower-cased install folder (ASCII here).
function pipeName() {
  let hash = 0xcbf29ce484222325n;
  for (const byte of Buffer.from(install.toLowerCase(), "utf8")) {
    hash ^= BigInt(byte);
    hash = (hash * 0x100000001b3n) & 0xffffffffffffffffn;
  }
  return `vestrolux-${hash.toString(16).padStart(16, "0")}-${process.getuid()}.pipe`;
}
const socketPath = () =>
  [`/run/user/${process.getuid()}/vestrolux`, `/tmp/vestrolux-${process.getuid()}`]
    .map((dir) => path.join(dir, pipeName()))
    .find((file) => fs.existsSync(file));

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
async function timed(work) {
  const start = process.hrtime.bigint();
  await work();
  return Number(process.hrtime.bigint() - start) / 1e6;
}

/** Connects, says hello and reads the answer line. */
function helloRoundTrip(file) {
  return new Promise((done, fail) => {
    const socket = net.connect(file);
    let got = "";
    socket.on("data", (chunk) => {
      got += chunk;
      if (got.includes("\n")) {
        socket.destroy();
        done(got);
      }
    });
    socket.on("error", fail);
    socket.write(JSON.stringify({ v: 3, hello: { client: CLIENT } }) + "\n");
  });
}

const output = fs.openSync(path.join(work, "program.out"), "a");
const program = spawn(path.join(install, "vestrolux"), ["--background"], { stdio: ["ignore", output, output] });
try {
  let file;
  for (let i = 0; i < 600 && !(file = socketPath()); i++) await sleep(50);
  if (!file) throw new Error("the program did not serve its pipe");
  const transport = new StdioClientTransport({ command: path.join(install, "vestrolux-mcp"), args: [] });
  const client = new Client({ name: CLIENT, version: "1.0.0" });
  await client.connect(transport);
  const call = async (name, args = {}) => {
    const result = await client.callTool({ name, arguments: args });
    if (result.isError) throw new Error(`${name}: ${JSON.stringify(result.content)}`);
    return result;
  };
  // Warm up: the page loads its modules and the first capture sets up the grabber.
  await call("vestrolux_status");
  const display = (await call("list_targets")).structuredContent.displays[0].id;
  await call("capture_screenshot", { target: { kind: "display", id: display }, preview: false });

  // The library answer and the 500 marks, checked once so the timings measure what they should.
  const listed = (await call("list_library", { kind: "recording", limit: 200 })).structuredContent;
  if (listed.items.length !== 200 || listed.more !== LIBRARY_SIZE - 200) throw new Error(`list_library: ${JSON.stringify(listed).slice(0, 200)}`);
  const described = (await call("describe_recording", { id: marked })).structuredContent;
  // As many marks as fit in one reply are listed, the rest counted.
  const listedMarks = described.marks.length;
  if (listedMarks + described.moreMarks !== MARKS) throw new Error(`describe_recording: ${listedMarks} + ${described.moreMarks} marks`);

  const times = { shot: [], scrot: [], status: [], direct: [], library: [], describe: [] };
  for (let round = 0; round < ROUNDS; round++) {
    times.library.push(await timed(() => call("list_library", { kind: "recording", limit: 200 })));
    times.describe.push(await timed(() => call("describe_recording", { id: marked })));
    times.shot.push(await timed(() => call("capture_screenshot", { target: { kind: "display", id: display } })));
    times.scrot.push(await timed(async () => spawnSync("scrot", ["-o", path.join(work, "scrot.png")])));
    times.status.push(await timed(() => call("vestrolux_status")));
    times.direct.push(await timed(() => helloRoundTrip(file)));
  }
  await client.close();
  const m = Object.fromEntries(Object.entries(times).map(([key, values]) => [key, median(values)]));
  console.log(
    `agent capture_screenshot 1080p: ${m.shot.toFixed(1)} ms, scrot ${m.scrot.toFixed(1)} ms (ratio ${(m.shot / m.scrot).toFixed(2)})`,
  );
  console.log(
    `agent vestrolux_status: ${m.status.toFixed(2)} ms, direct socket round trip ${m.direct.toFixed(2)} ms (ratio ${(m.status / m.direct).toFixed(1)})`,
  );
  console.log(
    `agent list_library of ${LIBRARY_SIZE} recordings: ${m.library.toFixed(2)} ms, vestrolux_status ${m.status.toFixed(2)} ms (ratio ${(m.library / m.status).toFixed(2)}, goal <= 3)`,
  );
  console.log(
    `agent describe_recording with ${MARKS} marks (${listedMarks} listed): ${m.describe.toFixed(2)} ms, vestrolux_status ${m.status.toFixed(2)} ms (ratio ${(m.describe / m.status).toFixed(2)}, goal <= 3)`,
  );
} finally {
  program.kill("SIGTERM");
}
