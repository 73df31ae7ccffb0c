// Lining marks up: with two or more chosen, their edges, centres or middles meet at their joint bounds;
// with one, it goes to the canvas's edge or centre. Distributing three or more, sorted by centre, keeps
// the first and last where they are and gives the rest equal gaps. Boxes are measured on the canvas
// (after tilt and placement); the answers are shifts on the canvas, one per box.

export interface CanvasBox {
  x: number;
  y: number;
  width: number;
  height: number;
}
export interface Shift {
  dx: number;
  dy: number;
}

export const ALIGN_EDGES = ["left", "centre", "right", "top", "middle", "bottom"] as const;
export type AlignEdge = (typeof ALIGN_EDGES)[number];

/** The buttons' names: for two or more marks, and for one (to the canvas). */
export const ALIGN_NAMES: Record<AlignEdge, [string, string]> = {
  left: ["Align left edges", "Align to the canvas's left"],
  centre: ["Align centres", "Centre across the canvas"],
  right: ["Align right edges", "Align to the canvas's right"],
  top: ["Align top edges", "Align to the canvas's top"],
  middle: ["Align middles", "Centre down the canvas"],
  bottom: ["Align bottom edges", "Align to the canvas's bottom"],
};
export const DISTRIBUTE_NAMES = { x: "Distribute horizontally", y: "Distribute vertically" } as const;

function joint(boxes: readonly CanvasBox[]): CanvasBox {
  const x = Math.min(...boxes.map((b) => b.x));
  const y = Math.min(...boxes.map((b) => b.y));
  const right = Math.max(...boxes.map((b) => b.x + b.width));
  const bottom = Math.max(...boxes.map((b) => b.y + b.height));
  return { x, y, width: right - x, height: bottom - y };
}

/** Where each box goes for `edge`: within their joint bounds, or within the canvas for one box. */
export function alignShifts(
  boxes: readonly CanvasBox[],
  edge: AlignEdge,
  canvas: { width: number; height: number },
): Shift[] {
  if (boxes.length === 0) return [];
  const to = boxes.length === 1 ? { x: 0, y: 0, ...canvas } : joint(boxes);
  return boxes.map((b) => {
    switch (edge) {
      case "left":
        return { dx: to.x - b.x, dy: 0 };
      case "centre":
        return { dx: to.x + to.width / 2 - (b.x + b.width / 2), dy: 0 };
      case "right":
        return { dx: to.x + to.width - (b.x + b.width), dy: 0 };
      case "top":
        return { dx: 0, dy: to.y - b.y };
      case "middle":
        return { dx: 0, dy: to.y + to.height / 2 - (b.y + b.height / 2) };
      case "bottom":
        return { dx: 0, dy: to.y + to.height - (b.y + b.height) };
    }
  });
}

/**
 * Equal gaps along `axis` for three or more boxes: sorted by centre, the first and last stay and the
 * others are placed so every gap between neighbours is the same. Fewer than three: no shifts.
 */
export function distributeShifts(boxes: readonly CanvasBox[], axis: "x" | "y"): Shift[] {
  const none = boxes.map(() => ({ dx: 0, dy: 0 }));
  if (boxes.length < 3) return none;
  const start = (b: CanvasBox) => (axis === "x" ? b.x : b.y);
  const size = (b: CanvasBox) => (axis === "x" ? b.width : b.height);
  const centre = (i: number) => start(boxes[i]) + size(boxes[i]) / 2;
  const order = boxes.map((_, i) => i).sort((a, b) => centre(a) - centre(b));
  const first = boxes[order[0]];
  const last = boxes[order[order.length - 1]];
  const span = start(last) + size(last) - start(first);
  const filled = order.reduce((sum, i) => sum + size(boxes[i]), 0);
  const gap = (span - filled) / (order.length - 1);
  let at = start(first);
  const shifts = none;
  for (const i of order) {
    const move = at - start(boxes[i]);
    shifts[i] = axis === "x" ? { dx: move, dy: 0 } : { dx: 0, dy: move };
    at += size(boxes[i]) + gap;
  }
  // The ends stay exactly where they were.
  shifts[order[0]] = { dx: 0, dy: 0 };
  shifts[order[order.length - 1]] = { dx: 0, dy: 0 };
  return shifts;
}
