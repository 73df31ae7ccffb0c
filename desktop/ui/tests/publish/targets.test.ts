import { describe, expect, it } from "vitest";

import {
  canRetry,
  FACEBOOK,
  formatFor,
  PROCESSING_REASONS,
  REJECTION_REASONS,
  tagsLength,
  TARGETS,
  TEXTS,
  YOUTUBE,
  YOUTUBE_VERIFY_URL,
  type PublishForm,
  type CheckContext,
  type PublishJob,
} from "../../assets/publish/targets";
import { ahead, context, form, job, NOW } from "./fixtures";

const png = (bytes: number, width: number | null, ext: "png" | "jpg" | null = "png") =>
  ({ kind: "file", bytes: new Uint8Array(bytes), ext, width }) as const;

describe("the registry", () => {
  it("offers YouTube, then Facebook, with their nouns and formats", () => {
    expect(TARGETS.map((t) => [t.id, t.label, t.accountNoun, t.constraints.formats, t.photo])).toStrictEqual([
      ["youtube", "YouTube", "channel", ["mp4", "webm"], false],
      ["facebook", "Facebook", "Page", ["mp4"], true],
    ]);
  });

  it.each([
    [FACEBOOK, "webm", "mp4"],
    [FACEBOOK, "mp4", "mp4"],
    [YOUTUBE, "webm", "webm"],
    [YOUTUBE, "gif", "mp4"],
  ])("%#: with %s uses %s", (target, chosen, used) => {
    expect(formatFor(target, chosen)).toBe(used);
  });
});

describe("YouTube checks", () => {
  const cases: [string, Partial<PublishForm>, Partial<CheckContext>, string | null][] = [
    ["a plain form", {}, {}, null],
    ["WebM", {}, { format: "webm" }, null],
    ["GIF", {}, { format: "gif" }, TEXTS.youtubeFormat],
    ["no title", { title: "   " }, {}, TEXTS.noTitle],
    ["a 100-character title", { title: "t".repeat(100) }, {}, null],
    ["a 101-character title", { title: "t".repeat(101) }, {}, TEXTS.youtubeTitleLong],
    ["100 emoji count as 100 characters", { title: "😀".repeat(100) }, {}, null],
    ["< in the title", { title: "a <b>" }, {}, TEXTS.youtubeTitleBrackets],
    ["> in the description", { description: "x > y" }, {}, TEXTS.youtubeDescriptionBrackets],
    ["1700 three-byte characters", { description: "€".repeat(1700) }, {}, TEXTS.youtubeDescriptionLong],
    ["5000 one-byte characters", { description: "e".repeat(5000) }, {}, null],
    ["tags of 500", { tags: ["a".repeat(249), "b".repeat(250)].join(",") }, {}, null],
    ["tags of 501", { tags: ["a".repeat(250), "b".repeat(250)].join(",") }, {}, TEXTS.youtubeTagsLong],
    ["no audience", { audience: "" }, {}, TEXTS.youtubeAudience],
    ["restricted app and unlisted", { visibility: "unlisted" }, { restricted: true }, TEXTS.youtubeRestricted],
    ["restricted app and scheduled", { visibility: "scheduled" }, { restricted: true }, TEXTS.youtubeRestricted],
    ["restricted app and private", { visibility: "private" }, { restricted: true }, null],
    ["scheduled without a time", { visibility: "scheduled" }, {}, TEXTS.youtubeNoTime],
    ["scheduled 14 minutes ahead", { visibility: "scheduled", publishAt: ahead(14) }, {}, TEXTS.scheduleTooSoon],
    ["scheduled 15 minutes ahead", { visibility: "scheduled", publishAt: ahead(15) }, {}, null],
    ["scheduled a year ahead", { visibility: "scheduled", publishAt: ahead(525_600) }, {}, null],
    ["scheduled at no calendar time", { visibility: "scheduled", publishAt: "2027-02-30T10:00" }, {}, TEXTS.noSuchTime],
    [
      "scheduled in the skipped hour",
      { visibility: "scheduled", publishAt: "2027-03-28T02:30" },
      { zone: "Europe/Berlin" },
      TEXTS.noSuchTime,
    ],
    ["a GIF thumbnail", { thumbnail: png(100, 1280, null) }, {}, TEXTS.thumbnailType],
    ["an unreadable thumbnail", { thumbnail: png(100, null) }, {}, TEXTS.thumbnailUnreadable],
    ["a 2 MiB thumbnail", { thumbnail: png(2_097_152, 1280) }, {}, null],
    ["a thumbnail a byte over", { thumbnail: png(2_097_153, 1280) }, {}, TEXTS.thumbnailBytes],
    ["a 639-pixel thumbnail", { thumbnail: png(100, 639, "jpg") }, {}, TEXTS.thumbnailWidth],
    ["a 640-pixel thumbnail", { thumbnail: png(100, 640, "jpg") }, {}, null],
    ["16 minutes on an unverified channel", {}, { durationMs: 960_000, longUploads: false }, TEXTS.youtubeLong],
    ["15 minutes on an unverified channel", {}, { durationMs: 900_000, longUploads: false }, null],
    ["16 minutes on a verified channel", {}, { durationMs: 960_000, longUploads: true }, null],
    ["the first failure wins", { title: "", audience: "" }, { format: "gif" }, TEXTS.youtubeFormat],
  ];
  it.each(cases)("%s", (_, change, ctx, message) => {
    expect(YOUTUBE.constraints.check(form(change), context(ctx))?.message ?? null).toBe(message);
  });

  it("links the long-upload refusal to the verification page", () => {
    const failure = YOUTUBE.constraints.check(form(), context({ durationMs: 960_000, longUploads: false }));
    expect(failure?.link?.url).toBe(YOUTUBE_VERIFY_URL);
  });

  it.each([
    ["a, b c", 7],
    ["", 0],
    [" , ,", 0],
    ["one", 3],
    ["x y, z", 7],
  ])("tags %j count %i", (tags, length) => {
    expect(tagsLength(tags)).toBe(length);
  });
});

describe("Facebook checks", () => {
  const cases: [string, Partial<PublishForm>, Partial<CheckContext>, string | null][] = [
    ["a plain form", {}, {}, null],
    ["WebM", {}, { format: "webm" }, TEXTS.facebookFormat],
    ["no title", { title: "" }, {}, TEXTS.noTitle],
    ["255 characters", { title: "t".repeat(255) }, {}, null],
    ["256 characters", { title: "t".repeat(256) }, {}, TEXTS.facebookTitleLong],
    ["later without a time", { when: "later" }, {}, TEXTS.facebookNoTime],
    ["later, 14 minutes ahead", { when: "later", publishAt: ahead(14) }, {}, TEXTS.scheduleTooSoon],
    ["later, 29 days ahead", { when: "later", publishAt: ahead(41_760) }, {}, null],
    ["later, 30 days ahead", { when: "later", publishAt: ahead(43_200) }, {}, TEXTS.facebookTooFar],
    ["now ignores a stale time", { when: "now", publishAt: ahead(1) }, {}, null],
    ["no audience is no matter", { audience: "" }, {}, null],
  ];
  it.each(cases)("%s", (_, change, ctx, message) => {
    expect(FACEBOOK.constraints.check(form(change), context(ctx))?.message ?? null).toBe(message);
  });
});

describe("requests", () => {
  it.each([
    [
      "private with no extras",
      form(),
      {
        snippet: { title: "Demo", description: "" },
        status: { privacyStatus: "private", selfDeclaredMadeForKids: false },
      },
      "private",
    ],
    [
      "public for kids with tags and a category",
      form({
        title: "  Demo  ",
        visibility: "public",
        audience: "yes",
        tags: "a, b c,",
        category: "27",
        description: "d",
      }),
      {
        snippet: { title: "Demo", description: "d", tags: ["a", "b c"], categoryId: "27" },
        status: { privacyStatus: "public", selfDeclaredMadeForKids: true },
      },
      "public",
    ],
    [
      "scheduled goes private with its time in UTC",
      form({ visibility: "scheduled", publishAt: "2027-07-01T09:30" }),
      {
        snippet: { title: "Demo", description: "" },
        status: { privacyStatus: "private", selfDeclaredMadeForKids: false, publishAt: "2027-07-01T07:30:00Z" },
      },
      "private",
    ],
  ])("YouTube: %s", (_, values, request, privacy) => {
    expect(YOUTUBE.publishRequest(values, "Europe/Berlin")).toStrictEqual(request);
    expect(YOUTUBE.form.requestedPrivacy(values)).toBe(privacy);
  });

  it.each([
    ["now", form({ description: "post" }), { title: "Demo", description: "post" }],
    [
      "later",
      form({ when: "later", publishAt: "2027-01-10T13:00" }),
      { title: "Demo", description: "", publishAt: "2027-01-10T12:00:00Z" },
    ],
  ])("Facebook video %s", (_, values, request) => {
    expect(FACEBOOK.publishRequest(values, "Europe/Berlin")).toStrictEqual(request);
    expect(FACEBOOK.form.requestedPrivacy(values)).toBe("public");
  });

  it("a Facebook photo caption keeps the first 2000 characters", () => {
    const text = "😀".repeat(2001);
    expect(FACEBOOK.photoRequest?.(form({ description: text }), "UTC")).toStrictEqual({ caption: "😀".repeat(2000) });
  });
});

describe("initial values", () => {
  it.each([
    [{ visibility: "public", audience: "yes", category: "10", playlist: "PL1" }, false, "public", "yes"],
    [{ visibility: "public" }, true, "private", ""],
    [{ visibility: "scheduled" }, false, "private", ""],
    [{}, false, "private", ""],
  ])("YouTube remembered %j, restricted %s", (remembered, restricted, visibility, audience) => {
    const values = YOUTUBE.form.initialValues("Project", remembered, restricted);
    expect([values.title, values.visibility, values.audience, values.publishAt]).toStrictEqual([
      "Project",
      visibility,
      audience,
      "",
    ]);
  });

  it("Facebook starts now with empty post text", () => {
    const values = FACEBOOK.form.initialValues("Project", {}, false);
    expect([values.title, values.description, values.when]).toStrictEqual(["Project", "", "now"]);
  });
});

const when = (ms: number) => new Date(ms).toISOString();

describe("YouTube job lines", () => {
  const cases: [string, Partial<PublishJob>, string, boolean][] = [
    ["queued", { state: "queued" }, "Queued", false],
    ["uploading", { state: "uploading", bytesDone: 999, bytesTotal: 2000 }, "Uploading 49%", false],
    ["uploading nothing yet", { state: "uploading" }, "Uploading 0%", false],
    ["waiting", { state: "waiting_network", bytesDone: 1, bytesTotal: 4 }, "Waiting for the network · 25%", false],
    ["processing", { state: "processing" }, "Processing on YouTube", false],
    ["processing known", { state: "processing", processingPercent: 40 }, "Processing on YouTube 40%", false],
    ["cancelled", { state: "cancelled" }, "Cancelled", false],
    [
      "done",
      { state: "done", privacyStatus: "unlisted", requestedPrivacy: "unlisted" },
      "On YouTube (unlisted)",
      false,
    ],
    [
      "done, scheduled",
      { state: "done", privacyStatus: "private", publishAt: "2027-02-01T10:00:00Z" },
      "On YouTube (private, goes public 2027-02-01T10:00:00.000Z)",
      false,
    ],
    [
      "done, still processing",
      { state: "done", privacyStatus: "public", requestedPrivacy: "public", note: "still_processing" },
      "On YouTube (public). YouTube is still processing it.",
      false,
    ],
    ["deleted", { state: "done", privacyStatus: "public", note: "deleted" }, "Removed in YouTube Studio", false],
    [
      "kept private",
      { state: "done", privacyStatus: "private", requestedPrivacy: "public" },
      "On YouTube (private). YouTube kept it private because this Google app isn't audited.",
      false,
    ],
    [
      "thumbnail and playlist failed",
      { state: "done", privacyStatus: "private", thumbState: "failed:permission", playlistState: "failed:not_found" },
      "On YouTube (private). The thumbnail couldn't be set. It couldn't be added to the playlist.",
      false,
    ],
    [
      "reconnect",
      { state: "failed", errorKind: "reconnect" },
      "YouTube disconnected this channel. Reconnect it in Settings → Publishing.",
      true,
    ],
    [
      "upload quota",
      { state: "failed", errorKind: "quota_uploads" },
      "This channel has reached YouTube's daily upload limit. Try again tomorrow.",
      true,
    ],
    [
      "API quota",
      { state: "failed", errorKind: "quota_api" },
      "Your Google project has used today's YouTube quota. Try again tomorrow.",
      true,
    ],
    [
      "rejected",
      { state: "failed", errorKind: "rejected:duplicate" },
      `YouTube rejected it: ${REJECTION_REASONS.duplicate}.`,
      false,
    ],
    [
      "rejected, unknown",
      { state: "failed", errorKind: "rejected:zzz" },
      "YouTube rejected it: a reason it didn't give.",
      false,
    ],
    [
      "processing failed",
      { state: "failed", errorKind: "processing:codec" },
      `YouTube couldn't process this file (${PROCESSING_REASONS.codec}).`,
      false,
    ],
    [
      "file gone",
      { state: "failed", errorKind: "file_gone" },
      "The prepared file is gone. Discard this and publish again.",
      false,
    ],
    [
      "bad session",
      { state: "failed", errorKind: "bad_session" },
      "YouTube answered from an unexpected address, so nothing was sent. Try again.",
      true,
    ],
    [
      "refused",
      { state: "failed", errorKind: "refused", errorDetail: "403 forbidden" },
      "YouTube refused the upload: 403 forbidden",
      true,
    ],
    ["anything else", { state: "failed", errorKind: "network" }, "The upload stopped. Try again.", true],
  ];
  it.each(cases)("%s", (_, change, line, retry) => {
    const one = job(change);
    expect(YOUTUBE.describe(one, { now: NOW, when })).toBe(line);
    expect(canRetry(one)).toBe(retry && one.state === "failed");
  });

  it("has a phrase for every rejection and processing reason", () => {
    expect(Object.keys(REJECTION_REASONS)).toEqual(
      expect.arrayContaining([
        "claim",
        "copyright",
        "duplicate",
        "inappropriate",
        "legal",
        "length",
        "termsOfUse",
        "trademark",
        "uploaderAccountClosed",
      ]),
    );
    expect(Object.keys(PROCESSING_REASONS).sort()).toStrictEqual(
      ["codec", "conversion", "emptyFile", "invalidFile", "tooSmall", "uploadAborted"].sort(),
    );
  });
});

describe("Facebook job lines", () => {
  const future = new Date(NOW + 3_600_000).toISOString();
  const past = new Date(NOW - 3_600_000).toISOString();
  const fb = (change: Partial<PublishJob>) => job({ target: "facebook", accountId: "facebook:123", ...change });
  const cases: [string, Partial<PublishJob>, string][] = [
    ["queued", { state: "queued" }, "Queued"],
    ["uploading", { state: "uploading", bytesDone: 1, bytesTotal: 3 }, "Uploading 33%"],
    ["finalizing", { state: "uploading", note: "finalizing" }, "Publishing on Facebook"],
    ["waiting", { state: "waiting_network", bytesDone: 1, bytesTotal: 2 }, "Waiting for the network · 50%"],
    ["processing", { state: "processing" }, "Processing on Facebook"],
    ["done", { state: "done" }, "On Facebook"],
    ["still processing", { state: "done", note: "still_processing" }, "On Facebook. Facebook is still processing it."],
    ["scheduled, waiting", { state: "done", publishAt: future }, `Scheduled on Facebook · ${future}`],
    ["scheduled, passed", { state: "done", publishAt: past }, "On Facebook"],
    ["cancelled", { state: "cancelled" }, "Cancelled"],
    [
      "reconnect",
      { state: "failed", errorKind: "reconnect" },
      "Facebook disconnected this Page. Reconnect it in Settings → Publishing.",
    ],
    [
      "schedule passed",
      { state: "failed", errorKind: "schedule_passed" },
      "The scheduled time is too close or has passed. Publish again with a new time.",
    ],
    [
      "finalization unknown",
      { state: "failed", errorKind: "finalization_unknown" },
      "Facebook may have published this video. Check your Page before publishing again.",
    ],
    [
      "file gone",
      { state: "failed", errorKind: "file_gone" },
      "The prepared file is gone. Discard this and publish again.",
    ],
    ["photo sending", { state: "uploading", media: "photo", bytesDone: 1, bytesTotal: 10 }, "Sending 10%"],
    ["photo finalizing", { state: "uploading", media: "photo", note: "finalizing" }, "Posting on Facebook"],
    ["photo processing", { state: "processing", media: "photo" }, "Posting on Facebook"],
    ["photo done", { state: "done", media: "photo" }, "Posted on Facebook"],
    [
      "photo finalization unknown",
      { state: "failed", media: "photo", errorKind: "finalization_unknown" },
      "Facebook may have posted this photo. Check your Page before posting again.",
    ],
  ];
  it.each(cases)("%s", (_, change, line) => {
    expect(FACEBOOK.describe(fb(change), { now: NOW, when })).toBe(line);
  });
});

describe("links", () => {
  it.each([
    [YOUTUBE, { videoId: "abc_-1" }, "https://studio.youtube.com/video/abc_-1/edit", "https://youtu.be/abc_-1"],
    [YOUTUBE, { videoId: "../evil" }, null, null],
    [YOUTUBE, { videoId: null }, null, null],
    [FACEBOOK, { videoId: "42" }, "https://www.facebook.com/watch/?v=42", "https://www.facebook.com/watch/?v=42"],
    [
      FACEBOOK,
      { videoId: "42", media: "photo" },
      "https://www.facebook.com/photo/?fbid=42",
      "https://www.facebook.com/photo/?fbid=42",
    ],
    [FACEBOOK, { videoId: "42&x=1" }, null, null],
  ])("%#", (target, change, manage, share) => {
    expect(target.links(job(change))).toStrictEqual({ manage, share });
  });
});
