// What home's recent tiles do besides opening: save a copy, show the file, copy it, move it to the trash.
import { trashRecording } from "../library/recordings";
import { deleteScreenshots } from "../library/screenshots";
import { errorText, isNativeError } from "../runtime/os";
import { copyPictureFile, recordingFile, revealMedia, saveLibraryItem } from "../save/save";
import { words } from "../runtime/words";
import type { RecentItem } from "./recents";

export const notFound = (item: RecentItem) => `“${item.label}” could not be found.`;

export async function saveRecent(item: RecentItem): Promise<void> {
  try {
    await saveLibraryItem(item);
  } catch (failure) {
    throw new Error(`“${item.label}” could not be saved.`, { cause: failure });
  }
}

/** Shows the item's file in the file manager; false when the file is gone. */
export async function revealRecent(item: RecentItem): Promise<boolean> {
  const file = item.kind === "screenshot" ? item.file : await recordingFile(item.id);
  if (!file) return false;
  return (await revealMedia(file)) !== false;
}

export async function copyRecent(item: RecentItem): Promise<void> {
  if (item.kind !== "screenshot" || !item.file) throw new Error(notFound(item));
  await copyPictureFile(item.file, `${item.label}.png`);
}

export const trashQuestion = (item: RecentItem) => ({
  title: `Move “${item.label || (item.kind === "recording" ? "this recording" : "this screenshot")}” to the ${words.trash}?`,
  detail: `Its file goes with it. You can put it back from the ${words.trash} in ${words.fileManager}.`,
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
