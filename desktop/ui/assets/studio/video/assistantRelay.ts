// What an assistant reaches in the open editor: its edits through the editor's own history (each
// answer waiting for the save), the export runs the person's Export panel shows, publishes that fill
// the panel's form for the person to confirm, captions on the transcripts beside the recording, and
// voice-over takes through the bar. Jobs are taken once what opening makes from the side file is in.
import { useCallback, useMemo, useRef } from "preact/hooks";

import type { RecordingRecord } from "../../library/recordings";
import type { ExportProject } from "../export/controller";
import { studioExportController } from "../export/studio";
import { subtitlesHandler, transcribeHandler, type CaptionsEditor } from "../relay/captions";
import { exportHandler } from "../relay/exports";
import { publishHandler, type StudioPublisher } from "../relay/publish";
import { useAgentJobs, type RecordingHandler } from "../relay/video";
import { historyReducer, type EditorHistory, type HistoryCommand, type RecordingSaver } from "./core";
import { measureSpeechLevel } from "./levelMeasure";

/** The camera's picture size as the recorder kept it, for a crop of a shape; null when it is not known. */
export function cameraSizeOf(record: RecordingRecord | null | undefined): { width: number; height: number } | null {
  const width = record?.webcamWidth ?? 0;
  const height = record?.webcamHeight ?? 0;
  return width > 0 && height > 0 ? { width, height } : null;
}

/** The Export panel's publish form as an assistant's publishes reach it; with no panel, nothing is open. */
export function panelPublisher(panel: { readonly current: StudioPublisher | null }): StudioPublisher {
  return {
    running: () => panel.current?.running() ?? false,
    dialogOpen: () => panel.current?.dialogOpen() ?? false,
    project: () => panel.current?.project() ?? { label: "", durationMs: 0 },
    openSheet: (fill) => (panel.current ? panel.current.openSheet(fill) : Promise.resolve({ kind: "closed" as const })),
    closeSheet: () => panel.current?.closeSheet(),
  };
}

/**
 * The history as an assistant's edits go through it: applied at once to the copy the answers read,
 * then to the editor; `save` writes what is there now and resolves once it is written.
 */
export function useAgentHistory(
  history: EditorHistory,
  send: (command: HistoryCommand) => void,
  saver: { readonly current: RecordingSaver | null },
) {
  const historyRef = useRef(history);
  historyRef.current = history;
  const agentSend = useCallback((command: HistoryCommand) => {
    historyRef.current = historyReducer(historyRef.current, command);
    send(command);
  }, []);
  const save = useCallback(async () => {
    saver.current?.changed(historyRef.current);
    await saver.current?.flush();
  }, []);
  return { historyRef, agentSend, save };
}

export interface RelayWiring {
  recordingId: string;
  /** Jobs are taken from now on. */
  ready: boolean;
  record: RecordingRecord | null | undefined;
  historyRef: { readonly current: EditorHistory };
  agentSend: (command: HistoryCommand) => void;
  save: () => Promise<void>;
  /** The recording's own media, for levelling its voice; null before it is known. */
  recordingUrl: () => string | null;
  /** The transcripts beside the recording changed: they are read again. */
  transcriptsChanged: () => void;
  voiceOver: RecordingHandler;
  /** The project the next export starts from. */
  exportProject: () => ExportProject;
}

export function useAssistantRelay(wiring: RelayWiring) {
  const w = useRef(wiring);
  w.current = wiring;
  // The editor's export runs, the person's and an assistant's alike: one at a time, with the Export
  // panel's ring, banners and Cancel, whatever the panel shows. They start from the project as it is.
  const exports = useMemo(() => studioExportController(() => w.current.exportProject()), []);
  const agentExport = useMemo(() => exportHandler(exports.exporter), [exports]);
  // An assistant's publishes fill the same panel's publish form, which the person confirms.
  const panelPublish = useRef<StudioPublisher | null>(null);
  const agentPublish = useMemo(() => publishHandler(panelPublisher(panelPublish)), []);
  // An assistant's captions work on the transcripts beside the recording; a restyle is one undo step.
  const agentCaptions = useMemo(() => {
    const captions: CaptionsEditor = {
      present: () => w.current.historyRef.current.present,
      dispatch: (action) => w.current.agentSend({ kind: "action", action }),
      afterEdit: () => w.current.agentSend({ kind: "endGesture" }),
      saved: () => w.current.save(),
      label: () => w.current.record?.label ?? "",
      transcriptsChanged: () => w.current.transcriptsChanged(),
    };
    return { transcribe: transcribeHandler(captions), subtitles: subtitlesHandler(captions) };
  }, []);

  const { historyRef, agentSend, save } = wiring;
  useAgentJobs(
    wiring.recordingId,
    wiring.ready,
    (action) => agentSend({ kind: "action", action }),
    () => agentSend({ kind: "endGesture" }),
    {
      present: () => historyRef.current.present,
      cameraSize: () => cameraSizeOf(w.current.record),
      readers: {
        // Levelling the voice for an assistant measures the recording as the Sound panel does.
        voiceGain: async () => {
          const url = w.current.recordingUrl();
          return url === null ? null : ((await measureSpeechLevel(url))?.gain ?? null);
        },
      },
      cursorEditable: wiring.record?.capture?.cursorEmbedded === false,
      history: {
        can: (way) => (way === "undo" ? historyRef.current.past : historyRef.current.future).length > 0,
        press: (way) => agentSend({ kind: way }),
      },
      saved: save,
      export: agentExport,
      publish: agentPublish,
      ...agentCaptions,
      voiceOver: wiring.voiceOver,
    },
  );

  return { exports, panelPublish };
}
