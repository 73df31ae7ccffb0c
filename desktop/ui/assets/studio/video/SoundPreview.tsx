// The added sounds heard in the preview: an audio element per sound with a file that is due soon or
// running, kept running from a little before its start to its end at its gain and rate, sought when it
// drifts; and the event sounds synthesised and scheduled through the page's audio output while the
// project plays.
import { useEffect, useRef } from "preact/hooks";

import type { Ms, Sound, VideoDocument } from "../../model/document";
import { EventSoundPlayer } from "./eventAudio";
import { SCHEDULE_TICK_MS, SOUND_LEAD_MS, soundDrifted, soundPlan } from "./mix";
import { projectSpeed } from "./playback";

/** The file an added sound plays: `<recording id>.audio-<file id or id>`. */
export const soundFileName = (recordingId: string, sound: Pick<Sound, "id" | "fileId">) =>
  `${recordingId}.audio-${sound.fileId ?? sound.id}`;

/** An element is made this long before its sound is due, so its file is loaded when it starts. */
export const SOUND_MOUNT_AHEAD_MS = 3000;
/** At most this many elements at once: a project of thousands of sounds must not load them all. */
export const SOUND_ELEMENTS_MAX = 8;

/** The sounds with files that have an element at timeline time t: those due soon or running, nearest first. */
export function soundsNear(sounds: readonly Sound[], t: Ms): Sound[] {
  return sounds
    .filter(
      (s) =>
        s.generatedSound === undefined &&
        t >= s.startMs - SOUND_LEAD_MS * 4 - SOUND_MOUNT_AHEAD_MS &&
        t < s.startMs + s.durationMs,
    )
    .sort((a, b) => Math.abs(a.startMs - t) - Math.abs(b.startMs - t))
    .slice(0, SOUND_ELEMENTS_MAX);
}

/** Brings one element in line with its plan at timeline time t. */
export function followSound(
  element: HTMLMediaElement,
  sound: Sound,
  t: Ms,
  projectRate: number,
  playing: boolean,
  silenced: boolean,
): void {
  const plan = soundPlan(sound, t, projectRate, silenced);
  element.volume = Math.min(1, Math.max(0, plan.volume));
  if (!playing || !plan.playing) {
    if (!element.paused) element.pause();
    return;
  }
  if (element.playbackRate !== plan.rate) element.playbackRate = plan.rate;
  if (element.paused || soundDrifted(sound, element.currentTime * 1000, plan.fileMs))
    element.currentTime = plan.fileMs / 1000;
  // A file that cannot play (gone, unreadable) leaves the preview silent for that sound.
  if (element.paused) void element.play().catch(() => undefined);
}

export function SoundPreview({
  doc,
  playhead,
  playing,
  silenced,
  urlOf,
}: {
  doc: VideoDocument;
  playhead: Ms;
  playing: boolean;
  /** A voice-over take silences the editor's sound. */
  silenced: boolean;
  urlOf: (name: string) => string;
}) {
  const elements = useRef(new Map<string, HTMLAudioElement>());
  const docRef = useRef(doc);
  docRef.current = doc;
  const playheadRef = useRef(playhead);
  playheadRef.current = playhead;
  const withFiles = soundsNear(doc.audioClips, playhead);

  useEffect(() => {
    for (const sound of withFiles) {
      const element = elements.current.get(sound.id);
      if (element) followSound(element, sound, playhead, projectSpeed(doc), playing, silenced);
    }
  });

  // Event sounds: a tick every 25 ms while playing; a pause restarts the schedule.
  const player = useRef<EventSoundPlayer | null>(null);
  useEffect(() => {
    player.current = new EventSoundPlayer();
    return () => player.current?.dispose();
  }, []);
  useEffect(() => {
    if (!playing || silenced) {
      player.current?.stop();
      return;
    }
    const timer = setInterval(
      () => player.current?.tick(docRef.current.audioClips, playheadRef.current, projectSpeed(docRef.current)),
      SCHEDULE_TICK_MS,
    );
    return () => {
      clearInterval(timer);
      player.current?.stop();
    };
  }, [playing, silenced]);

  return (
    <div class="video-sounds" aria-hidden="true">
      {withFiles.map((sound) => (
        <audio
          key={sound.id}
          ref={(element) => {
            if (element) elements.current.set(sound.id, element);
            else {
              // A detached element would go on playing.
              elements.current.get(sound.id)?.pause();
              elements.current.delete(sound.id);
            }
          }}
          src={urlOf(soundFileName(doc.recordingId, sound))}
          crossOrigin="anonymous"
          preload="auto"
        />
      ))}
    </div>
  );
}
