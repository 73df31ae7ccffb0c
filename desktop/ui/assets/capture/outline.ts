// The outline window's query: which target, in which state, its label and its frame.
import { targetLabel, type CaptureTarget, type Frame } from "./targets";

export type OutlineState = "picked" | "recording" | "scrolling";

export function outlineQuery(spec: {
  kind: string;
  id: number;
  state: OutlineState;
  label: string;
  frame: Frame;
}): string {
  return new URLSearchParams({
    kind: spec.kind,
    id: String(spec.id),
    state: spec.state,
    label: spec.label,
    x: String(spec.frame.x),
    y: String(spec.frame.y),
    w: String(spec.frame.width),
    h: String(spec.frame.height),
  }).toString();
}

/** The outline that briefly marks a display or window just chosen from a list. */
export const pickedOutline = (target: CaptureTarget): string =>
  outlineQuery({ kind: target.kind, id: target.id, state: "picked", label: targetLabel(target), frame: target.frame });
