// The Captions panel: whether captions show on the video, transcripts made on this computer, subtitle
// files brought in as a source's transcript (picked in the system dialog or dropped on the editor), the
// list of captions with the current one marked and each line correctable, the captions of the edit
// saved as subtitle files or copied as text, and the transcripts deleted.
import { useEffect, useMemo, useRef, useState } from "preact/hooks";

import { COLOR_SOURCE_ID, DEFAULT_CAPTIONS, findClip, type VideoDocument } from "../../model/document";
import { assetUrl } from "../../runtime/mediaDirectory";
import { files, media } from "../../runtime/os";
import { shellOp } from "../../runtime/transport";
import { isSaveCanceled, saveBytes } from "../../save/save";
import { fileUris } from "../imports/dropped";
import { pickedFiles, type PickedFile } from "../imports/picked";
import { SUBTITLES_EVENT, type SubtitleDrop } from "../shell/drops";
import type { Action } from "./actions";
import { timelineCaptions, type SourceWords } from "./captions";
import { studioCaptionsIo } from "../relay/captions";
import { TranscribePanel } from "./TranscribePanel";
import { studioTranscribeGuard, useTranscribeBusy, type TranscribeGuard } from "./transcribeGuard";
import { correctCaption, deleteTranscripts, studioTranscriptFiles, TRANSCRIBE_TEXTS } from "./transcription";
import {
  IMPORT_NOTE,
  IMPORT_SUBTITLES,
  importSubtitles,
  SUBTITLE_FORMATS,
  SUBTITLE_UNREADABLE,
  SUBTITLE_WAIT,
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

/** A subtitle file to import: its name and size, and how its bytes are read. */
interface SubtitleFile {
  name: string;
  bytes: number;
  read: () => Promise<Uint8Array>;
}

const fromPicked = (picked: PickedFile): SubtitleFile => ({
  name: picked.name,
  bytes: picked.bytes,
  read: () => readPicked(picked.path),
});

/**
 * A dropped subtitle file: the `File` itself when the web view gave one, else the file its address names,
 * registered with the core as dropped files are; null when neither can be had.
 */
async function droppedSubtitles({ file, uriList }: SubtitleDrop): Promise<SubtitleFile | null> {
  if (file) return { name: file.name, bytes: file.size, read: async () => new Uint8Array(await file.arrayBuffer()) };
  const uri = fileUris(uriList)[0];
  if (uri === undefined) return null;
  const picked = pickedFiles([await files.dropped(uri).catch(() => null)])[0];
  return picked ? fromPicked(picked) : null;
}

export function CaptionsPanel({
  doc,
  recordingId,
  label,
  transcripts,
  transcriptsChanged,
  dispatch,
  endGesture,
  playhead = 0,
  onSeek,
  guard = studioTranscribeGuard,
  copyText = (text) => shellOp("clipboard:write_text", { text }),
  trash = (names) => media.trash(names),
}: {
  doc: VideoDocument;
  recordingId: string;
  /** The recording's name, for the saved files. */
  label: string;
  transcripts: Readonly<Record<string, SourceWords>>;
  transcriptsChanged: () => void;
  dispatch: (action: Action) => void;
  endGesture: () => void;
  /** The playhead, for marking the caption shown, and a seek for clicking a word. */
  playhead?: number;
  onSeek?: (t: number) => void;
  /** Shared with an assistant's requests, which transcribe too. */
  guard?: TranscribeGuard;
  copyText?: (text: string) => Promise<unknown>;
  /** Moves files of the captures folder to the Trash. */
  trash?: (names: string[]) => Promise<unknown>;
}) {
  const [notice, setNotice] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [transcribing, setTranscribing] = useState(false);
  const [editing, setEditing] = useState<{ startMs: number; text: string } | null>(null);
  const [asking, setAsking] = useState(false);
  // A run of this recording, the panel's own or an assistant's, writes its transcripts meanwhile.
  const held = useTranscribeBusy(guard, recordingId);
  const waiting = transcribing || held;
  const style = doc.captions ?? DEFAULT_CAPTIONS;
  const { captions } = useMemo(() => timelineCaptions(doc, transcripts), [doc, transcripts]);

  const importSubtitleFile = async (file: SubtitleFile) => {
    // Claimed at the moment of importing, not judged from what the panel showed when the file dialog
    // opened: a transcription may have started since. Held while the file is written, so none starts
    // meanwhile, neither here nor from an assistant.
    const release = guard.claim(recordingId);
    if (release === null) return setNotice(SUBTITLE_WAIT);
    setBusy(true);
    const outcome = await importSubtitles(
      {
        files: studioTranscriptFiles,
        read: file.read,
        now: () => Date.now(),
      },
      recordingId,
      file,
      importTarget(doc),
    ).finally(release);
    setBusy(false);
    if (!outcome.ok) return setNotice(outcome.message);
    setNotice(outcome.notice);
    transcriptsChanged();
  };

  const importFile = async () => {
    setNotice(null);
    if (waiting) return setNotice(SUBTITLE_WAIT);
    let picked;
    try {
      picked = pickedFiles(await files.pick("subtitles", false))[0];
    } catch {
      setNotice(SUBTITLE_UNREADABLE);
      return;
    }
    if (picked === undefined) return;
    await importSubtitleFile(fromPicked(picked));
  };

  // Subtitle files dropped on the editor come from the studio's drop handling.
  const dropRef = useRef(importSubtitleFile);
  dropRef.current = importSubtitleFile;
  useEffect(() => {
    const take = (event: Event) => {
      const detail = (event as CustomEvent<SubtitleDrop>).detail;
      setNotice(null);
      void droppedSubtitles(detail).then((file) =>
        file === null ? setNotice(SUBTITLE_UNREADABLE) : dropRef.current(file),
      );
    };
    window.addEventListener(SUBTITLES_EVENT, take);
    return () => window.removeEventListener(SUBTITLES_EVENT, take);
  }, []);

  const saveCorrection = async () => {
    if (editing === null) return;
    const { startMs, text } = editing;
    setEditing(null);
    const failed = await correctCaption(
      {
        read: (name) => studioCaptionsIo.read(name),
        files: studioTranscriptFiles,
      },
      doc,
      startMs,
      text,
    );
    setNotice(failed);
    if (failed === null) transcriptsChanged();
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

  const copy = async () => {
    setNotice(null);
    const copied = await copyText(subtitleText(doc, transcripts, "txt")).then(
      () => true,
      () => false,
    );
    if (!copied) setNotice(TRANSCRIBE_TEXTS.copyFailed);
  };

  const remove = async () => {
    setAsking(false);
    setNotice(null);
    setBusy(true);
    const failed = await deleteTranscripts({ trash }, recordingId, Object.keys(transcripts));
    setBusy(false);
    setNotice(failed);
    if (failed === null) transcriptsChanged();
  };

  const hasWords = Object.values(transcripts).some((t) => t.words.length > 0);
  const hasTranscript = Object.keys(transcripts).length > 0;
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
      <TranscribePanel
        doc={doc}
        transcribed={new Set(Object.keys(transcripts))}
        saved={transcriptsChanged}
        running={setTranscribing}
        importFile={() => void importFile()}
        guard={guard}
      />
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
      <button type="button" disabled={!hasWords} onClick={() => void copy()}>
        {TRANSCRIBE_TEXTS.copy}
      </button>
      {hasTranscript && !asking && (
        <button type="button" disabled={busy || waiting} onClick={() => setAsking(true)}>
          {TRANSCRIBE_TEXTS.remove}
        </button>
      )}
      {hasTranscript && asking && (
        <div role="alertdialog" aria-label={TRANSCRIBE_TEXTS.removeQuestion}>
          <p>
            <strong>{TRANSCRIBE_TEXTS.removeQuestion}</strong>
          </p>
          <button type="button" disabled={busy || waiting} onClick={() => void remove()}>
            {TRANSCRIBE_TEXTS.removeConfirm}
          </button>
          <button type="button" onClick={() => setAsking(false)}>
            {TRANSCRIBE_TEXTS.cancel}
          </button>
        </div>
      )}
      {notice !== null && (
        <p class="video-captions-notice" role="status">
          {notice}
        </p>
      )}
      {captions.length > 0 && (
        <ol class="video-caption-list" aria-label="Caption lines" title={TRANSCRIBE_TEXTS.listNote}>
          {captions.map((caption) => {
            const shown = caption.startMs <= playhead && playhead <= caption.endMs;
            const line = caption.lines.join(" ");
            if (editing !== null && editing.startMs === caption.startMs)
              return (
                <li key={caption.startMs} aria-current={shown ? "true" : undefined}>
                  <input
                    type="text"
                    aria-label={TRANSCRIBE_TEXTS.correct}
                    value={editing.text}
                    ref={(input) => input?.focus()}
                    onInput={(event) => setEditing({ startMs: caption.startMs, text: event.currentTarget.value })}
                    onKeyDown={(event) => {
                      event.stopPropagation();
                      if (event.key === "Enter") void saveCorrection();
                      if (event.key === "Escape") setEditing(null);
                    }}
                  />
                </li>
              );
            return (
              <li key={caption.startMs} aria-current={shown ? "true" : undefined}>
                {caption.words.map((word, i) => (
                  <button key={i} type="button" class="video-caption-word" onClick={() => onSeek?.(word.s)}>
                    {word.w}
                  </button>
                ))}
                <button
                  type="button"
                  aria-label={`${TRANSCRIBE_TEXTS.correct}: ${line}`}
                  title={TRANSCRIBE_TEXTS.correct}
                  disabled={transcribing}
                  onClick={() => setEditing({ startMs: caption.startMs, text: line })}
                >
                  {TRANSCRIBE_TEXTS.correct}
                </button>
              </li>
            );
          })}
        </ol>
      )}
    </section>
  );
}
