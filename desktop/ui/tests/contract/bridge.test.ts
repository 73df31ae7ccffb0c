// The bridge against the core's command table: every command the bridge sends must be one the core
// knows, with the input form the core reads (named arguments or a raw body), only argument keys and
// `x-` headers the core reads, and every argument the core requires. A name or key spelled
// differently on one side would otherwise fail only when a person reaches that command.
//
// The table comes from `vx-cmd --table`; the ctest case `ui_command_contract` writes it and names the
// file in VX_COMMAND_TABLE. Without that variable (a plain `vitest run`) the cases are skipped.
//
// The events pages listen to are held the same way: each must be one that the core emits or that a
// page sends, and each event the core emits must be one the pages can name. The core's events are
// the "<area>://<name>" texts of its sources, which are the only place it names them.
import { readdirSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import * as os from "../../assets/runtime/os";
import { receiveEvent } from "../../assets/runtime/transport";
import { installFakeShell, removeFakeShell, type FakeShell, type SentRequest } from "../runtime/fakeShell";

interface ArgSpec {
  key: string;
  type: string;
  required: boolean;
}
interface CommandSpec {
  name: string;
  input: "named" | "raw";
  args: ArgSpec[];
  headers: string[];
}

const tablePath = process.env.VX_COMMAND_TABLE;
const table = new Map<string, CommandSpec>(
  tablePath ? (JSON.parse(readFileSync(tablePath, "utf8")) as CommandSpec[]).map((spec) => [spec.name, spec]) : [],
);

// Areas that serve another system's build of the pages: their commands do not exist in this core.
const NOT_IN_THIS_CORE = new Set(["audioEncoder", "audioDecoder"]);

// A text stands in for every parameter: it is a text, a raw body, a set flag and an opaque value,
// which carries each method to its request; none takes more than six. The methods that read fields
// of a parameter get real values.
const STAND_IN = Array.from({ length: 6 }, () => "x");
const PROBE_ARGUMENTS: Record<string, unknown[]> = {
  "capture.screenshotSpan": [{ area: { x: 0, y: 0, width: 1, height: 1 }, includeOwnWindows: true }, "x"],
  "region.share": [["studio"], { x: 1 }],
};

type Method = (...args: unknown[]) => unknown;

/** Every method of every area the bridge exports, as "area.method" (nested areas included). */
function bridgeMethods(): [string, Method][] {
  const found: [string, Method][] = [];
  const walk = (path: string, value: unknown) => {
    if (typeof value === "function") found.push([path, value as Method]);
    else if (typeof value === "object" && value !== null) {
      for (const [key, inner] of Object.entries(value)) walk(`${path}.${key}`, inner);
    }
  };
  for (const [area, value] of Object.entries(os)) {
    if (typeof value === "object" && value !== null && area !== "EVENTS") walk(area, value);
  }
  return found;
}

const isListener = (path: string) => /\.on[A-Z]\w*$/.test(path);

function problemsOf(request: SentRequest, area: string): string[] {
  const name = request.path.slice("ipc/".length);
  const spec = table.get(name);
  if (NOT_IN_THIS_CORE.has(area))
    return spec ? [`${name} now exists in the core: drop ${area} from NOT_IN_THIS_CORE`] : [];
  if (!spec) return [`sends ${name}, which the core does not know`];
  const raw = (request.headers["content-type"] ?? "").startsWith("application/octet-stream");
  if (raw !== (spec.input === "raw"))
    return [
      `sends ${name} as ${raw ? "a raw body" : "named arguments"}; the core reads ${spec.input === "raw" ? "a raw body" : "named arguments"}`,
    ];
  if (raw) {
    return Object.keys(request.headers)
      .filter((header) => header.startsWith("x-") && !spec.headers.includes(header))
      .map((header) => `sends header ${header} to ${name}, which reads only ${JSON.stringify(spec.headers)}`);
  }
  const sent = request.json() as Record<string, unknown>;
  const keys = spec.args.map((arg) => arg.key);
  return [
    ...Object.keys(sent)
      .filter((key) => !keys.includes(key))
      .map((key) => `sends key ${key} to ${name}, which reads only ${JSON.stringify(keys)}`),
    ...spec.args
      .filter((arg) => arg.required && !(arg.key in sent))
      .map((arg) => `leaves out ${arg.key}, which ${name} requires`),
  ];
}

describe.skipIf(!tablePath)("the bridge and the core's command table", () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = installFakeShell();
  });
  afterEach(removeFakeShell);

  it("has the table", () => {
    expect(table.size).toBeGreaterThan(0);
  });

  it.each(bridgeMethods())("%s", async (path, method) => {
    const area = path.split(".")[0];
    try {
      await method(...(PROBE_ARGUMENTS[path] ?? STAND_IN));
    } catch {
      // the stand-in answers are not what each method expects; only the request matters here
    }
    const commands = shell.commands();
    if (commands.length === 0) {
      // Listeners only register; emitters and shell operations reach the shell, not a command.
      const reachedShell = shell.requests.some((request) => request.path.startsWith("shell/"));
      expect(isListener(path) || reachedShell, `${path} sent nothing`).toBe(true);
      return;
    }
    expect(commands.flatMap((request) => problemsOf(request, area))).toStrictEqual([]);
  });
});

// Schemes of addresses in the core's sources, which are not events.
const NOT_EVENTS = new Set(["app", "asset", "file", "http", "https", "vestrolux"]);
// Areas that serve another system's build of the pages: nothing in this core sends their events.
const NOT_SENT_BY_THIS_CORE = new Set<string>();

/** Every event the core names in its sources, with the first file that names it. */
function coreEvents(): Map<string, string> {
  const root = resolve(import.meta.dirname, "../../../src");
  const found = new Map<string, string>();
  const walk = (folder: string) => {
    for (const entry of readdirSync(folder, { withFileTypes: true })) {
      const path = join(folder, entry.name);
      if (entry.isDirectory()) walk(path);
      else if (/\.(cpp|hpp|in)$/.test(entry.name)) {
        for (const [, area, name] of readFileSync(path, "utf8").matchAll(/"([a-z][a-z-]*):\/\/([a-z][a-z-]*)"/g)) {
          if (!NOT_EVENTS.has(area) && !found.has(`${area}://${name}`)) found.set(`${area}://${name}`, path);
        }
      }
    }
  };
  walk(root);
  return found;
}

// A payload every listener passes on, those that read a field of it included.
const PROBE_PAYLOAD = { recordingId: "r", captureIds: ["c"] };

/** The event each listener of the bridge hears, found by delivering every known event to it. */
async function listenedEvents(): Promise<Map<string, string>> {
  const heard = new Map<string, string>();
  for (const [path, method] of bridgeMethods().filter(([path]) => isListener(path))) {
    let calls = 0;
    const events: string[] = [];
    const stop = (await method(() => (calls += 1))) as () => void;
    for (const event of Object.values(os.EVENTS)) {
      const before = calls;
      receiveEvent({ event, payload: PROBE_PAYLOAD, source: null });
      if (calls > before) events.push(event);
    }
    stop();
    expect(events, `${path} hears ${JSON.stringify(events)}`).toHaveLength(1);
    heard.set(path, events[0]);
  }
  return heard;
}

/** The events the bridge's own methods send from one page to another. */
async function pageSentEvents(): Promise<Set<string>> {
  const shell = installFakeShell();
  try {
    for (const [path, method] of bridgeMethods().filter(([path]) => !isListener(path))) {
      try {
        await method(...(PROBE_ARGUMENTS[path] ?? STAND_IN));
      } catch {
        // only the requests matter
      }
    }
    return new Set(
      shell.requests
        .filter((request) => request.path.startsWith("shell/event/"))
        .map((request) => (request.json() as { event: string }).event),
    );
  } finally {
    removeFakeShell();
  }
}

describe("the events pages listen to and the core's events", () => {
  const core = coreEvents();
  const known = new Set<string>(Object.values(os.EVENTS));

  it("finds the core's events", () => {
    expect(core.size).toBeGreaterThan(10);
  });

  it("has every listened event sent by the core or by a page", async () => {
    const sent = await pageSentEvents();
    const problems: string[] = [];
    for (const [path, event] of await listenedEvents()) {
      const area = event.slice(0, event.indexOf(":"));
      const source = core.has(event) || sent.has(event);
      if (NOT_SENT_BY_THIS_CORE.has(area)) {
        if (source) problems.push(`${event} is now sent: drop ${area} from NOT_SENT_BY_THIS_CORE`);
      } else if (!source) problems.push(`${path} listens to ${event}, which neither the core nor a page sends`);
    }
    expect(problems).toStrictEqual([]);
  });

  it("has every event of the core named in the pages' list", () => {
    const unnamed = [...core].filter(([event]) => !known.has(event));
    expect(unnamed.map(([event, file]) => `${event} (${file})`)).toStrictEqual([]);
  });
});
