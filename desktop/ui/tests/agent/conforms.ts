// The bridge's check of a success result against the tool's output schema, as a predicate: a result
// that fails it never reaches the assistant ("Vestrolux refused an unexpected assistant reply.").
import { readFileSync } from "node:fs";
import { resolve } from "node:path";

import { withPieces } from "../../assets/agent/catalogue";

type Node = Record<string, unknown>;

const folder = resolve(import.meta.dirname, "../../../../common/catalogue/tools");

export const outputOf = (tool: string): Node =>
  withPieces((JSON.parse(readFileSync(resolve(folder, `${tool}.json`), "utf8")) as { output: unknown }).output) as Node;

/** What the bridge keeps of the value (only what the schema names), or undefined when it refuses it. */
export function conform(schema: Node, value: unknown): unknown {
  if (typeof schema.type === "string") return typed(schema, schema.type, value);
  if (!Array.isArray(schema.anyOf)) return undefined;
  for (const choice of schema.anyOf as Node[]) {
    const kept = conform(choice, value);
    if (kept !== undefined) return kept;
  }
  return undefined;
}

function typed(schema: Node, type: string, value: unknown): unknown {
  switch (type) {
    case "array": {
      if (!Array.isArray(value) || (value.length > 0 && !schema.items)) return undefined;
      const out = value.map((element) => conform(schema.items as Node, element));
      return out.includes(undefined) ? undefined : out;
    }
    case "object": {
      if (typeof value !== "object" || value === null || Array.isArray(value)) return undefined;
      const properties = schema.properties as Record<string, Node> | undefined;
      if (!properties) return undefined;
      const record = value as Node;
      for (const name of (schema.required as string[] | undefined) ?? []) if (!(name in record)) return undefined;
      const out: Node = {};
      for (const [name, member] of Object.entries(properties)) {
        if (!(name in record)) continue;
        const kept = conform(member, record[name]);
        if (kept === undefined) return undefined;
        out[name] = kept;
      }
      return out;
    }
    case "string":
      if (typeof value !== "string") return undefined;
      if (Array.isArray(schema.enum) && !schema.enum.includes(value)) return undefined;
      return value;
    case "number":
      return typeof value === "number" ? value : undefined;
    case "integer":
      return Number.isInteger(value) ? value : undefined;
    case "boolean":
      return typeof value === "boolean" ? value : undefined;
    default:
      return undefined;
  }
}
