// The open project of the video editor: opening the recording (its file, library record, stored edits
// and history), saving every change once the length is known (a closing window waits for the last
// save), measuring black bars once, and making what the side file asks for once. The editor's page
// reads the phase and the document from here and sends its actions through `dispatch`.
import { useCallback, useEffect, useReducer, useRef, useState } from "preact/hooks";

import type { RecordingRecord } from "../../library/recordings";
import { whileLeaving } from "../../runtime/transport";
import type { Action } from "./actions";
import {
  historyReducer,
  initialHistory,
  openRecording,
  RecordingSaver,
  type EditorHistory,
  type HistoryCommand,
} from "./core";
import { letterboxDefaultEnabled, measureLetterbox } from "./letterbox";
import { videoGrabber } from "./frames";
import { makeOnOpening } from "./Stage";

export const NO_RECORDING = "No recording was specified.";
export const NOT_OPENED = "That recording could not be opened. It may have been deleted.";

export type Phase =
  | { kind: "opening" }
  | { kind: "failed"; text: string }
  | { kind: "open"; videoName: string; record: RecordingRecord | null };

/** `probe` is the recording's own element, which black bars are measured on. */
export function useRecordingProject(recordingId: string, probe: { readonly current: HTMLVideoElement | null }) {
  const [phase, setPhase] = useState<Phase>(() =>
    recordingId === "" ? { kind: "failed", text: NO_RECORDING } : { kind: "opening" },
  );
  const [history, send] = useReducer<EditorHistory, HistoryCommand>(historyReducer, initialHistory(recordingId));
  const doc = history.present;
  const saver = useRef<RecordingSaver | null>(null);
  const docRef = useRef(doc);
  docRef.current = doc;

  const dispatch = useCallback((action: Action) => send({ kind: "action", action }), []);
  const endGesture = useCallback(() => send({ kind: "endGesture" }), []);

  // Opening: the file, the library record, the stored edits and history; then leftover sounds.
  useEffect(() => {
    if (recordingId === "") return;
    let live = true;
    void openRecording(recordingId).then(
      (opened) => {
        if (!live) return;
        if (opened === null) {
          setPhase({ kind: "failed", text: NOT_OPENED });
          return;
        }
        send({ kind: "opened", opened });
        setPhase({ kind: "open", videoName: opened.videoName, record: opened.record });
      },
      () => live && setPhase({ kind: "failed", text: NOT_OPENED }),
    );
    return () => {
      live = false;
    };
  }, [recordingId]);

  // Saving: every change of the document or its history, once the recording's length is known.
  useEffect(() => {
    if (phase.kind !== "open") return;
    saver.current ??= new RecordingSaver((failure) => console.warn("video editor: save failed:", failure));
    if (doc.durationMs > 0) saver.current.changed(history);
  }, [history, phase.kind]);
  useEffect(() => {
    // A closing window waits for the last save.
    const flush = () => whileLeaving(saver.current?.flush());
    window.addEventListener("pagehide", flush);
    return () => {
      window.removeEventListener("pagehide", flush);
      flush();
    };
  }, []);

  // Black bars are measured once per recording (until some are found), on the recording's own element
  // once its length is known.
  const lengthKnown = doc.durationMs > 0;
  useEffect(() => {
    if (phase.kind !== "open" || !lengthKnown || docRef.current.letterboxMeasured || !probe.current) return;
    let live = true;
    const defaultEnabled = letterboxDefaultEnabled(phase.record?.source);
    const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
    void measureLetterbox(videoGrabber(probe.current), wait, () => live).then(
      (bars) => {
        if (live && bars) dispatch({ type: "SET_LETTERBOX", bars, defaultEnabled });
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [phase.kind, lengthKnown]);

  // Zooms, live marks and event sounds from the side file, made once per recording.
  const frameKnown = doc.frameWidth > 0 && doc.frameHeight > 0;
  const [openingMade, setOpeningMade] = useState(false);
  useEffect(() => {
    if (phase.kind !== "open" || !lengthKnown || !frameKnown) return;
    return makeOnOpening(
      recordingId,
      () => docRef.current,
      (actions) => {
        for (const action of actions) dispatch(action);
        if (actions.length > 0) endGesture();
        setOpeningMade(true);
      },
    );
  }, [phase.kind, lengthKnown, frameKnown]);

  return { phase, history, send, doc, docRef, dispatch, endGesture, openingMade, saver };
}
