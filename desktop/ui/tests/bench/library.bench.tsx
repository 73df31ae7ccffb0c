// The studio library and the edits store at scale, each against its own reference in one group so the
// report gives the ratio: the view with 5,000 captures against 20 (load to first card), and 1,200 picture
// documents read and checked through the edits store against one raw `edits_get` of the same rows.
//
// The raw read is taken with its answer parsed: bytes nobody has read are not documents, and the parse
// of a megabyte of JSON costs about what the fake core's answer does, so leaving it out would measure
// JSON.parse rather than the store's batching, merging and checking. The bytes-only figure is printed
// beside it, without a goal, so a change in either shows. What is timed comes from `libraryWork.tsx`,
// bundled by the bench script as the page build bundles the program's pages.
import { afterAll, beforeAll, bench, describe } from "vitest";

import type { LibraryViewData } from "../../assets/studio/library/view";
import { installFakeCore, removeFakeCore } from "../capture/fakeCore";
import { installFakeEdits } from "../studio/fakeEdits";

// The bundle `bench/studio_library.sh` builds, else the module as it is.
const bundle = process.env.VX_BENCH_LIBRARY_BUNDLE;
const work = (await import(bundle ?? "./libraryWork")) as typeof import("./libraryWork");

const NOW = Date.UTC(2026, 11, 18, 12);

function library(count: number): LibraryViewData {
  const recordings = Array.from({ length: Math.floor(count / 2) }, (_, n) => ({
    id: `rec-${n}`,
    createdAt: NOW - n * 60_000,
    durationMs: 61_000,
    bytes: 5_000_000,
    width: 1920,
    height: 1080,
    source: "screen" as const,
    hasAudio: true,
    hasWebcam: false,
    label: `Take ${n}`,
    thumbnail: `asset://localhost/thumbs/rec-${n}.jpg`,
  }));
  const history = Array.from({ length: count - recordings.length }, (_, n) => ({
    id: `shot-${n}`,
    url: "",
    label: `Shot ${n}`,
    filename: `Shot ${n}`,
    file: `shot-${n}.png`,
    capturedAt: NOW - n * 61_000,
  }));
  return { recordings, history, pinned: [], gone: new Set(), openCount: 0 };
}

const small = library(20);
const large = library(5_000);
const ids = Array.from({ length: 1_200 }, (_, n) => `shot-${n}`);
const doc = JSON.stringify({
  config: { paddingAll: 40, type: "gradient" },
  annotations: Array.from({ length: 12 }, (_, n) => ({ id: `m${n}`, kind: "arrow", x: 0.1, y: 0.2, bend: 0.2 })),
  transform: { offsetX: 0.1, offsetY: 0, scale: 1.2 },
});

beforeAll(() => {
  const core = installFakeCore("studio");
  const edits = installFakeEdits(core);
  for (const id of ids) edits.rows.picture.set(id, doc);
});
afterAll(removeFakeCore);

const ROUNDS = 25;
const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

/** Runs the two in turn for a number of rounds and prints the ratio of their medians, against the goal. */
async function ratio(
  name: string,
  goal: number | null,
  reference: () => unknown,
  subject: () => unknown,
): Promise<void> {
  const times: [number[], number[]] = [[], []];
  const tasks = [reference, subject];
  for (let round = 0; round < ROUNDS; round++) {
    // Every other round the subject goes first: the collector's work one leaves behind falls on the
    // other, and alternating spreads it evenly instead of always charging the one that runs second.
    for (const at of round % 2 === 0 ? [0, 1] : [1, 0]) {
      const start = performance.now();
      await tasks[at]();
      times[at].push(performance.now() - start);
    }
  }
  const [ref, sub] = times.map(median);
  console.log(
    `${name}: ${sub.toFixed(1)} ms against ${ref.toFixed(1)} ms, ratio ${(sub / ref).toFixed(2)}` +
      (goal === null ? " (no goal)" : ` (goal ≤ ${goal})`),
  );
}

describe("studio library", () => {
  bench(
    "medians of rounds that take each in turn",
    async () => {
      await ratio(
        "library view, load to first card: 5,000 captures against 20",
        1.5,
        () => work.firstCard(small, NOW),
        () => work.firstCard(large, NOW),
      );
      await ratio(
        "1,200 picture documents: through the edits store, each checked, against one raw edits_get read as JSON",
        1.3,
        () => work.rawRead(ids),
        () => work.throughStore(ids),
      );
      await ratio(
        "1,200 picture documents: through the edits store, each checked, against the raw edits_get's bytes",
        null,
        () => work.rawBytes(ids),
        () => work.throughStore(ids),
      );
    },
    { iterations: 1, time: 0, warmupIterations: 0 },
  );
});
