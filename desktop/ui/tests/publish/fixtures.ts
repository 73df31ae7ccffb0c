import type { CheckContext, PublishForm, PublishJob } from "../../assets/publish/targets";

export const NOW = Date.UTC(2027, 0, 10, 12, 0);

export const form = (change: Partial<PublishForm> = {}): PublishForm => ({
  title: "Demo",
  description: "",
  visibility: "private",
  audience: "no",
  tags: "",
  category: "",
  playlist: "",
  thumbnail: { kind: "youtube" },
  when: "now",
  publishAt: "",
  ...change,
});

export const context = (change: Partial<CheckContext> = {}): CheckContext => ({
  format: "mp4",
  now: NOW,
  restricted: false,
  durationMs: 60_000,
  longUploads: true,
  zone: "UTC",
  ...change,
});

export const job = (change: Partial<PublishJob> = {}): PublishJob => ({
  id: "j1",
  target: "youtube",
  accountId: "youtube:UC1",
  title: "Demo",
  state: "queued",
  bytesDone: 0,
  bytesTotal: 0,
  createdAt: 1,
  note: null,
  errorKind: null,
  errorDetail: null,
  videoId: null,
  privacyStatus: null,
  requestedPrivacy: "private",
  publishAt: null,
  processingPercent: null,
  thumbState: null,
  playlistState: null,
  media: "video",
  ...change,
});

/** The local "YYYY-MM-DDTHH:MM" in UTC, `minutes` after NOW. */
export const ahead = (minutes: number) => new Date(NOW + minutes * 60_000).toISOString().slice(0, 16);
