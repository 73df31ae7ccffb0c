// The video compositor measured in the real shell against a baseline of the same run: one 1080p frame
// composed with a 2× zoom, the camera bubble, the pointer, two ripples, a shade, a text and a caption,
// against a bare drawImage of the same decoded frame onto the same canvas. Reported as
// "LIVE compose-bench" with the numbers logged beside it: each drawing step's own cost, the cost of the
// zoom's scaled copy alone at each smoothing and how its pixels differ, and whether the frame comes out
// the same with the compositor's sprites off. Then the same frame again from decoded video, as
// "LIVE compose-bench-decoded": the paused video element the stage draws the screen from (the camera
// copied to a canvas of its own, as the stage does), and the WebCodecs frames of the same files.
import { ALL_FORMATS, Input, UrlSource, VideoSampleSink } from "mediabunny";
import { waitForFonts } from "../../assets/picture/assets";
import type { Picture } from "../../assets/picture/backdrop";
import { context2d, scratchCanvas, type Ctx } from "../../assets/picture/surface";
import { LogLevel, writeLog } from "../../assets/runtime/log";
import { mediaUrl } from "../../assets/runtime/mediaDirectory";
import { makeFrameCopy } from "../../assets/studio/video/Stage";
import { composeFrame, noSources, reduce } from "../../assets/studio/video";
import { composeSprites, composeSteps, type ComposeSources } from "../../assets/studio/video/compose";
import { DEFAULT_CAPTIONS, newDocument, type VideoDocument } from "../../assets/model/document";
import { PointerTrack } from "../../assets/model/pointer";
import { report } from "./common";

const WIDTH = 1920;
/** Frames timed together in one sample, and the samples of each variant. */
const BATCH = 20;
const ROUNDS = 20;

/**
 * Reading one pixel back makes the canvas finish what was drawn. The page's clock counts whole
 * milliseconds here, about what a bare copy takes, so each sample times a batch of frames.
 */
function batchTimer(ctx: Ctx) {
  const read = () => void ctx.getImageData(0, 0, 1, 1);
  const timed = (draw: (i: number) => void) => {
    const started = performance.now();
    for (let i = 0; i < BATCH; i++) {
      draw(i);
      read();
    }
    return (performance.now() - started) / BATCH;
  };
  return { read, timed };
}

/** The playhead of the i-th frame of a round. */
const at = (round: number, i: number) => 10_000 + round * BATCH + i;
const HEIGHT = 1080;

function frame(width: number, height: number, hue: number): Picture {
  const canvas = scratchCanvas(width, height);
  const ctx = context2d(canvas);
  const g = ctx.createLinearGradient(0, 0, width, height);
  g.addColorStop(0, `hsl(${hue}, 70%, 35%)`);
  g.addColorStop(1, `hsl(${hue + 120}, 70%, 55%)`);
  ctx.fillStyle = g;
  ctx.fillRect(0, 0, width, height);
  ctx.fillStyle = "#ffffff";
  for (let y = 30; y < height; y += 60) ctx.fillRect(40, y, width - 80, 18);
  return canvas;
}

function benchDocument(): VideoDocument {
  let doc = reduce(newDocument("bench"), {
    type: "SET_DURATION",
    durationMs: 60_000,
    frameWidth: WIDTH,
    frameHeight: HEIGHT,
  });
  doc = {
    ...doc,
    hasWebcam: true,
    zooms: [{ id: "z", startMs: 0, holdMs: 500, releaseMs: 50_000, endMs: 51_000, scale: 2, cx: 0.4, cy: 0.4 }],
    shades: [
      { id: "s", startMs: 0, endMs: 60_000, sides: ["left", "bottom"], color: "#080c18", strength: 92, reach: 72 },
    ],
    overlays: [
      {
        id: "t",
        text: "Open the settings",
        startMs: 0,
        endMs: 60_000,
        x: 0.5,
        y: 0.15,
        fontSize: 42,
        color: "#ffffff",
        background: "#111827",
        screenFixed: true,
      },
    ],
    cursor: { ...doc.cursor, enabled: true, appearance: "mac", color: "#18181b", size: 0.045 },
    captions: { ...DEFAULT_CAPTIONS, enabled: true },
  };
  return doc;
}

/** The fields of `variant` that differ from `doc`. */
const changedFrom = (doc: VideoDocument, variant: VideoDocument): Partial<VideoDocument> =>
  Object.fromEntries(Object.entries(variant).filter(([key, value]) => doc[key as keyof VideoDocument] !== value));

/** The pixels that differ between two pictures of the same size, and the largest step of a channel. */
function difference(a: Uint8ClampedArray, b: Uint8ClampedArray): { pixels: number; largestChannelStep: number } {
  let pixels = 0;
  let largest = 0;
  for (let i = 0; i < a.length; i += 4) {
    let d = 0;
    for (let c = 0; c < 4; c++) d = Math.max(d, Math.abs(a[i + c] - b[i + c]));
    if (d > 0) pixels++;
    largest = Math.max(largest, d);
  }
  return { pixels, largestChannelStep: largest };
}

const percentile = (values: number[], p: number) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
};

export async function runComposeBench(): Promise<void> {
  await waitForFonts();
  const screen = frame(WIDTH, HEIGHT, 210);
  const camera = frame(640, 480, 20);
  const doc = benchDocument();
  const sources = {
    ...noSources(),
    screen,
    camera,
    pointer: new PointerTrack([
      { t: 0, x: 200, y: 200 },
      { t: 40_000, x: 900, y: 500 },
    ]),
    clicks: [
      { t: 9_800, x: 800, y: 420 },
      { t: 9_900, x: 820, y: 430 },
    ],
    captions: [
      {
        startMs: 0,
        endMs: 60_000,
        lines: ["Now we open the settings", "and pick a folder"],
        words: [],
        imported: true,
      },
    ],
  };
  const canvas = document.createElement("canvas");
  canvas.width = WIDTH;
  canvas.height = HEIGHT;
  const ctx = context2d(canvas);
  // Interleaved rounds, so every variant sees the same state of the machine.
  const { read, timed } = batchTimer(ctx);
  // Each drawing step timed on its own, in frames of the same rounds: a step far shorter than a tick of
  // the clock is counted now and then, in proportion to its length, so its mean over many frames is its
  // cost. The canvas is read at each step's end so that no drawing of one step is left to the next.
  const steps: Record<string, number> = {};
  let stepFrames = 0;
  let last = 0;
  const stepDone = (step: string) => {
    read();
    const now = performance.now();
    steps[step] = (steps[step] ?? 0) + (now - last);
    last = now;
  };
  const composed: number[] = [];
  const bare: number[] = [];
  // The same frames with the sprites off: what they save; and the frame without its zoom.
  const direct: number[] = [];
  const unzoomed = { ...doc, zooms: [] };
  const unzoomedSprites: number[] = [];
  const unzoomedDirect: number[] = [];
  for (let round = 0; round < ROUNDS; round++) {
    composed.push(timed((i) => composeFrame(ctx, doc, at(round, i), sources, 1)));
    bare.push(timed(() => ctx.drawImage(screen, 0, 0, WIDTH, HEIGHT)));
    composeSteps.done = stepDone;
    for (let i = 0; i < BATCH; i++, stepFrames++) {
      last = performance.now();
      composeFrame(ctx, doc, at(round, i), sources, 1);
    }
    composeSteps.done = null;
    unzoomedSprites.push(timed((i) => composeFrame(ctx, unzoomed, at(round, i), sources, 1)));
    composeSprites.enabled = false;
    direct.push(timed((i) => composeFrame(ctx, doc, at(round, i), sources, 1)));
    unzoomedDirect.push(timed((i) => composeFrame(ctx, unzoomed, at(round, i), sources, 1)));
    composeSprites.enabled = true;
  }
  const ratio = percentile(composed, 0.5) / Math.max(0.001, percentile(bare, 0.5));
  const perStep = Object.fromEntries(
    Object.entries(steps)
      .filter(([, total]) => total > 0)
      .map(([step, total]) => [step, Math.round((total / stepFrames) * 1000) / 1000]),
  );
  // Where the time goes, seen the other way: the median with each layer left out in turn, and with
  // all of them left out.
  const without: Record<string, VideoDocument> = {
    zoom: { ...doc, zooms: [] },
    camera: { ...doc, hasWebcam: false },
    shade: { ...doc, shades: [] },
    pointer: {
      ...doc,
      cursor: { ...doc.cursor, enabled: false },
      clickIndicators: { ...doc.clickIndicators, enabled: false },
    },
    text: { ...doc, overlays: [] },
    caption: { ...doc, captions: { ...DEFAULT_CAPTIONS, enabled: false } },
  };
  without.all = Object.values(without).reduce((all, d) => ({ ...all, ...changedFrom(doc, d) }), doc);
  const layers: Record<string, number> = {};
  for (const [name, variant] of Object.entries(without)) {
    const times: number[] = [];
    for (let round = 0; round < 10; round++)
      times.push(timed((i) => composeFrame(ctx, variant, at(round, i), sources, 1)));
    layers[name] = percentile(times, 0.5);
  }
  // The 2× zoom's scaled copy of the source rectangle on its own, the floor under the whole frame: at
  // the canvas's default smoothing (the compositor's), at "high", and unsmoothed; and how far the
  // pixels of the other two are from the default's.
  const zoomCopy = () => ctx.drawImage(screen, 768, 432, 960, 540, 0, 0, WIDTH, HEIGHT);
  const smoothing = {
    default: () => {},
    high: () => (ctx.imageSmoothingQuality = "high"),
    off: () => (ctx.imageSmoothingEnabled = false),
  };
  const zoomCopyAloneMs: Record<string, number> = {};
  const zoomPixels: Record<string, Uint8ClampedArray> = {};
  for (const [name, set] of Object.entries(smoothing)) {
    const times: number[] = [];
    set();
    for (let round = 0; round < 10; round++) times.push(timed(zoomCopy));
    zoomCopy();
    zoomPixels[name] = ctx.getImageData(0, 0, WIDTH, HEIGHT).data;
    ctx.imageSmoothingQuality = "low";
    ctx.imageSmoothingEnabled = true;
    zoomCopyAloneMs[name] = percentile(times, 0.5);
  }
  // The same frame with the sprites off and on: the pixels that differ and by how much at most.
  const pixels = (sprites: boolean) => {
    composeSprites.enabled = sprites;
    composeFrame(ctx, doc, 10_100, sources, 1);
    composeSprites.enabled = true;
    return ctx.getImageData(0, 0, WIDTH, HEIGHT).data;
  };
  const numbers = {
    composedMedianMs: percentile(composed, 0.5),
    bareMedianMs: percentile(bare, 0.5),
    composedP95Ms: percentile(composed, 0.95),
    ratio,
    goal: "≤ 2",
    meanPerStepMs: perStep,
    medianWithoutMs: layers,
    composedWithoutSpritesMedianMs: percentile(direct, 0.5),
    unzoomedMedianMs: { sprites: percentile(unzoomedSprites, 0.5), direct: percentile(unzoomedDirect, 0.5) },
    zoomCopyAloneMs,
    zoomPixelsAgainstDefault: {
      high: difference(zoomPixels.default, zoomPixels.high),
      off: difference(zoomPixels.default, zoomPixels.off),
    },
    spritesChange: difference(pixels(false), pixels(true)),
  };
  const bareMs = numbers.bareMedianMs;
  const share = Object.entries(perStep)
    .sort(([, a], [, b]) => b - a)
    .map(([step, ms]) => `${step} ${ms.toFixed(2)} ms (${(ms / bareMs).toFixed(1)}× bare)`)
    .join(", ");
  writeLog(LogLevel.Info, `LIVE compose-bench steps bare copy ${bareMs.toFixed(2)} ms; ${share}`);
  writeLog(LogLevel.Info, `LIVE compose-bench numbers ${JSON.stringify(numbers)}`);
  report("compose-bench", ratio <= 2, numbers);
  await decodedBench(ctx, doc, sources);
  report("compose-bench-DONE", true);
}

/** Where the video is shown from in the decoded cases: a second in, past the first key frame. */
const DECODED_AT_SEC = 1;

function event(target: EventTarget, name: string, limitMs: number): Promise<boolean> {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(false), limitMs);
    const done = (ok: boolean) => () => {
      clearTimeout(timer);
      resolve(ok);
    };
    target.addEventListener(name, done(true), { once: true });
    target.addEventListener("error", done(false), { once: true });
  });
}

/** A video element on the file, paused on the frame at `DECODED_AT_SEC` and showing it. */
async function pausedVideo(name: string): Promise<HTMLVideoElement> {
  const video = document.createElement("video");
  video.crossOrigin = "anonymous";
  video.muted = true;
  video.preload = "auto";
  video.style.cssText = "position: fixed; left: 0; top: 0; width: 64px; height: 36px; opacity: 0.01";
  document.body.append(video);
  const loaded = event(video, "loadeddata", 30_000);
  video.src = mediaUrl(name);
  if (!(await loaded)) throw new Error(`${name} did not load in a video element (${video.error?.code ?? "?"})`);
  const sought = event(video, "seeked", 30_000);
  video.currentTime = DECODED_AT_SEC;
  if (!(await sought) || video.readyState < 2) throw new Error(`${name} did not seek (${video.readyState})`);
  return video;
}

/** The file's frame at `DECODED_AT_SEC` decoded by WebCodecs, as a `VideoFrame`. */
async function decodedFrame(name: string): Promise<VideoFrame> {
  if (typeof VideoDecoder === "undefined") throw new Error("no VideoDecoder in this web view");
  const input = new Input({ source: new UrlSource(mediaUrl(name)), formats: ALL_FORMATS });
  try {
    const track = await input.getPrimaryVideoTrack();
    if (track === null) throw new Error(`${name} has no video track`);
    if (!(await track.canDecode())) throw new Error(`${name}: ${track.codec ?? "?"} cannot be decoded here`);
    const sample = await new VideoSampleSink(track).getSample(DECODED_AT_SEC);
    if (sample === null) throw new Error(`${name} gave no frame at ${DECODED_AT_SEC} s`);
    const frame = sample.toVideoFrame();
    sample.close();
    return frame;
  } finally {
    input.dispose();
  }
}

/**
 * The composed frame against a bare drawImage of the same screen source onto the same canvas, with the
 * screen and camera taken from decoded video: composed, bare and their ratio, each drawing step's mean
 * cost, and the zoom's scaled copy of that source alone.
 */
function measureDecoded(ctx: Ctx, doc: VideoDocument, sources: ComposeSources) {
  const screen = sources.screen!;
  const { read, timed } = batchTimer(ctx);
  const steps: Record<string, number> = {};
  let stepFrames = 0;
  let last = 0;
  const composed: number[] = [];
  const bare: number[] = [];
  const zoomCopy: number[] = [];
  for (let round = 0; round < ROUNDS; round++) {
    composed.push(timed((i) => composeFrame(ctx, doc, at(round, i), sources, 1)));
    bare.push(timed(() => ctx.drawImage(screen, 0, 0, WIDTH, HEIGHT)));
    zoomCopy.push(timed(() => ctx.drawImage(screen, 768, 432, 960, 540, 0, 0, WIDTH, HEIGHT)));
    composeSteps.done = (step: string) => {
      read();
      const now = performance.now();
      steps[step] = (steps[step] ?? 0) + (now - last);
      last = now;
    };
    for (let i = 0; i < BATCH; i++, stepFrames++) {
      last = performance.now();
      composeFrame(ctx, doc, at(round, i), sources, 1);
    }
    composeSteps.done = null;
  }
  // The decoded picture really reached the canvas: the share of its pixels that are not black after a
  // bare copy (the fixture is coloured all over, so nearly 1; 0 would mean an empty source was timed).
  ctx.clearRect(0, 0, WIDTH, HEIGHT);
  ctx.drawImage(screen, 0, 0, WIDTH, HEIGHT);
  const data = ctx.getImageData(0, 0, WIDTH, HEIGHT).data;
  let lit = 0;
  for (let i = 0; i < data.length; i += 4) if (data[i] + data[i + 1] + data[i + 2] > 24) lit++;
  const composedMedianMs = percentile(composed, 0.5);
  const bareMedianMs = percentile(bare, 0.5);
  return {
    litShareAfterBareCopy: Math.round((lit / (WIDTH * HEIGHT)) * 1000) / 1000,
    composedMedianMs,
    bareMedianMs,
    composedP95Ms: percentile(composed, 0.95),
    ratio: composedMedianMs / Math.max(0.001, bareMedianMs),
    goal: "≤ 2",
    meanPerStepMs: Object.fromEntries(
      Object.entries(steps)
        .filter(([, total]) => total > 0)
        .map(([step, total]) => [step, Math.round((total / stepFrames) * 1000) / 1000]),
    ),
    zoomCopyAloneMs: percentile(zoomCopy, 0.5),
  };
}

/**
 * The decoded cases, on the fixture files the bench script put in the media folder (named in the
 * page's query as "screen" and "camera"): the stage's own sources (the paused screen video element,
 * the camera video copied to a canvas) and WebCodecs `VideoFrame`s of the same frames. A case that
 * cannot be set up here is reported as failed with its reason, and the others still run.
 */
async function decodedBench(ctx: Ctx, doc: VideoDocument, base: ComposeSources): Promise<void> {
  const query = new URLSearchParams(location.search);
  const screenFile = query.get("screen");
  const cameraFile = query.get("camera");
  if (screenFile === null || cameraFile === null) {
    report("compose-bench-decoded", false, "the page was not given the screen and camera files");
    return;
  }
  const cases: Record<string, () => Promise<{ screen: Picture; camera: Picture; close: () => void }>> = {
    video: async () => {
      const screen = await pausedVideo(screenFile);
      const cameraVideo = await pausedVideo(cameraFile);
      const camera = makeFrameCopy()(cameraVideo);
      if (camera === null) throw new Error("the camera video has no size");
      return { screen: screen as Picture, camera, close: () => [screen, cameraVideo].forEach((v) => v.remove()) };
    },
    videoFrame: async () => {
      const screen = await decodedFrame(screenFile);
      const camera = await decodedFrame(cameraFile);
      return {
        screen: screen as unknown as Picture,
        camera: camera as unknown as Picture,
        close: () => [screen, camera].forEach((f) => f.close()),
      };
    },
  };
  for (const [name, open] of Object.entries(cases)) {
    let opened: Awaited<ReturnType<typeof open>>;
    try {
      opened = await open();
    } catch (failure) {
      report(`compose-bench-decoded ${name}`, false, { unavailable: String(failure) });
      continue;
    }
    const numbers = {
      source: name,
      screenFile,
      cameraFile,
      ...measureDecoded(ctx, doc, { ...base, screen: opened.screen, camera: opened.camera }),
    };
    opened.close();
    const bareMs = numbers.bareMedianMs;
    const share = Object.entries(numbers.meanPerStepMs)
      .sort(([, a], [, b]) => b - a)
      .map(([step, ms]) => `${step} ${ms.toFixed(2)} ms (${(ms / bareMs).toFixed(1)}× bare)`)
      .join(", ");
    writeLog(
      LogLevel.Info,
      `LIVE compose-bench-decoded ${name} composed ${numbers.composedMedianMs.toFixed(2)} ms, bare drawImage ` +
        `${bareMs.toFixed(2)} ms, ratio ${numbers.ratio.toFixed(2)} (goal ≤ 2); steps ${share}`,
    );
    writeLog(LogLevel.Info, `LIVE compose-bench-decoded ${name} numbers ${JSON.stringify(numbers)}`);
    report(`compose-bench-decoded ${name}`, numbers.ratio <= 2, numbers);
  }
}
