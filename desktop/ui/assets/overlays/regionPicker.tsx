// The area picker: one per display. The person drags out an area, adjusts it, and confirms; the
// other displays' pickers follow the selection. The selection layer's state and decisions live in
// `selectionLayer`, its drawing in `selectionLayerView`; this file listens to the pointer, the keys
// and the other pickers and carries out what the model decides.
import { useReducer, useState } from "preact/hooks";

import { defaultCapturePrefs, loadCapturePrefs, saveCapturePrefs, type CapturePrefs } from "../capture/capturePrefs";
import { readDeviceLists } from "../capture/devices";
import type { CaptureIntent } from "../capture/outcomes";
import { openWindowPicker } from "../capture/pickers";
import { displaysOf, displaysTouching, type CaptureTarget } from "../capture/targets";
import { useDisposables } from "../runtime/disposables";
import { bubble, capture, region, windowLabel, windows } from "../runtime/os";
import { confirmSelection, outcomeBanner, prefsAfterConfirm, toGlobal, type StartCapture } from "./capture";
import { hostsBar, sizePresetSelection, swappedRatio, swappedSelection, typedSize, type RatioId } from "./captureBar";
import { renderSelectionLayer, type LayerActions } from "./selectionLayerView";
import type { Frame, RegionQuery } from "./query";
import { usable, type Handle } from "./selection";
import {
  enterFlow,
  initialLayer,
  layerKeyStep,
  layerRatio,
  layerReducer,
  withRatio,
  type ConfirmFlow,
} from "./selectionLayer";
import { useStill } from "./still";
import { REGION_TEXTS } from "./texts";

export const HIDE_SETTLE_MS = 120;
export const KEY_WINDOW_MS = 1500;

export const closeAreaPickers = (except: string | null = null) => region.closeAll(except).catch(() => undefined);
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** Esc closes every area picker: while one loads, and over its error. */
const escapeClosesAll = (on: boolean) =>
  useDisposables(
    (bag) => {
      if (!on) return;
      bag.listen(window, "keydown", (event: KeyboardEvent) => {
        if (event.key === "Escape") void closeAreaPickers();
      });
    },
    [on],
  );

export function RegionError({ text }: { text: string }) {
  escapeClosesAll(true);
  return (
    <div class="ov-error" role="alert">
      <div>{text}</div>
      <div>
        <button onClick={() => void closeAreaPickers()}>{REGION_TEXTS.close}</button>
      </div>
    </div>
  );
}

interface Loaded {
  display: CaptureTarget;
  displays: CaptureTarget[];
  prefs: CapturePrefs;
  /** Flow `all` only: whether a recording runs (a failure to ask counts as none). */
  recording: boolean;
}

/** The targets and preferences a picker starts from; the error text when its display is gone. */
async function loadPicker(query: RegionQuery): Promise<Loaded | { error: string }> {
  let displays: CaptureTarget[];
  try {
    displays = displaysOf((await capture.targets(false)) as CaptureTarget[]);
  } catch {
    return { error: REGION_TEXTS.gone };
  }
  const display = displays.find((d) => d.id === query.display);
  if (!display) return { error: REGION_TEXTS.gone };
  const prefs = await loadCapturePrefs().catch(() => defaultCapturePrefs());
  let recording = false;
  if (query.flow === "all") {
    const status = (await capture.status().catch(() => null)) as { state?: unknown } | null;
    recording = typeof status?.state === "string" && status.state !== "idle";
  }
  return { display, displays, prefs, recording };
}

export function RegionPicker({ query, start }: { query: RegionQuery; start: StartCapture }) {
  const [loaded, setLoaded] = useState<Loaded | { error: string } | null>(null);

  useDisposables((bag) => {
    void loadPicker(query).then((result) => bag.live && setLoaded(result));
  }, []);

  // Esc while loading closes every area picker; once loaded the selection layer takes the keys.
  escapeClosesAll(loaded === null);

  // With focus=1 this picker takes the keyboard, and takes it back while the others open.
  useDisposables((bag) => {
    if (!query.focus) return;
    const opened = Date.now();
    void windows.makeKey().catch(() => undefined);
    bag.listen(window, "blur", () => {
      if (Date.now() - opened < KEY_WINDOW_MS) void windows.makeKey().catch(() => undefined);
    });
  }, []);

  if (loaded && "error" in loaded) return <RegionError text={loaded.error} />;
  if (!loaded) return <div class="ov-screen" />;
  return <SelectionLayer query={query} loaded={loaded} start={start} />;
}

function SelectionLayer({ query, loaded, start }: { query: RegionQuery; loaded: Loaded; start: StartCapture }) {
  const { display, displays, recording } = loaded;
  const label = windowLabel();
  const [state, dispatch] = useReducer(layerReducer, null, () => initialLayer(query, display, displays, loaded.prefs));
  const { selection, prefs, bounds, all } = state;
  const still = useStill(display.id);
  const global = selection ? toGlobal(selection, display) : null;

  // Selections drawn on another display's picker show here too.
  useDisposables((bag) => {
    bag.later(
      region.onShared((shared) => {
        const payload = shared as { area: Frame | null; from: string };
        if (payload.from !== label) dispatch({ type: "shared", area: payload.area, origin: display.frame });
      }),
    );
  }, []);

  // ... and what is drawn here shows there, once a frame.
  useDisposables(
    (bag) => {
      if (state.fromOther) return;
      bag.nextFrame(() => {
        const others = displays.filter((d) => d.id !== display.id).map((d) => `region-${d.id}`);
        if (others.length > 0) void region.share(others, { area: global, from: label }).catch(() => undefined);
      });
    },
    [selection],
  );

  // While the recording set-up is open the camera bubble shows, so the person sees what joins the take.
  useDisposables(
    (bag) => {
      if (!state.setupOpen) return;
      void bubble.settingUp(true).catch(() => undefined);
      bag.add(() => void bubble.settingUp(false).catch(() => undefined));
      if (state.devices !== null) return;
      void capture
        .devices()
        .then((answer) => readDeviceLists(answer))
        .catch(() => ({ microphones: [], cameras: [] }))
        .then((devices) => dispatch({ type: "devices", devices }));
    },
    [state.setupOpen],
  );

  const changePrefs = (change: (prefs: CapturePrefs) => CapturePrefs) => {
    dispatch({ type: "prefs", change });
    void loadCapturePrefs()
      .catch(() => prefs)
      .then((stored) => saveCapturePrefs(change(stored)))
      .catch((error: unknown) => console.warn("capture preferences not saved:", error));
  };

  /** Hides this picker while the flow captures; answers to an outcome that leaves it open with a banner. */
  const run = async (intent: CaptureIntent) => {
    dispatch({ type: "capturing" });
    await closeAreaPickers(label);
    await windows.hideSelf().catch(() => undefined);
    await sleep(HIDE_SETTLE_MS);
    const outcome = await start(intent);
    if (outcome.outcome === "done") return;
    if (outcome.outcome === "recording" || outcome.outcome === "cancelled" || outcome.outcome === "scrolling") {
      await closeAreaPickers();
      return;
    }
    dispatch({ type: "stayed", banner: outcomeBanner(outcome, intent.kind === "recording") });
    await windows.showSelf().catch(() => undefined);
  };

  const confirm = async (flow: ConfirmFlow) => {
    if (!usable(selection) || state.capturing) return;
    const decided = confirmSelection(flow, selection, display, displays, prefs.includeOwnWindows);
    if ("error" in decided) return dispatch({ type: "banner", banner: decided.error });
    const next = prefsAfterConfirm(prefs, query.flow, decided.remembered);
    dispatch({ type: "prefs", change: () => next });
    await saveCapturePrefs(next).catch(() => undefined);
    if (flow === "choose") {
      await closeAreaPickers();
      return;
    }
    await run(decided.intent);
  };

  const fullscreen = async () => {
    if (state.capturing) return;
    const on = (global && displaysTouching(displays, global)[0]) || display;
    const target = { kind: "display" as const, id: on.id, includeOwnWindows: prefs.includeOwnWindows };
    await run({ kind: "screenshot", mode: "display", target, label: on.title });
  };

  const changeRatio = (ratioId: RatioId) => {
    dispatch({ type: "ratio", ratioId });
    changePrefs((p) => withRatio(p, ratioId));
  };

  useDisposables((bag) =>
    bag.listen(window, "keydown", (event: KeyboardEvent) => {
      const step = layerKeyStep(state, event.key, event.shiftKey, event.target instanceof HTMLInputElement);
      if (!step) return;
      event.preventDefault();
      if (step.step === "closeSetup") dispatch({ type: "setup", open: false });
      else if (step.step === "closeAll") void closeAreaPickers();
      else if (step.step === "confirm") void confirm(enterFlow(query.flow, state.setupOpen));
      else dispatch({ type: "select", selection: step.selection });
    }),
  );

  const toLocal = (event: PointerEvent) => ({
    x: (event.clientX * bounds.width) / (window.innerWidth || 1),
    y: (event.clientY * bounds.height) / (window.innerHeight || 1),
  });
  const pointer = {
    down: (event: PointerEvent) => {
      if (state.capturing || event.button !== 0) return;
      const handle = (event.target as HTMLElement).dataset.handle as Handle | undefined;
      dispatch({ type: "press", at: toLocal(event), handle });
      (event.currentTarget as HTMLElement).setPointerCapture?.(event.pointerId);
    },
    // Without a drag the model keeps its state, and nothing draws again.
    move: (event: PointerEvent) => dispatch({ type: "drag", at: toLocal(event) }),
    up: () => dispatch({ type: "release" }),
  };

  const select = (next: Frame | null) => dispatch({ type: "select", selection: next });
  const actions: LayerActions = {
    pointer,
    confirm: (flow) => void confirm(flow),
    closeAll: () => void closeAreaPickers(),
    width: (text) => select(typedSize(selection, "width", text, layerRatio(state) ?? null, bounds)),
    height: (text) => select(typedSize(selection, "height", text, layerRatio(state) ?? null, bounds)),
    swap: () => {
      if (state.ratioId !== "free") changeRatio(swappedRatio(state.ratioId));
      if (selection) select(swappedSelection(selection, bounds));
    },
    ratio: changeRatio,
    size: (preset) => {
      if (state.ratioId !== "free") changeRatio("free");
      select(sizePresetSelection(selection, preset, bounds));
    },
    fullscreen: () => void fullscreen(),
    pickWindow: () =>
      void openWindowPicker("screenshot")
        .catch(() => undefined)
        .then(() => closeAreaPickers()),
    toggleSetup: () => dispatch({ type: "setup", open: !state.setupOpen }),
    changePrefs,
  };

  const facts = {
    query,
    still,
    spans: global !== null && displaysTouching(displays, global).length > 1,
    hostsBar: all && hostsBar(display, displays, global, query.focus),
    recording,
  };
  return renderSelectionLayer(state, facts, actions);
}
