// What an assistant's publish shares between the agent page, which checks the request, and the
// studio, which fills the sheet with it: the sentences a failed form check is passed on with, the
// request's shape, and whether the person let such a publish go without pressing Publish.
import { pictureSize } from "../capture/pictureUrl";
import { assetUrl } from "../runtime/mediaDirectory";
import {
  TEXTS,
  YOUTUBE_VERIFY_URL,
  type PublishForm,
  type PublishTarget,
  type Privacy,
  type Thumbnail,
} from "./targets";

export const SHEET_TEXTS = {
  busy: "The studio's Export dialog is already open. The person finishes or cancels it first, then try again.",
  refused: "Vestrolux refused the publish when the person pressed Publish. The studio is showing the person why.",
  sheetRefused: "The publish sheet does not take these details. The person can open the Export dialog to see why.",
} as const;

/** The form's own sentences an assistant can act on, passed on as they are. */
export const PUBLISH_CHECK_MESSAGES: readonly string[] = [
  TEXTS.youtubeFormat,
  TEXTS.noTitle,
  TEXTS.youtubeTitleLong,
  TEXTS.youtubeTitleBrackets,
  TEXTS.youtubeDescriptionLong,
  TEXTS.youtubeDescriptionBrackets,
  TEXTS.youtubeTagsLong,
  TEXTS.youtubeAudience,
  TEXTS.youtubeRestricted,
  TEXTS.youtubeNoTime,
  TEXTS.scheduleTooSoon,
  TEXTS.thumbnailType,
  TEXTS.thumbnailBytes,
  TEXTS.thumbnailWidth,
  TEXTS.facebookFormat,
  TEXTS.facebookTitleLong,
  TEXTS.facebookNoTime,
  TEXTS.facebookTooFar,
];

/** Sentences written for the person that an assistant reads in its own words. */
export const CHECK_MAPPED: Readonly<Record<string, string>> = {
  [TEXTS.youtubeLong]: `This channel cannot upload a video this long yet. The person can verify it at ${YOUTUBE_VERIFY_URL}.`,
};

/** A form check's sentence as the assistant hears it; one it cannot act on says only that the sheet refused. */
export function agentCheckSentence(message: string): string {
  if (PUBLISH_CHECK_MESSAGES.includes(message)) return message;
  return CHECK_MAPPED[message] ?? SHEET_TEXTS.sheetRefused;
}

/** The thumbnail an assistant asks for: the platform's own pick, a frame of the video, or a picked picture. */
export type AssistantThumbnail =
  { kind: "youtube" } | { kind: "frame"; atMs: number } | { kind: "image"; path: string };

/** Form fields an assistant fills in; the name fields already hold the platform's ids. */
export type AssistantValues = Partial<Omit<PublishForm, "thumbnail">>;

export interface AssistantPublishRequest {
  accountId: string;
  metadata: AssistantValues;
  format: "mp4" | "webm";
  height: number;
  thumbnail: AssistantThumbnail;
  assistant: string;
}

/** The studio's final answer when the sheet closed, and when a publish was started. */
export type AssistantPublished =
  { published: false } | { published: true; handle: string; metadata: Record<string, string>; publishAt?: string };

export function readAssistantRequest(value: unknown): AssistantPublishRequest | null {
  if (typeof value !== "object" || value === null) return null;
  const raw = value as Record<string, unknown>;
  if (typeof raw.accountId !== "string" || raw.accountId === "") return null;
  const metadata: AssistantValues = {};
  const given = typeof raw.metadata === "object" && raw.metadata !== null ? raw.metadata : {};
  for (const [key, text] of Object.entries(given as Record<string, unknown>))
    if (typeof text === "string") (metadata as Record<string, string>)[key] = text;
  const thumb = (typeof raw.thumbnail === "object" && raw.thumbnail !== null ? raw.thumbnail : {}) as Record<
    string,
    unknown
  >;
  const thumbnail: AssistantThumbnail =
    thumb.kind === "frame" && typeof thumb.atMs === "number"
      ? { kind: "frame", atMs: thumb.atMs }
      : thumb.kind === "image" && typeof thumb.path === "string"
        ? { kind: "image", path: thumb.path }
        : { kind: "youtube" };
  return {
    accountId: raw.accountId,
    metadata,
    format: raw.format === "webm" ? "webm" : "mp4",
    height: typeof raw.height === "number" ? raw.height : 0,
    thumbnail,
    assistant: typeof raw.assistant === "string" && raw.assistant !== "" ? raw.assistant : "An assistant",
  };
}

/** The person's switch for assistants' publishes, as Settings → Publishing stores it. */
export interface PublishAuto {
  enabled: boolean;
  maxVisibility: Privacy;
}

const RANK: Record<Privacy, number> = { private: 0, unlisted: 1, public: 2 };

/**
 * Whether the sheet may press Publish itself: the person allowed it, and the publish is no more
 * visible than they allowed and not scheduled.
 */
export function publishMode(auto: PublishAuto, target: PublishTarget, form: PublishForm): "auto" | "ask" {
  if (!auto.enabled || form.visibility === "scheduled" || form.when === "later") return "ask";
  return RANK[target.form.requestedPrivacy(form)] <= RANK[auto.maxVisibility] ? "auto" : "ask";
}

const PNG = [0x89, 0x50, 0x4e, 0x47];
const JPEG = [0xff, 0xd8, 0xff];

/** A picked picture as the form holds a thumbnail: its bytes, its kind and how wide it decodes. */
export async function pictureThumbnail(path: string): Promise<Thumbnail> {
  const bytes = new Uint8Array(await (await fetch(assetUrl(path))).arrayBuffer());
  const ext = PNG.every((b, i) => bytes[i] === b) ? "png" : JPEG.every((b, i) => bytes[i] === b) ? "jpg" : null;
  const width =
    ext === null ? null : ((await pictureSize(bytes, ext === "png" ? "image/png" : "image/jpeg"))?.width ?? null);
  return { kind: "file", bytes, ext, width };
}
