// The pointer side file written beside a recording, read into the few things the editor draws from it.
// Anything unreadable counts as a take with no pointer movement rather than an error.
import type { TelemetryEvent, Viewport } from "./pointer";

export interface LiveStroke {
  tool: "pen" | "ellipse" | "rect";
  points: [number, number][];
  startMs: number;
  endMs: number;
  color: string;
  thickness: number;
}

export interface Telemetry {
  events: TelemetryEvent[];
  viewports: Viewport[];
  marks: LiveStroke[];
  keyboardCaptured: boolean;
}

export const NO_POINTER_TEXT =
  "No pointer movement was captured for this recording, so there is nothing to highlight. An imported video carries none.";
export const NO_CLICKS_FOR_ZOOMS_TEXT =
  "No clicks were captured for this recording, so there is nothing to place zooms from. Zooms can still be added by hand.";
export const NO_CLICKS_FOR_RIPPLES_TEXT =
  "This recording captured no clicks, so there are no ripples to draw. Clicks are recorded while you record; an imported video carries none.";

const EVENT_KINDS = new Set(["move", "click", "scroll", "key"]);
const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const record = (v: unknown): Record<string, unknown> | null =>
  typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
const list = (v: unknown): unknown[] => (Array.isArray(v) ? (v as unknown[]) : []);

function readStroke(raw: unknown): LiveStroke | null {
  const r = record(raw);
  if (r === null) return null;
  const { tool, points, startMs, endMs, color, thickness } = r;
  if (tool !== "pen" && tool !== "ellipse" && tool !== "rect") return null;
  if (!finite(startMs) || !finite(endMs) || typeof color !== "string" || !finite(thickness) || thickness <= 0)
    return null;
  if (!Array.isArray(points)) return null;
  const pairs: [number, number][] = [];
  for (const p of points as unknown[]) {
    if (!Array.isArray(p) || p.length !== 2 || !finite(p[0]) || !finite(p[1])) return null;
    pairs.push([p[0], p[1]]);
  }
  return { tool, points: pairs, startMs, endMs, color, thickness };
}

/** The side file's events (without ink), viewports, valid live strokes and keyboard flag. */
export function readTelemetry(raw: unknown): Telemetry {
  let value = raw;
  if (typeof raw === "string") {
    try {
      value = JSON.parse(raw);
    } catch {
      value = null;
    }
  }
  const r = record(value);
  const empty: Telemetry = { events: [], viewports: [], marks: [], keyboardCaptured: false };
  if (r === null) return empty;
  const events: TelemetryEvent[] = [];
  for (const item of list(r.events)) {
    const e = record(item);
    if (e === null || e.ink || typeof e.kind !== "string" || !EVENT_KINDS.has(e.kind) || !finite(e.t)) continue;
    const event: TelemetryEvent = {
      kind: e.kind,
      t: e.t,
      x: finite(e.x) ? e.x : Number.NaN,
      y: finite(e.y) ? e.y : Number.NaN,
    };
    if (e.hint === true) event.hint = true;
    events.push(event);
  }
  const viewports: Viewport[] = [];
  for (const item of list(r.viewports)) {
    const v = record(item);
    if (v === null || !finite(v.t) || !finite(v.innerWidth) || !finite(v.innerHeight)) continue;
    viewports.push({ t: v.t, innerWidth: v.innerWidth, innerHeight: v.innerHeight });
  }
  const marks = list(r.marks)
    .map(readStroke)
    .filter((m): m is LiveStroke => m !== null);
  return { events, viewports, marks, keyboardCaptured: r.keyboardCaptured === true };
}

/**
 * Whether the take timed its keypresses: the recorder said it listened to the keyboard, or keys are
 * there anyway (a side file written before the flag existed).
 */
export const hasKeyTiming = (t: Telemetry) => t.keyboardCaptured || t.events.some((e) => e.kind === "key");

/** The clicks that have a position, in the order they came. */
export const telemetryClicks = (t: Telemetry) =>
  t.events.filter((e) => e.kind === "click" && Number.isFinite(e.x) && Number.isFinite(e.y));
