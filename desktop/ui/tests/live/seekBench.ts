// Seek to painted frame, in the real web view: the video editor's preview against a bare video element
// on the same file, in the same page and run. Each seek counts until its `seeked` event and the next
// animation frame (the frame is on screen then; `requestVideoFrameCallback` does not fire here).
// Positions come from a fixed seed, the same for both, and the two take turns going first.
import { mediaUrl } from "../../assets/runtime/mediaDirectory";
import { TwoSlotPlayer } from "../../assets/studio/video/Player";
import { openedDocument } from "../../assets/studio/video/core";
import { report } from "./common";

const SEEKS = 50;

const frame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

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

function video(parent: HTMLElement): HTMLVideoElement {
  const el = document.createElement("video");
  el.crossOrigin = "anonymous";
  el.muted = true;
  el.style.width = "480px";
  el.style.height = "270px";
  parent.append(el);
  return el;
}

const median = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

export async function runSeekBench(name: string): Promise<void> {
  const root = document.getElementById("root") ?? document.body;
  const url = mediaUrl(name);
  const bare = video(root);
  const loaded = event(bare, "loadedmetadata", 30_000);
  bare.src = url;
  if (!(await loaded)) return report("seekbench", false, { stage: "bare metadata", error: bare.error?.code });
  const durationMs = bare.duration * 1000;

  const recordingId = name.replace(/\.[^.]+$/, "");
  const doc = openedDocument(recordingId, durationMs, bare.videoWidth, bare.videoHeight);
  const slots: [HTMLVideoElement, HTMLVideoElement] = [video(root), video(root)];
  for (const slot of slots) slot.muted = true;
  const player = new TwoSlotPlayer(slots, doc, (sourceId) => (sourceId === recordingId ? url : null), {
    time: () => undefined,
    playing: () => undefined,
  });
  if (!(await player.seek(1))) return report("seekbench", false, { stage: "editor first frame" });

  // A fixed seed: every run seeks the same places.
  let seed = 0x2f6b1d;
  const random = () => {
    seed = (seed * 1_103_515_245 + 12_345) % 2_147_483_648;
    return seed / 2_147_483_648;
  };
  const bareTimes: number[] = [];
  const editorTimes: number[] = [];
  const seekBare = async (ms: number) => {
    const started = performance.now();
    const done = event(bare, "seeked", 10_000);
    bare.currentTime = ms / 1000;
    if (!(await done)) throw new Error(`the bare video did not seek to ${ms}`);
    await frame();
    bareTimes.push(performance.now() - started);
  };
  const seekEditor = async (ms: number) => {
    const started = performance.now();
    if (!(await player.seek(ms))) throw new Error(`the editor did not seek to ${ms}`);
    await frame();
    editorTimes.push(performance.now() - started);
  };
  for (let at = 0; at < SEEKS; at++) {
    const ms = Math.round(random() * (durationMs - 1000)) + 500;
    if (at % 2 === 0) {
      await seekBare(ms);
      await seekEditor(ms);
    } else {
      await seekEditor(ms);
      await seekBare(ms);
    }
  }
  player.dispose();
  report("seekbench", true);
  report(
    `seekbench-result ${JSON.stringify({ seeks: SEEKS, bareMs: median(bareTimes), editorMs: median(editorTimes) })}`,
    true,
  );
}
