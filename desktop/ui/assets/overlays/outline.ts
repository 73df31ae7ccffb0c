// The outline window's reactions: how long a picked outline stays, and what each watcher event does.
import type { Frame } from "./query";

export const PICKED_FADE_AT_MS = 1200;
export const PICKED_CLOSE_AT_MS = 1500;

export interface OutlineFrameEvent {
  frame?: Frame;
  frontmost: boolean;
  gone: boolean;
}

export type OutlineStep = { act: "close" } | { act: "place"; frame: Frame } | { act: "hide" };

/** Closes when the window has gone, follows it while it is in front, hides while it is not. */
export function outlineStep(event: OutlineFrameEvent): OutlineStep {
  if (event.gone) return { act: "close" };
  if (event.frontmost && event.frame) return { act: "place", frame: event.frame };
  return { act: "hide" };
}

/** Whether a recording state ends a recording outline. */
export const endsRecordingOutline = (state: string) => state === "stopping" || state === "idle";
