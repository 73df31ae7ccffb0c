import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { AboutWindow } from "../../assets/views/system/about";
import {
  CLOSE_DENIED_MS,
  CLOSE_GRANTED_MS,
  PermissionsWindow,
  devicesOf,
  type DeviceAccess,
} from "../../assets/views/system/permissions";
import { UpdateWindow, updateView } from "../../assets/views/system/update";
import { installFakeCore, removeFakeCore, type FakeCore } from "../capture/fakeCore";
import { watchWindowListeners } from "../support/windowListeners";
import { click, key, maybe, one, settleView, show, unmount } from "./render";

let core: FakeCore;
afterEach(() => {
  unmount();
  removeFakeCore();
  vi.useRealTimers();
});

const base = { current: "0.4.0", version: "0.5.0", notes: null, received: 0, total: null, reason: null, busy: false };
const labels = (state: object) => updateView({ ...base, ...state } as never).buttons.map((b) => b.label);

describe("update phases", () => {
  it.each([
    ["checking", {}, "Checking for updates…", ["Cancel"]],
    ["upToDate", {}, "You’re up to date", ["OK"]],
    [
      "available",
      {},
      "A new version of Vestrolux is available",
      ["Skip This Version", "Remind Me Later", "Install Update"],
    ],
    ["downloading", {}, "Downloading Vestrolux 0.5.0…", ["Cancel"]],
    ["waiting", {}, "Waiting for your recording to finish", ["Cancel"]],
    ["installing", { installOnRelaunch: true }, "Preparing Vestrolux 0.5.0…", []],
    ["installing", {}, "Installing Vestrolux 0.5.0…", []],
    ["ready", { installOnRelaunch: true }, "Vestrolux 0.5.0 is ready to install", ["Later", "Install and Relaunch"]],
    ["ready", {}, "Vestrolux 0.5.0 is ready to use", ["Later", "Relaunch Now"]],
    ["failed", { reason: "offline" }, "Couldn’t check for updates.", ["OK"]],
    ["failed", { reason: "unverified" }, "The update couldn’t be verified", ["Later", "Try Again"]],
    ["failed", { reason: "install" }, "The update couldn’t be installed", ["Later", "Try Again"]],
    ["failed", { reason: "download", version: null }, "The update couldn’t be downloaded", ["OK"]],
    ["idle", {}, "Software Update", ["OK"]],
    ["disabled", {}, "Software Update", ["OK"]],
  ])("%s %j: %s", (phase, extra, title, buttons) => {
    const view = updateView({ ...base, phase, ...extra });
    expect(view.title).toBe(title);
    expect(labels({ phase, ...extra })).toStrictEqual(buttons);
  });

  it("available is wide, with notes and the automatic check; the rest are narrow", () => {
    expect(updateView({ ...base, phase: "available" })).toMatchObject({
      width: 600,
      notes: true,
      autoCheck: true,
    });
    expect(updateView({ ...base, phase: "upToDate" })).toMatchObject({ width: 440, notes: false });
  });

  it.each([
    ["a known total", { received: 2_500_000, total: 10_000_000 }, 25, "2.5 MB of 10.0 MB"],
    ["no total", { received: 1_234_567, total: null }, "moving", "1.2 MB"],
    ["more than the total", { received: 11_000_000, total: 10_000_000 }, 100, "11.0 MB of 10.0 MB"],
  ])("downloading with %s", (_name, amounts, progress, amount) => {
    const view = updateView({ ...base, phase: "downloading", ...amounts });
    expect(view.progress).toBe(progress);
    expect(view.amount).toBe(amount);
  });

  it.each([
    ["available", {}, "install"],
    ["ready", {}, "relaunch"],
    ["ready", { busy: true }, null],
    ["failed", { reason: "unverified" }, "install"],
    ["failed", { reason: "offline" }, "later"],
    ["upToDate", {}, "later"],
  ])("Enter in %s %j runs %s", (phase, extra, action) =>
    expect(updateView({ ...base, phase, ...extra }).enter).toBe(action),
  );

  it("a recording keeps the relaunch back and says why", () => {
    const view = updateView({ ...base, phase: "ready", busy: true });
    expect(view.buttons[1]).toMatchObject({ label: "Relaunch Now", disabled: true });
    expect(view.busyNote).toBe("Relaunch is available once your recording is saved.");
  });
});

describe("the update window", () => {
  beforeEach(() => {
    core = installFakeCore("update");
  });

  it("fits itself to the content, shows itself, and Esc means later", async () => {
    core.on("update_state", () => ({ ...base, phase: "available", notes: "Faster exports." }));
    await show(<UpdateWindow search="?focus=0" />);
    await settleView(30);
    expect(one("heading", "A new version of Vestrolux is available")).toBeTruthy();
    expect(document.querySelector("pre")?.textContent).toBe("Faster exports.");
    expect(core.called("update_fit")).toHaveLength(1);
    expect(core.shellOps()).toContain("window:show");
    expect(core.shellOps()).not.toContain("window:set_focus");
    await key(window, "Escape");
    expect(core.called("update_later")).toHaveLength(1);
  });

  it("an event before the read wins over the read", async () => {
    let answer: (value: unknown) => void = () => undefined;
    core.on("update_state", () => new Promise((resolve) => (answer = resolve)));
    await show(<UpdateWindow search="" />);
    await settleView();
    core.emit("update://state", { ...base, phase: "upToDate" });
    await settleView();
    answer({ ...base, phase: "checking" });
    await settleView();
    expect(one("heading", "You’re up to date")).toBeTruthy();
  });

  it("without an updater the window shows the failure, not a phase", async () => {
    core.fail("update_state", "unsupported", "Updates are not available in this build.");
    await show(<UpdateWindow search="" />);
    await settleView(30);
    expect(one("alert").textContent).toBe("Updates are not available in this build.");
    expect(one("heading", "Software Update")).toBeTruthy();
    expect(maybe("progressbar")).toBeNull();
  });
});

describe("the about box", () => {
  beforeEach(() => {
    core = installFakeCore("about");
    core.onShell("app:version", () => "0.4.0");
  });

  it("shows the name and version, checks for updates, and closes on Esc", async () => {
    core.on("update_state", () => ({ ...base, phase: "idle" }));
    await show(<AboutWindow />);
    await settleView(30);
    expect(one("heading", "Vestrolux")).toBeTruthy();
    expect(document.body.textContent).toContain("Version 0.4.0");
    expect(document.body.textContent).toContain(`© ${new Date().getFullYear()} Vestrolux`);
    await click(one("button", "Check for Updates…"));
    expect(core.called("update_check_now")).toHaveLength(1);
    await key(window, "Escape");
    expect(core.called("window_close_self")).toHaveLength(1);
  });

  it("leaves no listener on the window once closed", async () => {
    core.on("update_state", () => ({ ...base, phase: "idle" }));
    const listeners = watchWindowListeners();
    try {
      await show(<AboutWindow />);
      await settleView(30);
      expect(listeners.left()).toContain("keydown");
      unmount();
      listeners.expectNoneLeft();
    } finally {
      listeners.stop();
    }
  });

  it("with updates disabled there is no update check", async () => {
    core.on("update_state", () => ({ ...base, phase: "disabled" }));
    await show(<AboutWindow />);
    await settleView(30);
    expect(maybe("button", "Check for Updates…")).toBeNull();
  });
});

describe("the permissions window", () => {
  beforeEach(() => {
    core = installFakeCore("permissions");
  });

  it.each([
    ["?for=camera,speaker", ["camera"]],
    ["?for=microphone,camera", ["microphone", "camera"]],
    ["?for=", ["microphone"]],
    ["", ["microphone"]],
    ["?for=camera,camera", ["camera"]],
  ])("%s asks for %j", (search, devices) => expect(devicesOf(search)).toStrictEqual(devices));

  const access = (granted: boolean, answer: "grant" | "deny"): DeviceAccess & { asked: string[][] } => {
    const asked: string[][] = [];
    return {
      asked,
      granted: async () => granted,
      request: async (devices) => {
        asked.push(devices);
        if (answer === "deny") throw new Error("NotAllowedError");
      },
    };
  };

  it("closes at once when every device is already granted", async () => {
    const fake = access(true, "grant");
    await show(<PermissionsWindow search="?for=camera" access={fake} />);
    await settleView();
    expect(fake.asked).toStrictEqual([]);
    expect(core.called("window_close_self")).toHaveLength(1);
  });

  it.each([
    ["grant", "Access enabled", CLOSE_GRANTED_MS],
    ["deny", "Access to the microphone and camera was blocked", CLOSE_DENIED_MS],
  ] as const)("a %s shows %s and closes after %d ms", async (answer, title, ms) => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const fake = access(false, answer);
    await show(<PermissionsWindow search="?for=microphone,camera" access={fake} />);
    await settleView();
    expect(one("heading", title)).toBeTruthy();
    expect(core.called("window_close_self")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(ms + 50);
    expect(core.called("window_close_self")).toHaveLength(1);
  });

  it("a refusal offers the camera's settings when the camera was asked for", async () => {
    await show(<PermissionsWindow search="?for=camera" access={access(false, "deny")} />);
    await settleView();
    expect(document.body.textContent).toContain("You can still record without the camera.");
    await click(one("button", "Open Settings"));
    expect(core.called("permissions_open_settings")[0].args).toStrictEqual({ pane: "camera" });
  });
});
