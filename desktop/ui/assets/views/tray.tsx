// The popup after a capture is kept: a preview, its name, and quick actions on it.
import { Copy, Download, Pause, Pencil, Play, Share2, Trash2, X } from "lucide-preact";
import { useEffect, useRef, useState } from "preact/hooks";

import { folderText } from "../capture/outcomes";
import { PENDING_OUTCOME_KEY, type PendingOutcome } from "../capture/startCapture";
import { formatElapsed } from "../capture/useRecordingStatus";
import { HISTORY_KEY, RECORDINGS_KEY } from "../library/keys";
import { listRecordings, renameRecording, trashRecording } from "../library/recordings";
import { deleteScreenshots, readHistory, renameScreenshot } from "../library/screenshots";
import { kv, type StorageChanges } from "../runtime/kv";
import { mediaUrl } from "../runtime/mediaDirectory";
import { errorText, isNativeError, windows } from "../runtime/os";
import { useTheme } from "../runtime/useTheme";
import { anchorOf, copyMediaFile, copyPictureFile, saveMediaFile, shareMediaFile } from "../save/save";
import { words } from "../runtime/words";
import { startDragging } from "./drag";

export const MARK_MS = 1_500;
export const NO_CAMERA_TITLE = "Screen and audio only — use Edit to export with the camera";

function isPayload(value: unknown): value is PendingOutcome {
  if (typeof value !== "object" || value === null) return false;
  const v = value as Record<string, unknown>;
  return (v.kind === "screenshot" || v.kind === "recording") && typeof v.id === "string";
}

/** Reads the popup's payload and removes it at once, so a second opening finds none. */
export async function takePendingOutcome(): Promise<PendingOutcome | null> {
  const value = (await kv.session.get(PENDING_OUTCOME_KEY))[PENDING_OUTCOME_KEY];
  await kv.session.remove(PENDING_OUTCOME_KEY);
  return isPayload(value) ? value : null;
}

/** The file name of a save or copy: the name (else the label, else the kind's word) and the file's extension. */
export function actionFileName(name: string, payload: PendingOutcome): string {
  const file = payload.kind === "recording" ? payload.mediaName : payload.file;
  const dot = file.lastIndexOf(".");
  const ext = dot > 0 ? file.slice(dot) : payload.kind === "recording" ? ".mp4" : ".png";
  const stem = name.trim() || payload.label || (payload.kind === "recording" ? "Recording" : "Screenshot");
  return `${stem}${ext}`;
}

type Mark = "saved" | "copied" | null;

/** A failed action in words: an unreachable export folder answers only its path. */
export function actionFailureText(failure: unknown): string {
  if (isNativeError(failure) && failure.kind === "folder") return folderText(failure.message, "Nothing was saved.");
  return errorText(failure);
}

function Preview({ payload }: { payload: PendingOutcome }) {
  const video = useRef<HTMLVideoElement>(null);
  const [playing, setPlaying] = useState(false);
  const [position, setPosition] = useState(0);
  if (payload.kind === "screenshot") {
    return (
      <div class="tray-preview">
        {payload.thumbnail ? <img src={payload.thumbnail} alt="" draggable={false} /> : <div class="tray-empty" />}
      </div>
    );
  }
  const duration = formatElapsed(payload.durationMs);
  const toggle = () => {
    const element = video.current;
    if (!element) return;
    if (element.paused) void element.play().catch(() => undefined);
    else element.pause();
  };
  return (
    <div class="tray-preview">
      <video
        ref={video}
        src={`${mediaUrl(payload.mediaName)}#t=0.1`}
        muted
        preload="metadata"
        onPlay={() => setPlaying(true)}
        onPause={() => setPlaying(false)}
        onEnded={() => setPlaying(false)}
        onTimeUpdate={(event) => setPosition(event.currentTarget.currentTime * 1000)}
        onClick={toggle}
      />
      <button type="button" class="tray-play" aria-label={playing ? "Pause" : "Play"} onClick={toggle}>
        {playing ? <Pause size={16} /> : <Play size={16} />}
      </button>
      {payload.hasCamera && (
        <span class="tray-badge left" title={NO_CAMERA_TITLE}>
          No camera
        </span>
      )}
      <span class="tray-badge">{playing ? `${formatElapsed(position)} / ${duration}` : duration}</span>
    </div>
  );
}

export function Tray({ load = takePendingOutcome }: { load?: () => Promise<PendingOutcome | null> }) {
  useTheme();
  const [payload, setPayload] = useState<PendingOutcome | null>(null);
  const [name, setName] = useState("");
  const [mark, setMark] = useState<Mark>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const markTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const showMark = (next: Mark) => {
    setMark(next);
    if (markTimer.current) clearTimeout(markTimer.current);
    markTimer.current = setTimeout(() => setMark(null), MARK_MS);
  };

  useEffect(() => {
    void load()
      .catch(() => null)
      .then((value) => {
        if (!value) {
          void windows.closeSelf().catch(() => undefined);
          return;
        }
        setPayload(value);
        setName(value.label);
        if (value.kind === "screenshot" && value.copied) showMark("copied");
      });
    return () => {
      if (markTimer.current) clearTimeout(markTimer.current);
    };
  }, [load]);

  const closing = useRef(false);
  const close = () => {
    if (closing.current) return;
    closing.current = true;
    void windows.closeSelf().catch(() => undefined);
  };

  // Removed elsewhere (an assistant discarded it, or the library deleted it): nothing is left to act on.
  const kind = payload?.kind;
  const id = payload?.id;
  useEffect(() => {
    if (!kind || !id) return;
    const key = kind === "recording" ? RECORDINGS_KEY : HISTORY_KEY;
    const onStore = (changes: StorageChanges, area: string) => {
      if (area !== "local" || !(key in changes)) return;
      const list = kind === "recording" ? listRecordings() : readHistory();
      void list.then((items) => {
        if (!items.some((item) => item.id === id)) close();
      });
    };
    kv.onChanged.addListener(onStore);
    return () => kv.onChanged.removeListener(onStore);
  }, [kind, id]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") close();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  if (!payload) return <div class="tray" />;
  const recording = payload.kind === "recording";
  const cameraTitle = recording && payload.hasCamera ? NO_CAMERA_TITLE : undefined;

  const rename = async () => {
    const trimmed = name.trim();
    if (trimmed === "" || trimmed === payload.label) {
      if (trimmed === "") setName(payload.label);
      return;
    }
    if (recording) await renameRecording(payload.id, trimmed);
    else await renameScreenshot(payload.id, trimmed);
    setPayload({ ...payload, label: trimmed });
  };

  const act = async (action: () => Promise<void>) => {
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      await action();
    } catch (failure) {
      setError(actionFailureText(failure));
    } finally {
      setBusy(false);
    }
  };

  const fileOf = () => (payload.kind === "recording" ? payload.mediaName : payload.file);
  const edit = () =>
    act(async () => {
      await rename();
      await windows.open("studio", recording ? `id=${encodeURIComponent(payload.id)}` : "shots=1");
      close();
    });
  const save = () =>
    act(async () => {
      await saveMediaFile(fileOf(), actionFileName(name, payload), recording ? "recording" : "screenshot");
      showMark("saved");
    });
  const copy = () =>
    act(async () => {
      if (recording) await copyMediaFile(fileOf(), actionFileName(name, payload));
      else await copyPictureFile(fileOf(), actionFileName(name, payload));
      showMark("copied");
    });
  const shareIt = (button: HTMLElement) =>
    act(async () => {
      await shareMediaFile(fileOf(), actionFileName(name, payload), anchorOf(button));
    });
  const discard = () =>
    act(async () => {
      if (recording) await trashRecording(payload.id);
      else await deleteScreenshots([payload.id]);
      close();
    });

  return (
    <div class="tray select-none" onMouseDown={startDragging}>
      <Preview payload={payload} />
      <div class="tray-body">
        <input
          class="tray-name"
          aria-label={recording ? "Name this recording" : "Name this capture"}
          value={name}
          spellcheck={false}
          onInput={(event) => setName(event.currentTarget.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter") void rename().catch((failure: unknown) => setError(errorText(failure)));
          }}
          onBlur={() => void rename().catch((failure: unknown) => setError(errorText(failure)))}
        />
        <div class="tray-actions">
          <button type="button" class="tray-action primary" disabled={busy} onClick={() => void edit()}>
            <Pencil size={14} aria-hidden="true" />
            Edit
          </button>
          <button type="button" class="tray-action" disabled={busy} title={cameraTitle} onClick={() => void save()}>
            <Download size={14} aria-hidden="true" />
            {mark === "saved" ? "Saved" : "Save"}
          </button>
          <button type="button" class="tray-action" disabled={busy} title={cameraTitle} onClick={() => void copy()}>
            <Copy size={14} aria-hidden="true" />
            {mark === "copied" ? "Copied" : "Copy"}
          </button>
          <button
            type="button"
            class="tray-action"
            disabled={busy}
            title={cameraTitle}
            onClick={(event) => void shareIt(event.currentTarget)}
          >
            <Share2 size={14} aria-hidden="true" />
            Share
          </button>
          <button
            type="button"
            class="tray-action icon push"
            aria-label="Discard"
            title={`Discard — move it to the ${words.trash}`}
            disabled={busy}
            onClick={() => void discard()}
          >
            <Trash2 size={14} aria-hidden="true" />
          </button>
          <button
            type="button"
            class="tray-action icon"
            aria-label="Close"
            title="Close — it stays in your library"
            onClick={close}
          >
            <X size={14} aria-hidden="true" />
          </button>
        </div>
        {error && (
          <p class="tray-error" role="alert" title={error}>
            {error}
          </p>
        )}
      </div>
    </div>
  );
}
