// The picture editor's drawing measured in the real shell, each against a baseline of the same run:
// a drag frame moving one mark on a 4K screenshot with 200 marks (10 shadowed texts, 5 blurs) against
// an empty redraw of that canvas, and a full-size render and PNG of a styled 4K frame against a plain
// canvas's `toBlob` of that size. Reported as "LIVE picture-bench-<name>" lines with the numbers.
import { defaultLook } from "../../assets/picture/look";
import { waitForFonts } from "../../assets/picture/assets";
import { noAssets, type FrameInput } from "../../assets/picture/frame";
import { IDENTITY } from "../../assets/picture/layout";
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

/** Times of `rounds` runs of `work`, each ended by reading one pixel back (drawing is then done). */
function timings(rounds: number, work: (round: number) => void, read: () => void): number[] {
  const times: number[] = [];
  for (let round = 0; round < rounds; round++) {
    const started = performance.now();
    work(round);
    read();
    times.push(performance.now() - started);
  }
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
  const drag = timings(
    60,
    (round) => {
      const moved = annotations.map((a, i) => (i === moving ? { ...a, x: 0.1 + round * 0.002 } : a));
      layers.render(ctx, { ...input, annotations: moved }, assets, scale);
    },
    read,
  );
  const kept = timings(20, () => layers.render(ctx, input, assets, scale), read);
  // An empty redraw is shorter than the page clock's step: each sample is ten of them, divided.
  const empty = timings(
    60,
    () => {
      for (let i = 0; i < 10; i++) {
        ctx.clearRect(0, 0, canvas.width, canvas.height);
        ctx.fillStyle = "#18181b";
        ctx.fillRect(0, 0, canvas.width, canvas.height);
        read();
      }
    },
    () => undefined,
  ).map((ms) => ms / 10);
  const median = percentile(drag, 0.5) / Math.max(0.001, percentile(empty, 0.5));
  const p95 = percentile(drag, 0.95) / Math.max(0.001, percentile(empty, 0.95));
  line("picture-bench-drag", median <= 12 && p95 <= 20, {
    dragMedianMs: percentile(drag, 0.5),
    dragP95Ms: percentile(drag, 0.95),
    emptyMedianMs: percentile(empty, 0.5),
    unchangedMedianMs: percentile(kept, 0.5),
    emptyP95Ms: percentile(empty, 0.95),
    medianRatio: median,
    p95Ratio: p95,
    goal: "median ≤ 12, p95 ≤ 20",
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
  const styled: number[] = [];
  for (let round = 0; round < 5; round++) {
    const started = performance.now();
    const drawn = renderToCanvas(input, assets);
    await encodePng(drawn.canvas);
    styled.push(performance.now() - started);
  }
  const plain: number[] = [];
  for (let round = 0; round < 5; round++) {
    const canvas = document.createElement("canvas");
    canvas.width = WIDTH;
    canvas.height = HEIGHT;
    const started = performance.now();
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

export async function runPictureBench(): Promise<void> {
  await waitForFonts();
  await dragFrame();
  await fullSize();
  report("picture-bench-DONE", true);
}
