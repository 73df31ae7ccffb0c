import { afterEach, describe, expect, it } from "vitest";

import { BACKDROP_UNREAD, BackdropUnavailable, loadBackdrop, type AssetLoader } from "../../assets/picture/assets";
import { WALLPAPERS } from "../../assets/picture/catalogue";
import { readLook } from "../../assets/picture/look";
import { kv } from "../../assets/runtime/kv";
import { PictureEditor } from "../../assets/studio/editor/view";
import {
  downloadingText,
  downloadNote,
  EXPORT_UNAVAILABLE,
  exportOfflineText,
  WallpaperDownloads,
  type WallpaperService,
} from "../../assets/studio/editor/wallpapers";
import { Failure, settle } from "../capture/fakeCore";
import { all, one, settleView, show, unmount } from "../views/render";
import { studioCore } from "./fakeEdits";

const first = WALLPAPERS[0];

/** A wallpaper service whose fetches the test answers, and whose progress it sends. */
function fakeService(listed: string[] = []) {
  const fetches: { file: string; resolve: () => void; reject: (e: unknown) => void }[] = [];
  let progress: Parameters<WallpaperService["onProgress"]>[0] = () => undefined;
  const service: WallpaperService = {
    list: () => Promise.resolve(listed),
    fetch: (file) => new Promise((resolve, reject) => fetches.push({ file, resolve: () => resolve(null), reject })),
    onProgress: (handler) => {
      progress = handler;
      return Promise.resolve(null);
    },
    urlOf: (file) => `media/wallpapers/${file}`,
  };
  return { service, fetches, send: (payload: object) => progress(payload) };
}

describe("following wallpaper downloads", () => {
  it.each([
    [0, 0, "Downloading, 0%"],
    [1, 3, "Downloading, 33%"],
    [5, 4, "Downloading, 100%"],
  ])("%d of %d bytes reads %s", (received, total, text) => {
    expect(downloadingText(received, total)).toBe(text);
  });

  it("a listed file is ready at once, and fetching it asks nothing", async () => {
    const fake = fakeService([first.remote]);
    const downloads = new WallpaperDownloads(fake.service);
    await downloads.start();
    expect(await downloads.fetch(first.remote)).toBe(`media/wallpapers/${first.remote}`);
    expect(fake.fetches).toHaveLength(0);
  });

  it("progress counts up, the end of it makes the file ready, and two fetches share one download", async () => {
    const fake = fakeService();
    const downloads = new WallpaperDownloads(fake.service);
    await downloads.start();
    const one = downloads.fetch(first.remote);
    const two = downloads.fetch(first.remote);
    expect(fake.fetches).toHaveLength(1);
    expect(downloads.state(first.remote)).toStrictEqual({ state: "downloading", received: 0, total: first.bytes });
    fake.send({ file: first.remote, received: 40, total: 100 });
    expect(downloadNote(first, downloads.state(first.remote))).toBe("Downloading, 40%");
    fake.fetches[0].resolve();
    expect(await one).toBe(await two);
    expect(downloadNote(first, downloads.state(first.remote))).toBeNull();
  });

  it.each([
    ["network", `${first.name} downloads the first time it is used. Connect to the internet to get it.`],
    ["io", `${first.name} could not be downloaded.`],
  ])("a %s failure is kept with its text, and a fetch afterwards tries again", async (kind, text) => {
    const fake = fakeService();
    const downloads = new WallpaperDownloads(fake.service);
    await downloads.start();
    const failing = downloads.fetch(first.remote);
    fake.fetches[0].reject(new Failure(kind, "no"));
    await expect(failing).rejects.toBeInstanceOf(Failure);
    expect(downloadNote(first, downloads.state(first.remote))).toBe(text);
    downloads.quietly(first.remote);
    expect(fake.fetches).toHaveLength(1);
    void downloads.fetch(first.remote);
    expect(fake.fetches).toHaveLength(2);
  });

  it.each([
    ["network", exportOfflineText()],
    ["io", EXPORT_UNAVAILABLE],
  ])("an export blocked by a %s failure says why in words, never the failure's object", async (kind, text) => {
    const fake = fakeService();
    const downloads = new WallpaperDownloads(fake.service);
    await downloads.start();
    const loader: AssetLoader = {
      loadPicture: () => Promise.reject(new Error("not reached")),
      wallpaperUrl: (file) => downloads.forExport(file),
      mediaUrl: (name) => name,
      fonts: () => Promise.resolve(),
    };
    const blocked = loadBackdrop(readLook({ type: "image", imageId: first.id }), loader);
    await settle();
    fake.fetches[0].reject(new Failure(kind, "no"));
    await expect(blocked).rejects.toStrictEqual(new BackdropUnavailable(text));
  });

  it("a backdrop picture failing with something other than an error is said in words", async () => {
    const loader: AssetLoader = {
      loadPicture: () => Promise.reject({ kind: "io", detail: 3 }),
      wallpaperUrl: () => Promise.reject(new Error("not reached")),
      mediaUrl: (name) => name,
      fonts: () => Promise.resolve(),
    };
    const look = readLook({ type: "image", imageId: "https://example.com/p.png" });
    await expect(loadBackdrop(look, loader)).rejects.toStrictEqual(new BackdropUnavailable(BACKDROP_UNREAD));
  });

  it("a file not in the catalogue fails without asking", async () => {
    const fake = fakeService();
    const downloads = new WallpaperDownloads(fake.service);
    await expect(downloads.fetch("elsewhere.webp")).rejects.toThrow();
    expect(fake.fetches).toHaveLength(0);
    expect(downloads.state("elsewhere.webp")).toStrictEqual({ state: "failed", offline: false });
  });
});

describe("the editor with a wallpaper backdrop", () => {
  const fake = studioCore();
  afterEach(() => unmount());

  it("downloads the wallpaper, says how far it is, and offers Retry when offline", async () => {
    let answer: () => unknown = () => {
      throw new Failure("network", "offline");
    };
    const asked: string[] = [];
    fake.core.on("wallpaper_list", () => []);
    fake.core.on("wallpaper_fetch", (args) => {
      asked.push(args.file as string);
      return answer();
    });
    await kv.local.set({
      captured_screenshots: [
        { id: "shot-1", url: "", label: "pic", dataUrl: "data:image/png;base64,", filename: "pic" },
      ],
      backdrop_studio_config: { type: "image", imageId: first.id, backdropEnabled: true },
    });
    await show(<PictureEditor />);
    await settleView(4);
    const status = () => all("status").map((p) => p.textContent ?? "");
    const offline = `${first.name} downloads the first time it is used. Connect to the internet to get it.Retry`;
    for (let i = 0; i < 20 && !status().includes(offline); i++) await settleView(1);
    expect(asked).toStrictEqual([first.remote]);
    expect(status()).toContain(offline);

    answer = () => new Promise(() => undefined);
    one("button", "Retry").click();
    await settleView(2);
    fake.core.emit("wallpaper://progress", { file: first.remote, received: 25, total: 100 });
    for (let i = 0; i < 20 && !status().includes("Downloading, 25%"); i++) await settleView(1);
    expect(status()).toContain("Downloading, 25%");
    expect(asked).toStrictEqual([first.remote, first.remote]);
  });
});
