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

/**
 * Measured mean brightness (0..1) of wallpaper files, by file name. The catalogue's files are fetched
 * on first use and none is measured yet, so each reads as the middle value.
 */
export const WALLPAPER_BRIGHTNESS: Readonly<Record<string, number>> = {};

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
