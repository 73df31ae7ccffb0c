import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { CAPTURE_PREFS_KEY } from "../../assets/capture/capturePrefs";
import { CameraWindow } from "../../assets/views/cameraWindow";
import { installFakeCore, removeFakeCore, type FakeCore } from "../capture/fakeCore";
import { settleView, show, unmount } from "./render";

let core: FakeCore;

const CAMERAS = [
  { id: "cam-1", name: "Desk cam", isDefault: true },
  { id: "cam-2", name: "Doc cam", isDefault: false },
];
const MICROPHONES = [
  { id: "mic-1", name: "Desk mic", isDefault: true },
  { id: "mic-2", name: "Headset", isDefault: false },
];

beforeEach(() => {
  core = installFakeCore("camera");
  core.on("capture_devices", () => ({ microphones: MICROPHONES, cameras: CAMERAS }));
});
afterEach(() => {
  unmount();
  removeFakeCore();
  vi.restoreAllMocks();
});

const menus = () => [...document.querySelectorAll<HTMLSelectElement>("select.device-menu")];
const prefs = () => core.store.get(CAPTURE_PREFS_KEY) as { camera: { on: boolean; id?: string }; microphone: unknown };

async function open(stored: Record<string, unknown>) {
  core.store.set(CAPTURE_PREFS_KEY, { kind: "recording", mode: "camera", ...stored });
  await show(<CameraWindow />);
  await settleView(30);
}

async function choose(menu: HTMLSelectElement, value: string) {
  menu.value = value;
  menu.dispatchEvent(new Event("change", { bubbles: true }));
  await settleView();
}

describe("the camera window's device menus", () => {
  it("name the camera it shows and list both kinds of device", async () => {
    await open({ camera: { on: false, id: "cam-2" }, microphone: { on: true, id: "mic-2" } });
    const [microphone, camera] = menus();
    expect(microphone.getAttribute("aria-label")).toBe("Microphone");
    expect([...microphone.options].map((o) => o.textContent)).toEqual(["Desk mic (Default)", "Headset"]);
    expect(microphone.value).toBe("mic-2");
    expect(camera.getAttribute("aria-label")).toBe("Doc cam");
    expect([...camera.options].map((o) => o.textContent)).toEqual(["Desk cam (Default)", "Doc cam"]);
    expect(camera.value).toBe("cam-2");
  });

  it("store the choice; another camera leaves the bubble's switch as it was", async () => {
    await open({ camera: { on: false }, microphone: { on: false } });
    const [microphone, camera] = menus();
    expect(camera.getAttribute("aria-label")).toBe("Desk cam");
    await choose(camera, "cam-2");
    expect(prefs().camera).toEqual({ on: false, id: "cam-2" });
    await choose(microphone, "mic-2");
    expect(prefs().microphone).toEqual({ on: true, id: "mic-2" });
    expect(menus()[1].getAttribute("aria-label")).toBe("Doc cam");
  });

  it("say when no device is connected", async () => {
    core.on("capture_devices", () => ({ microphones: [], cameras: [] }));
    await open({ camera: { on: true }, microphone: { on: true } });
    expect(menus().map((m) => [m.getAttribute("aria-label"), m.disabled, m.options[0]?.textContent])).toEqual([
      ["Microphone", true, "No microphone found"],
      ["Camera", true, "No camera found"],
    ]);
  });
});
