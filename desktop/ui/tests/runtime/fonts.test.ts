import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { FACES_LIMIT_MS, PAGE_FACES, facesReady } from "../../assets/runtime/fonts";

// A font set whose loads settle only when the case says so.
function fontSet() {
  const settle: Record<string, { ok: () => void; fail: () => void }> = {};
  const asked: string[] = [];
  const load = (face: string) => {
    asked.push(face);
    return new Promise<FontFace[]>((resolve, reject) => {
      settle[face] = { ok: () => resolve([]), fail: () => reject(new Error(`no ${face}`)) };
    });
  };
  return { fonts: { load }, settle, asked };
}

describe("the page's faces before its first layout", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const stateOf = async (ready: Promise<void>) => {
    let done = false;
    void ready.then(() => (done = true));
    await vi.advanceTimersByTimeAsync(0);
    return () => done;
  };

  it.each([
    { name: "every face loaded", settle: ["ok", "ok", "ok"], waitMs: 0 },
    { name: "one face failed to load", settle: ["ok", "fail", "ok"], waitMs: 0 },
    { name: "a face that never loads", settle: ["ok", null, "ok"], waitMs: FACES_LIMIT_MS },
  ] as const)("$name: the page draws after $waitMs ms", async ({ settle: outcomes, waitMs }) => {
    const { fonts, settle, asked } = fontSet();
    const done = await stateOf(facesReady(PAGE_FACES, FACES_LIMIT_MS, fonts));
    expect(asked).toStrictEqual([...PAGE_FACES]);
    expect(done()).toBe(false);
    PAGE_FACES.forEach((face, i) => {
      const outcome = outcomes[i];
      if (outcome) settle[face][outcome]();
    });
    await vi.advanceTimersByTimeAsync(waitMs === 0 ? 0 : waitMs - 1);
    expect(done()).toBe(waitMs === 0);
    await vi.advanceTimersByTimeAsync(1);
    expect(done()).toBe(true);
  });

  it("without a font set (outside a browser) the page draws at once", async () => {
    const done = await stateOf(facesReady(PAGE_FACES, FACES_LIMIT_MS, undefined));
    expect(done()).toBe(true);
  });
});
