// The card's shadow as drawn: the preset, the look's overrides over it, and the colour it is cast in.
import type { Look } from "./look";
import { clamp, colourOr, finite } from "./values";
import { withAlpha } from "./colour";

interface ShadowPreset {
  color: string;
  opacity: number;
  blur: number;
  distance: number;
  tinted: boolean;
}

const PRESETS: Record<string, ShadowPreset> = {
  soft: { color: "#000000", opacity: 0.16, blur: 25, distance: 12, tinted: false },
  medium: { color: "#000000", opacity: 0.28, blur: 45, distance: 20, tinted: false },
  hard: { color: "#000000", opacity: 0.42, blur: 80, distance: 35, tinted: false },
  glow: { color: "#6366f1", opacity: 0.45, blur: 55, distance: 0, tinted: true },
  aura: { color: "#6366f1", opacity: 0.55, blur: 95, distance: 15, tinted: true },
};

const OVERRIDES = [
  "shadowOpacity",
  "shadowBlur",
  "shadowOffsetX",
  "shadowOffsetY",
  "shadowSpread",
  "shadowDistance",
  "shadowAngle",
] as const;

export interface ResolvedShadow {
  /** The colour as drawn, its opacity already in it. */
  color: string;
  opacity: number;
  blur: number;
  offsetX: number;
  offsetY: number;
  spread: number;
}

const hundredths = (value: number) => Math.round(value * 100) / 100;

/** The shadow a look casts under its card, or null for none. */
export function resolveShadow(look: Look): ResolvedShadow | null {
  if (look.shadowStyle === "none") return null;
  const preset = PRESETS[String(look.shadowStyle)] ?? PRESETS.medium;
  const overridden = OVERRIDES.some((name) => finite(look[name]));
  const given = (name: (typeof OVERRIDES)[number]) => (finite(look[name]) ? look[name] : undefined);

  const distance = clamp(given("shadowDistance") ?? preset.distance, 0, 160);
  const angle = ((given("shadowAngle") ?? 90) * Math.PI) / 180;
  const offsetX = clamp(given("shadowOffsetX") ?? hundredths(distance * Math.cos(angle)), -200, 200);
  const offsetY = clamp(given("shadowOffsetY") ?? hundredths(distance * Math.sin(angle)), -200, 200);
  const opacity = clamp(given("shadowOpacity") ?? preset.opacity, 0, 1);

  let base: string;
  if (look.shadowStyle === "aura")
    base = overridden ? colourOr(look.shadowColor, preset.color) : colourOr(look.gradientColor1, preset.color);
  else if (look.shadowStyle === "glow") base = colourOr(look.shadowColor, preset.color);
  else base = overridden ? colourOr(look.shadowColor, preset.color) : preset.color;
  const keepsOwnAlpha = preset.tinted && given("shadowOpacity") === undefined;

  return {
    color: keepsOwnAlpha ? base : withAlpha(base, opacity),
    opacity,
    blur: clamp(given("shadowBlur") ?? preset.blur, 0, 200),
    offsetX,
    offsetY,
    spread: clamp(given("shadowSpread") ?? 0, -50, 100),
  };
}
