// Colours as the renderer needs them: channels of the forms it can read, and a colour at an opacity.

/** Red, green, blue 0..255 and alpha 0..1 of a hex or rgb()/rgba() colour, else null. */
export function channels(color: string): [number, number, number, number] | null {
  const hex = /^#([0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i.exec(color)?.[1];
  if (hex) {
    const full = hex.length <= 4 ? [...hex].map((c) => c + c).join("") : hex;
    const at = (i: number) => parseInt(full.slice(i * 2, i * 2 + 2), 16);
    return [at(0), at(1), at(2), full.length === 8 ? at(3) / 255 : 1];
  }
  const rgb = /^rgba?\(\s*([-\d.]+)[\s,]+([-\d.]+)[\s,]+([-\d.]+)(?:[\s,/]+([-\d.]+)(%?))?\s*\)$/i.exec(color);
  if (!rgb) return null;
  const alpha = rgb[4] === undefined ? 1 : Number(rgb[4]) / (rgb[5] ? 100 : 1);
  return [Number(rgb[1]), Number(rgb[2]), Number(rgb[3]), Math.min(1, Math.max(0, alpha))];
}

/** The colour at that opacity (in place of its own), or the colour unchanged when its form is not readable here. */
export function withAlpha(color: string, opacity: number): string {
  const c = channels(color);
  if (!c) return color;
  return `rgba(${c[0]}, ${c[1]}, ${c[2]}, ${Math.round(opacity * 10_000) / 10_000})`;
}

/** The colour moved a share of the way towards white. */
export function lighten(color: string, share: number): string {
  const c = channels(color);
  if (!c) return color;
  const mix = (v: number) => Math.round(v + (255 - v) * share);
  return `rgb(${mix(c[0])}, ${mix(c[1])}, ${mix(c[2])})`;
}
