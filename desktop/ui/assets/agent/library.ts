// The library tools: find what the person captured, show it in the studio, rename it, show its file,
// save or copy it, and move it to the Trash once the person agrees.
import { recordingFileName } from "../save/names";
import { input as listInput } from "../../../../common/catalogue/tools/list_library.json";
import { input as renameInput } from "../../../../common/catalogue/tools/rename_item.json";
import { input as revealInput } from "../../../../common/catalogue/tools/reveal_item.json";
import { HISTORY_KEY, PINNED_KEY } from "../library/keys";
import { unpin, type PinnedRecord } from "../library/pins";
import { listRecordings, renameRecording, trashRecording, type RecordingRecord } from "../library/recordings";
import { deleteScreenshots, renameScreenshot, type ScreenshotRecord } from "../library/screenshots";
import { kv } from "../runtime/kv";
import { ai, downloads, isNativeError, media, share } from "../runtime/os";
import { withPieces, type Schema } from "./catalogue";
import { allowedKeys, isPlainObject, type Args } from "./checks";
import { fail } from "./failure";
import type { Job, ToolOutcome } from "./job";
import { EDIT_LIMITS, studioRound } from "./studio";

export const LIBRARY_MESSAGES = {
  notFound: "There is no screenshot or recording with that id. list_library gives the ids.",
  name: "name is 1 to 120 characters, and not only spaces.",
  missing: "That item's file is missing: it was moved or deleted outside Vestrolux.",
  noFile: "That screenshot is kept inside Vestrolux, not as a file, so there is no file to show.",
  notExported: "Vestrolux did not export that file since it started, or it is no longer there.",
  saveCancelled: "The person closed the save panel without saving the copy.",
  saveFailed: "The copy could not be saved. The person can check the export folder in Vestrolux's Settings.",
  trashFailed: "It could not be moved to the Trash, so nothing was removed.",
  copyFailed: "The clipboard did not take it. Try again.",
} as const;

// ---- argument rules, as the catalogue states them ----

interface TextRule {
  min: number;
  max: number;
}

const textRule = (schema: Schema | undefined): TextRule => ({
  min: schema?.minLength ?? 0,
  max: schema?.maxLength ?? Infinity,
});

const LIST = withPieces(listInput).properties ?? {};
const ID_RULE: TextRule = textRule(withPieces(renameInput).properties?.id);
const NAME_RULE: TextRule = textRule(withPieces(renameInput).properties?.name);
const PATH_RULE: TextRule = textRule(withPieces(revealInput).properties?.path);
const LIST_NAME_RULE: TextRule = textRule(LIST.name);
const LIMIT: Schema = LIST.limit ?? {};
const KINDS = (LIST.kind?.enum ?? []) as readonly string[];

/** Length in characters, as the schema counts them. */
const length = (text: string) => [...text].length;
const fits = (text: string, rule: TextRule) => length(text) >= rule.min && length(text) <= rule.max;

/** The arguments of a tool that takes a library item's id and the given other keys. */
export function itemArgs(value: unknown, keys: readonly string[] = []): Args & { id: string } {
  const args = allowedKeys(value, ["id", ...keys]);
  if (typeof args.id !== "string" || !fits(args.id, ID_RULE)) fail("invalid");
  return args as Args & { id: string };
}

// ---- the items ----

export type LibraryItem =
  | { kind: "recording"; id: string; name: string; record: RecordingRecord }
  | {
      kind: "screenshot";
      id: string;
      name: string;
      record: ScreenshotRecord | PinnedRecord;
      inHistory: boolean;
      pinned: boolean;
    };

async function screenshotLists(): Promise<{ history: ScreenshotRecord[]; pinned: PinnedRecord[] }> {
  const stored = await kv.local.get([HISTORY_KEY, PINNED_KEY]);
  const list = <T>(value: unknown) =>
    (Array.isArray(value) ? value : []).filter(
      (r: unknown): r is T => isPlainObject(r) && typeof r.id === "string" && r.id !== "",
    );
  return { history: list<ScreenshotRecord>(stored[HISTORY_KEY]), pinned: list<PinnedRecord>(stored[PINNED_KEY]) };
}

const recordingName = (record: RecordingRecord) => record.label || "Recording";
const screenshotName = (record: { label?: string }) => record.label || "Screenshot";

/** The item with that id: a finished recording, else a pinned screenshot, else one of the history. */
export async function findItem(id: string): Promise<LibraryItem | null> {
  const record = (await listRecordings()).find((r) => r.id === id && r.pending !== true);
  if (record) return { kind: "recording", id, name: recordingName(record), record };
  const { history, pinned } = await screenshotLists();
  const pin = pinned.find((r) => r.id === id);
  const kept = history.find((r) => r.id === id);
  const shot = pin ?? kept;
  if (!shot) return null;
  return { kind: "screenshot", id, name: screenshotName(shot), record: shot, inHistory: !!kept, pinned: !!pin };
}

const needItem = async (id: string) => (await findItem(id)) ?? fail("not_found", LIBRARY_MESSAGES.notFound);

/** The item's file in the captures folder: a screenshot's own, a recording's video; null when there is none. */
export async function mediaFileOf(item: LibraryItem): Promise<string | null> {
  if (item.kind === "screenshot") {
    const file = (item.record as ScreenshotRecord).file;
    return typeof file === "string" && file !== "" ? file : null;
  }
  const mp4 = `${item.id}.mp4`;
  const webm = `${item.id}.webm`;
  const found = async (name: string) => (await media.stat(name).catch(() => null)) !== null;
  if (!(await found(mp4)) && (await found(webm))) return webm;
  return mp4;
}

// ---- list_library ----

const two = (value: number) => String(value).padStart(2, "0");

/** Local time with seconds and the zone's offset, such as 2026-03-01T09:05:03+02:00. */
export function localTime(ms: number): string {
  const at = new Date(ms);
  const offset = -at.getTimezoneOffset();
  const sign = offset >= 0 ? "+" : "-";
  const zone = `${sign}${two(Math.floor(Math.abs(offset) / 60))}:${two(Math.abs(offset) % 60)}`;
  const date = `${String(at.getFullYear()).padStart(4, "0")}-${two(at.getMonth() + 1)}-${two(at.getDate())}`;
  return `${date}T${two(at.getHours())}:${two(at.getMinutes())}:${two(at.getSeconds())}${zone}`;
}

interface Listed {
  id: string;
  kind: "recording" | "screenshot";
  name: string;
  at?: number;
  durationMs?: number;
}

const knownTime = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value) && value > 0;

export async function listLibrary(job: Job): Promise<ToolOutcome> {
  const args = allowedKeys(job.args, Object.keys(LIST));
  if (args.kind !== undefined && !KINDS.includes(args.kind as string)) fail("invalid");
  if (args.name !== undefined) {
    if (typeof args.name !== "string" || !fits(args.name, LIST_NAME_RULE) || args.name.trim() === "") fail("invalid");
  }
  const limit = args.limit ?? (typeof LIMIT.default === "number" ? LIMIT.default : 50);
  if (
    !Number.isInteger(limit) ||
    (limit as number) < (LIMIT.minimum ?? 1) ||
    (limit as number) > (LIMIT.maximum ?? 200)
  ) {
    fail("invalid");
  }

  const items: Listed[] = [];
  if (args.kind !== "screenshot") {
    for (const r of await listRecordings()) {
      if (r.pending === true || r.id === "") continue;
      items.push({
        id: r.id,
        kind: "recording",
        name: recordingName(r),
        ...(knownTime(r.createdAt) ? { at: r.createdAt } : {}),
        ...(typeof r.durationMs === "number" && r.durationMs > 0 ? { durationMs: r.durationMs } : {}),
      });
    }
  }
  if (args.kind !== "recording") {
    const { history, pinned } = await screenshotLists();
    const seen = new Set<string>();
    for (const shot of [...pinned, ...[...history].reverse()]) {
      if (seen.has(shot.id)) continue;
      seen.add(shot.id);
      const at = shot.capturedAt;
      items.push({ id: shot.id, kind: "screenshot", name: screenshotName(shot), ...(knownTime(at) ? { at } : {}) });
    }
  }
  const wanted = typeof args.name === "string" ? args.name.trim().toLowerCase() : null;
  const matching = wanted === null ? items : items.filter((item) => item.name.toLowerCase().includes(wanted));
  const timed = matching.filter((item) => item.at !== undefined).sort((a, b) => (b.at as number) - (a.at as number));
  const untimed = matching.filter((item) => item.at === undefined);
  const ordered = [...timed, ...untimed];
  const shown = ordered.slice(0, limit as number).map((item) => ({
    id: item.id,
    kind: item.kind,
    name: item.name,
    ...(item.at !== undefined ? { created: localTime(item.at) } : {}),
    ...(item.durationMs !== undefined ? { duration_ms: Math.round(item.durationMs) } : {}),
  }));
  return { result: { items: shown, more: ordered.length - shown.length } };
}

// ---- open_item, rename_item ----

export async function openItem(job: Job): Promise<ToolOutcome> {
  const { id } = itemArgs(job.args);
  const item = await needItem(id);
  if (item.kind === "recording") {
    await studioRound(job, { recordingId: id }, { limits: EDIT_LIMITS });
  } else {
    await studioRound(job, { shot: { kind: "frames", open: [id], active: id } }, { limits: EDIT_LIMITS, opens: [id] });
  }
  return { result: { id, kind: item.kind } };
}

export async function renameItem(job: Job): Promise<ToolOutcome> {
  const args = itemArgs(job.args, ["name"]);
  if (typeof args.name !== "string") fail("invalid");
  const name = args.name.trim();
  if (!fits(name, NAME_RULE) || name === "") fail("invalid", LIBRARY_MESSAGES.name);
  const item = await needItem(args.id);
  const renamed =
    item.kind === "recording" ? await renameRecording(args.id, name) : await renameScreenshot(args.id, name);
  if (!renamed) fail("not_found", LIBRARY_MESSAGES.notFound);
  return { result: { id: args.id, name } };
}

// ---- reveal_item, save_item_copy, copy_to_clipboard ----

export async function revealItem(job: Job): Promise<ToolOutcome> {
  const args = allowedKeys(job.args, ["id", "path"]);
  if (Object.keys(args).length !== 1) fail("invalid");
  if (args.path !== undefined) {
    if (typeof args.path !== "string" || !fits(args.path, PATH_RULE)) fail("invalid");
    const shown = await downloads.reveal(args.path).catch(() => false);
    if (shown === false) fail("not_found", LIBRARY_MESSAGES.notExported);
    return { result: { path: args.path } };
  }
  const { id } = itemArgs(args);
  const file = await mediaFileOf(await needItem(id));
  if (file === null) fail("failed", LIBRARY_MESSAGES.noFile);
  const path = await media.locate(file).catch(() => null);
  if (typeof path !== "string" || path === "") fail("not_found", LIBRARY_MESSAGES.missing);
  const shown = await media.reveal(file).catch(() => false);
  if (shown === false) fail("not_found", LIBRARY_MESSAGES.missing);
  return { result: { id, path } };
}

/** A PNG file name for a screenshot kept only as data. */
export function pngName(label: string): string {
  if (/^[A-Za-z0-9][A-Za-z0-9 ._-]{0,59}$/.test(label) && !label.endsWith(".")) return `${label}.png`;
  const stem = (label || "screenshot")
    .replace(/[^A-Za-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "")
    .slice(0, 60)
    .toLowerCase();
  return `${stem || "screenshot"}.png`;
}

const extensionOf = (file: string) => {
  const dot = file.lastIndexOf(".");
  return dot > 0 ? file.slice(dot) : "";
};

const isCancel = (failure: unknown) => isNativeError(failure) && failure.kind === "cancelled";

async function storedPicture(id: string): Promise<Blob | null> {
  const key = `vestrolux_picture:${id}`;
  const picture = (await kv.local.get(key))[key];
  if (typeof picture !== "string" || !picture.startsWith("data:")) return null;
  return (await fetch(picture)).blob();
}

export async function saveItemCopy(job: Job): Promise<ToolOutcome> {
  const args = itemArgs(job.args, ["save_to"]);
  if (args.save_to !== undefined && typeof args.save_to !== "string") fail("invalid");
  const item = await needItem(args.id);
  const file = await mediaFileOf(item);
  let path: unknown;
  try {
    if (item.kind === "recording") {
      path = await downloads.saveMedia(
        file as string,
        recordingFileName(item.record.label ?? "", file as string),
        "recording",
      );
    } else if (file !== null) {
      path = await downloads.saveMedia(file, `${item.record.label || "Screenshot"}${extensionOf(file)}`, "screenshot");
    } else {
      const picture = (await storedPicture(item.id)) ?? fail("not_found", LIBRARY_MESSAGES.missing);
      path = await downloads.save(pngName(item.record.label), picture, false, "saved-screenshot");
    }
  } catch (failure) {
    if (isCancel(failure)) fail("failed", LIBRARY_MESSAGES.saveCancelled);
    if (failure instanceof Error && failure.name === "ToolFailure") throw failure;
    const located = file === null ? null : await media.locate(file).catch(() => null);
    if (file !== null && (typeof located !== "string" || located === "")) fail("not_found", LIBRARY_MESSAGES.missing);
    fail("failed", LIBRARY_MESSAGES.saveFailed);
  }
  if (path === null || path === undefined) fail("failed", LIBRARY_MESSAGES.saveCancelled);
  if (typeof path !== "string" || path === "") fail("failed", LIBRARY_MESSAGES.saveFailed);
  const result: Record<string, unknown> = { id: item.id, path };
  if (args.save_to !== undefined) {
    const fileName = path.slice(path.lastIndexOf("/") + 1);
    const saved = await ai.saveCopy(job.id, path, fileName, true);
    if (typeof saved === "string") result.savedTo = saved;
  }
  return { result };
}

export async function copyToClipboard(job: Job): Promise<ToolOutcome> {
  const { id } = itemArgs(job.args);
  const item = await needItem(id);
  const file = await mediaFileOf(item);
  try {
    if (item.kind === "recording") await share.copyMedia(file as string, `${item.name}${extensionOf(file as string)}`);
    else if (file !== null) await share.copyPicture(file, `${item.name}.png`);
    else {
      const picture = (await storedPicture(id)) ?? fail("not_found", LIBRARY_MESSAGES.missing);
      await navigator.clipboard.write([new ClipboardItem({ [picture.type || "image/png"]: picture })]);
    }
  } catch (failure) {
    if (failure instanceof Error && failure.name === "ToolFailure") throw failure;
    const located = file === null ? null : await media.locate(file).catch(() => null);
    if (file !== null && (typeof located !== "string" || located === "")) fail("not_found", LIBRARY_MESSAGES.missing);
    fail("failed", LIBRARY_MESSAGES.copyFailed);
  }
  return { result: { id, kind: item.kind } };
}

// ---- trash_item ----

export async function trashItem(job: Job): Promise<ToolOutcome> {
  const { id } = itemArgs(job.args);
  const item = await needItem(id);
  const pinnedOnly = item.kind === "screenshot" && item.pinned && !item.inHistory;
  const agreed = await ai.confirmTrash(job.id, item.name, item.kind, pinnedOnly).catch(() => false);
  if (agreed !== true) return { result: { id, trashed: false } };
  try {
    if (item.kind === "recording") await trashRecording(id);
    else {
      if (item.inHistory) await deleteScreenshots([id]);
      if (item.pinned) await unpin(id);
    }
  } catch {
    fail("failed", LIBRARY_MESSAGES.trashFailed);
  }
  return { result: { id, trashed: true } };
}
