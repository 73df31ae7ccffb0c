// The backdrops a look can name: the gradient presets, the plain colours and the two wallpaper
// collections, with the ids the assistant uses for them ("gradient:<id>", "color:<id>",
// "wallpaper:<id>") and the look fields each id stands for.
import ownWallpapers from "../../../src/wallpapers/own.json";
import stockWallpapers from "../../../src/wallpapers/stock.json";
import { defaultLook, type Look } from "./look";

export interface Stop {
  color: string;
  position: number;
}
export interface Light {
  color: string;
  x: number;
  y: number;
  size: number;
  stretch?: number;
}
export interface GradientPreset {
  id: string;
  name: string;
  angle: number;
  stops: Stop[];
  lights: Light[];
}

// Each row: id, name, angle, stops as "colour position", lights as "colour x y size [stretch]".
const PRESET_ROWS: [string, string, number, string[], string[]][] = [
  ["pink_aurora", "Pink Aurora", 55, ["#ff6b9d 0", "#8f67e8 100"], ["#ff375f 25 25 45", "#b56cff 75 70 55"]],
  ["indigo_pink", "Indigo Pink", 55, ["#243cbd 0", "#ca72d8 100"], ["#f47ac2 80 85 50", "#1746c7 20 15 55"]],
  ["deep_ocean", "Deep Ocean", 55, ["#101d67 0", "#078bb8 100"], ["#18b8d9 75 80 50", "#162b82 25 25 55"]],
  ["mint_glass", "Mint Glass", 55, ["#49b5aa 0", "#b7e6c3 100"], ["#d8f7bd 80 15 48", "#36c5cb 20 80 55"]],
  ["coral_sunset", "Coral Sunset", 55, ["#ff7b78 0", "#ff416c 100"], ["#ffb35c 20 80 52", "#f84787 80 20 55"]],
  [
    "neon_candy",
    "Neon Candy",
    55,
    ["#8756e8 0", "#ec42c7 100"],
    ["#ffd08a 15 20 32", "#b53cff 75 25 45", "#00d9f5 25 80 45"],
  ],
  ["frosted_rose", "Frosted Rose", 55, ["#d5d7d8 0", "#f1eeee 100"], ["#ffb8c4 25 80 45", "#f7f8f8 80 15 50"]],
  ["peach_frost", "Peach Frost", 55, ["#cbd4d6 0", "#e8dcda 100"], ["#ffb48e 80 75 48", "#aee8e8 15 80 42"]],
  [
    "aqua_violet",
    "Aqua Violet",
    55,
    ["#2195ed 0", "#8c5ef2 100"],
    ["#008cff 20 15 42", "#7448ff 25 85 45", "#57e5f3 80 75 50"],
  ],
  ["midnight_violet", "Midnight Violet", 55, ["#170044 0", "#10176b 100"], ["#8cb7ff 80 85 42", "#250067 25 20 55"]],
  [
    "golden_horizon",
    "Golden Horizon",
    90,
    ["#064267 0", "#8ab0ca 70", "#ffc267 100"],
    ["#ffc45c 50 100 30", "#165b8b 50 25 55"],
  ],
  [
    "powder_sunset",
    "Powder Sunset",
    90,
    ["#79a4d2 0", "#c3c9df 55", "#eea2b5 100"],
    ["#f39db5 50 100 40", "#6d9bd1 50 10 60"],
  ],
  [
    "liquid_lavender",
    "Liquid Lavender",
    55,
    ["#8c76d7 0", "#69c6db 100"],
    ["#b4a0ff 20 20 35 1.3", "#7243d6 80 30 35 1.3", "#45d5e9 25 80 40 1.3", "#ed8bd5 75 80 40 1.3"],
  ],
  ["wine_red", "Wine Red", 55, ["#46203d 0", "#b92438 100"], ["#ed2939 85 45 50", "#682443 15 80 50"]],
  [
    "cyber_dark",
    "Cyber Dark",
    55,
    ["#082d5b 0", "#251050 100"],
    ["#0076ce 15 10 40", "#8622e8 90 85 42", "#ff2c28 20 90 35"],
  ],
  [
    "soft_lavender",
    "Soft Lavender",
    55,
    ["#8077ec 0", "#ee91d2 100"],
    ["#9185ff 20 20 42", "#ff72b6 75 75 45", "#b3c6ff 80 20 40"],
  ],
  [
    "solar_flare",
    "Solar Flare",
    55,
    ["#ff331f 0", "#ffb34e 100"],
    ["#ff7700 15 15 35", "#ff142d 70 20 42", "#fff0a1 80 85 40", "#ff6c4d 20 75 45"],
  ],
  [
    "tropical_sunset",
    "Tropical Sunset",
    90,
    ["#078ed0 0", "#ff8b59 60", "#ffe57c 100"],
    ["#008ee8 50 5 35", "#ffbd3e 15 55 40", "#ff6a70 85 70 45"],
  ],
  [
    "neon_blur",
    "Neon Blur",
    55,
    ["#ef3d62 0", "#ef3d62 100"],
    ["#ff426d 15 15 35", "#f7e8dc 80 20 30", "#ff0068 75 80 40", "#ff551d 20 85 40", "#49165d 50 55 30"],
  ],
  [
    "candy_peach",
    "Candy Peach",
    55,
    ["#da5eaa 0", "#ff8b84 100"],
    ["#e52f78 15 15 38", "#ff6e9e 85 20 42", "#ffb56e 80 85 45", "#8b87e9 15 80 40"],
  ],
];

export const GRADIENT_PRESETS: GradientPreset[] = PRESET_ROWS.map(([id, name, angle, stops, lights]) => ({
  id,
  name,
  angle,
  stops: stops.map((row) => {
    const [color, position] = row.split(" ");
    return { color, position: Number(position) };
  }),
  lights: lights.map((row) => {
    const [color, x, y, size, stretch] = row.split(" ");
    return { color, x: Number(x), y: Number(y), size: Number(size), ...(stretch ? { stretch: Number(stretch) } : {}) };
  }),
}));

const OLD_PRESET_NAMES: Record<string, string> = {
  sunset: "coral_sunset",
  sunset_kiss: "coral_sunset",
  ocean: "deep_ocean",
  electric_cyan: "deep_ocean",
  nebula: "pink_aurora",
  peach: "candy_peach",
  emerald: "mint_glass",
  mint_fresh: "mint_glass",
  aurora: "aqua_violet",
  aurora_neon: "aqua_violet",
  candy: "neon_candy",
  royal_orchid: "indigo_pink",
  ocean_breeze: "golden_horizon",
  nordic_ice: "peach_frost",
  obsidian_night: "midnight_violet",
  deep_space: "cyber_dark",
  sweet_lover: "soft_lavender",
  lavender_mist: "liquid_lavender",
  emerald_sea: "tropical_sunset",
  fiery_flame: "solar_flare",
};

/** The preset a stored name means: current names as they are, older names as renamed, else the first. */
export function gradientPreset(name: unknown): GradientPreset {
  const id = typeof name === "string" ? (OLD_PRESET_NAMES[name] ?? name) : "";
  return GRADIENT_PRESETS.find((p) => p.id === id) ?? GRADIENT_PRESETS[0];
}

export interface SolidColour {
  id: string;
  name: string;
  color: string;
}

export const COLOURS: SolidColour[] = [
  { id: "dark", name: "Sleek Dark", color: "#18181b" },
  { id: "white", name: "Pure White", color: "#ffffff" },
  { id: "indigo", name: "Royal Indigo", color: "#4f46e5" },
  { id: "rose", name: "Vibrant Rose", color: "#db2777" },
  { id: "amber", name: "Amber Gold", color: "#d97706" },
  { id: "emerald", name: "Mint Emerald", color: "#059669" },
  { id: "slate", name: "Slate Steel", color: "#475569" },
];

export interface Wallpaper {
  id: string;
  name: string;
  collection: "Vestrolux" | "macOS";
  /** The full picture's file name, downloaded on first use. */
  remote: string;
  stops: [string, string];
  bytes: number;
  bloom: string;
  bloomX: number;
  bloomY: number;
}

const BLOOM = { bloom: "rgba(255, 255, 255, 0.08)", bloomX: 0.5, bloomY: 0.5 };
const STOCK_STOPS: [string, string] = ["#263342", "#697480"];

export const WALLPAPERS: Wallpaper[] = [
  ...ownWallpapers.map((w) => ({
    id: w.id,
    name: w.name,
    collection: "Vestrolux" as const,
    remote: w.download,
    stops: [w.stops[0], w.stops[1]] as [string, string],
    bytes: w.bytes,
    ...BLOOM,
  })),
  ...stockWallpapers.map((w) => ({
    id: w.id,
    name: w.name,
    collection: "macOS" as const,
    remote: w.download,
    stops: STOCK_STOPS,
    bytes: w.bytes,
    ...BLOOM,
  })),
];

const OLD_WALLPAPER_IDS: Record<string, string> = {
  mesh_dusk: "macos_12_monterey_dark",
  mesh_meadow: "macos_14_sonoma_light",
  sonoma: "macos_14_sonoma_light",
  mesh_ember: "macos_13_ventura_dark",
  mesh_paper: "macos_26_tahoe_light_6k",
  aurora_north: "macos_10_6_6k",
  aurora: "macos_10_6_6k",
  aurora_rose: "macos_10_5_6k",
  ventura: "macos_13_ventura_light",
  monterey: "macos_12_monterey_light",
  bigsur: "macos_11_big_sur_color_day_6k",
  graphite: "macos_26_tahoe_dark_6k",
  sierra: "macos_10_12_6k",
  dusk: "macos_26_tahoe_beach_dusk",
};

/** Whether a look's `imageId` names a picture of the person's own rather than a wallpaper. */
export const isPictureUrl = (imageId: unknown): imageId is string =>
  typeof imageId === "string" && /^(?:data:|blob:|https?:\/\/)/i.test(imageId);

const knownWallpaper = (id: unknown): Wallpaper | undefined => {
  const current = typeof id === "string" ? (OLD_WALLPAPER_IDS[id] ?? id) : "";
  return WALLPAPERS.find((w) => w.id === current);
};

/** The wallpaper an id means: current ids as they are, older ids as renamed, else the first entry. */
export const wallpaper = (id: unknown): Wallpaper => knownWallpaper(id) ?? WALLPAPERS[0];

/** Every backdrop id the assistant may name, in the order it is listed. */
export const BACKDROP_IDS: string[] = [
  ...WALLPAPERS.map((w) => `wallpaper:${w.id}`),
  ...GRADIENT_PRESETS.map((p) => `gradient:${p.id}`),
  ...COLOURS.map((c) => `color:${c.id}`),
];

/** The look fields a backdrop id stands for, or null for an id that is not in the list. */
export function backdropFields(id: string): Look | null {
  const [kind, name] = [id.slice(0, id.indexOf(":")), id.slice(id.indexOf(":") + 1)];
  if (kind === "wallpaper" && WALLPAPERS.some((w) => w.id === name)) return { type: "image", imageId: name };
  const preset = kind === "gradient" ? GRADIENT_PRESETS.find((p) => p.id === name) : undefined;
  if (preset) {
    return {
      type: "custom_gradient",
      presetName: preset.id,
      gradientAngle: preset.angle,
      gradientColor1: preset.stops[0].color,
      gradientColor2: preset.stops[preset.stops.length - 1].color,
      gradientStops: preset.stops.map((s) => ({ ...s })),
      gradientLights: preset.lights.map((l) => ({ ...l })),
    };
  }
  const colour = kind === "color" ? COLOURS.find((c) => c.id === name) : undefined;
  if (colour) return { type: "solid", solidColor: colour.color };
  return null;
}

/** The default look of a new picture with a backdrop id's fields over it, or null for an unknown id. */
export function backdropConfig(id: string): Look | null {
  const fields = backdropFields(id);
  return fields ? { ...defaultLook(), ...fields } : null;
}

const sameJson = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/** The id of the backdrop a look shows, or "custom" when it matches none of the list. */
export function backdropId(look: Look): string {
  if (look.backdropEnabled === false) return "custom";
  if (look.type === "image") {
    const known = knownWallpaper(look.imageId);
    return known ? `wallpaper:${known.id}` : "custom";
  }
  if (look.type === "solid" || look.type === "custom_solid") {
    const colour = COLOURS.find((c) => c.color === String(look.solidColor).toLowerCase());
    return colour ? `color:${colour.id}` : "custom";
  }
  if (look.type === "gradient") return `gradient:${gradientPreset(look.presetName).id}`;
  if (look.type === "custom_gradient") {
    const fields = backdropFields(`gradient:${gradientPreset(look.presetName).id}`) ?? {};
    const same = Object.entries(fields).every(([name, value]) => sameJson(look[name], value));
    return same ? `gradient:${String(fields.presetName)}` : "custom";
  }
  return "custom";
}
