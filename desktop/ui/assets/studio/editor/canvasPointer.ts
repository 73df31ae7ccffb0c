// The pointer on the picture editor's canvas: a press places a shape waiting for its place, or draws
// with the tool held, or selects, moves and resizes marks and the card; a move carries the drag on and a
// release ends it, after which the canvas is drawn at rest once more.
import type { MutableRef } from "preact/hooks";

import { watermarkBox, type Picture } from "../../picture/backdrop";
import { apply as mapPoint } from "../../picture/layout";
import { canvasText, fractionAt, type Geometry } from "./canvasDrawing";
import type { EditorDocument } from "./editorHooks";
import type { ShapeType } from "./lookChoices";
import { pointerDown, pointerMove, pointerUp, type CardGeometry, type Drag, type Point } from "./pointer";

const canvasSize = (g: Geometry) => ({ width: g.layout.canvasWidth, height: g.layout.canvasHeight });

/** A point of the canvas (screen pixels from its top left) in layout units, for moving the card. */
export const layoutAt = (g: Geometry, x: number, y: number): Point => ({
  x: (x * g.ratio) / g.scale,
  y: (y * g.ratio) / g.scale,
});

/** A point of the canvas as a fraction of the whole canvas, kept on it: where a shape is placed. */
export function canvasFraction(g: Geometry, x: number, y: number): Point {
  const at = layoutAt(g, x, y);
  const clamp = (v: number) => Math.min(1, Math.max(0, v));
  return { x: clamp(at.x / g.layout.canvasWidth), y: clamp(at.y / g.layout.canvasHeight) };
}

/** The card's corners as drawn; a press within 10 screen pixels of one scales the card. */
export function cardOf(g: Geometry): CardGeometry {
  const { cardX, cardY, cardWidth, cardHeight } = g.layout;
  const corner = (x: number, y: number) => mapPoint(g.map, x, y);
  const centre = { x: cardX + cardWidth / 2, y: cardY + cardHeight / 2 };
  return {
    centre,
    placedCentre: corner(centre.x, centre.y),
    corners: [
      corner(cardX, cardY),
      corner(cardX + cardWidth, cardY),
      corner(cardX + cardWidth, cardY + cardHeight),
      corner(cardX, cardY + cardHeight),
    ],
    canvas: canvasSize(g),
    reach: (10 * g.ratio) / g.scale,
  };
}

export interface PointerRefs {
  canvas: MutableRef<HTMLCanvasElement | null>;
  geometry: MutableRef<Geometry | null>;
  drag: MutableRef<Drag | null>;
}

export interface PointerFlows {
  newId: () => string;
  logo: Picture | null;
  /** A shape chosen in the look panel, waiting for a press on the canvas. */
  placingShape: ShapeType | null;
  placeShape: (kind: ShapeType, at: Point) => void;
  note: (text: string) => void;
  /** A drag ended: the canvas is drawn at rest once more, even when the drag changed nothing. */
  rested: () => void;
}

export function canvasPointer(doc: EditorDocument, refs: PointerRefs, flows: PointerFlows) {
  const { latest, put } = doc;
  const offset = (event: PointerEvent) => {
    const g = refs.geometry.current;
    const target = refs.canvas.current;
    if (!g || !target) return null;
    const box = target.getBoundingClientRect();
    return { g, x: event.clientX - box.left, y: event.clientY - box.top };
  };
  const pointAt = (event: PointerEvent): Point | null => {
    const o = offset(event);
    return o ? fractionAt(o.g, o.x, o.y) : null;
  };
  const canvasAt = (event: PointerEvent): Point | null => {
    const o = offset(event);
    return o ? layoutAt(o.g, o.x, o.y) : null;
  };

  const onPointerDown = (event: PointerEvent) => {
    const g = refs.geometry.current;
    const o = offset(event);
    if (flows.placingShape && o && event.button === 0) {
      flows.placeShape(flows.placingShape, canvasFraction(o.g, o.x, o.y));
      return;
    }
    const at = pointAt(event);
    if (event.button !== 0 || !g || !at || !latest.current) return;
    const look = latest.current.look;
    const movable = look.backdropEnabled !== false && look.canvasFit !== "fill";
    const pressed = pointerDown(latest.current, at, {
      space: g.space,
      newId: flows.newId,
      tilted: g.tilted,
      extend: event.shiftKey,
      card: {
        at: canvasAt(event) ?? { x: 0, y: 0 },
        size: canvasSize(g),
        card: cardOf(g),
        watermark: watermarkBox(look, g.layout.canvasWidth, g.layout.canvasHeight, canvasText, flows.logo),
        movable,
      },
    });
    if (pressed.note) flows.note(pressed.note);
    put(pressed.state);
    refs.drag.current = pressed.drag;
    if (pressed.drag) refs.canvas.current?.setPointerCapture?.(event.pointerId);
  };
  const onPointerMove = (event: PointerEvent) => {
    const g = refs.geometry.current;
    const at = pointAt(event);
    const drag = refs.drag.current;
    if (!drag || !g || !at || !latest.current) return;
    put(pointerMove(latest.current, drag, at, g.space, canvasAt(event) ?? undefined));
  };
  const onPointerUp = () => {
    if (!latest.current) return;
    const ended = refs.drag.current;
    refs.drag.current = null;
    if (!ended) return;
    put(pointerUp(latest.current, ended));
    flows.rested();
  };
  return { onPointerDown, onPointerMove, onPointerUp };
}
