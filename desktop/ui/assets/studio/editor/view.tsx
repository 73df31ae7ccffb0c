// The picture editor's page: the open screenshots as frames, the active one drawn by the renderer at
// the view's size in device pixels, the tools with their letters, the list of the frame's marks sharing
// the canvas's selection, and every change saved a moment later.
import "./editor.css";

import {
  ArrowLeft,
  ArrowUpRight,
  Circle,
  Droplet,
  Flashlight,
  Highlighter,
  ListOrdered,
  MousePointer2,
  Pen,
  Square,
  Type,
  ZoomIn,
  type LucideIcon,
} from "lucide-preact";
import { useCallback, useEffect, useReducer, useRef, useState } from "preact/hooks";

import {
  downloadsOf,
  finder,
  mediaFileOf,
  useBackdropPicture,
  useBoxSize,
  useShownPicture,
  useShownSubject,
} from "./canvasHooks";
import { fractionAt, frameInputOf, measureText, useCanvasDrawing, type Geometry } from "./canvasDrawing";
import { canvasPointer } from "./canvasPointer";
import { useFrameImports } from "./frameImports";

import { apply as mapPoint, pictureFraction } from "../../picture/layout";
import { loadFrameAssets, waitForFonts, type AssetLoader } from "../../picture/assets";
import { renderToCanvas } from "../../picture/output";
import { patternUrl } from "../../picture/patterns";
import { patternKey, type ShapeRecord } from "../../picture/shapes";
import { sizeLimitFactor } from "../../picture/layout";
import { autoUpload } from "../../cloud/uploads";
import { track } from "../../runtime/analytics";
import { kv } from "../../runtime/kv";
import { writeLog, LogLevel } from "../../runtime/log";
import { notify } from "../../runtime/os";
import { DEFAULT_SHOT_EXPORT, loadShotExport, type PictureCanvas, type ShotExport } from "../../save/picture";
import { copyPngBytes, saveBytes } from "../../save/save";
import { frameKey } from "../edits/load";
import { writeOpenSet } from "./frames";
import { initialPage, pageReducer, type DropZone } from "./editorModel";
import {
  frameName,
  useEditorDocument,
  useEditorKeys,
  useFileDrops,
  usePanelGroup,
  usePasteCatcher,
} from "./editorHooks";
import { FrameLayers } from "./layers";
import { FramesStrip, stripFrames } from "./strip";
import "./strip.css";
import { downloadNote } from "./wallpapers";
import {
  cutOut,
  LAYER_PLACEMENT,
  LAYERS,
  OFFER_NOTE,
  OFFER_TITLE,
  offerText,
  subjectNote,
  takesLayer,
  USED_KEY,
} from "./subject";
import { mediaUrl } from "../../runtime/mediaDirectory";
import { ExportBar } from "./exportBar";
import { newShape, PLACE_SHAPE_NOTE, type ShapeType } from "./lookChoices";
import { LookPanel } from "./lookPanel";
import { CropDialog } from "./cropDialog";
import {
  ALIGN_EDGES,
  ALIGN_NAMES,
  alignShifts,
  DISTRIBUTE_NAMES,
  distributeShifts,
  type CanvasBox,
  type Shift,
} from "./align";
import { PictureUnavailable, solidBackdrop, type ShotOutputDeps } from "./exports";
import { useLogo } from "./logo";
import { loadPicture, PictureCache, useShownPictures } from "./pictures";
import { itemBounds, moveItem, type Drag, type Point } from "./pointer";
import {
  activeKey,
  activeParts,
  removeFrame,
  addShape,
  updateShape,
  holdTool,
  itemName,
  reorderSelection,
  select,
  setCrop,
  setLook,
  setPlacement,
  showFrame,
  TOOL_HINTS,
  TOOL_NOTE,
  TOOLS,
  updateAnnotation,
  type Annotation,
  type EditorState,
  type FrameParts,
  type Tool,
} from "./state";

export const UNAVAILABLE_TITLE = "This picture could not be opened";
export const UNAVAILABLE_TEXT =
  "It failed to load or capture, so there is nothing to style. Delete it from the frames below, or capture it again.";
export const TOO_LARGE =
  "Too large for one image at full size, so it is saved smaller. Choose Original under Canvas shape to keep every pixel.";
export const NO_FRAMES_TITLE = "No screenshots yet";
/** Where the tray icon lives on this system, and the keys that paste. */
export const TRAY_PLACE = "in the taskbar";
export const PASTE_KEYS = "Ctrl+V";
export const NO_FRAMES_TEXT = `Take a screenshot from Vestrolux ${TRAY_PLACE}, or bring your own images — drop them anywhere in this window or paste one with ${PASTE_KEYS}`;
export const CHOOSE_IMAGES = "Choose images";
export const DROP_ON_PICTURE = "Drop to place on this picture";
export const DROP_ON_STRIP = "Drop to add as new frames";
export const DROP_ON_STRIP_NOTE = "PNG, JPEG, WebP or GIF · added after your frames";
export const DROP_ANYWHERE = "Drop images to add them";
export const TOOL_HINT = TOOL_NOTE;
const HINTS: Partial<Record<Tool, string>> = TOOL_HINTS;

/** Each tool's picture on its button. */
const TOOL_ICONS: Record<Tool, LucideIcon> = {
  select: MousePointer2,
  step: ListOrdered,
  text: Type,
  blur: Droplet,
  pen: Pen,
  highlight: Highlighter,
  box: Square,
  ellipse: Circle,
  arrow: ArrowUpRight,
  spotlight: Flashlight,
  magnify: ZoomIn,
};

export function toolHint(state: EditorState): string {
  if (state.tool === "step") {
    const steps = (activeParts(state)?.annotations ?? []).filter((a) => a.kind === "step").length;
    return `Press to place step ${steps + 1}`;
  }
  return (state.tool && HINTS[state.tool]) ?? TOOL_HINT;
}

/** Placed pictures decoded for the editor's canvas, by file name: the sixteen used last stay. */
const placedPictures = new PictureCache((file) => loadPicture(mediaUrl(file)), 16);
/** Generated patterns by their SVG text, as the saved picture draws them: the sixteen used last stay. */
const patternPictures = new PictureCache((svg) => loadPicture(patternUrl(svg)), 16);

/** The pattern keys of a frame's shapes. */
const patternKeys = (shapes: readonly ShapeRecord[]) => [
  ...new Set(shapes.flatMap((shape) => patternKey(shape) ?? [])),
];

/** The files of a frame's placed pictures. */
const placedFiles = (annotations: readonly Record<string, unknown>[]) =>
  annotations.flatMap((a) => {
    const image = a.kind === "image" ? (a.image as { file?: unknown } | undefined) : undefined;
    return typeof image?.file === "string" ? [image.file] : [];
  });

/** What output drawing loads: pictures for shared use, wallpapers fetched first, the text faces. */
const outputLoader: AssetLoader = {
  loadPicture,
  mediaUrl,
  fonts: () => waitForFonts(),
  wallpaperUrl: (file) => downloadsOf().forExport(file),
};

function pageCanvas(width: number, height: number): PictureCanvas {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  return canvas;
}

/** A step of screen pixels as a step of the picture's fractions, through the tilt and placement. */
function screenStep(g: Geometry, dx: number, dy: number): Point {
  const cx = g.layout.contentX + g.layout.contentWidth / 2;
  const cy = g.layout.contentY + g.layout.contentHeight / 2;
  const at = (x: number, y: number) => pictureFraction(g.layout, g.map, x, y);
  const origin = at(cx, cy);
  const moved = at(cx + (dx * g.ratio) / g.scale, cy + (dy * g.ratio) / g.scale);
  return { x: moved.x - origin.x, y: moved.y - origin.y };
}

/** Where a mark lies on the canvas, after tilt and placement: the box round its four turned corners. */
function canvasBoxOf(g: Geometry, item: Annotation): CanvasBox {
  const b = itemBounds(item, g.space);
  const { contentX, contentY, contentWidth, contentHeight } = g.layout;
  const corners = [
    [b.x, b.y],
    [b.x + b.width, b.y],
    [b.x, b.y + b.height],
    [b.x + b.width, b.y + b.height],
  ].map(([fx, fy]) => mapPoint(g.map, contentX + fx * contentWidth, contentY + fy * contentHeight));
  const xs = corners.map((c) => c.x);
  const ys = corners.map((c) => c.y);
  const x = Math.min(...xs);
  const y = Math.min(...ys);
  return { x, y, width: Math.max(...xs) - x, height: Math.max(...ys) - y };
}

/** A shift on the canvas as a move of the picture's fractions, through the tilt and placement. */
function pictureShift(g: Geometry, shift: Shift): Point {
  const cx = g.layout.contentX + g.layout.contentWidth / 2;
  const cy = g.layout.contentY + g.layout.contentHeight / 2;
  const from = pictureFraction(g.layout, g.map, cx, cy);
  const to = pictureFraction(g.layout, g.map, cx + shift.dx, cy + shift.dy);
  return { x: to.x - from.x, y: to.y - from.y };
}

export const BACK_TO_LIBRARY = "Library";
export const BACK_TO_LIBRARY_NOTE = "Back to the library; the open frames stay open";

export interface PictureEditorProps {
  /** Goes back to the library view; the open frames stay in the open set. */
  onLibrary?: () => void;
}

export function PictureEditor({ onLibrary }: PictureEditorProps = {}) {
  const [page, say] = useReducer(pageReducer, undefined, initialPage);
  const { note, failed, editing, adding, dropZone, unloaded, thumbnails } = page;
  const setNote = useCallback((text: string | null) => say({ type: "note", note: text }), []);
  const setFailed = useCallback((text: string) => say({ type: "failed", failed: text }), []);
  const newId = useCallback(() => `mark-${crypto.randomUUID()}`, []);
  const doc = useEditorDocument(say, newId);
  const { state, latest, apply, reorder, sources } = doc;
  const [group, chooseGroup] = usePanelGroup();

  const { copyFrame, addPictures, chooseImages, placePictures } = useFrameImports(doc, say, newId, () => {
    const g = geometry.current;
    return g && canvasPicture.current ? { space: g.space, tilted: g.tilted } : null;
  });

  useFileDrops(state !== null, say, {
    placeable: () => {
      const now = latest.current;
      return !!now?.frames[now.active]?.id && canvasPicture.current !== null && geometry.current !== null;
    },
    pointOf: (event) => {
      const box = canvas.current?.getBoundingClientRect();
      const g = geometry.current;
      return g && box ? fractionAt(g, event.clientX - box.left, event.clientY - box.top) : null;
    },
    addPictures,
    placePictures,
  });
  const pasteCatcher = usePasteCatcher(state !== null, addPictures);

  // Output: the person's export settings, and each frame drawn at full size from its own picture.
  const [exportSettings, setExportSettings] = useState<ShotExport>(DEFAULT_SHOT_EXPORT);
  useEffect(() => {
    void loadShotExport().then(setExportSettings);
  }, []);
  const renderForOutput = useCallback(async (index: number): Promise<PictureCanvas> => {
    const now = latest.current;
    const frame = now?.frames[index];
    const parts = frame && now ? now.parts[frameKey(frame)] : undefined;
    const src = frame ? sources.current.get(frameKey(frame)) : undefined;
    if (!now || !frame || !parts || !src) throw new PictureUnavailable("This picture could not be opened");
    // Loaded for shared use: a canvas it is drawn on can then be encoded.
    const picture = await loadPicture(src).catch(() => {
      throw new PictureUnavailable("This picture could not be opened");
    });
    const input = frameInputOf(now.look, parts, frame);
    const assets = await loadFrameAssets(input, picture, outputLoader);
    if (parts.annotations.some((a) => a.placement === "behind_subject")) {
      const file = await mediaFileOf(frame);
      const found = file ? finder().state(file) : null;
      if (found?.state === "ready") assets.subject = cutOut(picture, found.mask);
    }
    return renderToCanvas(input, assets).canvas as PictureCanvas;
  }, []);
  const outputDeps: ShotOutputDeps = {
    render: renderForOutput,
    output: { makeCanvas: pageCanvas, solidBackdrop: state ? solidBackdrop(state.look) : null },
    save: (fileName, bytes, announce) => saveBytes(fileName, bytes, { announce }),
    copyPng: copyPngBytes,
    upload: (bytes, fileName, type) => autoUpload(new Blob([bytes as BlobPart], { type }), fileName, "photos"),
    track,
    notify: (args) => notify.post(args),
    log: (line) => writeLog(LogLevel.Info, line),
    now: () => new Date(),
  };

  const startEditing = useCallback((s: EditorState) => {
    const parts = activeParts(s);
    const text = parts?.annotations.find((a) => a.type === "text" && s.selection.includes(a.id));
    if (text) say({ type: "editing", editing: { id: text.id, text: typeof text.text === "string" ? text.text : "" } });
  }, []);

  const finishEditing = (text: string) => {
    const open = editing;
    say({ type: "editing", editing: null });
    if (!open) return;
    apply((s) => {
      const key = activeKey(s);
      return key ? updateAnnotation(key, open.id, { text })(s) : s;
    });
  };

  /** Whether the shown picture may have a subject, for the layer order (kept for the keys). */
  const subjectHere = useRef(false);
  const canvasBox = useRef<HTMLDivElement>(null);
  const geometry = useRef<Geometry | null>(null);
  const layers = useRef(new FrameLayers(measureText));

  useEditorKeys(doc, {
    context: () => {
      const g = geometry.current;
      const picture = canvasPicture.current;
      return {
        newId,
        subjectHere: subjectHere.current,
        unloaded: unloadedNow.current,
        canvas: g ? { step: (dx, dy) => screenStep(g, dx, dy), space: g.space } : null,
        pictureSide: picture ? Math.min(picture.width, picture.height) : 1080,
      };
    },
    putDown: () => setPlacingShape(null),
    copyFrame: (index) => void copyFrame(index),
    editText: startEditing,
  });

  // Frames whose picture would not load: said in place of the canvas, passed over by the frame keys.
  const unloadedNow = useRef(unloaded);
  unloadedNow.current = unloaded;

  // The picture of the active frame; the kept bitmaps of the one before go when another is shown.
  const shownKey = state ? activeKey(state) : null;
  const { picture: canvasPicture, pictureOf } = useShownPicture(shownKey, sources, say, () => layers.current.release());
  const { chosenWallpaper, wallpaperState, shownBackdrop } = useBackdropPicture(state?.look);

  // Marks tucked behind the subject, and where the subject lies for presses on it.
  const shownParts = state ? activeParts(state) : null;
  const { subjectState, subjectPicture, hitMap } = useShownSubject(
    () => latest.current?.frames[latest.current.active],
    shownKey,
    (shownParts?.annotations ?? []).some((a) => a.placement === "behind_subject"),
    canvasPicture,
    pictureOf,
    subjectHere,
  );

  const logo = useLogo(state?.look.watermarkImage);

  // The shown frame's placed pictures, drawn once they have loaded.
  // A mark's kept bitmap does not know its picture came: drawn afresh with it.
  const placedShown = useShownPictures(placedFiles(shownParts?.annotations ?? []), placedPictures, () =>
    layers.current.release(),
  );
  // The shapes' generated patterns, loaded as the saved picture loads them.
  const patternsShown = useShownPictures(patternKeys(shownParts?.shapes ?? []), patternPictures);

  const canvas = useRef<HTMLCanvasElement>(null);
  const drag = useRef<Drag | null>(null);
  /** Counts drags ended: the canvas is drawn at rest after each. */
  const [rests, setRests] = useState(0);
  const viewSize = useBoxSize(canvasBox, state !== null, (state?.frames.length ?? 0) > 0);
  useCanvasDrawing(
    { canvas, box: canvasBox, picture: canvasPicture, geometry, drag, layers },
    {
      state,
      pictureOf,
      shownKey,
      viewSize,
      backdrop: shownBackdrop,
      subject: subjectPicture,
      logo,
      images: placedShown,
      patterns: patternsShown,
      hitMap,
      rests,
    },
  );

  // The crop dialog of the shown frame, once its picture is here.
  const [cropping, setCropping] = useState(false);

  // A shape chosen in the library waits for a press on the canvas, and is placed there.
  const [placingShape, setPlacingShape] = useState<ShapeType | null>(null);
  const placeShape = (kind: ShapeType, at: { x: number; y: number }) => {
    const now = latest.current;
    const key = now ? activeKey(now) : null;
    const parts = now ? activeParts(now) : null;
    if (!key || !parts) return;
    const shape = newShape(kind, parts.shapes, `shape-${crypto.randomUUID()}`, at);
    apply((s) => select([shape.id])(addShape(key, shape as FrameParts["shapes"][number])(s)));
  };
  // The pointer on the canvas: draw with the tool held, else select, move and resize marks.
  const { onPointerDown, onPointerMove, onPointerUp } = canvasPointer(
    doc,
    { canvas, geometry, drag },
    {
      newId,
      logo,
      placingShape,
      placeShape: (kind, at) => {
        placeShape(kind, at);
        setPlacingShape(null);
      },
      note: setNote,
      rested: () => setRests((n) => n + 1),
    },
  );

  if (failed !== null && !state)
    return (
      <section class="picture-editor" aria-label="Picture editor">
        <p role="alert">{failed}</p>
      </section>
    );
  if (!state) return <section class="picture-editor" aria-label="Picture editor" aria-busy="true" />;

  const dropNote = (zone: DropZone) =>
    dropZone === zone && (
      <div class={`picture-drop picture-drop-${zone}`} role="status">
        <p>{zone === "picture" ? DROP_ON_PICTURE : zone === "strip" ? DROP_ON_STRIP : DROP_ANYWHERE}</p>
        {zone === "strip" && <p class="picture-drop-note">{DROP_ON_STRIP_NOTE}</p>}
      </div>
    );
  const notes = (
    <>
      <div ref={pasteCatcher} class="picture-paste-catcher" contentEditable aria-hidden="true" tabIndex={-1} />
      {note !== null && (
        <p class="picture-note" role="status">
          {note}
        </p>
      )}
      {failed !== null && <p role="alert">{failed}</p>}
    </>
  );

  const back = onLibrary && (
    <button type="button" class="picture-back" title={BACK_TO_LIBRARY_NOTE} onClick={onLibrary}>
      <ArrowLeft size={16} aria-hidden="true" />
      {BACK_TO_LIBRARY}
    </button>
  );

  if (state.frames.length === 0)
    return (
      <section class="picture-editor" aria-label="Picture editor">
        {back && <div class="picture-top">{back}</div>}
        <div class="picture-empty">
          <h2>{NO_FRAMES_TITLE}</h2>
          <p>{NO_FRAMES_TEXT}</p>
          <button type="button" disabled={adding} onClick={() => void chooseImages()}>
            {CHOOSE_IMAGES}
          </button>
          {notes}
        </div>
        {dropNote("anywhere")}
        {dropNote("strip")}
      </section>
    );

  const parts = activeParts(state);
  const frame = state.frames[state.active];
  const shownLayout = geometry.current?.layout;
  const limit = shownLayout ? sizeLimitFactor(shownLayout.canvasWidth, shownLayout.canvasHeight) : 1;
  const outputSize = shownLayout
    ? {
        width: Math.max(1, Math.round(shownLayout.canvasWidth * limit)),
        height: Math.max(1, Math.round(shownLayout.canvasHeight * limit)),
      }
    : null;
  const items = [...(parts?.annotations ?? []), ...(parts?.shapes ?? [])];
  const layered = (parts?.annotations ?? []).filter((a) => state.selection.includes(a.id));
  const layerOf = (a: Record<string, unknown>) => (typeof a.placement === "string" ? a.placement : "above");
  const chooseLayer = (placement: string) => {
    const key = activeKey(state);
    if (!key) return;
    apply((s) => layered.reduce((acc, item) => updateAnnotation(key, item.id, { placement })(acc), s));
    if (placement === "behind_subject") void kv.local.set({ [USED_KEY]: true }).catch(() => undefined);
  };
  const subjectText = subjectState ? subjectNote(subjectState) : null;
  const chosenShape = (parts?.shapes ?? []).find((x) => state.selection.length === 1 && state.selection[0] === x.id);
  const changeShape = (patch: Record<string, unknown>) => {
    const key = activeKey(state);
    if (key && chosenShape) apply(updateShape(key, chosenShape.id, patch));
  };
  const chosenMarks = (parts?.annotations ?? []).filter((a) => state.selection.includes(a.id));
  /** Where a text is edited: over the text on the canvas, in its size, so it is typed where it stands. */
  const textEditPlace = (id: string): Record<string, string> | undefined => {
    const g = geometry.current;
    const target = canvas.current;
    const text = parts?.annotations.find((a) => a.id === id);
    if (!g || !target || !text) return undefined;
    const fx = typeof text.x === "number" ? text.x : 0.5;
    const fy = typeof text.y === "number" ? text.y : 0.5;
    const { contentX, contentY, contentWidth, contentHeight } = g.layout;
    const at = mapPoint(g.map, contentX + fx * contentWidth, contentY + fy * contentHeight);
    const shown = g.scale / g.ratio;
    const size = (typeof text.fontSize === "number" ? text.fontSize : 32) * (contentWidth / g.space.width) * shown;
    return {
      left: `${target.offsetLeft + at.x * shown}px`,
      top: `${target.offsetTop + at.y * shown}px`,
      fontSize: `${Math.max(12, Math.round(size))}px`,
    };
  };
  /** Moves the chosen marks by canvas shifts worked out from their canvas boxes: one undo step. */
  const lineUp = (shifts: (g: Geometry, boxes: CanvasBox[]) => Shift[]) => {
    const g = geometry.current;
    const key = activeKey(state);
    if (!g || !key || chosenMarks.length === 0) return;
    const moves = shifts(
      g,
      chosenMarks.map((item) => canvasBoxOf(g, item)),
    );
    apply((s) =>
      chosenMarks.reduce((acc, item, i) => {
        const by = pictureShift(g, moves[i]);
        return by.x === 0 && by.y === 0 ? acc : updateAnnotation(key, item.id, moveItem(item, by.x, by.y))(acc);
      }, s),
    );
  };
  return (
    <section class="picture-editor" aria-label="Picture editor">
      <div class="picture-top">
        {back}
        <div class="picture-tools" role="toolbar" aria-label="Tools">
          {TOOLS.map((t) => {
            const Icon = TOOL_ICONS[t.tool];
            return (
              <button
                key={t.tool}
                type="button"
                class="picture-tool"
                aria-pressed={state.tool === t.tool}
                aria-keyshortcuts={t.key}
                title={`${t.name} (${t.key})`}
                onClick={() => apply(holdTool(state.tool === t.tool ? null : t.tool))}
              >
                <Icon size={16} aria-hidden="true" />
                {t.name}
              </button>
            );
          })}
        </div>
      </div>
      <ExportBar
        settings={exportSettings}
        size={outputSize}
        active={state.active}
        names={state.frames.map(frameName)}
        deps={outputDeps}
      />
      <div class="picture-body">
        <div class="picture-canvas" ref={canvasBox} data-drop="picture">
          {dropNote("picture")}
          {shownKey !== null && unloaded.has(shownKey) && (
            <div class="picture-unavailable" role="alert">
              <p>{UNAVAILABLE_TITLE}</p>
              <p>{UNAVAILABLE_TEXT}</p>
            </div>
          )}
          {editing && (
            <textarea
              class="picture-text-edit"
              aria-label="Text"
              style={textEditPlace(editing.id)}
              value={editing.text}
              ref={(el) => el?.focus()}
              onInput={(e) => say({ type: "editing", editing: { ...editing, text: e.currentTarget.value } })}
              onKeyDown={(e) => {
                if (e.key !== "Escape") return;
                e.preventDefault();
                finishEditing(e.currentTarget.value);
              }}
              onBlur={(e) => finishEditing(e.currentTarget.value)}
            />
          )}
          <canvas
            hidden={shownKey !== null && unloaded.has(shownKey)}
            ref={canvas}
            role="img"
            aria-label={frameName(frame)}
            onPointerDown={onPointerDown}
            onPointerMove={onPointerMove}
            onPointerUp={onPointerUp}
            onPointerCancel={onPointerUp}
            onDblClick={() => latest.current && startEditing(latest.current)}
          />
        </div>
        <LookPanel
          look={state.look}
          group={group}
          onGroup={chooseGroup}
          onLook={(patch) => apply(setLook(patch))}
          wallpaperState={(file) => downloadsOf().state(file)}
          onFetch={(file) =>
            void downloadsOf()
              .fetch(file)
              .catch(() => undefined)
          }
          onAddShape={(kind) => (geometry.current ? setPlacingShape(kind) : placeShape(kind, { x: 0.5, y: 0.5 }))}
          placingShape={placingShape}
          selectedShape={chosenShape ?? null}
          onShapeChange={changeShape}
          selectedMarks={chosenMarks}
          onMarksChange={(patch) => {
            const key = activeKey(state);
            if (key)
              apply((s) => chosenMarks.reduce((acc, item) => updateAnnotation(key, item.id, patch(item))(acc), s));
          }}
          toolNote={TOOL_HINT}
          textSpace={
            geometry.current
              ? { textSize: (box) => measureText(box as Annotation), width: geometry.current.space.width }
              : null
          }
          placed={
            !!parts?.transform &&
            (parts.transform.offsetX !== 0 || parts.transform.offsetY !== 0 || parts.transform.scale !== 1)
          }
          onResetPlacement={() => {
            const key = activeKey(state);
            if (key) apply(setPlacement(key, { offsetX: 0, offsetY: 0, scale: 1 }));
          }}
        />
        <div class="picture-marks-box">
          <h3 aria-hidden="true">Marks</h3>
          <ul class="picture-marks" role="listbox" aria-label="Marks" aria-multiselectable="true" tabIndex={0}>
            {items.map((item) => (
              <li
                key={item.id}
                role="option"
                aria-selected={state.selection.includes(item.id)}
                onClick={() => apply(select([item.id]))}
              >
                {itemName(item)}
              </li>
            ))}
          </ul>
        </div>
      </div>
      {/* The bars for the selection keep their room while nothing is selected: the canvas above stays put. */}
      <div class="picture-selection-bars">
        {layered.length > 0 && layered.every(takesLayer) && (
          <div class="picture-layers" role="radiogroup" aria-label={LAYER_PLACEMENT}>
            {LAYERS.map((layer) => (
              <button
                key={layer.placement}
                type="button"
                role="radio"
                aria-checked={layered.every((a) => layerOf(a) === layer.placement)}
                aria-description={layer.note}
                title={layer.note}
                onClick={() => chooseLayer(layer.placement)}
              >
                {layer.name}
              </button>
            ))}
          </div>
        )}
        {chosenMarks.length > 0 && (
          <div class="picture-order" role="group" aria-label="Align">
            {ALIGN_EDGES.map((edge) => (
              <button
                key={edge}
                type="button"
                onClick={() =>
                  lineUp((g, boxes) =>
                    alignShifts(boxes, edge, { width: g.layout.canvasWidth, height: g.layout.canvasHeight }),
                  )
                }
              >
                {ALIGN_NAMES[edge][chosenMarks.length === 1 ? 1 : 0]}
              </button>
            ))}
            {chosenMarks.length >= 3 &&
              (["x", "y"] as const).map((axis) => (
                <button key={axis} type="button" onClick={() => lineUp((_, boxes) => distributeShifts(boxes, axis))}>
                  {DISTRIBUTE_NAMES[axis]}
                </button>
              ))}
          </div>
        )}
        {state.selection.length > 0 && (
          <div class="picture-order" role="group" aria-label="Order">
            <button
              type="button"
              aria-keyshortcuts="Control+]"
              title="Bring forward (Ctrl+])"
              onClick={() => {
                const key = activeKey(state);
                if (key) apply(reorderSelection(key, 1, subjectHere.current));
              }}
            >
              Bring forward
            </button>
            <button
              type="button"
              aria-keyshortcuts="Control+["
              title="Send backward (Ctrl+[)"
              onClick={() => {
                const key = activeKey(state);
                if (key) apply(reorderSelection(key, -1, subjectHere.current));
              }}
            >
              Send backward
            </button>
          </div>
        )}
      </div>
      {subjectState?.state === "needsModel" && (
        <div class="picture-offer" role="group" aria-label={OFFER_TITLE}>
          <p>{OFFER_TITLE}</p>
          <p>{offerText(subjectState.bytes)}</p>
          <p>{OFFER_NOTE}</p>
          <button type="button" onClick={() => void finder().download()}>
            Download
          </button>
        </div>
      )}
      {subjectText !== null && (
        <p class="picture-note" role="status">
          {subjectText}
        </p>
      )}
      <FramesStrip
        frames={stripFrames(state.frames, thumbnails, frameKey, unloaded)}
        active={state.active}
        onMove={(from, to) => {
          const moved = state.frames[from];
          if (moved) reorder(frameKey(moved), to - from);
        }}
        onCrop={(index) => {
          apply(showFrame(index));
          setCropping(true);
        }}
        onDelete={(index) => {
          const gone = state.frames[index];
          if (!gone) return;
          const key = frameKey(gone);
          apply(removeFrame(key));
          if (latest.current)
            writeOpenSet(latest.current.frames, new Map(), new Set([key])).catch(() =>
              setFailed("The frames could not be saved."),
            );
        }}
        onShow={(index) => apply(showFrame(index))}
        onDuplicate={(index) => void copyFrame(index)}
        onAdd={() => void chooseImages()}
        adding={adding}
        dropping={dropNote("strip")}
      />
      {cropping && frame && shownKey !== null && pictureOf === shownKey && canvasPicture.current && (
        <CropDialog
          key={shownKey}
          label={frameName(frame)}
          src={sources.current.get(shownKey) ?? ""}
          width={canvasPicture.current.width}
          height={canvasPicture.current.height}
          crop={parts?.crop ?? null}
          onCancel={() => setCropping(false)}
          onApply={(crop) => {
            setCropping(false);
            apply(setCrop(shownKey, crop));
          }}
        />
      )}
      <p class="picture-hint" aria-live="polite">
        {placingShape ? PLACE_SHAPE_NOTE : toolHint(state)}
      </p>
      {/* How far a download is; a failure is said under its collection in the look panel. */}
      {chosenWallpaper && wallpaperState?.state === "downloading" && (
        <p class="picture-note" role="status">
          {downloadNote(chosenWallpaper, wallpaperState)}
        </p>
      )}
      {limit < 1 && (
        <p class="picture-note" role="status">
          {TOO_LARGE}
        </p>
      )}
      {notes}
      {dropNote("anywhere")}
    </section>
  );
}
