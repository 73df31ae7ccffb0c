// Playback planning for the two-slot preview: which clip (and where in its source) plays at a project
// time, when the other slot should be loaded ahead of a cut, how the project clock is read back from a
// slot, where playback goes at a clip's end, and what the in and out points do to a play request.
// Pure: the player shell owns the video elements and asks these functions what to do with them.
import {
  clipAt,
  clipEnd,
  clipSpeed,
  clipsJoined,
  COLOR_SOURCE_ID,
  timelineEnd,
  type Clip,
  type ClipAt,
  type Ms,
  type VideoDocument,
} from "../../model/document";

export const PRELOAD_LEAD_MS = 1000;
export const DRIFT_PLAYING_S = 0.25;
export const DRIFT_SEEKING_S = 0.05;
export const EARLY_SNAP_MS = 100;
export const SEEK_WAIT_MS = 3000;
export const SEEK_DONE_WITHIN_MS = 250;
export const BEFORE_IN_JUMP_MS = 100;
export const GAP_TITLE = "No clip at this moment";
export const GAP_NOTE = "Gap — this exports as black";
export const PROJECT_SPEED_NOTE =
  "Everything plays as recorded. Nothing on the timeline moves when this changes — the exported file is the timeline at this speed.";

export const projectSpeed = (doc: Pick<VideoDocument, "speed">) =>
  typeof doc.speed === "number" && Number.isFinite(doc.speed) ? Math.min(4, Math.max(0.25, doc.speed)) : 1;

/** Source ms of timeline time t inside a clip. */
export const sourceTimeOf = (clip: Clip, t: Ms) => clip.offsetMs + (t - clip.startMs) * clipSpeed(clip);
/** Timeline ms of source time u of a clip. */
export const timelineTimeOf = (clip: Clip, u: Ms) => clip.startMs + (u - clip.offsetMs) / clipSpeed(clip);

/** The element's rate for a clip: project speed times clip speed (pitch is kept by the player). */
export const effectiveRate = (doc: Pick<VideoDocument, "speed">, clip: Clip) => projectSpeed(doc) * clipSpeed(clip);

export const isMediaClip = (clip: Clip) => clip.sourceId !== COLOR_SOURCE_ID;

export type Frame =
  | { kind: "gap"; t: Ms; title: string; note: string }
  | {
      kind: "clip";
      t: Ms;
      clip: Clip;
      laneIndex: number;
      /** Where the source is at t, in source ms. */
      sourceMs: Ms;
      rate: number;
      /** Colour clips have no media: their time runs from a clock. */
      media: boolean;
    };

/** What the stage shows at project time t. */
export function frameAt(doc: Pick<VideoDocument, "lanes" | "speed">, t: Ms): Frame {
  const at = clipAt(doc.lanes, t);
  if (!at) return { kind: "gap", t, title: GAP_TITLE, note: GAP_NOTE };
  return {
    kind: "clip",
    t,
    clip: at.clip,
    laneIndex: at.laneIndex,
    sourceMs: sourceTimeOf(at.clip, t),
    rate: effectiveRate(doc, at.clip),
    media: isMediaClip(at.clip),
  };
}

/** The clip shown where a clip ends (the highest lane first). */
const clipStartingAt = (doc: Pick<VideoDocument, "lanes">, t: Ms): ClipAt | null => clipAt(doc.lanes, t);

/**
 * Where playing goes when the current clip ends: on into a joined clip (no slot switch), else the
 * clip shown at that time, else the next clip start (gaps are skipped in the preview), else stop.
 */
export type Continuation =
  { kind: "joined"; at: ClipAt; t: Ms } | { kind: "switch"; at: ClipAt; t: Ms } | { kind: "stop"; t: Ms };

export function continueAfter(doc: Pick<VideoDocument, "lanes" | "durationMs">, clip: Clip): Continuation {
  const end = clipEnd(clip);
  const there = clipStartingAt(doc, end);
  if (there) {
    if (there.clip.id !== clip.id && clipsJoined(clip, there.clip)) return { kind: "joined", at: there, t: end };
    return { kind: "switch", at: there, t: end };
  }
  let best: ClipAt | null = null;
  for (const [laneIndex, lane] of doc.lanes.entries()) {
    for (const c of lane.clips) {
      if (c.startMs >= end && (best === null || c.startMs < best.clip.startMs)) best = { clip: c, laneIndex };
    }
  }
  if (best) return { kind: "switch", at: clipAt(doc.lanes, best.clip.startMs) ?? best, t: best.clip.startMs };
  return { kind: "stop", t: Math.min(end, timelineEnd(doc)) };
}

/**
 * Whether the idle slot should be loaded with the next clip now: the playhead is within a second of
 * effective playing time of the clip's end and the next clip is not joined to this one.
 */
export function preloadTarget(doc: Pick<VideoDocument, "lanes" | "durationMs" | "speed">, t: Ms): ClipAt | null {
  const here = clipAt(doc.lanes, t);
  if (!here) return null;
  const rate = effectiveRate(doc, here.clip);
  // The picture also changes where a clip of a higher lane begins inside this one.
  let cover: ClipAt | null = null;
  for (let laneIndex = here.laneIndex + 1; laneIndex < doc.lanes.length; laneIndex++) {
    for (const clip of doc.lanes[laneIndex].clips) {
      if (clip.startMs > t && clip.startMs < clipEnd(here.clip) && (!cover || clip.startMs < cover.clip.startMs))
        cover = { clip, laneIndex };
    }
  }
  const changeAt = cover ? cover.clip.startMs : clipEnd(here.clip);
  if (changeAt - t > PRELOAD_LEAD_MS * rate) return null;
  if (cover) {
    const shown = clipAt(doc.lanes, changeAt);
    return shown && isMediaClip(shown.clip) && !clipsJoined(here.clip, shown.clip) ? shown : null;
  }
  const next = continueAfter(doc, here.clip);
  if (next.kind !== "switch" || !isMediaClip(next.at.clip)) return null;
  return next.at;
}

/** Project time read from a slot: clip start + (slot time − offset) / speed, snapped when barely early. */
export function projectTimeFromSlot(clip: Clip, slotSeconds: number): Ms {
  const t = clip.startMs + (slotSeconds * 1000 - clip.offsetMs) / clipSpeed(clip);
  return t < clip.startMs && clip.startMs - t <= EARLY_SNAP_MS ? clip.startMs : t;
}

/** A slot is sought again only when it is off by more than 0.25 s (0.05 s for a seek asked for). */
export function needsSeek(slotSeconds: number, wantedSeconds: number, explicit: boolean): boolean {
  return Math.abs(slotSeconds - wantedSeconds) > (explicit ? DRIFT_SEEKING_S : DRIFT_PLAYING_S);
}

/** A seek counts as done once the slot is within 250 ms of the wanted source time. */
export const seekSettled = (slotSeconds: number, wantedSourceMs: Ms) =>
  Math.abs(slotSeconds * 1000 - wantedSourceMs) <= SEEK_DONE_WITHIN_MS;

/** Where pressing play starts: at or after the out point, or well before the in point, the in point. */
export function playFrom(doc: Pick<VideoDocument, "trimStartMs" | "trimEndMs">, playhead: Ms): Ms {
  if (playhead >= doc.trimEndMs) return doc.trimStartMs;
  if (playhead < doc.trimStartMs - BEFORE_IN_JUMP_MS) return doc.trimStartMs;
  return playhead;
}

/** Reaching the out point stops playback and puts the playhead back at the in point. */
export function outPointReached(doc: Pick<VideoDocument, "trimStartMs" | "trimEndMs">, t: Ms): Ms | null {
  return t >= doc.trimEndMs ? doc.trimStartMs : null;
}

/**
 * The clock of a colour clip: project time after `elapsedMs` of wall time. The clip's own source runs
 * at the effective rate, which on the timeline is the project speed: a 2× clip is half as long.
 */
export const clockAdvance = (doc: Pick<VideoDocument, "speed">, clip: Clip, from: Ms, elapsedMs: Ms) =>
  Math.min(clipEnd(clip), from + elapsedMs * projectSpeed(doc));

/** How far (in wall-clock ms) a playing slot may fall behind the project clock before the clock leads. */
export const SLOT_LAG_LIMIT_MS = 500;
/** How long (wall-clock ms) a slot may take to start moving before the clock starts without it. */
export const SLOT_START_LIMIT_MS = 1000;

/**
 * Where the project clock was last known to be right: a project time and the wall-clock moment of it.
 * `leading` once the slot has fallen too far behind: from then on the wall clock gives the time and the
 * slot is sought along, until the anchor is set again (a seek, a cut, a new play).
 */
export interface ClockAnchor {
  t: Ms;
  wall: number;
  leading: boolean;
}

export interface ClockReading {
  t: Ms;
  anchor: ClockAnchor | null;
  /** The slot should be brought to `t` (when it is not seeking already). */
  seekSlot: boolean;
}

/**
 * The project time on a frame of playing. The slot's own position is used while it keeps up, so the
 * picture and the playhead agree frame for frame. An element that cannot play at the rate asked (at
 * 4 × 4 this web view's decoder falls far behind) would hold the project clock back with it: once it is
 * more than half a second of wall time behind, the wall clock at the project speed leads, and the slot
 * is sought along. `slotT` is null while the slot is seeking or loading; the time then stands still
 * until the slot has moved once (or for at most a second from `waitingSince`, after which the clock
 * starts on its own), and runs on through later seeks.
 */
export function readClock(
  anchor: ClockAnchor | null,
  now: number,
  slotT: Ms | null,
  previousT: Ms,
  speed: number,
  waitingSince: number = now,
): ClockReading {
  if (anchor === null) {
    if (slotT === null || !(slotT > previousT)) {
      if (now - waitingSince < SLOT_START_LIMIT_MS) return { t: previousT, anchor: null, seekSlot: false };
      return { t: previousT, anchor: { t: previousT, wall: now, leading: true }, seekSlot: true };
    }
    return { t: slotT, anchor: { t: slotT, wall: now, leading: false }, seekSlot: false };
  }
  const expected = anchor.t + Math.max(0, now - anchor.wall) * speed;
  if (slotT === null) return { t: anchor.leading ? Math.max(previousT, expected) : previousT, anchor, seekSlot: false };
  if (!anchor.leading && slotT >= expected) {
    return { t: Math.max(previousT, slotT), anchor: { t: slotT, wall: now, leading: false }, seekSlot: false };
  }
  if (!anchor.leading && expected - slotT <= SLOT_LAG_LIMIT_MS * speed) {
    return { t: Math.max(previousT, slotT), anchor, seekSlot: false };
  }
  const t = Math.max(previousT, expected);
  return { t, anchor: anchor.leading ? anchor : { ...anchor, leading: true }, seekSlot: true };
}

/**
 * One step of playing: given the project time now, what happens next. The shell calls it every
 * animation frame with the time it read from the active slot or the colour clock.
 */
export type Step =
  | { kind: "play"; t: Ms }
  | { kind: "stop"; t: Ms }
  | { kind: "joined"; t: Ms; at: ClipAt }
  | { kind: "switch"; t: Ms; at: ClipAt };

export function playStep(doc: VideoDocument, current: Clip | null, t: Ms): Step {
  const back = outPointReached(doc, t);
  if (back !== null) return { kind: "stop", t: back };
  if (current === null || t < clipEnd(current)) {
    // A clip of a higher lane may begin inside the one playing: the picture goes over to it there.
    const here = clipAt(doc.lanes, t);
    if (current !== null && here?.clip.id === current.id) return { kind: "play", t };
    if (here) {
      const joined = current !== null && clipsJoined(current, here.clip);
      return { kind: joined ? "joined" : "switch", t, at: here };
    }
    const ahead = continueAfter(doc, { ...SENTINEL, startMs: t, durationMs: 0 });
    return ahead.kind === "stop" ? { kind: "stop", t: ahead.t } : { kind: "switch", t: ahead.t, at: ahead.at };
  }
  const next = continueAfter(doc, current);
  if (next.kind === "stop") return { kind: "stop", t: next.t };
  const stopAt = outPointReached(doc, next.t);
  if (stopAt !== null) return { kind: "stop", t: stopAt };
  return next;
}

const SENTINEL: Clip = {
  id: "",
  sourceId: "",
  startMs: 0,
  offsetMs: 0,
  durationMs: 0,
  muted: false,
  fadeInMs: 0,
  fadeOutMs: 0,
  transitionIn: "fade",
  transitionOut: "fade",
};
