// The editor's canvas drawn from kept bitmaps: the picture layers (everything under the marks placed
// above) as one bitmap, the watermark and grain as another, and each mark that does not read the
// canvas as a bitmap of its own area keyed by its record. A drag then redraws only the mark it
// changes; blurs, magnifiers and spotlights are drawn afresh, reading what lies under them.
import { clipBackdropCorners, drawGrain, drawWatermark } from "../../picture/backdrop";
import {
  drawAnnotationsOn,
  frameLayout,
  renderFrame,
  usedSize,
  type FrameAssets,
  type FrameInput,
} from "../../picture/frame";
import { apply, cardMap, IDENTITY, type Affine, type CanvasLayout } from "../../picture/layout";
import { context2d, scratchCanvas, type Ctx, type Scratch } from "../../picture/surface";
import { itemBounds, type PictureSpace } from "./pointer";
import type { Annotation } from "./state";

const layerOf = (a: Record<string, unknown>) => (typeof a.placement === "string" ? a.placement : "above");

/** The marks drawn over the picture layers, and the rest. */
export function splitMarks(annotations: readonly Record<string, unknown>[]) {
  const above: Record<string, unknown>[] = [];
  const under: Record<string, unknown>[] = [];
  for (const a of annotations) (layerOf(a) === "above" ? above : under).push(a);
  return { above, under };
}

/**
 * Whether a mark's pixels depend on what lies under it (a blur reworks the canvas there): its bitmap is
 * then kept only while everything under it stays the same.
 */
export const drawnLive = (mark: Record<string, unknown>) => mark.type !== "text" && mark.kind === "blur";

/** A spotlight darkens the whole canvas but its ellipse: its bitmap is the canvas's size. */
const coversCanvas = (mark: Record<string, unknown>) => mark.type !== "text" && mark.kind === "spotlight";

type Box = { x: number; y: number; width: number; height: number };
const overlaps = (a: Box, b: Box) =>
  a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

/** Whether the look draws a watermark or grain at all. */
const hasTop = (look: FrameInput["look"], logo: unknown) =>
  (look.includeWatermark === true &&
    ((typeof look.watermarkText === "string" && look.watermarkText.trim() !== "") || logo !== null)) ||
  (look.backdropEnabled !== false && typeof look.noiseIntensity === "number" && look.noiseIntensity > 0);

/** The look without what the top layer draws. */
const withoutTop = (look: FrameInput["look"]) => ({ ...look, includeWatermark: false, noiseIntensity: 0 });

/** A finished scratch canvas as the cheapest thing to draw again: an ImageBitmap where there is one. */
type Kept2d = Scratch | ImageBitmap;
function freeze(canvas: Scratch): Kept2d {
  return "transferToImageBitmap" in canvas ? canvas.transferToImageBitmap() : canvas;
}

const sameSize = (kept: Kept2d, width: number, height: number) => kept.width === width && kept.height === height;

const close = (kept: Kept2d) => {
  if ("close" in kept) kept.close();
};

let nextObjectId = 1;
const objectIds = new WeakMap<object, number>();
const idOf = (value: object | null) => {
  if (value === null) return 0;
  let id = objectIds.get(value);
  if (id === undefined) objectIds.set(value, (id = nextObjectId++));
  return id;
};

/** What the picture layers depend on; an equal key draws equal pixels. */
export function baseKey(input: FrameInput, assets: FrameAssets, scale: number): string {
  const { under } = splitMarks(input.annotations);
  return JSON.stringify([
    withoutTop(input.look),
    input.crop,
    input.transform,
    input.shapes,
    under,
    input.label,
    input.subjectOutline ?? null,
    scale,
    [assets.picture, assets.backdrop, assets.subject].map(idOf),
    [...assets.patterns.values(), ...assets.images.values()].map(idOf),
  ]);
}

/** A mark's record as text, made once per record object (unchanged marks keep theirs). */
const recordTexts = new WeakMap<object, string>();
function recordText(mark: Record<string, unknown>): string {
  let text = recordTexts.get(mark);
  if (text === undefined) recordTexts.set(mark, (text = JSON.stringify(mark)));
  return text;
}

const n = (value: unknown, fallback = 0) => (typeof value === "number" && Number.isFinite(value) ? value : fallback);

/**
 * How far past its bounds a mark may paint, in content pixels (`s` the content's shorter side, `unit`
 * content pixels per picture pixel): its line and arrow head, a step's disc, its shadow, a text's
 * outline, shadow and a callout's pointer. Kept tight, since every kept bitmap is drawn each frame.
 */
export function markRoom(mark: Record<string, unknown>, s: number, unit: number): number {
  const style = (mark.style ?? {}) as Record<string, unknown>;
  if (mark.type === "text") {
    const shadow = (mark.shadow ?? {}) as Record<string, unknown>;
    const blur = Math.max(20, n(shadow.blur)) * 2 + Math.max(Math.abs(n(shadow.offsetX)), Math.abs(n(shadow.offsetY)));
    // Glyphs may overhang their measured width, and a callout's plate sits above its point.
    const overhang = 0.5 * n(mark.fontSize, 32) + 40;
    return (1.5 * blur + 2 * n(mark.strokeWidth, 3) + overhang + Math.max(0, n(shadow.spread))) * unit + 4;
  }
  const line = Math.max(n(mark.thickness, 0.006), n(style.borderWidth), mark.kind === "highlight" ? 0.03 : 0) * s;
  const reach = mark.kind === "arrow" ? 6 * Math.max(1.5, line) : line;
  const magnify = mark.kind === "magnify";
  const shadow =
    n(style.shadowBlur, magnify ? 0.014 : 0) * s * 1.5 +
    Math.max(Math.abs(n(style.shadowOffsetX)), Math.abs(n(style.shadowOffsetY))) * s;
  return reach + shadow + (mark.kind === "step" ? 10 : 0) + 4;
}

/**
 * Where a mark lands on the device canvas, with room for its line, head, shadow and turn: the box its
 * own bitmap covers. `unit` is device pixels per content pixel.
 */
export function markDeviceBox(
  mark: Annotation,
  layout: CanvasLayout,
  map: Affine,
  space: PictureSpace,
  scale: number,
): { x: number; y: number; width: number; height: number } {
  const b = itemBounds(mark, space);
  const cw = layout.contentWidth;
  const ch = layout.contentHeight;
  let x0 = b.x * cw;
  let y0 = b.y * ch;
  let x1 = (b.x + b.width) * cw;
  let y1 = (b.y + b.height) * ch;
  const style = (mark.style ?? {}) as Record<string, unknown>;
  const turn = mark.kind === "arrow" || mark.type === "text" ? mark.rotation : style.rotation;
  if (typeof turn === "number" && turn !== 0) {
    const cx = (x0 + x1) / 2;
    const cy = (y0 + y1) / 2;
    const r = Math.hypot(x1 - x0, y1 - y0) / 2;
    [x0, y0, x1, y1] = [cx - r, cy - r, cx + r, cy + r];
  }
  const room = markRoom(mark, Math.min(cw, ch), cw / space.width);
  const corners = [
    [x0 - room, y0 - room],
    [x1 + room, y0 - room],
    [x0 - room, y1 + room],
    [x1 + room, y1 + room],
  ].map(([x, y]) => apply(map, layout.contentX + x, layout.contentY + y));
  const xs = corners.map((p) => p.x * scale);
  const ys = corners.map((p) => p.y * scale);
  const left = Math.max(0, Math.floor(Math.min(...xs)));
  const top = Math.max(0, Math.floor(Math.min(...ys)));
  const right = Math.min(Math.ceil(layout.canvasWidth * scale), Math.ceil(Math.max(...xs)));
  const bottom = Math.min(Math.ceil(layout.canvasHeight * scale), Math.ceil(Math.max(...ys)));
  return { x: left, y: top, width: Math.max(0, right - left), height: Math.max(0, bottom - top) };
}

interface Plan {
  geometry: string;
  ownKey: string;
  box: Box;
}
interface Planned {
  mark: Record<string, unknown>;
  key: string;
  box: Box;
}

interface Kept {
  key: string;
  canvas: Kept2d;
}
interface KeptMark extends Kept {
  x: number;
  y: number;
  /** Nothing of the mark lands on the canvas. */
  empty: boolean;
}

export interface LayerCounts {
  /** Picture layers drawn afresh. */
  base: number;
  /** Mark bitmaps drawn afresh, and drawn from the cache. */
  marksDrawn: number;
  marksKept: number;
}

export class FrameLayers {
  private base: Kept | null = null;
  private top: Kept | null = null;
  private marks = new Map<string, KeptMark>();
  private boxes = new Map<string, Box>();
  private plans = new WeakMap<object, Plan>();
  private baseMemo: { from: unknown[]; key: string } | null = null;
  private topFrom: unknown[] | null = null;
  /** The last frame's marks and plan, and whether its composed bitmaps fit its range. */
  private last: {
    above: Record<string, unknown>[];
    geometry: string;
    base: string;
    planned: Planned[];
    keys: string[];
    composed: boolean;
  } | null = null;
  /**
   * The marks that changed last (a drag's), and bitmaps of all that lies under them (the picture
   * layers and earlier marks) and over them: while only those marks change, a frame is three draws.
   */
  private split: { first: number; last: number } | null = null;
  private prefix: { base: string; keys: string[]; canvas: Kept2d } | null = null;
  private suffix: { keys: string[]; canvas: Kept2d; empty: boolean } | null = null;
  /** Counts of the last render, for checks and benches. */
  counts: LayerCounts = { base: 0, marksDrawn: 0, marksKept: 0 };

  /** `textSize` measures a text box's plate, so its bitmap holds all of it. */
  constructor(private readonly textSize: NonNullable<PictureSpace["textSize"]>) {}

  /** Lets go of every bitmap (the editor closes or shows another picture). */
  release(): void {
    for (const kept of [this.base, this.top, this.prefix, this.suffix, ...this.marks.values()])
      if (kept) close(kept.canvas);
    this.base = null;
    this.top = null;
    this.prefix = null;
    this.suffix = null;
    this.split = null;
    this.last = null;
    this.baseMemo = null;
    this.topFrom = null;
    this.marks.clear();
  }

  /** Draws the frame at `scale` on `ctx`, whose canvas is the layout's size × scale; answers the layout. */
  render(ctx: Ctx, input: FrameInput, assets: FrameAssets, scale: number): CanvasLayout {
    const layout = frameLayout(input, assets);
    const W = layout.canvasWidth;
    const H = layout.canvasHeight;
    const width = Math.max(1, Math.round(W * scale));
    const height = Math.max(1, Math.round(H * scale));
    const counts: LayerCounts = { base: 0, marksDrawn: 0, marksKept: 0 };
    const { above, under } = splitMarks(input.annotations);

    // The picture layers' key is text made from the look and the marks under: made again only when
    // one of the records it is made from is another object.
    const from = [
      input.look,
      input.crop,
      input.transform,
      input.shapes,
      input.label,
      input.subjectOutline,
      scale,
      assets.picture,
      assets.backdrop,
      assets.subject,
      ...assets.patterns.values(),
      ...assets.images.values(),
      ...under,
    ];
    const memo = this.baseMemo;
    const key =
      memo && memo.from.length === from.length && memo.from.every((v, i) => v === from[i])
        ? memo.key
        : baseKey(input, assets, scale);
    this.baseMemo = { from, key };
    if (this.base?.key !== key || this.base.canvas.width !== width || this.base.canvas.height !== height) {
      const canvas = scratchCanvas(width, height);
      renderFrame(context2d(canvas), { ...input, look: withoutTop(input.look), annotations: under }, assets, scale);
      if (this.base) close(this.base.canvas);
      this.base = { key, canvas: freeze(canvas) };
      counts.base = 1;
    }

    const map = cardMap(layout, input.look, input.transform ?? IDENTITY);
    const used = usedSize(input, assets);
    const space: PictureSpace = { ...used, textSize: this.textSize };
    const backdropOn = input.look.backdropEnabled !== false;
    const geometry = JSON.stringify([
      scale,
      map,
      layout.contentX,
      layout.contentY,
      layout.contentWidth,
      layout.contentHeight,
    ]);

    // First where each mark lands and what its bitmap depends on, then which of them changed. Every
    // pass over all the marks costs a drag frame its share, so a frame whose marks are the last
    // frame's records but for a few takes the last plan and plans only those few.
    const full: Box = { x: 0, y: 0, width, height };
    const planOf = (mark: Record<string, unknown>): Plan => {
      let plan = this.plans.get(mark);
      if (plan?.geometry !== geometry) {
        const ownKey = `${geometry}|${recordText(mark)}`;
        // Measuring a text is the dear part of a box: a box found for the same record and geometry stands.
        const box =
          this.boxes.get(ownKey) ??
          (coversCanvas(mark) ? full : markDeviceBox(mark as Annotation, layout, map, space, scale));
        plan = { geometry, ownKey, box };
        this.plans.set(mark, plan);
      }
      return plan;
    };
    const quick = this.quickPlan(above, geometry, key, planOf);
    const boxes = quick ? this.boxes : new Map<string, Box>();
    const planned: Planned[] = quick?.planned ?? [];
    const drawnBoxes: { key: string; box: Box }[] = [];
    if (!quick)
      for (const mark of above) {
        // An unchanged mark is the same record object: its key and box are kept with it, so a frame
        // builds no text for it.
        const { ownKey, box } = planOf(mark);
        boxes.set(ownKey, box);
        let markKey = ownKey;
        if (drawnLive(mark)) {
          // What the blur reads: the picture layers and every earlier mark that reaches into its box.
          const under = drawnBoxes.filter((d) => overlaps(d.box, box)).map((d) => d.key);
          markKey = `${markKey}|${key}|${under.join("|")}`;
        }
        planned.push({ mark, key: markKey, box });
        drawnBoxes.push({ key: markKey, box });
      }
    const keys = quick?.keys ?? planned.map((p) => p.key);
    const split = quick ? quick.split : this.splitFor(keys);
    const fast = split !== null && (quick ? quick.composed : this.composed(key, keys, split));

    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    // A drag: everything under the changed marks and everything over them is one bitmap each.
    const bottom = fast && this.prefix ? this.prefix.canvas : this.base.canvas;
    if (ctx.canvas.width === width && ctx.canvas.height === height && sameSize(bottom, width, height)) {
      // The bottom bitmap is the whole canvas: copied over it, it replaces what was there in one pass,
      // about twice as fast as clearing the canvas and then blending the bitmap onto it.
      ctx.globalCompositeOperation = "copy";
      ctx.drawImage(bottom, 0, 0);
      ctx.globalCompositeOperation = "source-over";
    } else {
      ctx.clearRect(0, 0, width, height);
      ctx.drawImage(bottom, 0, 0);
    }
    // Marks are cut to the backdrop's rounded corners. A clipped draw of the whole canvas costs several
    // unclipped ones, so the bitmaps of the whole canvas (marks over the changed ones, the top layer)
    // are cut when they are made and drawn with no clip.
    const clipCorners = (c: Ctx) => {
      c.scale(scale, scale);
      if (backdropOn) clipBackdropCorners(c, W, H, input.look);
      c.setTransform(1, 0, 0, 1, 0, 0);
    };
    ctx.save();
    clipCorners(ctx);

    // The quick way keeps the map of kept bitmaps and changes only the entries of the range.
    const seen = fast && quick ? this.marks : new Map<string, KeptMark>();
    const useKept = (i: number) => {
      const kept = this.marks.get(keys[i]) ?? seen.get(keys[i]);
      if (!kept) return false;
      seen.set(keys[i], kept);
      counts.marksKept++;
      return true;
    };
    if (fast && split && this.suffix) {
      if (quick) {
        for (const old of quick.gone) {
          const kept = this.marks.get(old);
          if (kept) close(kept.canvas);
          this.marks.delete(old);
        }
        counts.marksKept += keys.length - (split.last - split.first + 1);
      } else for (let i = 0; i < split.first; i++) useKept(i);
      this.drawRange(
        ctx,
        planned,
        split.first,
        split.last,
        seen,
        counts,
        layout,
        map,
        scale,
        input,
        assets,
        used.width,
        true,
      );
      if (!quick) for (let i = split.last + 1; i < keys.length; i++) useKept(i);
      ctx.restore();
      if (!this.suffix.empty) ctx.drawImage(this.suffix.canvas, 0, 0);
    } else {
      const first = split?.first ?? keys.length;
      const last = split?.last ?? keys.length - 1;
      this.drawRange(ctx, planned, 0, first - 1, seen, counts, layout, map, scale, input, assets, used.width);
      if (split) this.keepPrefix(ctx, key, keys.slice(0, first), width, height);
      this.drawRange(ctx, planned, first, last, seen, counts, layout, map, scale, input, assets, used.width);
      if (split) {
        // Marks over the changed ones are all kept bitmaps (the changed range ends at the last change).
        const over = scratchCanvas(width, height);
        const octx = context2d(over);
        clipCorners(octx);
        let empty = true;
        for (let i = last + 1; i < keys.length; i++) {
          const kept = this.marks.get(keys[i]) ?? seen.get(keys[i]);
          if (!kept) continue;
          seen.set(keys[i], kept);
          counts.marksKept++;
          if (!kept.empty) {
            octx.drawImage(kept.canvas, kept.x, kept.y);
            empty = false;
          }
        }
        if (this.suffix) close(this.suffix.canvas);
        this.suffix = { keys: keys.slice(last + 1), canvas: freeze(over), empty };
        ctx.restore();
        if (!empty) ctx.drawImage(this.suffix.canvas, 0, 0);
      } else ctx.restore();
    }
    this.split = split;
    // Bitmaps of marks no longer drawn are let go of at once: a drag leaves one behind each frame.
    if (seen !== this.marks) for (const [old, kept] of this.marks) if (!seen.has(old)) close(kept.canvas);
    this.marks = seen;
    this.boxes = boxes;
    // The composed bitmaps stand while later frames change nothing outside the range.
    this.last = {
      above,
      geometry,
      base: key,
      planned,
      keys,
      composed: split !== null,
    };

    const topFrom = [input.look, assets.logo, width, height, scale];
    const topSame = this.topFrom?.every((v, i) => v === topFrom[i]) === true;
    this.topFrom = topFrom;
    const topKey =
      topSame && this.top ? this.top.key : JSON.stringify([input.look, idOf(assets.logo), width, height, scale]);
    if (this.top?.key !== topKey) {
      const canvas = scratchCanvas(width, height);
      const tctx = context2d(canvas);
      clipCorners(tctx);
      tctx.scale(scale, scale);
      drawWatermark(tctx, W, H, input.look, assets.logo);
      drawGrain(tctx, W, H, input.look);
      if (this.top) close(this.top.canvas);
      this.top = { key: topKey, canvas: freeze(canvas) };
    }
    if (hasTop(input.look, assets.logo)) ctx.drawImage(this.top.canvas, 0, 0);
    ctx.restore();
    this.counts = counts;
    return layout;
  }

  /**
   * The last frame's plan with the marks whose records changed planned again: when the geometry and
   * picture layers are the same and the list is as long. Blurs read what is under them, so one whose
   * box meets a changed mark's old or new box is planned again too. Null when it does not apply.
   */
  private quickPlan(
    above: Record<string, unknown>[],
    geometry: string,
    base: string,
    planOf: (mark: Record<string, unknown>) => Plan,
  ): {
    planned: Planned[];
    keys: string[];
    split: { first: number; last: number } | null;
    composed: boolean;
    gone: string[];
  } | null {
    const last = this.last;
    if (!last || last.geometry !== geometry || last.base !== base || last.above.length !== above.length) return null;
    const changed: number[] = [];
    for (let i = 0; i < above.length; i++) if (above[i] !== last.above[i]) changed.push(i);
    if (changed.length > 8) return null;
    const planned = last.planned.slice();
    const keys = last.keys.slice();
    const gone: string[] = [];
    const touched: Box[] = [];
    for (const i of changed) {
      if (drawnLive(above[i])) return null;
      const { ownKey, box } = planOf(above[i]);
      touched.push(last.planned[i].box, box);
      gone.push(last.keys[i]);
      planned[i] = { mark: above[i], key: ownKey, box };
      keys[i] = ownKey;
    }
    for (let j = 0; j < above.length; j++) {
      const mark = above[j];
      if (!drawnLive(mark) || !touched.some((b) => overlaps(b, planned[j].box))) continue;
      if (!changed.some((i) => i < j)) continue;
      const own = planOf(mark).ownKey;
      const under = planned
        .slice(0, j)
        .filter((p) => overlaps(p.box, planned[j].box))
        .map((p) => p.key);
      const key = `${own}|${base}|${under.join("|")}`;
      if (key === keys[j]) continue;
      gone.push(keys[j]);
      touched.push(planned[j].box);
      planned[j] = { ...planned[j], key };
      keys[j] = key;
      changed.push(j);
    }
    let split = this.split;
    if (changed.length > 0) {
      const first = Math.min(...changed);
      const lastChanged = Math.max(...changed);
      split = first === 0 && lastChanged === keys.length - 1 ? null : { first, last: lastChanged };
    }
    // The composed bitmaps hold everything outside the last range: they fit while every change is in it.
    const composed =
      last.composed &&
      split !== null &&
      this.split !== null &&
      split.first === this.split.first &&
      split.last === this.split.last;
    return { planned, keys, split, composed, gone: composed ? gone.filter((k) => !keys.includes(k)) : [] };
  }

  /**
   * The range of marks to draw one by one: from the first to the last not kept from the last render;
   * null when every mark changed (nothing to gain).
   */
  private splitFor(keys: string[]): { first: number; last: number } | null {
    let first = keys.length;
    let last = -1;
    keys.forEach((k, i) => {
      if (this.marks.has(k)) return;
      first = Math.min(first, i);
      last = i;
    });
    // Nothing changed (a selection drawn, say): the last range stands, its bitmaps may well still fit.
    if (last < first && this.split && this.split.last < keys.length) ({ first, last } = this.split);
    if (last < first || (first === 0 && last === keys.length - 1)) return null;
    return { first, last };
  }

  /** Whether the kept bitmaps under and over the range are of these marks on these picture layers. */
  private composed(base: string, keys: string[], split: { first: number; last: number }): boolean {
    const same = (kept: readonly string[], from: number, to: number) =>
      kept.length === to - from && kept.every((k, i) => k === keys[from + i]);
    return (
      this.prefix !== null &&
      this.suffix !== null &&
      this.prefix.base === base &&
      same(this.prefix.keys, 0, split.first) &&
      same(this.suffix.keys, split.last + 1, keys.length)
    );
  }

  private keepPrefix(ctx: Ctx, base: string, keys: string[], width: number, height: number): void {
    const canvas = scratchCanvas(width, height);
    context2d(canvas).drawImage(ctx.canvas, 0, 0);
    if (this.prefix) close(this.prefix.canvas);
    this.prefix = { base, keys, canvas: freeze(canvas) };
  }

  /** Draws marks `from`..`to` (inclusive), each from its kept bitmap or afresh. */
  private drawRange(
    ctx: Ctx,
    planned: Planned[],
    from: number,
    to: number,
    seen: Map<string, KeptMark>,
    counts: LayerCounts,
    layout: CanvasLayout,
    map: Affine,
    scale: number,
    input: FrameInput,
    assets: FrameAssets,
    pictureWidth: number,
    dragging = false,
  ): void {
    for (let i = from; i <= to; i++) {
      const { mark, key, box } = planned[i];
      let kept = this.marks.get(key) ?? seen.get(key);
      if (!kept && dragging && !drawnLive(mark)) {
        // A mark being dragged changes again next frame: drawn straight onto the canvas, with no
        // bitmap made for it. It gets one when the bitmaps round it are composed again.
        ctx.save();
        ctx.scale(scale, scale);
        ctx.transform(...map);
        drawAnnotationsOn(ctx, [mark], layout, input, assets, pictureWidth);
        ctx.restore();
        counts.marksDrawn++;
        continue;
      }
      // A blur drawn afresh is drawn in place: it is on the canvas already.
      let inPlace = false;
      if (kept) counts.marksKept++;
      else {
        inPlace = drawnLive(mark);
        kept = inPlace
          ? this.drawLive(ctx, mark, key, box, layout, map, scale, input, assets, pictureWidth)
          : this.drawMark(mark, key, box, layout, map, scale, input, assets, pictureWidth);
        counts.marksDrawn++;
      }
      seen.set(key, kept);
      if (!inPlace && !kept.empty) ctx.drawImage(kept.canvas, kept.x, kept.y);
    }
  }

  private drawMark(
    mark: Record<string, unknown>,
    key: string,
    box: Box,
    layout: CanvasLayout,
    map: Affine,
    scale: number,
    input: FrameInput,
    assets: FrameAssets,
    pictureWidth: number,
  ): KeptMark {
    const canvas = scratchCanvas(Math.max(1, box.width), Math.max(1, box.height));
    if (box.width > 0 && box.height > 0) {
      const mctx = context2d(canvas);
      mctx.translate(-box.x, -box.y);
      mctx.scale(scale, scale);
      mctx.transform(...map);
      drawAnnotationsOn(mctx, [mark], layout, input, assets, pictureWidth);
    }
    return { key, canvas: freeze(canvas), x: box.x, y: box.y, empty: box.width <= 0 || box.height <= 0 };
  }

  /** Draws a blur in place, reading the canvas, and keeps its box of the result for the next time. */
  private drawLive(
    ctx: Ctx,
    mark: Record<string, unknown>,
    key: string,
    box: Box,
    layout: CanvasLayout,
    map: Affine,
    scale: number,
    input: FrameInput,
    assets: FrameAssets,
    pictureWidth: number,
  ): KeptMark {
    ctx.save();
    ctx.scale(scale, scale);
    ctx.transform(...map);
    drawAnnotationsOn(ctx, [mark], layout, input, assets, pictureWidth);
    ctx.restore();
    const canvas = scratchCanvas(Math.max(1, box.width), Math.max(1, box.height));
    if (box.width > 0 && box.height > 0)
      context2d(canvas).drawImage(ctx.canvas, box.x, box.y, box.width, box.height, 0, 0, box.width, box.height);
    return { key, canvas: freeze(canvas), x: box.x, y: box.y, empty: box.width <= 0 || box.height <= 0 };
  }
}
