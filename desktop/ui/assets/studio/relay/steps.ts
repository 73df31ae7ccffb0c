// An assistant's edit request turned into the video editor's actions, which the editor applies as one
// step of its undo history. The agent page has checked every argument; what is checked here is what
// only the open document knows.
import { makeId, type Action } from "../video";
import { NEW_SHADE, shadeValues } from "../../model/records";
import { type ZoomFeel } from "../../model/document";

/** A refusal the studio answers with its text. */
export class EditRefusal extends Error {
  constructor(
    message: string,
    readonly code: "failed" | "invalid" = "failed",
  ) {
    super(message);
    this.name = "EditRefusal";
  }
}

export const STEP_TEXTS = {
  embeddedPointer: "This recording's pointer is part of the picture, so its cursor cannot be restyled.",
} as const;

export interface BuiltSteps {
  steps: Action[];
  /** The recording's new name, set in the library after the steps. */
  name?: string;
  /** What the steps created, each with its kind and id. */
  added: { kind: string; id: string }[];
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);
const finite = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

/** The parts of a request this editor applies; a request naming any other part is refused whole. */
const KNOWN = new Set(["styling", "blackEdges", "name", "trim", "zoom", "shades", "cursor", "ripples", "rippleStyle"]);

export interface StepContext {
  /** The recording's pointer is drawn by the editor rather than part of the picture. */
  cursorEditable: boolean;
  /** How the document's zooms ease in and out. */
  zoomFeel: ZoomFeel;
}

/** A zoom segment as the editor keeps it, easing in and out as the document's other zooms do. */
function zoomOf(segment: Record<string, unknown>, feel: ZoomFeel) {
  const startMs = segment.startMs as number;
  const endMs = segment.endMs as number;
  const holdMs = Math.min(endMs, startMs + feel.inMs);
  const releaseMs = Math.max(holdMs, endMs - feel.outMs);
  return { id: makeId("zoom"), startMs, holdMs, releaseMs, endMs, scale: segment.scale, cx: segment.x, cy: segment.y };
}

export function buildEditSteps(edit: Record<string, unknown>, context: StepContext): BuiltSteps {
  // A part this build does not apply would be lost silently; refusing the whole request changes nothing.
  for (const key of Object.keys(edit)) if (!KNOWN.has(key) && edit[key] !== undefined) throw new EditRefusal("");
  const steps: Action[] = [];
  const built: BuiltSteps = { steps, added: [] };
  if (typeof edit.styling === "boolean") steps.push({ type: "TOGGLE_STYLE", enabled: edit.styling });
  if (typeof edit.blackEdges === "boolean") steps.push({ type: "TOGGLE_LETTERBOX", enabled: edit.blackEdges });
  if (edit.zoom === "off") steps.push({ type: "TOGGLE_ZOOM", enabled: false });
  else if (Array.isArray(edit.zoom)) {
    const zooms = edit.zoom.filter(isObject).map((segment) => zoomOf(segment, context.zoomFeel));
    steps.push(
      { type: "SET_ZOOMS", zooms, generated: true },
      { type: "CLEAR_SELECTION" },
      { type: "TOGGLE_ZOOM", enabled: true },
    );
  } else if (edit.zoom !== undefined) throw new EditRefusal("");
  if (Array.isArray(edit.shades)) {
    const shades = edit.shades.filter(isObject).map((shade) => ({
      id: typeof shade.id === "string" && shade.id !== "" ? shade.id : makeId("shade"),
      startMs: shade.startMs,
      endMs: shade.endMs,
      ...shadeValues(shade, NEW_SHADE),
    }));
    steps.push({ type: "SET_SHADES", shades });
  }
  if (isObject(edit.cursor)) {
    if (!context.cursorEditable) throw new EditRefusal(STEP_TEXTS.embeddedPointer);
    steps.push({ type: "UPDATE_CURSOR", changes: edit.cursor });
  }
  const ripples: Record<string, unknown> = isObject(edit.rippleStyle) ? { ...edit.rippleStyle } : {};
  if (typeof edit.ripples === "boolean") ripples.enabled = edit.ripples;
  if (Object.keys(ripples).length > 0) steps.push({ type: "UPDATE_CLICK_INDICATORS", changes: ripples });
  if (isObject(edit.trim)) {
    const { startMs, endMs } = edit.trim;
    // With both ends the start goes to 0 first, so the 200 ms minimum never clamps the new range
    // against the old one.
    if (finite(startMs) && finite(endMs)) {
      steps.push(
        { type: "SET_TRIM_START", ms: 0 },
        { type: "SET_TRIM_END", ms: endMs },
        { type: "SET_TRIM_START", ms: startMs },
      );
    } else if (finite(endMs)) steps.push({ type: "SET_TRIM_END", ms: endMs });
    else if (finite(startMs)) steps.push({ type: "SET_TRIM_START", ms: startMs });
  }
  if (typeof edit.name === "string" && edit.name.trim() !== "") built.name = edit.name.trim();
  return built;
}
