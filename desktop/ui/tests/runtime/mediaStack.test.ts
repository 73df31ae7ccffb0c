import { afterEach, describe, expect, it, vi } from "vitest";

// Each case takes a fresh copy of the module: the set-up is done once per web process.
async function fresh() {
  vi.resetModules();
  return import("../../assets/runtime/mediaStack");
}

describe("GStreamer's set-up before WebCodecs", () => {
  afterEach(() => {
    delete document.documentElement.dataset.mediaStack;
    vi.restoreAllMocks();
  });

  it.each([
    { mark: undefined, atStart: 1 },
    { mark: "later", atStart: 0 },
  ])("a document marked $mark asks $atStart time(s) at its start, and once in all", async ({ mark, atStart }) => {
    const asked = vi.spyOn(HTMLMediaElement.prototype, "canPlayType").mockReturnValue("");
    if (mark) document.documentElement.dataset.mediaStack = mark;
    const { prepareMediaStack, prepareMediaStackAtStart } = await fresh();
    prepareMediaStackAtStart();
    expect(asked).toHaveBeenCalledTimes(atStart);
    prepareMediaStack();
    prepareMediaStack();
    expect(asked).toHaveBeenCalledTimes(1);
    expect(asked).toHaveBeenCalledWith("video/mp4");
  });
});
