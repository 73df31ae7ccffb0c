// The crop dialog's geometry, in source pixels of the picture: the largest centred crop of a shape, a
// corner dragged (kept inside the picture, and to the shape when one is held), typed sizes, and which
// shape a crop already is.
import type { Crop } from "../../picture/layout";

export const CROP_TITLE = "Crop & Resize";
export const CROP_HINT = "Drag the handles to define your crop region";
export const SHIFT_HINT = "Hold Shift to keep the shape while dragging a corner";

/** The shapes the crop offers: a free one, then the canvas shapes but Original. */
export const CROP_SHAPES: [id: string, name: string, ratio: number | null][] = [
  ["free", "Free", null],
  ["16:9", "16:9", 16 / 9],
  ["9:16", "9:16", 9 / 16],
  ["1:1", "1:1", 1],
  ["4:3", "4:3", 4 / 3],
  ["3:4", "3:4", 3 / 4],
];
const SMALLEST = 8;

export type CropCorner = "nw" | "ne" | "se" | "sw";

/** The whole picture as a crop. */
export const wholeCrop = (w: number, h: number): Crop => ({ x: 0, y: 0, width: w, height: h });

/** The largest crop of a shape, centred in a picture of w × h. */
export function fitShape(w: number, h: number, ratio: number): Crop {
  const width = Math.round(Math.min(w, h * ratio));
  const height = Math.round(Math.min(h, w / ratio));
  return { x: Math.round((w - width) / 2), y: Math.round((h - height) / 2), width, height };
}

/** The shape a crop is, within 1 px either way; "free" when none. */
export function shapeOf(crop: Crop): string {
  for (const [id, , ratio] of CROP_SHAPES) {
    if (ratio === null) continue;
    if (Math.abs(crop.width - crop.height * ratio) <= 1 || Math.abs(crop.height - crop.width / ratio) <= 1) return id;
  }
  return "free";
}

/**
 * A corner dragged to `at`: the opposite corner stays, the crop stays inside the picture and at least
 * 8 px, and with a ratio it keeps that shape (the larger of the two sides the point asks for wins).
 */
export function dragCorner(
  crop: Crop,
  corner: CropCorner,
  at: { x: number; y: number },
  w: number,
  h: number,
  ratio: number | null,
): Crop {
  const fixedX = corner === "nw" || corner === "sw" ? crop.x + crop.width : crop.x;
  const fixedY = corner === "nw" || corner === "ne" ? crop.y + crop.height : crop.y;
  const towardsX = corner === "ne" || corner === "se" ? 1 : -1;
  const towardsY = corner === "sw" || corner === "se" ? 1 : -1;
  // How far the crop may reach from the fixed corner, inside the picture.
  const roomX = towardsX > 0 ? w - fixedX : fixedX;
  const roomY = towardsY > 0 ? h - fixedY : fixedY;
  let width = Math.min(roomX, Math.max(SMALLEST, (at.x - fixedX) * towardsX));
  let height = Math.min(roomY, Math.max(SMALLEST, (at.y - fixedY) * towardsY));
  if (ratio !== null) {
    width = Math.max(width, height * ratio);
    height = width / ratio;
    if (width > roomX) [width, height] = [roomX, roomX / ratio];
    if (height > roomY) [width, height] = [roomY * ratio, roomY];
  }
  width = Math.round(width);
  height = Math.round(height);
  return {
    x: towardsX > 0 ? fixedX : fixedX - width,
    y: towardsY > 0 ? fixedY : fixedY - height,
    width,
    height,
  };
}

/** A typed width or height: kept inside the picture from the crop's top left, at least 8 px. */
export function typedSize(crop: Crop, side: "width" | "height", value: number, w: number, h: number): Crop {
  if (!Number.isFinite(value)) return crop;
  const most = side === "width" ? w - crop.x : h - crop.y;
  return { ...crop, [side]: Math.round(Math.min(most, Math.max(SMALLEST, value))) };
}
