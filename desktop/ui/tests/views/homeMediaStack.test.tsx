import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { Home } from "../../assets/views/home";
import { installFakeCore, removeFakeCore, type FakeCore } from "../capture/fakeCore";
import { show, unmount } from "./render";

// GStreamer's set-up holds the page's thread for half a second on a first start; what it must not
// hold back is the first listing.
const events: string[] = [];
vi.mock("../../assets/runtime/mediaStack", () => ({
  prepareMediaStack: () => events.push("media stack set up"),
  prepareMediaStackAtStart: () => undefined,
}));

let core: FakeCore;
beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "requestAnimationFrame"] });
  core = installFakeCore("home", { vestrolux_launch_at_login_default_applied: true });
  events.length = 0;
});
afterEach(() => {
  unmount();
  removeFakeCore();
  vi.useRealTimers();
});

const turns = async (ms: number, rounds = 30) => {
  for (let i = 0; i < rounds; i++) await act(async () => void (await vi.advanceTimersByTimeAsync(i === 0 ? ms : 0)));
};
const listedLines = () =>
  core.shell.requests.filter(
    (r) => r.path === "shell/log/write" && JSON.stringify(r.json()).includes("capture targets listed"),
  );

describe("home's first listing and GStreamer's set-up", () => {
  it("the listing is drawn and its line sent while no frame has been painted; the set-up waits for two", async () => {
    await show(<Home search="" />);
    await turns(0);
    expect(document.querySelector("[data-tile=display]")?.textContent).toContain("Display 1");
    expect(listedLines()).toHaveLength(1);
    expect(events).toStrictEqual([]);
    await turns(16);
    expect(events).toStrictEqual([]);
    await turns(16);
    expect(events).toStrictEqual(["media stack set up"]);
  });

  it("in a window that paints no frame, the set-up still comes, after the listing", async () => {
    vi.spyOn(window, "requestAnimationFrame").mockImplementation(() => 0);
    await show(<Home search="" />);
    await turns(0);
    expect(listedLines()).toHaveLength(1);
    expect(events).toStrictEqual([]);
    await turns(100);
    expect(events).toStrictEqual(["media stack set up"]);
  });
});
