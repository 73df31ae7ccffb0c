// What home's recent tiles do besides opening: save a copy, show the file, copy it, move it to the trash.
import { trashRecording } from "../library/recordings";
import { deleteScreenshots } from "../library/screenshots";
import { recordingFileName } from "../save/names";
import { downloads, errorText, isNativeError, media, share } from "../runtime/os";
import { words } from "../runtime/words";
import type { RecentItem } from "./recents";

async function exists(name: string): Promise<boolean> {
  try {
    return (await media.stat(name)) != null;
  } catch {
    return false;
  }
}

/** The media file of an item: a recording's MP4, else its WebM when only that exists. */
async function fileOf(item: RecentItem): Promise<string | null> {
  if (item.kind === "screenshot") return item.file ?? null;
  const mp4 = `${item.id}.mp4`;
  if (await exists(mp4)) return mp4;
  const webm = `${item.id}.webm`;
  return (await exists(webm)) ? webm : mp4;
}

export const notFound = (item: RecentItem) => `“${item.label}” could not be found.`;

export async function saveRecent(item: RecentItem): Promise<void> {
  try {
    const file = await fileOf(item);
    if (!file) throw new Error(notFound(item));
    if (item.kind === "recording") {
      await downloads.saveMedia(file, recordingFileName(item.label, file), "recording");
    } else {
      const dot = file.lastIndexOf(".");
      await downloads.saveMedia(
        file,
        `${item.label || "Screenshot"}${dot > 0 ? file.slice(dot) : ".png"}`,
        "screenshot",
      );
    }
  } catch (failure) {
    throw new Error(`“${item.label}” could not be saved.`, { cause: failure });
  }
}

/** Shows the item's file in the file manager; false when the file is gone. */
export async function revealRecent(item: RecentItem): Promise<boolean> {
  const file = await fileOf(item);
  if (!file) return false;
  return (await media.reveal(file)) !== false;
}

export async function copyRecent(item: RecentItem): Promise<void> {
  if (item.kind !== "screenshot" || !item.file) throw new Error(notFound(item));
  await share.copyPicture(item.file, `${item.label}.png`);
}

export const trashQuestion = (item: RecentItem) => ({
  title: `Move “${item.label || (item.kind === "recording" ? "this recording" : "this screenshot")}” to the ${words.trash}?`,
  detail: `Its file goes with it. You can put it back from the ${words.trash} in File Explorer.`,
  confirm: `Move to ${words.trash}`,
});

export async function trashRecent(item: RecentItem): Promise<void> {
  try {
    if (item.kind === "recording") await trashRecording(item.id);
    else await deleteScreenshots([item.id]);
  } catch (failure) {
    if (isNativeError(failure)) throw new Error(errorText(failure), { cause: failure });
    throw new Error(`“${item.label}” could not be moved to the ${words.trash}.`, { cause: failure });
  }
}
