import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { runWorker } from "../../assets/capture/worker";
import { installFakeCore, removeFakeCore, type FakeCore } from "./fakeCore";

let core: FakeCore;
const closes: string[] = [];
const deps = {
  hideSelf: async () => undefined,
  showSelf: async () => undefined,
  closeSelf: async () => void closes.push("close"),
  now: () => 1_700_000_000_000,
  sleep: async () => undefined,
  thumbnail: async () => null,
};

beforeEach(() => {
  core = installFakeCore("worker");
  closes.length = 0;
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});
afterEach(() => {
  removeFakeCore();
  vi.restoreAllMocks();
});

describe("the worker page", () => {
  it.each([[""], ["?action=paint"]])("%s logs the missing action and closes", async (search) => {
    await runWorker(search, deps);
    expect(console.warn).toHaveBeenCalledWith("capture worker: no action in", search);
    expect(closes).toStrictEqual(["close"]);
    expect(core.names()).toStrictEqual([]);
  });

  it("screen shoots, opens the popup, closes, and logs the outcome", async () => {
    await runWorker("?action=screen", deps);
    expect(core.called("window_open")[0].args).toMatchObject({ kind: "tray" });
    expect(closes).toStrictEqual(["close"]);
    expect(console.warn).toHaveBeenCalledWith("capture worker:", "screen", { outcome: "done" });
  });

  it("a flow that throws is logged and closes", async () => {
    core.fail("region_open", "unsupported", "area pickers are not here");
    await runWorker("?action=area", deps);
    expect(console.warn).toHaveBeenCalledWith("capture worker failed:", expect.anything());
    expect(closes).toStrictEqual(["close"]);
  });
});
