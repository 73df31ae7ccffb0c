// A 2D context for drawing routines under happy-dom (which has no canvas): it draws nothing and keeps
// every call and every property set, in order, for a test to read.
import type { Ctx } from "../../assets/picture/surface";

export function recordingContext() {
  const calls: { name: string; args: unknown[] }[] = [];
  const sets: { name: string; value: unknown }[] = [];
  const fields = new Map<string | symbol, unknown>();
  const gradient = { addColorStop: () => undefined };
  const ctx = new Proxy(
    {},
    {
      get(_, name) {
        if (fields.has(name)) return fields.get(name);
        return (...args: unknown[]) => {
          calls.push({ name: String(name), args });
          if (name === "createLinearGradient" || name === "createRadialGradient") return gradient;
          if (name === "measureText") return { width: 10 * String(args[0]).length };
          return undefined;
        };
      },
      set(_, name, value: unknown) {
        fields.set(name, value);
        sets.push({ name: String(name), value });
        return true;
      },
    },
  );
  const drawn = () => calls.filter((c) => c.name === "drawImage").map((c) => c.args);
  return { ctx: ctx as unknown as Ctx, calls, sets, drawn };
}
