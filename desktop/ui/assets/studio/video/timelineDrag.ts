// Dragging an item along the timeline: a press on a clip, zoom, text, mark, shade or sound selects it
// and takes its body or an edge; moving the pointer steps it through `dragStep` (snapping unless Alt is
// held, Alt read on every move and key), held past the right border the visible length grows, letting
// go adds what `releaseActions` says, and Esc takes the whole drag back. One drag is one undo step.
import { useRef, useState } from "preact/hooks";

import type { Ms, VideoDocument } from "../../model/document";
import type { Action } from "./actions";
import { reduce } from "./reducer";
import {
  dragStep,
  dragTimes,
  edgeGrowth,
  edgeOvershoot,
  releaseActions,
  selectItem,
  snapTargets,
  type DragKind,
  type DragMode,
} from "./timeline";

const EDGE_PX = 6;
const DRAG_START_PX = 3;

interface Drag {
  kind: DragKind;
  id: string;
  mode: DragMode;
  startX: number;
  startY: number;
  startMs: Ms;
  endMs: Ms;
  moved: boolean;
  lastX: number;
  lastY: number;
  alt: boolean;
  /** Snapping aims at where things were as the drag began, not where the drag put them. */
  targets: Ms[];
}

/** Which part of an item a press at x (pixels from its left) takes: an edge, or the body. */
function grabbed(x: number, widthPx: number): DragMode {
  const edge = Math.min(EDGE_PX, widthPx / 3);
  return x <= edge ? "start" : x >= widthPx - edge ? "end" : "move";
}

export type StartDrag = (event: PointerEvent, kind: DragKind, id: string, startMs: Ms, endMs: Ms) => void;
export type SelectByKey = (event: MouseEvent, kind: DragKind, id: string) => void;

export function useTimelineDrag({
  docRef,
  playhead,
  pxPerMs,
  track,
  dispatch,
  endGesture,
  cancelGesture,
  setGrown,
}: {
  /** The document as the last step left it (moves may come faster than the page draws). */
  docRef: { current: VideoDocument };
  playhead: Ms;
  pxPerMs: number;
  /** The ruler's track, whose right border grows the visible length. */
  track: { readonly current: HTMLElement | null };
  dispatch: (action: Action) => void;
  endGesture: () => void;
  cancelGesture: () => void;
  setGrown: (grow: (g: number) => number) => void;
}) {
  const [guide, setGuide] = useState<{ ms: Ms; snapped: boolean } | null>(null);
  const drag = useRef<Drag | null>(null);

  // The window's listeners outlive the render that added them: they read the scale through a ref.
  const scale = useRef(pxPerMs);
  scale.current = pxPerMs;

  /** One step of the drag at the pointer's x, with snapping unless Alt is down. */
  const follow = (current: Drag) => {
    const dx = current.lastX - current.startX;
    const { deltaMs, guide: line } = dragTimes(current, dx, scale.current, current.targets, current.alt);
    setGuide(line);
    const ms = (current.mode === "end" ? current.endMs : current.startMs) + deltaMs;
    const action = dragStep(docRef.current, current.kind, current.id, current.mode, ms);
    if (!action) return;
    // Several moves may come before the page draws again: each is measured against the document the
    // last one made, not the one last drawn.
    docRef.current = reduce(docRef.current, action);
    dispatch(action);
  };

  const onPointerMove = (event: PointerEvent) => {
    const current = drag.current;
    if (!current) return;
    current.lastX = event.clientX;
    current.lastY = event.clientY;
    // Alt is read on every move: pressed after the button went down, it turns snapping off all the same.
    current.alt = event.altKey;
    const dx = event.clientX - current.startX;
    const dy = event.clientY - current.startY;
    if (!current.moved && Math.max(Math.abs(dx), Math.abs(dy)) < DRAG_START_PX) return;
    current.moved = true;
    follow(current);
  };

  /** The lane under a point, for a clip dropped there; null over anything else. */
  const laneAt = (x: number, y: number): string | null => {
    const under = typeof document.elementFromPoint === "function" ? document.elementFromPoint(x, y) : null;
    return under?.closest<HTMLElement>("[data-lane-id]")?.dataset.laneId ?? null;
  };

  const onPointerUp = (event: PointerEvent) => {
    const current = drag.current;
    drag.current = null;
    setGuide(null);
    stopListening();
    if (!current) return;
    for (const action of releaseActions(docRef.current, current, laneAt(event.clientX, event.clientY)))
      dispatch(action);
    endGesture();
  };

  const onKey = (event: KeyboardEvent) => {
    const current = drag.current;
    if (!current) return;
    if (event.key === "Alt") {
      // Alt pressed (or let go) while the pointer stands still changes the snap at once.
      current.alt = event.type === "keydown";
      if (current.moved) follow(current);
      return;
    }
    if (event.type !== "keydown" || event.key !== "Escape") return;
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
    window.removeEventListener("keydown", onKey, true);
    window.removeEventListener("keyup", onKey, true);
  }

  const startDrag: StartDrag = (event, kind, id, startMs, endMs) => {
    if (event.button !== 0) return;
    event.stopPropagation();
    const target = event.currentTarget as HTMLElement;
    const box = target.getBoundingClientRect();
    dispatch(selectItem(kind, id));
    endGesture();
    drag.current = {
      kind,
      id,
      mode: grabbed(event.clientX - box.left, box.width),
      startX: event.clientX,
      startY: event.clientY,
      startMs,
      endMs,
      moved: false,
      lastX: event.clientX,
      lastY: event.clientY,
      alt: event.altKey,
      targets: snapTargets(docRef.current, playhead, new Set([id])),
    };
    window.addEventListener("pointermove", onPointerMove);
    window.addEventListener("pointerup", onPointerUp);
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("keyup", onKey, true);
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

  /**
   * A click that no pointer press came before (Enter or Space on the focused item, an assistive tool's
   * activate) selects the item as a press does; a pointer's click has selected it at the press.
   */
  const selectByKey = (event: MouseEvent, kind: DragKind, id: string) => {
    if (event.detail !== 0) return;
    dispatch(selectItem(kind, id));
    endGesture();
  };

  return { guide, startDrag, selectByKey };
}
