// One frame drawn: a pure function of the document, the look, the loaded assets and the scale onto a 2D
// context, in the one order the editor, saved files and the assistant's styled screenshots share.
import type { Look } from "./look";
import { finite, isObject, textOr } from "./values";
import { clipBackdropCorners, drawBackdrop, drawGrain, drawShade, drawWatermark, type Picture } from "./backdrop";
import { clipToScreen, drawCard, drawCardShadow, drawPicture, opaqueCardArea } from "./card";
import { canvasLayout, cardMap, IDENTITY, type CanvasLayout, type Crop, type Placement } from "./layout";
import { drawMark, type MarkSpace } from "./marks";
import { resolveShadow } from "./shadow";
import { drawShape, shapesOf, type ShapeRecord } from "./shapes";
import type { Ctx } from "./surface";
import { outlinedSubject, outlineOf } from "./subject";
import { drawTextBox } from "./text";

/** What a frame is drawn from. */
export interface FrameInput {
  look: Look;
  annotations: Record<string, unknown>[];
  crop: Crop | null;
  transform: Placement;
  shapes: ShapeRecord[];
  /** The capture's label: the window title when the look gives none. */
  label: string;
  /** The outline round the subject's cut-out, when the frame has one. */
  subjectOutline?: unknown;
}

/** Pictures the drawing needs, loaded beforehand; anything missing is simply not drawn (or stood in for). */
export interface FrameAssets {
  picture: Picture | null;
  /** The picture's size when it is not loaded (the layout needs it). */
  pictureSize?: { width: number; height: number };
  backdrop: Picture | null;
  logo: Picture | null;
  /** Placed pictures by file name. */
  images: Map<string, Picture>;
  /** Generated patterns by their SVG text. */
  patterns: Map<string, Picture>;
  /** The subject cut out of the picture (with its outline), at the picture's size. */
  subject: Picture | null;
}

export const noAssets = (picture: Picture | null): FrameAssets => ({
  picture,
  backdrop: null,
  logo: null,
  images: new Map(),
  patterns: new Map(),
  subject: null,
});

/** The size of the picture as used: its crop, else the whole picture. */
export function usedSize(input: FrameInput, assets: FrameAssets): { width: number; height: number } {
  if (input.crop) return { width: input.crop.width, height: input.crop.height };
  const size = assets.picture ?? assets.pictureSize ?? { width: 1, height: 1 };
  return { width: Math.max(1, size.width), height: Math.max(1, size.height) };
}

export function frameLayout(input: FrameInput, assets: FrameAssets): CanvasLayout {
  const size = usedSize(input, assets);
  return canvasLayout(size.width, size.height, input.look);
}

const isText = (a: Record<string, unknown>) => a.type === "text";

const markLayer = (annotation: Record<string, unknown>) => textOr(annotation.placement, "above");

function drawAnnotations(
  ctx: Ctx,
  list: Record<string, unknown>[],
  layout: CanvasLayout,
  space: MarkSpace,
  pictureWidth: number,
) {
  ctx.save();
  ctx.translate(layout.contentX, layout.contentY);
  const unit = layout.contentWidth / pictureWidth;
  for (const annotation of list) {
    if (isText(annotation)) {
      const x = (finite(annotation.x) ? annotation.x : 0.5) * space.W;
      const y = (finite(annotation.y) ? annotation.y : 0.5) * space.H;
      drawTextBox(ctx, annotation, x, y, unit);
    } else drawMark(ctx, annotation, space);
  }
  ctx.restore();
}

/** The space marks are drawn in: the content rectangle, with the picture (its crop) they may read. */
export function markSpace(input: FrameInput, assets: FrameAssets, layout: CanvasLayout): MarkSpace {
  return {
    W: layout.contentWidth,
    H: layout.contentHeight,
    picture: assets.picture,
    source: assets.picture
      ? (input.crop ?? { x: 0, y: 0, width: assets.picture.width, height: assets.picture.height })
      : null,
    images: assets.images,
  };
}

/** Draws marks and text boxes as the frame does, on a context already under the card's map. */
export function drawAnnotationsOn(
  ctx: Ctx,
  list: Record<string, unknown>[],
  layout: CanvasLayout,
  input: FrameInput,
  assets: FrameAssets,
  pictureWidth: number,
): void {
  drawAnnotations(ctx, list, layout, markSpace(input, assets, layout), pictureWidth);
}

/** Clips what follows to all of the canvas but a rectangle given in whole device pixels. */
function clipOutside(ctx: Ctx, area: { x: number; y: number; width: number; height: number }): void {
  const m = ctx.getTransform();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.beginPath();
  ctx.rect(0, 0, ctx.canvas.width, ctx.canvas.height);
  ctx.rect(area.x, area.y, area.width, area.height);
  ctx.clip("evenodd");
  ctx.setTransform(m);
}

/**
 * Draws the frame at `scale` onto a context whose canvas is the layout's size × scale. Answers the layout.
 */
export function renderFrame(ctx: Ctx, input: FrameInput, assets: FrameAssets, scale = 1): CanvasLayout {
  const { look } = input;
  const layout = frameLayout(input, assets);
  const W = layout.canvasWidth;
  const H = layout.canvasHeight;
  const picture = usedSize(input, assets);
  const map = cardMap(layout, look, input.transform ?? IDENTITY);
  const space = markSpace(input, assets, layout);
  const backdropOn = look.backdropEnabled !== false;
  const annotations = input.annotations ?? [];
  const layer = (name: string) =>
    annotations.filter(
      (a) =>
        markLayer(a) === name &&
        !(name !== "above" && !isText(a) && ["blur", "magnify", "spotlight"].includes(String(a.kind))),
    );

  ctx.save();
  ctx.scale(scale, scale);
  if (backdropOn) clipBackdropCorners(ctx, W, H, look);
  const underCard = (draw: () => void) => {
    ctx.save();
    ctx.transform(...map);
    draw();
    ctx.restore();
  };
  // Everything under the card is left out where the card will paint over it: on a large canvas the
  // backdrop's fills and the shadow's blur cost a pass over every pixel they cover.
  let hidden: ReturnType<typeof opaqueCardArea> = null;
  underCard(() => (hidden = opaqueCardArea(ctx, layout, look)));
  ctx.save();
  if (hidden) clipOutside(ctx, hidden);
  if (backdropOn && !layout.bare) drawBackdrop(ctx, W, H, look, assets.backdrop);
  if (backdropOn) for (const shape of shapesOf(input.shapes ?? [], false)) drawShape(ctx, shape, W, H, assets.patterns);
  underCard(() => drawAnnotations(ctx, layer("behind"), layout, space, picture.width));
  const shadow = layout.bare ? null : resolveShadow(look);
  if (shadow) underCard(() => drawCardShadow(ctx, layout, shadow, scale, hidden));
  ctx.restore();
  underCard(() => drawCard(ctx, layout, look, { picture: assets.picture, crop: input.crop, label: input.label }));
  underCard(() => {
    const behindSubject = layer("behind_subject");
    if (behindSubject.length === 0 && !assets.subject) return;
    clipToScreen(ctx, layout, look);
    drawAnnotations(ctx, behindSubject, layout, space, picture.width);
    // The subject is only there when its cut-out was made; without it these marks stay in front. The
    // cut-out is at the picture's size, so it is cropped as the picture is; so is its outline, whose
    // width is in canvas pixels.
    const outline = assets.subject ? outlineOf(input.subjectOutline) : null;
    const subject =
      assets.subject && outline
        ? outlinedSubject(assets.subject, outline, picture.width / layout.contentWidth)
        : assets.subject;
    drawPicture(ctx, layout, { picture: subject, crop: input.crop, label: input.label });
  });
  if (backdropOn) for (const shape of shapesOf(input.shapes ?? [], true)) drawShape(ctx, shape, W, H, assets.patterns);
  if (isObject(look.shade)) drawShade(ctx, W, H, look.shade);
  underCard(() => drawAnnotations(ctx, layer("above"), layout, space, picture.width));
  drawWatermark(ctx, W, H, look, assets.logo);
  drawGrain(ctx, W, H, look);
  ctx.restore();
  return layout;
}
