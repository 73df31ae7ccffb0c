// The held mark tool on the stage: a press and drag over the picture draws the tool's mark, shown as it
// is drawn (a step is placed where the press lands), and letting go adds it at the playhead as one undo
// step. The tool stays held for the next mark until Esc, the select tool or the Add panel puts it down.
import { useRef, useState } from "preact/hooks";

import type { Ms, Rect, VideoDocument } from "../../model/document";
import type { Annotation } from "../editor/state";
import type { Point } from "../editor/pointer";
import type { Action } from "./actions";
import { drawnMarkAction, pullMark, stagePoint, startMark, toolHint, toolName, type HeldTool } from "./markTools";

/** The colour a new mark gets, so the mark looks while drawn as it will once it is one. */
const NEW_MARK_COLOUR = "#ef4444";

export function ToolLayer({
  tool,
  doc,
  place,
  playhead,
  dispatch,
  endGesture,
}: {
  tool: HeldTool;
  doc: Pick<VideoDocument, "annotations">;
  /** Where the unzoomed picture shows on the stage, in the stage's CSS pixels. */
  place: Rect;
  playhead: Ms;
  dispatch: (action: Action) => void;
  endGesture: () => void;
}) {
  const press = useRef<{ pointerId: number; start: Point; mark: Annotation } | null>(null);
  const [drawn, setDrawn] = useState<Annotation | null>(null);

  const at = (event: PointerEvent): Point => {
    const layer = (event.currentTarget as Element).getBoundingClientRect();
    return stagePoint(place, event.clientX - layer.left, event.clientY - layer.top);
  };
  const finish = (event: PointerEvent, keep: boolean) => {
    const p = press.current;
    if (p === null || event.pointerId !== p.pointerId) return;
    press.current = null;
    setDrawn(null);
    const action = keep ? drawnMarkAction(p.mark, playhead) : null;
    if (action === null) return;
    dispatch(action);
    endGesture();
  };

  return (
    <div
      class="video-tool-layer"
      role="application"
      aria-label={toolName(tool)}
      onPointerDown={(event) => {
        if (event.button !== 0 || press.current !== null) return;
        const start = at(event);
        const mark = startMark(tool, start, doc);
        if (mark === null) return;
        event.preventDefault();
        press.current = { pointerId: event.pointerId, start, mark };
        setDrawn(mark);
        try {
          event.currentTarget.setPointerCapture?.(event.pointerId);
        } catch {
          /* no capture: moves over the layer still arrive */
        }
      }}
      onPointerMove={(event) => {
        const p = press.current;
        if (p === null || event.pointerId !== p.pointerId) return;
        const next = pullMark(p.mark, p.start, at(event), place);
        if (next === p.mark) return;
        p.mark = next;
        setDrawn(next);
      }}
      onPointerUp={(event) => finish(event, true)}
      onPointerCancel={(event) => finish(event, false)}
    >
      <p class="video-tool-hint" role="status">
        {toolHint(tool, doc)}
      </p>
      {drawn !== null && (
        <svg
          class="video-tool-drawing"
          aria-hidden="true"
          style={{ left: `${place.x}px`, top: `${place.y}px`, width: `${place.width}px`, height: `${place.height}px` }}
          viewBox={`0 0 ${Math.max(1, place.width)} ${Math.max(1, place.height)}`}
        >
          <DrawnShape mark={drawn} width={place.width} height={place.height} />
        </svg>
      )}
    </div>
  );
}

/** An outline of the mark being drawn, in picture pixels: its line, its arrow or its box. */
function DrawnShape({ mark, width, height }: { mark: Annotation; width: number; height: number }) {
  const line = {
    fill: "none",
    stroke: NEW_MARK_COLOUR,
    "stroke-width": Math.max(2, 0.006 * Math.min(width, height)),
    "stroke-linecap": "round",
    "stroke-linejoin": "round",
  } as const;
  const n = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
  const [x, y, w, h] = [n(mark.x) * width, n(mark.y) * height, n(mark.width) * width, n(mark.height) * height];
  if (Array.isArray(mark.points))
    return (
      <polyline points={(mark.points as Point[]).map((p) => `${p.x * width},${p.y * height}`).join(" ")} {...line} />
    );
  switch (mark.kind) {
    case "arrow":
      return <line x1={x} y1={y} x2={x + w} y2={y + h} {...line} />;
    case "ellipse":
    case "spotlight":
    case "magnify":
      return <ellipse cx={x + w / 2} cy={y + h / 2} rx={w / 2} ry={h / 2} {...line} />;
    case "step":
      return <circle cx={x} cy={y} r={Math.max(10, 0.03 * Math.min(width, height))} {...line} />;
    default:
      return <rect x={x} y={y} width={w} height={h} {...line} />;
  }
}
