// Transcribing the footage from the editor: the button for what is still to do, the language, the
// speech model's download the first time, the progress of the job with Cancel, and what came of it.
import { useEffect, useRef, useState } from "preact/hooks";

import type { VideoDocument } from "../../model/document";
import { models, transcribe } from "../../runtime/os";
import { IMPORT_SUBTITLES } from "./subtitleImport";
import { studioTranscribeGuard, useTranscribeBusy, type TranscribeGuard } from "./transcribeGuard";
import {
  aboutMegabytes,
  chooseLanguage,
  readSupport,
  runTranscription,
  studioTranscriptFiles,
  transcribePlan,
  TRANSCRIBE_TEXTS,
  type Support,
  type TranscribeDeps,
} from "./transcription";

const speechBytes = async () => {
  const status = (await models.status()) as { speech?: { bytes?: unknown; onDisk?: unknown } } | null;
  const bytes = Number(status?.speech?.bytes ?? 0);
  const onDisk = Number(status?.speech?.onDisk ?? 0);
  return Number.isFinite(bytes - onDisk) ? Math.max(0, bytes - onDisk) : 0;
};

export const studioTranscribeDeps: TranscribeDeps = {
  support: () => transcribe.support(),
  modelBytes: speechBytes,
  fetchModel: () => models.fetch("speech"),
  onModelProgress: (handler) => models.onProgress(handler),
  start: (job, file, language) => transcribe.start(job, file, language),
  onProgress: (handler) => transcribe.onProgress(handler),
  cancel: (job) => transcribe.cancel(job),
  cancelModel: () => models.cancel("speech"),
  files: studioTranscriptFiles,
  now: () => Date.now(),
};

type Phase =
  | { kind: "idle" }
  | { kind: "confirm" }
  | { kind: "downloading"; received: number; total: number }
  | { kind: "transcribing"; sourceId: string; doneMs: number; totalMs: number };

export function TranscribePanel({
  doc,
  transcribed,
  saved,
  running,
  importFile,
  deps = studioTranscribeDeps,
  guard = studioTranscribeGuard,
}: {
  doc: VideoDocument;
  /** The sources that have a stored transcript. */
  transcribed: ReadonlySet<string>;
  /** Told after a run saved transcripts, so the captions are read again. */
  saved: () => void;
  /** Told when a run starts and ends (imports wait meanwhile). */
  running: (busy: boolean) => void;
  importFile: () => void;
  deps?: TranscribeDeps;
  /** Shared with an assistant's requests: one run per recording at a time. */
  guard?: TranscribeGuard;
}) {
  const [support, setSupport] = useState<Support | null>(null);
  const [supportAsked, setSupportAsked] = useState(0);
  const [modelSize, setModelSize] = useState(0);
  const [language, setLanguage] = useState<string | null>(null);
  const [phase, setPhase] = useState<Phase>({ kind: "idle" });
  const [notice, setNotice] = useState<string | null>(null);
  const [noSpeech, setNoSpeech] = useState<string | null>(null);
  const current = useRef<{ job: string | null; downloading: boolean }>({ job: null, downloading: false });
  // The document as it is now, for what a run finds at its end.
  const latest = useRef(doc);
  latest.current = doc;
  const held = useTranscribeBusy(guard, doc.recordingId);

  // The support answer once, and again after a permission failure.
  useEffect(() => {
    let live = true;
    void deps
      .support()
      .then(readSupport, () => readSupport({}))
      .then((read) => {
        if (!live) return;
        setSupport(read);
        if (read.permission === "download")
          void deps.modelBytes().then(
            (n) => live && setModelSize(n),
            () => undefined,
          );
      });
    return () => {
      live = false;
    };
  }, [supportAsked]);

  // A job or a download still running when the editor closes is cancelled.
  useEffect(
    () => () => {
      const { job, downloading } = current.current;
      if (job !== null) void deps.cancel(job).catch(() => undefined);
      else if (downloading) void deps.cancelModel().catch(() => undefined);
    },
    [],
  );

  const plan = transcribePlan(doc, transcribed);
  const busy = phase.kind === "downloading" || phase.kind === "transcribing";
  // An assistant's run of this recording holds it: this panel starts none until it ends.
  const elsewhere = held && !busy;

  const run = async (sources: readonly string[]) => {
    const release = guard.claim(doc.recordingId);
    if (release === null) return;
    setNotice(null);
    setNoSpeech(null);
    running(true);
    const outcome = await runTranscription(
      deps,
      () => latest.current,
      sources,
      language,
      {
        downloading: (received, total) => {
          current.current.downloading = true;
          setPhase({ kind: "downloading", received, total });
        },
        transcribing: (_job, sourceId, doneMs, totalMs) => {
          current.current.downloading = false;
          setPhase({ kind: "transcribing", sourceId, doneMs, totalMs });
        },
      },
      current.current,
    ).finally(() => {
      release();
      current.current.downloading = false;
      running(false);
      setPhase({ kind: "idle" });
    });
    if (outcome.transcripts.size > 0) saved();
    if (outcome.kind === "failed") setNotice(outcome.message);
    if (outcome.kind === "permission" || outcome.kind === "failed") setSupportAsked((n) => n + 1);
    if (outcome.kind === "done") {
      setNotice(outcome.notice);
      setNoSpeech(outcome.noSpeech);
      if (support?.permission === "download") setSupportAsked((n) => n + 1);
    }
  };

  const cancel = () => {
    const { job, downloading } = current.current;
    if (job !== null) void deps.cancel(job).catch(() => undefined);
    else if (downloading) void deps.cancelModel().catch(() => undefined);
  };

  if (plan === null) return null;
  const download = support?.permission === "download";
  const sourceName = (id: string) => doc.sources[id]?.name || "the video";
  return (
    <div class="video-transcribe" role="group" aria-label="Transcript">
      {support !== null && support.languages.length > 1 && (
        <select
          aria-label="Language"
          disabled={busy}
          value={chooseLanguage(support, language)}
          onChange={(event) => setLanguage(event.currentTarget.value)}
        >
          {support.languages.map((l) => (
            <option key={l.id} value={l.id}>
              {l.name}
            </option>
          ))}
        </select>
      )}
      {phase.kind === "idle" && (
        <button
          type="button"
          disabled={elsewhere}
          onClick={() => (plan.again ? setPhase({ kind: "confirm" }) : void run(plan.sources))}
        >
          {download ? TRANSCRIBE_TEXTS.download : plan.label}
        </button>
      )}
      {phase.kind === "idle" && download && modelSize > 0 && <span>{aboutMegabytes(modelSize)}</span>}
      {phase.kind === "confirm" && (
        <div role="alertdialog" aria-label={TRANSCRIBE_TEXTS.againQuestion}>
          <p>
            <strong>{TRANSCRIBE_TEXTS.againQuestion}</strong> {TRANSCRIBE_TEXTS.againWarning}
          </p>
          <button type="button" disabled={elsewhere} onClick={() => void run(plan.sources)}>
            {TRANSCRIBE_TEXTS.again}
          </button>
          <button type="button" onClick={() => setPhase({ kind: "idle" })}>
            {TRANSCRIBE_TEXTS.cancel}
          </button>
        </div>
      )}
      {phase.kind === "downloading" && (
        <p role="status">
          {TRANSCRIBE_TEXTS.downloading} {TRANSCRIBE_TEXTS.once}{" "}
          {phase.total > 0 && <progress max={phase.total} value={phase.received} />}
        </p>
      )}
      {phase.kind === "transcribing" && (
        <p role="status">
          {`Transcribing ${sourceName(phase.sourceId)}`}
          {phase.totalMs > 0 && ` ${Math.floor((100 * phase.doneMs) / phase.totalMs)}%`}{" "}
          <progress max={phase.totalMs || 1} value={phase.totalMs > 0 ? phase.doneMs : undefined} />
        </p>
      )}
      {busy && (
        <button type="button" onClick={cancel}>
          {TRANSCRIBE_TEXTS.cancel}
        </button>
      )}
      {notice !== null && <p role="status">{notice}</p>}
      {noSpeech !== null && !busy && (
        <div role="status">
          <p>
            <strong>{noSpeech}</strong> {TRANSCRIBE_TEXTS.noSpeechHint}
          </p>
          <button type="button" disabled={elsewhere} onClick={() => void run(plan.sources)}>
            {TRANSCRIBE_TEXTS.again}
          </button>
          <button type="button" onClick={importFile}>
            {IMPORT_SUBTITLES}
          </button>
        </div>
      )}
    </div>
  );
}
