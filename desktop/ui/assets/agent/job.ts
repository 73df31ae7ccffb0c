// A job as the native queue hands it over, and what a tool gives back.
import type { RawBody } from "../runtime/transport";

export interface Job {
  id: string;
  tool: string;
  /** As the assistant sent them; checked by each tool. */
  args: unknown;
  assistant: string;
}

export interface ToolOutcome {
  /** Becomes the MCP result. */
  result: Record<string, unknown>;
  /** JPEG bytes shown to the assistant beside the result. */
  preview?: RawBody | null;
}

/** What `ai_status` said before the job ran. */
export interface ToolContext {
  /** The person lets assistants see previews of what they capture. */
  showPreviews: boolean;
  version: string;
}

export type Operation = (job: Job, context: ToolContext) => Promise<ToolOutcome>;

/** A job from `ai_next_job`'s answer, or null when the queue is empty or the answer names no job. */
export function readJob(value: unknown): Job | null {
  if (typeof value !== "object" || value === null) return null;
  const record = value as Record<string, unknown>;
  if (typeof record.id !== "string" || record.id === "") return null;
  return {
    id: record.id,
    // A job without a readable tool still gets its one answer: the unknown-tool one.
    tool: typeof record.tool === "string" ? record.tool : "",
    args: record.args,
    assistant: typeof record.assistant === "string" ? record.assistant : "",
  };
}
