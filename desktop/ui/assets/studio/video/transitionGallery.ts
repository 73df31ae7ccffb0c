// The transition library's choices, apart from the page: which transitions a search and a category
// leave, where the arrow keys move, and what applying one to the selected clip's edges does.
import { clipEnd, type Clip } from "../../model/document";
import type { Action } from "./actions";
import { TRANSITIONS, type TransitionInfo } from "./effects";

export const GALLERY_TEXTS = {
  title: "Transition library",
  intro: "Choose how your clip enters and exits the frame.",
  none: "No transitions found.",
  applyTo: "Apply transition to",
  hint: "Use arrow keys to preview effects, Home or End to jump, and Tab to reach settings. Apply saves your selection.",
  search: "Search transitions",
  category: "Category",
  all: "All",
  apply: "Apply",
} as const;

export type Edges = "in" | "out" | "both";
export const EDGE_CHOICES: readonly (readonly [Edges, string])[] = [
  ["in", "In"],
  ["out", "Out"],
  ["both", "Both"],
];

/** The categories in the catalogue's order, each once. */
export const CATEGORIES: readonly string[] = [...new Set(TRANSITIONS.map((t) => t.category))];

/** The transitions of a category ("" for all) whose label holds the search, ignoring case. */
export function filterTransitions(search: string, category: string): TransitionInfo[] {
  const words = search.trim().toLowerCase();
  return TRANSITIONS.filter(
    (t) => (category === "" || t.category === category) && (words === "" || t.label.toLowerCase().includes(words)),
  );
}

/** Where a key moves the highlight in a list of n; null for a key the list does not take. */
export function movedHighlight(key: string, at: number, n: number): number | null {
  if (n === 0) return null;
  switch (key) {
    case "ArrowDown":
    case "ArrowRight":
      return Math.min(n - 1, at + 1);
    case "ArrowUp":
    case "ArrowLeft":
      return Math.max(0, at - 1);
    case "Home":
      return 0;
    case "End":
      return n - 1;
    default:
      return null;
  }
}

/** An edge with no length yet is given half a second, or half the clip when it is shorter. */
export const NEW_EDGE_MS = 500;

/** The one change that puts the transition on the clip's edges, each with a length to play over. */
export function applyTransition(clip: Clip, id: string, edges: Edges): Action {
  const half = Math.floor((clipEnd(clip) - clip.startMs) / 2);
  const length = (current: number) => (current > 0 ? current : Math.min(NEW_EDGE_MS, half));
  const changes: Record<string, unknown> = {};
  if (edges !== "out") Object.assign(changes, { transitionIn: id, fadeInMs: length(clip.fadeInMs) });
  if (edges !== "in") Object.assign(changes, { transitionOut: id, fadeOutMs: length(clip.fadeOutMs) });
  return { type: "UPDATE_CLIP", clipId: clip.id, changes };
}
