// The live studio page: media from the loopback server (a video played to its end, fetches by range),
// a thumbnail loaded by the asset protocol, the pointer position, and a restart of the whole program.
import "../../assets/runtime/os";
import "../../assets/boot/boot";
import { kv } from "../../assets/runtime/kv";
import { assetUrl, mediaUrl } from "../../assets/runtime/mediaDirectory";
import { mount } from "../../assets/runtime/mount";
import { permissions, picker, thumbs } from "../../assets/runtime/os";
import { report, waitFor } from "./common";

const CLIP = "clip.mp4";
const RELAUNCHED = "live_relaunched";

mount("live studio");

function event(target: EventTarget, name: string, limitMs: number): Promise<boolean> {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(false), limitMs);
    target.addEventListener(
      name,
      () => {
        clearTimeout(timer);
        resolve(true);
      },
      { once: true },
    );
  });
}

async function videoPlaysToTheEnd(): Promise<void> {
  const video = document.createElement("video");
  video.muted = true;
  video.preload = "auto";
  document.body.append(video);
  const loaded = event(video, "loadedmetadata", 15_000);
  video.src = mediaUrl(CLIP);
  if (!(await loaded)) return report("video-ended", false, { error: video.error?.code ?? null, stage: "metadata" });
  const ended = event(video, "ended", 20_000);
  video.currentTime = Math.max(0, video.duration - 0.3);
  await video.play().catch(() => undefined);
  report("video-ended", await ended, {
    duration: video.duration,
    at: video.currentTime,
    error: video.error?.code ?? null,
  });
}

async function fetchesByRange(): Promise<void> {
  try {
    const part = await fetch(mediaUrl(CLIP), { headers: { Range: "bytes=0-99" } });
    const bytes = (await part.arrayBuffer()).byteLength;
    const range = part.headers.get("content-range") ?? "";
    report("fetch-range", part.status === 206 && bytes === 100 && /^bytes 0-99\/\d+$/.test(range), {
      status: part.status,
      bytes,
      range,
    });
    const whole = await fetch(mediaUrl(CLIP));
    const size = Number(range.split("/")[1]);
    const body = (await whole.arrayBuffer()).byteLength;
    report("fetch-whole", whole.status === 200 && body === size, { status: whole.status, body, size });
  } catch (error) {
    report("fetch-range", false, String(error));
  }
}

async function thumbnailByAssetUrl(): Promise<void> {
  const canvas = document.createElement("canvas");
  canvas.width = 32;
  canvas.height = 24;
  const context = canvas.getContext("2d")!;
  context.fillStyle = "#3584e4";
  context.fillRect(0, 0, 32, 24);
  // Blob contents cannot be read yet in pages of the app scheme, so the bytes come from a data URL.
  const encoded = canvas.toDataURL("image/jpeg", 0.8).split(",")[1] ?? "";
  const jpeg = Uint8Array.from(atob(encoded), (c) => c.charCodeAt(0));
  try {
    const path = (await thumbs.write("live.jpg", jpeg)) as string;
    const image = new Image();
    image.src = assetUrl(path);
    await image.decode();
    report("thumb-asset", image.naturalWidth === 32 && image.naturalHeight === 24, { path, width: image.naturalWidth });
  } catch (error) {
    report("thumb-asset", false, String(error));
  }
}

async function cursorWhereTheTestPutIt(): Promise<void> {
  let last: unknown = null;
  const found = await waitFor(() => {
    void picker.cursorLocation().then((point) => (last = point));
    const point = last as { x: number; y: number } | null;
    return point !== null && point.x === 700 && point.y === 300;
  }, 15_000);
  report("cursor", found, last);
}

async function run(): Promise<void> {
  const { [RELAUNCHED]: relaunched } = await kv.local.get(RELAUNCHED);
  if (relaunched) {
    report("relaunched", true);
    report("DONE", true);
    return;
  }
  await videoPlaysToTheEnd();
  await fetchesByRange();
  await thumbnailByAssetUrl();
  await cursorWhereTheTestPutIt();
  await kv.local.set({ [RELAUNCHED]: true });
  report("relaunching", true);
  await permissions.relaunch();
}

// Opened with "render" in its query, the page draws the renderer's fixtures instead; with
// "picturebench", it measures the picture editor's drawing; with "composebench", one composed video frame; with "seekbench", the video editor's seeks
// against a bare video element; with "bench", it times the edits store against the real core.
const query = new URLSearchParams(location.search);
if (query.has("cloudsync"))
  void import("./cloudSync")
    .then((sync) => sync.runCloudSync(query.get("cloudsync") ?? ""))
    .catch((error: unknown) => report("cloud-sync", false, String(error)));
else if (query.has("composebench"))
  void import("./composeBench")
    .then((bench) => bench.runComposeBench())
    .catch((error: unknown) => report("script", false, String(error)));
else if (query.has("picturebench"))
  void import("./pictureBench")
    .then((bench) => bench.runPictureBench())
    .catch((error: unknown) => report("script", false, String(error)));
else if (query.has("render"))
  void import("./render")
    .then((fixtures) => fixtures.runRenderFixtures())
    .catch((error: unknown) => report("script", false, String(error)));
else if (query.has("seekbench"))
  void import("./seekBench")
    .then((bench) => bench.runSeekBench(query.get("seekbench") ?? ""))
    .catch((error: unknown) => report("script", false, String(error)));
else if (query.has("bench"))
  void import("./editsBench")
    .then((bench) => bench.runEditsBench())
    .catch((error: unknown) => report("script", false, error instanceof Error ? String(error) : error));
else void run().catch((error: unknown) => report("script", false, String(error)));
