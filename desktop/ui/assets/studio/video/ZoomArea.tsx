// Placing a zoom by hand: while its area is being edited, the zoomed part of the picture is drawn as a
// rectangle over the unzoomed preview. Dragging the rectangle moves the zoom's centre (one undo step per
// drag), and so do the arrow keys (one step for the presses until the last arrow is let go); a click on
// the video ends the positioning, as Done and Esc do.
import { useEffect, useRef } from "preact/hooks";

import type { Rect, Zoom } from "../../model/document";
import type { Action } from "./actions";
import { typing } from "./videoKeys";
import { draggedZoomCentre, zoomAreaRect } from "./zoom";

/** A press that moves less than this many pixels before it is let go is a click, not a drag. */
const CLICK_SLOP_PX = 3;

/** How far an arrow key moves the area, in the stage's CSS pixels, and with Shift held. */
export const NUDGE_PX = 1;
export const NUDGE_SHIFT_PX = 10;

const ARROWS: Record<string, [number, number]> = {
  ArrowLeft: [-1, 0],
  ArrowRight: [1, 0],
  ArrowUp: [0, -1],
  ArrowDown: [0, 1],
};

/** The move an arrow key asks for while positioning, or null when the key is not one for the area. */
export function nudgeOf(press: {
  key: string;
  shiftKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  metaKey: boolean;
}): [number, number] | null {
  const arrow = ARROWS[press.key];
  if (arrow === undefined || press.ctrlKey || press.altKey || press.metaKey) return null;
  const step = press.shiftKey ? NUDGE_SHIFT_PX : NUDGE_PX;
  return [arrow[0] * step, arrow[1] * step];
}

/** A control that moves with the arrow keys itself keeps them (a slider, a list). */
const ownsArrows = (target: EventTarget | null) =>
  typing(target) || (target instanceof HTMLInputElement && target.type === "range");

export const ZOOM_AREA_LABEL = "Zoom area";

interface Press {
  pointerId: number;
  x: number;
  y: number;
  /** Whether the press began on the rectangle (only then does moving drag it). */
  onArea: boolean;
  /** Still a click; dragging the rectangle; or moved off elsewhere, which is neither. */
  state: "still" | "dragging" | "wandered";
  from: Pick<Zoom, "cx" | "cy" | "scale">;
}

export function ZoomAreaOverlay({
  zoom,
  place,
  dispatch,
  endGesture,
}: {
  zoom: Zoom;
  /** Where the zoomed picture lands on the stage, in the stage's CSS pixels. */
  place: Rect;
  dispatch: (action: Action) => void;
  endGesture: () => void;
}) {
  const press = useRef<Press | null>(null);
  const latest = useRef({ zoom, place, dispatch, endGesture });
  latest.current = { zoom, place, dispatch, endGesture };

  // The arrow keys held down now; while any is, the nudges make one step.
  const arrowsHeld = useRef(new Set<string>());
  const nudged = useRef(false);
  const endNudging = () => {
    arrowsHeld.current.clear();
    if (!nudged.current) return;
    nudged.current = false;
    latest.current.endGesture();
  };

  // Positioning ended (Esc, Done, the zoom removed) in the middle of a drag or of nudging: either is
  // still one step.
  useEffect(
    () => () => {
      if (press.current?.state === "dragging") latest.current.endGesture();
      press.current = null;
      endNudging();
    },
    [],
  );

  // Taken before the editor's own keys, where the arrows move the playhead.
  useEffect(() => {
    const down = (event: KeyboardEvent) => {
      if (event.defaultPrevented || ownsArrows(event.target)) return;
      const by = nudgeOf(event);
      if (by === null) return;
      event.preventDefault();
      // A drag under way owns the area until it is let go.
      if (press.current !== null) return;
      arrowsHeld.current.add(event.key);
      const { zoom: now, place: where, dispatch: send } = latest.current;
      const { cx, cy } = draggedZoomCentre(now, by[0], by[1], where);
      if (cx === now.cx && cy === now.cy) return;
      nudged.current = true;
      send({ type: "UPDATE_ZOOM", id: now.id, changes: { cx, cy } });
      // Presses quicker than the next drawing build on this one.
      latest.current = { ...latest.current, zoom: { ...now, cx, cy } };
    };
    const up = (event: KeyboardEvent) => {
      if (!arrowsHeld.current.delete(event.key) || arrowsHeld.current.size > 0) return;
      endNudging();
    };
    // A key let go in another window never comes back as a key up here.
    const away = () => endNudging();
    window.addEventListener("keydown", down, true);
    window.addEventListener("keyup", up, true);
    window.addEventListener("blur", away);
    return () => {
      window.removeEventListener("keydown", down, true);
      window.removeEventListener("keyup", up, true);
      window.removeEventListener("blur", away);
    };
  }, []);

  const move = (event: PointerEvent) => {
    const p = press.current;
    if (p === null || event.pointerId !== p.pointerId) return;
    const dx = event.clientX - p.x;
    const dy = event.clientY - p.y;
    if (p.state === "still" && Math.hypot(dx, dy) < CLICK_SLOP_PX) return;
    if (!p.onArea) {
      p.state = "wandered";
      return;
    }
    p.state = "dragging";
    const { id } = latest.current.zoom;
    const { cx, cy } = draggedZoomCentre(p.from, dx, dy, latest.current.place);
    latest.current.dispatch({ type: "UPDATE_ZOOM", id, changes: { cx, cy } });
  };

  const up = (event: PointerEvent) => {
    const p = press.current;
    if (p === null || event.pointerId !== p.pointerId) return;
    press.current = null;
    if (event.currentTarget instanceof Element) release(event.currentTarget, event.pointerId);
    if (p.state === "dragging") return latest.current.endGesture();
    if (p.state === "still") latest.current.dispatch({ type: "EDIT_ZOOM_AREA", id: null });
  };

  const cancel = (event: PointerEvent) => {
    const p = press.current;
    if (p === null || event.pointerId !== p.pointerId) return;
    press.current = null;
    if (p.state === "dragging") latest.current.endGesture();
  };

  const area = zoomAreaRect(zoom, { x: 0, y: 0, width: place.width, height: place.height });
  return (
    <div
      class="video-zoom-area-layer"
      onPointerDown={(event) => {
        if (event.button !== 0 || press.current !== null) return;
        event.preventDefault();
        // A drag after nudging is a step of its own.
        endNudging();
        const target = event.target instanceof Element ? event.target : null;
        press.current = {
          pointerId: event.pointerId,
          x: event.clientX,
          y: event.clientY,
          onArea: target?.closest(".video-zoom-area") != null,
          state: "still",
          from: { cx: zoom.cx, cy: zoom.cy, scale: zoom.scale },
        };
        capture(event.currentTarget, event.pointerId);
      }}
      onPointerMove={move}
      onPointerUp={up}
      onPointerCancel={cancel}
    >
      <div
        class="video-zoom-area-picture"
        style={{ left: `${place.x}px`, top: `${place.y}px`, width: `${place.width}px`, height: `${place.height}px` }}
      >
        <div
          class="video-zoom-area"
          role="img"
          aria-label={ZOOM_AREA_LABEL}
          style={{
            left: `${area.x}px`,
            top: `${area.y}px`,
            width: `${area.width}px`,
            height: `${area.height}px`,
          }}
        />
      </div>
    </div>
  );
}

// The pointer stays with the layer while it drags, even off the stage; a page without capture (or a
// pointer already gone) keeps working without it.
function capture(element: Element, pointerId: number): void {
  try {
    element.setPointerCapture?.(pointerId);
  } catch {
    /* no capture: moves over the layer still arrive */
  }
}
function release(element: Element, pointerId: number): void {
  try {
    if (element.hasPointerCapture?.(pointerId)) element.releasePointerCapture(pointerId);
  } catch {
    /* already released */
  }
}
