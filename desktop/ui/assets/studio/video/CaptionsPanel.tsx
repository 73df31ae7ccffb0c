// The Captions panel: whether captions show on the video, subtitle files brought in as a source's
// transcript (picked in the system dialog), and the captions of the edit saved as subtitle files.
import { useState } from "preact/hooks";

import { COLOR_SOURCE_ID, DEFAULT_CAPTIONS, findClip, type VideoDocument } from "../../model/document";
import { assetUrl } from "../../runtime/mediaDirectory";
import { files, media } from "../../runtime/os";
import { isSaveCanceled, saveBytes } from "../../save/save";
import { pickedFiles } from "../imports/picked";
import type { Action } from "./actions";
import type { SourceWords } from "./captions";
import {
  IMPORT_NOTE,
  IMPORT_SUBTITLES,
  importSubtitles,
  SUBTITLE_FORMATS,
  SUBTITLE_UNREADABLE,
  subtitleText,
  type SubtitleSource,
} from "./subtitleImport";

export const CAPTIONS_TITLE = "A transcript of what's said, captions and subtitles";
export const SHOW_CAPTIONS = "Show captions on the video";

/** The footage an imported file belongs to: the selected clip's source, else the recording. */
export function importTarget(doc: Pick<VideoDocument, "lanes" | "sources" | "recordingId" | "selectedClipId">) {
  const selected = doc.selectedClipId ? findClip(doc.lanes, doc.selectedClipId) : null;
  const id = selected !== null && selected.clip.sourceId !== COLOR_SOURCE_ID ? selected.clip.sourceId : doc.recordingId;
  const source = doc.sources[id];
  return { id, name: source?.name ?? "", durationMs: source?.durationMs ?? 0 } satisfies SubtitleSource;
}

async function readPicked(path: string): Promise<Uint8Array> {
  const answer = await fetch(assetUrl(path));
  if (!answer.ok) throw new Error(SUBTITLE_UNREADABLE);
  return new Uint8Array(await answer.arrayBuffer());
}

export function CaptionsPanel({
  doc,
  recordingId,
  label,
  transcripts,
  transcriptsChanged,
  dispatch,
  endGesture,
}: {
  doc: VideoDocument;
  recordingId: string;
  /** The recording's name, for the saved files. */
  label: string;
  transcripts: Readonly<Record<string, SourceWords>>;
  transcriptsChanged: () => void;
  dispatch: (action: Action) => void;
  endGesture: () => void;
}) {
  const [notice, setNotice] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const style = doc.captions ?? DEFAULT_CAPTIONS;

  const importFile = async () => {
    setNotice(null);
    let picked;
    try {
      picked = pickedFiles(await files.pick("subtitles", false))[0];
    } catch {
      setNotice(SUBTITLE_UNREADABLE);
      return;
    }
    if (picked === undefined) return;
    setBusy(true);
    const outcome = await importSubtitles(
      {
        files: { write: (name, mode, body) => media.write(name, mode, body), trash: (names) => media.trash(names) },
        read: () => readPicked(picked.path),
        now: () => Date.now(),
      },
      recordingId,
      picked,
      importTarget(doc),
    );
    setBusy(false);
    if (!outcome.ok) return setNotice(outcome.message);
    setNotice(outcome.notice);
    transcriptsChanged();
  };

  const save = async (format: keyof typeof SUBTITLE_FORMATS) => {
    const text = subtitleText(doc, transcripts, format);
    const name = `${label.trim() === "" ? recordingId : label.trim()}.${SUBTITLE_FORMATS[format].extension}`;
    try {
      await saveBytes(name, new TextEncoder().encode(text));
    } catch (failure) {
      if (!isSaveCanceled(failure)) setNotice(failure instanceof Error ? failure.message : String(failure));
    }
  };

  const hasWords = Object.values(transcripts).some((t) => t.words.length > 0);
  return (
    <section class="video-captions" aria-label="Captions" title={CAPTIONS_TITLE}>
      <label>
        <input
          type="checkbox"
          checked={style.enabled}
          onChange={(event) => {
            dispatch({ type: "SET_CAPTIONS", changes: { enabled: event.currentTarget.checked } });
            endGesture();
          }}
        />
        {SHOW_CAPTIONS}
      </label>
      <button type="button" title={IMPORT_NOTE} disabled={busy} onClick={() => void importFile()}>
        {IMPORT_SUBTITLES}
      </button>
      {(Object.keys(SUBTITLE_FORMATS) as (keyof typeof SUBTITLE_FORMATS)[]).map((format) => (
        <button
          key={format}
          type="button"
          title={SUBTITLE_FORMATS[format].hint}
          aria-label={`Save ${SUBTITLE_FORMATS[format].label}`}
          disabled={!hasWords}
          onClick={() => void save(format)}
        >
          {`Save ${SUBTITLE_FORMATS[format].label}`}
        </button>
      ))}
      {notice !== null && (
        <p class="video-captions-notice" role="status">
          {notice}
        </p>
      )}
    </section>
  );
}
