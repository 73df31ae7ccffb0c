// The picture editor's drawing measured in the real shell, each against a baseline of the same run:
// a drag frame moving one mark on a 4K screenshot with 200 marks (10 shadowed texts, 5 blurs) against
// an empty redraw of that canvas, and a full-size render and PNG of a styled 4K frame against a plain
// canvas's `toBlob` of that size. Reported as "LIVE picture-bench-<name>" lines with the numbers.
import { defaultLook } from "../../assets/picture/look";
import { waitForFonts } from "../../assets/picture/assets";
import { clipBackdropCorners } from "../../assets/picture/backdrop";
import { drawAnnotationsOn, frameLayout, noAssets, renderFrame, type FrameInput } from "../../assets/picture/frame";
import { cardMap, IDENTITY } from "../../assets/picture/layout";
import { encodePng, renderToCanvas } from "../../assets/picture/output";
import { context2d, scratchCanvas } from "../../assets/picture/surface";
import { FrameLayers } from "../../assets/studio/editor/layers";
import { canvasMeasure, textSizer } from "../../assets/studio/editor/overlay";
import { report } from "./common";

const WIDTH = 3840;
const HEIGHT = 2160;

function screenshot() {
  const canvas = scratchCanvas(WIDTH, HEIGHT);
  const ctx = context2d(canvas);
  const g = ctx.createLinearGradient(0, 0, WIDTH, HEIGHT);
  g.addColorStop(0, "#1e3a8a");
  g.addColorStop(1, "#f97316");
  ctx.fillStyle = g;
  ctx.fillRect(0, 0, WIDTH, HEIGHT);
  ctx.fillStyle = "#ffffff";
  for (let y = 40; y < HEIGHT; y += 80) ctx.fillRect(60, y, WIDTH - 120, 24);
  return canvas;
}

function marks(): Record<string, unknown>[] {
  const list: Record<string, unknown>[] = [];
  const kinds = ["box", "ellipse", "arrow", "highlight", "step"];
  for (let i = 0; i < 200; i++) {
    const x = 0.02 + ((i * 37) % 90) / 100;
    const y = 0.02 + ((i * 53) % 90) / 100;
    if (i % 20 === 0)
      list.push({
        id: `t${i}`,
        type: "text",
        x,
        y,
        text: `Label ${i}`,
        fontSize: 48,
        presetDesign: "badge",
        shadow: { style: "medium" },
      });
    else if (i % 40 === 7)
      list.push({ id: `b${i}`, kind: "blur", x, y, width: 0.06, height: 0.05, blur: { mode: "blur", strength: 0.02 } });
    else
      list.push({
        id: `m${i}`,
        kind: kinds[i % kinds.length],
        x,
        y,
        width: 0.05,
        height: 0.04,
        color: "#ef4444",
        thickness: 0.004,
        index: i,
      });
  }
  return list;
}

/** A bench line with its numbers whether or not it met its goal. */
const line = (name: string, ok: boolean, numbers: object) => report(`${name} ${JSON.stringify(numbers)}`, ok);

const percentile = (values: number[], p: number) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
};

/** How many runs of `work` (each ended by `read`) fill at least `ms` of the page clock. */
function runsFilling(ms: number, work: () => void, read: () => void): number {
  for (let warm = 0; warm < 3; warm++) {
    work();
    read();
  }
  let runs = 0;
  const started = performance.now();
  while (performance.now() - started < ms) {
    work();
    read();
    runs++;
  }
  return Math.max(1, runs);
}

interface Workload {
  work: (run: number) => void;
  read: () => void;
}

/**
 * Time per run of each workload, one value per sample. The page clock steps by a millisecond, longer
 * than an empty redraw: each sample is as many runs as fill `sampleMs` (counted for each workload the
 * same way), every run ended by a read so its drawing is done, and the sample's time divided by its
 * runs. The workloads take turns sample by sample, so a machine busy with other work weighs on each alike.
 */
function sampled(workloads: Workload[], samples: number, sampleMs: number): number[][] {
  let run = 0;
  const runs = workloads.map((w) => runsFilling(sampleMs, () => w.work(run++), w.read));
  const times = workloads.map(() => [] as number[]);
  for (let sample = 0; sample < samples; sample++)
    workloads.forEach((w, i) => {
      const started = performance.now();
      for (let r = 0; r < runs[i]; r++) {
        w.work(run++);
        w.read();
      }
      times[i].push((performance.now() - started) / runs[i]);
    });
  return times;
}

async function dragFrame(): Promise<void> {
  const picture = screenshot();
  const look = { ...defaultLook(), type: "solid", solidColor: "#18181b", windowFrame: "mac-dark", shadowStyle: "soft" };
  const annotations = marks();
  const input: FrameInput = { look, annotations, crop: null, transform: IDENTITY, shapes: [], label: "Bench" };
  const assets = noAssets(picture);
  // The editor's canvas: a 1600-pixel-wide view, as on a 4K screen at twice the pixels.
  const layers = new FrameLayers(textSizer(canvasMeasure()));
  const layoutWidth = WIDTH * 0.9 + 128;
  const scale = 1600 / layoutWidth;
  const canvas = document.createElement("canvas");
  canvas.width = 1600;
  canvas.height = Math.round((HEIGHT * 0.9 + 128 + 42) * scale);
  const ctx = context2d(canvas);
  const read = () => void ctx.getImageData(0, 0, 1, 1);
  layers.render(ctx, input, assets, scale);
  const moving = annotations.findIndex((a) => a.kind === "box");
  // A drag: the mark moves a step each frame, back and forth over a fifth of the picture.
  const drag: Workload = {
    work: (run) => {
      const step = run % 200;
      const x = 0.1 + (step < 100 ? step : 200 - step) * 0.002;
      const moved = annotations.map((a, i) => (i === moving ? { ...a, x } : a));
      layers.render(ctx, { ...input, annotations: moved }, assets, scale);
    },
    read,
  };
  const kept: Workload = { work: () => layers.render(ctx, input, assets, scale), read };
  const empty: Workload = {
    work: () => {
      ctx.clearRect(0, 0, canvas.width, canvas.height);
      ctx.fillStyle = "#18181b";
      ctx.fillRect(0, 0, canvas.width, canvas.height);
    },
    read,
  };
  // The unchanged redraw goes first: the drag's first frame composes the bitmaps round the moving mark.
  const [unchanged] = sampled([kept], 5, 20);
  const [dragged, blank] = sampled([drag, empty], 41, 25);
  const median = percentile(dragged, 0.5) / percentile(blank, 0.5);
  const p95 = percentile(dragged, 0.95) / percentile(blank, 0.95);
  line("picture-bench-drag", median <= 12 && p95 <= 20, {
    dragMedianMs: percentile(dragged, 0.5),
    dragP95Ms: percentile(dragged, 0.95),
    emptyMedianMs: percentile(blank, 0.5),
    emptyP95Ms: percentile(blank, 0.95),
    unchangedMedianMs: percentile(unchanged, 0.5),
    medianRatio: median,
    p95Ratio: p95,
    goal: "median ≤ 12, p95 ≤ 20",
  });

  // Where a drag frame goes: its two full-canvas bitmaps (the one under the moving mark copied over the
  // canvas, the one over it blended on), and the moving mark drawn under the canvas's rounded corners;
  // the rest is the frame's own bookkeeping. A guide for tuning, no goal.
  const bitmap = () => {
    const c = new OffscreenCanvas(canvas.width, canvas.height);
    context2d(c).drawImage(canvas, 0, 0);
    return c.transferToImageBitmap();
  };
  const [under, over] = [bitmap(), bitmap()];
  const layout = frameLayout(input, assets);
  const map = cardMap(layout, look, IDENTITY);
  const box = [annotations[moving]];
  const [blits, markOnly] = sampled(
    [
      {
        work: () => {
          ctx.globalCompositeOperation = "copy";
          ctx.drawImage(under, 0, 0);
          ctx.globalCompositeOperation = "source-over";
          ctx.drawImage(over, 0, 0);
        },
        read,
      },
      {
        work: () => {
          ctx.save();
          ctx.scale(scale, scale);
          clipBackdropCorners(ctx, layout.canvasWidth, layout.canvasHeight, look);
          ctx.transform(...map);
          drawAnnotationsOn(ctx, box, layout, input, assets, WIDTH);
          ctx.restore();
        },
        read,
      },
    ],
    21,
    25,
  );
  line("picture-bench-drag-parts", true, {
    counts: layers.counts,
    twoBitmapsMs: percentile(blits, 0.5),
    movingMarkMs: percentile(markOnly, 0.5),
    dragMs: percentile(dragged, 0.5),
  });
}

async function fullSize(): Promise<void> {
  const picture = screenshot();
  const look = { ...defaultLook(), windowFrame: "mac-dark", shadowStyle: "soft", paddingAll: 0, screenshotScale: 100 };
  const input: FrameInput = {
    look,
    annotations: marks().slice(0, 20),
    crop: null,
    transform: IDENTITY,
    shapes: [],
    label: "Bench",
  };
  const assets = noAssets(picture);
  // A round of each in turn, so a machine busy with other work weighs on both alike.
  const styled: number[] = [];
  const plain: number[] = [];
  for (let round = 0; round < 7; round++) {
    let started = performance.now();
    const drawn = renderToCanvas(input, assets);
    await encodePng(drawn.canvas);
    styled.push(performance.now() - started);

    const canvas = document.createElement("canvas");
    canvas.width = WIDTH;
    canvas.height = HEIGHT;
    started = performance.now();
    const ctx = context2d(canvas);
    ctx.drawImage(picture, 0, 0);
    await new Promise<void>((resolve) => canvas.toBlob(() => resolve(), "image/png"));
    plain.push(performance.now() - started);
  }
  const ratio = percentile(styled, 0.5) / percentile(plain, 0.5);
  line("picture-bench-full-size", ratio <= 1.5, {
    styledMedianMs: percentile(styled, 0.5),
    plainMedianMs: percentile(plain, 0.5),
    ratio,
    goal: "≤ 1.5",
  });
}

/**
 * Where a full-size render's drawing goes: the styled frame drawn again onto one warm 4K canvas with one
 * part of its look taken away at a time (no canvas made, nothing encoded). A guide for tuning, no goal.
 */
async function renderParts(): Promise<void> {
  const picture = screenshot();
  const look = { ...defaultLook(), windowFrame: "mac-dark", shadowStyle: "soft", paddingAll: 0, screenshotScale: 100 };
  const input: FrameInput = {
    look,
    annotations: marks().slice(0, 20),
    crop: null,
    transform: IDENTITY,
    shapes: [],
    label: "Bench",
  };
  const assets = noAssets(picture);
  const ctx = context2d(renderToCanvas(input, assets).canvas);
  const read = () => void ctx.getImageData(0, 0, 1, 1);
  const plainLook = { ...look, type: "solid", solidColor: "#18181b" };
  const variants: Record<string, FrameInput> = {
    styled: input,
    noShadow: { ...input, look: { ...look, shadowStyle: "none" } },
    noMarks: { ...input, annotations: [] },
    solidNoMarks: { ...input, annotations: [], look: plainLook },
    squareCanvas: { ...input, annotations: [], look: { ...plainLook, shadowStyle: "none", backdropBorderRadius: 0 } },
    pictureOnly: {
      ...input,
      annotations: [],
      look: { ...plainLook, shadowStyle: "none", backdropBorderRadius: 0, borderRadius: 0, windowFrame: "none" },
    },
  };
  const names = Object.keys(variants);
  const times = sampled(
    names.map((name) => ({ work: () => void renderFrame(ctx, variants[name], assets), read })),
    7,
    30,
  );
  const medians = Object.fromEntries(names.map((name, i) => [`${name}Ms`, percentile(times[i], 0.5)]));
  line("picture-bench-render-parts", true, medians);
}

export async function runPictureBench(): Promise<void> {
  await waitForFonts();
  await dragFrame();
  await fullSize();
  await renderParts();
  report("picture-bench-DONE", true);
}
