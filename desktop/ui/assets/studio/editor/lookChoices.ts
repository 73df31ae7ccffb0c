// What the look panel's choices do to the shared look, apart from the page so they can be tested as
// tables: the backdrop fill kinds, a colour, a gradient preset or a wallpaper chosen, the canvas shapes,
// and a new backdrop shape of a type with its label, category and size.
import { GRADIENT_PRESETS, gradientPreset, type GradientPreset } from "../../picture/catalogue";
import type { Look } from "../../picture/look";

/** The panel's groups, with the words the panel shows for each; `none` is the panel closed. */
export const GROUPS = [
  { id: "backdrop", name: "Backdrop", title: "What the screenshot sits on" },
  { id: "layout", name: "Layout", title: "Padding, canvas shape, corners and border" },
  { id: "frame", name: "Frame", title: "Window frame, shadow and glass" },
  { id: "shapes", name: "Shapes", title: "Backdrop shapes, patterns and accents" },
  { id: "marks", name: "Text & marks", title: "Steps, text, blur and drawing" },
  { id: "watermark", name: "Watermark", title: "Your name or logo on the picture" },
] as const;
export type Group = (typeof GROUPS)[number]["id"] | "none";
export const GROUP_KEY = "vestrolux_shot_group";
export const readGroup = (stored: unknown): Group =>
  stored === "none" || GROUPS.some((g) => g.id === stored) ? (stored as Group) : "backdrop";

export const FILLS = [
  { id: "none", name: "None" },
  { id: "image", name: "Wallpapers" },
  { id: "gradient", name: "Gradients" },
  { id: "custom_gradient", name: "Custom gradient" },
  { id: "solid", name: "Colours" },
  { id: "custom_solid", name: "Custom colour" },
] as const;
export type Fill = (typeof FILLS)[number]["id"];
export const NO_BACKDROP_NOTE = "The screenshot fills the canvas. Choose its shape and crop position in Layout.";

/** Which fill the chooser shows as chosen. */
export function fillOf(look: Look): Fill {
  if (look.backdropEnabled === false) return "none";
  const known = FILLS.find((f) => f.id === look.type);
  return known ? known.id : "custom_gradient";
}

/** A custom gradient made from a preset: its angle, first and last colours, stops and lights, copied. */
export function gradientFrom(preset: GradientPreset): Look {
  return {
    gradientAngle: preset.angle,
    gradientColor1: preset.stops[0].color,
    gradientColor2: preset.stops[preset.stops.length - 1].color,
    gradientStops: preset.stops.map((s) => ({ ...s })),
    gradientLights: preset.lights.map((l) => ({ ...l })),
  };
}

/** The look fields a fill kind chosen in the chooser sets; any fill but None turns the backdrop on. */
export function chooseFill(look: Look, fill: Fill): Look {
  if (fill === "none") return { backdropEnabled: false };
  const on = { backdropEnabled: true, type: fill };
  // Choosing the custom gradient from a preset starts it from that preset.
  if (fill === "custom_gradient" && look.type === "gradient")
    return { ...on, ...gradientFrom(gradientPreset(look.presetName)) };
  return on;
}

export const chooseColour = (color: string): Look => ({ backdropEnabled: true, type: "solid", solidColor: color });
export const choosePreset = (id: string): Look => ({ backdropEnabled: true, type: "gradient", presetName: id });
export const chooseWallpaper = (id: string): Look => ({ backdropEnabled: true, type: "image", imageId: id });

export const PRESETS = GRADIENT_PRESETS;

/** A gradient preset as CSS, for its button. */
export const presetCss = (p: GradientPreset) =>
  `linear-gradient(${p.angle + 90}deg, ${p.stops.map((s) => `${s.color} ${s.position}%`).join(", ")})`;

export const CANVAS_SHAPES = [
  { id: "auto", name: "Original", note: "The picture's own shape" },
  { id: "16:9", name: "16:9", note: "Widescreen" },
  { id: "9:16", name: "9:16", note: "Portrait / phone" },
  { id: "1:1", name: "1:1", note: "Square" },
  { id: "4:3", name: "4:3", note: "Classic TV" },
  { id: "3:4", name: "3:4", note: "Tall, but not a phone" },
] as const;

export const WINDOW_FRAME_NAMES: [string, string][] = [
  ["none", "None"],
  ["mac-dark", "macOS dark"],
  ["mac-light", "macOS light"],
  ["mac-outline", "macOS outline"],
  ["windows-dark", "Windows dark"],
  ["windows-light", "Windows light"],
  ["phone", "Phone"],
  ["tablet", "Tablet"],
];
export const SHADOW_NAMES: [string, string][] = [
  ["none", "None"],
  ["soft", "Soft"],
  ["medium", "Medium"],
  ["hard", "Hard"],
  ["glow", "Glow"],
  ["aura", "Aura"],
];
export const CARD_BORDER_NAMES: [string, string][] = [
  ["none", "None"],
  ["hairline", "Hairline"],
  ["glass", "Glass"],
  ["gradient", "Gradient"],
  ["accent", "Accent"],
  ["dark", "Dark"],
  ["paper", "Paper"],
  ["neon", "Neon"],
  ["offset", "Offset"],
];
export const TEXTURE_NAMES: [string, string][] = [
  ["none", "None"],
  ["dots", "Dots"],
  ["grid", "Grid"],
  ["lines", "Lines"],
];
export const LIGHT_NAMES: [string, string][] = [
  ["none", "None"],
  ["leaf", "Leaf shadow"],
  ["sunset", "Sunset"],
  ["window", "Window"],
];
export const WATERMARK_PLACES: [string, string][] = [
  ["top-left", "Top left"],
  ["top-right", "Top right"],
  ["center", "Centre"],
  ["bottom-left", "Bottom left"],
  ["bottom-right", "Bottom right"],
];
export const WATERMARK_NOTE = "Text or a logo. Drag it on the picture to place it.";
export const WATERMARK_OFF = "Off. Nothing is added to the picture.";

/** One padding for every side, as the linked padding control sets it. */
export const choosePadding = (px: number): Look => ({
  linkPadding: true,
  paddingAll: px,
  paddingTop: px,
  paddingRight: px,
  paddingBottom: px,
  paddingLeft: px,
});

// ---- backdrop shapes ----

type ShapeRow = [type: string, label: string, size?: number];
const SHAPE_ROWS: Record<string, ShapeRow[]> = {
  basic: [
    ["circle", "Circle"],
    ["square", "Square"],
    ["rounded-square", "Rounded square"],
    ["triangle", "Triangle"],
    ["pentagon", "Pentagon"],
    ["hexagon", "Hexagon"],
    ["octagon", "Octagon"],
    ["diamond", "Diamond"],
    ["trapezoid", "Trapezoid"],
    ["parallelogram", "Parallelogram"],
  ],
  organic: [
    ["blob-1", "Soft blob"],
    ["blob-2", "Wide blob"],
    ["blob-3", "Tall blob"],
    ["wave", "Wave", 0.32],
    ["splash", "Splash"],
    ["cloud", "Cloud"],
    ["droplet", "Droplet"],
  ],
  abstract: [
    ["star-4-point", "4-point star"],
    ["star-5-point", "5-point star"],
    ["star-6-point", "6-point star"],
    ["burst", "Burst"],
    ["blob-4", "Abstract blob"],
    ["half-moon", "Half moon"],
    ["ring", "Ring"],
    ["concentric-circles", "Concentric circles"],
  ],
  decorative: [
    ["heart", "Heart"],
    ["flower", "Flower"],
    ["sparkle", "Sparkle"],
    ["confetti", "Confetti"],
    ["grid-dots", "Dot grid"],
    ["arc-truchet-butterfly", "Arc Truchet", 0.35],
    ["backpack-grid", "Backpack Grid", 0.35],
    ["flow-dots", "Flow Dots", 0.35],
    ["flow-lines", "Flow Lines", 0.35],
    ["halftone-sphere", "Halftone Sphere", 0.35],
    ["isometric-cubes", "Isometric Cubes", 0.35],
    ["masked-letter-grid", "Masked Letter Grid", 0.35],
    ["quarter-arc-truchet", "Quarter Arc Truchet", 0.35],
    ["quarter-circles-grid", "Quarter Circles Grid", 0.35],
    ["ripple-grid", "Ripple Grid", 0.35],
  ],
  lines: [
    ["line", "Line", 0.3],
    ["dashed-line", "Dashed line", 0.3],
    ["wave-line", "Wave line", 0.32],
    ["dot-wave", "Dot wave", 0.32],
    ["zigzag", "Zigzag", 0.3],
    ["arc", "Arc"],
    ["spiral", "Spiral"],
    ["squiggle", "Squiggle", 0.3],
  ],
};

export interface ShapeType {
  type: string;
  label: string;
  category: string;
  size: number;
}
export const SHAPE_CATEGORIES = Object.keys(SHAPE_ROWS);
export const SHAPE_TYPES: ShapeType[] = Object.entries(SHAPE_ROWS).flatMap(([category, rows]) =>
  rows.map(([type, label, size]) => ({ type, label, category, size: size ?? 0.2 })),
);
export const shapeLabel = (type: unknown) => SHAPE_TYPES.find((s) => s.type === type)?.label ?? "Shape";
export const categoryName = (category: string) => `${category[0].toUpperCase()}${category.slice(1)} shapes`;
export const PLACE_SHAPE_NOTE = "Click the canvas to place the shape.";

const SHAPE_FILLS = ["#8b5cf6", "#ec4899", "#06b6d4", "#f97316", "#22c55e"];

/** A new shape of a type at a point of the canvas (fractions), coloured by how many shapes there are. */
export function newShape(
  kind: ShapeType,
  shapes: readonly Record<string, unknown>[],
  id: string,
  at = { x: 0.5, y: 0.5 },
): Record<string, unknown> & { id: string } {
  const highest = shapes.reduce((top, s) => Math.max(top, Number.isFinite(s.zIndex) ? (s.zIndex as number) : -1), -1);
  return {
    id,
    type: kind.type,
    category: kind.category,
    x: at.x,
    y: at.y,
    size: kind.size,
    style: {
      fill: SHAPE_FILLS[shapes.length % SHAPE_FILLS.length],
      stroke: "transparent",
      strokeWidth: 0,
      opacity: 0.75,
      rotation: 0,
      scale: 1,
      blur: 0,
    },
    placement: "behind",
    zIndex: highest + 1,
  };
}

export { GRADIENT_PRESETS };

// ---- marks and text boxes ----

/** The weights of the weight control, as fractions of the picture's shorter side. */
export const WEIGHTS: [string, number][] = [
  ["Hairline", 0.002],
  ["Thin", 0.006],
  ["Bold", 0.012],
  ["Heavy", 0.02],
];

export const ARROW_STYLES: [string, string][] = [
  ["line", "Line"],
  ["marker", "Marker"],
  ["hand", "Hand drawn"],
  ["sketch", "Sketch"],
  ["curve", "Curved"],
  ["elbow", "Elbow"],
  ["bent", "Bent"],
  ["double", "Double"],
  ["dashed", "Dashed"],
  ["dotted", "Dotted"],
  ["open", "Open"],
  ["block", "Block"],
  ["chevron", "Chevron"],
  ["triangle", "Triangle"],
  ["none", "No head"],
];
const BENDABLE = new Set(["line", "marker", "hand", "sketch", "curve", "double", "dashed", "dotted", "open", "none"]);

/** An arrow's style chosen: a curve starts bent by 0.3, a style that cannot bend loses its bend. */
export function arrowStyle(mark: Record<string, unknown>, variant: string): Record<string, unknown> {
  const bend = typeof mark.bend === "number" ? mark.bend : 0;
  return { variant, bend: variant === "curve" && bend === 0 ? 0.3 : BENDABLE.has(variant) ? bend : 0 };
}

export const BLUR_MODES: [string, string][] = [
  ["pixelate", "Pixelate"],
  ["blur", "Blur"],
  ["solid", "Solid"],
];

export const TEXT_PRESET_NAMES: [string, string][] = [
  ["plain", "Plain"],
  ["badge", "Badge"],
  ["coupon", "Coupon"],
  ["flyer", "Flyer"],
  ["callout", "Callout"],
  ["outline", "Outline"],
];

export const OUTLINE_LOOKS = [
  { id: "bold", name: "Bold", note: "Bold — white letters with a thick dark edge" },
  { id: "hollow", name: "Hollow", note: "Hollow — the edge alone, the picture showing through" },
  { id: "glow", name: "Glow", note: "Glow — a coloured edge that glows in its own colour" },
  { id: "poster", name: "Poster", note: "Poster — bold, tall letters with a heavy edge" },
] as const;
export type OutlineLook = (typeof OUTLINE_LOOKS)[number]["id"];

/** The fields an outline look sets on a text box, whose letters are in `color`. */
export function outlineLook(look: OutlineLook, color: string): Record<string, unknown> {
  const none = { style: "none" };
  switch (look) {
    case "bold":
      return {
        presetDesign: "outline",
        fillColor: "#ffffff",
        strokeColor: "#111111",
        strokeWidth: 6,
        shadow: none,
        textStretch: 1,
      };
    case "hollow":
      return {
        presetDesign: "outline",
        fillColor: null,
        strokeColor: color,
        strokeWidth: 3,
        shadow: none,
        textStretch: 1,
      };
    case "glow":
      return {
        presetDesign: "outline",
        fillColor: null,
        strokeColor: color,
        strokeWidth: 3,
        shadow: { style: "glow", color },
        textStretch: 1,
      };
    case "poster":
      return {
        presetDesign: "outline",
        fillColor: "#ffffff",
        strokeColor: "#111111",
        strokeWidth: 8,
        shadow: none,
        textStretch: 1.5,
      };
  }
}

// ---- the custom gradient's stops and lights ----

export interface EditedStop {
  color: string;
  position: number;
}
export interface EditedLight {
  color: string;
  x: number;
  y: number;
  size: number;
  stretch?: number;
}
export const MOST_STOPS = 5;
export const MOST_LIGHTS = 5;
export const LIGHT_NOTE = "Add a light for the soft, off-centre colour used in modern mesh gradients.";

/**
 * The look fields of edited stops: the stops as they are, and the end colours from the lowest and
 * highest stop (the drawing puts those over the ends, so they must follow the stops).
 */
export function stopsPatch(stops: readonly EditedStop[]): Look {
  const sorted = [...stops].sort((a, b) => a.position - b.position);
  return {
    gradientStops: stops.map((s) => ({ ...s })),
    ...(sorted.length > 0 ? { gradientColor1: sorted[0].color, gradientColor2: sorted[sorted.length - 1].color } : {}),
  };
}

/** A stop added in the middle of the widest gap, in the colour of the stop before it; at most five. */
export function addStop(stops: readonly EditedStop[]): EditedStop[] {
  if (stops.length >= MOST_STOPS) return [...stops];
  const sorted = [...stops].sort((a, b) => a.position - b.position);
  if (sorted.length === 0) return [{ color: "#818cf8", position: 50 }];
  let at = 0;
  for (let i = 1; i < sorted.length - 1; i++)
    if (sorted[i + 1].position - sorted[i].position > sorted[at + 1].position - sorted[at].position) at = i;
  const before = sorted[at];
  const after = sorted[at + 1] ?? { position: 100 };
  return [
    ...sorted.slice(0, at + 1),
    { color: before.color, position: Math.round((before.position + after.position) / 2) },
    ...sorted.slice(at + 1),
  ];
}

/** A stop taken away; two always stay. */
export const removeStop = (stops: readonly EditedStop[], index: number): EditedStop[] =>
  stops.length <= 2 ? [...stops] : stops.filter((_, i) => i !== index);

/** A light added in the middle, white, at 40 % size; at most five. */
export const addLight = (lights: readonly EditedLight[]): EditedLight[] =>
  lights.length >= MOST_LIGHTS ? [...lights] : [...lights, { color: "#ffffff", x: 50, y: 50, size: 40 }];

/** The custom gradient as CSS, for its preview: the lights over the stops. */
export function gradientCss(angle: number, stops: readonly EditedStop[], lights: readonly EditedLight[]): string {
  const sorted = [...stops].sort((a, b) => a.position - b.position);
  const base = `linear-gradient(${angle + 90}deg, ${sorted.map((s) => `${s.color} ${s.position}%`).join(", ")})`;
  // The first light is drawn last, over the others: first in CSS.
  const glows = lights.map(
    (l) => `radial-gradient(${l.size * (l.stretch ?? 1)}% ${l.size}% at ${l.x}% ${l.y}%, ${l.color}, transparent)`,
  );
  return [...glows, base].join(", ");
}
