// An assistant publishes a take to the YouTube stand-in and follows it to done; see agent_publish_live.sh.
import { execFile, spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

const [programBinary, serverBinary, modules, home, fake] = process.argv.slice(2);
const { Client } = await import(path.join(modules, "@modelcontextprotocol/sdk/dist/esm/client/index.js"));
const { StdioClientTransport } = await import(path.join(modules, "@modelcontextprotocol/sdk/dist/esm/client/stdio.js"));

const install = path.dirname(programBinary);
if (path.dirname(serverBinary) !== install || path.basename(serverBinary) !== "vestrolux-mcp") {
  console.log(`FAIL: the build put vestrolux-mcp at ${serverBinary}, not beside ${programBinary}`);
  process.exit(1);
}
const origin = fs.readFileSync(path.join(fake, "origin"), "utf8").trim();
const env = {
  ...process.env,
  TZ: "Etc/GMT-2",
  VX_TEST_PUBLISH_YOUTUBE_API: origin,
  VX_TEST_PUBLISH_TOKEN_URL: `${origin}/token`,
  VX_TEST_PUBLISH_CA_FILE: path.join(fake, "cert.pem"),
  VX_TEST_PUBLISH_POLL_UNIT_MS: "20",
  VX_TEST_PUBLISH_RETRY_BASE_MS: "50",
  VX_TEST_PUBLISH_CHUNK_SIZE: "65536",
};
const storeFolder = path.join(env.XDG_DATA_HOME, "com.vestrolux.desktop", "store");
const failures = [];
function check(name, ok, detail = "") {
  console.log(`${ok ? "ok  " : "FAIL"} ${name}${ok ? "" : `: ${detail}`}`);
  if (!ok) failures.push(name);
}
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
async function waitFor(condition, limitMs = 60_000) {
  const deadline = Date.now() + limitMs;
  while (Date.now() < deadline) {
    const value = await condition();
    if (value) return value;
    await sleep(100);
  }
  return null;
}
// Every helper command runs without blocking: the client must go on reading the server's notes while
// the test waits for the studio, as a real assistant does, or they pile up and come after the answer.
const run = (command, args) =>
  new Promise((done) =>
    execFile(command, args, { encoding: "utf8", maxBuffer: 64 << 20 }, (error, stdout, stderr) =>
      done({ status: error ? (typeof error.code === "number" ? error.code : 1) : 0, stdout, stderr })));
const atspiScript = path.join(path.dirname(new URL(import.meta.url).pathname), "..", "live", "atspi.py");
const atspi = (...args) => run("/usr/bin/python3", [atspiScript, ...args]);
async function clickControl(roles, name) {
  const point = await waitFor(async () => {
    const found = await atspi("center", roles, name);
    return found.status === 0 ? found.stdout.trim() : null;
  });
  if (!point) return false;
  const [x, y] = point.split(" ");
  return (await run("xdotool", ["mousemove", "--sync", x, y, "click", "1"])).status === 0;
}
const call = (client, name, args = {}, progress = []) =>
  client.callTool({ name, arguments: args }, undefined, {
    onprogress: (note) => progress.push(note.message),
    timeout: 300_000,
    resetTimeoutOnProgress: true,
  });
const text = (result) => JSON.stringify(result.content);

// A two-second take in the library, a YouTube channel with its app and refresh token, assistants on.
fs.mkdirSync(storeFolder, { recursive: true });
const media = path.join(env.XDG_DATA_HOME, "com.vestrolux.desktop", "media", "rec-pub.mp4");
fs.writeFileSync(path.join(storeFolder, "index.json"), JSON.stringify({
  inline: {
    vestrolux_ai_enabled: true,
    vestrolux_export_prefs: { format: "mp4", quality: "high", height: 0 },
    vestrolux_recordings: [{ id: "rec-pub", createdAt: 1765000000000, durationMs: 2000, bytes: fs.statSync(media).size,
      width: 640, height: 360, source: "screen", hasAudio: true, hasWebcam: false }],
    vestrolux_publish_accounts: [{ id: "youtube:UC1", target: "youtube", externalId: "UC1", name: "Harbour Films",
      avatarUrl: null, scopes: [], connectedAt: 1765000000000 }],
    vestrolux_publish_secrets: {
      credentials: { youtube: { clientId: "live-test.apps.googleusercontent.com", clientSecret: "live-client-secret" } },
      refresh: { "youtube:UC1": "live-refresh-token" },
    },
  },
  spilled: {},
}));

// The pipe name as both programs derive it: FNV-1a of the lower-cased install folder (ASCII here).
function pipeName() {
  let hash = 0xcbf29ce484222325n;
  for (const byte of Buffer.from(install.toLowerCase(), "utf8")) {
    hash ^= BigInt(byte);
    hash = (hash * 0x100000001b3n) & 0xffffffffffffffffn;
  }
  return `vestrolux-${hash.toString(16).padStart(16, "0")}-${process.getuid()}`;
}
const served = (file) =>
  [`/run/user/${process.getuid()}/vestrolux`, `/tmp/vestrolux-${process.getuid()}`].some((dir) => fs.existsSync(path.join(dir, file)));
const programOut = path.join(home, "program.out");
const setupDone = () => fs.existsSync(programOut) && fs.readFileSync(programOut, "utf8").includes("setup: done");
const stand = () => {
  try {
    return JSON.parse(fs.readFileSync(path.join(fake, "state.json"), "utf8"));
  } catch {
    return {};
  }
};

const output = fs.openSync(programOut, "a");
const program = spawn(programBinary, ["--background"], { env, stdio: ["ignore", output, output] });
const exited = new Promise((done) => program.on("exit", (code, signal) => done(signal ?? code)));
try {
  check("the program serves its pipe", (await waitFor(() => served(`${pipeName()}.pipe`))) !== null);
  const transport = new StdioClientTransport({ command: serverBinary, args: [], env, stderr: "inherit" });
  const client = new Client({ name: "vx-live", version: "1.0.0" });
  await client.connect(transport);
  try {
    // "Allow", as the person presses it: the first button ("Don't Allow") has the focus.
    const status = call(client, "vestrolux_status");
    const dialog = await waitFor(async () =>
      (await run("xdotool", ["search", "--name", "^Allow vx-live to use Vestrolux\\?$"])).stdout.trim().split("\n")[0]);
    if (dialog) {
      await run("xdotool", ["windowfocus", "--sync", dialog]);
      await run("xdotool", ["key", "--window", dialog, "Tab", "Return"]);
    }
    check("the assistant is allowed", (await status).isError !== true && (await status).structuredContent?.enabled === true, text(await status));

    const listed = await call(client, "list_publish_accounts");
    const [entry] = listed.structuredContent?.accounts ?? [];
    check("the channel is listed under a handle", /^acct-[0-9a-f]{12}$/.test(entry?.handle ?? "") && entry.target === "youtube", text(listed));

    const progress = [];
    const asked = call(client, "publish_recording", {
      id: "rec-pub",
      account: entry?.handle ?? "acct-000000000000",
      details: { title: "Assistant demo", visibility: "unlisted", audience: "no" },
    }, progress);
    const banner = await atspi("waittext", "^vx-live filled this in\\. Nothing is sent until you press Publish\\.$", "120");
    check("the studio shows the filled-in sheet with the banner", banner.status === 0, (await atspi("text")).stdout.slice(-600));
    const enabled = await waitFor(async () => (await atspi("states", "push button", "Publish")).stdout.includes("enabled"), 30_000);
    await run("import", ["-window", "root", path.join(home, "publish-sheet.png")]);
    const heard = await waitFor(() => progress.includes("Waiting for the person to press Publish"), 30_000);
    check("the assistant hears that the studio waits for the person", heard !== null, JSON.stringify(progress));
    check("Publish is pressed in the sheet", enabled !== null && (await clickControl("push button", "Publish")),
      (await atspi("text")).stdout.slice(-400));
    const published = await asked;
    const answer = published.structuredContent ?? {};
    check("publish_recording answers published true with a handle",
      published.isError !== true && answer.published === true && typeof answer.handle === "string" && answer.handle !== "" &&
        answer.details?.title === "Assistant demo", text(published));

    let last = null;
    const done = await waitFor(async () => {
      last = await call(client, "publish_status", { handle: answer.handle ?? "none" });
      return last.structuredContent?.state === "done" ? last.structuredContent : null;
    }, 240_000);
    check("publish_status reaches done with the link to share", done !== null && typeof done.watch_link === "string" && done.watch_link !== "",
      last ? text(last) : "no answer");
    check("the stand-in received the video once", stand().videos === 1, JSON.stringify(stand()).slice(0, 400));
    const session = (stand().requests ?? []).find((r) => r.kind === "session");
    check("with the assistant's title and visibility", /"title":"Assistant demo"/.test(session?.body ?? "") &&
      /"privacyStatus":"unlisted"/.test(session?.body ?? ""), String(session?.body));
  } finally {
    await client.close();
  }
} catch (error) {
  check("the run", false, String(error?.stack ?? error));
} finally {
  await waitFor(setupDone);
  program.kill("SIGTERM");
  check("the program stops cleanly", (await exited) === 0);
}

if (failures.length > 0) {
  console.log("--- program output");
  console.log(fs.readFileSync(programOut, "utf8").slice(-10_000));
  const log = path.join(env.XDG_CACHE_HOME, "com.vestrolux.desktop", "logs", "vestrolux.log");
  if (fs.existsSync(log)) console.log("--- log\n" + fs.readFileSync(log, "utf8").slice(-20_000));
  process.exit(1);
}
console.log("assistant publishing end to end: all checks passed");
