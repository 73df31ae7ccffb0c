// Recording thumbnails the studio makes after loading: one recording at a time, each written as a
// file, the list re-read before every write so a recording deleted meanwhile is skipped.
import { listRecordings, patchRecording, type RecordingRecord } from "../../library/recordings";
import { videoThumbnail, writeThumbnail } from "../../library/thumbnails";
import { mediaUrl } from "../../runtime/mediaDirectory";

export const wantsThumbnail = (r: RecordingRecord) =>
  !r.thumbnail && r.pending !== true && (r.thumbnailFailed !== true || (r.thumbnailAttempt ?? 0) < 2);

let running: Promise<number> | null = null;

/** Makes the missing recording thumbnails; a call while one runs shares it. Answers how many were tried. */
export function makeRecordingThumbnails(
  frame: (url: string) => Promise<string | null> = videoThumbnail,
): Promise<number> {
  running ??= (async () => {
    let tried = 0;
    try {
      for (const record of (await listRecordings()).filter(wantsThumbnail)) {
        const picture = await frame(mediaUrl(`${record.id}.mp4`)).catch(() => null);
        const thumbnail = picture ? await writeThumbnail(record.id, picture) : null;
        if (!(await listRecordings()).some((r) => r.id === record.id)) continue;
        await patchRecording(record.id, thumbnail ? { thumbnail } : { thumbnailFailed: true, thumbnailAttempt: 2 });
        tried++;
      }
    } finally {
      running = null;
    }
    return tried;
  })();
  return running;
}
