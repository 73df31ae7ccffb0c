// The picture editor page's flows as hooks: the document loaded, kept current for keys that come faster
// than renders and saved a moment after each change; the panel group remembered; captures deleted
// elsewhere leaving; files dropped or pasted into the window; and the editor's keys. Each hook carries
// out the decisions of the page's model and keeps no drawing of its own.
import { useCallback, useEffect, useRef, useState, type Dispatch, type MutableRef } from "preact/hooks";

import { HISTORY_KEY, OPEN_SHOTS_KEY } from "../../library/keys";
import { referencedIds } from "../../library/pins";
import { readHistory } from "../../library/screenshots";
import { kv, type StorageChanges } from "../../runtime/kv";
import { openDropZone } from "../../runtime/dragDrop";
import { shellOp } from "../../runtime/transport";
import { isObject } from "../document/values";
import { PictureAutosave } from "../edits/autosave";
import { frameKey, loadFrames, readSharedLook, unreadText, type Frame } from "../edits/load";
import { fileUris } from "../imports/dropped";
import type { Source } from "../imports/picked";
import { droppedPictures, pastedPictures } from "../imports/several";
import { startPictureReceiver } from "../relay/picture";
import { shotEditor } from "../relay/shotEditor";
import {
  dropZoneFor,
  keyStep,
  pasteSource,
  type DropZone,
  type KeyContext,
  type KeyStep,
  type PageEvent,
} from "./editorModel";
import { goneFrames, historyIds, writeOpenSet } from "./frames";
import { commandOf } from "./keys";
import { GROUP_KEY, readGroup, type Group } from "./lookChoices";
import { loadPicture } from "./pictures";
import type { Point } from "./pointer";
import {
  change,
  createEditor,
  emptyParts,
  moveFrame,
  removeFrame,
  type Action,
  type EditorState,
  type FrameParts,
} from "./state";

export interface OpenFrame extends Frame {
  /** Where the picture itself loads from. */
  src: string;
}

/** The open set as stored: frames with a picture to load, anything else left out. */
export function readOpenSet(stored: unknown): OpenFrame[] {
  if (!Array.isArray(stored)) return [];
  return stored.filter(isObject).flatMap((shot) => {
    const url = typeof shot.url === "string" ? shot.url : "";
    const dataUrl = typeof shot.dataUrl === "string" ? shot.dataUrl : "";
    const label = typeof shot.label === "string" ? shot.label : "";
    const filename = typeof shot.filename === "string" ? shot.filename : label;
    if (url === "" && dataUrl === "") return [];
    return [{ ...(typeof shot.id === "string" ? { id: shot.id } : {}), url, filename, label, src: url || dataUrl }];
  });
}

interface Loaded {
  state: EditorState;
  sources: Map<string, string>;
  unread: string[];
  /** Thumbnail files' URLs by capture id. */
  thumbnails: Map<string, string>;
  /** The ids of the history as read at load. */
  history: Set<string>;
}

async function loadEditor(): Promise<Loaded> {
  const frames = readOpenSet((await kv.local.get(OPEN_SHOTS_KEY))[OPEN_SHOTS_KEY]);
  const history = await readHistory().catch(() => []);
  const thumbnails = new Map(history.flatMap((r) => (r.thumbnail ? [[r.id, r.thumbnail] as [string, string]] : [])));
  const loaded = await loadFrames(frames, await readSharedLook().catch(() => null));
  const parts: Record<string, FrameParts> = {};
  for (const frame of frames) {
    const key = frameKey(frame);
    parts[key] = {
      ...emptyParts(),
      annotations: (loaded.marks.get(key) ?? []) as FrameParts["annotations"],
      crop: (frame.id && loaded.crops.get(frame.id)) || null,
      transform: loaded.placements.get(key) ?? emptyParts().transform,
      shapes: loaded.shapes.get(key) ?? [],
      subjectOutline: loaded.outlines.get(key) ?? null,
    };
  }
  const sources = new Map(frames.map((f) => [frameKey(f), f.src]));
  const plain: Frame[] = frames.map((f) => ({
    ...(f.id ? { id: f.id } : {}),
    url: f.url,
    filename: f.filename,
    label: f.label,
  }));
  return {
    state: createEditor(plain, loaded.look, parts),
    sources,
    unread: loaded.unread,
    thumbnails,
    history: new Set(history.map((r) => r.id)),
  };
}

export const frameName = (frame: Frame | undefined) => frame?.label || frame?.filename || "Screenshot";

const savedFrames = (s: EditorState) =>
  s.frames.map((f) => ({ id: f.id, parts: s.parts[frameKey(f)] ?? emptyParts() }));

export interface EditorDocument {
  state: EditorState | null;
  /** The latest document, as changes are made: what every change starts from. */
  latest: MutableRef<EditorState | null>;
  put: (next: EditorState) => void;
  apply: (action: Action) => void;
  /** A frame moved along the strip; the open set keeps the new order. */
  reorder: (key: string, by: number) => void;
  /** Each frame's picture address by frame key. */
  sources: MutableRef<Map<string, string>>;
  /** The history's ids as last seen, to tell which captures another window deleted. */
  knownHistory: MutableRef<Set<string> | null>;
}

/**
 * The open frames as one document: loaded from the open set, every change kept at once for the next
 * key, saved a moment later, a look change kept for new frames, an assistant's requests applied
 * through the same actions, and a capture deleted in another window taken out.
 */
export function useEditorDocument(say: Dispatch<PageEvent>, newId: () => string): EditorDocument {
  const [state, setState] = useState<EditorState | null>(null);
  const latest = useRef<EditorState | null>(null);
  const sources = useRef(new Map<string, string>());
  const knownHistory = useRef<Set<string> | null>(null);
  const autosave = useRef<PictureAutosave | null>(null);
  const failed = useCallback((text: string) => say({ type: "failed", failed: text }), [say]);

  const put = useCallback((next: EditorState) => {
    latest.current = next;
    setState(next);
  }, []);
  const apply = useCallback(
    (action: Action) => {
      if (latest.current) put(change(latest.current, action));
    },
    [put],
  );
  const reorder = useCallback(
    (key: string, by: number) => {
      const before = latest.current?.frames;
      apply(moveFrame(key, by));
      if (latest.current && latest.current.frames !== before)
        writeOpenSet(latest.current.frames).catch(() => failed("The frames' order could not be saved."));
    },
    [apply, failed],
  );

  useEffect(() => {
    // The picture editor's window goes by the product's name alone.
    document.title = "Vestrolux";
    loadEditor().then(
      (loaded) => {
        sources.current = loaded.sources;
        say({ type: "thumbnails", thumbnails: [...loaded.thumbnails], replace: true });
        autosave.current = new PictureAutosave(loaded.unread, { onError: failed });
        knownHistory.current = loaded.history;
        const labels = loaded.state.frames.filter((f) => f.id && loaded.unread.includes(f.id)).map(frameName);
        say({ type: "note", note: unreadText(labels) });
        put(loaded.state);
      },
      () => failed("The open screenshots could not be read."),
    );
  }, []);

  const ready = state !== null;
  useEffect(() => {
    const saver = autosave.current;
    if (!saver) return;
    return saver.flushOnPageHide();
  }, [ready]);

  // A change of the look is kept: every frame is written with it and new frames start from it.
  const lookSaved = useRef<string | null>(null);
  useEffect(() => {
    const saver = autosave.current;
    if (!state || !saver) return;
    const lookText = JSON.stringify(state.look);
    const lookChanged = lookSaved.current !== null && lookSaved.current !== lookText;
    lookSaved.current = lookText;
    if (lookChanged)
      saver
        .keepStyle(state.look, savedFrames(state))
        .catch(() => failed("The style could not be kept for new frames."));
    else saver.update(state.look, savedFrames(state));
  }, [state?.parts, state?.look]);

  // An assistant's screenshot requests reach the editor while it is loaded, each applied to the latest
  // state through the same actions as the person's and saved at once.
  useEffect(() => {
    if (!ready) return;
    const editor = shotEditor({
      latest: () => latest.current,
      put,
      sources: sources.current,
      newId,
      save: async (s) => {
        autosave.current?.update(s.look, savedFrames(s));
        await autosave.current?.flush();
      },
      // Loaded for shared use: an export reads the canvas it is drawn on.
      loadPicture,
    });
    let stop: (() => void) | null = null;
    let live = true;
    void startPictureReceiver(() => editor).then((s) => (live ? (stop = s) : s()));
    return () => {
      live = false;
      stop?.();
    };
  }, [ready, put, newId]);

  // A capture deleted in another window (the library, home, an assistant) leaves the history; its frame
  // leaves the editor, the same frame staying shown where it can.
  useEffect(() => {
    if (!ready) return;
    const listener = (changes: StorageChanges, area: string) => {
      if (area !== "local" || !(HISTORY_KEY in changes)) return;
      const before = knownHistory.current ?? new Set<string>();
      const after = historyIds(changes[HISTORY_KEY].newValue);
      knownHistory.current = after;
      const now = latest.current;
      if (!now || goneFrames(now.frames, before, after, new Set()).length === 0) return;
      void referencedIds().then(
        ({ pinned }) => {
          const current = latest.current;
          if (!current) return;
          const gone = goneFrames(current.frames, before, after, pinned);
          if (gone.length > 0) put(gone.reduce((acc, key) => removeFrame(key)(acc), current));
        },
        () => undefined,
      );
    };
    kv.onChanged.addListener(listener);
    return () => kv.onChanged.removeListener(listener);
  }, [ready, put]);

  return { state, latest, put, apply, reorder, sources, knownHistory };
}

/** The open panel group, remembered by the page. */
export function usePanelGroup(): [Group, (next: Group) => void] {
  const [group, setGroup] = useState<Group>("backdrop");
  useEffect(() => {
    kv.local.get(GROUP_KEY).then(
      (got) => setGroup(readGroup(got[GROUP_KEY])),
      () => undefined,
    );
  }, []);
  const chooseGroup = useCallback((next: Group) => {
    setGroup(next);
    void kv.local.set({ [GROUP_KEY]: next }).catch(() => undefined);
  }, []);
  return [group, chooseGroup];
}

type Incoming = readonly (() => Promise<Source>)[];

// A file dragged from a file manager comes as "Files", or in this web view sometimes only as an address
// list; both are taken.
const carriesFiles = (event: DragEvent) => {
  const types = Array.from(event.dataTransfer?.types ?? []);
  return types.includes("Files") || types.includes("text/uri-list");
};

const zoneOf = (event: DragEvent): DropZone => {
  const target = event.target instanceof Element ? event.target : null;
  if (target?.closest('[data-drop="strip"]')) return "strip";
  if (target?.closest('[data-drop="picture"]')) return "picture";
  return "anywhere";
};

export interface FileDrops {
  /** Whether the shown picture can take placed pictures now. */
  placeable: () => boolean;
  /** Where on the shown picture a drop was let go, as fractions; null off the canvas. */
  pointOf: (event: DragEvent) => Point | null;
  addPictures: (incoming: Incoming) => Promise<void>;
  placePictures: (incoming: Incoming, at: Point) => Promise<void>;
}

/**
 * Files dragged over the window: where they would go is shown while they hover, and a drop takes them
 * there. This web view hands some drops of local files over with neither files nor addresses; the
 * window's shell kept their addresses.
 */
export function useFileDrops(ready: boolean, say: Dispatch<PageEvent>, drops: FileDrops): void {
  const { addPictures, placePictures } = drops;
  const now = useRef(drops);
  now.current = drops;
  useEffect(() => {
    if (!ready) return;
    const release = openDropZone();
    const zone = (event: DragEvent) => dropZoneFor(zoneOf(event), now.current.placeable());
    const over = (event: DragEvent) => {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      if (event.dataTransfer) event.dataTransfer.dropEffect = "copy";
      say({ type: "dropZone", zone: zone(event) });
    };
    const leave = (event: DragEvent) => {
      if (event.relatedTarget === null) say({ type: "dropZone", zone: null });
    };
    const drop = (event: DragEvent) => {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      say({ type: "dropZone", zone: null });
      const where = zone(event);
      const at = now.current.pointOf(event);
      const take = (list: readonly File[], uriList: string) => {
        const incoming = droppedPictures(list, uriList);
        if (where === "picture" && at) void placePictures(incoming, at);
        else void addPictures(incoming);
      };
      const dropped = Array.from(event.dataTransfer?.files ?? []);
      const uriList = event.dataTransfer?.getData("text/uri-list") ?? "";
      if (dropped.length > 0 || uriList !== "") return take(dropped, uriList);
      void shellOp<string>("window:dragged_uris")
        .catch(() => "")
        .then((kept) => {
          if (typeof kept === "string" && kept !== "") take([], kept);
        });
    };
    window.addEventListener("dragover", over);
    window.addEventListener("dragleave", leave);
    window.addEventListener("drop", drop);
    return () => {
      window.removeEventListener("dragover", over);
      window.removeEventListener("dragleave", leave);
      window.removeEventListener("drop", drop);
      release();
    };
  }, [ready, addPictures, placePictures]);
}

export const isTyping = (target: EventTarget | null) =>
  target instanceof HTMLElement && (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName));

/**
 * A pasted picture is added as a frame. This web view pastes only into something editable: Ctrl+V
 * outside a text field moves the focus, for that one key, to an editable catcher out of sight, whose
 * paste is taken here and goes no further; the focus then goes back. The catcher is the returned ref.
 */
export function usePasteCatcher(ready: boolean, addPictures: (incoming: Incoming) => Promise<void>) {
  const pasteCatcher = useRef<HTMLDivElement>(null);
  const focusBefore = useRef<HTMLElement | null>(null);
  useEffect(() => {
    if (!ready) return;
    const caught = (target: EventTarget | null) => target !== null && target === pasteCatcher.current;
    const giveBack = () => {
      const before = focusBefore.current;
      focusBefore.current = null;
      if (pasteCatcher.current) pasteCatcher.current.textContent = "";
      if (before && before.isConnected) before.focus();
      else pasteCatcher.current?.blur();
    };
    const key = (event: KeyboardEvent) => {
      const pasteKey = event.ctrlKey && !event.altKey && !event.metaKey && event.key.toLowerCase() === "v";
      if (!pasteKey || isTyping(event.target) || !pasteCatcher.current) return;
      focusBefore.current = document.activeElement instanceof HTMLElement ? document.activeElement : null;
      pasteCatcher.current.focus();
    };
    const keyUp = (event: KeyboardEvent) => {
      if (caught(document.activeElement) && event.key.toLowerCase() === "v") giveBack();
    };
    const paste = (event: ClipboardEvent) => {
      const fromCatcher = caught(event.target);
      if (!fromCatcher && isTyping(event.target)) return;
      const pasted = Array.from(event.clipboardData?.items ?? []).flatMap((item) => {
        const file = item.kind === "file" ? item.getAsFile() : null;
        return file ? [file] : [];
      });
      // Files copied in a file manager come as their addresses, brought in as dropped ones are.
      const uriList = pasted.length === 0 ? (event.clipboardData?.getData("text/uri-list") ?? "") : "";
      if (fromCatcher) giveBack();
      event.preventDefault();
      switch (pasteSource(pasted.length, fileUris(uriList).length)) {
        case "files":
          return void addPictures(pasted.map((file) => () => Promise.resolve(file)));
        case "addresses":
          return void addPictures(droppedPictures([], uriList));
        case "clipboard":
          return void pastedPictures().then(addPictures);
      }
    };
    window.addEventListener("keydown", key, true);
    window.addEventListener("keyup", keyUp, true);
    window.addEventListener("paste", paste, true);
    return () => {
      window.removeEventListener("keydown", key, true);
      window.removeEventListener("keyup", keyUp, true);
      window.removeEventListener("paste", paste, true);
    };
  }, [ready, addPictures]);
  return pasteCatcher;
}

/** What the page does with a key step beyond a change to the document. */
export interface KeyFlows {
  context: () => KeyContext;
  putDown: () => void;
  copyFrame: (index: number) => void;
  editText: (state: EditorState) => void;
}

/** The editor's keys, each decided on the latest document and carried out here. */
export function useEditorKeys(doc: EditorDocument, flows: KeyFlows): void {
  const { latest, apply, put, reorder } = doc;
  const now = useRef(flows);
  now.current = flows;
  const ready = doc.state !== null;
  useEffect(() => {
    if (!ready) return;
    const onKey = (event: KeyboardEvent) => {
      const state = latest.current;
      if (!state || isTyping(event.target)) return;
      const command = commandOf(event, state.tool !== null);
      const step: KeyStep | null = command ? keyStep(state, command, now.current.context()) : null;
      if (!step) return;
      event.preventDefault();
      switch (step.step) {
        case "change":
          return apply(step.action);
        case "put":
          return put(step.state);
        case "putDown":
          now.current.putDown();
          return apply(step.action);
        case "copyFrame":
          return now.current.copyFrame(step.index);
        case "editText":
          return now.current.editText(state);
        case "reorder":
          return reorder(step.key, step.by);
        case "none":
          return;
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [ready, apply, put, reorder]);
}
