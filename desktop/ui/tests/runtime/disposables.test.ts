import { describe, expect, it, vi } from "vitest";

import { Disposables } from "../../assets/runtime/disposables";

describe("a bag of disposables", () => {
  it("undoes newest first, once, and keeps going past a failing step", () => {
    const bag = new Disposables();
    const undone: string[] = [];
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    bag.add(() => undone.push("first"));
    bag.add(() => {
      throw new Error("gone");
    });
    bag.add(() => undone.push("last"));
    expect(bag.live).toBe(true);
    bag.dispose();
    bag.dispose();
    expect(undone).toStrictEqual(["last", "first"]);
    expect(bag.live).toBe(false);
  });

  it("undoes at once what is added after it was emptied", () => {
    const bag = new Disposables();
    bag.dispose();
    const undo = vi.fn();
    bag.add(undo);
    expect(undo).toHaveBeenCalledOnce();
  });

  it("removes its listeners", () => {
    const bag = new Disposables();
    const target = new EventTarget();
    const heard = vi.fn();
    bag.listen(target, "ping", heard);
    target.dispatchEvent(new Event("ping"));
    bag.dispose();
    target.dispatchEvent(new Event("ping"));
    expect(heard).toHaveBeenCalledOnce();
  });

  it.each([
    ["arrives before the bag is emptied", true],
    ["arrives after the bag is emptied", false],
  ])("a bridge listener that %s is removed", async (_when, arrivesFirst) => {
    const bag = new Disposables();
    const off = vi.fn();
    let arrive: (off: () => void) => void = () => undefined;
    bag.later(new Promise((resolve) => (arrive = resolve)));
    if (arrivesFirst) arrive(off);
    bag.dispose();
    if (!arrivesFirst) arrive(off);
    await vi.waitFor(() => expect(off).toHaveBeenCalledOnce());
  });

  it("a bridge listener that never registers is no failure", async () => {
    const bag = new Disposables();
    bag.later(Promise.reject(new Error("no bridge")));
    bag.dispose();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(bag.live).toBe(false);
  });
});
