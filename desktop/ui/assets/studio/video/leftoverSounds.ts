// Sound files left behind: a voice-over take thrown away, a sound removed and its removal saved. A file
// is kept while any version of the document (the one open, an undo step or a redo step) still names it,
// and while it is young, because a take being written or a sound just added may not be saved yet.
import type { MediaEntry } from "../../runtime/os";

export const LEFTOVER_AGE_MS = 3_600_000;

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/** The file of each sound in these documents: `<recording id>.audio-<fileId, else id>`. */
export function referencedSoundFiles(recordingId: string, documents: readonly unknown[]): Set<string> {
  const names = new Set<string>();
  for (const document of documents) {
    if (!isObject(document) || !Array.isArray(document.audioClips)) continue;
    for (const sound of document.audioClips) {
      if (!isObject(sound)) continue;
      const file = typeof sound.fileId === "string" && sound.fileId !== "" ? sound.fileId : sound.id;
      if (typeof file === "string" && file !== "") names.add(`${recordingId}.audio-${file}`);
    }
  }
  return names;
}

/** The recording's sound files that nothing names and that were last written at least an hour ago. */
export function leftoverSoundFiles(
  recordingId: string,
  entries: readonly Pick<MediaEntry, "name" | "modifiedMs">[],
  referenced: ReadonlySet<string>,
  nowMs: number,
): string[] {
  const prefix = `${recordingId}.audio-`;
  return entries
    .filter(
      (entry) =>
        entry.name.startsWith(prefix) &&
        entry.name.length > prefix.length &&
        !referenced.has(entry.name) &&
        nowMs - entry.modifiedMs >= LEFTOVER_AGE_MS,
    )
    .map((entry) => entry.name);
}

export interface SweepParts {
  list: () => Promise<MediaEntry[]>;
  remove: (names: string[]) => Promise<unknown>;
  now?: () => number;
}

/**
 * Deletes the leftover sound files of a recording; answers their names. `documents` are the open
 * document and every step of its history.
 */
export async function sweepLeftoverSounds(
  recordingId: string,
  documents: readonly unknown[],
  parts: SweepParts,
): Promise<string[]> {
  if (recordingId === "") return [];
  const entries = await parts.list();
  const leftovers = leftoverSoundFiles(
    recordingId,
    Array.isArray(entries) ? entries : [],
    referencedSoundFiles(recordingId, documents),
    (parts.now ?? Date.now)(),
  );
  if (leftovers.length > 0) await parts.remove(leftovers);
  return leftovers;
}
