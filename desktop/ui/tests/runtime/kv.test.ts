import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { deliverStoreChange, kv, type StorageChanges } from "../../assets/runtime/kv";
import { receiveEvent } from "../../assets/runtime/transport";
import { failureAnswer, installFakeShell, jsonAnswer, rawAnswer, removeFakeShell, type FakeShell } from "./fakeShell";

// A store in memory behind the fake shell, answering the store commands as the core does.
function fakeStore(shell: FakeShell, initial: Record<string, unknown> = {}) {
  const data = new Map(Object.entries(initial));
  shell.route((r) => {
    const command = r.path.slice("ipc/".length);
    if (command === "store_get") {
      const keys = (r.json() as { keys: string[] | null }).keys;
      const answer: Record<string, unknown> = {};
      for (const key of keys ?? [...data.keys()]) if (data.has(key)) answer[key] = data.get(key);
      return rawAnswer(JSON.stringify(answer));
    }
    if (command === "store_set") {
      for (const [k, v] of Object.entries(JSON.parse(r.text()) as object)) data.set(k, v);
      return jsonAnswer(null);
    }
    if (command === "store_remove") {
      for (const key of (r.json() as { keys: string[] }).keys) data.delete(key);
      return jsonAnswer(null);
    }
    if (command === "store_clear") {
      data.clear();
      return jsonAnswer(null);
    }
    if (command === "store_bytes_in_use") return jsonAnswer(12);
    return undefined;
  });
  return data;
}

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell();
});
afterEach(removeFakeShell);

describe("get", () => {
  it.each([
    ["defaults stand when nothing is stored", {}, { a: 1 }, { a: 1 }],
    ["stored values win over defaults", { a: 2 }, { a: 1 }, { a: 2 }],
    ["a missing key without default is absent", { b: 1 }, ["a", "b"], { b: 1 }],
    ["a single key", { a: [1] }, "a", { a: [1] }],
  ])("%s", async (_name, stored, query, expected) => {
    fakeStore(shell, stored);
    expect(await kv.local.get(query)).toStrictEqual(expected);
  });

  it("an empty list answers {} without calling the store", async () => {
    fakeStore(shell);
    expect(await kv.local.get([])).toStrictEqual({});
    expect(shell.commands()).toHaveLength(0);
  });

  it("keeps the areas apart", async () => {
    fakeStore(shell, { a: 1, "__session__/s": 2 });
    expect(await kv.local.get(null)).toStrictEqual({ a: 1 });
    expect(await kv.session.get()).toStrictEqual({ s: 2 });
    expect(await kv.session.get("s")).toStrictEqual({ s: 2 });
    expect(shell.commands().at(-1)!.json()).toStrictEqual({ keys: ["__session__/s"] });
  });
});

describe("set, remove, clear", () => {
  it("skips undefined values and sends nothing when none remain", async () => {
    fakeStore(shell);
    await kv.local.set({ a: undefined });
    expect(shell.commands()).toHaveLength(0);
    await kv.local.set({ a: null, b: undefined, c: 3 });
    expect(shell.commands()).toHaveLength(1);
    expect(shell.commands()[0].text()).toBe('{"a":null,"c":3}');
  });

  it("prefixes session keys when writing and removing", async () => {
    const data = fakeStore(shell);
    await kv.session.set({ outcome: { id: 1 } });
    expect([...data.keys()]).toStrictEqual(["__session__/outcome"]);
    await kv.session.remove("outcome");
    expect(data.size).toBe(0);
    await kv.session.remove([]);
    expect(shell.commands().filter((r) => r.path === "ipc/store_remove")).toHaveLength(1);
  });

  it("clearing the session area leaves local keys; clearing the local area removes everything", async () => {
    const data = fakeStore(shell, { a: 1, "__session__/x": 2, "__session__/y": 3 });
    await kv.session.clear();
    expect([...data.keys()]).toStrictEqual(["a"]);
    data.set("__session__/z", 4);
    await kv.local.clear();
    expect(data.size).toBe(0);
  });

  it("counts bytes of prefixed keys or of everything", async () => {
    fakeStore(shell);
    expect(await kv.session.getBytesInUse(["a"])).toBe(12);
    expect(shell.commands()[0].json()).toStrictEqual({ keys: ["__session__/a"] });
    await kv.local.getBytesInUse(null);
    expect(shell.commands()[1].json()).toStrictEqual({ keys: null });
  });

  it("hands store failures to the caller unchanged", async () => {
    shell.route(() => failureAnswer("io", "disk full"));
    await expect(kv.local.set({ a: 1 })).rejects.toStrictEqual({ kind: "io", message: "disk full" });
  });
});

describe("outside the shell", () => {
  it("has no storage", async () => {
    removeFakeShell();
    expect(kv.available()).toBe(false);
    await expect(kv.local.get("a")).rejects.toThrow(/no storage here/);
    await expect(kv.session.set({ a: 1 })).rejects.toThrow(/no storage here/);
    expect(() => kv.onChanged.removeListener(() => undefined)).not.toThrow();
  });
});

describe("change delivery", () => {
  it("sorts changes by area, re-reads spilled values and reports removals as null", async () => {
    const big = "x".repeat(16_385);
    fakeStore(shell, { big });
    const calls: [StorageChanges, string][] = [];
    await deliverStoreChange({});
    const listener = (changes: StorageChanges, area: string) => calls.push([changes, area]);
    kv.onChanged.addListener(listener);
    await deliverStoreChange({
      a: { newValue: 1 },
      big: { spilled: true },
      gone: {},
      "__session__/s": { newValue: "v" },
    });
    kv.onChanged.removeListener(listener);
    expect(calls).toStrictEqual([
      [{ a: { newValue: 1 }, big: { newValue: big }, gone: { newValue: null } }, "local"],
      [{ s: { newValue: "v" } }, "session"],
    ]);
    expect(shell.commands().map((r) => r.json())).toStrictEqual([{ keys: ["big"] }]);
  });

  it("abandons a delivery whose spilled value cannot be re-read", async () => {
    shell.route(() => failureAnswer("io", "blob unreadable"));
    const calls: unknown[] = [];
    const listener = () => calls.push(1);
    kv.onChanged.addListener(listener);
    await deliverStoreChange({ big: { spilled: true }, a: { newValue: 1 } });
    kv.onChanged.removeListener(listener);
    expect(calls).toHaveLength(0);
  });

  it("listens to the store's change event once and calls listeners in the order they were added", async () => {
    fakeStore(shell);
    const order: string[] = [];
    const first = () => order.push("first");
    const second = () => order.push("second");
    kv.onChanged.addListener(first);
    kv.onChanged.addListener(second);
    receiveEvent(JSON.stringify({ event: "store://changed", payload: { a: { newValue: 1 } }, source: null }));
    await Promise.resolve();
    kv.onChanged.removeListener(first);
    kv.onChanged.removeListener(second);
    expect(order).toStrictEqual(["first", "second"]);
  });
});
