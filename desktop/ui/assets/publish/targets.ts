// The platforms a finished edit or a picture can go to, in the order they are offered: each knows its
// form, checks the form against the platform's own rules before anything is sent, builds the request
// the publishing engine sends, and words a job of the Uploads list.
import { formatWhen, localTimeToMs, utcText } from "./time";

export type TargetId = "youtube" | "facebook";
export type Visibility = "private" | "unlisted" | "public" | "scheduled";
export type Privacy = "private" | "unlisted" | "public";

export type Thumbnail =
  | { kind: "youtube" }
  | { kind: "frame"; atMs: number }
  /** A picked image: `ext` null when it is no JPEG or PNG, `width` null when it could not be decoded. */
  | { kind: "file"; bytes: Uint8Array; ext: "png" | "jpg" | null; width: number | null };

export interface PublishForm {
  title: string;
  description: string;
  visibility: Visibility;
  audience: "" | "no" | "yes";
  tags: string;
  category: string;
  playlist: string;
  thumbnail: Thumbnail;
  when: "now" | "later";
  /** Local "YYYY-MM-DDTHH:MM", empty until chosen. */
  publishAt: string;
}

export interface CheckContext {
  /** The export format chosen in the export dialog ("mp4", "webm", "gif"…). */
  format: string;
  now: number;
  /** The Google app is known to keep uploads private. */
  restricted: boolean;
  durationMs: number;
  /** The channel may upload videos longer than 15 minutes; null while unknown. */
  longUploads: boolean | null;
  zone?: string;
}

export interface CheckFailure {
  message: string;
  link?: { label: string; url: string };
}

export type PublishState = "queued" | "uploading" | "waiting_network" | "processing" | "done" | "failed" | "cancelled";

export interface PublishJob {
  id: string;
  target: string;
  accountId: string;
  title: string;
  state: PublishState;
  bytesDone: number;
  bytesTotal: number;
  createdAt: number;
  note: string | null;
  errorKind: string | null;
  errorDetail: string | null;
  videoId: string | null;
  privacyStatus: string | null;
  requestedPrivacy: string | null;
  publishAt: string | null;
  processingPercent: number | null;
  thumbState: string | null;
  playlistState: string | null;
  media: string | null;
}

export interface DescribeContext {
  now: number;
  when?: (ms: number) => string;
}

export interface JobLinks {
  manage: string | null;
  share: string | null;
}

export const SCHEDULE_EARLIEST_MS = 900_000;
export const FACEBOOK_LATEST_MINUTES = 41_760;
export const YOUTUBE_LONGEST_TITLE = 100;
export const FACEBOOK_LONGEST_TITLE = 255;
export const DESCRIPTION_BYTES = 5000;
export const TAGS_LONGEST = 500;
export const THUMBNAIL_BYTES = 2_097_152;
export const THUMBNAIL_NARROWEST = 640;
export const SHORT_UPLOAD_MS = 900_000;
export const CAPTION_LONGEST = 2000;

export const TEXTS = {
  youtubeFormat: "YouTube takes MP4 or WebM. Choose one of them.",
  noTitle: "Add a title.",
  youtubeTitleLong: "Titles can be up to 100 characters.",
  youtubeTitleBrackets: "YouTube doesn't accept < or > in the title.",
  youtubeDescriptionLong:
    "The description is too long for YouTube (5,000 bytes; emoji and some scripts count as more than one).",
  youtubeDescriptionBrackets: "YouTube doesn't accept < or > in the description.",
  youtubeTagsLong: "Tags can be up to 500 characters in all, counting the commas between them.",
  youtubeAudience: "Say whether it's made for kids.",
  youtubeRestricted: "YouTube keeps uploads private for this Google app because it isn't audited. Choose Private.",
  scheduleTooSoon: "Schedule at least 15 minutes ahead.",
  youtubeNoTime: "Choose when to publish it.",
  facebookNoTime: "Choose when to post it.",
  facebookTooFar: "Facebook schedules up to 29 days ahead.",
  noSuchTime: "That time doesn't exist here: the clock skips it. Choose another time.",
  thumbnailType: "Thumbnails must be JPEG or PNG images.",
  thumbnailBytes: "Thumbnails can be up to 2 MB. Choose a smaller image.",
  thumbnailWidth: "Thumbnails must be at least 640 pixels wide.",
  thumbnailUnreadable: "That image could not be read. Choose a JPEG or PNG.",
  youtubeLong: "This channel can upload videos up to 15 minutes long until it is verified.",
  facebookFormat: "Choose MP4 for Facebook.",
  facebookTitleLong: "Use a title of 255 characters or fewer.",
  noAccount: "That account is no longer connected.",
  reconnectAccount: "This account needs reconnecting in Settings → Publishing.",
} as const;

export const YOUTUBE_VERIFY_URL = "https://www.youtube.com/verify";
const YOUTUBE_STUDIO = "https://studio.youtube.com";
const FACEBOOK_WEB = "https://www.facebook.com";

const chars = (text: string) => [...text].length;
const utf8Bytes = (text: string) => new TextEncoder().encode(text).length;

/** The tags of the comma-separated field, trimmed, empty ones dropped. */
export function tagList(text: string): string[] {
  return text
    .split(",")
    .map((tag) => tag.trim())
    .filter((tag) => tag !== "");
}

/** YouTube's count: each tag, two quote marks around one holding a space, and a comma between tags. */
export function tagsLength(text: string): number {
  const tags = tagList(text);
  const own = tags.reduce((sum, tag) => sum + chars(tag) + (tag.includes(" ") ? 2 : 0), 0);
  return own + Math.max(0, tags.length - 1);
}

function scheduleFailure(
  text: string,
  context: Pick<CheckContext, "now" | "zone">,
  missing: string,
  latestMs: number | null,
  tooFar: string,
): CheckFailure | null {
  if (text.trim() === "") return { message: missing };
  const at = localTimeToMs(text, context.zone);
  if (at === null) return { message: TEXTS.noSuchTime };
  if (at - context.now < SCHEDULE_EARLIEST_MS) return { message: TEXTS.scheduleTooSoon };
  if (latestMs !== null && at - context.now > latestMs) return { message: tooFar };
  return null;
}

function thumbnailFailure(thumbnail: Thumbnail): CheckFailure | null {
  if (thumbnail.kind !== "file") return null;
  if (thumbnail.ext === null) return { message: TEXTS.thumbnailType };
  if (thumbnail.width === null) return { message: TEXTS.thumbnailUnreadable };
  if (thumbnail.bytes.length > THUMBNAIL_BYTES) return { message: TEXTS.thumbnailBytes };
  if (thumbnail.width < THUMBNAIL_NARROWEST) return { message: TEXTS.thumbnailWidth };
  return null;
}

function checkYouTube(form: PublishForm, context: CheckContext): CheckFailure | null {
  const title = form.title.trim();
  if (context.format !== "mp4" && context.format !== "webm") return { message: TEXTS.youtubeFormat };
  if (title === "") return { message: TEXTS.noTitle };
  if (chars(title) > YOUTUBE_LONGEST_TITLE) return { message: TEXTS.youtubeTitleLong };
  if (/[<>]/.test(title)) return { message: TEXTS.youtubeTitleBrackets };
  if (utf8Bytes(form.description) > DESCRIPTION_BYTES) return { message: TEXTS.youtubeDescriptionLong };
  if (/[<>]/.test(form.description)) return { message: TEXTS.youtubeDescriptionBrackets };
  if (tagsLength(form.tags) > TAGS_LONGEST) return { message: TEXTS.youtubeTagsLong };
  if (form.audience !== "no" && form.audience !== "yes") return { message: TEXTS.youtubeAudience };
  if (context.restricted && form.visibility !== "private") return { message: TEXTS.youtubeRestricted };
  if (form.visibility === "scheduled") {
    const failure = scheduleFailure(form.publishAt, context, TEXTS.youtubeNoTime, null, "");
    if (failure) return failure;
  }
  const thumbnail = thumbnailFailure(form.thumbnail);
  if (thumbnail) return thumbnail;
  if (context.durationMs > SHORT_UPLOAD_MS && context.longUploads === false)
    return { message: TEXTS.youtubeLong, link: { label: "Verify your channel", url: YOUTUBE_VERIFY_URL } };
  return null;
}

/** Facebook's rule for a post held until later: 15 minutes to 29 days ahead, a time the clock has. */
export function facebookScheduleCheck(publishAt: string, context: Pick<CheckContext, "now" | "zone">) {
  return scheduleFailure(
    publishAt,
    context,
    TEXTS.facebookNoTime,
    FACEBOOK_LATEST_MINUTES * 60_000,
    TEXTS.facebookTooFar,
  );
}

function checkFacebook(form: PublishForm, context: CheckContext): CheckFailure | null {
  const title = form.title.trim();
  if (context.format !== "mp4") return { message: TEXTS.facebookFormat };
  if (title === "") return { message: TEXTS.noTitle };
  if (chars(title) > FACEBOOK_LONGEST_TITLE) return { message: TEXTS.facebookTitleLong };
  if (form.when === "later") return facebookScheduleCheck(form.publishAt, context);
  return null;
}

/** The privacy the person asked for: a scheduled video waits as private until its time. */
function requestedPrivacyOf(target: TargetId, form: PublishForm): Privacy {
  if (target === "facebook") return "public";
  return form.visibility === "unlisted" || form.visibility === "public" ? form.visibility : "private";
}

function publishAtText(text: string, zone?: string): string | undefined {
  const at = localTimeToMs(text, zone);
  return at === null ? undefined : utcText(at);
}

function youtubeRequest(form: PublishForm, zone?: string): Record<string, unknown> {
  const tags = tagList(form.tags);
  const snippet: Record<string, unknown> = { title: form.title.trim(), description: form.description };
  if (tags.length > 0) snippet.tags = tags;
  if (form.category !== "") snippet.categoryId = form.category;
  const status: Record<string, unknown> = {
    privacyStatus: requestedPrivacyOf("youtube", form),
    selfDeclaredMadeForKids: form.audience === "yes",
  };
  if (form.visibility === "scheduled") {
    const at = publishAtText(form.publishAt, zone);
    if (at !== undefined) status.publishAt = at;
  }
  return { snippet, status };
}

function facebookRequest(form: PublishForm, zone?: string): Record<string, unknown> {
  const request: Record<string, unknown> = { title: form.title.trim(), description: form.description };
  const at = form.when === "later" ? publishAtText(form.publishAt, zone) : undefined;
  if (at !== undefined) request.publishAt = at;
  return request;
}

function facebookPhotoRequest(form: PublishForm, zone?: string): Record<string, unknown> {
  const request: Record<string, unknown> = { caption: [...form.description].slice(0, CAPTION_LONGEST).join("") };
  const at = form.when === "later" ? publishAtText(form.publishAt, zone) : undefined;
  if (at !== undefined) request.publishAt = at;
  return request;
}

const percent = (job: PublishJob) =>
  job.bytesTotal > 0 ? Math.min(100, Math.floor((job.bytesDone / job.bytesTotal) * 100)) : 0;

export const REJECTION_REASONS: Record<string, string> = {
  claim: "it matches content someone else has claimed",
  copyright: "it infringes copyright",
  duplicate: "it's a duplicate of a video already on the channel",
  inappropriate: "it breaks YouTube's content rules",
  legal: "a legal complaint was made about it",
  length: "it's longer than this channel may upload",
  termsOfUse: "it breaks YouTube's Terms of Service",
  trademark: "it infringes a trademark",
  uploaderAccountClosed: "the channel's account is closed",
  uploaderAccountSuspended: "the channel's account is suspended",
};
const UNKNOWN_REASON = "a reason it didn't give";

export const PROCESSING_REASONS: Record<string, string> = {
  codec: "its codec isn't supported",
  conversion: "it could not be converted",
  emptyFile: "the file is empty",
  invalidFile: "the file isn't a video YouTube can read",
  tooSmall: "the file is too small",
  uploadAborted: "the upload was cut off",
};

const GENERIC_FAILURE = "The upload stopped. Try again.";
const FILE_GONE = "The prepared file is gone. Discard this and publish again.";

function failedKind(job: PublishJob): [string, string] {
  const kind = job.errorKind ?? "";
  const colon = kind.indexOf(":");
  return colon < 0 ? [kind, ""] : [kind.slice(0, colon), kind.slice(colon + 1)];
}

function youtubeFailure(job: PublishJob): string {
  const [kind, reason] = failedKind(job);
  switch (kind) {
    case "reconnect":
      return "YouTube disconnected this channel. Reconnect it in Settings → Publishing.";
    case "quota_uploads":
      return "This channel has reached YouTube's daily upload limit. Try again tomorrow.";
    case "quota_api":
      return "Your Google project has used today's YouTube quota. Try again tomorrow.";
    case "rejected":
      return `YouTube rejected it: ${REJECTION_REASONS[reason] ?? UNKNOWN_REASON}.`;
    case "processing":
      return `YouTube couldn't process this file (${PROCESSING_REASONS[reason] ?? UNKNOWN_REASON}).`;
    case "file_gone":
      return FILE_GONE;
    case "bad_session":
      return "YouTube answered from an unexpected address, so nothing was sent. Try again.";
    case "refused":
      return job.errorDetail ? `YouTube refused the upload: ${job.errorDetail}` : GENERIC_FAILURE;
    default:
      return GENERIC_FAILURE;
  }
}

const failedStep = (state: string | null) => state !== null && state.startsWith("failed");

function youtubeDone(job: PublishJob, when: (ms: number) => string): string {
  if (job.note === "deleted") return "Removed in YouTube Studio";
  const at = job.publishAt !== null ? Date.parse(job.publishAt) : NaN;
  const privacy = job.privacyStatus ?? job.requestedPrivacy ?? "private";
  const line =
    privacy === "private" && Number.isFinite(at)
      ? `On YouTube (private, goes public ${when(at)})`
      : `On YouTube (${privacy})`;
  // Each note is a sentence of its own after the line.
  const notes: string[] = [];
  if (job.note === "still_processing") notes.push(" YouTube is still processing it.");
  const asked = job.requestedPrivacy;
  if ((asked === "unlisted" || asked === "public") && job.privacyStatus === "private")
    notes.push(" YouTube kept it private because this Google app isn't audited.");
  if (failedStep(job.thumbState)) notes.push(" The thumbnail couldn't be set.");
  if (failedStep(job.playlistState)) notes.push(" It couldn't be added to the playlist.");
  return notes.length > 0 ? `${line}.${notes.join("")}` : line;
}

function describeYouTube(job: PublishJob, context: DescribeContext): string {
  const when = context.when ?? ((ms: number) => formatWhen(ms));
  switch (job.state) {
    case "queued":
      return "Queued";
    case "uploading":
      return `Uploading ${percent(job)}%`;
    case "waiting_network":
      return `Waiting for the network · ${percent(job)}%`;
    case "processing":
      return job.processingPercent !== null
        ? `Processing on YouTube ${job.processingPercent}%`
        : "Processing on YouTube";
    case "cancelled":
      return "Cancelled";
    case "done":
      return youtubeDone(job, when);
    case "failed":
      return youtubeFailure(job);
  }
}

function describeFacebook(job: PublishJob, context: DescribeContext): string {
  const when = context.when ?? ((ms: number) => formatWhen(ms));
  const photo = job.media === "photo";
  const at = job.publishAt !== null ? Date.parse(job.publishAt) : NaN;
  switch (job.state) {
    case "queued":
      return "Queued";
    case "uploading":
      if (job.note === "finalizing") return photo ? "Posting on Facebook" : "Publishing on Facebook";
      return `${photo ? "Sending" : "Uploading"} ${percent(job)}%`;
    case "waiting_network":
      return `Waiting for the network · ${percent(job)}%`;
    case "processing":
      return photo ? "Posting on Facebook" : "Processing on Facebook";
    case "cancelled":
      return "Cancelled";
    case "done":
      if (Number.isFinite(at) && at > context.now) return `Scheduled on Facebook · ${when(at)}`;
      if (photo) return "Posted on Facebook";
      return job.note === "still_processing" ? "On Facebook. Facebook is still processing it." : "On Facebook";
    case "failed": {
      const [kind] = failedKind(job);
      if (kind === "reconnect") return "Facebook disconnected this Page. Reconnect it in Settings → Publishing.";
      if (kind === "schedule_passed")
        return "The scheduled time is too close or has passed. Publish again with a new time.";
      if (kind === "finalization_unknown")
        return photo
          ? "Facebook may have posted this photo. Check your Page before posting again."
          : "Facebook may have published this video. Check your Page before publishing again.";
      if (kind === "file_gone") return FILE_GONE;
      if (kind === "refused" && job.errorDetail) return `Facebook refused the upload: ${job.errorDetail}`;
      return GENERIC_FAILURE;
    }
  }
}

/** Kinds of failure where trying the same upload again cannot help. */
const FINAL_KINDS = new Set(["rejected", "processing", "file_gone", "finalization_unknown", "schedule_passed"]);

export function canRetry(job: PublishJob): boolean {
  return job.state === "failed" && !FINAL_KINDS.has(failedKind(job)[0]);
}

const YOUTUBE_ID = /^[A-Za-z0-9_-]{1,64}$/;
const FACEBOOK_ID = /^[0-9]{1,32}$/;

function youtubeLinks(job: PublishJob): JobLinks {
  if (job.videoId === null || !YOUTUBE_ID.test(job.videoId)) return { manage: null, share: null };
  return { manage: `${YOUTUBE_STUDIO}/video/${job.videoId}/edit`, share: `https://youtu.be/${job.videoId}` };
}

function facebookLinks(job: PublishJob): JobLinks {
  if (job.videoId === null || !FACEBOOK_ID.test(job.videoId)) return { manage: null, share: null };
  const url =
    job.media === "photo" ? `${FACEBOOK_WEB}/photo/?fbid=${job.videoId}` : `${FACEBOOK_WEB}/watch/?v=${job.videoId}`;
  return { manage: url, share: url };
}

export interface MetadataField {
  key: string;
  label: string;
  section: "basic" | "more";
  remembered?: boolean;
  placeholder?: string;
}

export interface PublishTarget {
  id: TargetId;
  label: string;
  accountNoun: string;
  managementLabel: string;
  processingNote: string;
  constraints: { formats: string[]; check: (form: PublishForm, context: CheckContext) => CheckFailure | null };
  schedule: { earliestMs: number; latestMs: number | null; missing: string; tooFar: string | null };
  photo: boolean;
  metadataFields: MetadataField[];
  form: {
    initialValues: (projectName: string, remembered: RememberedFields, restricted: boolean) => PublishForm;
    requestedPrivacy: (form: PublishForm) => Privacy;
    canBeRestricted: boolean;
  };
  publishRequest: (form: PublishForm, zone?: string) => Record<string, unknown>;
  photoRequest?: (form: PublishForm, zone?: string) => Record<string, unknown>;
  links: (job: PublishJob) => JobLinks;
  describe: (job: PublishJob, context: DescribeContext) => string;
}

export interface RememberedFields {
  audience?: string;
  visibility?: string;
  category?: string;
  playlist?: string;
}

const blankForm = (title: string): PublishForm => ({
  title,
  description: "",
  visibility: "private",
  audience: "",
  tags: "",
  category: "",
  playlist: "",
  thumbnail: { kind: "youtube" },
  when: "now",
  publishAt: "",
});

export const YOUTUBE: PublishTarget = {
  id: "youtube",
  label: "YouTube",
  accountNoun: "channel",
  managementLabel: "Open in YouTube Studio",
  processingNote: "On YouTube now. To remove it, use YouTube Studio.",
  constraints: { formats: ["mp4", "webm"], check: checkYouTube },
  schedule: { earliestMs: SCHEDULE_EARLIEST_MS, latestMs: null, missing: TEXTS.youtubeNoTime, tooFar: null },
  photo: false,
  metadataFields: [
    { key: "title", label: "Title", section: "basic" },
    { key: "visibility", label: "Visibility", section: "basic", remembered: true },
    { key: "audience", label: "Audience", section: "basic", remembered: true },
    { key: "description", label: "Description", section: "more", placeholder: "Tell viewers about your video" },
    { key: "tags", label: "Tags", section: "more", placeholder: "Separate tags with commas" },
    { key: "category", label: "Category", section: "more", remembered: true },
    { key: "thumbnail", label: "Thumbnail", section: "more" },
    { key: "playlist", label: "Playlist", section: "more", remembered: true },
  ],
  form: {
    initialValues: (projectName, remembered, restricted) => {
      const visibility = remembered.visibility;
      const known = visibility === "unlisted" || visibility === "public" ? visibility : "private";
      return {
        ...blankForm(projectName),
        visibility: restricted ? "private" : known,
        audience: remembered.audience === "yes" || remembered.audience === "no" ? remembered.audience : "",
        category: remembered.category ?? "",
        playlist: remembered.playlist ?? "",
      };
    },
    requestedPrivacy: (form) => requestedPrivacyOf("youtube", form),
    canBeRestricted: true,
  },
  publishRequest: youtubeRequest,
  links: youtubeLinks,
  describe: describeYouTube,
};

export const FACEBOOK: PublishTarget = {
  id: "facebook",
  label: "Facebook",
  accountNoun: "Page",
  managementLabel: "Open on Facebook",
  processingNote: "On Facebook now. To remove it, use your Page.",
  constraints: { formats: ["mp4"], check: checkFacebook },
  schedule: {
    earliestMs: SCHEDULE_EARLIEST_MS,
    latestMs: FACEBOOK_LATEST_MINUTES * 60_000,
    missing: TEXTS.facebookNoTime,
    tooFar: TEXTS.facebookTooFar,
  },
  photo: true,
  metadataFields: [
    { key: "title", label: "Title", section: "basic" },
    { key: "description", label: "Post text", section: "basic" },
    { key: "when", label: "When", section: "basic" },
  ],
  form: {
    initialValues: (projectName) => ({ ...blankForm(projectName), visibility: "public" }),
    requestedPrivacy: () => "public",
    canBeRestricted: false,
  },
  publishRequest: facebookRequest,
  photoRequest: facebookPhotoRequest,
  links: facebookLinks,
  describe: describeFacebook,
};

/** The registry, in the order destinations are offered. */
export const TARGETS: readonly PublishTarget[] = [YOUTUBE, FACEBOOK];

export function targetOf(id: string): PublishTarget | null {
  return TARGETS.find((target) => target.id === id) ?? null;
}

/** The format a target takes when the chosen one is not among its own (WebM with a Page becomes MP4). */
export function formatFor(target: PublishTarget, format: string): string {
  return target.constraints.formats.includes(format) ? format : (target.constraints.formats[0] ?? format);
}

export const AUDIENCE_CHOICES = [
  { value: "no", label: "No, it's not made for kids" },
  { value: "yes", label: "Yes, it's made for kids" },
] as const;
export const DEFAULT_CATEGORY = "YouTube's default (People & Blogs)";
