import { describe, expect, it, vi } from "vitest";

import {
  LEFTOVER_AGE_MS,
  leftoverSoundFiles,
  referencedSoundFiles,
  sweepLeftoverSounds,
} from "../../../assets/studio/video/leftoverSounds";

const NOW = 1_800_000_000_000;
const HOUR = LEFTOVER_AGE_MS;
const entry = (name: string, ageMs: number) => ({ name, bytes: 10, modifiedMs: NOW - ageMs });

describe("the files sounds refer to", () => {
  it("names a sound's file by its fileId, else its id, over every document given", () => {
    const present = { audioClips: [{ id: "audio-1" }, { id: "audio-2", fileId: "take-9" }] };
    const past = { audioClips: [{ id: "audio-old" }] };
    const future = { audioClips: [{ id: "audio-next", fileId: "" }] };
    expect([...referencedSoundFiles("rec", [present, past, future])].sort()).toEqual([
      "rec.audio-audio-1",
      "rec.audio-audio-next",
      "rec.audio-audio-old",
      "rec.audio-take-9",
    ]);
  });

  it("skips what is not a sound list", () => {
    expect(referencedSoundFiles("rec", [null, 3, { audioClips: "x" }, { audioClips: [null, { id: 5 }] }]).size).toBe(0);
  });
});

describe("leftover sound files", () => {
  const cases: { name: string; entry: ReturnType<typeof entry>; referenced?: string[]; removed: boolean }[] = [
    { name: "unreferenced and two hours old", entry: entry("rec.audio-a", 2 * HOUR), removed: true },
    { name: "unreferenced and exactly an hour old", entry: entry("rec.audio-a", HOUR), removed: true },
    { name: "unreferenced and ten minutes old", entry: entry("rec.audio-a", 600_000), removed: false },
    { name: "written in the future (clock moved)", entry: entry("rec.audio-a", -HOUR), removed: false },
    {
      name: "referenced and old",
      entry: entry("rec.audio-a", 5 * HOUR),
      referenced: ["rec.audio-a"],
      removed: false,
    },
    { name: "another recording's sound", entry: entry("rec2.audio-a", 5 * HOUR), removed: false },
    { name: "the recording itself", entry: entry("rec.mp4", 5 * HOUR), removed: false },
    { name: "an imported video", entry: entry("rec.video-src-1", 5 * HOUR), removed: false },
    { name: "a name with nothing after the prefix", entry: entry("rec.audio-", 5 * HOUR), removed: false },
  ];
  it.each(cases)("$name", ({ entry: one, referenced, removed }) => {
    expect(leftoverSoundFiles("rec", [one], new Set(referenced ?? []), NOW)).toEqual(removed ? [one.name] : []);
  });
});

describe("sweeping a recording's leftovers", () => {
  it("deletes only the old unreferenced files; one named only by a past step stays", async () => {
    const remove = vi.fn(async () => 1);
    const present = { audioClips: [{ id: "audio-kept" }] };
    const pastStep = { audioClips: [{ id: "audio-undone" }] };
    const removed = await sweepLeftoverSounds("rec", [present, pastStep], {
      list: async () => [
        entry("rec.audio-audio-kept", 3 * HOUR),
        entry("rec.audio-audio-undone", 3 * HOUR),
        entry("rec.audio-thrown-take", 2 * HOUR),
        entry("rec.audio-fresh-take", 600_000),
      ],
      remove,
      now: () => NOW,
    });
    expect(removed).toEqual(["rec.audio-thrown-take"]);
    expect(remove).toHaveBeenCalledWith(["rec.audio-thrown-take"]);
  });

  it("asks nothing to be deleted when nothing is left over, and nothing at all without an id", async () => {
    const remove = vi.fn(async () => 0);
    const list = vi.fn(async () => [entry("rec.audio-a", 600_000)]);
    expect(await sweepLeftoverSounds("rec", [], { list, remove, now: () => NOW })).toEqual([]);
    expect(await sweepLeftoverSounds("", [], { list, remove, now: () => NOW })).toEqual([]);
    expect(remove).not.toHaveBeenCalled();
    expect(list).toHaveBeenCalledTimes(1);
  });
});
