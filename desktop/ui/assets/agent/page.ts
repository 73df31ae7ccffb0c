// The agent page's life: start the job loop, wake it for every queued job, stop it when the page goes.
import { ai } from "../runtime/os";
import { createJobRunner, type JobRunner, type ToolTable } from "./runner";
import { TOOL_TABLE } from "./tools";

export function startAgent(table: ToolTable = TOOL_TABLE, target: Window = window): JobRunner | null {
  try {
    const runner = createJobRunner(table);
    const unlisten = ai.onJob(() => runner.wake());
    target.addEventListener(
      "pagehide",
      () => {
        runner.stop();
        void unlisten.then((stop) => stop());
      },
      { once: true },
    );
    unlisten.catch((failure: unknown) => console.error("assistant worker could not start", failure));
    runner.wake();
    return runner;
  } catch (failure) {
    console.error("assistant worker could not start", failure);
    return null;
  }
}
