// Placing a zoom by hand: while its area is being edited, the zoomed part of the picture is drawn as a
// rectangle over the unzoomed preview. Dragging the rectangle moves the zoom's centre (one undo step per
// drag); a click on the video ends the positioning, as Done and Esc do.
import { useEffect, useRef } from "preact/hooks";

import type { Rect, Zoom } from "../../model/document";
import type { Action } from "./actions";
import { draggedZoomCentre, zoomAreaRect } from "./zoom";

/** A press that moves less than this many pixels before it is let go is a click, not a drag. */
const CLICK_SLOP_PX = 3;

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

  // Positioning ended (Esc, Done, the zoom removed) in the middle of a drag: the drag is still one step.
  useEffect(
    () => () => {
      if (press.current?.state === "dragging") latest.current.endGesture();
      press.current = null;
    },
    [],
  );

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
