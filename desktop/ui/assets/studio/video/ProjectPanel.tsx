// The project's own settings: its speed, and how the camera shares the canvas with the screen (for a
// recording with a camera). Each choice is one undo step.
import { effectiveStage, type VideoDocument } from "../../model/document";
import { CROP_SHAPE_IDS as CROP_SHAPES, LAYOUT_PRESETS, layoutIdOf, layoutStageFields } from "../../model/stageLayout";
import type { Action } from "./actions";
import { SPEED_CHOICES } from "./clips";
import { fittedCrop } from "../relay/steps";

export const PROJECT_TEXTS = {
  speed: "Project speed",
  crop: "Screen crop",
  whole: "Whole picture",
  ownCrop: "Own crop",
  layout: "Camera layout",
  bubble: "Camera bubble",
  custom: "Custom split",
} as const;

/** The layout choices: the bubble, then the split presets. */
export const LAYOUT_CHOICES: readonly (readonly [string, string])[] = [
  ["bubble", PROJECT_TEXTS.bubble],
  ...LAYOUT_PRESETS.map((p) => [p.id, p.label] as const),
];

export const speedText = (speed: number) => `${speed}×`;

/** The crop choices: the whole picture, then the largest centred crop of each shape. */
export const CROP_CHOICES: readonly (readonly [string, string])[] = [
  ["whole", PROJECT_TEXTS.whole],
  ...CROP_SHAPES.map((shape) => [shape, shape] as const),
];

/** The project's screen crop for a choice: none, or the shape's largest centred crop of the picture. */
export function cropChoice(doc: Pick<VideoDocument, "frameWidth" | "frameHeight">, choice: string): Action {
  const crop = choice === "whole" ? null : fittedCrop(null, null, choice, doc.frameWidth, doc.frameHeight);
  return { type: "SET_STAGE", changes: { screenCrop: crop } };
}

/** Which crop choice the stage's crop is: "whole", a shape's centred crop, or null for one of its own. */
export function cropChoiceOf(doc: VideoDocument): string | null {
  const now = doc.stage?.screenCrop;
  if (now === undefined) return "whole";
  const same = (a: unknown) => JSON.stringify(a) === JSON.stringify(now);
  return CROP_SHAPES.find((shape) => same(fittedCrop(null, null, shape, doc.frameWidth, doc.frameHeight))) ?? null;
}

/** The action a layout choice makes, null for one that is not offered. */
export function layoutChoice(id: string): Action | null {
  const changes = layoutStageFields(id);
  return changes ? { type: "SET_STAGE", changes } : null;
}

export function ProjectPanel({
  doc,
  dispatch,
  endGesture,
}: {
  doc: VideoDocument;
  dispatch: (action: Action) => void;
  endGesture: () => void;
}) {
  const once = (action: Action | null) => {
    if (!action) return;
    dispatch(action);
    endGesture();
  };
  const layout = layoutIdOf(effectiveStage({ ...doc, lanes: [] }, 0));
  return (
    <section class="video-project" aria-label="Project">
      <label class="look-row">
        <span>{PROJECT_TEXTS.speed}</span>
        <select
          aria-label={PROJECT_TEXTS.speed}
          value={String(doc.speed ?? 1)}
          onChange={(event) => once({ type: "SET_PROJECT_SPEED", speed: Number(event.currentTarget.value) })}
        >
          {SPEED_CHOICES.map((speed) => (
            <option key={speed} value={String(speed)}>
              {speedText(speed)}
            </option>
          ))}
        </select>
      </label>
      <label class="look-row">
        <span>{PROJECT_TEXTS.crop}</span>
        <select
          aria-label={PROJECT_TEXTS.crop}
          value={cropChoiceOf(doc) ?? "own"}
          onChange={(event) => once(cropChoice(doc, event.currentTarget.value))}
        >
          {cropChoiceOf(doc) === null && <option value="own">{PROJECT_TEXTS.ownCrop}</option>}
          {CROP_CHOICES.map(([id, name]) => (
            <option key={id} value={id}>
              {name}
            </option>
          ))}
        </select>
      </label>
      {doc.hasWebcam && (
        <label class="look-row">
          <span>{PROJECT_TEXTS.layout}</span>
          <select
            aria-label={PROJECT_TEXTS.layout}
            value={layout ?? "custom"}
            onChange={(event) => once(layoutChoice(event.currentTarget.value))}
          >
            {layout === null && <option value="custom">{PROJECT_TEXTS.custom}</option>}
            {LAYOUT_CHOICES.map(([id, name]) => (
              <option key={id} value={id}>
                {name}
              </option>
            ))}
          </select>
        </label>
      )}
    </section>
  );
}
