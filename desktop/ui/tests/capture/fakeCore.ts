// A core in memory behind the fake shell: the store (with its change events), a log of every command
// and answers per command, any of which a test can replace by a failure.
import { receiveEvent } from "../../assets/runtime/transport";
import {
  failureAnswer,
  installFakeShell,
  jsonAnswer,
  rawAnswer,
  removeFakeShell,
  type FakeShell,
  type SentRequest,
} from "../runtime/fakeShell";

export type Handler = (args: Record<string, unknown>, request: SentRequest) => unknown;

export interface Call {
  command: string;
  args: Record<string, unknown>;
  headers: Record<string, string>;
}

export class Failure {
  constructor(
    readonly kind: string,
    readonly message: string,
  ) {}
}

export const DISPLAY = {
  kind: "display",
  id: 1,
  title: "Display 1",
  appName: null,
  frame: { x: 0, y: 0, width: 1920, height: 1080 },
  scale: 1,
  pid: null,
  onScreen: true,
};
export const SECOND_DISPLAY = {
  ...DISPLAY,
  id: 2,
  title: "Display 2",
  frame: { x: 1920, y: 0, width: 1280, height: 1024 },
};
export const EDITOR = {
  kind: "window",
  id: 77,
  title: "notes.txt",
  appName: "Editor",
  frame: { x: 100, y: 100, width: 800, height: 600 },
  scale: 1,
  pid: 4242,
  onScreen: true,
};

export interface FakeCore {
  shell: FakeShell;
  store: Map<string, unknown>;
  calls: Call[];
  on(command: string, handler: Handler): void;
  fail(command: string, kind: string, message: string): void;
  called(command: string): Call[];
  names(): string[];
  /** Delivers an event as the shell would. */
  emit(event: string, payload: unknown): void;
  /** Shell operations the page asked for ("window:hide", "event:emit"). */
  shellOps(): string[];
  /** Answers a shell operation ("dialog:open") with the handler's value instead of null. */
  onShell(op: string, handler: Handler): void;
  /** The bodies the page sent with a shell operation. */
  shellBodies(op: string): Record<string, unknown>[];
}

export function installFakeCore(label = "home", initial: Record<string, unknown> = {}): FakeCore {
  const shell = installFakeShell(label);
  const store = new Map(Object.entries(initial));
  const calls: Call[] = [];
  const shellOps: string[] = [];
  const shellBodies: Array<{ op: string; body: Record<string, unknown> }> = [];
  const shellHandlers = new Map<string, Handler>();
  const changed = (keys: Record<string, unknown>) =>
    queueMicrotask(() => receiveEvent({ event: "store://changed", payload: keys, source: null }));
  const handlers = new Map<string, Handler>([
    [
      "store_get",
      (args) => {
        const keys = args.keys as string[] | null;
        const answer: Record<string, unknown> = {};
        for (const key of keys ?? [...store.keys()]) if (store.has(key)) answer[key] = store.get(key);
        return new Uint8Array(new TextEncoder().encode(JSON.stringify(answer)));
      },
    ],
    [
      "store_set",
      (_args, request) => {
        const items = JSON.parse(request.text()) as Record<string, unknown>;
        const change: Record<string, unknown> = {};
        for (const [key, value] of Object.entries(items)) {
          store.set(key, JSON.parse(JSON.stringify(value)));
          change[key] = { newValue: value };
        }
        changed(change);
        return null;
      },
    ],
    [
      "store_remove",
      (args) => {
        const change: Record<string, unknown> = {};
        for (const key of args.keys as string[]) {
          store.delete(key);
          change[key] = {};
        }
        changed(change);
        return null;
      },
    ],
    ["capture_targets", () => [DISPLAY, EDITOR]],
    ["capture_devices", () => ({ microphones: [], cameras: [] })],
    ["capture_pointer_display", () => 1],
    ["capture_screenshot", (args) => ({ name: args.name, width: 1920, height: 1080 })],
    ["capture_screenshot_span", (args) => ({ name: args.name, width: 1920, height: 1080 })],
    ["capture_target_info", () => ({ id: 1, title: "Display 1", appName: null, frame: DISPLAY.frame })],
    [
      "permissions_status",
      () => ({ screen: "granted", camera: "granted", microphone: "granted", accessibility: true }),
    ],
    ["thumb_write", (_args, request) => `/thumbs/${request.headers["x-name"]}`],
    ["recording_status", () => ({ state: "idle", id: null, elapsedMs: 0, camera: false })],
    ["recording_start", (args) => ({ id: (args.request as { id: string }).id })],
    ["media_list", () => []],
    ["window_is_open", () => false],
    ["notify_permission", () => "granted"],
    ["shortcuts_list", () => []],
    ["ai_presence", () => ({ enabled: false, connected: [] })],
  ]);

  shell.route(async (request) => {
    if (request.path.startsWith("shell/")) {
      const op = request.path.slice("shell/".length).replace("/", ":");
      shellOps.push(op);
      const body = request.body.byteLength > 0 ? ((request.json() as Record<string, unknown>) ?? {}) : {};
      shellBodies.push({ op, body });
      const handler = shellHandlers.get(op);
      if (!handler) return jsonAnswer(null);
      try {
        return jsonAnswer((await handler(body, request)) ?? null);
      } catch (error) {
        if (error instanceof Failure) return failureAnswer(error.kind, error.message);
        throw error;
      }
    }
    const command = request.path.slice("ipc/".length);
    const json = request.headers["content-type"]?.startsWith("application/json");
    const args = json ? ((request.json() as Record<string, unknown>) ?? {}) : {};
    calls.push({ command, args, headers: request.headers });
    const handler = handlers.get(command);
    if (!handler) return jsonAnswer(null);
    try {
      const answer = await handler(args, request);
      if (answer instanceof Uint8Array) return rawAnswer(answer);
      return jsonAnswer(answer ?? null);
    } catch (error) {
      if (error instanceof Failure) return failureAnswer(error.kind, error.message);
      throw error;
    }
  });

  return {
    shell,
    store,
    calls,
    shellOps: () => shellOps,
    onShell: (op, handler) => void shellHandlers.set(op, handler),
    shellBodies: (op) => shellBodies.filter((sent) => sent.op === op).map((sent) => sent.body),
    on: (command, handler) => void handlers.set(command, handler),
    fail: (command, kind, message) =>
      void handlers.set(command, () => {
        throw new Failure(kind, message);
      }),
    called: (command) => calls.filter((call) => call.command === command),
    names: () => calls.map((call) => call.command).filter((name) => !name.startsWith("store_")),
    emit: (event, payload) => receiveEvent({ event, payload, source: null }),
  };
}

export function removeFakeCore(): void {
  removeFakeShell();
}

export const SESSION = (key: string) => `__session__/${key}`;

/** Lets every pending promise and timer-free step settle. */
export async function settle(rounds = 20): Promise<void> {
  for (let i = 0; i < rounds; i++) await new Promise((resolve) => setTimeout(resolve, 0));
}
