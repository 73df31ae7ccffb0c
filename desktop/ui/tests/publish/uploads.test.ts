import { describe, expect, it } from "vitest";

import { forgetClients, readPrefs, RestrictedLearner, restrictedOutcome } from "../../assets/publish/prefs";
import type { PublishJob } from "../../assets/publish/targets";
import {
  closeGuardText,
  guardTimeLeft,
  listedJobs,
  readJobs,
  ringOf,
  seenWhenOpen,
  TimeLeft,
  timeLeftText,
} from "../../assets/publish/uploads";
import { job } from "./fixtures";

describe("the Uploads list", () => {
  const jobs: PublishJob[] = [
    job({ id: "done-old", state: "done", createdAt: 1 }),
    job({ id: "up", state: "uploading", createdAt: 2, bytesDone: 30, bytesTotal: 100 }),
    job({ id: "gone", state: "cancelled", createdAt: 9 }),
    job({ id: "proc", state: "processing", createdAt: 3 }),
    job({ id: "fail", state: "failed", createdAt: 1 }),
    job({ id: "wait", state: "waiting_network", createdAt: 5 }),
    job({ id: "q", state: "queued", createdAt: 6 }),
    job({ id: "done-new", state: "done", createdAt: 8 }),
  ];

  it("orders by state and newest first, without cancelled jobs", () => {
    expect(listedJobs(jobs).map((j) => j.id)).toStrictEqual([
      "fail",
      "wait",
      "up",
      "q",
      "proc",
      "done-new",
      "done-old",
    ]);
  });

  it.each([
    ["an upload", jobs, [], { label: "0%", failed: true }],
    ["only processing", [jobs[3], jobs[0]], [], { label: "Proc.", failed: false }],
    ["only done", [jobs[0]], [], { label: "Done", failed: false }],
    ["done, seen", [jobs[0]], ["done-old"], null],
    ["failed and done", [jobs[0], jobs[4]], [], { label: "Failed", failed: true }],
    ["failed, seen, and done", [jobs[0], jobs[4]], ["fail"], { label: "Done", failed: false }],
    ["only cancelled", [jobs[2]], [], null],
    ["first active by order", [jobs[1], jobs[6]], [], { label: "30%", failed: false }],
  ])("the ring with %s", (_, list, seen, ring) => {
    expect(ringOf(list, new Set(seen))).toStrictEqual(ring);
  });

  it("counts finished jobs as seen once the list has been open", () => {
    expect([...seenWhenOpen(jobs, new Set(["x"]))].sort()).toStrictEqual(["done-new", "done-old", "fail", "x"]);
  });

  it("reads the engine's list, leaving out rows it cannot use", () => {
    const read = readJobs([
      { id: "a", state: "done", bytesDone: 5 },
      { id: "b", state: "lost" },
      null,
      { state: "done" },
    ]);
    expect(read.map((j) => [j.id, j.state, j.bytesDone, j.videoId])).toStrictEqual([["a", "done", 5, null]]);
    expect(readJobs({ not: "a list" })).toStrictEqual([]);
  });
});

describe("time left", () => {
  const at = (bytesDone: number) => job({ state: "uploading", bytesDone, bytesTotal: 1_000_000 });

  it.each([
    ["nothing yet", [[0, 0]], 0, null],
    [
      "under ten seconds of samples",
      [
        [0, 0],
        [9_000, 9_000],
      ],
      9_000,
      null,
    ],
    [
      "1000 bytes a second with 100000 left",
      [
        [0, 800_000],
        [50_000, 850_000],
        [70_000, 870_000],
        [100_000, 900_000],
      ],
      100_000,
      "2 min left",
    ],
    [
      "50 s to go",
      [
        [0, 900_000],
        [20_000, 920_000],
        [50_000, 950_000],
      ],
      50_000,
      "under a minute left",
    ],
    [
      "stalled",
      [
        [0, 500_000],
        [30_000, 500_000],
      ],
      30_000,
      null,
    ],
    // Samples older than a minute no longer count: the last two are 5 s apart.
    [
      "old samples",
      [
        [0, 0],
        [70_000, 700_000],
        [75_000, 750_000],
      ],
      75_000,
      null,
    ],
  ])("%s", (_, samples, now, text) => {
    const left = new TimeLeft();
    for (const [when, bytes] of samples as [number, number][]) left.record([at(bytes)], when);
    const last = (samples as [number, number][]).at(-1)![1];
    expect(left.text(at(last), now)).toBe(text);
  });

  it("forgets a job that stopped uploading", () => {
    const left = new TimeLeft();
    left.record([at(0)], 0);
    left.record([], 5_000);
    left.record([at(500_000)], 20_000);
    left.record([at(600_000)], 21_000);
    expect(left.text(at(600_000), 21_000)).toBeNull();
  });

  it.each([
    [59_999, "under a minute left"],
    [60_000, "1 min left"],
    [60_001, "2 min left"],
  ])("%i ms reads %s", (ms, text) => expect(timeLeftText(ms)).toBe(text));
});

describe("the close guard", () => {
  it.each([
    [30_000, "less than a minute left"],
    [90_000, "about a minute left"],
    [300_000, "about 5 minutes left"],
  ])("%i ms reads %s", (ms, text) => expect(guardTimeLeft(ms)).toBe(text));

  it.each([
    [
      42.7,
      300_000,
      "“Demo” is being prepared for upload in this window: 42%, about 5 minutes left. Closing now stops it. Once it is prepared, the upload carries on without the window.",
    ],
    [
      3,
      null,
      "“Demo” is being prepared for upload in this window: 3%. Closing now stops it. Once it is prepared, the upload carries on without the window.",
    ],
  ])("says %s%%", (percent, left, text) => expect(closeGuardText("Demo", percent, left)).toBe(text));
});

describe("learning that a Google app is restricted", () => {
  const yt = (change: Partial<PublishJob>) => job({ state: "done", ...change });

  it.each([
    ["public made private", { requestedPrivacy: "public", privacyStatus: "private" }, true],
    ["unlisted kept", { requestedPrivacy: "unlisted", privacyStatus: "unlisted" }, false],
    ["private asked", { requestedPrivacy: "private", privacyStatus: "private" }, null],
    ["not reported yet", { requestedPrivacy: "public", privacyStatus: null }, null],
    ["a Facebook job", { target: "facebook", requestedPrivacy: "public", privacyStatus: "private" }, null],
  ])("%s", (_, change, outcome) => {
    expect(restrictedOutcome(yt(change))).toBe(outcome);
  });

  it("stores each job's outcome once", () => {
    const learner = new RestrictedLearner();
    const made = yt({ id: "a", requestedPrivacy: "public", privacyStatus: "private" });
    const first = learner.learn([made], readPrefs({}), "client-1");
    expect(first?.projects).toStrictEqual({ "client-1": { restricted: true } });
    expect(learner.learn([made], first!, "client-1")).toBeNull();
    // The same job later reported as kept public is a new outcome.
    const kept = learner.learn([{ ...made, privacyStatus: "public" }], first!, "client-1");
    expect(kept?.projects).toStrictEqual({ "client-1": { restricted: false } });
    expect(learner.learn([made], readPrefs({}), null)).toBeNull();
  });

  it("reads stored preferences, a remembered schedule as private", () => {
    const prefs = readPrefs({
      accounts: { a: { visibility: "scheduled", audience: "yes", category: 3 }, b: "junk" },
      moreOpen: true,
      projects: { c1: { restricted: true }, c2: { restricted: "yes" } },
    });
    expect(prefs).toStrictEqual({
      accounts: { a: { visibility: "private", audience: "yes" }, b: {} },
      moreOpen: true,
      projects: { c1: { restricted: true } },
    });
    expect(forgetClients(prefs, ["c1", null]).projects).toStrictEqual({});
  });
});
