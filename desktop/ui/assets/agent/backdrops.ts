// The backdrops an assistant can name, with whether each reads as light or dark and whether it can be
// used without a download.
import { COLOURS, GRADIENT_PRESETS, WALLPAPERS } from "../picture/catalogue";
import { wallpapers } from "../runtime/os";
import type { ToolOutcome } from "./job";

/** The linear value of one sRGB channel of 0..1. */
const linear = (c: number) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);

/** Relative luminance of a `#rrggbb` colour; 0.5 for a text that is not one. */
export function luminance(colour: string): number {
  const match = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(colour);
  if (!match) return 0.5;
  const [r, g, b] = match.slice(1).map((part) => linear(parseInt(part, 16) / 255));
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

export const toneOf = (value: number): "light" | "dark" => (value >= 0.18 ? "light" : "dark");

/** Mean sRGB brightness (0..1) of a `#rrggbb` colour, before the curve; 0.5 for a text that is not one. */
function brightness(colour: string): number {
  const match = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(colour);
  if (!match) return 0.5;
  return match.slice(1).reduce((sum, part) => sum + parseInt(part, 16) / 255, 0) / 3;
}

/**
 * Brightness of the stock wallpapers whose files are not shipped, from the variant each one's name
 * gives (the same scene in daylight or at night): the pictures are fetched on first use only.
 */
const STOCK_VARIANTS: readonly [RegExp, number][] = [
  [/\b(dark|night)\b/i, 0.16],
  [/\bdusk\b/i, 0.3],
  [/\b(light|day|dawn|sunrise)\b/i, 0.72],
];

/**
 * Mean brightness (0..1, sRGB) of each wallpaper file, by file name: for our own wallpapers the mean of
 * the two colours the catalogue gives their picture, for the stock ones their variant's. A file with
 * neither reads as the middle value.
 */
export const WALLPAPER_BRIGHTNESS: Readonly<Record<string, number>> = Object.fromEntries(
  WALLPAPERS.flatMap((w): [string, number][] => {
    if (w.collection === "Vestrolux") return [[w.remote, (brightness(w.stops[0]) + brightness(w.stops[1])) / 2]];
    const variant = STOCK_VARIANTS.find(([word]) => word.test(w.name));
    return variant ? [[w.remote, variant[1]]] : [];
  }),
);

export async function listBackdrops(): Promise<ToolOutcome> {
  const listed = await wallpapers.list().catch(() => []);
  const onDisk = new Set(Array.isArray(listed) ? listed.filter((f): f is string => typeof f === "string") : []);
  const backdrops = [
    ...WALLPAPERS.map((w) => ({
      id: `wallpaper:${w.id}`,
      kind: "wallpaper",
      name: w.name,
      tone: toneOf(linear(WALLPAPER_BRIGHTNESS[w.remote] ?? 0.5)),
      downloaded: w.remote === "" || onDisk.has(w.remote),
    })),
    ...GRADIENT_PRESETS.map((p) => ({
      id: `gradient:${p.id}`,
      kind: "gradient",
      name: p.name,
      tone: toneOf(p.stops.reduce((sum, stop) => sum + luminance(stop.color), 0) / Math.max(1, p.stops.length)),
      downloaded: true,
    })),
    ...COLOURS.map((c) => ({
      id: `color:${c.id}`,
      kind: "color",
      name: c.name,
      tone: toneOf(luminance(c.color)),
      downloaded: true,
    })),
  ];
  return { result: { backdrops } };
}
