// Opening a recording's project: its stored edits read over a new document, settled by the reducer, with
// their saved undo and redo steps.
import { newDocument } from "../../model/document";
import { MAC_POINTER } from "../../model/records";
import { loadHistory, loadStored } from "../../model/stored";
import { isObject } from "../../picture/values";
import { newHistory, restoreHistory, type History } from "./history";
import { reduce } from "./reducer";

/**
 * The history an opened recording starts from: its stored edits loaded over a new document, their
 * saved undo and redo steps restored. When the edits carry no pointer style and the recording's picture
 * does not contain the pointer, the editor draws one with the "mac" look.
 */
export function openProject(record: unknown, recordingId: string, options: { cursorEmbedded?: boolean } = {}): History {
  const fresh = newDocument(recordingId);
  const edits = isObject(record) && isObject(record.edits) ? record.edits : null;
  let present = edits ? reduce(fresh, { type: "LOAD", state: loadStored(edits, recordingId, fresh) }) : fresh;
  if (options.cursorEmbedded === false && !(edits && "cursor" in edits))
    present = { ...present, cursor: { ...MAC_POINTER } };
  const history = newHistory(present);
  return edits && isObject(record) ? restoreHistory(history, loadHistory(record.history, recordingId)) : history;
}
