// The live home page: the real runtime in the real shell, with the real store and capability.
import "../../assets/runtime/os";
import "../../assets/boot/boot";
import { kv } from "../../assets/runtime/kv";
import { assetUrl } from "../../assets/runtime/mediaDirectory";
import { popupMenu } from "../../assets/runtime/menus";
import { mount } from "../../assets/runtime/mount";
import { media, windows } from "../../assets/runtime/os";
import { accentNow, next, report, waitFor } from "./common";

const BLUE = "rgb(0 122 255)";
const RELOADED = "live-reloaded";
const SYSTEM_ACCENT = "live-system-accent";

mount("live home");

async function accentFollowsItsSource(): Promise<void> {
  report("accent-initial", await waitFor(() => accentNow() !== ""), accentNow());
  const system = accentNow();
  sessionStorage.setItem(SYSTEM_ACCENT, system);
  await kv.local.set({ vestrolux_follow_system_accent: false });
  report("accent-off", await waitFor(() => accentNow() === BLUE), accentNow());
  await kv.local.set({ vestrolux_follow_system_accent: true });
  report("accent-on", await waitFor(() => accentNow() === system), { now: accentNow(), system });
  const onAccent = document.documentElement.style.getPropertyValue("--on-accent");
  report("on-accent", onAccent === "#fff" || onAccent === "#000", onAccent);
}

async function assetOnCanvas(): Promise<void> {
  const thumbs = await media.dir();
  const image = new Image();
  image.crossOrigin = "anonymous";
  image.src = assetUrl(`${thumbs}/live picture.png`);
  try {
    await image.decode();
    const canvas = document.createElement("canvas");
    canvas.width = image.naturalWidth;
    canvas.height = image.naturalHeight;
    const context = canvas.getContext("2d")!;
    context.drawImage(image, 0, 0);
    context.getImageData(0, 0, 1, 1);
    report("asset-canvas", true);
  } catch (error) {
    report("asset-canvas", false, String(error));
  }
}

async function storageReachesAnotherWindow(): Promise<void> {
  const ready = next("live://settings-ready");
  await windows.open("settings");
  await ready;
  // A string of 16,383 characters is a JSON text of 16,385 bytes: the store keeps it in a file of its
  // own and its change event carries only a mark.
  const big = "y".repeat(16_383);
  const got = next<number>("live://settings-got");
  await kv.local.set({ live_big: big });
  const length = await got;
  report("kv-spilled", length === big.length, length);
  const back = await kv.local.get("live_big");
  report("kv-readback", back.live_big === big, String(back.live_big).length);
}

async function menus(): Promise<void> {
  report("menu-empty", (await popupMenu([])) === null);
  const refused = await popupMenu([{ kind: "bogus" } as never]).then(
    () => "answered",
    (text: unknown) => String(text),
  );
  report("menu-refused", refused.startsWith("not a menu item"), refused);
}

async function firstLoad(): Promise<void> {
  console.error("x", { a: 1 });
  await accentFollowsItsSource();
  await assetOnCanvas();
  await storageReachesAnotherWindow();
  await menus();
  await kv.local.set({ vestrolux_theme: "dark" });
  report("theme-dark-written", true);
  sessionStorage.setItem(RELOADED, "1");
  location.reload();
}

async function afterReload(): Promise<void> {
  // The document-start script made the sheet the window was built with; the page-load hook runs the
  // script again when the load finishes (before or after this module runs), and later accent changes
  // run it once more. Every run must reuse the one sheet.
  const sheet = (window as unknown as { __vestroluxAccent?: CSSStyleSheet }).__vestroluxAccent;
  if (!sheet) return report("accent-reload", false, "no accent sheet");
  await waitFor(() => document.readyState === "complete");
  const system = sessionStorage.getItem(SYSTEM_ACCENT);
  await kv.local.set({ vestrolux_follow_system_accent: false });
  const blue = await waitFor(() => accentNow() === BLUE);
  await kv.local.set({ vestrolux_follow_system_accent: true });
  const back = await waitFor(() => accentNow() === system);
  const current = (window as unknown as { __vestroluxAccent?: CSSStyleSheet }).__vestroluxAccent;
  const sheets = document.adoptedStyleSheets.length;
  report("accent-reload", blue && back && sheets === 1 && current === sheet, { sheets, accent: accentNow(), system });
  report("DONE", true);
}

void (sessionStorage.getItem(RELOADED) === "1" ? afterReload() : firstLoad()).catch((error) =>
  report("script", false, String(error)),
);
