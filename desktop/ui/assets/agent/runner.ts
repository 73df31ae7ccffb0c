// The job loop: takes the queued jobs one at a time, runs each through the checks every job passes and
// then its tool, and answers each exactly once with `ai_job_reply`.
import { ai } from "../runtime/os";
import { allowedKeys, isPlainObject } from "./checks";
import { fail, isToolFailure, type FailureCode } from "./failure";
import { fitted, LONG_LISTS } from "./fit";
import { readJob, type Job, type ToolContext, type ToolOutcome } from "./job";
import { NO_ARGUMENT_TOOLS, TOOL_TABLE, toolLoader, type Loader } from "./tools";

export type ToolTable = Readonly<Record<string, Loader | null>>;

interface BridgeStatus extends ToolContext {
  enabled: boolean;
}

async function bridgeStatus(): Promise<BridgeStatus> {
  const answer = (await ai.status()) as Record<string, unknown> | null;
  return {
    enabled: answer?.enabled === true,
    showPreviews: answer?.showPreviews === true,
    version: typeof answer?.version === "string" ? answer.version : "",
  };
}

/** The checks in their order, then the tool: off, arguments, the person's consent, the tool's name. */
async function perform(job: Job, table: ToolTable): Promise<ToolOutcome> {
  const status = await bridgeStatus();
  if (!status.enabled) fail("off");
  if (!isPlainObject(job.args)) fail("invalid");
  if (NO_ARGUMENT_TOOLS.has(job.tool)) allowedKeys(job.args, []);
  try {
    await ai.authorize(job.id);
  } catch {
    fail("consent");
  }
  const load = toolLoader(table, job.tool);
  if (!load) fail("invalid");
  const operation = await load();
  return operation(job, { showPreviews: status.showPreviews, version: status.version });
}

async function sendFailure(job: Job, failure: unknown): Promise<void> {
  const known = isToolFailure(failure) ? failure : null;
  const code: FailureCode = known?.code ?? "failed";
  if (code === "failed") console.error(`agent: ${job.tool} failed`, failure);
  const error: { code: FailureCode; message?: string } = { code };
  if (known && known.message !== "") error.message = known.message;
  await ai.reply(job.id, { error }).catch(() => undefined);
}

/** Runs one job and sends its one reply; never throws. */
export async function runJob(job: Job, table: ToolTable = TOOL_TABLE): Promise<void> {
  let outcome: ToolOutcome;
  try {
    outcome = await perform(job, table);
  } catch (failure) {
    await sendFailure(job, failure);
    return;
  }
  try {
    // A long answer lists what fits in one reply and counts the rest.
    const result = fitted(outcome.result, LONG_LISTS[job.tool] ?? []);
    await ai.reply(job.id, { result }, outcome.preview ?? null);
  } catch (failure) {
    // A reply that cannot go out (too large, or refused) becomes a failure the assistant can read.
    await sendFailure(job, failure);
  }
}

export interface JobRunner {
  /** Called on start-up and for every `ai://job`: starts a drain unless one runs. */
  wake(): void;
  stop(): void;
  /** Settles when the running drain, if any, has ended. */
  idle(): Promise<void>;
}

export function createJobRunner(table: ToolTable = TOOL_TABLE): JobRunner {
  let stopped = false;
  let woken = false;
  let drain: Promise<void> | null = null;

  async function drainQueue(): Promise<void> {
    while (!stopped) {
      woken = false;
      let answer: unknown;
      try {
        answer = await ai.nextJob();
      } catch (failure) {
        // The next wake-up starts a new drain.
        console.warn("agent: the next job could not be fetched", failure);
        return;
      }
      const job = readJob(answer);
      if (!job) {
        // A wake-up that came in while the queue was asked must not be lost.
        if (woken) continue;
        return;
      }
      await runJob(job, table);
    }
  }

  return {
    wake() {
      woken = true;
      if (drain !== null || stopped) return;
      drain = drainQueue().finally(() => {
        drain = null;
      });
    },
    stop() {
      stopped = true;
    },
    idle: () => drain ?? Promise.resolve(),
  };
}
