// The marks' tools on the video stage: each picked up by its letter (or from the Add panel), held until
// Esc or the select tool puts it down. A held tool draws its mark with a drag over the picture (a step is
// placed with a press), the same way the picture editor draws one, and letting go adds it at the playhead
// as one undo step.
import type { Ms, Rect, VideoDocument } from "../../model/document";
import { extendItem, startItem, tooSmall, type PictureSpace, type Point } from "../editor/pointer";
import { TOOL_HINTS, TOOL_NOTE, TOOLS, type Annotation, type Tool } from "../editor/state";
import type { Action } from "./actions";

/** The tools a video has: every mark tool but text, which the video's own texts stand in for. */
export type VideoTool = Exclude<Tool, "text">;
/** A tool that is held (the select tool is holding none). */
export type HeldTool = Exclude<VideoTool, "select">;

export const VIDEO_TOOLS = TOOLS.filter((t): t is (typeof TOOLS)[number] & { tool: VideoTool } => t.tool !== "text");

const LETTERS = new Map<string, VideoTool>(VIDEO_TOOLS.map((t) => [t.key, t.tool]));

/** The tool of an upper-case letter, or undefined when the letter is no tool's. */
export const toolOfLetter = (letter: string): VideoTool | undefined => LETTERS.get(letter);

export { TOOL_NOTE };
/** The pen's own words stand for its hint; the others are the picture editor's. */
const HINTS: Record<Exclude<HeldTool, "step">, string> = { ...TOOL_HINTS, pen: "Draw freehand, for what is not a box" };

/** The number the next step gets, as the document numbers them. */
export function nextStep(doc: Pick<VideoDocument, "annotations">): number {
  const numbers = doc.annotations.filter((m) => m.kind === "step").map((m) => Number(m.index) || 0);
  return Math.max(0, ...numbers) + 1;
}

/** What the stage says while the tool is held. */
export function toolHint(tool: HeldTool, doc: Pick<VideoDocument, "annotations">): string {
  return tool === "step" ? `Press to place step ${nextStep(doc)}` : HINTS[tool];
}

/** The tool's name, as its button and the stage's layer are called. */
export const toolName = (tool: VideoTool): string => VIDEO_TOOLS.find((t) => t.tool === tool)!.name;

/** The mark a press starts with the tool at `at` (fractions of the picture). */
export const startMark = (tool: HeldTool, at: Point, doc: Pick<VideoDocument, "annotations">): Annotation | null =>
  startItem(tool, "drawn", at, doc.annotations, 1);

/** The mark drawn so far, pulled from its press point `start` to `at` over a picture of `space`'s size. */
export const pullMark = (mark: Annotation, start: Point, at: Point, space: PictureSpace): Annotation =>
  extendItem(mark, start, at, space);

/**
 * The action that adds a drawn mark at the playhead: its box (an arrow's may point back), a stroke's
 * points, an arrow's style. Null for a press that drew nothing (a click with a drawing tool).
 */
export function drawnMarkAction(mark: Annotation, atMs: Ms): Action | null {
  if (tooSmall(mark)) return null;
  const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
  const action: Action & { type: "ADD_ANNOTATION" } = {
    type: "ADD_ANNOTATION",
    kind: String(mark.kind),
    atMs,
    rect: { x: num(mark.x), y: num(mark.y), width: num(mark.width), height: num(mark.height) },
  };
  if (Array.isArray(mark.points)) action.points = (mark.points as Point[]).map((p) => ({ x: p.x, y: p.y }));
  if (typeof mark.variant === "string") action.variant = mark.variant;
  return action;
}

const clamp01 = (v: number) => Math.min(1, Math.max(0, v));

/** Where a point of the stage (CSS pixels) falls on the picture placed at `place`; kept inside it. */
export function stagePoint(place: Rect, x: number, y: number): Point {
  return {
    x: place.width > 0 ? clamp01((x - place.x) / place.width) : 0,
    y: place.height > 0 ? clamp01((y - place.y) / place.height) : 0,
  };
}
