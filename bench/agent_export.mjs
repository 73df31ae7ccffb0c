// See agent_export.sh.
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

const [programBinary, serverBinary, modules, work, secondsText] = process.argv.slice(2);
const { Client } = await import(path.join(modules, "@modelcontextprotocol/sdk/dist/esm/client/index.js"));
const { StdioClientTransport } = await import(path.join(modules, "@modelcontextprotocol/sdk/dist/esm/client/stdio.js"));
const ROUNDS = Number(process.env.EXPORT_BENCH_ROUNDS ?? 2);
const CLIENT = "vx-bench";
const ID = "rec-bench";
const seconds = Number(secondsText);

// The two programs side by side in a folder of this run, so its pipe is its own.
const install = path.join(work, "install");
fs.mkdirSync(install, { recursive: true });
for (const [from, name] of [
  [programBinary, "vestrolux"],
  [serverBinary, "vestrolux-mcp"],
]) {
  fs.copyFileSync(from, path.join(install, name));
  fs.chmodSync(path.join(install, name), 0o755);
}
const data = path.join(process.env.XDG_DATA_HOME, "com.vestrolux.desktop");
const store = path.join(data, "store");
fs.mkdirSync(store, { recursive: true });
// Assistants on and this client already allowed, the take in the library, MP4 High at its own size.
fs.writeFileSync(
  path.join(store, "index.json"),
  JSON.stringify({
    inline: {
      vestrolux_ai_enabled: true,
      vestrolux_ai_clients: [{ id: CLIENT, name: CLIENT }],
      vestrolux_export_prefs: { format: "mp4", quality: "high", height: 0 },
      vestrolux_recordings: [
        {
          id: ID,
          createdAt: 1_700_000_000_000,
          durationMs: seconds * 1000,
          bytes: fs.statSync(path.join(data, "media", `${ID}.mp4`)).size,
          width: 1920,
          height: 1080,
          source: "screen",
          hasAudio: true,
          hasWebcam: false,
        },
      ],
    },
    spilled: {},
  }),
);

function pipeName() {
  let hash = 0xcbf29ce484222325n;
  for (const byte of Buffer.from(install.toLowerCase(), "utf8")) {
    hash ^= BigInt(byte);
    hash = (hash * 0x100000001b3n) & 0xffffffffffffffffn;
  }
  return `vestrolux-${hash.toString(16).padStart(16, "0")}-${process.getuid()}.pipe`;
}
const served = () =>
  [`/run/user/${process.getuid()}/vestrolux`, `/tmp/vestrolux-${process.getuid()}`].some((dir) => fs.existsSync(path.join(dir, pipeName())));
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
async function waitFor(condition, limitMs) {
  const deadline = Date.now() + limitMs;
  while (Date.now() < deadline) {
    const value = await condition();
    if (value) return value;
    await sleep(100);
  }
  return null;
}
const run = (command, args) => spawnSync(command, args, { encoding: "utf8" });
const atspiScript = path.join(path.dirname(new URL(import.meta.url).pathname), "..", "desktop", "tests", "live", "atspi.py");
const atspi = (...args) => run("/usr/bin/python3", [atspiScript, ...args]);
async function click(roles, name) {
  const point = await waitFor(() => {
    const found = atspi("center", roles, name);
    return found.status === 0 ? found.stdout.trim() : null;
  }, 60_000);
  if (!point) throw new Error(`no control "${name}": ${atspi("text").stdout.slice(-400)}`);
  const [x, y] = point.split(" ");
  run("xdotool", ["mousemove", "--sync", x, y, "click", "1"]);
}
const log = path.join(process.env.XDG_CACHE_HOME, "com.vestrolux.desktop", "logs", "vestrolux.log");
const logText = () => (fs.existsSync(log) ? fs.readFileSync(log, "utf8") : "");
const downloads = path.join(process.env.HOME, "Downloads");
const finished = () => (fs.existsSync(downloads) ? fs.readdirSync(downloads).filter((name) => /^[^.].*\.mp4$/.test(name)) : []);

const output = fs.openSync(path.join(work, "program.out"), "a");
const program = spawn(path.join(install, "vestrolux"), ["--background"], { stdio: ["ignore", output, output] });
// CPU seconds (user + system) of the program and every process below it (its web processes).
function cpuOfTree() {
  const tick = Number(run("getconf", ["CLK_TCK"]).stdout.trim());
  const pids = new Set((run("pstree", ["-pT", String(program.pid)]).stdout.match(/\((\d+)\)/g) ?? []).map((p) => p.slice(1, -1)));
  let total = 0;
  for (const pid of pids) {
    try {
      const fields = fs.readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
      total += Number(fields[11]) + Number(fields[12]) + Number(fields[13]) + Number(fields[14]);
    } catch {
      // The process ended meanwhile.
    }
  }
  return total / tick;
}
async function measured(work) {
  const cpu = cpuOfTree();
  const start = process.hrtime.bigint();
  await work();
  return { wall: Number(process.hrtime.bigint() - start) / 1e9, cpu: cpuOfTree() - cpu };
}

try {
  if (!(await waitFor(served, 60_000))) throw new Error("the program did not serve its pipe");
  const transport = new StdioClientTransport({ command: path.join(install, "vestrolux-mcp"), args: [] });
  const client = new Client({ name: CLIENT, version: "1.0.0" });
  await client.connect(transport);
  const call = async (name, args = {}) => {
    const result = await client.callTool({ name, arguments: args }, undefined, { timeout: 1_800_000, resetTimeoutOnProgress: true, onprogress: () => undefined });
    if (result.isError) throw new Error(`${name}: ${JSON.stringify(result.content)}`);
    return result;
  };
  // The studio shows the take before anything is timed.
  await call("open_item", { id: ID });
  if (!(await waitFor(() => logText().includes("page loaded: studio"), 120_000))) throw new Error("no studio");

  const assistant = () =>
    measured(async () => {
      const answer = (await call("export_recording", { id: ID, format: "mp4", height: 0 })).structuredContent;
      if (Math.abs(answer.durationMs - seconds * 1000) > 200) throw new Error(`export_recording: ${JSON.stringify(answer)}`);
    });
  const dialog = async () => {
    // On a busy machine a click can land before the page listens: the dialog is asked for again.
    let opened = false;
    for (let turn = 0; turn < 3 && !opened; turn++) {
      await click("push button", "Export");
      opened = atspi("wait", "push button", "Export MP4", "60").status === 0;
    }
    if (!opened) throw new Error("no Export dialog");
    const before = new Set(finished());
    const result = await measured(async () => {
      await click("push button", "Export MP4");
      const file = await waitFor(() => finished().find((name) => !before.has(name)), 1_800_000);
      if (!file) throw new Error("the dialog's export made no file");
    });
    run("xdotool", ["key", "Escape"]);
    return result;
  };
  const times = { assistant: [], dialog: [] };
  for (let round = 0; round < ROUNDS; round++) {
    const order = round % 2 === 0 ? ["assistant", "dialog"] : ["dialog", "assistant"];
    for (const kind of order) times[kind].push(await (kind === "assistant" ? assistant() : dialog()));
  }
  await client.close();
  const mean = (list, key) => list.reduce((sum, one) => sum + one[key], 0) / list.length;
  const [aw, dw, ac, dc] = [mean(times.assistant, "wall"), mean(times.dialog, "wall"), mean(times.assistant, "cpu"), mean(times.dialog, "cpu")];
  console.log(
    `agent export_recording mp4 ${seconds}s 1080p30: ${aw.toFixed(1)} s, the Export dialog ${dw.toFixed(1)} s ` +
      `(ratio ${(aw / dw).toFixed(2)}, goal <= 1.05); CPU ${ac.toFixed(1)} s vs ${dc.toFixed(1)} s; ${ROUNDS} rounds`,
  );
} catch (error) {
  console.log(`agent export bench: ${error?.message ?? error}`);
  console.log(fs.readFileSync(path.join(work, "program.out"), "utf8").slice(-3000));
  process.exitCode = 1;
} finally {
  program.kill("SIGTERM");
}
