// Drives the real program's assistant worker from outside; see agent_live.sh.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";

const [programBinary, serverBinary, modules, home] = process.argv.slice(2);
const { Client } = await import(path.join(modules, "@modelcontextprotocol/sdk/dist/esm/client/index.js"));
const { StdioClientTransport } = await import(path.join(modules, "@modelcontextprotocol/sdk/dist/esm/client/stdio.js"));

// The pipe's name hashes the program's folder, so the build must lay both programs side by side as an
// installed copy does: they are run where the build put them, never copied together.
const install = path.dirname(programBinary);
if (path.dirname(serverBinary) !== install || path.basename(serverBinary) !== "vestrolux-mcp") {
  console.log(`FAIL: the build put vestrolux-mcp at ${serverBinary}, not beside ${programBinary}`);
  process.exit(1);
}
// Local times are checked in a zone two hours east of UTC.
const env = { ...process.env, TZ: "Etc/GMT-2" };
const storeFolder = path.join(env.XDG_DATA_HOME, "com.vestrolux.desktop", "store");
const shots = path.join(home, "shots");
fs.mkdirSync(shots, { recursive: true });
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
    await sleep(50);
  }
  return null;
}
const run = (command, args) => spawnSync(command, args, { encoding: "utf8" });
// A picture of the screen for a look afterwards, a moment after what just opened has drawn. The run's
// folder, pictures and all, is thrown away unless VX_KEEP_HOME=1 keeps it: only then is it taken.
async function pictureForLater(name) {
  if (!process.env.VX_KEEP_HOME) return;
  await sleep(1_500);
  run("import", ["-window", "root", path.join(shots, name)]);
}
const atspiScript = path.join(path.dirname(new URL(import.meta.url).pathname), "..", "live", "atspi.py");
const atspi = (...args) => run("/usr/bin/python3", [atspiScript, ...args]);
const visibleWindow = (title) =>
  run("xdotool", ["search", "--onlyvisible", "--name", `^${title}$`]).stdout.trim().split("\n")[0] || null;

/** Clicks the control with one of the roles and that name once AT-SPI shows it. */
async function clickControl(roles, name) {
  const point = await waitFor(() => {
    const found = atspi("center", roles, name);
    return found.status === 0 ? found.stdout.trim() : null;
  });
  if (!point) return false;
  const [x, y] = point.split(" ");
  return run("xdotool", ["mousemove", "--sync", x, y, "click", "1"]).status === 0;
}

/**
 * Opens Settings the way a person does (home, then Ctrl+,) at AI Assistants and waits for a text that
 * matches; answers that text, or all the text shown when none matched, then closes Settings.
 */
async function assistantsInSettings(pattern, picture) {
  // A second start hands over to the running program, which shows home.
  spawnSync(path.join(install, "vestrolux"), [], { env, stdio: "ignore" });
  const homeWindow = await waitFor(() => visibleWindow("Vestrolux"));
  if (!homeWindow) return null;
  run("xdotool", ["windowactivate", "--sync", homeWindow, "key", "ctrl+comma"]);
  const settings = await waitFor(() => visibleWindow("Settings"));
  if (!settings) return null;
  run("xdotool", ["windowactivate", "--sync", settings]);
  if (!(await clickControl("page tab,tab", "AI Assistants"))) return null;
  // The row sits below the fold: the wheel over the section scrolls down to it, as a person would.
  const shell = run("xdotool", ["getwindowgeometry", "--shell", settings]).stdout;
  const value = (key) => Number(new RegExp(`${key}=(-?\\d+)`).exec(shell)?.[1]);
  run("xdotool", ["mousemove", "--sync", String(value("X") + Math.round(value("WIDTH") * 0.7)), String(value("Y") + value("HEIGHT") / 2)]);
  let shown = atspi("waittext", pattern, "5");
  for (let turn = 0; shown.status !== 0 && turn < 12; turn++) {
    run("xdotool", ["click", "--repeat", "5", "5"]);
    shown = atspi("waittext", pattern, "5");
  }
  const text = shown.status === 0 ? shown.stdout.trim() : `none matched in: ${atspi("text").stdout}`;
  run("import", ["-window", "root", picture]);
  run("xdotool", ["windowactivate", "--sync", settings, "key", "Escape"]);
  await waitFor(() => visibleWindow("Settings") === null);
  return text;
}

/** Sets the assistants switch in the store's file, as the switch in Settings stores it. */
function setAssistants(on) {
  const file = path.join(storeFolder, "index.json");
  let index = { inline: {}, spilled: {} };
  try {
    index = JSON.parse(fs.readFileSync(file, "utf8"));
  } catch {
    fs.mkdirSync(storeFolder, { recursive: true });
  }
  index.inline.vestrolux_ai_enabled = on;
  fs.writeFileSync(file, JSON.stringify(index));
}

// A connected Facebook Page, as Settings stores one: nothing about it is read from the network until
// a publish is sent, which this run never does.
const PAGE_ID = "facebook:9001";
function seedPage() {
  const file = path.join(storeFolder, "index.json");
  const index = JSON.parse(fs.readFileSync(file, "utf8"));
  index.inline.vestrolux_publish_accounts = [
    { id: PAGE_ID, target: "facebook", externalId: "9001", name: "Live Page", avatarUrl: null, scopes: [], connectedAt: 1765000000000 },
  ];
  fs.writeFileSync(file, JSON.stringify(index));
}

/** The handle an assistant sees for the account: "acct-" and 12 hex of SHA-256 over the kept salt, NUL, id. */
function handleFromStore(accountId) {
  const salt = JSON.parse(fs.readFileSync(path.join(storeFolder, "index.json"), "utf8")).inline?.vestrolux_publish_agent_salt;
  if (typeof salt !== "string") return null;
  return `acct-${crypto.createHash("sha256").update(`${salt}\0${accountId}`).digest("hex").slice(0, 12)}`;
}

/** Publishing a take to the Page: the studio's sheet filled in with its banner, and the person cancelling it. */
async function publishingOf(client, R) {
  const listed = await call(client, "list_publish_accounts");
  const [entry] = listed.structuredContent?.accounts ?? [];
  check("list_publish_accounts lists the Page under a handle",
    listed.isError !== true && /^acct-[0-9a-f]{12}$/.test(entry?.handle ?? "") && entry.target === "facebook" &&
      entry.name === "Live Page" && entry.usable === true && entry.photos === true,
    text(listed));
  const handle = entry?.handle ?? "acct-000000000000";
  const later = await call(client, "publish_recording", { id: R, account: handle, details: { when: "later" } });
  check("a post for later without publish_at is refused with its sentence",
    /publish_at is an ISO 8601 time with its offset, given with visibility scheduled \(YouTube\) or when later \(Facebook\), and only then\./
      .test(errorText(later) ?? ""),
    text(later));
  const progress = [];
  const answer = call(client, "publish_recording", { id: R, account: handle, details: { title: "Live demo" } }, progress);
  const banner = atspi("waittext", "^vx-live filled this in\\. Nothing is sent until you press Publish\\.$", "60");
  check("the studio's Export dialog shows the filled-in sheet with the banner", banner.status === 0, atspi("text").stdout.slice(-600));
  const title = atspi("waittext", "^Live demo$", "10");
  check("with the assistant's title", title.status === 0, atspi("text").stdout.slice(-400));
  run("import", ["-window", "root", path.join(shots, "publish-sheet.png")]);
  check("Cancel is pressed in the sheet", await clickControl("push button", "Cancel"));
  const cancelled = await answer;
  check("closing the sheet answers published false, nothing sent",
    cancelled.isError !== true && Object.keys(cancelled.structuredContent ?? {}).length === 3 &&
      cancelled.structuredContent.id === R && cancelled.structuredContent.account === handle &&
      cancelled.structuredContent.published === false,
    text(cancelled));
  check("the client heard that the studio waits for the person",
    progress.includes("Waiting for the person to press Publish"), JSON.stringify(progress));
  return handle;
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

// How many starts so far reached the end of their set-up (the output file is shared by every run).
const setupsDone = () => {
  const out = path.join(home, "program.out");
  return fs.existsSync(out) ? fs.readFileSync(out, "utf8").split("setup: done").length - 1 : 0;
};

async function withProgram(on, body) {
  const before = setupsDone();
  const output = fs.openSync(path.join(home, "program.out"), "a");
  const program = spawn(path.join(install, "vestrolux"), ["--background"], { env, stdio: ["ignore", output, output] });
  const exited = new Promise((done) => program.on("exit", (code, signal) => done(signal ?? code)));
  try {
    // The program is ready once it serves its pipe (switched off, only the marker).
    const socket = `${pipeName()}${on ? "" : "-off"}.pipe`;
    check(`the program serves ${socket}`, (await waitFor(() => served(socket))) !== null);
    await body();
  } finally {
    // A switched-off start serves its marker before its set-up ends; SIGTERM is handled from then on,
    // so the stop waits for it rather than killing a start half-way.
    await waitFor(() => setupsDone() > before);
    program.kill("SIGTERM");
    const code = await exited;
    check("the program stops cleanly", code === 0, String(code));
  }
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

const dialogTitle = (client) => `^Allow ${client} to use Vestrolux\\?$`;
const dialogShown = (client) => run("xdotool", ["search", "--name", dialogTitle(client)]).status === 0;
// The first button ("Don't Allow") has the focus: Return refuses, Tab Return allows.
async function answerDialog(client, keys) {
  const window = await waitFor(() => run("xdotool", ["search", "--name", dialogTitle(client)]).stdout.trim().split("\n")[0]);
  if (!window) return check(`the dialog asks about ${client}`, false, "no dialog");
  run("xdotool", ["windowfocus", "--sync", window]);
  check(`keys reach the dialog about ${client}`, run("xdotool", ["key", "--window", window, ...keys]).status === 0);
}

const call = (client, name, args = {}, progress = []) =>
  client.callTool({ name, arguments: args }, undefined, {
    onprogress: (note) => progress.push(note.message),
    timeout: 180_000,
    resetTimeoutOnProgress: true,
  });
const text = (result) => JSON.stringify(result.content);
const movieWindow = () => {
  const id = run("xdotool", ["search", "--name", "^vx-moving$"]).stdout.trim().split("\n")[0];
  const shell = run("xdotool", ["getwindowgeometry", "--shell", id]).stdout;
  const value = (key) => Number(new RegExp(`${key}=(-?\\d+)`).exec(shell)?.[1]);
  return { id: Number(id), x: value("X"), y: value("Y"), width: value("WIDTH"), height: value("HEIGHT") };
};


const errorText = (result) => (result.isError === true ? (result.content ?? []).map((item) => item.text ?? "").join(" ") : null);

/** The picture editor's tools, as an assistant goes through them on the screenshot S. */
async function screenshotEdits(client, S) {
  const db = path.join(env.XDG_DATA_HOME, "com.vestrolux.desktop", "edits.sqlite");
  const row = () => {
    const answer = run("sqlite3", [db, `SELECT edits FROM picture_edits WHERE id = '${S}'`]);
    try {
      return JSON.parse(answer.stdout || "null");
    } catch {
      return null;
    }
  };
  const opened = await call(client, "screenshot_frames", { open: [S] });
  const frames = opened.structuredContent?.frames ?? [];
  check("screenshot_frames opens the screenshot in the editor, first and shown",
    opened.isError !== true && frames[0]?.frame === S && frames[0]?.active === true, text(opened));
  await pictureForLater("editor-opened.png");

  const arrow = await call(client, "annotate_screenshot", {
    id: S,
    add: [{ kind: "arrow", x: 1.2, y: 0.4, width: -0.3, height: 0.1 }, { kind: "box", x: 0.1, y: 0.1, width: 0.2, height: 0.2 }],
  });
  const added = arrow.structuredContent?.added ?? [];
  check("annotate_screenshot takes an arrow on the backdrop", arrow.isError !== true && added[0]?.kind === "arrow", text(arrow));
  const marks = () => row()?.annotations ?? [];
  check("the arrow is in the screenshot's edits row",
    (await waitFor(() => (marks().some((m) => m.id === added[0]?.id && m.x === 1.2) ? true : null), 5_000)) === true,
    JSON.stringify(marks()));
  const both = await call(client, "annotate_screenshot", { id: S, add: [{ kind: "text", x: 0.5, y: 0.5, text: "a", runs: [{ text: "b" }] }] });
  check("a text with text and runs is refused", (errorText(both) ?? "").includes("A text has text (1 to 500 characters) or runs"), text(both));
  const aligned = await call(client, "annotate_screenshot", { id: S, align: { ids: [added[0]?.id ?? "x"], edge: "left" } });
  check("align takes one id", aligned.isError !== true, text(aligned));
  const two = await call(client, "annotate_screenshot", { id: S, distribute: { ids: added.map((a) => a.id), axis: "horizontal" } });
  check("distribute refuses two ids", (errorText(two) ?? "").includes("distribute takes {ids, axis}: 3 to 50"), text(two));

  const reset = await call(client, "edit_screenshot", { id: S, placement: "reset" });
  check("a placement reset alone is no undo step", JSON.stringify(reset.structuredContent?.undoable) === "[]", text(reset));
  const colour = await call(client, "edit_screenshot", { id: S, backdrop: { color: "#18181b" } });
  check("edit_screenshot sets the backdrop colour", colour.isError !== true, text(colour));
  check("the row's look has the colour",
    (await waitFor(() => (row()?.config?.solidColor === "#18181b" ? true : null), 5_000)) === true, JSON.stringify(row()?.config ?? {}));

  // A logo and a picture named by their paths: the bridge admits them, the editor keeps them.
  const logoFile = path.join(env.HOME, "logo.png");
  // A dull violet no colour of the moving test picture comes near.
  run("convert", ["-size", "64x32", "xc:#6b4f8a", logoFile]);
  const branded = await call(client, "edit_screenshot", {
    id: S,
    mockup: { frame: "windows-light", title: "Release notes", shadow: "glow" },
    watermark: { text: "ACME", position: "top-left", logo: { file: logoFile } },
  });
  check("edit_screenshot takes a mock-up frame and a watermark with a logo",
    branded.isError !== true && JSON.stringify(branded.structuredContent?.applied) === '["mockup","watermark"]', text(branded));
  const look = () => row()?.config ?? {};
  check("the row's look has the frame, its title and the watermark",
    (await waitFor(() => (look().windowFrame === "windows-light" && look().windowTitle === "Release notes" &&
      look().includeWatermark === true && look().watermarkText === "ACME" ? true : null), 5_000)) === true, JSON.stringify(look()));
  const placed = await call(client, "annotate_screenshot", { id: S, add: [{ kind: "picture", x: 0.7, y: 0.7, picture: { file: logoFile } }] });
  const placedId = placed.structuredContent?.added?.[0]?.id;
  const keptAs = () => marks().find((m) => m.id === placedId)?.image?.file;
  const keptFile = () => {
    const name = keptAs();
    return name && fs.readdirSync(env.HOME, { recursive: true }).some((f) => path.basename(String(f)) === name) ? true : null;
  };
  check("annotate_screenshot places a named picture, kept beside the screenshot",
    placed.structuredContent?.added?.[0]?.kind === "picture" && (await waitFor(keptFile, 5_000)) === true,
    `${text(placed)} ${JSON.stringify(marks().at(-1) ?? {})}`);

  const shape = await call(client, "decorate_screenshot", { id: S, add: [{ type: "circle", fill: "none" }] });
  const shapeId = shape.structuredContent?.added?.[0]?.id;
  const outlined = () => (row()?.shapes ?? []).find((one) => one.id === shapeId)?.style ?? {};
  check("a shape filled with none becomes an outline of width 4 in #8b5cf6",
    (await waitFor(() => (outlined().stroke === "#8b5cf6" && outlined().strokeWidth === 4 ? true : null), 5_000)) === true,
    `${text(shape)} ${JSON.stringify(outlined())}`);
  const markup = await call(client, "decorate_screenshot", { id: S, add: [{ type: "circle", fill: 'red"/>' }] });
  check("a fill of markup is refused", (errorText(markup) ?? "").includes("fill is a colour, none, or"), text(markup));

  const closeShown = await call(client, "screenshot_frames", { close: [S], active: S });
  check("closing the frame made active is refused", (errorText(closeShown) ?? "").includes("There is no frame with that name"), text(closeShown));

  const shapesBefore = (row()?.shapes ?? []).length;
  const undone = await call(client, "undo_edit", { id: S });
  check("undo_edit takes the last change out",
    undone.isError !== true && (await waitFor(() => ((row()?.shapes ?? []).length === shapesBefore - 1 ? true : null), 5_000)) === true,
    `${text(undone)} ${shapesBefore} shapes before`);

  const read = await call(client, "describe_screenshot", { id: S });
  const shot = read.structuredContent ?? {};
  check("describe_screenshot reads the edit back: open, the arrow, the colour, one shape fewer",
    shot.open === true && (shot.marks ?? []).some((m) => m.id === added[0]?.id && m.kind === "arrow") &&
      shot.backdrop?.color === "#18181b" && (shot.shapes ?? []).length === shapesBefore - 1 &&
      shot.width === 1920 && shot.height === 1080,
    text(read));

  const full = await call(client, "export_screenshot", { id: S, format: "png" });
  const half = await call(client, "export_screenshot", { id: S, scale: 0.6, format: "png" });
  const [a, b] = [full.structuredContent ?? {}, half.structuredContent ?? {}];
  const size = (file) => (file && fs.existsSync(file) ? run("identify", ["-format", "%w %h", file]).stdout.trim() : "none");
  check("export_screenshot saves the frame as the editor shows it",
    full.isError !== true && typeof a.path === "string" && size(a.path) === `${a.width} ${a.height}` && a.bytes === fs.statSync(a.path).size,
    text(full));
  // The placed picture is drawn in the export as the editor shows it: hundreds of pixels of its violet.
  const violet = (file) => Number(run("convert", [file, "-fill", "black", "+opaque", "#6b4f8a", "-fill", "white",
    "-opaque", "#6b4f8a", "-format", "%[fx:mean*w*h]", "info:"]).stdout.trim() || 0);
  check("the export draws the placed picture", typeof a.path === "string" && fs.existsSync(a.path) && violet(a.path) >= 500,
    `${a.path} ${typeof a.path === "string" && fs.existsSync(a.path) ? violet(a.path) : 0} pixels`);
  check("scale 0.6 exports at half size",
    half.isError !== true && b.width === Math.round(a.width / 2) && b.height === Math.round(a.height / 2) && size(b.path) === `${b.width} ${b.height}`,
    `${text(half)} against ${a.width}x${a.height}`);
  run("import", ["-window", "root", path.join(shots, "editor-edited.png")]);
}

/** The library tools and a recording's edits, as an assistant goes through them on the take R. */
async function libraryAndEdits(client, R) {
  const listed = await call(client, "list_library", {});
  const first = listed.structuredContent?.items?.[0] ?? {};
  check("list_library puts the take first, with its length and the zone's offset",
    first.id === R && first.kind === "recording" && Math.abs(first.duration_ms - 5_000) <= 1_500 && /T\d\d:\d\d:\d\d\+02:00$/.test(first.created ?? ""),
    text(listed));
  for (const args of [{ limit: 0 }, { kind: "video" }, { x: 1 }]) {
    const refused = await call(client, "list_library", args);
    check(`list_library refuses ${JSON.stringify(args)}`, /invalid/.test(errorText(refused) ?? ""), text(refused));
  }
  const renamed = await call(client, "rename_item", { id: R, name: "  Demo take  " });
  check("rename_item trims the name", renamed.structuredContent?.name === "Demo take", text(renamed));
  const blank = await call(client, "rename_item", { id: R, name: "   " });
  check("rename_item refuses a blank name",
    (errorText(blank) ?? "").includes("name is 1 to 120 characters, and not only spaces."), text(blank));
  const found = await call(client, "list_library", { name: "DEMO" });
  check("list_library finds the take by a part of its name",
    found.structuredContent?.items?.length === 1 && found.structuredContent.items[0].id === R, text(found));

  const described = await call(client, "describe_recording", { id: R });
  const fresh = described.structuredContent ?? {};
  check("describe_recording of a take never opened: not opened, its whole length kept",
    fresh.opened === false && fresh.trim?.start_ms === 0 && Math.abs(fresh.trim?.end_ms - fresh.durationMs) <= 1 &&
      Number.isInteger(fresh.durationMs), text(described));

  // The studio is closed: undo has nothing to press, and nothing opens.
  const visible = () => run("xdotool", ["search", "--onlyvisible", "--name", "^Vestrolux( Studio)?$"]).stdout.trim().split("\n").filter(Boolean).length;
  const shownBefore = visible();
  const closedUndo = await call(client, "undo_edit", { id: R });
  check("undo_edit with the studio closed says there is nothing to undo",
    (errorText(closedUndo) ?? "").includes("The studio is not showing that recording, so there is nothing to undo."), text(closedUndo));
  check("and opens nothing", visible() === shownBefore, `${visible()} windows named Vestrolux, ${shownBefore} before`);

  const trimmed = await call(client, "edit_recording", { id: R, trim: { start_ms: 1_000, end_ms: 4_000 } });
  check("edit_recording trims the take in the studio",
    trimmed.isError !== true && JSON.stringify(trimmed.structuredContent?.applied) === '["trim"]', text(trimmed));
  check("the studio came up", (await waitFor(() => visible() > shownBefore, 10_000)) !== null, `${visible()} windows`);
  // The studio showing the trimmed take.
  await pictureForLater("studio-trimmed.png");
  const stored = () => {
    const db = path.join(env.XDG_DATA_HOME, "com.vestrolux.desktop", "edits.sqlite");
    const answer = run("sqlite3", [db, `SELECT edits FROM recording_edits WHERE id = '${R}'`]);
    try {
      const edits = JSON.parse(answer.stdout || "{}");
      return [edits.trimStartMs, edits.trimEndMs];
    } catch {
      return [answer.stdout, answer.stderr];
    }
  };
  check("the edits store holds the trim", JSON.stringify(await waitFor(() => (stored()[0] === 1_000 ? stored() : null), 5_000)) === "[1000,4000]",
    JSON.stringify(stored()));
  const short = await call(client, "edit_recording", { id: R, trim: { start_ms: 1_000, end_ms: 1_100 } });
  check("a trim of 100 ms is refused", (errorText(short) ?? "").includes("What is kept must last at least 200 ms."), text(short));

  const undone = await call(client, "undo_edit", { id: R });
  check("undo_edit takes the trim out", undone.structuredContent?.pressed === "undo" &&
    (await waitFor(() => (stored()[0] === 0 ? true : null), 5_000)) === true, `${text(undone)} ${JSON.stringify(stored())}`);
  const redone = await call(client, "redo_edit", { id: R });
  check("redo_edit puts it back", redone.structuredContent?.pressed === "redo" &&
    (await waitFor(() => (stored()[0] === 1_000 ? true : null), 5_000)) === true, `${text(redone)} ${JSON.stringify(stored())}`);
  const trimmedNow = (await call(client, "describe_recording", { id: R })).structuredContent ?? {};
  check("describe_recording agrees with the trim", trimmedNow.opened === true &&
    trimmedNow.trim?.start_ms === 1_000 && trimmedNow.trim?.end_ms === 4_000, JSON.stringify(trimmedNow.trim));

  // Marks and texts, the timeline and the camera, each one undo step in the studio that shows the take.
  const annotated = await call(client, "annotate_recording", {
    id: R,
    add: [
      { kind: "arrow", start_ms: 1_000, end_ms: 2_500, x: 0.4, y: 0.4, width: -0.2, height: 0.1 },
      { kind: "text", start_ms: 1_200, end_ms: 3_000, text: "Look here", background: "none" },
    ],
  });
  const addedIds = (annotated.structuredContent?.added ?? []).map((item) => item.id);
  check("annotate_recording adds an arrow and a text", annotated.isError !== true &&
    JSON.stringify((annotated.structuredContent?.added ?? []).map((item) => item.kind)) === '["mark","text"]', text(annotated));
  const boxed = await call(client, "annotate_recording", { id: R, add: [{ kind: "box", start_ms: 0, end_ms: 1_000, width: -0.2 }] });
  check("a box of negative width is refused",
    (errorText(boxed) ?? "").includes("x, y, width and height are fractions of the picture"), text(boxed));
  const marked = (await call(client, "describe_recording", { id: R })).structuredContent ?? {};
  check("describe_recording lists the arrow and the text by the ids the studio gave",
    marked.marks?.[0]?.id === addedIds[0] && marked.marks?.[0]?.width === -0.2 && marked.texts?.[0]?.id === addedIds[1] &&
      marked.texts?.[0]?.text === "Look here" && marked.texts?.[0]?.background === "none", JSON.stringify([marked.marks, marked.texts]));
  const changed = await call(client, "annotate_recording", { id: R, change: [{ id: addedIds[1], text: "Corrected line" }] });
  check("annotate_recording changes the text", JSON.stringify(changed.structuredContent?.changed) === JSON.stringify([addedIds[1]]), text(changed));
  const footage = marked.lanes?.[0]?.clips?.[0]?.id;
  const timed = await call(client, "edit_timeline", { id: R, project_speed: 1.5, clips: [{ id: footage, volume: 2 }] });
  check("edit_timeline sets the project's speed and the footage's volume", timed.isError !== true, text(timed));
  const retimed = (await call(client, "describe_recording", { id: R })).structuredContent ?? {};
  check("describe_recording agrees with the timeline and the corrected text",
    retimed.project_speed === 1.5 && retimed.lanes?.[0]?.clips?.[0]?.volume === 2 && retimed.texts?.[0]?.text === "Corrected line",
    JSON.stringify([retimed.project_speed, retimed.lanes, retimed.texts]));
  const noClip = await call(client, "edit_timeline", { id: R, clips: [{ id: "clip-none", muted: true }] });
  check("edit_timeline names a clip that is not there",
    (errorText(noClip) ?? "").includes("There is no clip with that id. describe_recording lists them."), text(noClip));
  const camera = await call(client, "edit_camera", { id: R, sync_ms: 100 });
  check("edit_camera on a take without a camera says so", (errorText(camera) ?? "").includes("This recording has no camera."), text(camera));
  const removed = await call(client, "annotate_recording", { id: R, remove: addedIds });
  const cleared = (await call(client, "describe_recording", { id: R })).structuredContent ?? {};
  check("annotate_recording removes both", removed.isError !== true && cleared.marks?.length === 0 && cleared.texts?.length === 0,
    `${text(removed)} ${JSON.stringify([cleared.marks, cleared.texts])}`);

  const opened = await call(client, "open_item", { id: R });
  check("open_item answers the recording", JSON.stringify(opened.structuredContent) === JSON.stringify({ id: R, kind: "recording" }), text(opened));
}

/**
 * The look, the watermark, a crop, zooms on the clicks, a sound and a placed picture on the take R, each
 * one edit_recording or annotate_recording call that describe_recording shows, a still of the export
 * carries, and one undo_edit takes back.
 */
async function layersOf(client, R) {
  const describe = async () => (await call(client, "describe_recording", { id: R })).structuredContent ?? {};
  const undoOne = async (what, back) => {
    const undone = await call(client, "undo_edit", { id: R });
    check(`one undo_edit takes ${what} back`, undone.structuredContent?.pressed === "undo" && back(await describe()),
      text(undone));
  };
  const stillAt = async (name, atMs = 2_000) => {
    const still = (await call(client, "export_recording", { id: R, still_at_ms: atMs })).structuredContent ?? {};
    const kept = path.join(shots, name);
    if (typeof still.path === "string") fs.copyFileSync(still.path, kept);
    return typeof still.path === "string" ? { ...still, file: kept } : null;
  };
  /** The mean colour of a box of a picture, as [r, g, b] 0..255. */
  const colourAt = (file, box) => {
    const out = run("convert", [file, "-crop", box, "+repage", "-scale", "1x1!", "-format", "%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]", "info:"]);
    return out.stdout.trim().split(" ").map(Number);
  };
  const near = (got, want, by = 24) => got.length === 3 && got.every((value, at) => Math.abs(value - want[at]) <= by);

  // The styled backdrop and the watermark: the still's corner is the colour, its top-left holds the mark.
  const styled = await call(client, "edit_recording", {
    id: R,
    style: { backdrop_color: "#2040c0", padding: 80 },
    watermark: { text: "LIVE MARK", position: "top-left", size: 48, opacity: 100, color: "#ff00ff" },
  });
  // The bridge hands the arguments over with their keys sorted; applied follows them.
  check("edit_recording styles the take and marks it", styled.isError !== true &&
    JSON.stringify(styled.structuredContent?.applied) === '["backdrop_color","padding","watermark.color","watermark.opacity","watermark.position","watermark.size","watermark.text"]',
    text(styled));
  const look = await describe();
  check("describe_recording shows the backdrop, the padding and the watermark",
    look.style?.on === true && look.style?.backdrop_color === "#2040c0" && look.style?.padding === 80 &&
      look.watermark?.text === "LIVE MARK" && look.watermark?.on === true, JSON.stringify([look.style, look.watermark]));
  const framed = await stillAt("layer-styled.png");
  if (framed) {
    check("the exported still's corner is the backdrop colour", near(colourAt(framed.file, "8x8+2+2"), [0x20, 0x40, 0xc0]),
      JSON.stringify(colourAt(framed.file, "8x8+2+2")));
    const magenta = run("convert", [framed.file, "-crop", `${Math.round(framed.width / 3)}x${Math.round(framed.height / 5)}+0+0`, "+repage",
      "-fuzz", "20%", "-fill", "black", "+opaque", "#ff00ff", "-fill", "white", "-opaque", "#ff00ff", "-format", "%[fx:int(mean*w*h)]", "info:"]);
    check("and its top-left holds the watermark's letters", Number(magenta.stdout.trim()) > 150, magenta.stdout + magenta.stderr);
  } else check("a still of the styled take", false);
  await undoOne("the style and the watermark", (after) => after.style?.backdrop_color !== "#2040c0" && after.watermark?.text !== "LIVE MARK");

  // Refused with their sentences, the studio unchanged.
  const clip = look.lanes?.[0]?.clips?.[0]?.id;
  for (const [args, want] of [
    [{ clip_id: clip, cursor: { visible: true } }, "clip_id applies only to the backdrop"],
    [{ style: { backdrop_color: "#000000", dim: 20 } }, "style.dim darkens a wallpaper or the person's own picture"],
    [{ screen_crop: { x: 0.9, y: 0, width: 0.5, height: 0.5 } }, "A crop is x, y, width and height in fractions of its picture"],
    [{ canvas: { shape: "2:1" } }, "canvas.shape is one of auto, 16:9, 9:16, 1:1, 4:3, 3:4."],
    [{ watermark: { position: "center", x: 0.5, y: 0.5 } }, "Place the watermark with position"],
  ]) {
    const refused = await call(client, "edit_recording", { id: R, ...args });
    check(`edit_recording refuses ${JSON.stringify(args)} with its sentence`, (errorText(refused) ?? "").includes(want), text(refused));
  }

  // A screen crop of the top-left quarter: the still (at the recording's own size) is that quarter
  // enlarged. At 3.5 s no zoom made from the take's click is on.
  const whole = await stillAt("layer-whole.png", 3_500);
  const cropped = await call(client, "edit_recording", { id: R, screen_crop: { x: 0, y: 0, width: 0.5, height: 0.5 } });
  const croppedStill = await stillAt("layer-cropped.png", 3_500);
  if (whole && croppedStill) {
    // The whole still's top-left quarter, enlarged to the still's size, against the cropped still.
    const quarter = path.join(shots, "layer-quarter.png");
    run("convert", [whole.file, "-crop", "50%x50%+0+0", "+repage", "-resize", `${croppedStill.width}x${croppedStill.height}!`, quarter]);
    const compared = run("compare", ["-metric", "RMSE", quarter, croppedStill.file, "null:"]);
    const error = Number(/\(([\d.]+)\)/.exec(compared.stderr)?.[1] ?? "1");
    check("a screen crop of a quarter exports that quarter, enlarged", cropped.isError !== true && error < 0.12,
      `${text(cropped)} normalised RMSE ${error}: ${compared.stderr}`);
  } else check("stills of the whole and the cropped take", false);
  const shownCrop = (await describe()).screen_crop ?? {};
  check("describe_recording shows the crop", [shownCrop.x, shownCrop.y, shownCrop.width, shownCrop.height].join() === "0,0,0.5,0.5",
    JSON.stringify(shownCrop));
  await undoOne("the crop", (after) => after.screen_crop === undefined);

  // Zooms on the take's clicks (its hinted click) in place of the assistant's own.
  const own = await call(client, "edit_recording", { id: R, zooms: [{ start_ms: 3_000, end_ms: 3_900, x: 0.2, y: 0.2 }] });
  const owned = (await describe()).zoom?.zooms ?? [];
  const zoomed = await call(client, "edit_recording", { id: R, zoom: "auto" });
  const zooms = (await describe()).zoom?.zooms ?? [];
  check("zoom auto places zooms on the take's clicks", own.isError !== true && zoomed.isError !== true && zooms.length > 0 &&
    JSON.stringify(zooms) !== JSON.stringify(owned), `${text(zoomed)} ${JSON.stringify([owned, zooms])}`);
  await undoOne("the zooms on the clicks", (after) => JSON.stringify(after.zoom?.zooms) === JSON.stringify(owned));

  // A sound file and a picture the person named.
  const media = path.join(env.HOME, "Media");
  fs.mkdirSync(media, { recursive: true });
  const tune = path.join(media, "Theme tune.wav");
  run("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=3", tune]);
  const sounded = await call(client, "edit_recording", { id: R, sound: { file: tune, start_ms: 1_500, volume: 0.5 } });
  const sounds = (await describe()).sounds ?? [];
  check("edit_recording adds the sound file", sounded.isError !== true && sounds.some((s) => s.name === "Theme tune" && s.volume === 0.5),
    `${text(sounded)} ${JSON.stringify(sounds)}`);
  await undoOne("the sound", (after) => !(after.sounds ?? []).some((s) => s.name === "Theme tune"));
  const notSound = path.join(media, "notes.wav");
  fs.writeFileSync(notSound, "these are words, not a sound");
  const unreadable = await call(client, "edit_recording", { id: R, sound: { file: notSound } });
  check("a file that holds no sound is refused with the audio sentence",
    (errorText(unreadable) ?? "").includes("That audio file could not be read. Try an MP3, WAV, M4A, or OGG file."), text(unreadable));

  const badge = path.join(media, "Badge.png");
  run("convert", ["-size", "200x100", "xc:#ff2020", badge]);
  const placed = await call(client, "annotate_recording", {
    id: R,
    add: [{ kind: "picture", start_ms: 1_000, end_ms: 3_500, x: 0.5, y: 0.5, width: 0.4, picture: { file: badge } }],
  });
  const pictures = (await describe()).pictures ?? [];
  check("annotate_recording places the picture", placed.isError !== true && placed.structuredContent?.added?.[0]?.kind === "image" &&
    pictures.length === 1, `${text(placed)} ${JSON.stringify(pictures)}`);
  const withPicture = await stillAt("layer-picture.png");
  if (withPicture) {
    const centre = `8x8+${Math.round(withPicture.width / 2) - 4}+${Math.round(withPicture.height / 2) - 4}`;
    check("the exported still shows the picture at the centre", near(colourAt(withPicture.file, centre), [0xff, 0x20, 0x20], 40),
      JSON.stringify(colourAt(withPicture.file, centre)));
  } else check("a still with the picture", false);
  await undoOne("the picture", (after) => (after.pictures ?? []).length === 0);
}

/** Captions of the take R: an imported SRT, a correction, and the subtitles saved and copied. */
async function captionsOf(client, R) {
  const srt = "1\n00:00:00,500 --> 00:00:02,000\nHello there everyone\n\n2\n00:00:02,200 --> 00:00:03,500\nThis line is wrong\n\n" +
    "3\n00:00:03,600 --> 00:00:04,400\nAnd goodbye\n";
  const first = await call(client, "transcribe_recording", { id: R, import: { format: "srt", text: srt } });
  check("transcribe_recording imports a three-cue SRT",
    JSON.stringify(first.structuredContent?.imported) === '{"captions":3,"past_end":0}', text(first));
  const again = await call(client, "transcribe_recording", { id: R, import: { format: "srt", text: srt } });
  check("importing again asks for replace",
    (errorText(again) ?? "").includes("That clip already has a transcript. Ask the person, then call again with replace: true"), text(again));
  const fixed = await call(client, "transcribe_recording", { id: R, corrections: [{ at_ms: 2_600, text: "Corrected line" }] });
  const at = (fixed.structuredContent?.captions ?? []).find((c) => c.start_ms <= 2_600 && 2_600 <= c.end_ms);
  check("the caption on screen at 2,600 ms reads the correction", at?.text === "Corrected line", text(fixed));
  const done = await call(client, "transcribe_recording", { id: R, transcribe: "missing" });
  check("transcribe missing with every clip done says so",
    (errorText(done) ?? "").includes("Every clip already has a transcript. transcribe: all makes them again, replacing corrections."), text(done));
  const later = await call(client, "transcribe_recording", { id: R, transcribe: "missing", corrections: [{ at_ms: 2_600, text: "x" }] });
  check("transcribe with corrections is refused before the studio is asked",
    (errorText(later) ?? "").includes("Correct captions in a later call, at the times this call's answer gives."), text(later));

  const saved = await call(client, "export_subtitles", { id: R });
  const file = saved.structuredContent ?? {};
  const body = typeof file.path === "string" && fs.existsSync(file.path) ? fs.readFileSync(file.path, "utf8") : "";
  check("export_subtitles saves an .srt with the corrected line, its size answered",
    /\.srt$/.test(file.path ?? "") && body.includes("Corrected line") && file.bytes === Buffer.byteLength(body), text(saved));
  const srtToClipboard = await call(client, "export_subtitles", { id: R, to: "clipboard", format: "srt" });
  check("the clipboard refuses SRT",
    (errorText(srtToClipboard) ?? "").includes("The clipboard takes the plain text: use format txt with to clipboard."), text(srtToClipboard));
  const copied = await call(client, "export_subtitles", { id: R, to: "clipboard", format: "txt" });
  const pasted = await waitFor(() => {
    const out = run("xclip", ["-o", "-selection", "clipboard"]).stdout;
    return out.includes("Corrected line") ? out : null;
  }, 10_000);
  check("the plain text reaches the clipboard", copied.isError !== true && pasted !== null, `${text(copied)} ${pasted}`);
}

/** Sharing the take R: the export shown in the file manager, a copy saved, the file on the clipboard. */
async function sharing(client, R, exported, shownFile, original) {
  if (typeof exported.path === "string") {
    const revealed = await call(client, "reveal_item", { path: exported.path });
    const uri = `file://${exported.path.split("/").map(encodeURIComponent).join("/")}`;
    const shown = await waitFor(() => fs.existsSync(shownFile) && fs.readFileSync(shownFile, "utf8").includes(uri), 10_000);
    check("reveal_item of the export reaches the file manager with its URI", revealed.isError !== true && shown !== null,
      `${text(revealed)} ${fs.existsSync(shownFile) ? fs.readFileSync(shownFile, "utf8") : "nothing shown"}`);
  }
  // Outside the home folder the bridge refuses the path before the page sees it; inside it, the page
  // reveals only what this run exported.
  const passwd = await call(client, "reveal_item", { path: "/etc/passwd" });
  check("reveal_item of /etc/passwd is refused by the bridge",
    (errorText(passwd) ?? "").includes("Vestrolux refused that input file."), text(passwd));
  const stranger = path.join(env.HOME, "not-exported.mp4");
  fs.writeFileSync(stranger, "x");
  const notOurs = await call(client, "reveal_item", { path: stranger });
  check("reveal_item of a home file this run did not export is refused",
    (errorText(notOurs) ?? "").includes("Vestrolux did not export that file since it started, or it is no longer there."), text(notOurs));
  const shownLines = fs.existsSync(shownFile) ? fs.readFileSync(shownFile, "utf8").trim().split("\n").length : 0;
  check("and neither reached the file manager", shownLines === 1, `${shownLines} reveals`);
  const both = await call(client, "reveal_item", { id: R, path: exported.path ?? "/x" });
  check("reveal_item with id and path is invalid", /invalid/.test(errorText(both) ?? ""), text(both));
  const copy = await call(client, "save_item_copy", { id: R, save_to: "~/Exports" });
  const answer = copy.structuredContent ?? {};
  const equal = (file) => typeof file === "string" && run("cmp", [original, file]).status === 0;
  check("save_item_copy leaves two copies equal to the take", equal(answer.path) && equal(answer.savedTo), `${text(copy)} against ${original}`);
  const clip = await call(client, "copy_to_clipboard", { id: R });
  const targets = await waitFor(() => {
    const out = run("xclip", ["-o", "-selection", "clipboard", "-t", "TARGETS"]).stdout;
    return out.includes("text/uri-list") ? out : null;
  }, 10_000);
  check("copy_to_clipboard offers the file as text/uri-list", clip.isError !== true && targets !== null, text(clip));
}

/** A voice-over over the take R, recorded from the sound server's microphone. */
async function voiceOverOf(client, R, mediaFolder, target) {
  const started = await call(client, "start_voice_over", { id: R, at_ms: 0, count_in: false });
  check("start_voice_over starts at 0 without a count-in",
    started.structuredContent?.at_ms === 0 && started.structuredContent?.count_in === false, text(started));
  const startAnswered = Date.now();
  // The take is meant to last 1 s: this wait is its length, not a wait for something to happen. The
  // project is about 3.5 s long, so a start answered late and a stop that reaches the page seconds later on
  // a loaded machine still find the take running.
  await sleep(1_000);
  const stopSent = Date.now();
  const stopped = await call(client, "stop_voice_over", { id: R });
  const stopAnswered = Date.now();
  const sound = stopped.structuredContent?.sound ?? {};
  check("stop_voice_over keeps the take over 0..1,000 ms",
    stopped.structuredContent?.kept === true && sound.start_ms === 0 &&
      sound.end_ms >= stopSent - startAnswered - 500 && sound.end_ms <= stopAnswered - startAnswered + 500,
    `${text(stopped)} (stop sent after ${stopSent - startAnswered} ms, answered after ${stopAnswered - startAnswered} ms)`);
  const file = path.join(mediaFolder, `${R}.audio-${sound.id}`);
  const codec = run("ffprobe", ["-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", file]).stdout.trim();
  check("the take is an AAC file beside the recording", codec === "aac", `${file}: ${codec}`);
  const described = (await call(client, "describe_recording", { id: R })).structuredContent ?? {};
  check("describe_recording lists it as a voice-over",
    (described.sounds ?? []).some((s) => s.id === sound.id && s.voice_over === true), JSON.stringify(described.sounds));
  const again = await call(client, "stop_voice_over", { id: R });
  check("stopping again finds no take", (errorText(again) ?? "").includes("No voice-over is being recorded in this recording."), text(again));
  const late = await call(client, "start_voice_over", { id: R, at_ms: 600_000, count_in: false });
  check("a start past the project's end is refused",
    (errorText(late) ?? "").includes("at_ms is at or past the end of the project."), text(late));
  // During a screen recording the page refuses before the studio is asked.
  const recording = (await call(client, "start_recording", { target })).structuredContent ?? {};
  const busy = await call(client, "start_voice_over", { id: R, count_in: false });
  check("during a screen recording a voice-over is busy",
    /code: busy/.test(errorText(busy) ?? "") && (errorText(busy) ?? "").includes("A screen recording is running."), text(busy));
  const discarded = await call(client, "discard_recording", { id: recording.id ?? "rec-0" });
  check("and the screen recording is thrown away", discarded.isError !== true, text(discarded));
}

/** The take R goes to the Trash only when the person agrees. */
async function trashing(client, R, original) {
  const trashTitle = "^Move .* to the Trash\\?$";
  const answerTrash = async (keys) => {
    const window = await waitFor(() => run("xdotool", ["search", "--name", trashTitle]).stdout.trim().split("\n")[0]);
    if (!window) return check("the Trash question shows", false, "no dialog");
    run("xdotool", ["windowfocus", "--sync", window]);
    run("xdotool", ["key", "--window", window, ...keys]);
  };
  const [kept] = await Promise.all([call(client, "trash_item", { id: R }), answerTrash(["Return"])]);
  check("refused, trash_item keeps the take", kept.structuredContent?.trashed === false && fs.existsSync(original), text(kept));
  const [gone] = await Promise.all([call(client, "trash_item", { id: R }), answerTrash(["Tab", "Return"])]);
  const trashFiles = path.join(env.XDG_DATA_HOME, "Trash", "files");
  const inTrash = fs.existsSync(trashFiles) && fs.readdirSync(trashFiles).some((name) => name.startsWith(R));
  check("allowed, the take is in the Trash", gone.structuredContent?.trashed === true && inTrash && !fs.existsSync(original), text(gone));
  const listed = await call(client, "list_library", {});
  check("and gone from list_library", !(listed.structuredContent?.items ?? []).some((item) => item.id === R), text(listed));
  const described = await call(client, "describe_recording", { id: R });
  check("describe_recording no longer knows it", (errorText(described) ?? "").includes("There is no recording with that id."), text(described));
}

/** The studio's window, found by the role the shell gives each window its label as. */
function studioWindow() {
  const ids = run("xdotool", ["search", "--onlyvisible", "--name", "."]).stdout.trim().split("\n").filter(Boolean);
  return ids.find((id) => run("xprop", ["-id", id, "WM_WINDOW_ROLE"]).stdout.includes('= "studio"')) ?? null;
}
/** Closes a window as its frame's close button does (the window manager's WM_DELETE_WINDOW). */
const closeWindow = (id) => run("/usr/bin/python3", [path.join(path.dirname(atspiScript), "close_window.py"), id]).status === 0;

/**
 * A close started ahead and held until it is asked for, so that it follows at once, as a person's click
 * on the frame does (starting Python takes longer than the studio waits before saving a change).
 */
function readyCloser() {
  const script = "import sys; sys.path.insert(0, sys.argv[1]); import close_window; " +
    "sys.argv = ['close_window.py', sys.stdin.readline().strip()]; sys.exit(close_window.main())";
  const closer = spawn("/usr/bin/python3", ["-c", script, path.dirname(atspiScript)], { stdio: ["pipe", "inherit", "inherit"] });
  const closed = new Promise((done) => closer.on("exit", (code) => done(code === 0)));
  return (id) => {
    closer.stdin.end(`${id}\n`);
    return closed;
  };
}

/** The studio closed by the person: the editor's last change is kept, and an export waiting on it ends. */
async function closingTheStudio(client, R, video) {
  const db = path.join(env.XDG_DATA_HOME, "com.vestrolux.desktop", "edits.sqlite");
  const row = () => run("sqlite3", [db, `SELECT edits FROM recording_edits WHERE id = '${R}'`]).stdout;
  // The studio saves a change a moment after it; closed at once, the change is saved as the page goes.
  const shown = studioWindow();
  const close = readyCloser();
  const added = await call(client, "annotate_recording", { id: R, add: [{ kind: "text", start_ms: 1_200, end_ms: 2_000, text: "Kept on close" }] });
  const asked = await close(shown ?? "0");
  check("the studio was open, took the change and was closed at once", added.isError !== true && shown !== null && asked, text(added));
  check("the studio goes away", (await waitFor(() => studioWindow() === null, 20_000)) !== null);
  check("the change made just before the studio closed is saved",
    (await waitFor(() => row().includes('"Kept on close"'), 10_000)) !== null, row().slice(0, 400));

  // An export the studio is running when the person closes it.
  const folder = typeof video.path === "string" ? path.dirname(video.path) : null;
  const before = folder && fs.existsSync(folder) ? fs.readdirSync(folder).sort() : [];
  const progress = [];
  const answer = call(client, "export_recording", { id: R, height: 0 }, progress);
  const exporting = await waitFor(() => progress.some((note) => /^Exporting \d+%$/.test(note ?? "")) && studioWindow(), 120_000);
  check("the export is running in the reopened studio", exporting !== null, JSON.stringify(progress));
  if (exporting) check("the studio is closed mid-export", closeWindow(exporting));
  const ended = await answer;
  check("the export ends with the studio's closed text",
    errorText(ended) === "The studio was closed before the export finished. (code: failed)", text(ended));
  // The save in progress is taken away with the window, which goes once its page has sent the answer.
  const listing = () => JSON.stringify(folder && fs.existsSync(folder) ? fs.readdirSync(folder).sort() : []);
  check("and leaves no file, not even a part of one", (await waitFor(() => listing() === JSON.stringify(before), 20_000)) !== null,
    `${JSON.stringify(before)} -> ${listing()}`);
  const removed = await call(client, "annotate_recording", { id: R, remove: (added.structuredContent?.added ?? []).map((a) => a.id) });
  check("the kept text is taken out again", removed.isError !== true, text(removed));
}

/** Exports of the take R as the studio shows it (trimmed to 1,000..4,000 ms by then). */
async function recordingExports(client, R, take) {
  // The timeline tools left the project at 1.5× speed; the export is checked at the recording's own.
  const speed = await call(client, "edit_timeline", { id: R, project_speed: 1 });
  check("edit_timeline puts the project back to 1×", speed.isError !== true, text(speed));
  // 720 high at the take's own shape, in even numbers as H.264 takes them.
  const wide = Math.round((take.width * 720) / take.height / 2) * 2;
  const progress = [];
  const exported = await call(client, "export_recording", { id: R, height: 720, save_to: "~/Exports" }, progress);
  const video = exported.structuredContent ?? {};
  check("export_recording answers the exported file", exported.isError !== true && typeof video.path === "string", text(exported));
  check("Exporting N% reaches the client", progress.some((note) => /^Exporting \d+%$/.test(note ?? "")), JSON.stringify(progress));
  if (typeof video.path === "string" && fs.existsSync(video.path)) {
    const probe = run("ffprobe", ["-v", "error", "-show_entries", "stream=codec_type,codec_name,width,height",
      "-show_entries", "format=duration", "-of", "json", video.path]);
    const probed = JSON.parse(probe.stdout || "{}");
    const picture = (probed.streams ?? []).find((stream) => stream.codec_type === "video") ?? {};
    const sound = (probed.streams ?? []).filter((stream) => stream.codec_type === "audio");
    check(`ffprobe: H.264 at ${wide} × 720, the trim's 3.0 s, any sound AAC`,
      picture.codec_name === "h264" && Math.abs(picture.width - wide) <= 2 && picture.height === 720 &&
        Math.abs(Number(probed.format?.duration) - 3) <= 0.1 && sound.every((stream) => stream.codec_name === "aac"),
      probe.stdout + probe.stderr);
    check("its answer gives its size and frame", video.bytes === fs.statSync(video.path).size && video.width === picture.width &&
      video.height === 720 && Math.abs(video.durationMs - 3_000) <= 100, text(exported));
    const copy = video.savedTo ?? "";
    check("save_to ~/Exports leaves an equal copy there",
      copy.startsWith(path.join(env.HOME, "Exports") + "/") && run("cmp", [video.path, copy]).status === 0, text(exported));
  }
  // Captions on: the frame under "Corrected line" (2,200..3,500 ms, 1.6 s into the trimmed export) differs
  // from the captions-off export in the captions' band at the bottom, and hardly above it.
  const on = await call(client, "transcribe_recording", { id: R, captions: { on: true } });
  check("transcribe_recording turns the captions on", on.isError !== true, text(on));
  const captioned = (await call(client, "export_recording", { id: R, height: 720 })).structuredContent ?? {};
  if (typeof video.path === "string" && typeof captioned.path === "string") {
    const frameOf = (file, name) => {
      const out = path.join(shots, name);
      run("ffmpeg", ["-v", "error", "-y", "-ss", "1.6", "-i", file, "-frames:v", "1", out]);
      return out;
    };
    const plain = frameOf(video.path, "captions-off.png");
    const withCaption = frameOf(captioned.path, "captions-on.png");
    const differing = (crop) => {
      const compared = run("compare", ["-metric", "AE", "-fuzz", "10%", `${plain}[${crop}]`, `${withCaption}[${crop}]`, "null:"]);
      return Number(compared.stderr.trim().split(" ")[0]);
    };
    const band = differing(`${wide}x160+0+560`);
    const above = differing(`${wide}x300+0+0`);
    check("captions on: the frame under a caption differs in its band, not above it", band > 2_000 && above < band / 10,
      `${band} pixels differ in the band, ${above} above`);
  } else check("a captioned export", false, JSON.stringify(captioned));

  const still = await call(client, "export_recording", { id: R, still_at_ms: 2_000 });
  const frame = still.structuredContent ?? {};
  const pictureSize = (file) => run("identify", ["-format", "%m %w %h", file]).stdout.trim();
  check("still_at_ms 2,000 saves a PNG at the recording's own size",
    still.isError !== true && frame.atMs === 2_000 && typeof frame.path === "string" &&
      pictureSize(frame.path) === `PNG ${frame.width} ${frame.height}` && frame.bytes === fs.statSync(frame.path).size,
    text(still));
  const refusals = [
    [{ still_at_ms: 500 }, "still_at_ms is a time inside the recording's trim."],
    [{ still_at_ms: 2_000, format: "mp4" }, "still_at_ms saves one PNG at the recording's own size"],
    [{ height: 1000 }, "height is 0 (the recording's own) or one of 480, 720, 1080, 1440, 2160."],
    [{ format: "avi" }, "format is webm, mp4 or gif."],
  ];
  for (const [args, want] of refusals) {
    const refused = await call(client, "export_recording", { id: R, ...args });
    check(`export_recording refuses ${JSON.stringify(args)}`, (errorText(refused) ?? "").includes(want), text(refused));
  }
  await closingTheStudio(client, R, video);
  const ssh = path.join(env.HOME, ".ssh");
  const sshBefore = fs.existsSync(ssh) ? fs.readdirSync(ssh).length : 0;
  const intoSsh = await call(client, "export_recording", { id: R, still_at_ms: 1_500, save_to: "~/.ssh" });
  check("save_to ~/.ssh is refused and copies nothing there",
    intoSsh.isError === true && (fs.existsSync(ssh) ? fs.readdirSync(ssh).length : 0) === sshBefore, text(intoSsh));
  return video;
}

let pageHandle = null;
try {
  setAssistants(true);
  seedPage();
  await withProgram(true, async () => {
    await session("vx-live", async (client) => {
      // ---- consent on the first call ----
      const [status] = await Promise.all([call(client, "vestrolux_status"), answerDialog("vx-live", ["Tab", "Return"])]);
      const answer = status.structuredContent ?? {};
      check("vestrolux_status answers", status.isError !== true, text(status));
      check("it is on and this assistant allowed, with no problems",
        answer.enabled === true && !("allowed" in answer) && JSON.stringify(answer.problems) === "[]",
        JSON.stringify(answer));

      // ---- the targets ----
      const targets = (await call(client, "list_targets")).structuredContent ?? {};
      const display = (targets.displays ?? [])[0] ?? {};
      check("list_targets lists the display",
        targets.displays?.length === 1 && display.width === 1920 && display.height === 1080 && display.main === true,
        JSON.stringify(targets.displays));
      const movie = movieWindow();
      const listed = (targets.windows ?? []).find((w) => w.title === "vx-moving");
      check("list_targets lists the moving window", listed !== undefined, JSON.stringify(targets.windows));

      // ---- a screenshot of the display equals the screen, outside the moving window ----
      run("xdotool", ["mousemove", "--sync", String(movie.x + 10), String(movie.y + 10)]);
      const before = path.join(shots, "before.png");
      run("import", ["-window", "root", before]);
      const shot = await call(client, "capture_screenshot", { target: { kind: "display", id: display.id } });
      const shotAnswer = shot.structuredContent ?? {};
      const file = shotAnswer.files?.[0] ?? {};
      check("capture_screenshot answers the saved file",
        shot.isError !== true && typeof shotAnswer.id === "string" && file.width === 1920 && file.height === 1080 &&
          file.styled === false && typeof file.path === "string" && fs.existsSync(file.path),
        text(shot));
      const images = (shot.content ?? []).filter((item) => item.type === "image");
      const previewBytes = images[0] ? Buffer.from(images[0].data, "base64").length : -1;
      check("with a JPEG preview of at most 409,600 bytes",
        images.length === 1 && images[0].mimeType === "image/jpeg" && previewBytes > 0 && previewBytes <= 409_600,
        `${images.length} images, ${previewBytes} bytes`);
      if (file.path && fs.existsSync(file.path)) {
        // The window as listed, with its frame: the moving picture fills it to its edge.
        const area = listed ?? movie;
        const mask = `rectangle ${area.x},${area.y} ${area.x + area.width - 1},${area.y + area.height - 1}`;
        run("convert", [before, "-fill", "black", "-draw", mask, path.join(shots, "before-masked.png")]);
        run("convert", [file.path, "-fill", "black", "-draw", mask, path.join(shots, "shot-masked.png")]);
        const compared = run("compare", ["-metric", "AE", path.join(shots, "before-masked.png"), path.join(shots, "shot-masked.png"), "null:"]);
        check("the picture equals a root grab taken before, outside the moving window", compared.stderr.trim() === "0", compared.stderr);
      }

      // ---- a styled screenshot: the screen as a card on a dark backdrop, written beside the plain one ----
      const styledShot = await call(client, "capture_screenshot", {
        target: { kind: "display", id: display.id },
        style: { backdrop: "color:dark", padding: 64, frame: "none", shadow: "none" },
        preview: false,
      });
      const [plain, styled] = styledShot.structuredContent?.files ?? [];
      check("a styled screenshot answers the plain file and then the styled one",
        styledShot.isError !== true && plain?.styled === false && styled?.styled === true &&
          styled.path === plain.path.replace(/\.png$/, "-styled.png") && fs.existsSync(styled.path),
        text(styledShot));
      if (styled && fs.existsSync(styled.path)) {
        const pixel = (x, y) => run("convert", [styled.path, "-format", `%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)],%[fx:int(255*a)]`, "-crop", `1x1+${x}+${y}`, "info:"]).stdout.trim();
        const size = run("identify", ["-format", "%w %h", styled.path]).stdout.trim();
        check("the styled picture is 1856 × 1100", size === "1856 1100" && styled.width === 1856 && styled.height === 1100, `${size} ${JSON.stringify(styled)}`);
        check("the backdrop is #18181b", pixel(20, 550) === "24,24,27,255", pixel(20, 550));
        check("its corner is cut clear", pixel(0, 0).endsWith(",0"), pixel(0, 0));
        // The screen in the card: the plain picture at 90 % lies at (64, 64); a band across its top, clear of
        // the rounded corners, is compared while the moving window is below it.
        const area = listed ?? movie;
        if (area.y > 120) {
          run("convert", [plain.path, "-resize", "1728x972!", "-crop", "1648x60+40+10", path.join(shots, "plain-band.png")]);
          run("convert", [styled.path, "-crop", "1648x60+104+74", "-alpha", "off", path.join(shots, "styled-band.png")]);
          const compared = run("compare", ["-metric", "RMSE", path.join(shots, "plain-band.png"), path.join(shots, "styled-band.png"), "null:"]);
          const error = Number(/\(([\d.e-]+)\)/.exec(compared.stderr)?.[1] ?? 1);
          check("the screen is in the card", error < 0.06, compared.stderr);
        }
      }

      // ---- a styled screenshot in a dark window frame: the title bar's discs where the frame puts them ----
      const framed = await call(client, "capture_screenshot", {
        target: { kind: "display", id: display.id },
        style: { backdrop: "gradient:deep_ocean", padding: 64, frame: "mac-dark", shadow: "medium" },
        preview: false,
      });
      const framedFile = framed.structuredContent?.files?.[1];
      if (framedFile && fs.existsSync(framedFile.path)) {
        fs.copyFileSync(framedFile.path, path.join(shots, "styled-framed.png"));
        const pixel = (x, y) => run("convert", [framedFile.path, "-format", "%[hex:p{0,0}]", "-crop", `1x1+${x}+${y}`, "info:"]).stdout.trim().slice(0, 6).toLowerCase();
        // Card 1728 wide: scale c = 1.8, title bar round(42 × 1.8) = 76 high, discs at 18c, 34c, 50c.
        const discs = [[64 + 18 * 1.8, "ff5f56"], [64 + 34 * 1.8, "ffbd2e"], [64 + 50 * 1.8, "27c93f"]].map(([x, colour]) => [pixel(Math.round(x), 64 + 38), colour]);
        check("the frame's discs are red, amber and green at 18c, 34c and 50c",
          framedFile.width === 1856 && framedFile.height === 1176 && discs.every(([seen, colour]) => seen === colour),
          JSON.stringify({ discs, framedFile }));
      } else check("a framed styled screenshot", false, text(framed));

      // ---- a recording of the window through the countdown ----
      const progress = [];
      const started = await call(client, "start_recording", { target: { kind: "window", id: listed?.id ?? 0 } }, progress);
      const recording = started.structuredContent ?? {};
      check("start_recording answers recording after the countdown", recording.state === "recording", text(started));
      check("the countdown note reaches the client", progress.includes("Counting down 3-2-1"), JSON.stringify(progress));
      const startAnswered = Date.now();

      // ---- pointer hints land in the recording the assistant started ----
      const recorded = listed ?? movie;
      const middle = { x: recorded.x + Math.round(recorded.width / 2), y: recorded.y + Math.round(recorded.height / 2) };
      const hint = async (args) => {
        const answer = await call(client, "pointer_hint", args);
        return answer.isError === true ? text(answer) : JSON.stringify(answer.structuredContent);
      };
      const hintRows = [
        ["a click in the middle", { ...middle, kind: "click" }, '{"kept":true}'],
        ["a move right after a click", { ...middle, kind: "move" }, '{"kept":true}'],
        ["a point right of the window", { x: recorded.x + recorded.width + 40, y: middle.y, kind: "move" }, /outside what is being recorded/],
        ["a coordinate at the limit", { x: 100000, y: middle.y, kind: "move" }, /code: invalid/],
        ["another kind", { ...middle, kind: "drag" }, /code: invalid/],
      ];
      for (const [name, args, want] of hintRows) {
        const got = await hint(args);
        check(`pointer_hint: ${name}`, typeof want === "string" ? got === want : want.test(got), got);
      }
      await sleep(Math.max(0, 5_000 - (Date.now() - startAnswered)));
      // The take ran from about the start's answer until somewhere in the stop call: on a busy machine
      // the call itself takes a while, and the check allows for exactly that on top of its 0.5 s.
      const stopSent = Date.now();
      const stopped = await call(client, "stop_recording", { id: recording.id ?? "rec-0" });
      const stopAnswered = Date.now();
      const take = stopped.structuredContent ?? {};
      check("stop_recording answers the saved take",
        stopped.isError !== true && typeof take.path === "string" &&
          take.durationMs >= stopSent - startAnswered - 500 && take.durationMs <= stopAnswered - startAnswered + 500,
        `${text(stopped)} (stop sent after ${stopSent - startAnswered} ms, answered after ${stopAnswered - startAnswered} ms)`);
      // Even sizes for H.264: the listed size, rounded down to even numbers at most.
      const near = (got, want) => got <= want && want - got <= 1;
      check("at the window's size", near(take.width, listed?.width) && near(take.height, listed?.height),
        `${take.width}x${take.height} for ${JSON.stringify(listed)}`);
      if (typeof take.path === "string") {
        const sideFile = take.path.replace(/\.mp4$/, ".telemetry.json");
        const events = fs.existsSync(sideFile) ? (JSON.parse(fs.readFileSync(sideFile, "utf8")).events ?? []) : [];
        const hinted = events.filter((event) => event.hint === true).map((event) => event.kind);
        // Merging a hint adds the moves that lead the drawn pointer to it; the click stays one click.
        check("the side file holds the hinted click and moves",
          hinted.filter((kind) => kind === "click").length === 1 && hinted.includes("move"),
          `${sideFile}: ${JSON.stringify(hinted)}`);
        const probe = run("ffprobe", ["-v", "error", "-select_streams", "v:0", "-show_entries", "stream=codec_name,width,height",
          "-show_entries", "format=duration", "-of", "json", take.path]);
        const probed = JSON.parse(probe.stdout || "{}");
        const stream = probed.streams?.[0] ?? {};
        check("ffprobe agrees: H.264 at the answered size and length",
          stream.codec_name === "h264" && stream.width === take.width && stream.height === take.height &&
            Math.abs(Number(probed.format?.duration) * 1000 - take.durationMs) <= 500,
          probe.stdout + probe.stderr);
      }

      // ---- the library and the studio, on the take just recorded ----
      const R = take.id ?? recording.id ?? "rec-0";
      await libraryAndEdits(client, R);
      await layersOf(client, R);
      await captionsOf(client, R);
      const exported = await recordingExports(client, R, take);
      await sharing(client, R, exported, path.join(home, "shown"), take.path ?? "");
      await voiceOverOf(client, R, path.dirname(take.path ?? "."), { kind: "window", id: listed?.id ?? 0 });

      // ---- publishing: the Page's sheet, filled in and cancelled ----
      pageHandle = await publishingOf(client, R);

      // ---- the picture editor, on the plain screenshot ----
      await screenshotEdits(client, shotAnswer.id ?? "shot-0");

      // ---- last, the take goes to the Trash ----
      await trashing(client, R, take.path ?? "");

      // ---- reopened, Settings shows this client's row as connected ----
      // Only the row of other assistants names its clients, so the name places the status on that row.
      const connected = "Connected \\(vx-live\\)$";
      const settingsText = await assistantsInSettings(connected, path.join(shots, "settings-assistants.png"));
      check("Settings shows the client's row Connected",
        settingsText !== null && new RegExp(connected).test(settingsText), String(settingsText));
    });
  });

  // The handle is the kept salt's: the same vector `printf '%s\0%s' "$salt" "$id" | sha256sum` gives, so
  // every later start answers it again.
  const kept = handleFromStore(PAGE_ID);
  check("the Page's handle comes from the salt kept in the store", pageHandle !== null && kept === pageHandle,
    `${pageHandle} vs ${kept}`);

  // ---- refused: nothing is captured ----
  await withProgram(true, async () => {
    await session("vx-refused", async (client) => {
      const countShots = () => fs.readdirSync(env.HOME, { recursive: true }).filter((f) => /shot-\d+\.png$/.test(String(f))).length;
      const had = countShots();
      const [refused] = await Promise.all([
        call(client, "capture_screenshot", { target: { kind: "display", id: 0 } }),
        answerDialog("vx-refused", ["Return"]),
      ]);
      check("Don't Allow refuses the call",
        refused.isError === true && /The person did not allow this assistant to use Vestrolux\./.test(text(refused)), text(refused));
      check("and captures nothing", countShots() === had);
    });
  });

  // ---- switched off: the off sentence, no dialog ----
  setAssistants(false);
  await withProgram(false, async () => {
    await session("vx-off", async (client) => {
      const off = await call(client, "vestrolux_status");
      check("switched off, a call hears so", off.isError === true && /turned off in Vestrolux/.test(text(off)), text(off));
      check("and no dialog asks", !dialogShown("vx-off"));
    });
  });
} catch (error) {
  check("the run", false, String(error?.stack ?? error));
}

if (failures.length > 0) {
  console.log("--- program output");
  console.log(fs.readFileSync(path.join(home, "program.out"), "utf8"));
  const log = path.join(env.XDG_CACHE_HOME, "com.vestrolux.desktop", "logs", "vestrolux.log");
  if (fs.existsSync(log)) console.log("--- log\n" + fs.readFileSync(log, "utf8").slice(-20_000));
  process.exit(1);
}
console.log("assistant end to end: all checks passed");
