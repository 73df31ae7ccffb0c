// The edits store against the real core: 1,200 picture documents written through the store, then read
// back in turns, through the store with each document checked as the editor reads it, and by raw
// `edits_get` calls (its bytes only, and read as JSON). The core answers at most 500 ids a call, so the
// raw read takes the same three calls the store makes, asked together. The medians go to the program's
// log as "LIVE bench-edits {…}" for `bench/studio_edits_live.sh`, which prints the ratios.
import { EDITS_BATCH, pictureEdits } from "../../assets/library/edits";
import { LogLevel, writeLog } from "../../assets/runtime/log";
import { nativeEdits } from "../../assets/runtime/os";
import { readPictureDocument } from "../../assets/studio/document/picture";
import { report } from "./common";

const COUNT = 1_200;
const ROUNDS = 40;

const picture = {
  config: { paddingAll: 40, type: "gradient" },
  annotations: Array.from({ length: 12 }, (_, n) => ({ id: `m${n}`, kind: "arrow", x: 0.1, y: 0.2, bend: 0.2 })),
  transform: { offsetX: 0.1, offsetY: 0, scale: 1.2 },
};

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function timed(work: () => Promise<unknown>): Promise<number> {
  const start = performance.now();
  await work();
  return performance.now() - start;
}

export async function runEditsBench(): Promise<void> {
  const ids = Array.from({ length: COUNT }, (_, n) => `shot-${1_700_000_000_000 + n}`);
  for (const id of ids) await pictureEdits.write(id, picture);
  const times = { bytes: [] as number[], parsed: [] as number[], store: [] as number[], storeRead: [] as number[] };
  const batches: string[][] = [];
  for (let at = 0; at < ids.length; at += EDITS_BATCH) batches.push(ids.slice(at, at + EDITS_BATCH));
  const raw = () => Promise.all(batches.map((batch) => nativeEdits.get("picture", batch)));
  let read = 0;
  const works: [keyof typeof times, () => Promise<unknown>][] = [
    ["bytes", raw],
    ["parsed", async () => (await raw()).map((bytes) => JSON.parse(new TextDecoder().decode(bytes)) as unknown)],
    ["storeRead", () => pictureEdits.read(ids)],
    [
      "store",
      async () => {
        read = 0;
        for (const stored of (await pictureEdits.read(ids)).values()) {
          readPictureDocument(stored);
          read += 1;
        }
      },
    ],
  ];
  // Each round starts one further along: the collector's work left by one read falls on the next, and
  // rotating spreads it over all of them instead of always on the same one.
  for (let round = 0; round < ROUNDS; round++) {
    for (let turn = 0; turn < works.length; turn++) {
      const [name, work] = works[(round + turn) % works.length];
      times[name].push(await timed(work));
    }
  }
  if (read !== COUNT) return report("bench-edits", false, { read });
  const medians = Object.fromEntries(Object.entries(times).map(([name, values]) => [name, median(values)]));
  writeLog(LogLevel.Info, `LIVE bench-edits ${JSON.stringify(medians)}`);
  report("bench-DONE", true);
}
