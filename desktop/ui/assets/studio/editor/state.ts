// The picture editor's state: plain data, changed only by the pure actions below, each addressed by the
// ids of what it touches. A change made through `change` is one undo step; a drag changes through
// `preview` and becomes one step when `settle` ends it. Undo keeps the marks, placements, shapes,
// outlines, the watermark's place and the shade's reach of every frame, so undoing never takes back a
// look chosen in a panel or a crop.
import type { Look } from "../document/look";
import type { Crop, Placement, Shape, SubjectOutline } from "../document/picture";
import { shapeLabel, WEIGHTS } from "./lookChoices";
import { frameKey, type Frame } from "../edits/load";

export type Annotation = Record<string, unknown> & { id: string };

export interface FrameParts {
  annotations: Annotation[];
  crop: Crop | null;
  transform: Placement;
  shapes: Shape[];
  subjectOutline: SubjectOutline | null;
}

export const TOOLS = [
  { tool: "select", key: "V", name: "Select" },
  { tool: "step", key: "N", name: "Step" },
  { tool: "text", key: "T", name: "Text" },
  { tool: "blur", key: "B", name: "Blur" },
  { tool: "pen", key: "P", name: "Pen" },
  { tool: "highlight", key: "H", name: "Highlight" },
  { tool: "box", key: "R", name: "Box" },
  { tool: "ellipse", key: "C", name: "Ellipse" },
  { tool: "arrow", key: "A", name: "Arrow" },
  { tool: "spotlight", key: "Z", name: "Spotlight" },
  { tool: "magnify", key: "M", name: "Magnify" },
] as const;
export type Tool = (typeof TOOLS)[number]["tool"];

/** What a drag or a press with a tool does, as the hint beside the picture says it. */
export const TOOL_HINTS = {
  highlight: "Drag to highlight",
  box: "Drag to draw a box",
  ellipse: "Drag to draw an ellipse",
  arrow: "Drag to draw an arrow",
  spotlight: "Drag to place a spotlight",
  magnify: "Drag to place a magnifier",
  blur: "Drag to mark the area to blur",
  text: "Press to place text",
} as const satisfies Partial<Record<Tool, string>>;
export const TOOL_NOTE = "Press a tool's letter to pick it up; Esc puts it down.";

/** The part of the state undo brings back. */
interface Snapshot {
  parts: Record<string, Pick<FrameParts, "annotations" | "transform" | "shapes" | "subjectOutline">>;
  watermark: Pick<Look, "watermarkPosition" | "watermarkX" | "watermarkY">;
  shadeReach: unknown;
}

export interface EditorState {
  frames: Frame[];
  active: number;
  look: Look;
  /** By frame key. */
  parts: Record<string, FrameParts>;
  /** Ids of marks, texts or shapes of the active frame. */
  selection: string[];
  /** The card itself is selected (its corners show their handles); never with marks or shapes. */
  cardSelected?: boolean;
  /** The colour and weight new marks take, once chosen with the next-colour and next-weight keys. */
  markColor?: string;
  markWeight?: number;
  tool: Tool | null;
  past: Snapshot[];
  future: Snapshot[];
  /** The snapshot before a drag that `settle` has not ended yet. */
  before: Snapshot | null;
}

/** 51 snapshots with the current one: 50 steps back. */
export const UNDO_STEPS = 50;

export const emptyParts = (): FrameParts => ({
  annotations: [],
  crop: null,
  transform: { offsetX: 0, offsetY: 0, scale: 1 },
  shapes: [],
  subjectOutline: null,
});

export function createEditor(frames: Frame[], look: Look, parts: Record<string, FrameParts> = {}): EditorState {
  const all: Record<string, FrameParts> = {};
  for (const frame of frames) all[frameKey(frame)] = parts[frameKey(frame)] ?? emptyParts();
  return { frames, active: 0, look, parts: all, selection: [], tool: null, past: [], future: [], before: null };
}

export const activeKey = (state: EditorState): string | null => {
  const frame = state.frames[state.active];
  return frame ? frameKey(frame) : null;
};

export const activeParts = (state: EditorState): FrameParts | null => {
  const key = activeKey(state);
  return key === null ? null : (state.parts[key] ?? null);
};

function snapshot(state: EditorState): Snapshot {
  const parts: Snapshot["parts"] = {};
  for (const [key, p] of Object.entries(state.parts))
    parts[key] = {
      annotations: p.annotations,
      transform: p.transform,
      shapes: p.shapes,
      subjectOutline: p.subjectOutline,
    };
  const { watermarkPosition, watermarkX, watermarkY } = state.look;
  const shade = state.look.shade as Record<string, unknown> | undefined;
  return { parts, watermark: { watermarkPosition, watermarkX, watermarkY }, shadeReach: shade?.reach };
}

const same = (a: Snapshot, b: Snapshot) => JSON.stringify(a) === JSON.stringify(b);

function restore(state: EditorState, snap: Snapshot): EditorState {
  const parts: Record<string, FrameParts> = {};
  for (const [key, p] of Object.entries(state.parts)) parts[key] = { ...p, ...(snap.parts[key] ?? {}) };
  const look = { ...state.look, ...snap.watermark } as Look;
  const shade = look.shade as Record<string, unknown> | undefined;
  if (shade && snap.shadeReach !== undefined) look.shade = { ...shade, reach: snap.shadeReach };
  return { ...state, parts, look, selection: [], cardSelected: false, before: null };
}

function record(state: EditorState, before: Snapshot, next: EditorState): EditorState {
  if (same(before, snapshot(next))) return { ...next, before: null };
  const past = [...state.past, before].slice(-UNDO_STEPS);
  return { ...next, past, future: [], before: null };
}

export type Action = (state: EditorState) => EditorState;

/** One finished change: one undo step when it changed anything undo keeps. */
export function change(state: EditorState, action: Action): EditorState {
  const settled = settle(state);
  return record(settled, snapshot(settled), action(settled));
}

/** A change while a drag goes on: no undo step until `settle`. */
export function preview(state: EditorState, action: Action): EditorState {
  const before = state.before ?? snapshot(state);
  return { ...action(state), before };
}

/** Ends a drag: everything it changed becomes one undo step. */
export function settle(state: EditorState): EditorState {
  return state.before ? record(state, state.before, state) : state;
}

export function undo(state: EditorState): EditorState {
  const settled = settle(state);
  const last = settled.past.at(-1);
  if (!last) return settled;
  return { ...restore(settled, last), past: settled.past.slice(0, -1), future: [snapshot(settled), ...settled.future] };
}

export function redo(state: EditorState): EditorState {
  const settled = settle(state);
  const next = settled.future[0];
  if (!next) return settled;
  return { ...restore(settled, next), past: [...settled.past, snapshot(settled)], future: settled.future.slice(1) };
}

export const canUndo = (state: EditorState) => state.past.length > 0 || state.before !== null;
export const canRedo = (state: EditorState) => state.future.length > 0;

// ---- actions on one frame ----

function onFrame(key: string, edit: (parts: FrameParts) => FrameParts): Action {
  return (state) => {
    const parts = state.parts[key];
    if (!parts) return state;
    return { ...state, parts: { ...state.parts, [key]: edit(parts) } };
  };
}

/** Steps count 1, 2, 3… in list order. */
export function renumberSteps(annotations: Annotation[]): Annotation[] {
  let n = 0;
  return annotations.map((a) => (a.kind === "step" ? { ...a, index: ++n } : a));
}

export const nextStepNumber = (annotations: readonly Annotation[]) =>
  annotations.filter((a) => a.kind === "step").length + 1;

export const addAnnotation = (key: string, annotation: Annotation): Action =>
  onFrame(key, (p) => ({ ...p, annotations: renumberSteps([...p.annotations, annotation]) }));

export const updateAnnotation = (key: string, id: string, patch: Record<string, unknown>): Action =>
  onFrame(key, (p) => ({ ...p, annotations: p.annotations.map((a) => (a.id === id ? { ...a, ...patch, id } : a)) }));

/** Removes marks, texts and shapes by id, and takes them out of the selection. */
export const removeItems =
  (key: string, ids: readonly string[]): Action =>
  (state) => {
    const gone = new Set(ids);
    const next = onFrame(key, (p) => ({
      ...p,
      annotations: renumberSteps(p.annotations.filter((a) => !gone.has(a.id))),
      shapes: p.shapes.filter((s) => !gone.has(s.id)),
    }))(state);
    return { ...next, selection: next.selection.filter((id) => !gone.has(id)) };
  };

/** Moves a mark or text `by` places in the list (later draws on top); the ends hold. */
export const moveAnnotation = (key: string, id: string, by: number): Action =>
  onFrame(key, (p) => {
    const at = p.annotations.findIndex((a) => a.id === id);
    if (at < 0) return p;
    const to = Math.max(0, Math.min(p.annotations.length - 1, at + by));
    const list = [...p.annotations];
    const [moved] = list.splice(at, 1);
    list.splice(to, 0, moved);
    return { ...p, annotations: renumberSteps(list) };
  });

/** Blurs, magnifiers and spotlights read what lies under them: they always stay above. */
export const takesLayer = (item: Record<string, unknown>) =>
  item.type === "text" || !["blur", "magnify", "spotlight"].includes(String(item.kind));

/** The picture editor's layers, lowest first. */
export const MARK_LAYERS = ["behind", "behind_subject", "above"] as const;
type MarkLayer = (typeof MARK_LAYERS)[number];
const layerOf = (item: Record<string, unknown>): MarkLayer =>
  takesLayer(item) ? (MARK_LAYERS.find((l) => l === item.placement) ?? "above") : "above";

/**
 * "Bring forward" (`by` 1) and "Send backward" (−1): a mark changes places with its neighbour among the
 * marks of its layer; past the end of its layer it goes to the next layer (behind → behind subject →
 * above, behind subject skipped when the picture has no subject), as its lowest mark going up and its
 * highest going down. Marks that stay above move only among those. Past the last layer nothing changes
 * and the state stays the same object.
 */
export const reorderMark =
  (key: string, id: string, by: 1 | -1, hasSubject: boolean): Action =>
  (state) => {
    const parts = state.parts[key];
    const at = parts?.annotations.findIndex((a) => a.id === id) ?? -1;
    if (!parts || at < 0) return state;
    const list = [...parts.annotations];
    const item = list[at];
    const layer = layerOf(item);
    const sameLayer = list.flatMap((a, i) => (layerOf(a) === layer ? [i] : []));
    const neighbour = sameLayer[sameLayer.indexOf(at) + by] as number | undefined;
    if (neighbour !== undefined) {
      [list[at], list[neighbour]] = [list[neighbour], list[at]];
      return onFrame(key, (p) => ({ ...p, annotations: renumberSteps(list) }))(state);
    }
    if (!takesLayer(item)) return state;
    const open = MARK_LAYERS.filter((l) => l !== "behind_subject" || hasSubject || l === layer);
    const next = open[open.indexOf(layer) + by] as MarkLayer | undefined;
    if (next === undefined) return state;
    list.splice(at, 1);
    const members = list.flatMap((a, i) => (layerOf(a) === next ? [i] : []));
    // Lowest of the layer above: before its first mark; highest of the layer below: after its last.
    const to = members.length === 0 ? at : by > 0 ? members[0] : members[members.length - 1] + 1;
    list.splice(to, 0, { ...item, placement: next });
    return onFrame(key, (p) => ({ ...p, annotations: renumberSteps(list) }))(state);
  };

/**
 * A shape changes places with its neighbour in drawing order among the shapes of its placement, and
 * that layer is numbered 0, 1, 2… again. At either end nothing changes and the state stays the same.
 */
export const reorderShape =
  (key: string, id: string, by: 1 | -1): Action =>
  (state) => {
    const parts = state.parts[key];
    const shape = parts?.shapes.find((s) => s.id === id);
    if (!parts || !shape) return state;
    const placement = shape.placement === "above" ? "above" : "behind";
    const layer = parts.shapes
      .filter((s) => (s.placement === "above" ? "above" : "behind") === placement)
      .sort((a, b) => Number(a.zIndex) - Number(b.zIndex));
    const at = layer.indexOf(shape);
    const to = at + by;
    if (to < 0 || to >= layer.length) return state;
    [layer[at], layer[to]] = [layer[to], layer[at]];
    const zIndex = new Map(layer.map((s, i) => [s.id, i]));
    return onFrame(key, (p) => ({
      ...p,
      shapes: p.shapes.map((s) => (zIndex.has(s.id) ? { ...s, zIndex: zIndex.get(s.id)! } : s)),
    }))(state);
  };

/**
 * Brings the selected marks and shapes forward (`by` 1) or sends them backward (−1), one place each:
 * the one furthest that way moves first, so selected neighbours keep their order.
 */
export const reorderSelection =
  (key: string, by: 1 | -1, hasSubject: boolean): Action =>
  (state) => {
    const parts = state.parts[key];
    if (!parts) return state;
    const chosen = new Set(state.selection);
    const marks = parts.annotations.filter((a) => chosen.has(a.id)).map((a) => a.id);
    const shapes = [...parts.shapes]
      .filter((s) => chosen.has(s.id))
      .sort((a, b) => Number(a.zIndex) - Number(b.zIndex))
      .map((s) => s.id);
    if (by > 0) {
      marks.reverse();
      shapes.reverse();
    }
    let next = state;
    for (const id of marks) next = reorderMark(key, id, by, hasSubject)(next);
    for (const id of shapes) next = reorderShape(key, id, by)(next);
    return next;
  };

export const setCrop = (key: string, crop: Crop | null): Action => onFrame(key, (p) => ({ ...p, crop }));
export const setPlacement = (key: string, transform: Placement): Action => onFrame(key, (p) => ({ ...p, transform }));
export const setOutline = (key: string, subjectOutline: SubjectOutline | null): Action =>
  onFrame(key, (p) => ({ ...p, subjectOutline }));

export const addShape = (key: string, shape: Shape): Action =>
  onFrame(key, (p) => ({ ...p, shapes: [...p.shapes, shape] }));
export const updateShape = (key: string, id: string, patch: Record<string, unknown>): Action =>
  onFrame(key, (p) => ({ ...p, shapes: p.shapes.map((s) => (s.id === id ? { ...s, ...patch, id } : s)) }));

/** Changes the look shared by every frame. */
export const setLook =
  (patch: Partial<Look>): Action =>
  (state) => ({ ...state, look: { ...state.look, ...patch } });

// ---- selection and tools ----

export const select =
  (ids: readonly string[]): Action =>
  (state) => ({ ...state, selection: [...ids], cardSelected: false });

/** Selects the card of the active frame, and nothing else. */
export const selectCard: Action = (state) => ({ ...state, selection: [], cardSelected: true });

export const holdTool =
  (tool: Tool | null): Action =>
  (state) => ({ ...state, tool });

// ---- placing with the keyboard ----

/** The font size of a new text box: 5 % of the picture's shorter side, kept within 24..54 px. */
export const newTextSize = (shorterSide: number) => Math.min(54, Math.max(24, Math.round(0.05 * shorterSide)));

/** The preset colours "Next mark colour" steps through, in order. */
export const MARK_COLOURS = ["#ef4444", "#f97316", "#eab308", "#22c55e", "#3b82f6", "#8b5cf6", "#ffffff", "#18181b"];
export const NEXT_COLOUR = { key: "K", name: "Next mark colour" } as const;
export const NEXT_WEIGHT = { key: "W", name: "Next mark weight" } as const;

/** Kinds drawn in a colour of their own: every mark but blurs and placed pictures, and text boxes. */
const coloured = (item: Annotation) => item.type === "text" || !["blur", "image"].includes(String(item.kind));
/** Kinds with a line weight. */
const weighted = (item: Annotation) =>
  item.type !== "text" && typeof item.kind === "string" && !["step", "image", "blur"].includes(item.kind);

const weightFor = (item: Annotation, weight: number) => (item.kind === "highlight" ? Math.max(0.03, weight) : weight);

function selectedMarks(state: EditorState, key: string, test: (item: Annotation) => boolean): Annotation[] {
  const chosen = new Set(state.selection);
  return (state.parts[key]?.annotations ?? []).filter((a) => chosen.has(a.id) && test(a));
}

/** The colour after `colour` among the presets; one not among them goes to the first. */
export function nextColour(colour: unknown): string {
  const at = typeof colour === "string" ? MARK_COLOURS.indexOf(colour.toLowerCase()) : -1;
  return MARK_COLOURS[(at + 1) % MARK_COLOURS.length];
}

/** The weight after the preset nearest `thickness`. */
export function nextWeight(thickness: unknown): number {
  const now = typeof thickness === "number" && Number.isFinite(thickness) ? thickness : 0.006;
  let near = 0;
  WEIGHTS.forEach(([, w], i) => {
    if (Math.abs(w - now) < Math.abs(WEIGHTS[near][1] - now)) near = i;
  });
  return WEIGHTS[(near + 1) % WEIGHTS.length][1];
}

/**
 * "Next mark colour": the preset after the first selected mark's colour (after the one last chosen when
 * nothing is selected) is given to every selected mark and text, and to the marks drawn from now on.
 */
export const nextMarkColour =
  (key: string): Action =>
  (state) => {
    const marks = selectedMarks(state, key, coloured);
    const colour = nextColour(marks.length > 0 ? marks[0].color : (state.markColor ?? MARK_COLOURS[0]));
    const next = marks.reduce((acc, m) => updateAnnotation(key, m.id, { color: colour })(acc), state);
    return { ...next, markColor: colour };
  };

/** "Next mark weight": as the colour, for the line weight of the marks that have one. */
export const nextMarkWeight =
  (key: string): Action =>
  (state) => {
    const marks = selectedMarks(state, key, weighted);
    const weight = nextWeight(marks.length > 0 ? marks[0].thickness : state.markWeight);
    const next = marks.reduce((acc, m) => updateAnnotation(key, m.id, { thickness: weightFor(m, weight) })(acc), state);
    return { ...next, markWeight: weight };
  };

/**
 * The default of a tool's kind, placed without the pointer: texts and steps centred, other marks at 0.3,
 * 0.3; in the colour and weight chosen with the next-colour and next-weight keys, when they were used.
 */
export function defaultItem(
  tool: Tool,
  id: string,
  annotations: readonly Annotation[],
  shorterSide: number,
  chosen: { markColor?: string; markWeight?: number } = {},
): Annotation | null {
  const made = plainItem(tool, id, annotations, shorterSide);
  if (!made) return null;
  if (chosen.markColor !== undefined && made.type !== "text" && coloured(made) && made.kind !== "magnify")
    made.color = chosen.markColor;
  if (chosen.markWeight !== undefined && weighted(made)) made.thickness = weightFor(made, chosen.markWeight);
  return made;
}

function plainItem(tool: Tool, id: string, annotations: readonly Annotation[], shorterSide: number): Annotation | null {
  if (tool === "select") return null;
  if (tool === "text")
    return {
      id,
      type: "text",
      x: 0.5,
      y: 0.5,
      text: "Text Box",
      fontSize: newTextSize(shorterSide),
      presetDesign: "plain",
    };
  if (tool === "step")
    return { id, kind: "step", x: 0.5, y: 0.5, width: 0, height: 0, index: nextStepNumber(annotations) };
  const mark: Annotation = { id, kind: tool, x: 0.3, y: 0.3, width: 0.2, height: 0.2 };
  if (tool === "highlight") mark.thickness = 0.03;
  if (tool === "magnify") Object.assign(mark, { color: "#ffffff", zoom: 2 });
  return mark;
}

// ---- duplicating ----

const DUPLICATE_SHIFT = 0.02;
const SHAPE_SHIFT = 0.035;

/** 0.02 right, or left when right would leave the picture. */
function shiftFor(low: number, high: number): number {
  return high + DUPLICATE_SHIFT > 1 && low - DUPLICATE_SHIFT >= 0 ? -DUPLICATE_SHIFT : DUPLICATE_SHIFT;
}

function shiftedCopy(a: Annotation, id: string): Annotation {
  const x = Number(a.x ?? 0);
  const y = Number(a.y ?? 0);
  const w = Number(a.width ?? 0);
  const h = Number(a.height ?? 0);
  const dx = shiftFor(Math.min(x, x + w), Math.max(x, x + w));
  const dy = shiftFor(Math.min(y, y + h), Math.max(y, y + h));
  const copy: Annotation = { ...structuredClone(a), id, x: x + dx, y: y + dy };
  if (Array.isArray(a.points))
    copy.points = (a.points as { x: number; y: number }[]).map((p) => ({ x: p.x + dx, y: p.y + dy }));
  return copy;
}

function shapeCopy(shape: Shape, id: string, shapes: readonly Shape[]): Shape {
  const layer = shapes.filter((s) => s.placement === shape.placement);
  const top = Math.max(...layer.map((s) => Number(s.zIndex)));
  return {
    ...structuredClone(shape),
    id,
    x: Math.min(1, Number(shape.x) + SHAPE_SHIFT),
    y: Math.min(1, Number(shape.y) + SHAPE_SHIFT),
    zIndex: top + 1,
  };
}

/**
 * Copies the selected marks, texts and shapes (steps are not copied) and selects the copies, each named
 * by `newId`. With nothing to copy the state stays the same object, so the caller can tell.
 */
export const duplicateSelection =
  (key: string, newId: () => string): Action =>
  (state) => {
    const parts = state.parts[key];
    if (!parts) return state;
    const chosen = new Set(state.selection);
    const annotations = [...parts.annotations];
    const shapes = [...parts.shapes];
    const made: string[] = [];
    for (const a of parts.annotations) {
      if (!chosen.has(a.id) || a.kind === "step") continue;
      const copy = shiftedCopy(a, newId());
      annotations.push(copy);
      made.push(copy.id);
    }
    for (const s of parts.shapes) {
      if (!chosen.has(s.id)) continue;
      const copy = shapeCopy(s, newId(), shapes);
      shapes.push(copy);
      made.push(copy.id);
    }
    if (made.length === 0) return state;
    return { ...state, parts: { ...state.parts, [key]: { ...parts, annotations, shapes } }, selection: made };
  };

// ---- frames ----

export const showFrame =
  (index: number): Action =>
  (state) =>
    index >= 0 && index < state.frames.length && index !== state.active
      ? { ...state, active: index, selection: [], cardSelected: false }
      : state;

/** Adds `copy` after the frame `fromKey` with a deep copy of its edits, and shows it. */
export const addFrameCopy =
  (fromKey: string, copy: Frame): Action =>
  (state) => {
    const at = state.frames.findIndex((f) => frameKey(f) === fromKey);
    const parts = state.parts[fromKey];
    if (at < 0 || !parts) return state;
    const frames = [...state.frames];
    frames.splice(at + 1, 0, copy);
    return {
      ...state,
      frames,
      active: at + 1,
      parts: { ...state.parts, [frameKey(copy)]: structuredClone(parts) },
      selection: [],
      cardSelected: false,
    };
  };

/** Takes a frame out of the editor with its edits; the active frame stays the same one where it can. */
export const removeFrame =
  (key: string): Action =>
  (state) => {
    const at = state.frames.findIndex((f) => frameKey(f) === key);
    if (at < 0) return state;
    const shown = state.frames[state.active];
    const frames = state.frames.filter((_, i) => i !== at);
    const parts = { ...state.parts };
    delete parts[key];
    const kept = shown && frameKey(shown) !== key ? frames.indexOf(shown) : Math.min(at, frames.length - 1);
    return {
      ...state,
      frames,
      parts,
      active: Math.max(0, kept),
      selection: at === state.active ? [] : state.selection,
      cardSelected: at === state.active ? false : state.cardSelected,
    };
  };

/**
 * The frame the frame keys make active: `by` places on, or the first or last, passing over frames whose
 * picture failed; null when there is none or it is the active frame itself.
 */
export function frameTarget(
  state: EditorState,
  failed: ReadonlySet<string>,
  move: { by: number } | { last: boolean },
): number | null {
  const usable = (i: number) => !failed.has(frameKey(state.frames[i]));
  let found: number | null = null;
  if ("by" in move) {
    const step = Math.sign(move.by);
    let left = Math.abs(move.by);
    for (let i = state.active + step; i >= 0 && i < state.frames.length && left > 0; i += step)
      if (usable(i) && --left === 0) found = i;
  } else {
    const order = state.frames.map((_, i) => i).filter(usable);
    found = (move.last ? order.at(-1) : order[0]) ?? null;
  }
  return found === state.active ? null : found;
}

/** Moves a frame `by` places; the active frame stays the same frame. Past either end nothing moves. */
export const moveFrame =
  (fromKey: string, by: number): Action =>
  (state) => {
    const at = state.frames.findIndex((f) => frameKey(f) === fromKey);
    const to = at + by;
    if (at < 0 || to < 0 || to >= state.frames.length || by === 0) return state;
    const active = state.frames[state.active];
    const frames = [...state.frames];
    const [moved] = frames.splice(at, 1);
    frames.splice(to, 0, moved);
    return { ...state, frames, active: active ? frames.indexOf(active) : 0 };
  };

/** The marks list's names: "Arrow", "Text: Hello", "Step 2". */
const KIND_NAMES: Record<string, string> = {
  arrow: "Arrow",
  box: "Box",
  ellipse: "Ellipse",
  blur: "Blur",
  highlight: "Highlight",
  spotlight: "Spotlight",
  pen: "Pen",
  magnify: "Magnify",
};

export function itemName(item: Record<string, unknown>): string {
  if (item.type === "text") return `Text: ${typeof item.text === "string" ? item.text : ""}`;
  if (item.kind === "step") return typeof item.index === "number" ? `Step ${item.index}` : "Step";
  if (item.kind === "image") {
    const image = item.image as { name?: unknown } | undefined;
    return typeof image?.name === "string" ? image.name : "Picture";
  }
  if (typeof item.kind === "string") return KIND_NAMES[item.kind] ?? item.kind;
  return shapeLabel(item.type);
}
