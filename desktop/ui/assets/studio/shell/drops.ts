// Files dragged onto the studio: the overlay while they hover, and the first dropped file handed on.
import { openDropZone } from "../../runtime/dragDrop";
import { shellOp } from "../../runtime/transport";
import { fileUris, uriFileName } from "../imports/dropped";

export const DROP_TEXT = "Drop to edit — video or picture";

// A file dragged from a file manager comes as "Files", or in this web view sometimes only as an address
// list; both are taken, and a drop's addresses are read only once it lands.
const carriesFiles = (event: DragEvent) => {
  const types = Array.from(event.dataTransfer?.types ?? []);
  return types.includes("Files") || types.includes("text/uri-list");
};

export interface DropHandlers {
  overlay: (shown: boolean) => void;
  /** The first dropped file (null when the drop holds only addresses) with the drop's address list. */
  dropped: (file: File | null, uriList: string) => void;
  /**
   * The address list the window's shell kept of the last drag. This web view hands a drop of local files
   * from another program to the page with neither a `File` nor its addresses; only the shell saw them.
   */
  draggedUris?: () => Promise<string>;
}

/** The video editor's Captions panel takes dropped subtitle files through this event. */
export const SUBTITLES_EVENT = "vestrolux:subtitles";

/** A subtitle file dropped on the video editor: the `File` when the web view gave one, and the drop's addresses. */
export interface SubtitleDrop {
  file: File | null;
  uriList: string;
}

const SUBTITLE_NAME = /\.(srt|vtt)$/i;

/** Whether a drop holds a subtitle file: by the dropped file's name, else by its first local address. */
export function isSubtitleDrop(file: File | null, uriList: string): boolean {
  if (file) return SUBTITLE_NAME.test(file.name);
  const uri = fileUris(uriList)[0];
  return uri !== undefined && SUBTITLE_NAME.test(uriFileName(uri));
}

/**
 * A drop on the video editor: a subtitle file goes to the Captions panel (even when only its address
 * came), any other file to the editor's own imports as `fileEvent`.
 */
export function routeVideoDrop(target: EventTarget, file: File | null, uriList: string, fileEvent: string): void {
  if (isSubtitleDrop(file, uriList)) {
    target.dispatchEvent(new CustomEvent<SubtitleDrop>(SUBTITLES_EVENT, { detail: { file, uriList } }));
    return;
  }
  if (file) target.dispatchEvent(new CustomEvent(fileEvent, { detail: file }));
}

const shellDraggedUris = () => shellOp<string>("window:dragged_uris");

/**
 * Listens for file drops on `target` and lets the page runtime accept them; the answer removes the listeners,
 * hides the overlay and gives the opt-in back.
 */
export function installDrops(target: Window, handlers: DropHandlers): () => void {
  const release = openDropZone();
  const over = (event: DragEvent) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    handlers.overlay(true);
  };
  const leave = (event: DragEvent) => {
    if (event.relatedTarget === null) handlers.overlay(false);
  };
  const drop = (event: DragEvent) => {
    if (!carriesFiles(event)) return;
    handlers.overlay(false);
    // An inner drop zone took it already.
    if (event.defaultPrevented) return;
    event.preventDefault();
    const file = event.dataTransfer?.files?.[0] ?? null;
    const uriList = event.dataTransfer?.getData("text/uri-list") ?? "";
    if (file || uriList !== "") {
      handlers.dropped(file, uriList);
      return;
    }
    void (handlers.draggedUris ?? shellDraggedUris)()
      .catch(() => "")
      .then((kept) => {
        if (typeof kept === "string" && kept !== "") handlers.dropped(null, kept);
      });
  };
  target.addEventListener("dragover", over);
  target.addEventListener("dragleave", leave);
  target.addEventListener("drop", drop);
  return () => {
    target.removeEventListener("dragover", over);
    target.removeEventListener("dragleave", leave);
    target.removeEventListener("drop", drop);
    handlers.overlay(false);
    release();
  };
}
