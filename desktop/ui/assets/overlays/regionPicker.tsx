// The area picker: one per display. The person drags out an area, adjusts it, and confirms; the
// other displays' pickers follow the selection.
import { useEffect, useRef, useState } from "preact/hooks";

import { defaultCapturePrefs, loadCapturePrefs, saveCapturePrefs, type CapturePrefs } from "../capture/capturePrefs";
import { readDeviceLists, type DeviceLists } from "../capture/devices";
import type { CaptureIntent } from "../capture/outcomes";
import { openWindowPicker } from "../capture/pickers";
import { displaysOf, displaysTouching, type CaptureTarget } from "../capture/targets";
import { bubble, capture, region, windowLabel, windows } from "../runtime/os";
import {
  confirmSelection,
  initialSelection,
  outcomeBanner,
  prefsAfterConfirm,
  toGlobal,
  type StartCapture,
} from "./capture";
import {
  FIELDS_MIN_WIDTH,
  barState,
  bottomInset,
  hostsBar,
  ratioIdOf,
  ratioOf,
  refitToRatio,
  sizePresetSelection,
  swappedRatio,
  swappedSelection,
  typedSize,
  type RatioId,
} from "./captureBar";
import { CaptureBar, RecordSetupBar } from "./captureBarView";
import type { Frame, RegionQuery } from "./query";
import {
  HANDLES,
  dimPieces,
  drawnSelection,
  holds,
  movedSelection,
  nudgedSelection,
  resizedSelection,
  sizeLabel,
  usable,
  type Handle,
} from "./selection";
import { useStill } from "./still";
import { EDGE_NOTES, FLOW_TEXTS, REGION_TEXTS } from "./texts";

export const HIDE_SETTLE_MS = 120;
export const KEY_WINDOW_MS = 1500;

type Drag =
  | { kind: "draw"; from: { x: number; y: number } }
  | { kind: "move"; from: { x: number; y: number }; start: Frame }
  | { kind: "resize"; handle: Handle; from: { x: number; y: number }; start: Frame };

export const closeAreaPickers = (except: string | null = null) => region.closeAll(except).catch(() => undefined);
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

function handlePoint(selection: Frame, handle: Handle) {
  const x = handle.includes("w") ? 0 : handle.includes("e") ? selection.width : selection.width / 2;
  const y = handle.includes("n") ? 0 : handle.includes("s") ? selection.height : selection.height / 2;
  return { x, y };
}

export function RegionError({ text }: { text: string }) {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") void closeAreaPickers();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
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
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    void loadPicker(query).then((result) => {
      if ("error" in result) setError(result.error);
      else setLoaded(result);
    });
  }, []);

  // Esc while loading closes every area picker; once loaded the selection layer takes the keys.
  useEffect(() => {
    if (loaded) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") void closeAreaPickers();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [loaded]);

  // With focus=1 this picker takes the keyboard, and takes it back while the others open.
  useEffect(() => {
    if (!query.focus) return;
    const opened = Date.now();
    void windows.makeKey().catch(() => undefined);
    const regain = () => {
      if (Date.now() - opened < KEY_WINDOW_MS) void windows.makeKey().catch(() => undefined);
    };
    window.addEventListener("blur", regain);
    return () => window.removeEventListener("blur", regain);
  }, []);

  if (error) return <RegionError text={error} />;
  if (!loaded) return <div class="ov-screen" />;
  return <SelectionLayer query={query} loaded={loaded} start={start} />;
}

type ConfirmFlow = "shot" | "record" | "scroll" | "choose";

function SelectionLayer({ query, loaded, start }: { query: RegionQuery; loaded: Loaded; start: StartCapture }) {
  const { display, displays, recording } = loaded;
  const label = windowLabel();
  const all = query.flow === "all";
  const [prefs, setPrefs] = useState(loaded.prefs);
  const [selection, setSelection] = useState<Frame | null>(() =>
    initialSelection(loaded.prefs, display, displays, query.blind, query.flow),
  );
  const [ratioId, setRatioId] = useState<RatioId>(() => (all ? ratioIdOf(loaded.prefs.areaRatio) : "free"));
  const [drawing, setDrawing] = useState(false);
  const [capturing, setCapturing] = useState(false);
  const [banner, setBanner] = useState<string | null>(null);
  const [pastEdge, setPastEdge] = useState(false);
  const [setupOpen, setSetupOpen] = useState(false);
  const [devices, setDevices] = useState<DeviceLists | null>(null);
  const drag = useRef<Drag | null>(null);
  const remote = useRef(false);
  const bounds = { width: display.frame.width, height: display.frame.height };
  const still = useStill(display.id);
  const ratio = all ? (ratioOf(ratioId) ?? undefined) : undefined;
  const global = selection ? toGlobal(selection, display) : null;
  const spans = global !== null && displaysTouching(displays, global).length > 1;

  // Selections drawn on another display's picker show here too.
  useEffect(() => {
    const stop = region.onShared((shared) => {
      const payload = shared as { area: Frame | null; from: string };
      if (payload.from === label) return;
      remote.current = true;
      setSelection(
        payload.area
          ? { ...payload.area, x: payload.area.x - display.frame.x, y: payload.area.y - display.frame.y }
          : null,
      );
    });
    return () => void stop.then((unlisten) => unlisten());
  }, []);

  useEffect(() => {
    if (remote.current) {
      remote.current = false;
      return;
    }
    const frame = requestAnimationFrame(() => {
      const others = displays.filter((d) => d.id !== display.id).map((d) => `region-${d.id}`);
      if (others.length > 0) void region.share(others, { area: global, from: label }).catch(() => undefined);
    });
    return () => cancelAnimationFrame(frame);
  }, [selection]);

  // While the recording set-up is open the camera bubble shows, so the person sees what joins the take.
  useEffect(() => {
    if (!setupOpen) return;
    void bubble.settingUp(true).catch(() => undefined);
    if (devices === null) {
      void capture
        .devices()
        .then((answer) => setDevices(readDeviceLists(answer)))
        .catch(() => setDevices({ microphones: [], cameras: [] }));
    }
    return () => void bubble.settingUp(false).catch(() => undefined);
  }, [setupOpen]);

  const changePrefs = (change: (prefs: CapturePrefs) => CapturePrefs) => {
    setPrefs(change);
    void loadCapturePrefs()
      .catch(() => prefs)
      .then((stored) => saveCapturePrefs(change(stored)))
      .catch((error: unknown) => console.warn("capture preferences not saved:", error));
  };

  /** Hides this picker while the flow captures; answers to an outcome that leaves it open with a banner. */
  const run = async (intent: CaptureIntent) => {
    setCapturing(true);
    setBanner(null);
    await closeAreaPickers(label);
    await windows.hideSelf().catch(() => undefined);
    await sleep(HIDE_SETTLE_MS);
    const outcome = await start(intent);
    if (outcome.outcome === "done") return;
    if (outcome.outcome === "recording" || outcome.outcome === "cancelled" || outcome.outcome === "scrolling") {
      await closeAreaPickers();
      return;
    }
    setBanner(outcomeBanner(outcome, intent.kind === "recording"));
    setCapturing(false);
    await windows.showSelf().catch(() => undefined);
  };

  const confirm = async (flow: ConfirmFlow) => {
    if (!usable(selection) || capturing) return;
    const decided = confirmSelection(flow, selection, display, displays, prefs.includeOwnWindows);
    if ("error" in decided) {
      setBanner(decided.error);
      return;
    }
    const next = prefsAfterConfirm(prefs, query.flow, decided.remembered);
    setPrefs(next);
    await saveCapturePrefs(next).catch(() => undefined);
    if (flow === "choose") {
      await closeAreaPickers();
      return;
    }
    await run(decided.intent);
  };

  const fullscreen = async () => {
    if (capturing) return;
    const on = (global && displaysTouching(displays, global)[0]) || display;
    const target = { kind: "display" as const, id: on.id, includeOwnWindows: prefs.includeOwnWindows };
    await run({ kind: "screenshot", mode: "display", target, label: on.title });
  };

  const pickWindow = async () => {
    await openWindowPicker("screenshot").catch(() => undefined);
    await closeAreaPickers();
  };

  const changeRatio = (id: RatioId) => {
    setRatioId(id);
    changePrefs((p) => {
      const next = { ...p };
      if (id === "free") delete next.areaRatio;
      else next.areaRatio = id;
      return next;
    });
    const value = ratioOf(id);
    if (value && selection) setSelection(refitToRatio(selection, value, bounds));
  };

  const simpleFlow: ConfirmFlow = all ? "shot" : (query.flow as ConfirmFlow);
  const enter = () => {
    if (!all) return void confirm(simpleFlow);
    if (setupOpen) return void confirm("record");
    void confirm("shot");
  };

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.preventDefault();
        if (setupOpen) setSetupOpen(false);
        else void closeAreaPickers();
        return;
      }
      if (capturing) return;
      if (event.target instanceof HTMLInputElement) return;
      if (event.key === "Enter") {
        event.preventDefault();
        enter();
        return;
      }
      if (selection) {
        const nudged = nudgedSelection(selection, event.key, event.shiftKey, bounds);
        if (nudged) {
          event.preventDefault();
          setSelection(nudged);
        }
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  });

  const toLocal = (event: PointerEvent) => ({
    x: (event.clientX * bounds.width) / (window.innerWidth || 1),
    y: (event.clientY * bounds.height) / (window.innerHeight || 1),
  });
  const onDown = (event: PointerEvent) => {
    if (capturing || event.button !== 0) return;
    const at = toLocal(event);
    const handle = (event.target as HTMLElement).dataset.handle as Handle | undefined;
    if (selection && handle) drag.current = { kind: "resize", handle, from: at, start: selection };
    else if (selection && holds(selection, at.x, at.y)) drag.current = { kind: "move", from: at, start: selection };
    else {
      drag.current = { kind: "draw", from: at };
      setDrawing(true);
      setSelection(null);
    }
    (event.currentTarget as HTMLElement).setPointerCapture?.(event.pointerId);
  };
  const onMove = (event: PointerEvent) => {
    const current = drag.current;
    if (!current) return;
    const at = toLocal(event);
    const past = at.x < 0 || at.y < 0 || at.x > bounds.width || at.y > bounds.height;
    setPastEdge(past && displays.length > 1);
    const dx = at.x - current.from.x;
    const dy = at.y - current.from.y;
    if (current.kind === "draw") setSelection(drawnSelection(current.from, at, bounds, ratio));
    else if (current.kind === "move") setSelection(movedSelection(current.start, dx, dy, bounds));
    else setSelection(resizedSelection(current.start, current.handle, dx, dy, bounds, ratio));
  };
  const onUp = () => {
    drag.current = null;
    setDrawing(false);
    setPastEdge(false);
  };

  const scale = window.innerWidth / (bounds.width || 1);
  const inside =
    selection &&
    selection.x >= 0 &&
    selection.y >= 0 &&
    selection.x + selection.width <= bounds.width &&
    selection.y + selection.height <= bounds.height;
  const size = selection ? sizeLabel(selection, drawing) : null;
  const bottom = 32 + bottomInset(window.screen);
  const applySize = (next: Frame | null) => next && setSelection(next);
  return (
    <div class="ov-screen" onPointerDown={onDown} onPointerMove={onMove} onPointerUp={onUp}>
      {still && <img class="ov-still" src={still} alt="" draggable={false} />}
      {dimPieces(selection, bounds).map((piece, index) => (
        <div
          key={index}
          class="ov-dim"
          style={{
            left: piece.x * scale,
            top: piece.y * scale,
            width: piece.width * scale,
            height: piece.height * scale,
          }}
        />
      ))}
      {selection && (
        <div
          class="ov-selection"
          style={{
            left: selection.x * scale,
            top: selection.y * scale,
            width: selection.width * scale,
            height: selection.height * scale,
          }}
        >
          {inside &&
            HANDLES.map((handle) => {
              const at = handlePoint(selection, handle);
              return (
                <div
                  key={handle}
                  class="ov-handle"
                  data-handle={handle}
                  style={{ left: at.x * scale, top: at.y * scale }}
                />
              );
            })}
          {inside && size && (
            <div class="ov-size">
              {size.text}
              {size.note && <span class="ov-note">{size.note}</span>}
            </div>
          )}
          {capturing && (
            <div class="ov-busy" style={{ position: "absolute", inset: 0 }}>
              {REGION_TEXTS.capturing}
            </div>
          )}
        </div>
      )}
      {banner && (
        <div class="ov-banner" role="alert">
          {banner}
        </div>
      )}
      {!all && (
        <div class="ov-bar" role="toolbar" style={{ bottom }} onPointerDown={(event) => event.stopPropagation()}>
          <span>{pastEdge ? EDGE_NOTES[query.flow] : FLOW_TEXTS[simpleFlow].hint}</span>
          <button onClick={() => void closeAreaPickers()}>{REGION_TEXTS.cancel}</button>
          <button
            class="ov-confirm"
            disabled={!usable(selection) || capturing}
            onClick={() => void confirm(simpleFlow)}
          >
            {capturing ? REGION_TEXTS.capturing : FLOW_TEXTS[simpleFlow].confirm}
          </button>
        </div>
      )}
      {all && hostsBar(display, displays, global, query.focus) && (
        <>
          {setupOpen && (
            <RecordSetupBar
              prefs={prefs}
              devices={devices}
              starting={capturing}
              bottom={bottom + 56}
              change={changePrefs}
              onRecord={() => void confirm("record")}
            />
          )}
          <CaptureBar
            state={barState(usable(selection), spans, recording)}
            selection={selection}
            ratio={ratioId}
            showFields={bounds.width >= FIELDS_MIN_WIDTH}
            capturing={capturing}
            screenshotEnabled={usable(selection)}
            setupOpen={setupOpen}
            bottom={bottom}
            onWidth={(text) => applySize(typedSize(selection, "width", text, ratio ?? null, bounds))}
            onHeight={(text) => applySize(typedSize(selection, "height", text, ratio ?? null, bounds))}
            onSwap={() => {
              if (ratioId !== "free") changeRatio(swappedRatio(ratioId));
              if (selection) setSelection(swappedSelection(selection, bounds));
            }}
            onRatio={changeRatio}
            onSize={(preset) => {
              if (ratioId !== "free") changeRatio("free");
              setSelection(sizePresetSelection(selection, preset, bounds));
            }}
            onFullscreen={() => void fullscreen()}
            onWindow={() => void pickWindow()}
            onScrolling={() => void confirm("scroll")}
            onRecord={() => setSetupOpen((open) => !open)}
            onCancel={() => void closeAreaPickers()}
            onScreenshot={() => void confirm("shot")}
          />
        </>
      )}
    </div>
  );
}
