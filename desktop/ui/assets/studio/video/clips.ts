// The clip edits of the timeline: placing a clip on a lane, trimming an edge, splitting, removing with
// the gap closed and changing a clip's speed, with everything on locked tracks following the edit.
import {
  clipEnd,
  clipSpeed,
  findClip,
  laneName,
  MIN_CLIP_MS,
  sourceLength,
  trackLocked,
  type Clip,
  type Lane,
  type Ms,
  type Sound,
  type VideoDocument,
} from "../../model/document";
import { makeId } from "./ids";
import { normaliseClip, normaliseSound, sortByStart, soundMinimum, soundSpeed } from "../../model/records";

export const MIN_ZOOM_MS = 400;
export const MIN_TEXT_MS = 300;
export const MIN_MARK_MS = 300;
export const MIN_SHADE_SPAN_MS = 500;
export const TOO_SHORT_AT_SPEED = "This clip would be too short to show at this speed";
export const SPEED_CHOICES = [0.25, 0.5, 0.75, 1, 1.25, 1.5, 2, 3, 4] as const;

export const overlaps = (a: { startMs: Ms; durationMs: Ms }, b: { startMs: Ms; durationMs: Ms }) =>
  a.startMs < clipEnd(b) && b.startMs < clipEnd(a);

const byStart = (a: Clip, b: Clip) => a.startMs - b.startMs;

/** A new empty lane, named after the number of lanes it makes. */
export const newLane = (laneCount: number, id: string = makeId("lane")): Lane => ({
  id,
  name: laneName(laneCount),
  clips: [],
});

/**
 * Puts a clip on a lane: when it overlaps a clip there it goes onto a new lane inserted directly
 * below that lane instead. Answers the new lanes and the index of the lane that took the clip.
 */
export function placeClip(lanes: readonly Lane[], laneIndex: number, clip: Clip): { lanes: Lane[]; laneIndex: number } {
  const lane = lanes[laneIndex];
  if (lane.clips.some((other) => other.id !== clip.id && overlaps(other, clip))) {
    const below = { ...newLane(lanes.length), clips: [clip] };
    return { lanes: [...lanes.slice(0, laneIndex), below, ...lanes.slice(laneIndex)], laneIndex };
  }
  const clips = [...lane.clips.filter((c) => c.id !== clip.id), clip].sort(byStart);
  return { lanes: lanes.map((l, at) => (at === laneIndex ? { ...l, clips } : l)), laneIndex };
}

/** The lanes with one clip taken out. */
export const withoutClip = (lanes: readonly Lane[], clipId: string): Lane[] =>
  lanes.map((lane) =>
    lane.clips.some((c) => c.id === clipId) ? { ...lane, clips: lane.clips.filter((c) => c.id !== clipId) } : lane,
  );

/**
 * Trims one edge of a clip to a timeline time. The edge never crosses a neighbour on its lane, the
 * clip keeps 200 ms, and it never reaches past either end of its source. The start edge stops where
 * the source begins (start − offset ÷ speed): pulling it further would pin the offset at 0 while still
 * moving the start, sliding the clip's picture later in time.
 */
export function trimClip(doc: VideoDocument, clipId: string, edge: "start" | "end", ms: Ms): VideoDocument {
  const found = findClip(doc.lanes, clipId);
  if (!found || !Number.isFinite(ms)) return doc;
  const { clip, laneIndex } = found;
  const others = doc.lanes[laneIndex].clips.filter((c) => c.id !== clip.id);
  const left = Math.max(0, ...others.filter((c) => c.startMs < clip.startMs).map(clipEnd));
  const right = Math.min(Infinity, ...others.filter((c) => c.startMs >= clipEnd(clip)).map((c) => c.startMs));
  const R = sourceLength(doc, clip.sourceId);
  const s = clipSpeed(clip);
  let next: Clip;
  if (edge === "end") {
    const most = Math.max(MIN_CLIP_MS, Math.min((R - clip.offsetMs) / s, right - clip.startMs));
    const durationMs = clamp(ms - clip.startMs, MIN_CLIP_MS, most);
    if (durationMs === clip.durationMs) return doc;
    next = { ...clip, durationMs };
  } else {
    const earliest = Math.max(left, clip.startMs - clip.offsetMs / s);
    const startMs = clamp(ms, Math.min(earliest, clip.startMs), clip.startMs + clip.durationMs - MIN_CLIP_MS);
    const d = startMs - clip.startMs;
    if (d === 0) return doc;
    const offsetMs = clamp(clip.offsetMs + d * s, 0, Math.max(0, R - MIN_CLIP_MS * s));
    const durationMs = clamp(clip.durationMs - d, MIN_CLIP_MS, Math.max(MIN_CLIP_MS, (R - offsetMs) / s));
    next = { ...clip, startMs, offsetMs, durationMs };
  }
  next = normaliseClip(next);
  const placed = placeClip(withoutClip(doc.lanes, clip.id), laneIndex, next);
  return { ...doc, lanes: placed.lanes };
}

const clamp = (v: number, min: number, max: number) => Math.min(max, Math.max(min, v));

/** Source time of timeline time t inside a clip. */
const sourceAt = (clip: { startMs: Ms; offsetMs: Ms; speed?: number }, t: Ms) =>
  clip.offsetMs + (t - clip.startMs) * clipSpeed(clip);

/** Splits a sound at t into two normalised halves, or null when either half would be too short. */
export function splitSound(sound: Sound, t: Ms, newId: string = makeId("audio")): [Sound, Sound] | null {
  const min = soundMinimum(sound);
  const end = sound.startMs + sound.durationMs;
  if (!(t - sound.startMs >= min && end - t >= min)) return null;
  const s = soundSpeed(sound);
  const leftHalf = normaliseSound({ ...sound, durationMs: t - sound.startMs, fadeOutMs: 0 });
  const rightHalf: Sound = {
    ...sound,
    id: newId,
    startMs: t,
    offsetMs: sound.offsetMs + (t - sound.startMs) * s,
    durationMs: end - t,
    fadeInMs: 0,
  };
  if (!sound.generatedSound) rightHalf.fileId = sound.fileId ?? sound.id;
  return [leftHalf, normaliseSound(rightHalf)];
}

/**
 * Splits a clip at t (at least 200 ms from either end): the left portion keeps the id, the right one gets a new id and
 * is selected. With the audio track locked, the sounds t cuts are split with it.
 */
export function splitClip(doc: VideoDocument, clipId: string, t: Ms, newId: string = makeId("clip")): VideoDocument {
  const found = findClip(doc.lanes, clipId);
  if (!found || !Number.isFinite(t)) return doc;
  const { clip, laneIndex } = found;
  // Both portions keep a clip's 200 ms: a shorter right portion would be stretched past the split clip's
  // end, over its neighbour and past the end of its source.
  if (t - clip.startMs < MIN_CLIP_MS || clipEnd(clip) - t < MIN_CLIP_MS) return doc;
  const leftLength = t - clip.startMs;
  const leftPortion = normaliseClip({
    ...clip,
    durationMs: leftLength,
    fadeInMs: Math.min(clip.fadeInMs, leftLength),
    fadeOutMs: 0,
    ...(clip.stage ? { stage: structuredClone(clip.stage) } : {}),
  });
  const rightLength = clipEnd(clip) - t;
  const rightPortion = normaliseClip({
    ...clip,
    id: newId,
    startMs: t,
    offsetMs: sourceAt(clip, t),
    durationMs: rightLength,
    fadeInMs: 0,
    fadeOutMs: Math.min(clip.fadeOutMs, rightLength),
    ...(clip.stage ? { stage: structuredClone(clip.stage) } : {}),
  });
  const lanes = doc.lanes.map((lane, at) =>
    at === laneIndex
      ? {
          ...lane,
          clips: lane.clips.flatMap((c) => (c.id === clip.id ? [leftPortion, rightPortion] : [c])).sort(byStart),
        }
      : lane,
  );
  let audioClips = doc.audioClips;
  if (trackLocked(doc, "audio")) {
    audioClips = doc.audioClips.flatMap((sound) => {
      if (!(t > sound.startMs && t < sound.startMs + sound.durationMs)) return [sound];
      return splitSound(sound, t) ?? [sound];
    });
  }
  return {
    ...doc,
    lanes,
    audioClips,
    selectedZoomId: null,
    selectedOverlayId: null,
    selectedAnnotationId: null,
    selectedShadeId: null,
    selectedAudioId: null,
    selectedTransitionId: null,
    selectedWatermark: false,
    editingZoomId: null,
    selectedClipId: newId,
  };
}

// ---- edits that move everything after them ----

/** A time map of the timeline: t before an edit stays, t after it moves. */
export type TimeMap = (t: Ms) => Ms;

export const rippleMap =
  (a: Ms, b: Ms): TimeMap =>
  (t) =>
    t <= a ? t : t >= b ? t - (b - a) : a;

export const speedMap =
  (a: Ms, b: Ms, k: number): TimeMap =>
  (t) =>
    t <= a ? t : t < b ? a + (t - a) / k : t - (b - a) + (b - a) / k;

type Spanned = { startMs: Ms; endMs: Ms };

/** Items with a start and an end mapped through the map, those left shorter than `min` dropped. */
function mapSpans<T extends Spanned>(items: readonly T[], map: TimeMap, min: Ms, extra?: (item: T) => T): T[] {
  let changed = false;
  const out = items.flatMap((item) => {
    const startMs = map(item.startMs);
    const endMs = map(item.endMs);
    if (endMs - startMs < min) {
      changed = true;
      return [];
    }
    if (startMs === item.startMs && endMs === item.endMs) return [item];
    changed = true;
    const moved = { ...item, startMs, endMs };
    return [extra ? extra(moved) : moved];
  });
  return changed ? out : (items as T[]);
}

/** Zooms, texts, marks and shades on locked tracks follow a time map. */
function mapItems(doc: VideoDocument, map: TimeMap): Partial<VideoDocument> {
  const out: Partial<VideoDocument> = {};
  if (trackLocked(doc, "zoom")) {
    const zooms = doc.zooms.flatMap((z) => {
      const moved = {
        ...z,
        startMs: map(z.startMs),
        holdMs: map(z.holdMs),
        releaseMs: map(z.releaseMs),
        endMs: map(z.endMs),
      };
      return moved.endMs - moved.startMs < MIN_ZOOM_MS ? [] : [moved];
    });
    out.zooms = sortByStart(zooms);
  }
  if (trackLocked(doc, "text")) out.overlays = mapSpans(doc.overlays, map, MIN_TEXT_MS);
  if (trackLocked(doc, "marks"))
    out.annotations = mapSpans(doc.annotations as ((typeof doc.annotations)[number] & Spanned)[], map, MIN_MARK_MS);
  // Shades keep whole milliseconds, so a mapped shade cannot fall a rounding error short of 500 ms.
  if (trackLocked(doc, "shade"))
    out.shades = sortByStart(mapSpans(doc.shades, (t) => Math.round(map(t)), MIN_SHADE_SPAN_MS));
  return out;
}

/** A portion of a clip: the part of its timeline span from `from` to `to`, moved to start at `at`. */
function portion(clip: Clip, from: Ms, to: Ms, at: Ms, id: string): Clip {
  return {
    ...clip,
    id,
    startMs: at,
    offsetMs: sourceAt(clip, from),
    durationMs: to - from,
    fadeInMs: from === clip.startMs ? clip.fadeInMs : 0,
    fadeOutMs: to === clipEnd(clip) ? clip.fadeOutMs : 0,
  };
}

/** Removes a clip and closes its gap on its own lane and every locked lane and track. */
export function rippleDelete(doc: VideoDocument, clipId: string): VideoDocument {
  const found = findClip(doc.lanes, clipId);
  if (!found) return doc;
  const { clip, laneIndex } = found;
  const a = clip.startMs;
  const b = clipEnd(clip);
  const gap = b - a;
  const lanes = doc.lanes.map((lane, at) => {
    const clips = lane.clips.filter((c) => c.id !== clip.id);
    if (at !== laneIndex && !trackLocked(doc, lane.id)) return lane;
    const mapped = clips.flatMap((c): Clip[] => {
      const end = clipEnd(c);
      if (end <= a) return [c];
      if (c.startMs >= b) return [{ ...c, startMs: c.startMs - gap }];
      const portions: Clip[] = [];
      if (c.startMs < a) portions.push(portion(c, c.startMs, a, c.startMs, c.id));
      if (end > b) portions.push(portion(c, b, end, a, c.startMs < a ? makeId("clip") : c.id));
      return portions.filter((p) => p.durationMs >= MIN_CLIP_MS).map(normaliseClip);
    });
    return { ...lane, clips: mapped.sort(byStart) };
  });
  const map = rippleMap(a, b);
  const audioClips = trackLocked(doc, "audio") ? cutSounds(doc.audioClips, a, b) : doc.audioClips;
  const selectedTransition = doc.selectedTransitionId?.startsWith(`${clip.id}:`) ? null : doc.selectedTransitionId;
  return {
    ...doc,
    lanes,
    ...mapItems(doc, map),
    audioClips,
    selectedClipId: doc.selectedClipId === clip.id ? null : doc.selectedClipId,
    selectedTransitionId: selectedTransition,
  };
}

/** Sounds with the span a..b cut out like clips: the part after b moves to a, short parts dropped. */
function cutSounds(sounds: readonly Sound[], a: Ms, b: Ms): Sound[] {
  const gap = b - a;
  return sounds.flatMap((sound): Sound[] => {
    const start = sound.startMs;
    const end = start + sound.durationMs;
    const min = soundMinimum(sound);
    if (end <= a) return [sound];
    if (start >= b) return [{ ...sound, startMs: start - gap }];
    const portions: Sound[] = [];
    if (start < a) portions.push({ ...sound, durationMs: a - start, fadeOutMs: 0 });
    if (end > b) {
      const s = soundSpeed(sound);
      const after: Sound = {
        ...sound,
        id: start < a ? makeId("audio") : sound.id,
        startMs: a,
        offsetMs: sound.offsetMs + (b - start) * s,
        durationMs: end - b,
        fadeInMs: start < a ? 0 : sound.fadeInMs,
      };
      if (start < a && !sound.generatedSound) after.fileId = sound.fileId ?? sound.id;
      portions.push(after);
    }
    return portions.filter((p) => p.durationMs >= min).map(normaliseSound);
  });
}

export type SpeedResult = { doc: VideoDocument; refused?: string };

/**
 * Changes the speed of clips, one at a time in start order. Each clip's span shrinks or grows by the
 * ratio of the speeds, and everything after it on its lane and on every locked lane and track moves
 * by the same time map. A clip that would last under 200 ms is left alone and the refusal is named.
 */
export function setClipSpeed(doc: VideoDocument, clipIds: readonly string[], speed: number): SpeedResult {
  if (!Number.isFinite(speed)) return { doc };
  const s1 = clamp(speed, 0.25, 4);
  const order = clipIds
    .map((id) => findClip(doc.lanes, id))
    .filter((f) => f !== null)
    .sort((x, y) => x.clip.startMs - y.clip.startMs)
    .map((f) => f.clip.id);
  let current = doc;
  let refused: string | undefined;
  for (const id of order) {
    const found = findClip(current.lanes, id);
    if (!found) continue;
    const { clip, laneIndex } = found;
    const s0 = clipSpeed(clip);
    const k = s1 / s0;
    if (k === 1) continue;
    if ((clip.durationMs * s0) / s1 < MIN_CLIP_MS) {
      refused = TOO_SHORT_AT_SPEED;
      continue;
    }
    current = applySpeed(current, clip, laneIndex, k);
  }
  return refused ? { doc: current, refused } : { doc: current };
}

function applySpeed(doc: VideoDocument, clip: Clip, laneIndex: number, k: number): VideoDocument {
  const a = clip.startMs;
  const b = clipEnd(clip);
  const map = speedMap(a, b, k);
  const lanes = doc.lanes.map((lane, at) => {
    if (at !== laneIndex && !trackLocked(doc, lane.id)) return lane;
    const clips = lane.clips.flatMap((c): Clip[] => {
      const end = clipEnd(c);
      if (end <= a) return [c];
      if (c.startMs >= b) return [{ ...c, startMs: map(c.startMs) }];
      const portions: Clip[] = [];
      let id = c.id;
      const take = () => {
        const used = id;
        id = makeId("clip");
        return used;
      };
      if (c.startMs < a) portions.push(portion(c, c.startMs, a, c.startMs, take()));
      const from = Math.max(a, c.startMs);
      const to = Math.min(b, end);
      const inner = portion(c, from, to, map(from), take());
      inner.speed = clamp(clipSpeed(c) * k, 0.25, 4);
      // Where the speed is held at 0.25 or 4 the portion plays its own source part no longer than it
      // had: at the slowest speed it ends early (a short gap) instead of running on past that part.
      inner.durationMs = Math.min((to - from) / k, ((to - from) * clipSpeed(c)) / inner.speed);
      if (inner.speed === 1) delete inner.speed;
      portions.push(inner);
      if (end > b) portions.push(portion(c, b, end, map(b), take()));
      return portions.filter((p) => p.durationMs >= MIN_CLIP_MS - 1e-9).map(normaliseClip);
    });
    return { ...lane, clips: clips.sort(byStart) };
  });
  const audioClips = trackLocked(doc, "audio")
    ? doc.audioClips.flatMap((sound) => {
        const startMs = map(sound.startMs);
        return startMs === sound.startMs ? [sound] : [{ ...sound, startMs }];
      })
    : doc.audioClips;
  return { ...doc, lanes, ...mapItems(doc, map), audioClips };
}

/** The next lower (−1) or higher (+1) speed choice, counted from the choice nearest the speed. */
export function stepSpeed(speed: number, direction: -1 | 1): number {
  let nearest = 0;
  for (const [at, choice] of SPEED_CHOICES.entries()) {
    if (Math.abs(choice - speed) < Math.abs(SPEED_CHOICES[nearest] - speed)) nearest = at;
  }
  return SPEED_CHOICES[clamp(nearest + direction, 0, SPEED_CHOICES.length - 1)];
}

/** "1.5×", "0.25×": the number with up to two decimals. */
export const speedLabel = (speed: number) => `${Number(speed.toFixed(2))}×`;
