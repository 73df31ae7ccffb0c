// The video editor's answer to an assistant's publish: it checks the request again against the
// account and the recording as the studio has them, fills the Export dialog's publish form, and
// answers when the person presses Publish (or the sheet does, when the person allowed that), or
// closes the dialog, or leaves it for fifteen minutes.
import {
  agentCheckSentence,
  pictureThumbnail,
  publishMode,
  readAssistantRequest,
  SHEET_TEXTS,
  type AssistantPublishRequest,
} from "../../publish/assistant";
import { longUploadsOf, publishSetup, type PublishSetup } from "../../publish/setup";
import { localTimeToMs, utcText } from "../../publish/time";
import { targetOf, type PublishForm, type PublishTarget, type Thumbnail } from "../../publish/targets";
import { listAccounts, type PublishAccount } from "../../publishing-accounts/accounts";
import { settingsStore } from "../../publishing-accounts/live";
import { screenshotFile } from "../../publish/photo";
import { ai, notify, publish } from "../../runtime/os";
import { PUBLISH_AUTO_KEY, readPublishAuto, type PublishAuto } from "../../views/settings/cloud";
import { photoSheetOpener, type SheetRequest } from "../editor/exportBar";
import type { PhotoEnd } from "../editor/photoSheet";
import { PICTURE_TEXTS, ShotRefusal, type AnswerFields as ShotAnswer } from "./picture";
import { EXPORT_TEXTS } from "./exports";
import { jobReporter } from "./reporter";
import type { AnswerFields, RecordingHandler } from "./video";

export const SHEET_OPEN_MS = 900_000;

export const ACCOUNT_TEXTS = {
  unknownAccount:
    "No connected account has that handle. list_publish_accounts gives the handles; the person connects or reconnects accounts in Vestrolux → Settings → Publishing.",
  reconnect: "That account needs reconnecting. The person reconnects it in Vestrolux → Settings → Publishing.",
} as const;

/** What the form is opened with for an assistant. */
export interface SheetFill {
  setup: PublishSetup;
  form: PublishForm;
  format: "mp4" | "webm";
  height: number;
  /** The account's facts have arrived (always so for a Page). */
  ready: boolean;
  longUploads: boolean | null;
  assistant: string;
  auto: boolean;
}

/** How an assistant's sheet ended. */
export type SheetOutcome =
  | { kind: "closed" }
  | { kind: "started"; id: string; form: PublishForm }
  | { kind: "failed"; text: string }
  | { kind: "refused" };

/** What the Export panel offers an assistant's publish. */
export interface StudioPublisher {
  /** An export or publish render is running. */
  running(): boolean;
  /** The Export dialog is open. */
  dialogOpen(): boolean;
  /** The project's name and its length as it plays, which the form's checks use. */
  project(): { label: string; durationMs: number };
  /** Opens the Export dialog with the filled form; settles once, when the sheet is done with. */
  openSheet(fill: SheetFill): Promise<SheetOutcome>;
  /** Closes the assistant's sheet (settling it as closed). */
  closeSheet(): void;
}

class Refusal extends Error {
  constructor(
    message: string,
    readonly code: string,
  ) {
    super(message);
  }
}

/** The form's fields as the publish sent them, and its time in UTC when it was scheduled. */
export function sentDetails(
  target: PublishTarget,
  form: PublishForm,
): { metadata: Record<string, string>; publishAt?: string } {
  const metadata: Record<string, string> = {};
  for (const { key } of target.metadataFields) {
    const value = (form as unknown as Record<string, unknown>)[key];
    if (typeof value === "string") metadata[key] = key === "title" ? value.trim() : value;
  }
  const scheduled = target.id === "youtube" ? form.visibility === "scheduled" : form.when === "later";
  const at = scheduled ? localTimeToMs(form.publishAt) : null;
  return at === null ? { metadata } : { metadata, publishAt: utcText(at) };
}

async function prepare(publisher: StudioPublisher, request: AssistantPublishRequest): Promise<SheetFill> {
  const account = (await listAccounts(settingsStore)).find((a: PublishAccount) => a.id === request.accountId);
  const target = account ? targetOf(account.target) : null;
  if (!account || !target) throw new Refusal(ACCOUNT_TEXTS.unknownAccount, "not_found");
  if (account.needsReconnect === true) throw new Refusal(ACCOUNT_TEXTS.reconnect, "invalid");
  const { label, durationMs } = publisher.project();
  const setup = await publishSetup(settingsStore, account, label || "Recording");
  const thumbnail: Thumbnail =
    request.thumbnail.kind === "image"
      ? await pictureThumbnail(request.thumbnail.path).catch((): Thumbnail => ({
          kind: "file",
          bytes: new Uint8Array(),
          ext: "png",
          width: null,
        }))
      : request.thumbnail;
  const form: PublishForm = { ...setup.initial, ...request.metadata, thumbnail };
  const longUploads =
    target.id === "youtube" ? longUploadsOf(await publish.accountInfo(account.id).catch(() => null)) : null;
  const failure = target.constraints.check(form, {
    format: request.format,
    now: Date.now(),
    restricted: setup.restricted,
    durationMs,
    longUploads,
  });
  if (failure) throw new Refusal(agentCheckSentence(failure.message), "invalid");
  // The person's switch unreadable: they press Publish themselves.
  const auto = await settingsStore
    .get([PUBLISH_AUTO_KEY])
    .then((stored) => publishMode(readPublishAuto(stored[PUBLISH_AUTO_KEY]), target, form) === "auto")
    .catch(() => false);
  return {
    setup,
    form,
    format: request.format,
    height: request.height,
    ready: true,
    longUploads,
    assistant: request.assistant,
    auto,
  };
}

/** The handler of `publish` requests for the video editor's receiver. */
export function publishHandler(
  publisher: StudioPublisher,
  page: Pick<Window, "addEventListener" | "removeEventListener"> = window,
  sheetMs = SHEET_OPEN_MS,
): RecordingHandler {
  let pending = false;
  return (payload, answer) => {
    if (publisher.running()) {
      answer({ error: EXPORT_TEXTS.busy, code: "busy" });
      return;
    }
    if (pending || publisher.dialogOpen()) {
      answer({ error: SHEET_TEXTS.busy, code: "busy" });
      return;
    }
    const request = readAssistantRequest(payload.publish);
    if (request === null) {
      answer({ error: SHEET_TEXTS.sheetRefused, code: "invalid" });
      return;
    }
    pending = true;
    const jobId = payload.jobId;
    // The person may take their time: keep-alives hold the job, and a studio that goes away sent nothing.
    const reporter = jobReporter(
      (fields) =>
        fields.taken === true ? void ai.studioReply({ jobId, ...fields }).catch(() => undefined) : answer(fields),
      { published: false },
      page,
    );
    let timer: ReturnType<typeof setTimeout> | undefined;
    void (async (): Promise<AnswerFields> => {
      let fill: SheetFill;
      try {
        fill = await prepare(publisher, request);
      } catch (failure) {
        if (failure instanceof Refusal) return { error: failure.message, code: failure.code };
        console.error("An assistant's publish could not be checked:", failure);
        return { error: SHEET_TEXTS.sheetRefused, code: "invalid" };
      }
      // The person may have opened the dialog while the request was checked.
      if (publisher.dialogOpen() || publisher.running()) return { error: SHEET_TEXTS.busy, code: "busy" };
      const target = targetOf(fill.setup.account.target)!;
      timer = setTimeout(() => publisher.closeSheet(), sheetMs);
      const outcome = await publisher.openSheet(fill);
      switch (outcome.kind) {
        case "closed":
          return { published: false };
        case "refused":
          return { error: SHEET_TEXTS.refused, code: "failed" };
        case "failed":
          return { error: outcome.text || EXPORT_TEXTS.failed, code: "failed" };
        case "started":
          return { published: true, handle: outcome.id, ...sentDetails(target, outcome.form) };
      }
    })()
      .then(
        (fields) => reporter.finish(fields),
        (failure: unknown) => {
          console.error("An assistant's publish failed:", failure);
          reporter.finish({ error: EXPORT_TEXTS.failed, code: "failed" });
        },
      )
      .finally(() => {
        clearTimeout(timer);
        pending = false;
      });
  };
}

// ---- a screenshot posted as a photo ----

export const SHOT_PUBLISH_TEXTS = {
  publishBusy:
    "The screenshot editor's publish sheet is already open. The person finishes or cancels it first, then try again.",
} as const;

/** What the picture editor offers an assistant's photo post. */
export interface ShotSheetHost {
  /** The frame showing the screenshot, or -1 when it is not a frame. */
  indexOf(captureId: string): number;
  /** The screenshot's own file in the captures folder, for its publish history. */
  fileOf(captureId: string): Promise<string | null>;
  /** Opens the photo sheet; answers how to close it, or null when a sheet is already open. */
  open(request: SheetRequest): (() => void) | null;
  accounts(): Promise<PublishAccount[]>;
  /** The person's publishing switches for assistants (unreadable: they press Publish themselves). */
  auto(): Promise<PublishAuto>;
  notify(args: unknown): Promise<unknown>;
}

/** The live picture editor's side of a photo post: its export bar's sheet and the program's calls. */
export const liveShotSheetHost = (indexOf: (captureId: string) => number): ShotSheetHost => ({
  indexOf,
  fileOf: screenshotFile,
  open: (request) => photoSheetOpener.current?.(request) ?? null,
  accounts: () => listAccounts(settingsStore),
  auto: () => settingsStore.get([PUBLISH_AUTO_KEY]).then((stored) => readPublishAuto(stored[PUBLISH_AUTO_KEY])),
  notify: (args) => notify.post(args),
});

const textOf = (value: unknown) => (typeof value === "string" ? value : null);

/**
 * The `publish` change of the picture editor's receiver: the screenshot (already opened as a frame)
 * goes to the photo sheet filled with the assistant's caption and time, which posts it when the
 * person presses Publish, or by itself when they allowed that; closing it, or fifteen minutes, posts
 * nothing. One such sheet at a time.
 */
export function shotPublishHandler(host: ShotSheetHost, sheetMs = SHEET_OPEN_MS) {
  let pending = false;
  return async (shot: Record<string, unknown>, captureId: string | undefined): Promise<ShotAnswer> => {
    const index = captureId === undefined ? -1 : host.indexOf(captureId);
    if (captureId === undefined || index < 0) throw new ShotRefusal(PICTURE_TEXTS.noScreenshot, "not_found");
    if (pending) throw new ShotRefusal(SHOT_PUBLISH_TEXTS.publishBusy, "busy");
    const accountId = textOf(shot.accountId);
    const caption = textOf(shot.caption) ?? "";
    const when = shot.when === "later" ? "later" : "now";
    const publishAt = when === "later" ? (textOf(shot.publishAt) ?? "") : "";
    const assistant = textOf(shot.assistant) || "An assistant";
    pending = true;
    try {
      const account = (await host.accounts()).find((a) => a.id === accountId);
      const target = account ? targetOf(account.target) : null;
      if (!account || !target) throw new ShotRefusal(ACCOUNT_TEXTS.unknownAccount, "not_found");
      if (account.needsReconnect === true) throw new ShotRefusal(ACCOUNT_TEXTS.reconnect, "invalid");
      const form = { caption, when, publishAt } as const;
      const auto = target.photo
        ? await host
            .auto()
            .then((switches) => publishMode(switches, target, { ...target.form.initialValues("", {}, false), when }))
            .then((mode) => mode === "auto")
            .catch(() => false)
        : false;
      const fileName = await host.fileOf(captureId).catch(() => null);
      let timer: ReturnType<typeof setTimeout> | undefined;
      const end = await new Promise<PhotoEnd>((settle) => {
        // Frames may have moved while the account was read: the screenshot's place is taken now.
        const now = host.indexOf(captureId);
        if (now < 0) throw new ShotRefusal(PICTURE_TEXTS.noScreenshot, "not_found");
        const close = host.open({
          index: now,
          fileName,
          assistant: { name: assistant, auto, accountId: account.id, form },
          settle,
        });
        if (close === null) throw new ShotRefusal(SHOT_PUBLISH_TEXTS.publishBusy, "busy");
        timer = setTimeout(close, sheetMs);
      }).finally(() => clearTimeout(timer));
      if (end.kind === "closed") return { published: false };
      const sent = JSON.parse(end.order.request) as { caption?: unknown; publishAt?: unknown };
      const notice = assistantShotNotice(end.order.title, end.order.accountName);
      void host.notify({ tone: "done", ...notice, target: "studio", query: "shots=1" }).catch(() => undefined);
      return {
        published: true,
        handle: end.order.id,
        caption: typeof sent.caption === "string" ? sent.caption : caption,
        ...(typeof sent.publishAt === "string" ? { publishAt: sent.publishAt } : {}),
      };
    } finally {
      pending = false;
    }
  };
}

/** The notice of a photo an assistant had posted. */
export function assistantShotNotice(title: string, account: string): { title: string; body: string } {
  return { title: "Assistant posted screenshot", body: [...`${title} · ${account}`].slice(0, 240).join("") };
}
