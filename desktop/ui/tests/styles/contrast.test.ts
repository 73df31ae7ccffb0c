// Colours the style sheets give controls, checked against the surfaces they sit on in both themes: a
// control whose outline melts into the page is as good as missing.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";

const styles = resolve(import.meta.dirname, "../../assets/styles");
const main = readFileSync(resolve(styles, "main.css"), "utf8");
const capture = readFileSync(resolve(styles, "capture.css"), "utf8");

/** The custom properties a block (`:root {` or `:root.dark {`) sets, by name. */
function tokens(opening: string): Record<string, string> {
  const start = main.indexOf(`${opening} {`);
  const body = main.slice(start, main.indexOf("\n}", start));
  return Object.fromEntries([...body.matchAll(/(--[\w-]+):\s*(#[0-9a-f]{3,8});/gi)].map((m) => [m[1], m[2]]));
}
const THEMES = { light: tokens(":root"), dark: { ...tokens(":root"), ...tokens(":root.dark") } };

type Rgba = [number, number, number, number];
function rgba(hex: string): Rgba {
  const digits = hex.slice(1);
  const full = digits.length <= 4 ? [...digits].map((d) => d + d).join("") : digits;
  const value = (at: number) => parseInt(full.slice(at, at + 2), 16);
  return [value(0), value(2), value(4), full.length === 8 ? value(6) / 255 : 1];
}
const over = (top: Rgba, below: Rgba): Rgba =>
  [0, 1, 2].map((i) => top[i] * top[3] + below[i] * (1 - top[3])).concat(1) as Rgba;
function luminance([r, g, b]: Rgba): number {
  const linear = (c: number) => (c / 255 <= 0.04045 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4);
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}
function contrast(a: Rgba, b: Rgba): number {
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
}

/** The colour a rule of capture.css gives a property, through one `var(--token)`. */
function ruleColour(selector: string, property: string, theme: Record<string, string>): string {
  const start = capture.indexOf(`\n${selector} {`);
  const body = capture.slice(start, capture.indexOf("\n}", start + 1));
  const value = new RegExp(`\\n\\s*${property}:([^;]*);`).exec(body)?.[1] ?? "";
  const token = /var\((--[\w-]+)\)/.exec(value)?.[1];
  return token ? theme[token] : (/#[0-9a-f]{3,8}/i.exec(value)?.[0] ?? "");
}

describe("the off switch", () => {
  const rows = (["light", "dark"] as const).flatMap((theme) =>
    (["--canvas", "--panel", "--raised"] as const).map((surface) => [theme, surface] as const),
  );
  // Three to one: the least contrast a control's outline needs to be seen as one.
  it.each(rows)("%s: its outline stands out on %s", (theme, surface) => {
    const colours = THEMES[theme];
    const ground = rgba(colours[surface]);
    const edge = over(rgba(ruleColour(".switch", "border", colours)), ground);
    expect(contrast(edge, ground)).toBeGreaterThanOrEqual(3);
  });
});
