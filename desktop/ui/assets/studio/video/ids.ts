// Ids made in the editor: a prefix, the time in base 36 and five random base-36 characters, so two
// windows adding things at once never pick the same id.
export type IdPrefix = "zoom" | "text" | "mark" | "shade" | "clip" | "lane" | "audio" | "src" | "image";

export function makeId(prefix: IdPrefix, now: number = Date.now(), random: () => number = Math.random) {
  let tail = "";
  for (let i = 0; i < 5; i++) tail += Math.floor(random() * 36).toString(36);
  return `${prefix}-${Math.floor(now).toString(36)}-${tail}`;
}
