// The video editor: opens a recording, keeps its document and undo history, plays it in the two-slot
// preview, shows it on the timeline, answers the editor's keys, and saves every change.
import "./video.css";

import { useCallback, useEffect, useMemo, useRef, useState } from "preact/hooks";

import { LogLevel, writeLog } from "../../runtime/log";
import { mediaUrl } from "../../runtime/mediaDirectory";
import { media } from "../../runtime/os";
import { historyReducer, recordingSourceUrl, type HistoryCommand } from "./core";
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
import { studioCaptionsIo, subtitlesHandler, transcribeHandler, type CaptionsEditor } from "../relay/captions";
import type { Transcript } from "../../model/transcripts";
import { exportHandler } from "../relay/exports";
import type { ExportProject } from "../export/controller";
import { studioExportController } from "../export/studio";
import { publishHandler, type StudioPublisher } from "../relay/publish";
import { voiceOverHandler, type Takes, type VoiceOverEditor } from "../relay/voiceOver";
import { DEFAULT_TAKE_PREFS } from "./voiceOver";
import type { Sound } from "../../model/document";
import { Uploads } from "../../publish/Uploads";
import { uploadRefusal } from "../../publishing-accounts/live";
import { useAgentJobs } from "../relay/video";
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
import { measureSpeechLevel } from "./levelMeasure";
import { captionSources, footageSources, loadTranscripts, timelineCaptions } from "./captions";
import { documentCompositor } from "./exportCompositor";
import { Timeline } from "./Timeline";
import { RECORD_VOICE_OVER, takeConditions, VoiceOverBar, type VoiceOverControl } from "./VoiceOverBar";
import { SHORTCUTS, typing, videoCommandOf } from "./videoKeys";
import { keyOutcome } from "./keyOutcome";
import type { HeldTool } from "./markTools";

/** The take machine before the bar is there: no take is running, and none can start. */
const NO_TAKES: Takes = {
  state: { kind: "idle" },
  open: () => "",
  record: () => undefined,
  keep: async () => undefined,
  discard: async () => undefined,
  close: () => undefined,
};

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
  // A voice-over take recorded without hearing the video silences the editor's sound.
  const [takeSilences, setTakeSilences] = useState(false);
  const player = useRef<TwoSlotPlayer | null>(null);
  const voice = useRef<VoiceOverControl | null>(null);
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
  useEffect(() => {
    if (phase.kind !== "open") return;
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented || typing(event.target)) return;
      const command = videoCommandOf(event);
      if (!command) return;
      const outcome = keyOutcome(command, docRef.current, playheadRef.current, { shortcutsOpen, theatre, tool });
      if (!outcome) return;
      event.preventDefault();
      if ("seek" in outcome) return seek(outcome.seek);
      if ("edit" in outcome) {
        dispatch(outcome.edit);
        return endGesture();
      }
      if ("select" in outcome && !("view" in outcome)) return dispatch(outcome.select);
      if ("history" in outcome) return send({ kind: outcome.history });
      if ("call" in outcome) {
        switch (outcome.call) {
          case "togglePlay":
            return togglePlay();
          case "split":
            return split();
          case "slower":
            return changeSpeed(-1);
          case "faster":
            return changeSpeed(1);
          case "delete":
            return removeSelection();
          case "settings":
            return void openSettings();
        }
      }
      if ("view" in outcome) {
        if (outcome.select) dispatch(outcome.select);
        const view = outcome.view;
        if (view === "toggleTheatre") return setTheatre((on) => !on);
        if (view.shortcutsOpen !== undefined) setShortcutsOpen(view.shortcutsOpen);
        if (view.theatre !== undefined) setTheatre(view.theatre);
        if (view.tool !== undefined) setTool(view.tool);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [phase.kind, shortcutsOpen, theatre, tool]);

  // The editor's export runs, the person's and an assistant's alike: one at a time, with the Export
  // panel's ring, banners and Cancel, whatever the panel shows. They start from the project as it is.
  const exportProject = useRef<ExportProject>({ doc, recordingId, label: "", videoName: "", playhead: 0 });
  const exports = useMemo(() => studioExportController(() => exportProject.current), []);
  const agentExport = useMemo(() => exportHandler(exports.exporter), [exports]);
  // An assistant's publishes fill the same panel's publish form, which the person confirms.
  const panelPublish = useRef<StudioPublisher | null>(null);
  const agentPublish = useMemo(
    () =>
      publishHandler({
        running: () => panelPublish.current?.running() ?? false,
        dialogOpen: () => panelPublish.current?.dialogOpen() ?? false,
        project: () => panelPublish.current?.project() ?? { label: "", durationMs: 0 },
        openSheet: (fill) =>
          panelPublish.current ? panelPublish.current.openSheet(fill) : Promise.resolve({ kind: "closed" as const }),
        closeSheet: () => panelPublish.current?.closeSheet(),
      }),
    [],
  );

  // An assistant's edits go through the same history; the answer waits for their save.
  const historyRef = useRef(history);
  historyRef.current = history;
  const agentSend = useCallback((command: HistoryCommand) => {
    historyRef.current = historyReducer(historyRef.current, command);
    send(command);
  }, []);
  // The transcripts beside the recording, read again when the footage or a transcript changes; the
  // captions are laid out from them once, for the stage, the export and the Captions panel alike.
  const [transcripts, setTranscripts] = useState<ReadonlyMap<string, Transcript>>(new Map());
  const [transcriptsRead, setTranscriptsRead] = useState(0);
  const footage = footageSources(doc).join("\n");
  useEffect(() => {
    if (phase.kind !== "open") return;
    let live = true;
    void loadTranscripts(
      (name) => studioCaptionsIo.read(name),
      recordingId,
      footage === "" ? [] : footage.split("\n"),
    ).then(
      (read) => live && setTranscripts(read),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [phase.kind, recordingId, footage, transcriptsRead]);
  const heard = useMemo(() => captionSources(transcripts), [transcripts]);
  const laid = useMemo(() => timelineCaptions(doc, heard), [doc, heard]);

  const labelRef = useRef("");
  labelRef.current = phase.kind === "open" ? (phase.record?.label ?? "") : "";
  // An assistant's captions work on the transcripts beside the recording; a restyle is one undo step.
  const agentCaptions = useMemo(() => {
    const captions: CaptionsEditor = {
      present: () => historyRef.current.present,
      dispatch: (action) => agentSend({ kind: "action", action }),
      afterEdit: () => agentSend({ kind: "endGesture" }),
      saved: async () => {
        saver.current?.changed(historyRef.current);
        await saver.current?.flush();
      },
      label: () => labelRef.current,
      transcriptsChanged: () => setTranscriptsRead((n) => n + 1),
    };
    return { transcribe: transcribeHandler(captions), subtitles: subtitlesHandler(captions) };
  }, []);
  // An assistant's voice-over takes go through the Record voice-over bar's own take machine, so the
  // person sees them, Space and Esc work on them, and a take of the person's and one of an assistant's
  // never run at once.
  const lastKept = useRef<Sound | null>(null);
  const agentVoice = useMemo(() => {
    const editor: VoiceOverEditor = {
      get takes() {
        return voice.current?.takes ?? NO_TAKES;
      },
      present: () => historyRef.current.present,
      playheadMs: () => playheadRef.current,
      seek: (ms) => seek(ms),
      prefs: () => voice.current?.prefs() ?? DEFAULT_TAKE_PREFS,
      usePrefs: (chosen) => voice.current?.usePrefs(chosen),
      blocked: async () => {
        if (exports.running()) return "exporting";
        const { recordingRuns, hasMicrophone } = await takeConditions();
        return recordingRuns ? "capturing" : hasMicrophone ? null : "noMicrophone";
      },
      lastKept: () => lastKept.current,
      saved: async () => {
        saver.current?.changed(historyRef.current);
        await Promise.race([saver.current?.flush(), new Promise((done) => setTimeout(done, 2_000))]);
      },
      until: (test) =>
        new Promise((resolve) => {
          const stop = voice.current?.watch((state) => {
            if (!test(state)) return;
            stop?.();
            resolve(state);
          });
        }),
    };
    return voiceOverHandler(editor);
  }, []);

  // An assistant's jobs are taken once what opening makes from the side file is in: an edit of theirs
  // landing before it would make their undo take out the generated zooms and sounds instead.
  useAgentJobs(
    recordingId,
    phase.kind === "open" && doc.durationMs > 0 && openingMade,
    (action) => agentSend({ kind: "action", action }),
    () => agentSend({ kind: "endGesture" }),
    {
      present: () => historyRef.current.present,
      // The camera's picture size as the recorder kept it, for a crop of a shape.
      cameraSize: () => {
        const record = phase.kind === "open" ? phase.record : undefined;
        const width = record?.webcamWidth ?? 0;
        const height = record?.webcamHeight ?? 0;
        return width > 0 && height > 0 ? { width, height } : null;
      },
      readers: {
        // Levelling the voice for an assistant measures the recording as the Sound panel does.
        voiceGain: async () => {
          const url = urlOf?.(recordingId) ?? null;
          return url === null ? null : ((await measureSpeechLevel(url))?.gain ?? null);
        },
      },
      cursorEditable: phase.kind === "open" && phase.record?.capture?.cursorEmbedded === false,
      history: {
        can: (way) => (way === "undo" ? historyRef.current.past : historyRef.current.future).length > 0,
        press: (way) => agentSend({ kind: way }),
      },
      saved: async () => {
        saver.current?.changed(historyRef.current);
        await saver.current?.flush();
      },
      export: agentExport,
      publish: agentPublish,
      ...agentCaptions,
      voiceOver: agentVoice,
    },
  );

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
          <VoiceOverBar
            host={{
              recordingId,
              playhead: () => playheadRef.current,
              sounds: () => docRef.current.audioClips,
              play: (from, silenceVideo) => {
                silenceSlots(silenceVideo);
                setTakeSilences(silenceVideo);
                player.current?.play(from);
              },
              pause: () => {
                player.current?.pause();
                silenceSlots(false);
                setTakeSilences(false);
              },
              seek: (ms) => seek(ms),
              exportRuns: () => exports.running(),
              // Through the assistant's history path, so an assistant's take is saved before it is answered.
              keep: (clip, replacesId) => {
                lastKept.current = clip;
                agentSend({
                  kind: "action",
                  action: { type: "VOICE_OVER_KEEP", clip, ...(replacesId !== null ? { replacesId } : {}) },
                });
                agentSend({ kind: "endGesture" });
              },
            }}
            onReady={(control) => (voice.current = control)}
          />
          <SoundPreview doc={doc} playhead={playhead} playing={playing} silenced={takeSilences} urlOf={mediaUrl} />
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
            transcriptsChanged={() => setTranscriptsRead((n) => n + 1)}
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

/** The video's own sound is silenced while a voice-over is recorded without hearing it. */
function silenceSlots(silent: boolean) {
  for (const slot of document.querySelectorAll<HTMLVideoElement>(".video-stage video.video-slot")) slot.muted = silent;
}

/** The recording's media file, as the media list has it: `<id>.mp4`, else `<id>.webm`; null when neither. */
export async function recordingVideoName(recordingId: string): Promise<string | null> {
  for (const name of [`${recordingId}.mp4`, `${recordingId}.webm`]) {
    if ((await media.stat(name)) !== null) return name;
  }
  return null;
}
