import { afterEach, beforeEach, describe, expect, it } from "vitest";

import {
  adoptFiles,
  adoptionPlan,
  moveDataThumbnails,
  repairThumbnails,
  type UpkeepParts,
} from "../../assets/capture/upkeep";
import { installFakeCore, removeFakeCore, type FakeCore } from "./fakeCore";

const NOW = 1_700_000_100_000;
const SETTLED = NOW - 60_000;
const THUMB = (id: string) => `asset://localhost/home/me/.cache/thumbs/${id}.jpg`;
const parts = (over: Partial<UpkeepParts> = {}): UpkeepParts => ({
  now: () => NOW,
  probe: async () => ({ durationMs: 4_200, width: 1920, height: 1080, hasAudio: null }),
  picture: async () => "data:image/jpeg;base64,AAAA",
  frame: async () => "data:image/jpeg;base64,BBBB",
  ...over,
});

describe("which files are adopted", () => {
  const plan = (name: string, modifiedMs = SETTLED, extra: string[] = [], running: string | null = null) =>
    adoptionPlan(
      [{ name, bytes: 10, modifiedMs }, ...extra.map((n) => ({ name: n, modifiedMs: SETTLED }))],
      new Set(["shot-1700000000001.png"]),
      new Set(["rec-1700000000002"]),
      running,
      NOW,
    );
  it.each([
    ["a settled screenshot", "shot-1700000000000.png", SETTLED, 1, 0],
    ["a JPEG and a WebP too", "shot-1700000000000.webp", SETTLED, 1, 0],
    ["a screenshot modified 30 s ago", "shot-1700000000000.png", NOW - 30_000, 0, 0],
    ["a screenshot the history names", "shot-1700000000001.png", SETTLED, 0, 0],
    ["a name of 9 digits", "shot-170000000.png", SETTLED, 0, 0],
    ["another kind of picture", "shot-1700000000000.gif", SETTLED, 0, 0],
    ["a settled take", "rec-1700000000000.mp4", SETTLED, 0, 1],
    ["a take modified 30 s ago", "rec-1700000000000.mp4", NOW - 30_000, 0, 0],
    ["a take the library lists", "rec-1700000000002.webm", SETTLED, 0, 0],
    ["a camera track alone", "rec-1700000000000.cam.mp4", SETTLED, 0, 0],
  ])("%s", (_name, file, modified, shots, takes) => {
    const found = plan(file, modified);
    expect([found.shots.length, found.recordings.length]).toStrictEqual([shots, takes]);
  });

  it("the running take is not adopted; an MP4 and WebM of one take count once; a camera track is noted", () => {
    expect(plan("rec-1700000000000.mp4", SETTLED, [], "rec-1700000000000").recordings).toStrictEqual([]);
    expect(
      plan("rec-1700000000000.mp4", SETTLED, ["rec-1700000000000.webm", "rec-1700000000000.cam.webm"]).recordings,
    ).toStrictEqual([
      { id: "rec-1700000000000", name: "rec-1700000000000.mp4", bytes: 10, at: 1_700_000_000_000, hasWebcam: true },
    ]);
  });
});

describe("library upkeep against the core", () => {
  let core: FakeCore;
  beforeEach(() => {
    core = installFakeCore("home");
    core.on("thumb_write", (_args, request) => `/home/me/.cache/thumbs/${request.headers["x-name"]}`);
  });
  afterEach(() => removeFakeCore());

  it("adopts a settled screenshot and take with default names; a take without a picture is skipped", async () => {
    core.on("media_list", () => [
      { name: "shot-1700000000000.png", bytes: 5, modifiedMs: SETTLED },
      { name: "rec-1700000000000.mp4", bytes: 99, modifiedMs: SETTLED },
      { name: "rec-1700000000500.mp4", bytes: 1, modifiedMs: SETTLED },
    ]);
    core.on("media_has_audio", () => true);
    const probe = async (url: string) =>
      url.includes("500") ? null : { durationMs: 4_200, width: 1920, height: 1080, hasAudio: null };
    expect(await adoptFiles(parts({ probe }))).toBe(2);
    const [shot] = core.store.get("vestrolux_history") as Record<string, unknown>[];
    expect(shot).toMatchObject({
      id: "shot-1700000000000",
      url: "",
      file: "shot-1700000000000.png",
      capturedAt: 1_700_000_000_000,
      thumbnail: THUMB("shot-1700000000000"),
    });
    expect(shot.label).toMatch(/^Vestrolux-2023-11-1\d-\d\d-\d\d-\d\d$/);
    expect(core.store.get("vestrolux_recordings")).toStrictEqual([
      {
        id: "rec-1700000000000",
        createdAt: 1_700_000_000_000,
        durationMs: 4_200,
        bytes: 99,
        width: 1920,
        height: 1080,
        source: "screen",
        hasAudio: true,
        hasWebcam: false,
        label: shot.label,
      },
    ]);
  });

  it("thumbnails kept as data URLs become files", async () => {
    core.store.set("vestrolux_history", [{ id: "shot-1", thumbnail: "data:image/jpeg;base64,AAAA" }]);
    core.store.set("vestrolux_recordings", [{ id: "rec-1", thumbnail: THUMB("rec-1") }]);
    expect(await moveDataThumbnails()).toBe(1);
    expect(core.store.get("vestrolux_history")).toStrictEqual([{ id: "shot-1", thumbnail: THUMB("shot-1") }]);
  });

  it("missing thumbnail files are made again; a picture that cannot be drawn loses its thumbnail", async () => {
    core.store.set("vestrolux_recordings", [
      { id: "rec-1", thumbnail: THUMB("rec-1"), thumbnailAttempt: 1 },
      { id: "rec-2", thumbnail: THUMB("rec-2") },
    ]);
    core.store.set("vestrolux_history", [
      { id: "shot-1", file: "shot-1.png", thumbnail: THUMB("shot-1") },
      { id: "shot-2", thumbnail: THUMB("shot-2") },
    ]);
    core.on("thumb_missing", (args) => (args.names as string[]).filter((n) => n !== "rec-2.jpg"));
    expect(await repairThumbnails(parts())).toBe(3);
    expect(core.called("thumb_missing")[0].args.names).toStrictEqual([
      "rec-1.jpg",
      "rec-2.jpg",
      "shot-1.jpg",
      "shot-2.jpg",
    ]);
    expect(core.store.get("vestrolux_recordings")).toStrictEqual([
      { id: "rec-1", thumbnail: THUMB("rec-1") },
      { id: "rec-2", thumbnail: THUMB("rec-2") },
    ]);
    expect(core.store.get("vestrolux_history")).toStrictEqual([
      { id: "shot-1", file: "shot-1.png", thumbnail: THUMB("shot-1") },
      { id: "shot-2" },
    ]);
    expect(core.called("thumb_write").map((c) => c.headers["x-name"])).toStrictEqual(["rec-1.jpg", "shot-1.jpg"]);
  });

  it("a failed check touches nothing", async () => {
    core.store.set("vestrolux_recordings", [{ id: "rec-1", thumbnail: THUMB("rec-1") }]);
    core.fail("thumb_missing", "io", "unreadable");
    expect(await repairThumbnails(parts())).toBe(0);
    expect(core.store.get("vestrolux_recordings")).toStrictEqual([{ id: "rec-1", thumbnail: THUMB("rec-1") }]);
  });
});
