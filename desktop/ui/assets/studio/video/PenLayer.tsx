// The held pen on the stage: a press and drag over the picture draws a freehand line, shown as it is
// drawn, and letting go adds it as one pen mark at the playhead (one undo step). The pen stays held for
// the next line until Esc or the Add panel puts it down.
import { useRef, useState } from "preact/hooks";

import type { Ms, Rect } from "../../model/document";
import type { Action } from "./actions";
import { extendStroke, PEN_HINT, PEN_LAYER_LABEL, penMarkAt, strokePoint, type StrokePoint } from "./penStroke";

/** The colour a new mark gets, so the line looks while drawn as it will once it is a mark. */
const NEW_MARK_COLOUR = "#ef4444";

export function PenLayer({
  place,
  playhead,
  dispatch,
  endGesture,
}: {
  /** Where the unzoomed picture shows on the stage, in the stage's CSS pixels. */
  place: Rect;
  playhead: Ms;
  dispatch: (action: Action) => void;
  endGesture: () => void;
}) {
  const press = useRef<{ pointerId: number; points: readonly StrokePoint[] } | null>(null);
  const [drawn, setDrawn] = useState<readonly StrokePoint[]>([]);

  const at = (event: PointerEvent): StrokePoint => {
    const layer = (event.currentTarget as Element).getBoundingClientRect();
    return strokePoint(place, event.clientX - layer.left, event.clientY - layer.top);
  };
  const finish = (event: PointerEvent, keep: boolean) => {
    const p = press.current;
    if (p === null || event.pointerId !== p.pointerId) return;
    press.current = null;
    setDrawn([]);
    const action = keep ? penMarkAt(p.points, playhead) : null;
    if (action === null) return;
    dispatch(action);
    endGesture();
  };

  return (
    <div
      class="video-pen-layer"
      role="application"
      aria-label={PEN_LAYER_LABEL}
      onPointerDown={(event) => {
        if (event.button !== 0 || press.current !== null) return;
        event.preventDefault();
        press.current = { pointerId: event.pointerId, points: [at(event)] };
        setDrawn(press.current.points);
        try {
          event.currentTarget.setPointerCapture?.(event.pointerId);
        } catch {
          /* no capture: moves over the layer still arrive */
        }
      }}
      onPointerMove={(event) => {
        const p = press.current;
        if (p === null || event.pointerId !== p.pointerId) return;
        const next = extendStroke(p.points, at(event));
        if (next === p.points) return;
        p.points = next;
        setDrawn(next);
      }}
      onPointerUp={(event) => finish(event, true)}
      onPointerCancel={(event) => finish(event, false)}
    >
      <p class="video-pen-hint" role="status">
        {PEN_HINT}
      </p>
      {drawn.length > 0 && (
        <svg
          class="video-pen-stroke"
          aria-hidden="true"
          style={{ left: `${place.x}px`, top: `${place.y}px`, width: `${place.width}px`, height: `${place.height}px` }}
          viewBox={`0 0 ${Math.max(1, place.width)} ${Math.max(1, place.height)}`}
        >
          <polyline
            points={drawn.map((p) => `${p.x * place.width},${p.y * place.height}`).join(" ")}
            fill="none"
            stroke={NEW_MARK_COLOUR}
            stroke-width={Math.max(2, 0.006 * Math.min(place.width, place.height))}
            stroke-linecap="round"
            stroke-linejoin="round"
          />
        </svg>
      )}
    </div>
  );
}
