// The picture editor page's decisions as plain data, apart from the component so they can be tested as
// tables: what a key command does to the document, what a paste or a drop brings in and where, and the
// page's own state around the document (notes, the text being typed, the drop shown, frames that would
// not load) with the events that change it.
import { normaliseAnnotations } from "../../model/marks";
import type { EditorCommand } from "./keys";
import { growItem, moveItem, type PictureSpace, type Point } from "./pointer";
import {
  activeKey,
  activeParts,
  addAnnotation,
  defaultItem,
  duplicateSelection,
  frameTarget,
  holdTool,
  nextMarkColour,
  nextMarkWeight,
  redo,
  removeItems,
  reorderSelection,
  select,
  showFrame,
  undo,
  updateAnnotation,
  type Action,
  type EditorState,
} from "./state";

/** What the page does for a key command: a change to the document, or one of the page's own flows. */
export type KeyStep =
  | { step: "change"; action: Action }
  /** The document as it stands after an undo or a redo. */
  | { step: "put"; state: EditorState }
  /** Esc: the tool goes down (or the selection goes) and a shape waiting for its place is dropped. */
  | { step: "putDown"; action: Action }
  | { step: "copyFrame"; index: number }
  | { step: "editText" }
  | { step: "reorder"; key: string; by: number }
  /** The key is the editor's, and there is nothing to do with it now. */
  | { step: "none" };

export interface KeyContext {
  newId: () => string;
  /** Whether the shown picture may have a subject, for the layer order. */
  subjectHere: boolean;
  /** Frames whose picture would not load: the frame keys pass over them. */
  unloaded: ReadonlySet<string>;
  /** Screen pixels to picture fractions, and the picture's space; null until the canvas is drawn. */
  canvas: { step: (dx: number, dy: number) => Point; space: PictureSpace } | null;
  /** The shorter side of the shown picture, for the size of a mark placed by Enter. */
  pictureSide: number;
}

/**
 * The step for a command on the latest document; null when the key is not the editor's to take now
 * (an arrow with nothing selected stays the page's, to scroll or move the focus).
 */
export function keyStep(state: EditorState, command: EditorCommand, ctx: KeyContext): KeyStep | null {
  const key = activeKey(state);
  const chosen = state.selection;
  if ((command.do === "nudge" || command.do === "grow") && chosen.length === 0) return null;
  const none: KeyStep = { step: "none" };
  const changeBy = (action: Action): KeyStep => ({ step: "change", action });
  switch (command.do) {
    case "tool":
      return changeBy(holdTool(command.tool));
    case "putDown":
      return { step: "putDown", action: state.tool ? holdTool(null) : select([]) };
    case "undo":
      return { step: "put", state: undo(state) };
    case "redo":
      return { step: "put", state: redo(state) };
    case "duplicate":
      if (!key) return none;
      if (chosen.length > 0) return changeBy(duplicateSelection(key, ctx.newId));
      return { step: "copyFrame", index: state.active };
    case "delete":
      return key && chosen.length > 0 ? changeBy(removeItems(key, chosen)) : none;
    case "editText":
      return { step: "editText" };
    case "selectAll": {
      const parts = activeParts(state);
      return parts ? changeBy(select([...parts.annotations.map((a) => a.id), ...parts.shapes.map((x) => x.id)])) : none;
    }
    case "order":
      return key && chosen.length > 0 ? changeBy(reorderSelection(key, command.by, ctx.subjectHere)) : none;
    case "nextColour":
      return key ? changeBy(nextMarkColour(key)) : none;
    case "nextWeight":
      return key ? changeBy(nextMarkWeight(key)) : none;
    case "nudge":
    case "grow": {
      const parts = activeParts(state);
      if (!ctx.canvas || !key || !parts) return none;
      const { space } = ctx.canvas;
      const step = ctx.canvas.step(command.dx, command.dy);
      const items = parts.annotations.filter((a) => chosen.includes(a.id));
      return changeBy((s) =>
        items.reduce(
          (acc, item) =>
            updateAnnotation(
              key,
              item.id,
              command.do === "nudge" ? moveItem(item, step.x, step.y) : growItem(item, step.x, step.y, space),
            )(acc),
          s,
        ),
      );
    }
    case "frame":
    case "frameEnd": {
      const to = frameTarget(state, ctx.unloaded, command.do === "frame" ? { by: command.by } : { last: command.last });
      return to === null ? none : changeBy(showFrame(to));
    }
    case "moveFrame":
      return key ? { step: "reorder", key, by: command.by } : none;
    case "place": {
      const parts = activeParts(state);
      // Normalised as a loaded mark is, so it carries its colour and style defaults.
      const made =
        state.tool && parts && key
          ? defaultItem(state.tool, ctx.newId(), parts.annotations, ctx.pictureSide, state)
          : null;
      const item = made ? (normaliseAnnotations([made])[0] as typeof made | undefined) : undefined;
      return item && key ? changeBy((s) => select([item.id])(addAnnotation(key, item)(s))) : none;
    }
  }
}

/** Where files dragged over the window would go: onto the shown picture, the strip, or anywhere. */
export type DropZone = "picture" | "strip" | "anywhere";

/** Where a paste's pictures come from: its files, the addresses of copied files, or the core's clipboard. */
export type PasteSource = "files" | "addresses" | "clipboard";

export function pasteSource(files: number, addresses: number): PasteSource {
  if (files > 0) return "files";
  if (addresses > 0) return "addresses";
  // This web view leaves a pasted picture and copied files out of the event: the core reads them.
  return "clipboard";
}

/** Where a drop goes: on the shown picture only when it can take placed pictures, else as new frames. */
export function dropZoneFor(found: DropZone, placeable: boolean): DropZone {
  return found === "picture" && !placeable ? "anywhere" : found;
}

/** The page's state around the document. */
export interface PageState {
  /** What the page last said: skipped files, a duplicate made, a tool's hint. */
  note: string | null;
  /** A failure to read or keep the frames. */
  failed: string | null;
  /** The text being typed, in place over its mark. */
  editing: { id: string; text: string } | null;
  /** A batch of pictures is being brought in. */
  adding: boolean;
  /** Where files dragged over the window would go. */
  dropZone: DropZone | null;
  /** Frames whose picture would not load. */
  unloaded: ReadonlySet<string>;
  /** Capture ids to their thumbnails, for the strip. */
  thumbnails: ReadonlyMap<string, string>;
}

export type PageEvent =
  | { type: "note"; note: string | null }
  | { type: "failed"; failed: string }
  | { type: "editing"; editing: { id: string; text: string } | null }
  | { type: "adding"; adding: boolean }
  | { type: "dropZone"; zone: DropZone | null }
  | { type: "unloaded"; key: string }
  | { type: "thumbnails"; thumbnails: readonly (readonly [string, string])[]; replace?: boolean };

export const initialPage = (): PageState => ({
  note: null,
  failed: null,
  editing: null,
  adding: false,
  dropZone: null,
  unloaded: new Set(),
  thumbnails: new Map(),
});

export function pageReducer(page: PageState, event: PageEvent): PageState {
  switch (event.type) {
    case "note":
      return page.note === event.note ? page : { ...page, note: event.note };
    case "failed":
      return { ...page, failed: event.failed };
    case "editing":
      return { ...page, editing: event.editing };
    case "adding":
      return page.adding === event.adding ? page : { ...page, adding: event.adding };
    case "dropZone":
      return page.dropZone === event.zone ? page : { ...page, dropZone: event.zone };
    case "unloaded":
      return page.unloaded.has(event.key) ? page : { ...page, unloaded: new Set([...page.unloaded, event.key]) };
    case "thumbnails":
      if (event.thumbnails.length === 0 && !event.replace) return page;
      return {
        ...page,
        thumbnails: new Map([...(event.replace ? [] : page.thumbnails), ...event.thumbnails]),
      };
  }
}
