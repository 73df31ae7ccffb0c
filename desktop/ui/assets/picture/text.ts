// Text boxes: the six presets, their plates, paddings and shadows, and the outline looks, laid out from
// lines measured by whatever measurer the caller gives (a canvas, or a fake in tests).
import { colourOr, finite, isObject, textOr } from "./values";
import { withAlpha } from "./colour";
import { roundedRect, type Ctx } from "./surface";

export type TextBox = Record<string, unknown>;

interface Preset {
  padX: number;
  padY: number;
  corner: number;
  plate: string | null;
  defaultColour: string;
  shadow: ShadowLook | null;
}
export interface ShadowLook {
  color: string;
  opacity: number;
  blur: number;
  x: number;
  y: number;
}

const SOFT: ShadowLook = { color: "#000000", opacity: 0.4, blur: 6, x: 0, y: 2.5 };

export const TEXT_PRESETS: Record<string, Preset> = {
  plain: { padX: 0, padY: 0, corner: 0, plate: null, defaultColour: "#ffffff", shadow: null },
  badge: {
    padX: 10,
    padY: 6,
    corner: 6,
    plate: "bg",
    defaultColour: "#ffffff",
    shadow: { ...SOFT, opacity: 0.35, blur: 8, y: 3 },
  },
  coupon: {
    padX: 14,
    padY: 8,
    corner: 4,
    plate: "#ffffff",
    defaultColour: "#f43f5e",
    shadow: { ...SOFT, opacity: 0.25, blur: 6, y: 2 },
  },
  flyer: {
    padX: 12,
    padY: 8,
    corner: 2,
    plate: "#f59e0b",
    defaultColour: "#ffffff",
    shadow: { ...SOFT, opacity: 0.3, blur: 6, y: 2 },
  },
  callout: {
    padX: 10,
    padY: 6,
    corner: 6,
    plate: "#10b981",
    defaultColour: "#ffffff",
    shadow: { ...SOFT, opacity: 0.35, blur: 8, y: 3 },
  },
  outline: { padX: 0, padY: 0, corner: 0, plate: null, defaultColour: "#ffffff", shadow: null },
};

export const SHADOW_PRESETS: Record<string, ShadowLook> = {
  soft: SOFT,
  medium: { color: "#000000", opacity: 0.32, blur: 10, x: 0, y: 4 },
  hard: { color: "#000000", opacity: 0.42, blur: 3, x: 2, y: 4 },
  glow: { color: "#6366f1", opacity: 0.45, blur: 14, x: 0, y: 0 },
  aura: { color: "#6366f1", opacity: 0.4, blur: 20, x: 0, y: 3 },
};

/** The shadow a text box casts: its own record, else its preset's. */
export function textShadow(box: TextBox): ShadowLook | null {
  const preset = TEXT_PRESETS[String(box.presetDesign)] ?? TEXT_PRESETS.badge;
  if (!isObject(box.shadow)) return preset.shadow;
  const style = String(box.shadow.style);
  if (style === "none") return null;
  const base = SHADOW_PRESETS[style] ?? SOFT;
  const own = box.shadow;
  return {
    color: colourOr(own.color, base.color),
    opacity: finite(own.opacity) ? own.opacity : base.opacity,
    blur: finite(own.blur) ? own.blur : base.blur,
    x: finite(own.offsetX) ? own.offsetX : base.x,
    y: finite(own.offsetY) ? own.offsetY : base.y,
  };
}

export interface Run {
  text: string;
  bold: boolean;
  italic: boolean;
}
export type Measure = (text: string, font: string) => number;

export interface TextLayout {
  lines: { runs: Run[]; width: number }[];
  size: number;
  lineHeight: number;
  stretch: number;
  textWidth: number;
  textHeight: number;
  padX: number;
  padY: number;
  plateWidth: number;
  plateHeight: number;
  corner: number;
}

export const fontOf = (run: { bold: boolean; italic: boolean }, size: number) =>
  `${run.italic ? "italic " : ""}${run.bold ? "bold" : "normal"} ${size}px Inter, system-ui, sans-serif`;

function runsOf(box: TextBox): Run[] {
  const text = textOr(box.text, "");
  if (Array.isArray(box.richText)) return box.richText as Run[];
  return [{ text, bold: true, italic: false }];
}

/** The runs of each line: a run is cut at its line breaks. */
export function splitLines(runs: Run[]): Run[][] {
  const lines: Run[][] = [[]];
  for (const run of runs) {
    run.text.split("\n").forEach((piece, i) => {
      if (i > 0) lines.push([]);
      if (piece !== "") lines[lines.length - 1].push({ ...run, text: piece });
    });
  }
  return lines;
}

/** A text box's size at `size` px (already at canvas scale; `unit` turns the preset's pixels into canvas pixels). */
export function layoutText(box: TextBox, size: number, unit: number, measure: Measure): TextLayout {
  const preset = TEXT_PRESETS[String(box.presetDesign)] ?? TEXT_PRESETS.badge;
  const poster = box.presetDesign === "outline" && finite(box.textStretch) && box.textStretch > 1;
  const lines = splitLines(runsOf(box)).map((runs) => {
    const shown = poster ? runs.map((r) => ({ ...r, bold: true })) : runs;
    return { runs: shown, width: shown.reduce((sum, r) => sum + measure(r.text, fontOf(r, size)), 0) };
  });
  const stretch = finite(box.textStretch) ? box.textStretch : 1;
  const lineHeight = 1.35 * size * stretch;
  const textWidth = Math.max(0, ...lines.map((l) => l.width));
  const textHeight = lines.length * lineHeight;
  const outset = box.presetDesign === "outline" ? (finite(box.strokeWidth) ? box.strokeWidth : 3) * unit : 0;
  const padX = (finite(box.paddingX) ? box.paddingX : preset.padX) * unit + outset;
  const padY = (finite(box.paddingY) ? box.paddingY : preset.padY) * unit + outset;
  const custom = finite(box.customWidth) && box.customWidth > 0 ? box.customWidth * unit : 0;
  return {
    lines,
    size,
    lineHeight,
    stretch,
    textWidth,
    textHeight,
    padX,
    padY,
    plateWidth: Math.max(custom, textWidth + 2 * padX),
    plateHeight: textHeight + 2 * padY,
    corner: (finite(box.borderRadius) ? box.borderRadius : preset.corner) * unit,
  };
}

/**
 * Draws a text box centred at (cx, cy) of the picture's space. `unit` is canvas pixels per picture
 * pixel: font sizes, paddings and corners are picture pixels.
 */
export function drawTextBox(ctx: Ctx, box: TextBox, cx: number, cy: number, unit: number): void {
  const preset = TEXT_PRESETS[String(box.presetDesign)] ?? TEXT_PRESETS.badge;
  const design = textOr(box.presetDesign, "badge");
  const size = (finite(box.fontSize) ? box.fontSize : 32) * unit;
  const measure: Measure = (text, font) => {
    ctx.font = font;
    return ctx.measureText(text).width;
  };
  const L = layoutText(box, size, unit, measure);
  const colour = colourOr(box.color, preset.defaultColour);
  const px = L.plateWidth;
  const py = L.plateHeight;
  // A callout's plate sits above its pointer, which reaches down to the box's point.
  const plateCy = design === "callout" ? cy - 8 * unit - 10 * unit - py / 2 : cy;
  const left = cx - px / 2;
  const top = plateCy - py / 2;

  ctx.save();
  if (finite(box.rotation) && box.rotation !== 0) {
    ctx.translate(cx, cy);
    ctx.rotate((box.rotation * Math.PI) / 180);
    ctx.translate(-cx, -cy);
  }
  const shadow = textShadow(box);
  const m = ctx.getTransform();
  const deviceScale = Math.hypot(m.a, m.b);
  const setShadow = () => {
    if (!shadow) return;
    ctx.shadowColor = withAlpha(shadow.color, shadow.opacity);
    ctx.shadowBlur = shadow.blur * unit * deviceScale;
    ctx.shadowOffsetX = shadow.x * unit * deviceScale;
    ctx.shadowOffsetY = shadow.y * unit * deviceScale;
  };
  const clearShadow = () => {
    ctx.shadowColor = "transparent";
  };

  if (preset.plate) {
    setShadow();
    ctx.fillStyle = preset.plate === "bg" ? colourOr(box.bgColor, "#6366f1") : preset.plate;
    roundedRect(ctx, left, top, px, py, L.corner);
    if (design === "callout") {
      ctx.moveTo(cx - 4 * unit, top + py);
      ctx.lineTo(cx, cy);
      ctx.lineTo(cx + 4 * unit, top + py);
    }
    ctx.fill();
    clearShadow();
    if (design === "coupon") {
      const margin = (finite(box.margin) ? box.margin : 4) * unit;
      ctx.strokeStyle = colour;
      ctx.lineWidth = 1.5 * unit;
      ctx.setLineDash([4 * unit, 3 * unit]);
      roundedRect(ctx, left + margin, top + margin, px - 2 * margin, py - 2 * margin, Math.max(0, L.corner - margin));
      ctx.stroke();
      ctx.setLineDash([]);
      ctx.fillStyle = colour;
      ctx.font = `${size * 0.6}px Inter, system-ui, sans-serif`;
      ctx.textAlign = "center";
      ctx.textBaseline = "middle";
      ctx.fillText("✂", left + margin, plateCy);
    }
    if (design === "flyer") {
      ctx.strokeStyle = colour;
      ctx.lineWidth = 1.2 * unit;
      roundedRect(ctx, left + 3 * unit, top + 3 * unit, px - 6 * unit, py - 6 * unit, Math.max(0, L.corner - 3 * unit));
      ctx.stroke();
    }
  } else if (design === "plain") setShadow();

  ctx.textBaseline = "middle";
  ctx.textAlign = "left";
  const shift = design === "coupon" ? 6 * unit : 0;
  const firstLine = plateCy - L.textHeight / 2 + L.lineHeight / 2;
  const outline = design === "outline";
  if (outline) {
    if (shadow && isObject(box.shadow) && box.shadow.style === "glow") setShadow();
    ctx.lineJoin = "round";
    ctx.strokeStyle = colourOr(box.strokeColor, "#111111");
    ctx.lineWidth = 2 * (finite(box.strokeWidth) ? box.strokeWidth : 3) * unit;
  }
  L.lines.forEach((line, i) => {
    let x = cx - line.width / 2 + shift;
    const y = firstLine + i * L.lineHeight;
    for (const run of line.runs) {
      ctx.font = fontOf(run, size);
      ctx.save();
      ctx.translate(x, y);
      ctx.scale(1, L.stretch);
      if (outline) {
        ctx.strokeText(run.text, 0, 0);
        if (box.fillColor !== null) {
          ctx.fillStyle = colourOr(box.fillColor, "#ffffff");
          ctx.fillText(run.text, 0, 0);
        }
      } else {
        ctx.fillStyle = colour;
        ctx.fillText(run.text, 0, 0);
      }
      ctx.restore();
      x += ctx.measureText(run.text).width;
    }
  });
  ctx.restore();
}
