// The picture editor's canvas drawn: the active frame fitted to its box in device pixels on whole
// pixels, drawn at rest by the renderer the saved picture is drawn by, with the selection's handles
// over it; and where it was drawn kept for the pointer and the keys.
import { useEffect, type MutableRef } from "preact/hooks";

import type { Picture } from "../../picture/backdrop";
import { frameLayout, noAssets, renderFrame, usedSize, type FrameInput } from "../../picture/frame";
import { cardMap, IDENTITY, pictureFraction, tiltDegrees, type Affine, type CanvasLayout } from "../../picture/layout";
import type { Frame } from "../edits/load";
import { frameName } from "./editorHooks";
import type { FrameLayers } from "./layers";
import { canvasMeasure, drawOverlay, textSizer } from "./overlay";
import type { Drag, PictureSpace, Point } from "./pointer";
import { activeParts, type EditorState, type FrameParts } from "./state";
import { onSubject, type SubjectHitMap } from "./subject";

/** What a frame is drawn from, the same for the canvas and for every saved picture. */
export const frameInputOf = (look: EditorState["look"], parts: FrameParts, frame: Frame): FrameInput => ({
  look,
  annotations: parts.annotations,
  crop: parts.crop,
  transform: parts.transform,
  shapes: parts.shapes,
  label: frameName(frame),
  subjectOutline: parts.subjectOutline,
});

/** Where the drawn frame sits in the view, kept from the last render for the pointer and the keys. */
export interface Geometry {
  layout: CanvasLayout;
  map: Affine;
  /** Device pixels per layout unit, and per screen pixel. */
  scale: number;
  ratio: number;
  space: PictureSpace;
  tilted: boolean;
}

export const canvasText = canvasMeasure();
export const measureText = textSizer(canvasText);

/** A point of the canvas (screen pixels from its top left) as a fraction of the picture. */
export const fractionAt = (g: Geometry, x: number, y: number): Point =>
  pictureFraction(g.layout, g.map, (x * g.ratio) / g.scale, (y * g.ratio) / g.scale);

export interface CanvasRefs {
  canvas: MutableRef<HTMLCanvasElement | null>;
  box: MutableRef<HTMLDivElement | null>;
  picture: MutableRef<Picture | null>;
  geometry: MutableRef<Geometry | null>;
  drag: MutableRef<Drag | null>;
  layers: MutableRef<FrameLayers>;
}

/** What the canvas is drawn from besides the document: each a reason to draw it again. */
export interface CanvasInputs {
  state: EditorState | null;
  /** The frame key the shown picture was decoded for. */
  pictureOf: string | null;
  shownKey: string | null;
  viewSize: { width: number; height: number };
  backdrop: Picture | null;
  subject: Picture | null;
  logo: Picture | null;
  images: Iterable<readonly [string, Picture]>;
  patterns: Iterable<readonly [string, Picture]>;
  hitMap: SubjectHitMap | null;
  /** Counts drags ended: the canvas is drawn at rest after each. */
  rests: number;
}

export function useCanvasDrawing(refs: CanvasRefs, inputs: CanvasInputs): void {
  const { state, pictureOf, shownKey, viewSize, backdrop, subject, logo, images, patterns, hitMap, rests } = inputs;
  useEffect(() => {
    const target = refs.canvas.current;
    const parts = state ? activeParts(state) : null;
    const frame = state?.frames[state.active];
    const picture = refs.picture.current;
    if (!state || !target || !parts || !frame || !picture || pictureOf !== shownKey) return;
    if (viewSize.width <= 0 || viewSize.height <= 0) return;
    const input = frameInputOf(state.look, parts, frame);
    const assets = {
      ...noAssets(picture),
      backdrop,
      subject,
      logo,
      images: new Map(images),
      patterns: new Map(patterns),
    };
    const layout = frameLayout(input, assets);
    const fit = Math.min(viewSize.width / layout.canvasWidth, viewSize.height / layout.canvasHeight);
    const ratio = window.devicePixelRatio || 1;
    const scale = fit * ratio;
    // Setting a canvas's size clears it even when the size is the same: only when it changes.
    const width = Math.max(1, Math.round(layout.canvasWidth * scale));
    const height = Math.max(1, Math.round(layout.canvasHeight * scale));
    if (target.width !== width) target.width = width;
    if (target.height !== height) target.height = height;
    target.style.width = `${target.width / ratio}px`;
    target.style.height = `${target.height / ratio}px`;
    // Centred in its box on whole device pixels: a canvas placed half a pixel off is resampled by the
    // page, which blurs every edge it draws.
    const box = refs.box.current;
    if (box) {
      const r = box.getBoundingClientRect();
      const snap = (start: number, room: number, size: number) =>
        Math.round((start + Math.max(0, room - size) / 2) * ratio) / ratio - start;
      target.style.left = `${snap(r.left, r.width, target.width / ratio)}px`;
      target.style.top = `${snap(r.top, r.height, target.height / ratio)}px`;
    }
    const map = cardMap(layout, state.look, parts.transform ?? IDENTITY);
    const used = usedSize(input, assets);
    const space: PictureSpace = { ...used, textSize: measureText };
    if (hitMap && subject) space.onSubject = (at) => onSubject(hitMap, at, parts.crop, picture.width, picture.height);
    refs.geometry.current = { layout, map, scale, ratio, space, tilted: tiltDegrees(state.look, layout) !== 0 };
    const ctx = target.getContext("2d");
    if (!ctx) return;
    // While a drag runs, the canvas is put together from kept bitmaps so that only what moves is drawn
    // again; at rest it is drawn in one pass by the renderer the saved picture is drawn by, so the two
    // hold the same pixels (bitmaps blended one over another round their edges differently).
    if (refs.drag.current) refs.layers.current.render(ctx, input, assets, scale);
    else {
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.clearRect(0, 0, target.width, target.height);
      renderFrame(ctx, input, assets, scale);
    }
    const chosen = {
      marks: parts.annotations.filter((a) => state.selection.includes(a.id)),
      // Shapes lie on the backdrop: with it off they are not drawn, nor boxed.
      shapes: state.look.backdropEnabled === false ? [] : parts.shapes.filter((x) => state.selection.includes(x.id)),
      card: state.cardSelected === true,
    };
    drawOverlay(ctx, chosen, layout, map, space, scale, ratio);
  }, [
    state?.look,
    state?.parts,
    state?.selection,
    state?.cardSelected,
    logo,
    state?.active,
    pictureOf,
    shownKey,
    viewSize,
    backdrop,
    subject,
    images,
    patterns,
    rests,
  ]);
}
