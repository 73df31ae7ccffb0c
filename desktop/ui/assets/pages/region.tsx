// The area picker: one per display. The person drags out an area, adjusts it, and confirms; the
// other displays' pickers follow the selection.
import "../runtime/os";
import "../runtime/install";
import "../styles/main.css";
import "../overlays/overlay.css";
import { useEffect, useRef, useState } from "preact/hooks";

import { mount } from "../runtime/mount";
import { capture, region, windowLabel, windows } from "../runtime/os";
import {
  confirmSelection,
  outcomeBanner,
  takeScreenshot,
  type DisplayTarget,
  type StartCapture,
} from "../overlays/capture";
import { parseRegionQuery, type Frame, type RegionQuery } from "../overlays/query";
import {
  HANDLES,
  drawnSelection,
  holds,
  movedSelection,
  nudgedSelection,
  resizedSelection,
  sizeLabel,
  usable,
  type Handle,
} from "../overlays/selection";
import { EDGE_NOTES, FLOW_TEXTS, REGION_TEXTS } from "../overlays/texts";

const HIDE_SETTLE_MS = 120;
const KEY_WINDOW_MS = 1500;

type Drag =
  | { kind: "draw"; from: { x: number; y: number } }
  | { kind: "move"; from: { x: number; y: number }; start: Frame }
  | { kind: "resize"; handle: Handle; from: { x: number; y: number }; start: Frame };

interface CaptureTargetEntry {
  kind: string;
  id: number;
  title: string;
  frame: Frame;
}

const closeAll = (except: string | null = null) => region.closeAll(except).catch(() => undefined);
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

function handlePoint(selection: Frame, handle: Handle) {
  const x = handle.includes("w") ? 0 : handle.includes("e") ? selection.width : selection.width / 2;
  const y = handle.includes("n") ? 0 : handle.includes("s") ? selection.height : selection.height / 2;
  return { x, y };
}

function ErrorScreen({ text }: { text: string }) {
  return (
    <div class="ov-error">
      <div>{text}</div>
      <div>
        <button onClick={() => void closeAll()}>{REGION_TEXTS.close}</button>
      </div>
    </div>
  );
}

function RegionPicker({ query, start }: { query: RegionQuery; start: StartCapture }) {
  const label = windowLabel();
  const [display, setDisplay] = useState<DisplayTarget | null>(null);
  const [displays, setDisplays] = useState<DisplayTarget[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [selection, setSelection] = useState<Frame | null>(null);
  const [drawing, setDrawing] = useState(false);
  const [capturing, setCapturing] = useState(false);
  const [banner, setBanner] = useState<string | null>(null);
  const [pastEdge, setPastEdge] = useState(false);
  const drag = useRef<Drag | null>(null);
  const remote = useRef(false);
  const flow = query.flow === "all" ? "shot" : query.flow;

  useEffect(() => {
    capture
      .targets(false)
      .then((answer) => {
        const targets = answer as CaptureTargetEntry[];
        const list = targets.filter((t) => t.kind === "display").map(({ id, title, frame }) => ({ id, title, frame }));
        setDisplays(list);
        const own = list.find((d) => d.id === query.display);
        if (own) setDisplay(own);
        else setError(REGION_TEXTS.gone);
      })
      .catch(() => setError(REGION_TEXTS.gone));
  }, []);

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

  // Selections drawn on another display's picker show here too.
  useEffect(() => {
    if (!display) return;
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
  }, [display]);

  useEffect(() => {
    if (!display) return;
    if (remote.current) {
      remote.current = false;
      return;
    }
    const frame = requestAnimationFrame(() => {
      const area = selection
        ? { ...selection, x: selection.x + display.frame.x, y: selection.y + display.frame.y }
        : null;
      const others = displays.filter((d) => d.id !== display.id).map((d) => `region-${d.id}`);
      void region.share(others, { area, from: label }).catch(() => undefined);
    });
    return () => cancelAnimationFrame(frame);
  }, [selection]);

  const bounds = display ? { width: display.frame.width, height: display.frame.height } : { width: 0, height: 0 };
  const toLocal = (event: PointerEvent) => ({
    x: (event.clientX * bounds.width) / (window.innerWidth || 1),
    y: (event.clientY * bounds.height) / (window.innerHeight || 1),
  });

  const confirm = async () => {
    if (!display || !usable(selection) || capturing) return;
    const decided = confirmSelection(flow, selection, display, displays, false);
    if ("error" in decided) {
      setBanner(decided.error);
      return;
    }
    if (flow === "choose") {
      await closeAll();
      return;
    }
    setCapturing(true);
    setBanner(null);
    await closeAll(label);
    await windows.hideSelf().catch(() => undefined);
    await sleep(HIDE_SETTLE_MS);
    const outcome = await start(decided.intent);
    if (outcome.outcome === "done") return;
    if (outcome.outcome === "recording" || outcome.outcome === "cancelled" || outcome.outcome === "scrolling") {
      await closeAll();
      return;
    }
    setBanner(outcomeBanner(outcome, decided.intent.kind === "recording"));
    setCapturing(false);
    await windows.showSelf().catch(() => undefined);
  };

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.preventDefault();
        void closeAll();
        return;
      }
      if (!display || capturing) return;
      if (event.target instanceof HTMLInputElement) return;
      if (event.key === "Enter") {
        event.preventDefault();
        void confirm();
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

  if (error) return <ErrorScreen text={error} />;
  if (!display) return <div class="ov-screen" />;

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
    (event.currentTarget as HTMLElement).setPointerCapture(event.pointerId);
  };
  const onMove = (event: PointerEvent) => {
    const current = drag.current;
    if (!current) return;
    const at = toLocal(event);
    const past = at.x < 0 || at.y < 0 || at.x > bounds.width || at.y > bounds.height;
    setPastEdge(past && displays.length > 1);
    if (current.kind === "draw") setSelection(drawnSelection(current.from, at, bounds));
    else if (current.kind === "move")
      setSelection(movedSelection(current.start, at.x - current.from.x, at.y - current.from.y, bounds));
    else
      setSelection(
        resizedSelection(current.start, current.handle, at.x - current.from.x, at.y - current.from.y, bounds),
      );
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
  const texts = FLOW_TEXTS[flow];
  return (
    <div class="ov-screen" onPointerDown={onDown} onPointerMove={onMove} onPointerUp={onUp}>
      {selection ? (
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
      ) : (
        <div class="ov-dim" />
      )}
      {banner && <div class="ov-banner">{banner}</div>}
      <div class="ov-bar" style={{ bottom: 32 }} onPointerDown={(event) => event.stopPropagation()}>
        <span>{pastEdge ? EDGE_NOTES[query.flow] : texts.hint}</span>
        <button onClick={() => void closeAll()}>{REGION_TEXTS.cancel}</button>
        <button class="ov-confirm" disabled={!usable(selection) || capturing} onClick={() => void confirm()}>
          {capturing ? REGION_TEXTS.capturing : texts.confirm}
        </button>
      </div>
    </div>
  );
}

function RegionPage() {
  const query = parseRegionQuery(window.location.search);
  useEffect(() => {
    if (query) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") void closeAll();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
  if (!query) return <ErrorScreen text={REGION_TEXTS.unreadable} />;
  return <RegionPicker query={query} start={(intent) => takeScreenshot(intent)} />;
}

mount(<RegionPage />, { focus: false });
