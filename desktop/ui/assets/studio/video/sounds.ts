// Edits of added sounds that depend on their file: resizing an edge and sliding a voice-over against
// the picture. A sound never plays past either end of its file.
import type { Ms, Sound } from "../../model/document";
import { MIN_SOUND_MS } from "../../model/document";
import { normaliseSound, soundMinimum, soundSpeed } from "../../model/records";

const clamp = (v: number, min: number, max: number) => Math.min(max, Math.max(min, v));
export const SYNC_LIMIT_MS = 500;

/**
 * Moves one edge of a sound. The start edge stops where the file begins (start − offset ÷ speed):
 * further, the offset would stay at 0 while the start kept moving, and the sound would fall out of
 * step with the picture.
 */
export function resizeSound(sound: Sound, edge: "start" | "end", ms: Ms): Sound {
  const min = soundMinimum(sound);
  const s = soundSpeed(sound);
  const file = sound.sourceDurationMs;
  if (edge === "end") {
    const durationMs = clamp(ms - sound.startMs, min, Math.max(min, (file - sound.offsetMs) / s));
    return durationMs === sound.durationMs ? sound : normaliseSound({ ...sound, durationMs });
  }
  const end = sound.startMs + sound.durationMs;
  const earliest = Math.max(0, sound.startMs - sound.offsetMs / s);
  const startMs = clamp(ms, Math.min(earliest, sound.startMs), end - min);
  const d = startMs - sound.startMs;
  if (d === 0) return sound;
  const offsetMs = clamp(sound.offsetMs + d * s, 0, Math.max(0, file - min * s));
  const durationMs = clamp(sound.durationMs - d, min, Math.max(min, (file - offsetMs) / s));
  return normaliseSound({ ...sound, startMs, offsetMs, durationMs });
}

/** The sync values a voice-over allows, in 10 ms steps, at most half a second either way. */
export function syncRange(sound: Sound): { lowest: number; highest: number; base: Ms } {
  const s = soundSpeed(sound);
  const base = sound.offsetMs + (sound.syncMs ?? 0) * s;
  const highest = Math.max(0, Math.min(SYNC_LIMIT_MS, Math.floor(base / s / 10) * 10));
  const lowest = Math.min(
    0,
    Math.max(-SYNC_LIMIT_MS, Math.ceil((base - sound.sourceDurationMs + MIN_SOUND_MS * s) / s / 10) * 10),
  );
  return { lowest, highest, base };
}

/** Slides a voice-over against the picture; other sounds, and an unchanged value, change nothing. */
export function syncSound(sound: Sound, ms: Ms): Sound {
  if (sound.voiceOver !== true || !Number.isFinite(ms)) return sound;
  const s = soundSpeed(sound);
  const { lowest, highest, base } = syncRange(sound);
  const value = clamp(Math.round(ms / 10) * 10, lowest, highest) || 0;
  if (value === (sound.syncMs ?? 0)) return sound;
  const file = sound.sourceDurationMs;
  const offsetMs = base - value * s;
  const reachedEnd = Math.abs(sound.offsetMs + sound.durationMs * s - file) <= 1;
  const length = reachedEnd
    ? Math.min((file - offsetMs) / s, (file - base) / s)
    : Math.min(sound.durationMs, (file - offsetMs) / s);
  const next: Sound = { ...sound, offsetMs, durationMs: Math.max(MIN_SOUND_MS, length) };
  if (value === 0) delete next.syncMs;
  else next.syncMs = value;
  return next;
}
