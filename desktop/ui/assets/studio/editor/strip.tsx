// The frames strip under the canvas: one small picture per open frame, from its thumbnail file (never a
// canvas of its own, so twenty open frames cost twenty small pictures), the active one marked. A click
// makes a frame active; each frame has its own duplicate and delete buttons, and one whose picture
// failed says so. After the frames, "Add images" brings more in.
import type { ComponentChildren } from "preact";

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

export function FramesStrip(props: {
  frames: StripFrame[];
  active: number;
  onShow: (index: number) => void;
  onDuplicate: (index: number) => void;
  onDelete?: (index: number) => void;
  onCrop?: (index: number) => void;
  onAdd?: () => void;
  /** Adding is under way. */
  adding?: boolean;
  /** What a drop here would do, while files are dragged over the strip. */
  dropping?: ComponentChildren;
}) {
  return (
    <div class="picture-frames" data-drop="strip">
      <ol class="picture-strip" role="list" aria-label="Frames">
        {props.frames.map((frame, index) => (
          <li key={frame.key} class="picture-strip-frame">
            <button
              type="button"
              class="picture-strip-show"
              aria-current={index === props.active ? "true" : undefined}
              aria-label={frame.failed ? `${frame.label} (not captured)` : frame.label}
              title={frame.failed ? `${frame.label} (not captured)` : frame.label}
              onClick={() => props.onShow(index)}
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
              ⧉
            </button>
            {props.onCrop && !frame.failed && (
              <button
                type="button"
                class="picture-strip-action picture-strip-crop"
                aria-label={`Crop ${frame.label}`}
                title={`Crop ${frame.label}`}
                onClick={() => props.onCrop?.(index)}
              >
                ⌗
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
                ✕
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
