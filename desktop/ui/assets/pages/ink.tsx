// A drawing layer over one monitor during a recording. The native side lets the mouse through it
// until a draw shortcut or tray item arms it; then the person drags a shape, which is drawn here for a
// moment and reported as a mark of the take (never drawn into the video itself).
import "../runtime/os";
import "../boot/boot";
import "../styles/main.css";
import "../ink/ink.css";
import { useEffect, useRef, useState } from "preact/hooks";

import { paintStrokes } from "../ink/draw";
import { extend, liveStrokes, parseSurface, strokesToSend, type Pen, type Point, type Stroke } from "../ink/strokes";
import { mount } from "../runtime/mount";
import { ink } from "../runtime/os";

let strokeIndex = 0;

// In order, so that the pieces of a long stroke reach the take one after the other.
let sending: Promise<unknown> = Promise.resolve();
function send(stroke: Stroke) {
  for (const piece of strokesToSend(stroke)) {
    sending = sending.then(() => ink.stroke(piece)).catch(() => undefined);
  }
}

function InkLayer() {
  const canvas = useRef<HTMLCanvasElement>(null);
  const pen = useRef<Pen | null>(null);
  const strokes = useRef<Stroke[]>([]);
  const drawing = useRef<Stroke | null>(null);
  const frame = useRef(0);
  const [armed, setArmed] = useState(false);
  const surface = parseSurface(window.location.search, window.innerWidth, window.innerHeight);

  const paint = () => {
    frame.current = 0;
    const element = canvas.current;
    const context = element?.getContext("2d");
    if (!element || !context) return;
    const ratio = window.devicePixelRatio || 1;
    const width = Math.round(window.innerWidth * ratio);
    const height = Math.round(window.innerHeight * ratio);
    if (element.width !== width || element.height !== height) {
      element.width = width;
      element.height = height;
    }
    const now = performance.now();
    strokes.current = liveStrokes(strokes.current, now);
    paintStrokes(context, strokes.current, surface, now, ratio);
    if (strokes.current.length > 0) frame.current = requestAnimationFrame(paint);
  };
  const repaint = () => {
    if (frame.current === 0) frame.current = requestAnimationFrame(paint);
  };

  const finish = () => {
    const current = drawing.current;
    if (!current) return;
    drawing.current = null;
    const done = { ...current, releasedAt: performance.now() };
    strokes.current = strokes.current.map((s) => (s.id === done.id ? done : s));
    send(done);
    repaint();
  };
  const update = (next: Stroke) => {
    drawing.current = next;
    strokes.current = strokes.current.map((s) => (s.id === next.id ? next : s));
    repaint();
  };

  useEffect(() => {
    const armedStop = ink.onArmed((payload) => {
      finish();
      pen.current = payload as Pen;
      setArmed(true);
    });
    const disarmedStop = ink.onDisarmed(() => {
      finish();
      pen.current = null;
      setArmed(false);
    });
    const noMenu = (event: Event) => event.preventDefault();
    window.addEventListener("contextmenu", noMenu, true);
    return () => {
      void armedStop.then((stop) => stop());
      void disarmedStop.then((stop) => stop());
      window.removeEventListener("contextmenu", noMenu, true);
      cancelAnimationFrame(frame.current);
    };
  }, []);

  const at = (event: PointerEvent): Point => [event.clientX, event.clientY];

  const onDown = (event: PointerEvent) => {
    if (!pen.current || (event.button !== 0 && event.button !== 2)) return;
    event.preventDefault();
    finish();
    (event.currentTarget as Element).setPointerCapture(event.pointerId);
    void ink.strokeBegin().catch(() => undefined);
    const stroke: Stroke = { id: `ink-${Date.now()}-${strokeIndex++}`, pen: pen.current, points: [at(event)] };
    strokes.current = [...strokes.current, stroke];
    update(stroke);
  };
  const onMove = (event: PointerEvent) => {
    const current = drawing.current;
    if (!current) return;
    if (event.buttons === 0) return finish();
    const coalesced = typeof event.getCoalescedEvents === "function" ? event.getCoalescedEvents() : [];
    update(extend(current, (coalesced.length > 0 ? coalesced : [event]).map(at)));
  };

  return (
    <canvas
      ref={canvas}
      class={armed ? "ink-layer ink-armed" : "ink-layer"}
      onPointerDown={onDown}
      onPointerMove={onMove}
      onPointerUp={finish}
      onPointerCancel={finish}
    />
  );
}

mount(<InkLayer />, { focus: false });
