// The argument checks every tool shares. A breach is `invalid` with no sentence unless a tool gives one.
import { fail } from "./failure";

export type Args = Record<string, unknown>;

export const isPlainObject = (value: unknown): value is Args =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/** The arguments as an object whose keys are all allowed. */
export function allowedKeys(value: unknown, keys: readonly string[]): Args {
  if (!isPlainObject(value)) fail("invalid");
  for (const key of Object.keys(value)) if (!keys.includes(key)) fail("invalid");
  return value;
}

export function optionalBoolean(args: Args, key: string): boolean | undefined {
  const value = args[key];
  if (value === undefined) return undefined;
  if (typeof value !== "boolean") fail("invalid");
  return value;
}

export function optionalText(args: Args, key: string): string | undefined {
  const value = args[key];
  if (value === undefined) return undefined;
  if (typeof value !== "string") fail("invalid");
  return value;
}

/** A whole number inside the closed range, or absent. */
export function optionalWhole(args: Args, key: string, low: number, high: number): number | undefined {
  const value = args[key];
  if (value === undefined) return undefined;
  if (!Number.isInteger(value) || (value as number) < low || (value as number) > high) fail("invalid");
  return value as number;
}

export function oneOf<T extends string>(value: unknown, allowed: readonly T[]): T {
  if (!allowed.includes(value as T)) fail("invalid");
  return value as T;
}

const RECORDING_ID = /^rec-\d{1,16}$/;

/** The arguments of a tool whose only argument is a recording's id. */
export function recordingIdOnly(value: unknown): string {
  const args = allowedKeys(value, ["id"]);
  if (typeof args.id !== "string" || !RECORDING_ID.test(args.id)) fail("invalid");
  return args.id;
}

export type TargetArg =
  | { kind: "display"; id: number }
  | { kind: "window"; id: number }
  | { kind: "area"; id: number; x: number; y: number; width: number; height: number };

const MAX_ID = 4_294_967_295;
const isFinite = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

/** A capture target as an assistant names it: a display, a window, or an area of a display in points. */
export function captureTarget(value: unknown): TargetArg {
  if (!isPlainObject(value)) fail("invalid");
  const kind = oneOf(value.kind, ["display", "window", "area"] as const);
  const id = value.id;
  if (!Number.isInteger(id) || (id as number) < 0 || (id as number) > MAX_ID) fail("invalid");
  if (kind !== "area") {
    allowedKeys(value, ["kind", "id"]);
    return kind === "display" ? { kind, id: id as number } : { kind, id: id as number };
  }
  const { x, y, width, height } = allowedKeys(value, ["kind", "id", "x", "y", "width", "height"]);
  if (!isFinite(x) || !isFinite(y) || !isFinite(width) || !isFinite(height)) fail("invalid");
  if (width <= 0 || height <= 0) fail("invalid");
  return { kind, id: id as number, x, y, width, height };
}
