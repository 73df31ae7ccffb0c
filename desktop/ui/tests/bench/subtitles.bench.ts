// Subtitle import at the 5 MB limit: hostile files against an ordinary SRT of the same size in one
// group, so the report gives each hostile file's ratio to the ordinary one. Goal: a few times at most.
import { bench, describe } from "vitest";

import { parseSubtitles, SUBTITLE_MAX_BYTES } from "../../assets/model/subtitles";

const fill = (head: string, unit: string, tail: string) =>
  head + unit.repeat(Math.floor((SUBTITLE_MAX_BYTES - head.length - tail.length) / unit.length)) + tail;

const two = (n: number) => String(n).padStart(2, "0");
const time = (ms: number) =>
  `${two(Math.floor(ms / 3_600_000))}:${two(Math.floor(ms / 60_000) % 60)}:${two(Math.floor(ms / 1000) % 60)},${String(ms % 1000).padStart(3, "0")}`;
const cue = (i: number) =>
  `${i + 1}\n${time(i * 2000)} --> ${time(i * 2000 + 1800)}\n<i>Line ${i}</i> with a few &amp; words\n\n`;
function buildOrdinary(): string {
  const parts: string[] = [];
  let size = 0;
  for (let i = 0; ; i++) {
    const next = cue(i);
    if (size + next.length > SUBTITLE_MAX_BYTES) break;
    parts.push(next);
    size += next.length;
  }
  return parts.join("");
}
const ordinary = buildOrdinary();

const hostile: [string, string][] = [
  ["digits where a time goes", fill("1\n", "0", " --> 00:00:02,000\nx\n")],
  ["unclosed tags", fill("1\n00:00:01,000 --> 00:00:02,000\n", "<", "\n")],
  ["unclosed style codes", fill("1\n00:00:01,000 --> 00:00:02,000\n", "{\\", "x\n")],
];

describe("a 5 MB subtitle file", () => {
  bench("reference: an ordinary SRT", () => {
    parseSubtitles(ordinary);
  });
  for (const [name, text] of hostile) {
    bench(`hostile: ${name}`, () => {
      parseSubtitles(text);
    });
  }
});
