// The crop dialog of one frame: the picture with the crop's box and its four corner handles, the
// shapes (a free one and the canvas shapes), the typed width and height, and Apply, Reset and Cancel.
import { useRef, useState } from "preact/hooks";

import type { Crop } from "../../picture/layout";
import {
  CROP_HINT,
  CROP_SHAPES,
  CROP_TITLE,
  dragCorner,
  fitShape,
  shapeOf,
  SHIFT_HINT,
  typedSize,
  wholeCrop,
  type CropCorner,
} from "./crop";

export interface CropDialogProps {
  label: string;
  src: string;
  /** The picture's own size in pixels. */
  width: number;
  height: number;
  crop: Crop | null;
  onApply: (crop: Crop | null) => void;
  onCancel: () => void;
}

const CORNERS: CropCorner[] = ["nw", "ne", "se", "sw"];

export function CropDialog(props: CropDialogProps) {
  const { width: w, height: h } = props;
  const [crop, setCrop] = useState<Crop>(props.crop ?? wholeCrop(w, h));
  const [shape, setShape] = useState(() => shapeOf(props.crop ?? wholeCrop(w, h)));
  const picture = useRef<HTMLImageElement>(null);
  const held = useRef<CropCorner | null>(null);
  const ratioOf = (id: string) => CROP_SHAPES.find((s) => s[0] === id)?.[2] ?? null;

  const pointAt = (event: PointerEvent) => {
    const box = picture.current?.getBoundingClientRect();
    if (!box || box.width === 0 || box.height === 0) return null;
    return { x: ((event.clientX - box.left) / box.width) * w, y: ((event.clientY - box.top) / box.height) * h };
  };
  const onMove = (event: PointerEvent) => {
    const corner = held.current;
    const at = pointAt(event);
    if (!corner || !at) return;
    // A chosen shape holds; with the free one, Shift keeps the crop's own shape.
    const ratio = ratioOf(shape) ?? (event.shiftKey ? crop.width / crop.height : null);
    const next = dragCorner(crop, corner, at, w, h, ratio);
    setCrop(next);
  };
  // A free crop that matches a shape within a pixel shows that shape.
  const shown = shape === "free" ? shapeOf(crop) : shape;
  const pct = (v: number, of: number) => `${(100 * v) / of}%`;

  return (
    <div class="crop-backdrop">
      <div class="crop-dialog" role="dialog" aria-modal="true" aria-label={`${CROP_TITLE}: ${props.label}`}>
        <h2>{CROP_TITLE}</h2>
        <p>{CROP_HINT}</p>
        <div
          class="crop-stage"
          onPointerMove={onMove}
          onPointerUp={() => (held.current = null)}
          onPointerCancel={() => (held.current = null)}
        >
          <img ref={picture} src={props.src} alt={props.label} draggable={false} />
          <div
            class="crop-box"
            style={{
              left: pct(crop.x, w),
              top: pct(crop.y, h),
              width: pct(crop.width, w),
              height: pct(crop.height, h),
            }}
          >
            {CORNERS.map((corner) => (
              <span
                key={corner}
                class={`crop-handle crop-${corner}`}
                onPointerDown={(event) => {
                  held.current = corner;
                  (event.currentTarget.parentElement?.parentElement as HTMLElement | null)?.setPointerCapture?.(
                    event.pointerId,
                  );
                  event.preventDefault();
                }}
              />
            ))}
          </div>
        </div>
        <p class="look-note">{SHIFT_HINT}</p>
        <div class="look-fills" role="radiogroup" aria-label="Crop shape">
          {CROP_SHAPES.map(([id, name, ratio]) => (
            <button
              key={id}
              type="button"
              role="radio"
              aria-checked={shown === id}
              onClick={() => {
                setShape(id);
                if (ratio !== null) setCrop(fitShape(w, h, ratio));
              }}
            >
              {name}
            </button>
          ))}
        </div>
        <div class="crop-sizes">
          {(["width", "height"] as const).map((side) => (
            <label key={side}>
              <span>{side === "width" ? "Width" : "Height"}</span>
              <input
                type="number"
                min={8}
                max={side === "width" ? w : h}
                aria-label={side === "width" ? "Width" : "Height"}
                value={crop[side]}
                onChange={(e) => {
                  const next = typedSize(crop, side, Number(e.currentTarget.value), w, h);
                  setCrop(next);
                  setShape("free");
                }}
              />
            </label>
          ))}
        </div>
        <div class="crop-actions">
          <button type="button" onClick={() => props.onApply(null)}>
            Reset
          </button>
          <button type="button" onClick={props.onCancel}>
            Cancel
          </button>
          <button
            type="button"
            onClick={() => {
              const whole = crop.x === 0 && crop.y === 0 && crop.width === w && crop.height === h;
              props.onApply(whole ? null : crop);
            }}
          >
            Apply
          </button>
        </div>
      </div>
    </div>
  );
}
