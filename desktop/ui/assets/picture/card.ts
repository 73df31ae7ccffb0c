// The card: its shadow, the window or device frame with its title bar, the picture in the content
// rectangle, and the notch, glass, border and card border over it.
import type { Look } from "./look";
import { colourOr, finite, isColour, textOr } from "./values";
import type { Picture } from "./backdrop";
import { lighten } from "./colour";
import { isDeviceFrame, type CanvasLayout, type Crop } from "./layout";
import type { ResolvedShadow } from "./shadow";
import { context2d, roundedRect, scratchCanvas, type Ctx } from "./surface";

/** Far enough that the shape casting the shadow is never on the canvas itself. */
const AWAY = 100_000;

/**
 * How many times smaller the card's shadow is drawn: a wide blur over a large card costs the 2D
 * context a pass over every pixel it covers at full size, while a blur several pixels wide is smooth
 * enough to be drawn smaller and scaled back with no visible difference.
 */
export const shadowReduction = (deviceBlur: number) => Math.max(1, Math.min(4, Math.floor(deviceBlur / 4)));

type Area = { x: number; y: number; width: number; height: number };

/**
 * Four rectangles of a w × h canvas that together cover all of it outside `hole` and do not overlap:
 * a band above, one below, and one either side between them. Null when the hole leaves nothing to
 * gain.
 */
export function bandsAround(w: number, h: number, hole: Area): Area[] | null {
  const left = Math.max(0, hole.x);
  const top = Math.max(0, hole.y);
  const right = Math.min(w, hole.x + hole.width);
  const bottom = Math.min(h, hole.y + hole.height);
  if (right - left < 1 || bottom - top < 1) return null;
  return [
    { x: 0, y: 0, width: w, height: top },
    { x: 0, y: bottom, width: w, height: h - bottom },
    { x: 0, y: top, width: left, height: bottom - top },
    { x: right, y: top, width: w - right, height: bottom - top },
  ].filter((band) => band.width > 0 && band.height > 0);
}

/**
 * The card's shadow, drawn smaller and scaled back when its blur allows (see `shadowReduction`). With
 * `hidden`, device pixels the card will cover, the smaller shadow is worked out only round them: a
 * blur's cost follows the area it has to fill.
 */
export function drawCardShadow(
  ctx: Ctx,
  layout: CanvasLayout,
  shadow: ResolvedShadow,
  outputScale: number,
  hidden: Area | null = null,
): void {
  const f = shadowReduction(shadow.blur * outputScale);
  if (f < 2) return drawShadowShape(ctx, layout, shadow, outputScale);
  const { width, height } = ctx.canvas;
  const w = Math.ceil(width / f);
  const h = Math.ceil(height / f);
  const small = scratchCanvas(w, h);
  const sctx = context2d(small);
  const m = ctx.getTransform();
  // Scaled back, a small pixel reaches into its neighbours' places: two small pixels stay out of the hole.
  const hole = hidden && {
    x: Math.ceil(hidden.x / f) + 2,
    y: Math.ceil(hidden.y / f) + 2,
    width: Math.floor((hidden.x + hidden.width) / f) - Math.ceil(hidden.x / f) - 4,
    height: Math.floor((hidden.y + hidden.height) / f) - Math.ceil(hidden.y / f) - 4,
  };
  const bands = hole ? bandsAround(w, h, hole) : null;
  for (const band of bands ?? [null]) {
    sctx.save();
    if (band) {
      sctx.beginPath();
      sctx.rect(band.x, band.y, band.width, band.height);
      sctx.clip();
    }
    sctx.setTransform(m.a / f, m.b / f, m.c / f, m.d / f, m.e / f, m.f / f);
    drawShadowShape(sctx, layout, shadow, outputScale / f);
    sctx.restore();
  }
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.imageSmoothingEnabled = true;
  ctx.drawImage(small, 0, 0, w * f, h * f);
  ctx.restore();
}

/** The shadow alone: the card's shape drawn far off the canvas, its shadow moved back onto it. */
function drawShadowShape(ctx: Ctx, layout: CanvasLayout, shadow: ResolvedShadow, outputScale: number): void {
  const { cardX, cardY, cardWidth, cardHeight, radius } = layout;
  const m = ctx.getTransform();
  const grow = shadow.spread;
  ctx.save();
  // Shadow offsets and blur are in device pixels, untouched by the transform: the shape is moved in
  // the card's space and its shadow moved back by the same distance as the device sees it.
  ctx.shadowOffsetX = m.a * AWAY + shadow.offsetX * outputScale;
  ctx.shadowOffsetY = m.b * AWAY + shadow.offsetY * outputScale;
  ctx.shadowBlur = shadow.blur * outputScale;
  ctx.shadowColor = shadow.color;
  ctx.fillStyle = grow !== 0 ? shadow.color : "rgba(0, 0, 0, 0.9)";
  roundedRect(
    ctx,
    cardX - grow - AWAY,
    cardY - grow,
    cardWidth + 2 * grow,
    cardHeight + 2 * grow,
    radius + Math.max(0, grow),
  );
  ctx.fill();
  ctx.restore();
}

const DARK_FRAMES = new Set(["mac-dark", "windows-dark"]);

/** The address shown in the bar: no scheme, no leading "www." label. */
export function addressText(url: string): string {
  const shown = url.trim() === "" ? "vestrolux.app" : url.trim();
  return shown.replace(/^[a-z][a-z0-9+.-]*:\/\//i, "").replace(/^www\./i, "");
}

function drawTitleBar(ctx: Ctx, layout: CanvasLayout, look: Look, label: string): void {
  const frame = String(look.windowFrame);
  const dark = DARK_FRAMES.has(frame);
  const { cardX: x, cardY: y, cardWidth: w, headerHeight: h } = layout;
  const c = Math.max(0.6, w / 960);
  ctx.fillStyle = frame === "mac-outline" ? "rgba(255, 255, 255, 0.08)" : dark ? "#1c1c1e" : "#f4f4f5";
  ctx.fillRect(x, y, w, h);
  const mid = y + h / 2;
  if (frame.startsWith("mac-")) {
    const discs: [number, string][] = [
      [18, "#ff5f56"],
      [34, "#ffbd2e"],
      [50, "#27c93f"],
    ];
    for (const [at, colour] of discs) {
      ctx.fillStyle = colour;
      ctx.beginPath();
      ctx.arc(x + at * c, mid, 5.5 * c, 0, Math.PI * 2);
      ctx.fill();
    }
  } else {
    ctx.strokeStyle = dark ? "#c5c5c7" : "#555558";
    ctx.lineWidth = Math.max(1, 1.2 * c);
    const half = 5 * c;
    const right = x + w;
    ctx.beginPath();
    ctx.moveTo(right - 24 * c - half, mid - half);
    ctx.lineTo(right - 24 * c + half, mid + half);
    ctx.moveTo(right - 24 * c + half, mid - half);
    ctx.lineTo(right - 24 * c - half, mid + half);
    ctx.rect(right - 64 * c - half, mid - half, 2 * half, 2 * half);
    ctx.moveTo(right - 104 * c - half, mid);
    ctx.lineTo(right - 104 * c + half, mid);
    ctx.stroke();
  }
  ctx.fillStyle = dark ? "#2a2a2b" : "#e4e4e7";
  ctx.fillRect(x, y + h - 1, w, 1);

  const textColour = dark ? "#a1a1aa" : "#71717a";
  ctx.textAlign = "center";
  ctx.textBaseline = "middle";
  if (look.includeAddressBar === true) {
    const fieldWidth = Math.max(180 * c, Math.min(w - 240 * c, 480 * c));
    const fieldHeight = Math.round(22 * c);
    ctx.fillStyle = dark ? "rgba(255, 255, 255, 0.08)" : "rgba(0, 0, 0, 0.06)";
    roundedRect(ctx, x + (w - fieldWidth) / 2, mid - fieldHeight / 2, fieldWidth, fieldHeight, fieldHeight / 2);
    ctx.fill();
    ctx.fillStyle = textColour;
    ctx.font = `${Math.round(11 * c)}px Inter, system-ui, sans-serif`;
    ctx.fillText(`🔒 ${addressText(textOr(look.addressBarUrl, ""))}`, x + w / 2, mid, fieldWidth - 16 * c);
  } else if (look.includeWindowTitle !== false) {
    const title = textOr(look.windowTitle, "").trim() || label.trim() || "Vestrolux Editor";
    ctx.fillStyle = textColour;
    ctx.font = `bold ${Math.round(12 * c)}px Inter, system-ui, sans-serif`;
    ctx.fillText(title, x + w / 2, mid, w - 240 * c);
  }
}

/** The accent of a card border: the backdrop's first gradient colour or its solid colour. */
function accentOf(look: Look): string {
  const own = look.type === "solid" || look.type === "custom_solid" ? look.solidColor : look.gradientColor1;
  return isColour(own) ? own : "#6366f1";
}

function strokeCard(
  ctx: Ctx,
  layout: CanvasLayout,
  width: number,
  colour: string | CanvasGradient,
  inset = width / 2,
  dx = 0,
): void {
  const { cardX, cardY, cardWidth, cardHeight, radius } = layout;
  ctx.lineWidth = width;
  ctx.strokeStyle = colour;
  roundedRect(
    ctx,
    cardX + inset + dx,
    cardY + inset + dx,
    cardWidth - 2 * inset,
    cardHeight - 2 * inset,
    Math.max(0, radius - inset),
  );
  ctx.stroke();
}

function drawCardBorder(ctx: Ctx, layout: CanvasLayout, look: Look): void {
  const k = layout.headerScale;
  const px = (n: number) => Math.max(1, n * k);
  const style = look.cardBorder;
  ctx.save();
  switch (style) {
    case "hairline":
      strokeCard(ctx, layout, px(1), "rgba(0, 0, 0, 0.18)");
      break;
    case "glass":
      strokeCard(ctx, layout, px(1.5), "rgba(255, 255, 255, 0.55)", px(1) + px(1.5) / 2);
      strokeCard(ctx, layout, px(1), "rgba(0, 0, 0, 0.2)");
      break;
    case "gradient": {
      const g = ctx.createLinearGradient(
        layout.cardX,
        layout.cardY,
        layout.cardX + layout.cardWidth,
        layout.cardY + layout.cardHeight,
      );
      g.addColorStop(0, colourOr(look.gradientColor1, "#ff6b9d"));
      g.addColorStop(1, colourOr(look.gradientColor2, "#8f67e8"));
      strokeCard(ctx, layout, px(3), g);
      break;
    }
    case "accent":
      strokeCard(ctx, layout, px(3), accentOf(look));
      break;
    case "dark":
      strokeCard(ctx, layout, px(4), "#18181b");
      break;
    case "paper":
      strokeCard(ctx, layout, px(10), "#faf9f6");
      strokeCard(ctx, layout, px(1), "rgba(0, 0, 0, 0.12)", -px(10));
      break;
    case "neon": {
      const glow = lighten(accentOf(look), 0.45);
      ctx.shadowColor = glow;
      ctx.shadowBlur = px(18);
      strokeCard(ctx, layout, px(2), glow);
      strokeCard(ctx, layout, px(2), glow);
      ctx.shadowBlur = 0;
      strokeCard(ctx, layout, px(1), "rgba(255, 255, 255, 0.85)");
      break;
    }
    case "offset":
      strokeCard(ctx, layout, px(2), "#18181b", px(2) / 2, px(8));
      strokeCard(ctx, layout, px(2), "#18181b");
      break;
  }
  ctx.restore();
}

export interface CardPicture {
  picture: Picture | null;
  crop: Crop | null;
  label: string;
}

/** Draws the picture (its crop) in the content rectangle; nothing when it is not there. */
export function drawPicture(ctx: Ctx, layout: CanvasLayout, { picture, crop }: CardPicture): void {
  if (!picture) return;
  const source = crop ?? { x: 0, y: 0, width: picture.width, height: picture.height };
  ctx.drawImage(
    picture,
    source.x,
    source.y,
    source.width,
    source.height,
    layout.contentX,
    layout.contentY,
    layout.contentWidth,
    layout.contentHeight,
  );
}

/** Clips to where the picture may show: the screen of a device, the card's body otherwise. */
export function clipToScreen(ctx: Ctx, layout: CanvasLayout, look: Look): void {
  if (isDeviceFrame(look.windowFrame))
    roundedRect(ctx, layout.screenX, layout.screenY, layout.screenWidth, layout.screenHeight, layout.screenRadius);
  else roundedRect(ctx, layout.cardX, layout.cardY, layout.cardWidth, layout.cardHeight, layout.radius);
  ctx.clip();
}

/** Whether the card paints every pixel of its rounded rectangle opaque before the picture goes on. */
const cardIsOpaque = (layout: CanvasLayout, look: Look) => !layout.bare && String(look.windowFrame) !== "none";

/**
 * The device pixels the card will cover with opaque paint, as whole pixels, when the card stands square
 * to the canvas (no turn, no tilt): its rectangle inset by its corner radius, so rounded corners and
 * part-covered edge pixels stay outside. Null when there is none. What is drawn under the card there is
 * never seen, so the backdrop and shadow may leave it out. `ctx` holds the card's transform.
 */
export function opaqueCardArea(
  ctx: Ctx,
  layout: CanvasLayout,
  look: Look,
): { x: number; y: number; width: number; height: number } | null {
  if (!cardIsOpaque(layout, look)) return null;
  const m = ctx.getTransform();
  if (m.b !== 0 || m.c !== 0 || m.a <= 0 || m.d <= 0) return null;
  const r = Math.max(0, layout.radius);
  const left = Math.ceil(m.a * (layout.cardX + r) + m.e);
  const top = Math.ceil(m.d * (layout.cardY + r) + m.f);
  const right = Math.floor(m.a * (layout.cardX + layout.cardWidth - r) + m.e);
  const bottom = Math.floor(m.d * (layout.cardY + layout.cardHeight - r) + m.f);
  if (right - left < 1 || bottom - top < 1) return null;
  return { x: left, y: top, width: right - left, height: bottom - top };
}

/** The card in its own (placed and tilted) space: frame, title bar, picture and what sits over it. */
export function drawCard(ctx: Ctx, layout: CanvasLayout, look: Look, card: CardPicture): void {
  const frame = String(look.windowFrame);
  const k = layout.headerScale;
  ctx.save();
  if (!layout.bare) {
    roundedRect(ctx, layout.cardX, layout.cardY, layout.cardWidth, layout.cardHeight, layout.radius);
    ctx.clip();
  }
  if (!layout.bare && isDeviceFrame(frame)) {
    ctx.fillStyle = "#0b0b0f";
    ctx.fillRect(layout.cardX, layout.cardY, layout.cardWidth, layout.cardHeight);
    ctx.strokeStyle = "rgba(255, 255, 255, 0.16)";
    ctx.lineWidth = Math.max(1, Math.round(k));
    roundedRect(ctx, layout.cardX, layout.cardY, layout.cardWidth, layout.cardHeight, layout.radius);
    ctx.stroke();
    clipToScreen(ctx, layout, look);
  } else if (!layout.bare && frame !== "none") {
    ctx.fillStyle = frame === "mac-dark" ? "#1e1e1e" : "#ffffff";
    ctx.fillRect(layout.cardX, layout.cardY, layout.cardWidth, layout.cardHeight);
    if (layout.hasHeader) drawTitleBar(ctx, layout, look, card.label);
  }
  drawPicture(ctx, layout, card);
  if (!layout.bare) drawOverPicture(ctx, layout, look);
  ctx.restore();
  if (!layout.bare) drawCardBorder(ctx, layout, look);
}

function drawOverPicture(ctx: Ctx, layout: CanvasLayout, look: Look): void {
  const k = layout.headerScale;
  if (look.windowFrame === "phone") {
    const { screenX: x, screenY: y, screenWidth: w, screenHeight: h } = layout;
    ctx.fillStyle = "#0b0b0f";
    const notchWidth = 0.34 * w;
    const notchHeight = 0.022 * h;
    roundedRect(ctx, x + (w - notchWidth) / 2, y, notchWidth, notchHeight, notchHeight / 2);
    ctx.fill();
    const barWidth = 0.32 * w;
    const barHeight = Math.max(2, Math.round(4 * k));
    ctx.fillStyle = "rgba(255, 255, 255, 0.8)";
    roundedRect(ctx, x + (w - barWidth) / 2, y + h - barHeight * 3, barWidth, barHeight, barHeight / 2);
    ctx.fill();
  }
  if (look.glassReflection === true) {
    const g = ctx.createLinearGradient(
      layout.cardX,
      layout.cardY,
      layout.cardX + layout.cardWidth,
      layout.cardY + layout.cardHeight,
    );
    g.addColorStop(0, "rgba(255, 255, 255, 0.18)");
    g.addColorStop(0.25, "rgba(255, 255, 255, 0.06)");
    g.addColorStop(0.26, "rgba(255, 255, 255, 0)");
    g.addColorStop(1, "rgba(255, 255, 255, 0)");
    ctx.fillStyle = g;
    ctx.fillRect(layout.cardX, layout.cardY, layout.cardWidth, layout.cardHeight);
  }
  const borderWidth = finite(look.borderWidth) ? look.borderWidth : 0;
  if (borderWidth > 0)
    strokeCard(ctx, layout, Math.max(1, Math.round(borderWidth * k)), colourOr(look.borderColor, "#e4e4e7"));
}
