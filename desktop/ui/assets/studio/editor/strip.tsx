// The frames strip under the canvas: one small picture per open frame, from its thumbnail file (never a
// canvas of its own, so twenty open frames cost twenty small pictures), the active one marked. A click
// makes a frame active; each frame has its own duplicate and delete buttons, and one whose picture
// failed says so.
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

export function FramesStrip(props: {
  frames: StripFrame[];
  active: number;
  onShow: (index: number) => void;
  onDuplicate: (index: number) => void;
  onDelete?: (index: number) => void;
  onCrop?: (index: number) => void;
}) {
  return (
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
  );
}
