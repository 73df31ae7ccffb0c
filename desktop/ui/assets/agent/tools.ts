// Which operation runs each assistant tool. The catalogue names it for every tool the worker page
// answers (all but those the desktop program answers itself); a tool without an operation is one this
// build cannot run yet, and takes the same path as a name that is not here. Operations load their
// module on first use, so a job pays only for what it runs.
import { WORKER_TOOLS } from "./catalogue";
import type { Operation } from "./job";

export type Loader = () => Promise<Operation>;

/** The modules operations live in, by the name the catalogue gives them. */
const MODULES: Readonly<Record<string, () => Promise<Record<string, unknown>>>> = {
  status: () => import("./status"),
  capture: () => import("./capture"),
  recording: () => import("./recording"),
  teleprompter: () => import("./teleprompter"),
  library: () => import("./library"),
  edits: () => import("./edits"),
  describe: () => import("./describe"),
  annotate: () => import("./annotate"),
  timeline: () => import("./timeline"),
  camera: () => import("./camera"),
  backdrops: () => import("./backdrops"),
  exports: () => import("./exports"),
  voiceOver: () => import("./voiceOver"),
  transcribe: () => import("./transcribe"),
  shotDescribe: () => import("./shotDescribe"),
  screenshots: () => import("./screenshots"),
  publishing: () => import("./publishing"),
};

function loaderOf(operation: string): Loader {
  const [module, name] = operation.split(".");
  return async () => {
    const load = Object.hasOwn(MODULES, module) ? MODULES[module] : null;
    const found = load ? (await load())[name] : undefined;
    // The catalogue and this page ship together, so a name that does not resolve is this build's fault.
    if (typeof found !== "function") throw new Error(`no operation ${operation}`);
    return found as Operation;
  };
}

export const TOOL_TABLE: Readonly<Record<string, Loader | null>> = Object.fromEntries(
  [...WORKER_TOOLS].map(([name, tool]) => [name, tool.operation === null ? null : loaderOf(tool.operation)]),
);

/** Tools that take no arguments at all. */
export const NO_ARGUMENT_TOOLS: ReadonlySet<string> = new Set(
  [...WORKER_TOOLS].filter(([, tool]) => !tool.takesArguments).map(([name]) => name),
);

/** The tool's loader, or null for a name the page cannot run. */
export function toolLoader(table: Readonly<Record<string, Loader | null>>, name: string): Loader | null {
  return Object.hasOwn(table, name) ? table[name] : null;
}
