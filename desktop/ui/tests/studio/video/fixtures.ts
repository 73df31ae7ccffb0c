// Small documents for the video editor's tests: a recording of a known length with clips placed by hand.
import {
  newDocument,
  type Clip,
  type Lane,
  type Shade,
  type Sound,
  type VideoDocument,
  type Zoom,
} from "../../../assets/model/document";
import { reduce } from "../../../assets/studio/video";

export const REC = "rec1";

export const clip = (fields: Partial<Clip> & { id: string; startMs: number; durationMs: number }): Clip => ({
  sourceId: REC,
  offsetMs: fields.startMs,
  muted: false,
  fadeInMs: 0,
  fadeOutMs: 0,
  transitionIn: "fade",
  transitionOut: "fade",
  ...fields,
});

export const sound = (fields: Partial<Sound> & { id: string; startMs: number; durationMs: number }): Sound => ({
  name: "Music",
  offsetMs: 0,
  sourceDurationMs: 60_000,
  volume: 0.6,
  fadeInMs: 0,
  fadeOutMs: 0,
  ...fields,
});

export const zoom = (id: string, startMs: number, endMs: number, extra: Partial<Zoom> = {}): Zoom => ({
  id,
  startMs,
  holdMs: startMs + 300,
  releaseMs: endMs - 300,
  endMs,
  scale: 2,
  cx: 0.5,
  cy: 0.5,
  ...extra,
});

export const shade = (id: string, startMs: number, endMs: number): Shade => ({
  id,
  startMs,
  endMs,
  sides: ["left"],
  color: "#080c18",
  strength: 92,
  reach: 72,
});

/** A recording of `lengthMs` whose length is known: one whole clip on the base lane. */
export function recording(lengthMs = 10_000): VideoDocument {
  return reduce(newDocument(REC), { type: "SET_DURATION", durationMs: lengthMs, frameWidth: 1920, frameHeight: 1080 });
}

/** A recording with the given lanes of clips instead of its whole clip (trim points at the new end). */
export function withLanes(lengthMs: number, lanes: Clip[][], extra: Partial<VideoDocument> = {}): VideoDocument {
  const base = recording(lengthMs);
  const built: Lane[] = lanes.map((clips, at) => ({
    id: at === 0 ? "lane-base" : `lane-${at + 1}`,
    name: at === 0 ? "Video" : `Video ${at + 1}`,
    clips,
  }));
  const end = Math.max(0, ...lanes.flat().map((c) => c.startMs + c.durationMs));
  return { ...base, lanes: built, trimStartMs: 0, trimEndMs: end, ...extra };
}

/** A document with one of everything, for tables that run every action. */
export function everything(): VideoDocument {
  return withLanes(
    10_000,
    [
      [clip({ id: "c1", startMs: 0, durationMs: 4000 }), clip({ id: "c2", startMs: 4000, durationMs: 6000 })],
      [
        clip({
          id: "c3",
          sourceId: "color",
          startMs: 2000,
          durationMs: 1000,
          offsetMs: 0,
          fill: { type: "solid", solidColor: "#000000" },
        }),
      ],
    ],
    {
      sources: {
        [REC]: { id: REC, kind: "recording", name: "Recording", durationMs: 10_000, width: 1920, height: 1080 },
        color: { id: "color", kind: "color", name: "Colour", durationMs: 86_400_000, width: 0, height: 0 },
      },
      zooms: [zoom("z1", 1000, 3000)],
      overlays: [
        {
          id: "t1",
          text: "Hello",
          startMs: 500,
          endMs: 3500,
          x: 0.5,
          y: 0.15,
          fontSize: 42,
          color: "#ffffff",
          background: "rgba(24,24,27,0.72)",
          screenFixed: true,
        },
      ],
      annotations: [
        {
          id: "m1",
          kind: "box",
          startMs: 1000,
          endMs: 4000,
          x: 0.3,
          y: 0.3,
          width: 0.4,
          height: 0.25,
          color: "#ef4444",
          thickness: 0.006,
          placement: "above",
        },
      ],
      shades: [shade("s1", 6000, 8000)],
      audioClips: [
        sound({ id: "a1", startMs: 1000, durationMs: 5000 }),
        sound({
          id: "v1",
          name: "Voice-over 1",
          startMs: 2000,
          durationMs: 3000,
          offsetMs: 1000,
          sourceDurationMs: 4000,
          voiceOver: true,
        }),
      ],
    },
  );
}
