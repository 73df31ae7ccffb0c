// Names the library gives captures and the files beside them.

const two = (value: number) => String(value).padStart(2, "0");

/** "Vestrolux-" and the local date and time of `ms`: year, month, day, hour, minute, second. */
export function defaultCaptureName(ms: number): string {
  const at = new Date(ms);
  const parts = [
    String(at.getFullYear()).padStart(4, "0"),
    two(at.getMonth() + 1),
    two(at.getDate()),
    two(at.getHours()),
    two(at.getMinutes()),
    two(at.getSeconds()),
  ];
  return `Vestrolux-${parts.join("-")}`;
}

export const isDefaultCaptureName = (label: string) => /^Vestrolux-\d{4}-\d{2}-\d{2}-\d{2}-\d{2}-\d{2}$/.test(label);

/** A name that may be used as a thumbnail's or a moved picture's file stem. */
export const isValidFileStem = (stem: string) => /^(?!\.)[A-Za-z0-9_.-]{1,151}$/.test(stem);

/** The files of a recording by its id; the prefixed side files come from the folder listing. */
export function recordingFiles(id: string, listed: readonly string[]): string[] {
  const fixed = [`${id}.mp4`, `${id}.webm`, `${id}.cam.mp4`, `${id}.cam.webm`, `${id}.telemetry.json`];
  const prefixed = listed.filter((name) =>
    [`${id}.audio-`, `${id}.video-`, `${id}.transcript-`].some((prefix) => name.startsWith(prefix)),
  );
  return [...fixed.filter((name) => listed.includes(name)), ...prefixed];
}

/** How many characters of a long name stay whole at its end, where names made at the same hour differ. */
export const NAME_END = 8;

/**
 * A name split for showing in a narrow place: the head, which may be cut short, and the end, which
 * always shows: a default name's time of day, another long name's last few characters. Short names stay whole.
 */
export function nameEnds(label: string): { head: string; end: string } {
  const chars = Array.from(label);
  if (chars.length <= NAME_END * 3) return { head: label, end: "" };
  return { head: chars.slice(0, -NAME_END).join(""), end: chars.slice(-NAME_END).join("") };
}
