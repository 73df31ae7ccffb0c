// Settings → Cloud as a person uses it: Connect, the texts a failed or stopped sign-in leaves, the
// account's switches and the last upload's link.
import { act } from "preact/test-utils";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";

import { CloudPanel, accountLine } from "../../assets/views/settings/cloudPanel";
import { addLocalHandler, cloudDriveHandler } from "../../assets/runtime/bus";
import { removeFakeCore } from "../capture/fakeCore";
import { all, click, one, settleView, show, unmount } from "../views/render";
import { installFakeCloud, type FakeCloud } from "./fakeCloud";

let cloud: FakeCloud;
let callback = "?state={state}&code=c";

addLocalHandler(cloudDriveHandler(() => import("../../assets/cloud/operations")));
// Loaded once up front, so that the first click does not wait for the module to load.
beforeAll(() => import("../../assets/cloud/operations"));

async function until(condition: () => boolean): Promise<void> {
  for (let round = 0; round < 50 && !condition(); round++) await settleView();
  expect(condition()).toBe(true);
}

beforeEach(() => {
  cloud = installFakeCloud();
  window.__vxShell!.googleDriveClientId = "client-1";
  callback = "?state={state}&code=c";
  cloud.core.on("oauth_authorize", (args) => {
    const state = new URL(args.url as string).searchParams.get("state") ?? "";
    return {
      redirectUri: "http://127.0.0.1:5/",
      callbackUrl: `http://127.0.0.1:5/${callback.replace("{state}", state)}`,
    };
  });
  cloud.core.on("oauth_token", () =>
    JSON.stringify({ access_token: "at", scope: "https://www.googleapis.com/auth/drive.file" }),
  );
  cloud.route((r) =>
    r.url.host === "openidconnect.googleapis.com"
      ? Response.json({ name: "Ada", email: "ada@example.com" })
      : undefined,
  );
  cloud.drive.tokens.add("at");
});
afterEach(() => {
  unmount();
  removeFakeCore();
});

const box = (title: string) => one("heading", title).closest("section")!;

describe("the cloud panel", () => {
  it("Dropbox refuses at once with its text, and Google Drive still connects", async () => {
    await show(<CloudPanel />);
    await settleView();
    await click(one("button", "Connect", box("Dropbox")));
    await until(() => all("alert").length === 1);
    expect(one("alert", undefined, box("Dropbox")).textContent).toBe(
      "Dropbox is not configured. VESTROLUX_DROPBOX_CLIENT_ID is missing from environment variables.",
    );
    await click(one("button", "Connect", box("Google Drive")));
    await until(() => (box("Google Drive").textContent ?? "").includes("Connected as Ada (ada@example.com)"));
    expect(all("switch", "Upload exports automatically")).toHaveLength(1);
    expect(one("radio", "Anyone can view").getAttribute("aria-checked")).toBe("true");
  });

  it("a sign-in the person stopped shows no error", async () => {
    callback = "?state={state}&error=access_denied";
    await show(<CloudPanel />);
    await settleView();
    await click(one("button", "Connect", box("Google Drive")));
    await until(() => all("button", "Connect").length === 3);
    expect(all("alert")).toHaveLength(0);
    expect(box("Google Drive").textContent).toContain("Not connected");
  });

  it("choosing No link stores it", async () => {
    cloud.core.store.set("vestrolux_drive_token", "at");
    cloud.core.store.set("vestrolux_drive_user", { name: "Ada", email: "ada@example.com" });
    await show(<CloudPanel />);
    await settleView();
    await click(one("radio", "No link"));
    expect(cloud.core.store.get("vestrolux_drive_link_type")).toBe("none");
  });

  it("Copy Link copies the last upload's link and says so for two seconds", async () => {
    cloud.core.store.set("vestrolux_drive_token", "at");
    cloud.core.store.set("vestrolux_drive_user", { name: "Ada", email: "ada@example.com" });
    cloud.core.store.set("vestrolux_drive_last_upload", {
      fileId: "f",
      fileName: "demo.mp4",
      shareableUrl: "https://drive.google.com/file/d/f/view?usp=sharing",
      uploadedAt: 1,
    });
    await show(<CloudPanel />);
    await settleView();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const pass = (ms: number) =>
      act(async () => {
        await vi.advanceTimersByTimeAsync(ms);
      });
    try {
      await act(() => one("button", "Copy Link").click());
      for (let i = 0; i < 10; i++) await pass(0);
      expect(cloud.core.shellBodies("clipboard:write_text")).toStrictEqual([
        { text: "https://drive.google.com/file/d/f/view?usp=sharing" },
      ]);
      expect(all("button", "Copied")).toHaveLength(1);
      await pass(1999);
      expect(all("button", "Copied")).toHaveLength(1);
      await pass(1);
      expect(all("button", "Copy Link")).toHaveLength(1);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    [{ token: null, user: null }, "Not connected"],
    [{ token: "t", user: { name: "Ada", email: "a@x", photoUrl: null } }, "Connected as Ada (a@x)"],
    [
      { token: null, user: { name: "Ada", email: "a@x", photoUrl: null } },
      "Session expired. Connect again to keep syncing.",
    ],
  ])("the account line of %o is %s", (state, text) => {
    const full = { providerId: "google-drive" as const, autoUpload: true, linkType: "viewer" as const, ...state };
    expect(accountLine({ ...full, connected: state.token !== null && state.user !== null })).toBe(text);
  });
});
