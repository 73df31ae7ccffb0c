// The timeline: lanes of clips (highest lane on top) above the rows for zooms, texts, marks, shades and
// sounds, under a ruler. Clicking the ruler or an empty place moves the playhead; a clip is selected by
// a click, moved by dragging its body and trimmed by dragging an edge. Drags snap to the playhead, the
// in and out points and every item's ends, unless Alt is held: Alt is read on every move, so pressing it
// after the button went down works where the window manager takes Alt+button for itself.
import { useCallback, useEffect, useRef, useState } from "preact/hooks";

import { kv } from "../../runtime/kv";
import {
  clipHidden,
  edgeGrowth,
  edgeOvershoot,
  HIDDEN_CLIP_TEXT,
  rulerTicks,
  snap,
  snapTargets,
  stepTimelineHeight,
  timelineEnd,
  timelineHeight,
  timelineHeightKey,
  timelineViewLength,
  TIMELINE_HEIGHT,
  type Action,
  type Ms,
  type VideoDocument,
} from "./index";

const HEAD_PX = 72;
const EDGE_PX = 6;
const DRAG_START_PX = 3;

interface Drag {
  clipId: string;
  mode: "move" | "start" | "end";
  startX: number;
  startMs: Ms;
  endMs: Ms;
  moved: boolean;
  lastDelta: Ms;
  lastX: number;
  /** The document as the drag began: snapping aims at where things were, not where the drag put them. */
  before: VideoDocument;
  playhead: Ms;
}

const label = (ms: Ms) => {
  const s = Math.max(0, ms) / 1000;
  return `${Math.floor(s / 60)}:${(s % 60).toFixed(1).padStart(4, "0")}`;
};

function Row({
  name,
  items,
  msToPx,
}: {
  name: string;
  items: readonly { id: string; startMs: Ms; endMs: Ms; text?: string }[];
  msToPx: (ms: Ms) => number;
}) {
  return (
    <div class="tl-row" role="group" aria-label={name}>
      <div class="tl-head">{name}</div>
      <div class="tl-track">
        {items.map((item) => (
          <div
            key={item.id}
            class="tl-item"
            style={{
              left: `${msToPx(item.startMs)}px`,
              width: `${Math.max(2, msToPx(item.endMs) - msToPx(item.startMs))}px`,
            }}
            title={item.text}
          >
            {item.text}
          </div>
        ))}
      </div>
    </div>
  );
}

export function Timeline({
  recordingId,
  doc,
  playhead,
  dispatch,
  endGesture,
  cancelGesture,
  onSeek,
}: {
  recordingId: string;
  doc: VideoDocument;
  playhead: Ms;
  dispatch: (action: Action) => void;
  endGesture: () => void;
  cancelGesture: () => void;
  onSeek: (t: Ms) => void;
}) {
  const [height, setHeight] = useState<number>(TIMELINE_HEIGHT.fallback);
  const [width, setWidth] = useState(800);
  const [grown, setGrown] = useState(1);
  const [guide, setGuide] = useState<{ ms: Ms; snapped: boolean } | null>(null);
  const track = useRef<HTMLDivElement>(null);
  const drag = useRef<Drag | null>(null);
  const docRef = useRef(doc);
  docRef.current = doc;

  // The height is the person's, per recording, in the page's local storage.
  useEffect(() => {
    let live = true;
    const key = timelineHeightKey(recordingId);
    void kv.local.get(key).then(
      (got) => live && setHeight(timelineHeight(got[key])),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [recordingId]);
  const changeHeight = useCallback(
    (px: number) => {
      const next = timelineHeight(px);
      setHeight(next);
      void kv.local.set({ [timelineHeightKey(recordingId)]: next }).catch(() => undefined);
    },
    [recordingId],
  );

  useEffect(() => {
    const el = track.current;
    if (!el) return;
    const measure = () => setWidth(Math.max(100, el.clientWidth));
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  const viewMs = timelineViewLength(doc) * grown;
  const pxPerMs = width / viewMs;
  const msToPx = (ms: Ms) => ms * pxPerMs;
  const pxToMs = (px: number) => px / pxPerMs;

  const seekAtX = (clientX: number) => {
    const box = track.current!.getBoundingClientRect();
    onSeek(Math.min(timelineEnd(docRef.current), Math.max(0, pxToMs(clientX - box.left))));
  };

  const onPointerMove = (event: PointerEvent) => {
    const current = drag.current;
    if (!current) return;
    const dx = event.clientX - current.startX;
    if (!current.moved && Math.abs(dx) < DRAG_START_PX) return;
    current.moved = true;
    let delta = pxToMs(dx);
    const times =
      current.mode === "move"
        ? [current.startMs + delta, current.endMs + delta]
        : [current.mode === "start" ? current.startMs + delta : current.endMs + delta];
    // Alt is read on every move: pressed after the button went down, it turns snapping off all the same.
    const snapped = snap(times, snapTargets(current.before, current.playhead, new Set([current.clipId])), pxPerMs, {
      alt: event.altKey,
      movedPx: dx,
    });
    delta += snapped.deltaMs;
    const edgeMs = current.mode === "end" ? current.endMs + delta : current.startMs + delta;
    setGuide(snapped.guideMs === null ? { ms: edgeMs, snapped: false } : { ms: snapped.guideMs, snapped: true });
    current.lastX = event.clientX;
    if (current.mode === "move") {
      dispatch({ type: "MOVE_CLIP", clipId: current.clipId, deltaMs: delta - current.lastDelta });
      current.lastDelta = delta;
    } else {
      const ms = (current.mode === "start" ? current.startMs : current.endMs) + delta;
      dispatch({ type: "TRIM_CLIP", clipId: current.clipId, edge: current.mode, ms });
    }
  };

  const onPointerUp = () => {
    const current = drag.current;
    drag.current = null;
    setGuide(null);
    stopListening();
    if (!current) return;
    if (current.moved && current.mode === "move") dispatch({ type: "COMMIT_CLIP_MOVE", clipId: current.clipId });
    endGesture();
  };

  const onEscape = (event: KeyboardEvent) => {
    if (event.key !== "Escape" || !drag.current) return;
    event.preventDefault();
    event.stopPropagation();
    drag.current = null;
    setGuide(null);
    stopListening();
    cancelGesture();
    endGesture();
  };

  function stopListening() {
    window.removeEventListener("pointermove", onPointerMove);
    window.removeEventListener("pointerup", onPointerUp);
    window.removeEventListener("keydown", onEscape, true);
  }

  const startDrag = (event: PointerEvent, clipId: string, startMs: Ms, endMs: Ms) => {
    if (event.button !== 0) return;
    event.stopPropagation();
    const target = event.currentTarget as HTMLElement;
    const box = target.getBoundingClientRect();
    const x = event.clientX - box.left;
    const mode = x <= EDGE_PX ? "start" : x >= box.width - EDGE_PX ? "end" : "move";
    dispatch({ type: "SELECT_CLIP", clipId });
    endGesture();
    drag.current = {
      clipId,
      mode,
      startX: event.clientX,
      startMs,
      endMs,
      moved: false,
      lastDelta: 0,
      lastX: event.clientX,
      before: docRef.current,
      playhead,
    };
    window.addEventListener("pointermove", onPointerMove);
    window.addEventListener("pointerup", onPointerUp);
    window.addEventListener("keydown", onEscape, true);
    // Held past the right border, the visible length keeps growing (at most 1.5 times a second).
    let last = performance.now();
    const grow = (now: number) => {
      const held = drag.current;
      if (!held || !track.current) return;
      const overshoot = edgeOvershoot(held.lastX, track.current.getBoundingClientRect().right);
      if (held.moved && overshoot > 0) setGrown((g) => g * edgeGrowth(overshoot, now - last));
      last = now;
      requestAnimationFrame(grow);
    };
    requestAnimationFrame(grow);
  };

  const end = timelineEnd(doc);
  const lanes = [...doc.lanes.entries()].reverse();
  const sourceName = (sourceId: string) => doc.sources[sourceId]?.name ?? "Clip";
  return (
    <div class="timeline" style={{ height: `${height}px` }} aria-label="Timeline" role="region">
      <div
        class="tl-resize"
        role="separator"
        aria-orientation="horizontal"
        aria-label="Timeline height"
        aria-valuemin={TIMELINE_HEIGHT.min}
        aria-valuemax={TIMELINE_HEIGHT.max}
        aria-valuenow={height}
        tabIndex={0}
        onKeyDown={(event) => {
          if (event.key !== "ArrowUp" && event.key !== "ArrowDown") return;
          changeHeight(stepTimelineHeight(height, event.key));
          event.preventDefault();
          event.stopPropagation();
        }}
        onPointerDown={(event) => {
          const startY = event.clientY;
          const startHeight = height;
          const move = (e: PointerEvent) => changeHeight(startHeight + (startY - e.clientY));
          const up = () => {
            window.removeEventListener("pointermove", move);
            window.removeEventListener("pointerup", up);
          };
          window.addEventListener("pointermove", move);
          window.addEventListener("pointerup", up);
        }}
      />
      <div class="tl-ruler-row">
        <div class="tl-head" />
        <div
          class="tl-ruler"
          ref={track}
          onPointerDown={(event) => seekAtX(event.clientX)}
          aria-label="Ruler"
          role="presentation"
        >
          {rulerTicks(viewMs, width, doc.speed ?? 1).map((tick) => (
            <div
              key={tick.ms}
              class={tick.major ? "tl-tick tl-tick-major" : "tl-tick"}
              style={{ left: `${msToPx(tick.ms)}px` }}
            >
              {tick.label && <span>{tick.label}</span>}
            </div>
          ))}
        </div>
      </div>
      <div class="tl-body" onPointerDown={(event) => seekAtX(event.clientX)}>
        {lanes.map(([laneIndex, lane]) => (
          <div class="tl-row tl-lane" key={lane.id} role="group" aria-label={lane.name}>
            <div class="tl-head">{lane.name}</div>
            <div class="tl-track">
              {lane.clips.map((clip) => {
                const hidden = clipHidden(doc.lanes, laneIndex, clip);
                const speed = clip.speed ?? 1;
                const name = `${sourceName(clip.sourceId)} ${label(clip.startMs)}–${label(clip.startMs + clip.durationMs)}${speed !== 1 ? ` ${Number(speed.toFixed(2))}×` : ""}`;
                return (
                  <button
                    type="button"
                    key={clip.id}
                    class={`tl-clip${doc.selectedClipId === clip.id ? " tl-selected" : ""}${hidden ? " tl-hidden" : ""}`}
                    style={{ left: `${msToPx(clip.startMs)}px`, width: `${Math.max(4, msToPx(clip.durationMs))}px` }}
                    aria-label={name}
                    aria-pressed={doc.selectedClipId === clip.id}
                    title={hidden ? HIDDEN_CLIP_TEXT : name}
                    onPointerDown={(event) => startDrag(event, clip.id, clip.startMs, clip.startMs + clip.durationMs)}
                  >
                    <span>{name}</span>
                  </button>
                );
              })}
            </div>
          </div>
        ))}
        <Row
          name="Zooms"
          items={doc.zooms.map((z) => ({ id: z.id, startMs: z.startMs, endMs: z.endMs, text: `${z.scale}×` }))}
          msToPx={msToPx}
        />
        <Row
          name="Text"
          items={doc.overlays.map((o) => ({ id: o.id, startMs: o.startMs, endMs: o.endMs, text: o.text }))}
          msToPx={msToPx}
        />
        <Row
          name="Marks"
          items={doc.annotations.map((m, at) => ({
            id: typeof m.id === "string" ? m.id : String(at),
            startMs: Number(m.startMs) || 0,
            endMs: Number(m.endMs) || 0,
            text: typeof m.kind === "string" ? m.kind : "",
          }))}
          msToPx={msToPx}
        />
        <Row
          name="Shades"
          items={doc.shades.map((s) => ({ id: s.id, startMs: s.startMs, endMs: s.endMs }))}
          msToPx={msToPx}
        />
        <Row
          name="Sounds"
          items={doc.audioClips.map((a) => ({
            id: a.id,
            startMs: a.startMs,
            endMs: a.startMs + a.durationMs,
            text: a.name,
          }))}
          msToPx={msToPx}
        />
        <div class="tl-overlay" aria-hidden="true">
          <div
            class="tl-range"
            style={{
              left: `${HEAD_PX + msToPx(doc.trimStartMs)}px`,
              width: `${msToPx(Math.max(0, doc.trimEndMs - doc.trimStartMs))}px`,
            }}
          />
          <div class="tl-end" style={{ left: `${HEAD_PX + msToPx(end)}px` }} />
          <div class="tl-playhead" style={{ left: `${HEAD_PX + msToPx(playhead)}px` }} />
          {guide && (
            <div
              class={guide.snapped ? "tl-guide tl-guide-snapped" : "tl-guide"}
              style={{ left: `${HEAD_PX + msToPx(guide.ms)}px` }}
            />
          )}
        </div>
      </div>
    </div>
  );
}
