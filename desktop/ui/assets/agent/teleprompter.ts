// set_teleprompter: the script, speed and text size the teleprompter window reads, and opening or
// closing that window.
import { kv } from "../runtime/kv";
import { teleprompter, windows } from "../runtime/os";
import { allowedKeys, optionalBoolean, optionalText, optionalWhole } from "./checks";
import { fail } from "./failure";
import type { Job, ToolOutcome } from "./job";

export const SCRIPT_KEY = "vestrolux_teleprompter_script";
export const SPEED_KEY = "vestrolux_teleprompter_speed";
export const SIZE_KEY = "vestrolux_teleprompter_size";
export const SCRIPT_LIMIT = 100_000;
const SPEED = { low: 60, high: 240, fallback: 120 };
const SIZE = { low: 24, high: 72, fallback: 32 };

/** A stored number as the window reads it: rounded and kept inside its range. */
function readBack(value: unknown, range: { low: number; high: number; fallback: number }): number {
  if (typeof value !== "number" || !Number.isFinite(value)) return range.fallback;
  return Math.min(range.high, Math.max(range.low, Math.round(value)));
}

export async function setTeleprompter(job: Job): Promise<ToolOutcome> {
  const args = allowedKeys(job.args, ["script", "speed", "text_size", "open"]);
  const script = optionalText(args, "script");
  if (script !== undefined && script.length > SCRIPT_LIMIT) fail("invalid");
  const speed = optionalWhole(args, "speed", SPEED.low, SPEED.high);
  const size = optionalWhole(args, "text_size", SIZE.low, SIZE.high);
  const open = optionalBoolean(args, "open");
  if (script !== undefined) await kv.local.set({ [SCRIPT_KEY]: script });
  if (speed !== undefined) await kv.local.set({ [SPEED_KEY]: speed });
  if (size !== undefined) await kv.local.set({ [SIZE_KEY]: size });
  if (open === true) await teleprompter.open();
  if (open === false) await teleprompter.close();
  const stored = await kv.local.get([SCRIPT_KEY, SPEED_KEY, SIZE_KEY]);
  const kept = stored[SCRIPT_KEY];
  return {
    result: {
      open: (await windows.isOpen("teleprompter")) === true,
      speed: readBack(stored[SPEED_KEY], SPEED),
      text_size: readBack(stored[SIZE_KEY], SIZE),
      script_length: typeof kept === "string" ? kept.length : 0,
    },
  };
}
