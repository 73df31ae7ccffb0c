// The area picker's selection, in the logical pixels of its display: drawn, moved, resized and nudged,
// always kept inside the display.
import type { Frame } from "./query";

export type Handle = "n" | "s" | "e" | "w" | "ne" | "nw" | "se" | "sw";
export const HANDLES: readonly Handle[] = ["nw", "n", "ne", "e", "se", "s", "sw", "w"];

export interface Size {
  width: number;
  height: number;
}

const clamp = (value: number, low: number, high: number) => Math.min(Math.max(value, low), high);

/** A rectangle from the press point to the pointer, clamped to the display; with `ratio` (w / h) it keeps it, growing by the larger movement. */
export function drawnSelection(
  from: { x: number; y: number },
  to: { x: number; y: number },
  bounds: Size,
  ratio?: number,
): Frame {
  const x0 = clamp(from.x, 0, bounds.width);
  const y0 = clamp(from.y, 0, bounds.height);
  let dx = clamp(to.x, 0, bounds.width) - x0;
  let dy = clamp(to.y, 0, bounds.height) - y0;
  if (ratio && ratio > 0) {
    const grow = Math.max(Math.abs(dx), Math.abs(dy) * ratio);
    let width = grow;
    let height = grow / ratio;
    const roomX = dx < 0 ? x0 : bounds.width - x0;
    const roomY = dy < 0 ? y0 : bounds.height - y0;
    const fit = Math.min(1, roomX / (width || 1), roomY / (height || 1));
    width *= fit;
    height *= fit;
    dx = dx < 0 ? -width : width;
    dy = dy < 0 ? -height : height;
  }
  return {
    x: Math.round(Math.min(x0, x0 + dx)),
    y: Math.round(Math.min(y0, y0 + dy)),
    width: Math.round(Math.abs(dx)),
    height: Math.round(Math.abs(dy)),
  };
}

/** The selection moved by (dx, dy), kept inside the display. */
export function movedSelection(selection: Frame, dx: number, dy: number, bounds: Size): Frame {
  return {
    ...selection,
    x: clamp(selection.x + dx, 0, Math.max(0, bounds.width - selection.width)),
    y: clamp(selection.y + dy, 0, Math.max(0, bounds.height - selection.height)),
  };
}

/**
 * The selection with one handle dragged by (dx, dy); the opposite edges stay, nothing leaves the
 * display. With `ratio` (w / h) corner handles keep it, and side handles keep it along their axis.
 */
export function resizedSelection(
  selection: Frame,
  handle: Handle,
  dx: number,
  dy: number,
  bounds: Size,
  ratio?: number,
): Frame {
  let left = selection.x;
  let top = selection.y;
  let right = selection.x + selection.width;
  let bottom = selection.y + selection.height;
  if (ratio && ratio > 0 && handle.length === 2) {
    const anchor = { x: handle.includes("w") ? right : left, y: handle.includes("n") ? bottom : top };
    const corner = { x: (handle.includes("w") ? left : right) + dx, y: (handle.includes("n") ? top : bottom) + dy };
    return drawnSelection(anchor, corner, bounds, ratio);
  }
  if (handle.includes("w")) left = clamp(left + dx, 0, bounds.width);
  if (handle.includes("e")) right = clamp(right + dx, 0, bounds.width);
  if (handle.includes("n")) top = clamp(top + dy, 0, bounds.height);
  if (handle.includes("s")) bottom = clamp(bottom + dy, 0, bounds.height);
  const resized = {
    x: Math.min(left, right),
    y: Math.min(top, bottom),
    width: Math.abs(right - left),
    height: Math.abs(bottom - top),
  };
  if (!ratio || ratio <= 0) return resized;
  if (handle === "e" || handle === "w") {
    const height = Math.min(resized.width / ratio, bounds.height - resized.y);
    const width = height * ratio;
    const x = handle === "w" ? resized.x + resized.width - width : resized.x;
    return { x: Math.round(x), y: resized.y, width: Math.round(width), height: Math.round(height) };
  }
  const width = Math.min(resized.height * ratio, bounds.width - resized.x);
  const height = width / ratio;
  const y = handle === "n" ? resized.y + resized.height - height : resized.y;
  return { x: resized.x, y: Math.round(y), width: Math.round(width), height: Math.round(height) };
}

const ARROWS: Record<string, [number, number]> = {
  ArrowLeft: [-1, 0],
  ArrowRight: [1, 0],
  ArrowUp: [0, -1],
  ArrowDown: [0, 1],
};

/** The selection after an arrow key (1 pixel, 10 with Shift); null for other keys. */
export function nudgedSelection(selection: Frame, key: string, shift: boolean, bounds: Size): Frame | null {
  const step = ARROWS[key];
  if (!step) return null;
  const by = shift ? 10 : 1;
  return movedSelection(selection, step[0] * by, step[1] * by, bounds);
}

export const MIN_COMFORTABLE = 24;

/** "{W} × {H}", and the note while the selection is under 24 by 24 and not being drawn. */
export function sizeLabel(selection: Frame, drawing: boolean): { text: string; note: string | null } {
  const text = `${Math.round(selection.width)} × ${Math.round(selection.height)}`;
  const small = selection.width < MIN_COMFORTABLE || selection.height < MIN_COMFORTABLE;
  return { text, note: small && !drawing ? " · at least 24×24" : null };
}

export const usable = (selection: Frame | null): selection is Frame =>
  selection !== null && selection.width >= 1 && selection.height >= 1;

/** Whether a point lies inside a rectangle (edges included on the top-left only). */
export const holds = (frame: Frame, x: number, y: number) =>
  x >= frame.x && y >= frame.y && x < frame.x + frame.width && y < frame.y + frame.height;

/**
 * The dimmed screen around a selection as up to four rectangles (above, below, left, right), so the
 * selection itself is never painted: pages painted without compositing keep whatever a layer with a
 * hole leaves under the hole, and the area must show undimmed. No selection dims everything.
 */
export function dimPieces(selection: Frame | null, bounds: Size): Frame[] {
  const whole = { x: 0, y: 0, width: bounds.width, height: bounds.height };
  if (!selection) return [whole];
  const left = clamp(selection.x, 0, bounds.width);
  const right = clamp(selection.x + selection.width, left, bounds.width);
  const top = clamp(selection.y, 0, bounds.height);
  const bottom = clamp(selection.y + selection.height, top, bounds.height);
  const pieces = [
    { x: 0, y: 0, width: bounds.width, height: top },
    { x: 0, y: bottom, width: bounds.width, height: bounds.height - bottom },
    { x: 0, y: top, width: left, height: bottom - top },
    { x: right, y: top, width: bounds.width - right, height: bottom - top },
  ];
  return pieces.filter((piece) => piece.width > 0 && piece.height > 0);
}
