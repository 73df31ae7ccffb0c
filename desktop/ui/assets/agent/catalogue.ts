// What the worker page knows of each assistant tool, read when the page is built from the catalogue's
// own files (common/catalogue/tools/<name>.json, one per tool), which the desktop program and the
// assistant server compile in as well. Only the members asked for here reach the bundle.
import { $defs as pieces } from "../../../../common/catalogue/defs.json";

const operations = import.meta.glob<string | null>("../../../../common/catalogue/tools/*.json", {
  eager: true,
  import: "operation",
});
const answeredBy = import.meta.glob<string>("../../../../common/catalogue/tools/*.json", {
  eager: true,
  import: "answeredBy",
});
const takesArguments = import.meta.glob<boolean>("../../../../common/catalogue/tools/*.json", {
  eager: true,
  import: "takesArguments",
});

export interface WorkerTool {
  /** The function that runs it, as "<module>.<function>"; null when this build cannot run it yet. */
  operation: string | null;
  /** False when the tool takes no argument at all. */
  takesArguments: boolean;
}

const toolName = (file: string) => file.slice(file.lastIndexOf("/") + 1, -".json".length);

/** The tools the worker page answers (every tool but those the desktop program answers itself). */
export const WORKER_TOOLS: ReadonlyMap<string, WorkerTool> = new Map(
  Object.keys(operations)
    .filter((file) => answeredBy[file] === "worker")
    .map((file) => [toolName(file), { operation: operations[file], takesArguments: takesArguments[file] }]),
);

/** A part of a tool's JSON Schema, as far as the page's checks read one. */
export interface Schema {
  type?: string | string[];
  enum?: readonly unknown[];
  minimum?: number;
  maximum?: number;
  minLength?: number;
  minItems?: number;
  maxItems?: number;
  maxLength?: number;
  default?: unknown;
  items?: Schema;
  properties?: Record<string, Schema>;
  required?: readonly string[];
  $ref?: string;
}

// Tools name a piece in defs.json by file and name; pieces name each other within that file.
const PIECE = /^(?:defs\.json)?#\/\$defs\/(.+)$/;

/**
 * The schema with the shared pieces it names put in place, as the catalogue's packer does: a
 * `$ref` alone stands for the piece, a `$ref` beside other members lends the piece's members.
 */
export function withPieces(schema: unknown): Schema {
  const piece = (ref: unknown): unknown => {
    const name = (typeof ref === "string" && PIECE.exec(ref)?.[1]) || "";
    if (!Object.hasOwn(pieces, name)) throw new Error(`the catalogue names no piece ${String(ref)}`);
    return resolve(pieces[name as keyof typeof pieces]);
  };
  const resolve = (value: unknown): unknown => {
    if (Array.isArray(value)) return value.map(resolve);
    if (typeof value !== "object" || value === null) return value;
    const members = Object.entries(value);
    if (members.length === 1 && members[0][0] === "$ref") return piece(members[0][1]);
    const out: Record<string, unknown> = {};
    for (const [key, member] of members) {
      if (key === "$ref") Object.assign(out, piece(member));
      else out[key] = resolve(member);
    }
    return out;
  };
  return resolve(schema) as Schema;
}
