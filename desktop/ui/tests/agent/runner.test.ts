import { readFileSync, readdirSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it, vi } from "vitest";

import { createJobRunner, runJob, type ToolTable } from "../../assets/agent/runner";
import { NO_ARGUMENT_TOOLS, TOOL_TABLE } from "../../assets/agent/tools";
import { fail } from "../../assets/agent/failure";
import { startAgent } from "../../assets/agent/page";
import { settle } from "../capture/fakeCore";
import { eachTestWithAgentCore, job, type AgentCore } from "./agentCore";

let core: AgentCore;
eachTestWithAgentCore((fresh) => (core = fresh));

const answer = (result: Record<string, unknown>) => async () => async () => ({ result });

describe("the job loop", () => {
  it("runs one drain for two wake-ups during a job and then fetches the queued jobs in order", async () => {
    let release = () => undefined as void;
    const held = new Promise<void>((resolve) => (release = resolve));
    const ran: string[] = [];
    const table: ToolTable = {
      slow: async () => async (j) => {
        ran.push(j.id);
        await held;
        return { result: { slow: true } };
      },
      quick: async () => async (j) => (ran.push(j.id), { result: { quick: true } }),
    };
    core.queue.push(job("1", "slow"));
    const runner = createJobRunner(table);
    runner.wake();
    await settle();
    expect(ran).toStrictEqual(["1"]);
    core.queue.push(job("2", "quick"), job("3", "quick"));
    runner.wake();
    runner.wake();
    await settle();
    expect(core.called("ai_next_job")).toHaveLength(1);
    release();
    await runner.idle();
    expect(ran).toStrictEqual(["1", "2", "3"]);
    expect(core.replies.map((r) => r.id)).toStrictEqual(["1", "2", "3"]);
    expect(core.called("ai_next_job")).toHaveLength(4);
  });

  it("fetches again when a wake-up arrives while the queue is asked", async () => {
    const runner = createJobRunner({ quick: answer({ ok: true }) });
    let asked = 0;
    core.on("ai_next_job", () => {
      asked += 1;
      // The job is queued and announced while the first fetch is under way.
      if (asked === 1) {
        core.queue.push(job("7", "quick"));
        runner.wake();
        return null;
      }
      return core.queue.shift() ?? null;
    });
    runner.wake();
    await runner.idle();
    expect(core.replies.map((r) => r.id)).toStrictEqual(["7"]);
  });

  it("ends the drain when the next job cannot be fetched and starts a new one on the next wake-up", async () => {
    core.fail("ai_next_job", "io", "down");
    const runner = createJobRunner({ quick: answer({ ok: true }) });
    runner.wake();
    await runner.idle();
    core.on("ai_next_job", () => core.queue.shift() ?? null);
    core.queue.push(job("8", "quick"));
    runner.wake();
    await runner.idle();
    expect(core.replies.map((r) => r.id)).toStrictEqual(["8"]);
  });

  it("answers a job whose tool cannot be read, so that none is left waiting", async () => {
    core.queue.push({ id: "11", tool: 5, args: {} });
    const runner = createJobRunner({});
    runner.wake();
    await runner.idle();
    expect(core.replies.map((r) => [r.id, r.json])).toStrictEqual([["11", { error: { code: "invalid" } }]]);
  });

  it("takes no job after the page has gone", async () => {
    const target = new EventTarget() as Window;
    core.queue.push(job("9", "vestrolux_status"));
    const runner = startAgent({}, target)!;
    target.dispatchEvent(new Event("pagehide"));
    await runner.idle();
    core.queue.push(job("10", "vestrolux_status"));
    core.emit("ai://job", null);
    await settle();
    expect(core.replies.map((r) => r.id)).toStrictEqual(["9"]);
  });
});

describe("the checks every job passes, in order", () => {
  const table: ToolTable = { ...TOOL_TABLE, echo: answer({ echoed: true }) };
  const cases: {
    name: string;
    tool: string;
    args?: unknown;
    prepare?: (core: AgentCore) => void;
    error: { code: string; message?: string };
    authorised: boolean;
  }[] = [
    {
      name: "a bridge turned off after queueing answers off without asking the person",
      tool: "echo",
      prepare: (c) => void (c.status.enabled = false),
      error: { code: "off" },
      authorised: false,
    },
    { name: "arguments given as an array", tool: "echo", args: [1], error: { code: "invalid" }, authorised: false },
    { name: "absent arguments", tool: "echo", args: null, error: { code: "invalid" }, authorised: false },
    {
      name: "list_targets with an argument",
      tool: "list_targets",
      args: { kind: "display" },
      error: { code: "invalid" },
      authorised: false,
    },
    {
      name: "vestrolux_status with an argument",
      tool: "vestrolux_status",
      args: { x: 1 },
      error: { code: "invalid" },
      authorised: false,
    },
    {
      name: "a refused authorisation",
      tool: "echo",
      prepare: (c) => c.fail("ai_job_authorize", "permission", "no"),
      error: { code: "consent" },
      authorised: true,
    },
    { name: "a tool name the page does not have", tool: "make_coffee", error: { code: "invalid" }, authorised: true },
    { name: "pointer_hint, answered natively", tool: "pointer_hint", error: { code: "invalid" }, authorised: true },
    { name: "a tool this build cannot run yet", tool: "publish_status", error: { code: "invalid" }, authorised: true },
    { name: "a name of the object prototype", tool: "constructor", error: { code: "invalid" }, authorised: true },
  ];
  it.each(cases)("$name", async ({ tool, args, prepare, error, authorised }) => {
    prepare?.(core);
    await runJob(job("5", tool, args === undefined ? {} : args), table);
    expect(core.replies).toStrictEqual([{ id: "5", json: { error }, preview: new Uint8Array(0) }]);
    expect(core.called("ai_job_authorize").length).toBe(authorised ? 1 : 0);
  });
});

describe("replies", () => {
  const table: ToolTable = {
    huge: answer({ text: "x".repeat(70_000) }),
    previewed: async () => async () => ({ result: { ok: true }, preview: new Uint8Array([1, 2, 3]) }),
    oversized: async () => async () => ({ result: { ok: true }, preview: new Uint8Array(409_601) }),
    refuses: async () => async () => fail("not_found", "There is no recording with that id."),
    silent: async () => async () => fail("busy"),
    throws: async () => async () => {
      throw new TypeError("boom");
    },
  };
  const cases = [
    { tool: "previewed", json: { result: { ok: true } }, preview: [1, 2, 3] },
    { tool: "huge", json: { error: { code: "failed" } }, preview: [] },
    { tool: "oversized", json: { error: { code: "failed" } }, preview: [] },
    {
      tool: "refuses",
      json: { error: { code: "not_found", message: "There is no recording with that id." } },
      preview: [],
    },
    { tool: "silent", json: { error: { code: "busy" } }, preview: [] },
    { tool: "throws", json: { error: { code: "failed" } }, preview: [] },
  ];
  it.each(cases)("$tool answers once with $json", async ({ tool, json, preview }) => {
    await runJob(job("3", tool), table);
    expect(core.replies).toStrictEqual([{ id: "3", json, preview: new Uint8Array(preview) }]);
  });

  it("logs unexpected failures with the tool's name, not the ones a tool means", async () => {
    const logged = vi.mocked(console.error);
    await runJob(job("1", "silent"), table);
    expect(logged).not.toHaveBeenCalled();
    await runJob(job("2", "throws"), table);
    expect(logged.mock.calls[0][0]).toBe("agent: throws failed");
  });

  it("drops a failure reply that cannot be sent", async () => {
    core.fail("ai_job_reply", "invalid", "That assistant job is no longer active.");
    await expect(runJob(job("4", "silent"), table)).resolves.toBeUndefined();
    expect(core.called("ai_job_reply")).toHaveLength(1);
  });
});

describe("the dispatch table", () => {
  const folder = resolve(import.meta.dirname, "../../../../common/catalogue/tools");
  const catalogue = readdirSync(folder)
    .filter((file) => file.endsWith(".json"))
    .map((file) => JSON.parse(readFileSync(resolve(folder, file), "utf8")) as Record<string, unknown>);

  it("has a row for every tool of the catalogue but pointer_hint, and nothing else", () => {
    const names = catalogue.map((tool) => tool.name as string);
    expect(names).toHaveLength(41);
    expect(Object.keys(TOOL_TABLE).sort()).toStrictEqual(names.filter((n) => n !== "pointer_hint").sort());
  });

  it("finds the function of every operation the catalogue names", async () => {
    const named = catalogue.filter((tool) => typeof tool.operation === "string");
    expect(named.map((tool) => tool.name).sort()).toStrictEqual(
      Object.keys(TOOL_TABLE)
        .filter((name) => TOOL_TABLE[name] !== null)
        .sort(),
    );
    for (const tool of named) await expect(TOOL_TABLE[tool.name as string]!()).resolves.toBeTypeOf("function");
  });

  it("refuses any argument of the tools that take none, before asking for consent", async () => {
    expect([...NO_ARGUMENT_TOOLS].sort()).toStrictEqual([
      "list_backdrops",
      "list_publish_accounts",
      "list_targets",
      "vestrolux_status",
    ]);
    await runJob(job("5", "vestrolux_status", { verbose: true }));
    expect(core.called("ai_job_authorize")).toHaveLength(0);
    expect(core.replies.map((reply) => reply.json)).toStrictEqual([{ error: { code: "invalid" } }]);
  });
});

describe("the agent page", () => {
  it("is titled Vestrolux and its body holds only the comment", () => {
    const text = readFileSync(resolve(import.meta.dirname, "../../windows/agent.html"), "utf8");
    const doc = new DOMParser().parseFromString(text, "text/html");
    expect(doc.title).toBe("Vestrolux");
    const body = [...doc.body.childNodes].filter(
      (node) => node.nodeType !== Node.TEXT_NODE || node.textContent?.trim(),
    );
    expect(body).toHaveLength(1);
    expect(body[0].nodeType).toBe(Node.COMMENT_NODE);
    expect(body[0].textContent?.trim()).toBe("A job runner only: this webview is never shown.");
  });
});
