// The video editor: opens a recording, keeps its document and undo history, plays it in the two-slot
// preview, shows it on the timeline, answers the editor's keys, and saves every change.
import "./video.css";

import { useCallback, useMemo, useRef, useState } from "preact/hooks";

import { LogLevel, writeLog } from "../../runtime/log";
import { mediaUrl } from "../../runtime/mediaDirectory";
import { media } from "../../runtime/os";
import { recordingSourceUrl } from "./core";
import { useRecordingProject } from "./project";
import {
  deleteSelection,
  reduce,
  SPLIT_MESSAGE_MS,
  speedLabel,
  splitAtPlayhead,
  splitTitle,
  stepClipSpeed,
  type ReduceNotes,
} from "./index";
import { findClip, timelineEnd, type Ms } from "../../model/document";
import { openSettings } from "../../views/settings/section";
import { ExportPanel } from "../export/ExportPanel";
import type { ExportProject } from "../export/controller";
import { Uploads } from "../../publish/Uploads";
import { uploadRefusal } from "../../publishing-accounts/live";
import { PlayerStage, type TwoSlotPlayer } from "./Player";
import { ComposedStage } from "./Stage";
import { CaptionsPanel } from "./CaptionsPanel";
import { ZoomsPanel } from "./ZoomsPanel";
import { AddPanel } from "./AddPanel";
import { ProjectPanel } from "./ProjectPanel";
import { StylePanel } from "./StylePanel";
import { TransitionGallery } from "./TransitionGallery";
import { ClearHistory } from "./ClearHistory";
import { SoundPanel } from "./SoundPanel";
import { SoundPreview } from "./SoundPreview";
import { PointerPanel } from "./PointerPanel";
import { documentCompositor } from "./exportCompositor";
import { Timeline } from "./Timeline";
import { RECORD_VOICE_OVER, VoiceOverBar } from "./VoiceOverBar";
import { SHORTCUTS } from "./videoKeys";
import { useEditorKeys } from "./editorKeys";
import type { HeldTool } from "./markTools";
import { useAgentHistory, useAssistantRelay } from "./assistantRelay";
import { useCaptionsFlow } from "./captionsFlow";
import { useVoiceOverWiring } from "./voiceOverWiring";

export { NO_RECORDING, NOT_OPENED } from "./project";

const formatTime = (ms: Ms) => {
  const total = Math.max(0, ms) / 1000;
  const minutes = Math.floor(total / 60);
  const seconds = total - minutes * 60;
  return `${minutes}:${seconds.toFixed(2).padStart(5, "0")}`;
};

export function VideoEditor({ recordingId }: { recordingId: string }) {
  const probe = useRef<HTMLVideoElement>(null);
  const { phase, history, send, doc, docRef, dispatch, endGesture, openingMade, saver } = useRecordingProject(
    recordingId,
    probe,
  );
  const [playhead, setPlayhead] = useState<Ms>(0);
  const [playing, setPlaying] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const [shortcutsOpen, setShortcutsOpen] = useState(false);
  const [theatre, setTheatre] = useState(false);
  // The mark tool, picked up with its letter or the Add panel: a drag on the stage draws its mark.
  const [tool, setTool] = useState<HeldTool | null>(null);
  const player = useRef<TwoSlotPlayer | null>(null);
  const playheadRef = useRef(playhead);
  playheadRef.current = playhead;

  const say = useCallback((text: string) => {
    setMessage(text);
    setTimeout(() => setMessage((now) => (now === text ? null : now)), SPLIT_MESSAGE_MS);
  }, []);

  const urlOf = useMemo(() => {
    if (phase.kind !== "open") return null;
    return (sourceId: string) => recordingSourceUrl(recordingId, phase.videoName, sourceId, mediaUrl);
  }, [phase]);

  const seek = useCallback((t: Ms) => {
    const end = timelineEnd(docRef.current);
    const clamped = Math.min(Math.max(0, t), end);
    setPlayhead(clamped);
    playheadRef.current = clamped;
    if (player.current?.playing) player.current.pause();
    void player.current?.seek(clamped);
  }, []);

  const togglePlay = useCallback(() => {
    const p = player.current;
    if (!p) return;
    if (p.playing) p.pause();
    else p.play(playheadRef.current);
  }, []);

  const split = useCallback(() => {
    const command = splitAtPlayhead(docRef.current, playheadRef.current);
    if (command.message) say(command.message);
    if (command.action) {
      dispatch(command.action);
      endGesture();
    }
  }, []);

  const removeSelection = useCallback(() => {
    const action = deleteSelection(docRef.current);
    if (action) {
      dispatch(action);
      endGesture();
    }
  }, []);

  const changeSpeed = useCallback((direction: -1 | 1) => {
    const action = stepClipSpeed(docRef.current, direction);
    if (!action) return;
    // The reducer refuses a speed that would leave the clip under 200 ms; the person is told why.
    const notes: ReduceNotes = {};
    reduce(docRef.current, action, notes);
    if (notes.refused) return say(notes.refused);
    dispatch(action);
    endGesture();
  }, []);

  // The editor's keys (not while typing in a field): what each does is decided in `keyOutcome`.
  useEditorKeys(
    phase.kind === "open",
    () => ({ doc: docRef.current, playhead: playheadRef.current }),
    { shortcutsOpen, theatre, tool },
    {
      seek,
      edit: (action) => {
        dispatch(action);
        endGesture();
      },
      select: dispatch,
      history: (way) => send({ kind: way }),
      togglePlay,
      split,
      changeSpeed,
      removeSelection,
      openSettings: () => void openSettings(),
      view: (change) => {
        if (change.shortcutsOpen !== undefined) setShortcutsOpen(change.shortcutsOpen);
        if (change.theatre !== undefined) setTheatre(change.theatre);
        if (change.tool !== undefined) setTool(change.tool);
      },
      toggleTheatre: () => setTheatre((on) => !on),
    },
  );

  const { historyRef, agentSend, save } = useAgentHistory(history, send, saver);
  const { heard, laid, transcriptsChanged } = useCaptionsFlow(phase.kind === "open", recordingId, doc);
  const exportProject = useRef<ExportProject>({ doc, recordingId, label: "", videoName: "", playhead: 0 });
  const takes = useVoiceOverWiring({
    recordingId,
    player,
    playhead: playheadRef,
    docRef,
    history: historyRef,
    agentSend,
    seek,
    exportRuns: () => exports.running(),
    save,
  });
  const { exports, panelPublish } = useAssistantRelay({
    recordingId,
    // An edit of an assistant's landing before what opening makes from the side file would make their
    // undo take out the generated zooms and sounds instead.
    ready: phase.kind === "open" && doc.durationMs > 0 && openingMade,
    record: phase.kind === "open" ? phase.record : undefined,
    historyRef,
    agentSend,
    save,
    recordingUrl: () => urlOf?.(recordingId) ?? null,
    transcriptsChanged,
    voiceOver: takes.agentVoice,
    exportProject: () => exportProject.current,
  });
  const voice = takes.voice;

  if (phase.kind === "failed") {
    return (
      <section class="video-editor video-editor-failed" aria-label="Video editor">
        <p role="alert">{phase.text}</p>
      </section>
    );
  }
  if (phase.kind === "opening" || urlOf === null) {
    return <section class="video-editor" aria-label="Video editor" aria-busy="true" />;
  }

  const tellMetadata = (video: HTMLVideoElement) => {
    // A take straight from a recorder may not know its length: the library's record does.
    const durationMs = Number.isFinite(video.duration)
      ? Math.round(video.duration * 1000)
      : (phase.record?.durationMs ?? 0);
    send({ kind: "metadata", durationMs, width: video.videoWidth, height: video.videoHeight });
  };
  const frameChanged = (video: HTMLVideoElement) =>
    video.videoWidth > 0 &&
    video.videoHeight > 0 &&
    (video.videoWidth !== docRef.current.frameWidth || video.videoHeight !== docRef.current.frameHeight);

  const selected = doc.selectedClipId ? findClip(doc.lanes, doc.selectedClipId) : null;
  return (
    <section class={theatre ? "video-editor video-theatre" : "video-editor"} aria-label="Video editor">
      <div class="video-work">
        <div class="video-main">
          <PlayerStage
            doc={doc}
            urlOf={urlOf}
            playhead={playhead}
            onReady={(made) => {
              player.current = made;
              if (made) void made.seek(playheadRef.current);
            }}
            events={{
              time: (t) => {
                playheadRef.current = t;
                setPlayhead(t);
              },
              playing: setPlaying,
              // Only reaching the out point keeps a take: a pause of its own (keep, discard) must not.
              ended: () => voice.current?.playbackEnded(),
              // A cut's hand-over while playing is logged: joined clips must never cause one.
              switched: (slot, atCut) => {
                if (atCut) writeLog(LogLevel.Info, `video preview: slot switch to ${slot}`);
              },
            }}
          />
          <ComposedStage
            doc={doc}
            playhead={playhead}
            playing={playing}
            captions={laid.captions}
            captionsRtl={laid.rtl}
            cursorEmbedded={phase.record?.capture?.cursorEmbedded === false ? false : undefined}
            dispatch={dispatch}
            endGesture={endGesture}
            tool={tool}
          />
          <video
            ref={probe}
            class="video-probe"
            src={urlOf(recordingId) ?? undefined}
            crossOrigin="anonymous"
            preload="auto"
            muted
            aria-hidden="true"
            onLoadedMetadata={(event) => tellMetadata(event.currentTarget)}
            // This WebKit may know the length before the frame size (0 × 0 at loadedmetadata): the size
            // follows with the first frame, and the stage is measured by it.
            onResize={(event) => frameChanged(event.currentTarget) && tellMetadata(event.currentTarget)}
            onLoadedData={(event) => frameChanged(event.currentTarget) && tellMetadata(event.currentTarget)}
          />
          <div class="video-toolbar" role="toolbar" aria-label="Playback">
            <button type="button" onClick={togglePlay}>
              {playing ? "Pause" : "Play"}
            </button>
            <span class="video-time" aria-label="Playhead">
              {formatTime(playhead)} / {formatTime(timelineEnd(doc))}
            </span>
            <button type="button" title={splitTitle(doc)} aria-label={splitTitle(doc)} onClick={split}>
              Split
            </button>
            <button type="button" disabled={history.past.length === 0} onClick={() => send({ kind: "undo" })}>
              Undo
            </button>
            <button type="button" disabled={history.future.length === 0} onClick={() => send({ kind: "redo" })}>
              Redo
            </button>
            {selected && (
              <span class="video-speed" aria-label="Clip speed">
                {speedLabel(selected.clip.speed ?? 1)}
              </span>
            )}
            <button type="button" title={`${RECORD_VOICE_OVER} (Alt+Shift+A)`} onClick={() => voice.current?.open()}>
              {RECORD_VOICE_OVER}
            </button>
            <ClearHistory history={history} clear={() => send({ kind: "clearHistory" })} />
            <button type="button" title="Keyboard shortcuts (?)" onClick={() => setShortcutsOpen(true)}>
              Shortcuts
            </button>
            <ExportPanel
              {...(exportProject.current = {
                doc,
                recordingId,
                label: phase.record?.label ?? "",
                videoName: phase.videoName,
                playhead,
                compositor: documentCompositor(doc, laid.captions, laid.rtl, {
                  cursorEmbedded: phase.record?.capture?.cursorEmbedded === false ? false : undefined,
                }),
              })}
              controller={exports}
              agentPublish={panelPublish}
            />
            <Uploads refusal={uploadRefusal} />
          </div>
          <VoiceOverBar host={takes.host} onReady={(control) => (voice.current = control)} />
          <SoundPreview
            doc={doc}
            playhead={playhead}
            playing={playing}
            silenced={takes.takeSilences}
            urlOf={mediaUrl}
          />
          {message !== null && (
            <p class="video-message" role="status">
              {message}
            </p>
          )}
        </div>
        <aside class="video-panels" aria-label="Edit panels">
          <AddPanel
            doc={doc}
            playhead={playhead}
            dispatch={dispatch}
            endGesture={endGesture}
            say={say}
            tool={tool}
            holdTool={setTool}
          />
          <ProjectPanel doc={doc} dispatch={dispatch} endGesture={endGesture} />
          <TransitionGallery doc={doc} dispatch={dispatch} endGesture={endGesture} />
          <StylePanel doc={doc} dispatch={dispatch} endGesture={endGesture} />
          <ZoomsPanel doc={doc} dispatch={dispatch} endGesture={endGesture} />
          <PointerPanel
            doc={doc}
            cursorEmbedded={phase.record?.capture?.cursorEmbedded === false ? false : undefined}
            dispatch={dispatch}
            endGesture={endGesture}
          />
          <SoundPanel
            doc={doc}
            recordingUrl={urlOf(recordingId)}
            dispatch={dispatch}
            endGesture={endGesture}
            recordAgain={(sound) => voice.current?.recordAgain(sound)}
          />
          <CaptionsPanel
            doc={doc}
            recordingId={recordingId}
            label={phase.record?.label ?? ""}
            transcripts={heard}
            transcriptsChanged={transcriptsChanged}
            dispatch={dispatch}
            endGesture={endGesture}
            playhead={playhead}
            onSeek={seek}
          />
        </aside>
      </div>
      <Timeline
        recordingId={recordingId}
        doc={doc}
        playhead={playhead}
        dispatch={dispatch}
        endGesture={endGesture}
        cancelGesture={() => send({ kind: "cancelGesture" })}
        onSeek={seek}
        urlOf={urlOf}
      />
      {shortcutsOpen && (
        <div class="video-shortcuts" role="dialog" aria-label="Keyboard shortcuts">
          <h2>Keyboard shortcuts</h2>
          <dl>
            {SHORTCUTS.map(([keys, what]) => (
              <div key={keys}>
                <dt>{keys}</dt>
                <dd>{what}</dd>
              </div>
            ))}
          </dl>
          <button type="button" onClick={() => setShortcutsOpen(false)}>
            Close
          </button>
        </div>
      )}
    </section>
  );
}

/** The recording's media file, as the media list has it: `<id>.mp4`, else `<id>.webm`; null when neither. */
export async function recordingVideoName(recordingId: string): Promise<string | null> {
  for (const name of [`${recordingId}.mp4`, `${recordingId}.webm`]) {
    if ((await media.stat(name)) !== null) return name;
  }
  return null;
}
