// The recorder: a still of what will be recorded, its source and size, the devices, and Record.
// Its state and decisions live in `recorderModel`, its drawing in `recorderView`; this shell reads
// the core, takes the stills and carries out what the model decides.
import { useReducer, useRef } from "preact/hooks";

import { LEGACY_RECORDING_OPTIONS_KEY } from "../capture/capturePrefs";
import { pickedOutline } from "../capture/outline";
import { openAreaPicker } from "../capture/pickers";
import { pictureDataUrl } from "../capture/pictureUrl";
import { startCapture, type CaptureDeps } from "../capture/startCapture";
import type { CaptureTarget } from "../capture/targets";
import { useCapturePrefs } from "../capture/usePrefs";
import { useRecordingStatus } from "../capture/useRecordingStatus";
import { useSources } from "../capture/useSources";
import { useDisposables } from "../runtime/disposables";
import { kv } from "../runtime/kv";
import { capture, errorText, windows } from "../runtime/os";
import { useTheme } from "../runtime/useTheme";
import { useMicrophone } from "./homeNotices";
import { keyPressOf } from "./keyPress";
import {
  INITIAL_RECORDER,
  chooserOf,
  drawDisplay,
  recordStep,
  recorderKeyStep,
  recorderReducer,
  recorderView,
  withChosenSource,
  type Surface,
} from "./recorderModel";
import { renderRecorder, type RecorderActions } from "./recorderView";
import { openSettings } from "./settings/section";

export { pixelSize, surfaceOf, type Surface } from "./recorderModel";

const ignore = () => undefined;

export function Recorder({ deps }: { deps?: CaptureDeps }) {
  const theme = useTheme();
  const { prefs, update } = useCapturePrefs();
  const sources = useSources(prefs.includeOwnWindows);
  const rec = useRecordingStatus();
  const [state, dispatch] = useReducer(recorderReducer, INITIAL_RECORDER);
  const view = recorderView(state, prefs, sources, rec);
  const { surface, target } = view;
  const mic = useMicrophone(prefs.microphone, sources, !view.recording);

  useDisposables((bag) => {
    void kv.local.remove(LEGACY_RECORDING_OPTIONS_KEY).catch(ignore);
    bag.listen(window, "focus", () => dispatch({ type: "focused" }));
  }, []);

  // The still: taken again when the source changes, the window gains focus or a recording ends.
  useDisposables(
    (bag) => {
      if (view.recording) return;
      // A surface with nothing chosen has no picture: the display's still would pass for the source.
      if (!target) return dispatch({ type: "stillCleared" });
      dispatch({ type: "stillLoading" });
      const ask = { kind: target.kind, id: target.id, ...(target.region ? { region: target.region } : {}) };
      capture
        .preview(ask)
        .then((bytes) => {
          if (!bag.live) return;
          if (!(bytes instanceof ArrayBuffer) || bytes.byteLength === 0) throw new Error("No picture came back.");
          dispatch({ type: "stillReady", url: pictureDataUrl(bytes, "image/jpeg") });
        })
        .catch((failure: unknown) => bag.live && dispatch({ type: "stillFailed", error: errorText(failure) }));
    },
    [view.targetKey, state.focusTick, view.recording],
  );

  const openChooser = () => {
    if (surface === "window") sources.reload();
    dispatch({ type: "chooser", chooser: chooserOf(surface) });
  };

  const drawArea = async () => {
    const display = drawDisplay(prefs, sources, view);
    if (!display) return dispatch({ type: "failed", error: "No display was found." });
    await openAreaPicker(display, "choose").catch((failure: unknown) =>
      dispatch({ type: "failed", error: errorText(failure) }),
    );
  };

  const record = async () => {
    const step = recordStep(view, state);
    if (step.step === "none") return;
    if (step.step === "draw") return void drawArea();
    if (step.step === "choose") return openChooser();
    dispatch({ type: "busy" });
    const outcome = await startCapture(step.intent, deps);
    dispatch({ type: "ended", outcome });
    if (outcome.outcome !== "recording") return;
    try {
      await windows.handOff();
    } catch {
      dispatch({ type: "handOffFailed" });
    }
  };
  const recordRef = useRef(record);
  recordRef.current = record;

  useDisposables((bag) =>
    bag.listen(window, "keydown", (event: KeyboardEvent) => {
      const step = recorderKeyStep(keyPressOf(event, state.chooser !== null));
      if (!step) return;
      event.preventDefault();
      if (step.step === "close") void windows.closeSelf().catch(ignore);
      else void recordRef.current();
    }),
  );

  const choose = (chosen: CaptureTarget) => {
    update((p) => withChosenSource(p, surface, chosen));
    if (surface !== "area") void windows.open("outline", pickedOutline(chosen)).catch(ignore);
    dispatch({ type: "chooser", chooser: null });
  };

  const act: RecorderActions = {
    record: () => void record(),
    stopRecording: () => void capture.requestStop().catch(ignore),
    openChooser,
    choose,
    leaveChooser: () => dispatch({ type: "chooser", chooser: null }),
    drawArea: () => void drawArea(),
    setSurface: (next: Surface) => {
      update((p) => ({ ...p, mode: next }));
      dispatch({ type: "surfaceChanged" });
    },
    changePrefs: update,
    openSettings: (section) => void openSettings(section),
  };

  return renderRecorder({ view, state, prefs, sources, rec, mic, theme, act });
}
