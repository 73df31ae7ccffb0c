// Times a person types into the publish form: local wall-clock text read in the program's zone (TZ),
// sent as UTC text without milliseconds. A wall-clock time that a clock change skips names no instant
// at all, so it is refused rather than moved.

const LOCAL = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})$/;

interface Fields {
  year: number;
  month: number;
  day: number;
  hour: number;
  minute: number;
}

function fieldsIn(ms: number, zone: string | undefined): Fields {
  const parts = new Intl.DateTimeFormat("en-US", {
    timeZone: zone,
    hourCycle: "h23",
    year: "numeric",
    month: "2-digit",
    day: "2-digit",
    hour: "2-digit",
    minute: "2-digit",
  }).formatToParts(new Date(ms));
  const get = (type: string) => Number(parts.find((part) => part.type === type)?.value ?? NaN);
  return { year: get("year"), month: get("month"), day: get("day"), hour: get("hour") % 24, minute: get("minute") };
}

const asUtc = (f: Fields) => Date.UTC(f.year, f.month - 1, f.day, f.hour, f.minute);

/**
 * The instant of a local "YYYY-MM-DDTHH:MM" in `zone` (the program's own zone when absent), or null
 * when the text is no calendar time or the clock skips it there.
 */
export function localTimeToMs(text: string, zone?: string): number | null {
  const match = LOCAL.exec(text.trim());
  if (!match) return null;
  const [year, month, day, hour, minute] = match.slice(1).map(Number) as [number, number, number, number, number];
  const wanted: Fields = { year, month, day, hour, minute };
  const guess = asUtc(wanted);
  if (!Number.isFinite(guess) || new Date(guess).getUTCDate() !== day || hour > 23 || minute > 59) return null;
  // The zone's offsets a day either side cover any change near the time: a skipped time reads back
  // under neither, a repeated one under both, and the earlier of the two is taken.
  const offsets = [guess - 86_400_000, guess + 86_400_000].map((near) => asUtc(fieldsIn(near, zone)) - near);
  const fits = offsets.map((offset) => guess - offset).filter((instant) => asUtc(fieldsIn(instant, zone)) === guess);
  return fits.length > 0 ? Math.min(...fits) : null;
}

/** UTC text without milliseconds, as the platforms take it. */
export function utcText(ms: number): string {
  return new Date(Math.floor(ms / 1000) * 1000).toISOString().replace(".000Z", "Z");
}

/** The local "YYYY-MM-DDTHH:MM" of an instant, for prefilling a time field. */
export function msToLocalTime(ms: number, zone?: string): string {
  const f = fieldsIn(ms, zone);
  const two = (n: number) => String(n).padStart(2, "0");
  return `${f.year}-${two(f.month)}-${two(f.day)}T${two(f.hour)}:${two(f.minute)}`;
}

/** A date and time as this person reads them. */
export function formatWhen(ms: number, zone?: string): string {
  return new Intl.DateTimeFormat(undefined, { timeZone: zone, dateStyle: "medium", timeStyle: "short" }).format(
    new Date(ms),
  );
}

/** Sizes in decimal units, as the platforms state their limits. */
export function formatSize(bytes: number): string {
  const units = ["bytes", "KB", "MB", "GB"];
  let value = bytes;
  let unit = 0;
  while (value >= 1000 && unit < units.length - 1) {
    value /= 1000;
    unit += 1;
  }
  if (unit === 0) return `${bytes} bytes`;
  const rounded = Math.round(value * 10) / 10;
  return `${Number.isInteger(rounded) ? rounded.toFixed(0) : rounded.toFixed(1)} ${units[unit]}`;
}
