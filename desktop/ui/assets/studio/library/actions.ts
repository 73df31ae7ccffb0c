// What the library cards do: open, show in the file manager, save a copy, and the removals with their
// questions and failure texts. Home's tile actions already hold saving and showing; they serve here too.
import { revealRecent, saveRecent } from "../../capture/recentActions";
import type { RecentItem } from "../../capture/recents";
import { OPEN_SHOTS_KEY, pictureKey } from "../../library/keys";
import { trashRecording } from "../../library/recordings";
import { deleteScreenshots, setOpenScreenshots, type OpenScreenshot } from "../../library/screenshots";
import { referencedIds, unpin } from "../../library/pins";
import type { LibraryItem } from "../../library/view";
import { kv } from "../../runtime/kv";
import { mediaUrl } from "../../runtime/mediaDirectory";
import { capitalize, words } from "../../runtime/words";

export const TEXTS = {
  pictureMissing: "This picture could not be found.",
  revealGone: "That file is no longer in the captures folder.",
  revealFailed: `${capitalize(words.fileManager)} could not show that file.`,
  recordingFailed: "Could not delete this recording.",
  screenshotFailed: "Could not delete this screenshot.",
  removeFailed: "Could not remove it from the library.",
  goneTitle: "Not in the captures folder",
  goneDetail: "Deleted or moved outside Vestrolux",
  remove: "Remove from library",
} as const;

export interface Question {
  title: string;
  detail: string;
  confirm: string;
}

/** The question asked before a card's removal: a pin that the history lacks is only unpinned. */
export function removalQuestion(item: LibraryItem): Question {
  if (item.kind === "screenshot" && !item.inHistory) {
    return {
      title: `Delete ${item.record.label || "this screenshot"}?`,
      detail: "It is removed from your pinned screenshots. This cannot be undone.",
      confirm: "Delete",
    };
  }
  const fallback = item.kind === "recording" ? "this recording" : "this screenshot";
  return {
    title: `Move “${item.record.label || fallback}” to the ${words.trash}?`,
    detail: `Its file goes with it. You can put it back from the ${words.trash} in ${words.fileManager}.`,
    confirm: `Move to ${words.trash}`,
  };
}

export function asRecent(item: LibraryItem): RecentItem {
  if (item.kind === "recording") {
    return { kind: "recording", id: item.id, label: item.label, at: item.at, durationMs: item.record.durationMs };
  }
  const file = "file" in item.record ? item.record.file : undefined;
  return { kind: "screenshot", id: item.id, label: item.label, at: item.at, ...(file ? { file } : {}) };
}

/** The URL that shows a screenshot: its media file, else the picture kept in the store; null when none. */
export async function screenshotUrl(item: LibraryItem, gone: ReadonlySet<string>): Promise<string | null> {
  const file = "file" in item.record ? item.record.file : undefined;
  if (typeof file === "string" && file !== "") return gone.has(item.id) ? null : mediaUrl(file);
  const key = pictureKey(item.id);
  const stored = (await kv.local.get(key))[key];
  return typeof stored === "string" && stored.startsWith("data:image/") ? stored : null;
}

/**
 * Opens the screenshot as the one open screenshot. The frames open before it are all in the library,
 * edits and all, and open again from there; a frame that has no record of its own there would be
 * lost, so such a frame stays open after it.
 */
export async function openScreenshot(item: LibraryItem, gone: ReadonlySet<string>): Promise<boolean> {
  if (item.kind !== "screenshot") return false;
  const url = await screenshotUrl(item, gone);
  if (url === null) return false;
  const [stored, listed] = await Promise.all([kv.local.get(OPEN_SHOTS_KEY), referencedIds()]);
  const open = stored[OPEN_SHOTS_KEY];
  const unlisted = (Array.isArray(open) ? (open as unknown[]) : []).filter(
    (shot): shot is OpenScreenshot =>
      typeof shot === "object" && shot !== null && !inLibrary(shot as OpenScreenshot, item.id, listed),
  );
  await setOpenScreenshots([
    {
      id: item.id,
      url: typeof item.record.url === "string" ? item.record.url : "",
      label: item.record.label ?? "",
      dataUrl: url,
      filename: item.record.label || "screenshot",
    },
    ...unlisted,
  ]);
  return true;
}

const inLibrary = (shot: OpenScreenshot, opened: string, listed: { history: Set<string>; pinned: Set<string> }) =>
  typeof shot.id === "string" && (shot.id === opened || listed.history.has(shot.id) || listed.pinned.has(shot.id));

/** Shows the file; answers the failure text, or null when it was shown. */
export async function revealItem(item: LibraryItem): Promise<string | null> {
  try {
    return (await revealRecent(asRecent(item))) ? null : TEXTS.revealGone;
  } catch {
    return TEXTS.revealFailed;
  }
}

export const saveItem = (item: LibraryItem) => saveRecent(asRecent(item));

/** Trashes a recording, deletes a screenshot or unpins a pin the history lacks; failures read as the card's text. */
export async function removeItem(item: LibraryItem, gone: boolean): Promise<void> {
  try {
    if (item.kind === "recording") await trashRecording(item.id);
    else if (item.inHistory) await deleteScreenshots([item.id]);
    else await unpin(item.id);
  } catch (failure) {
    const text = gone ? TEXTS.removeFailed : item.kind === "recording" ? TEXTS.recordingFailed : TEXTS.screenshotFailed;
    throw new Error(text, { cause: failure });
  }
}
