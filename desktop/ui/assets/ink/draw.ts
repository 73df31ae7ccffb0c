// Painting the strokes of a drawing layer: a canvas at the device pixel ratio, clipped to the
// recorded surface, each stroke a pen line, an ellipse or a box in its colour and weight.
import { liveStrokes, placeMark, strokeOpacity, type Stroke, type Surface } from "./strokes";

export function paintStrokes(
  context: CanvasRenderingContext2D,
  strokes: readonly Stroke[],
  surface: Surface,
  now: number,
  ratio: number,
): void {
  const { canvas } = context;
  context.setTransform(1, 0, 0, 1, 0, 0);
  context.clearRect(0, 0, canvas.width, canvas.height);
  context.setTransform(ratio, 0, 0, ratio, 0, 0);
  context.save();
  context.beginPath();
  context.rect(surface.sx, surface.sy, surface.sw, surface.sh);
  context.clip();
  const shorter = Math.min(surface.sw, surface.sh);
  for (const stroke of liveStrokes(strokes, now)) {
    const mark = placeMark(stroke, surface);
    const toX = (fraction: number) => surface.sx + fraction * surface.sw;
    const toY = (fraction: number) => surface.sy + fraction * surface.sh;
    context.globalAlpha = strokeOpacity(stroke, now);
    context.strokeStyle = stroke.pen.color;
    context.lineWidth = Math.max(1, stroke.pen.thickness * shorter);
    context.lineCap = "round";
    context.lineJoin = "round";
    context.beginPath();
    if (mark.kind === "pen") {
      mark.points.forEach(([x, y], i) => (i === 0 ? context.moveTo(toX(x), toY(y)) : context.lineTo(toX(x), toY(y))));
      if (mark.points.length === 1) context.lineTo(toX(mark.points[0][0]) + 0.01, toY(mark.points[0][1]));
    } else {
      const x = toX(Math.min(mark.x, mark.x + mark.width));
      const y = toY(Math.min(mark.y, mark.y + mark.height));
      const width = Math.abs(mark.width) * surface.sw;
      const height = Math.abs(mark.height) * surface.sh;
      if (mark.kind === "box") context.rect(x, y, width, height);
      else context.ellipse(x + width / 2, y + height / 2, width / 2, height / 2, 0, 0, Math.PI * 2);
    }
    context.stroke();
  }
  context.restore();
  context.globalAlpha = 1;
}
