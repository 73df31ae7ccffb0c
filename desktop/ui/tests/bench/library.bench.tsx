// The studio library and the edits store at scale, each against its own reference in one group so the
// report gives the ratio: the view with 5,000 captures against 20 (load to first card), and 1,200 picture
// documents read and checked through the edits store against one raw `edits_get` of the same rows.
import { render } from "preact";
import { afterAll, beforeAll, bench, describe } from "vitest";

import { pictureEdits } from "../../assets/library/edits";
import { nativeEdits } from "../../assets/runtime/os";
import { readPictureDocument } from "../../assets/studio/document/picture";
import { LibraryView, type LibraryViewData } from "../../assets/studio/library/view";
import { installFakeCore, removeFakeCore } from "../capture/fakeCore";
import { installFakeEdits } from "../studio/fakeEdits";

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

async function firstCard(data: LibraryViewData): Promise<void> {
  const root = document.createElement("div");
  document.body.append(root);
  render(
    <LibraryView
      data={data}
      headerExtras={null}
      busy={false}
      onChooseFile={() => undefined}
      onOpenRecording={() => undefined}
      onOpenShots={() => undefined}
      makeThumbnails={async () => 0}
      now={() => NOW}
    />,
    root,
  );
  if (!root.querySelector(".library-card")) throw new Error("no card");
  render(null, root);
  root.remove();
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
async function ratio(name: string, goal: number, reference: () => unknown, subject: () => unknown): Promise<void> {
  const times: [number[], number[]] = [[], []];
  for (let round = 0; round < ROUNDS; round++) {
    for (const [at, work] of [reference, subject].entries()) {
      const start = performance.now();
      await work();
      times[at].push(performance.now() - start);
    }
  }
  const [ref, sub] = times.map(median);
  console.log(
    `${name}: ${sub.toFixed(1)} ms against ${ref.toFixed(1)} ms, ratio ${(sub / ref).toFixed(2)} (goal ≤ ${goal})`,
  );
}

describe("studio library", () => {
  bench(
    "medians of rounds that take each in turn",
    async () => {
      await ratio(
        "library view, load to first card: 5,000 captures against 20",
        1.5,
        () => firstCard(small),
        () => firstCard(large),
      );
      await ratio(
        "1,200 picture documents: through the edits store, each checked, against one raw edits_get",
        1.3,
        () => nativeEdits.get("picture", ids),
        async () => {
          for (const stored of (await pictureEdits.read(ids)).values()) readPictureDocument(stored);
        },
      );
    },
    { iterations: 1, time: 0, warmupIterations: 0 },
  );
});
