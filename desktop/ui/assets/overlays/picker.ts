// The window picker's logic: what lies under the pointer, and where its outline goes on this display.
import type { Frame } from "./query";

export interface HitTarget {
  id: number;
  title: string;
  appName: string | null;
  frame: Frame;
}

/** The target's label: its title, else its app's name, or "{app} — {title}" when both differ. */
export function targetLabel(target: { title: string; appName: string | null }): string {
  const app = target.appName ?? "";
  if (!target.title) return app;
  if (app && app !== target.title) return `${app} — ${target.title}`;
  return target.title;
}

/** A global frame in this display's page pixels. */
export function onDisplay(frame: Frame, display: Frame, pageWidth: number): Frame {
  const scale = pageWidth / (display.width || 1);
  return {
    x: (frame.x - display.x) * scale,
    y: (frame.y - display.y) * scale,
    width: frame.width * scale,
    height: frame.height * scale,
  };
}

/** Whether a pointer (global logical pixels) lies on this display. */
export const onThisDisplay = (pointer: { x: number; y: number } | null, display: Frame) =>
  pointer !== null &&
  pointer.x >= display.x &&
  pointer.y >= display.y &&
  pointer.x < display.x + display.width &&
  pointer.y < display.y + display.height;

/** After a click's capture: open the home window unless it ended where the person expects. */
export const opensHomeAfter = (outcome: string) => !["done", "recording", "cancelled"].includes(outcome);
