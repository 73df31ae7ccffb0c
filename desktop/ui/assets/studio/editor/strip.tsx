// The frames strip under the canvas: one small picture per open frame, from its thumbnail file (never a
// canvas of its own, so twenty open frames cost twenty small pictures), the active one marked. A click
// makes a frame active; each frame has its own duplicate and delete buttons, and one whose picture
// failed says so. A frame dragged along the strip moves to where it is let go. After the frames,
// "Add images" brings more in.
import { Copy, Crop, X } from "lucide-preact";
import type { ComponentChildren } from "preact";
import { useRef, useState } from "preact/hooks";

import type { Frame } from "../edits/load";

export interface StripFrame {
  key: string;
  label: string;
  /** The thumbnail file's URL; without one the frame shows its label alone. */
  thumbnail: string | null;
  /** Its picture failed to load. */
  failed?: boolean;
}

export const stripFrames = (
  frames: readonly Frame[],
  thumbnails: ReadonlyMap<string, string>,
  keyOf: (f: Frame) => string,
  unloaded: ReadonlySet<string> = new Set(),
) =>
  frames.map((frame) => ({
    key: keyOf(frame),
    label: frame.label || frame.filename || "Screenshot",
    thumbnail: (frame.id && thumbnails.get(frame.id)) || null,
    failed: unloaded.has(keyOf(frame)),
  }));

export const ADD_IMAGES = "Add images";
export const ADD_IMAGES_NOTE = "or drop them anywhere, or paste";
export const ADD_IMAGES_NAME = `${ADD_IMAGES} — ${ADD_IMAGES_NOTE}`;

/** How far the pointer goes before a press on a frame becomes a drag rather than a click. */
export const DRAG_START_PX = 6;

/**
 * Where a frame dragged from `from` lands with the pointer at `x`, given the frames' horizontal centres
 * in order: the number of other frames whose centre lies before the pointer.
 */
export function dropIndex(centres: readonly number[], x: number, from: number): number {
  let before = 0;
  centres.forEach((centre, index) => {
    if (index !== from && centre < x) before += 1;
  });
  return before;
}

interface StripDrag {
  pointer: number;
  from: number;
  startX: number;
  /** Past the threshold: a drag, and the click that ends it is not a click. */
  moving: boolean;
  to: number;
}

export function FramesStrip(props: {
  frames: StripFrame[];
  active: number;
  onShow: (index: number) => void;
  onDuplicate: (index: number) => void;
  onDelete?: (index: number) => void;
  onCrop?: (index: number) => void;
  onAdd?: () => void;
  /** A frame dragged from one place in the strip to another. */
  onMove?: (from: number, to: number) => void;
  /** Adding is under way. */
  adding?: boolean;
  /** What a drop here would do, while files are dragged over the strip. */
  dropping?: ComponentChildren;
}) {
  const list = useRef<HTMLOListElement>(null);
  const drag = useRef<StripDrag | null>(null);
  const [dragged, setDragged] = useState<{ from: number; to: number } | null>(null);
  const centres = () =>
    Array.from(list.current?.children ?? [], (item) => {
      const box = item.getBoundingClientRect();
      return box.left + box.width / 2;
    });
  const end = (event: PointerEvent, drop: boolean) => {
    const was = drag.current;
    if (!was || was.pointer !== event.pointerId) return;
    drag.current = was.moving ? { ...was, pointer: -1 } : null;
    setDragged(null);
    if (drop && was.moving && was.to !== was.from) props.onMove?.(was.from, was.to);
  };
  return (
    <div class="picture-frames" data-drop="strip">
      <ol class="picture-strip" role="list" aria-label="Frames" ref={list}>
        {props.frames.map((frame, index) => (
          <li
            key={frame.key}
            class={`picture-strip-frame${dragged?.from === index ? " picture-strip-dragged" : ""}${
              dragged && dragged.to === index && dragged.to !== dragged.from
                ? dragged.to < dragged.from
                  ? " picture-strip-before"
                  : " picture-strip-after"
                : ""
            }`}
          >
            <button
              type="button"
              class="picture-strip-show"
              aria-current={index === props.active ? "true" : undefined}
              aria-label={frame.failed ? `${frame.label} (not captured)` : frame.label}
              title={frame.failed ? `${frame.label} (not captured)` : frame.label}
              onPointerDown={(event) => {
                if (!props.onMove || event.button !== 0 || props.frames.length < 2) return;
                drag.current = {
                  pointer: event.pointerId,
                  from: index,
                  startX: event.clientX,
                  moving: false,
                  to: index,
                };
                event.currentTarget.setPointerCapture(event.pointerId);
              }}
              onPointerMove={(event) => {
                const now = drag.current;
                if (!now || now.pointer !== event.pointerId) return;
                if (!now.moving && Math.abs(event.clientX - now.startX) < DRAG_START_PX) return;
                const to = dropIndex(centres(), event.clientX, now.from);
                drag.current = { ...now, moving: true, to };
                setDragged({ from: now.from, to });
              }}
              onPointerUp={(event) => end(event, true)}
              onPointerCancel={(event) => end(event, false)}
              onClick={(event) => {
                // The click a drag ends with only ends the drag; a key's click always shows the frame.
                const dropped = drag.current?.moving === true && event.detail !== 0;
                drag.current = null;
                if (!dropped) props.onShow(index);
              }}
            >
              {frame.thumbnail ? (
                <img src={frame.thumbnail} alt="" loading="lazy" decoding="async" draggable={false} />
              ) : (
                <span>{frame.label}</span>
              )}
            </button>
            <button
              type="button"
              class="picture-strip-action"
              aria-label={`Duplicate ${frame.label}`}
              title="Duplicate — a copy with its marks, crop and placement"
              onClick={() => props.onDuplicate(index)}
            >
              <Copy size={14} aria-hidden="true" />
            </button>
            {props.onCrop && !frame.failed && (
              <button
                type="button"
                class="picture-strip-action picture-strip-crop"
                aria-label={`Crop ${frame.label}`}
                title={`Crop ${frame.label}`}
                onClick={() => props.onCrop?.(index)}
              >
                <Crop size={14} aria-hidden="true" />
              </button>
            )}
            {props.onDelete && (
              <button
                type="button"
                class="picture-strip-action picture-strip-delete"
                aria-label={`Delete ${frame.label}`}
                title={`Delete ${frame.label}`}
                onClick={() => props.onDelete?.(index)}
              >
                <X size={14} aria-hidden="true" />
              </button>
            )}
          </li>
        ))}
      </ol>
      {props.onAdd && (
        <button
          type="button"
          class="picture-strip-add"
          aria-label={ADD_IMAGES_NAME}
          title={ADD_IMAGES_NAME}
          disabled={props.adding}
          onClick={props.onAdd}
        >
          <span aria-hidden="true">+ {ADD_IMAGES}</span>
          <small aria-hidden="true">{ADD_IMAGES_NOTE}</small>
        </button>
      )}
      {props.dropping}
    </div>
  );
}
