// The stored form of a recording's project, reading it back over a new document (older forms
// converted, wrong values replaced field by field), the stored history, and whether a save changes the
// project (a new black-bar measurement or reordered keys do not).
import { readLook } from "../picture/look";
import { normaliseMarks } from "./marks";
import { clamp, finite, isObject } from "../picture/values";
import {
  COLOR_SOURCE,
  COLOR_SOURCE_ID,
  clipEnd,
  defaultLane,
  defaultVideoLook,
  laneName,
  MIN_CLIP_MS,
  newDocument,
  type Clip,
  type Lane,
  type Source,
  type VideoDocument,
} from "./document";
import {
  barsAreZero,
  normaliseShades,
  normaliseStage,
  readBars,
  readCaptions,
  readClickIndicators,
  readClip,
  readInputSounds,
  readOverlay,
  readPointer,
  readSound,
  readWebcam,
  readZoomFeel,
  readZooms,
  voiceLevel,
} from "./records";

export const STORED_FIELDS = [
  "sources",
  "lanes",
  "style",
  "styleEnabled",
  "clickIndicators",
  "cursor",
  "zoomFeel",
  "webcam",
  "webcamSyncMs",
  "stage",
  "audioClips",
  "recordingVolume",
  "inputSounds",
  "eventSoundsGenerated",
  "recordingMuted",
  "voiceLevel",
  "speed",
  "lockedTracks",
  "trimStartMs",
  "trimEndMs",
  "zooms",
  "zoomEnabled",
  "letterbox",
  "letterboxEnabled",
  "letterboxMeasured",
  "overlays",
  "annotations",
  "shades",
  "zoomsGenerated",
  "marksGenerated",
  "captions",
] as const satisfies readonly (keyof VideoDocument)[];

export type StoredForm = Record<string, unknown> & { clipLevels: "own" };
export interface StoredHistory {
  past: StoredForm[];
  future: StoredForm[];
}

/** Exactly the stored fields of the document (absent ones left out) and `clipLevels` "own". */
export function storedForm(doc: VideoDocument): StoredForm {
  const out: Record<string, unknown> = {};
  for (const field of STORED_FIELDS) if (doc[field] !== undefined) out[field] = doc[field];
  out.clipLevels = "own";
  return out as StoredForm;
}

export const storedHistory = (history: { past: VideoDocument[]; future: VideoDocument[] }): StoredHistory => ({
  past: history.past.map(storedForm),
  future: history.future.map(storedForm),
});

// ---- reading ----

const bool = (value: unknown, fallback: boolean) => (typeof value === "boolean" ? value : fallback);

function readSources(value: unknown): Record<string, Source> {
  if (!isObject(value)) return {};
  const out: Record<string, Source> = {};
  for (const [id, raw] of Object.entries(value)) {
    if (!isObject(raw)) continue;
    const kind = raw.kind === "recording" || raw.kind === "import" || raw.kind === "color" ? raw.kind : null;
    if (!kind) continue;
    out[id] = {
      id,
      kind,
      name:
        typeof raw.name === "string"
          ? raw.name
          : kind === "color"
            ? "Colour"
            : kind === "recording"
              ? "Recording"
              : "Video",
      durationMs: finite(raw.durationMs) ? Math.max(0, raw.durationMs) : 0,
      width: finite(raw.width) ? raw.width : 0,
      height: finite(raw.height) ? raw.height : 0,
    };
  }
  return out;
}

/** Clip volumes of a form saved before clips kept their own level: folded with the recording's level. */
function convertVolume(raw: Record<string, unknown>, recordingId: string, r: number): Record<string, unknown> {
  const copy = { ...raw };
  const v = raw.volume;
  if (!finite(v) || v === 1) delete copy.volume;
  else copy.volume = clamp(raw.sourceId === recordingId ? v * r : v, 0, 3);
  return copy;
}

/**
 * A clip id found in several lanes stays in one: a copy that is not the whole recording wins (the
 * person's cut), ties going to the higher lane. Then clips that overlap the next on their lane are
 * shortened to end where it starts.
 */
function settleLanes(lanes: Lane[]): Lane[] {
  const copies = new Map<string, { laneIndex: number; clip: Clip }[]>();
  lanes.forEach((lane, laneIndex) =>
    lane.clips.forEach((clip) => copies.set(clip.id, [...(copies.get(clip.id) ?? []), { laneIndex, clip }])),
  );
  const keep = new Map<string, number>();
  for (const [id, list] of copies) {
    if (list.length === 1) continue;
    const longest = Math.max(...list.map((c) => c.clip.durationMs));
    const whole = (c: Clip) => c.startMs === 0 && c.offsetMs === 0 && c.durationMs === longest;
    const cut = list.filter((c) => !whole(c.clip));
    const pool = cut.length > 0 ? cut : list;
    keep.set(id, Math.max(...pool.map((c) => c.laneIndex)));
  }
  return lanes.map((lane, laneIndex) => {
    const seen = new Set<string>();
    const clips = lane.clips
      .filter((c) => (keep.has(c.id) ? keep.get(c.id) === laneIndex : true))
      .filter((c) => (seen.has(c.id) ? false : (seen.add(c.id), true)))
      .sort((a, b) => a.startMs - b.startMs);
    const settled = clips.map((clip, at) => {
      const next = clips[at + 1];
      if (!next || clipEnd(clip) <= next.startMs) return clip;
      const durationMs = Math.max(MIN_CLIP_MS, next.startMs - clip.startMs);
      return durationMs === clip.durationMs
        ? clip
        : {
            ...clip,
            durationMs,
            fadeOutMs: Math.min(clip.fadeOutMs, durationMs / 2),
            fadeInMs: Math.min(clip.fadeInMs, durationMs / 2),
          };
    });
    return { ...lane, clips: settled };
  });
}

function readLanes(value: unknown, recordingId: string, convert: boolean, r: number): Lane[] | null {
  if (!Array.isArray(value)) return null;
  const lanes: Lane[] = [];
  for (const raw of value as unknown[]) {
    if (!isObject(raw) || typeof raw.id !== "string" || raw.id === "") continue;
    const clips = (Array.isArray(raw.clips) ? (raw.clips as unknown[]) : []).flatMap((c) => {
      if (!isObject(c)) return [];
      return readClip(convert ? convertVolume(c, recordingId, r) : c) ?? [];
    });
    lanes.push({ id: raw.id, name: typeof raw.name === "string" ? raw.name : laneName(lanes.length), clips });
  }
  return lanes.length > 0 ? settleLanes(lanes) : [defaultLane()];
}

function readLocks(value: unknown): Record<string, boolean> {
  if (!isObject(value)) return {};
  return Object.fromEntries(Object.entries(value).filter(([, v]) => typeof v === "boolean")) as Record<string, boolean>;
}

const list = <T>(value: unknown, read: (v: unknown) => T | null): T[] | null =>
  Array.isArray(value) ? (value as unknown[]).flatMap((v) => read(v) ?? []) : null;

/** Reads a stored form over a new document for the recording; missing or wrong fields keep its defaults. */
export function loadStored(
  stored: unknown,
  recordingId: string,
  base: VideoDocument = newDocument(recordingId),
): VideoDocument {
  if (!isObject(stored)) return base;
  const doc: VideoDocument = { ...base };
  const s = stored;
  if (isObject(s.sources)) doc.sources = readSources(s.sources);
  const own = s.clipLevels === "own";
  const r = finite(s.recordingVolume) ? clamp(s.recordingVolume, 0, 1) : 1;
  const lanes = readLanes(s.lanes, recordingId, !own, r);
  if (lanes) doc.lanes = lanes;
  for (const name of ["styleEnabled", "zoomEnabled", "letterboxEnabled", "zoomsGenerated", "marksGenerated"] as const) {
    doc[name] = bool(s[name], base[name]);
  }
  if (finite(s.trimStartMs)) doc.trimStartMs = Math.max(0, s.trimStartMs);
  if (finite(s.trimEndMs)) doc.trimEndMs = Math.max(0, s.trimEndMs);
  if (finite(s.speed)) doc.speed = clamp(s.speed, 0.25, 4);
  if (isObject(s.lockedTracks)) doc.lockedTracks = readLocks(s.lockedTracks);
  if (s.letterbox !== undefined) doc.letterbox = readBars(s.letterbox);
  doc.letterboxMeasured = bool(s.letterboxMeasured, !barsAreZero(doc.letterbox));
  doc.zooms = readZooms(s.zooms) ?? base.zooms;
  doc.overlays = list(s.overlays, readOverlay) ?? base.overlays;
  if (Array.isArray(s.annotations)) doc.annotations = normaliseMarks(s.annotations, true);
  if (Array.isArray(s.shades)) doc.shades = normaliseShades(s.shades);
  doc.audioClips = list(s.audioClips, readSound) ?? base.audioClips;
  if (s.captions !== undefined) doc.captions = readCaptions(s.captions);
  if (s.webcam !== undefined) doc.webcam = readWebcam(s.webcam, base.webcam);
  if (finite(s.webcamSyncMs)) doc.webcamSyncMs = clamp(Math.round(s.webcamSyncMs), -2000, 2000);
  if (finite(s.recordingVolume)) doc.recordingVolume = clamp(s.recordingVolume, 0, 3);
  doc.recordingMuted = s.recordingMuted === true;
  if (s.voiceLevel !== undefined) doc.voiceLevel = voiceLevel(s.voiceLevel);
  if (s.zoomFeel !== undefined) doc.zoomFeel = readZoomFeel(s.zoomFeel, base.zoomFeel);
  if (s.cursor !== undefined) doc.cursor = readPointer(s.cursor, base.cursor);
  if (s.clickIndicators !== undefined)
    doc.clickIndicators = readClickIndicators(s.clickIndicators, base.clickIndicators);
  if (s.inputSounds !== undefined) doc.inputSounds = readInputSounds(s.inputSounds, base.inputSounds);
  doc.eventSoundsGenerated = s.eventSoundsGenerated === true;
  doc.legacyEventSounds = isObject(s.inputSounds) && s.eventSoundsGenerated !== true;
  if (s.style !== undefined) {
    const style = readLook(s.style, defaultVideoLook());
    delete style.shade;
    doc.style = style;
  }
  const stage = normaliseStage(s.stage);
  if (stage) doc.stage = stage;
  else delete doc.stage;
  const usesColour = doc.lanes.some((l) => l.clips.some((c) => c.sourceId === COLOR_SOURCE_ID));
  if (usesColour) doc.sources = { ...doc.sources, [COLOR_SOURCE_ID]: { ...COLOR_SOURCE } };
  return doc;
}

/** A stored history read back, each step over a new document for the recording. */
export function loadHistory(stored: unknown, recordingId: string): { past: VideoDocument[]; future: VideoDocument[] } {
  const raw = isObject(stored) ? stored : {};
  const read = (value: unknown) =>
    Array.isArray(value) ? (value as unknown[]).filter(isObject).map((s) => loadStored(s, recordingId)) : [];
  return { past: read(raw.past), future: read(raw.future) };
}

// ---- change detection ----

/** JSON with the keys of every object sorted, so key order never counts as a change. */
export function canonicalJson(value: unknown): string {
  return JSON.stringify(value, (_key, v: unknown) =>
    isObject(v)
      ? Object.fromEntries(
          Object.keys(v)
            .sort()
            .map((k) => [k, v[k]]),
        )
      : v,
  );
}

/** The stored edits less what measuring and probing the recording rewrite on every opening. */
function comparable(edits: unknown, recordingId: string): unknown {
  if (!isObject(edits)) return edits;
  const copy: Record<string, unknown> = { ...edits };
  delete copy.letterbox;
  delete copy.letterboxMeasured;
  if (isObject(copy.sources) && isObject(copy.sources[recordingId])) {
    const source = { ...copy.sources[recordingId] };
    delete source.durationMs;
    delete source.width;
    delete source.height;
    copy.sources = { ...copy.sources, [recordingId]: source };
  }
  return copy;
}

const steps = (history: unknown, side: "past" | "future") =>
  isObject(history) && Array.isArray(history[side]) ? history[side].length : 0;

/**
 * Whether a save changes the project (and so raises its change counter): there was no stored record,
 * or the edits differ beyond the black bars and the recording's probed size, or the number of undo or
 * redo steps differs.
 */
export function projectChanged(
  previous: unknown,
  next: { edits: StoredForm; history: StoredHistory },
  recordingId: string,
): boolean {
  if (!isObject(previous)) return true;
  if (canonicalJson(comparable(previous.edits, recordingId)) !== canonicalJson(comparable(next.edits, recordingId)))
    return true;
  return (
    steps(previous.history, "past") !== next.history.past.length ||
    steps(previous.history, "future") !== next.history.future.length
  );
}
