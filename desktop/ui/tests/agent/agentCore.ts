// The fake core dressed for the agent page: the bridge's assistant commands, a queue of jobs, and the
// replies the page sends, decoded.
import { afterEach, beforeEach, vi } from "vitest";

import { ToolFailure } from "../../assets/agent/failure";
import type { AgentIo } from "../../assets/agent/io";
import { canvasLayout } from "../../assets/picture/layout";
import { installFakeCore, removeFakeCore, type FakeCore } from "../capture/fakeCore";

export interface Reply {
  id: string;
  json: { result?: Record<string, unknown>; error?: { code: string; message?: string } };
  preview: Uint8Array;
}

export interface AgentCore extends FakeCore {
  queue: Record<string, unknown>[];
  replies: Reply[];
  status: { enabled: boolean; version: string; showPreviews: boolean };
  /** The commands of the bridge's assistant area, in order, without the reply. */
  bridgeCalls(): string[];
}

export function decodeReply(id: string, body: Uint8Array): Reply {
  const length = new DataView(body.buffer, body.byteOffset, body.byteLength).getUint32(0, true);
  const json = JSON.parse(new TextDecoder().decode(body.subarray(4, 4 + length))) as Reply["json"];
  return { id, json, preview: body.slice(4 + length) };
}

export function job(id: string, tool: string, args: unknown = {}) {
  return { id, tool, args, client: { client: "test" }, assistant: "Test Assistant" };
}

export function installAgentCore(initial: Record<string, unknown> = {}): AgentCore {
  const core = installFakeCore("agent", initial) as AgentCore;
  core.queue = [];
  core.replies = [];
  core.status = { enabled: true, version: "0.4.0", showPreviews: true };
  core.on("ai_status", () => core.status);
  core.on("ai_next_job", () => core.queue.shift() ?? null);
  core.on("ai_job_authorize", () => null);
  core.on("ai_capture_busy", () => false);
  core.on("ai_job_reply", (_args, request) => {
    core.replies.push(decodeReply(request.headers["x-ai-id"], request.body));
    return null;
  });
  core.on("media_locate", (args) => `/home/person/Videos/Vestrolux/${String(args.name)}`);
  core.bridgeCalls = () => core.names().filter((name) => name.startsWith("ai_") && name !== "ai_job_reply");
  return core;
}

/**
 * Gives each test of the calling file a fresh agent core (handed to `use`) and hushes the errors and
 * warnings the page logs on failures; a test that checks them reads them from the console spies.
 */
export function eachTestWithAgentCore(use: (core: AgentCore) => void): void {
  beforeEach(() => {
    use(installAgentCore());
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
  });
  afterEach(() => {
    removeFakeCore();
    vi.restoreAllMocks();
  });
}

/** The code and message a tool failed with; any other outcome fails the test. */
export async function failureOf(work: Promise<unknown>): Promise<{ code: string; message: string }> {
  try {
    await work;
  } catch (failure) {
    if (failure instanceof ToolFailure) return { code: failure.code, message: failure.message };
    throw failure;
  }
  throw new Error("the tool did not fail");
}

/**
 * An io whose waits pass at once, each moving its clock on; waits as long as one in `hang` never end
 * (the start's 25 s limit, unless a test lets it run out).
 */
export function fakeIo(
  start = Date.UTC(2026, 0, 2, 3, 4, 5),
): AgentIo & { clock: number; slept: number[]; hang: Set<number> } {
  const io = {
    clock: start,
    slept: [] as number[],
    hang: new Set([25_000]),
    now: () => io.clock,
    sleep: (ms: number) => {
      io.slept.push(ms);
      if (io.hang.has(ms)) return new Promise<void>(() => undefined);
      io.clock += ms;
      return Promise.resolve();
    },
    thumbnail: async () => "data:image/jpeg;base64,AAAA",
    loadPicture: async () => ({ width: 1920, height: 1080, source: {} as CanvasImageSource }),
    previewJpeg: async () => new Uint8Array([0xff, 0xd8, 0xff, 0xd9]),
    // The styled picture at the size the renderer's layout gives it, with bytes of that length in
    // pieces of a few megabytes, so the written pieces can be counted.
    renderStyled: async (picture: { width: number; height: number }, look: Record<string, unknown>) => {
      const layout = canvasLayout(picture.width, picture.height, look);
      const [width, height] = [layout.canvasWidth, layout.canvasHeight];
      const bytes = new Uint8Array(2_500_000).fill(7);
      return { bytes, width, height, picture: { width, height, source: {} as CanvasImageSource } };
    },
  };
  return io;
}
