// The video editor's answers to an assistant's voice-over requests: a take started at a time over the
// recording as the Record voice-over bar starts one, and stopped, kept or thrown away.
import { timelineEnd, type Sound, type VideoDocument } from "../../model/document";
import type { TakePrefs, TakeState } from "../video/voiceOver";
import type { AnswerFields, RecordingHandler } from "./video";

export const VOICE_OVER_TEXTS = {
  busy: "A voice-over is already being recorded in this recording. stop_voice_over ends it.",
  pastEnd:
    "at_ms is at or past the end of the project. A voice-over starts before its end; describe_recording gives its length.",
  replaces:
    "replaces_id is a voice-over sound of this recording. describe_recording lists its sounds; a voice-over is marked voice_over.",
  capturing: "A screen recording is running. A voice-over is recorded once it has stopped.",
  noMicrophone: "No microphone is connected. Ask the person to connect one to record a voice-over.",
  exporting: "The studio is exporting this recording. Try again when the export has finished.",
  startFailed: "The microphone could not be started. Ask the person whether another app is using it.",
  cancelled: "The person stopped the voice-over before it began.",
  noTake:
    "No voice-over is being recorded in this recording. A take stopped by the person or by the project's end is already kept; describe_recording lists it.",
  keepFailed: "The voice-over could not be saved.",
} as const;

type Key = keyof typeof VOICE_OVER_TEXTS;
const CODES: Partial<Record<Key, string>> = {
  busy: "busy",
  pastEnd: "invalid",
  replaces: "invalid",
  capturing: "busy",
  exporting: "busy",
};
const refusal = (key: Key): AnswerFields => ({ error: VOICE_OVER_TEXTS[key], code: CODES[key] ?? "failed" });

/** The take machine as the handler drives it (the editor's `VoiceOverTakes`). */
export interface Takes {
  readonly state: TakeState;
  open(options: {
    replaceId?: string | null;
    recordingRuns: boolean;
    hasMicrophone: boolean;
    exportRuns: boolean;
  }): string | null;
  record(): void;
  keep(): Promise<void>;
  discard(): Promise<void>;
  close(): void;
}

/** What the voice-over handler needs of the video editor. */
export interface VoiceOverEditor {
  takes: Takes;
  present(): VideoDocument;
  playheadMs(): number;
  /** Moves the playhead, so the take starts there. */
  seek(ms: number): void;
  /** The bar's own switches, which this take's may override. */
  prefs(): TakePrefs;
  /** Sets the switches this take uses. */
  usePrefs(prefs: TakePrefs): void;
  /** Why a take cannot start now: an export, a screen recording, no microphone; null when it can. */
  blocked(): Promise<"exporting" | "capturing" | "noMicrophone" | null>;
  /** The sound the last kept take became. */
  lastKept(): Sound | null;
  /** Settles when the document has been saved, or after at most 2 s. */
  saved(): Promise<void>;
  /** Resolves once the take's state satisfies the test (checked on every change). */
  until(test: (state: TakeState) => boolean): Promise<TakeState>;
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

async function start(editor: VoiceOverEditor, asked: Record<string, unknown>): Promise<AnswerFields> {
  const blocked = await editor.blocked();
  if (blocked) return refusal(blocked);
  const { takes } = editor;
  if (takes.state.kind === "counting" || takes.state.kind === "recording") return refusal("busy");
  const doc = editor.present();
  const at = Math.round(typeof asked.atMs === "number" ? asked.atMs : editor.playheadMs());
  if (at >= timelineEnd(doc)) return refusal("pastEnd");
  const replacesId = typeof asked.replacesId === "string" ? asked.replacesId : null;
  if (replacesId !== null && !doc.audioClips.some((s) => s.id === replacesId && s.voiceOver === true))
    return refusal("replaces");
  const own = editor.prefs();
  const prefs: TakePrefs = {
    countIn: typeof asked.countIn === "boolean" ? asked.countIn : own.countIn,
    hearVideo: typeof asked.hearVideo === "boolean" ? asked.hearVideo : own.hearVideo,
  };
  editor.usePrefs(prefs);
  editor.seek(at);
  if (takes.open({ replaceId: replacesId, recordingRuns: false, hasMicrophone: true, exportRuns: false }) !== null)
    return refusal("startFailed");
  // Live, or back at the bar: from a take that did not start (the microphone), or from the count the
  // person cancelled before any take began.
  let began = false;
  const settled = editor.until((state) => {
    if (state.kind === "recording") began = true;
    return (state.kind === "recording" && state.live) || state.kind === "ready" || state.kind === "idle";
  });
  takes.record();
  const state = await settled;
  if (state.kind === "recording") {
    return {
      voiceOver: {
        started: {
          atMs: at,
          countIn: prefs.countIn,
          hearVideo: prefs.hearVideo,
          ...(replacesId ? { replacesId } : {}),
        },
      },
    };
  }
  return refusal(began ? "startFailed" : "cancelled");
}

async function stop(editor: VoiceOverEditor, asked: Record<string, unknown>): Promise<AnswerFields> {
  const { takes } = editor;
  const s = takes.state;
  if (s.kind !== "recording" && s.kind !== "counting") return refusal("noTake");
  if (asked.discard === true || s.kind === "counting") {
    if (s.kind === "recording") await takes.discard();
    takes.close();
    return { voiceOver: { discarded: true } };
  }
  const before = editor.lastKept();
  await takes.keep();
  const kept = editor.lastKept();
  takes.close();
  if (kept === null || kept === before) return refusal("keepFailed");
  await editor.saved();
  return { voiceOver: { kept: { id: kept.id, name: kept.name, startMs: kept.startMs, durationMs: kept.durationMs } } };
}

/** The handler of `voiceOver` requests for the video editor's receiver. */
export function voiceOverHandler(editor: VoiceOverEditor): RecordingHandler {
  return (request, answer) => {
    const voice = isObject(request.voiceOver) ? request.voiceOver : {};
    const work = isObject(voice.start)
      ? start(editor, voice.start)
      : stop(editor, isObject(voice.stop) ? voice.stop : {});
    work.then(answer, (failure: unknown) => {
      console.error("An assistant's voice-over failed:", failure);
      answer(refusal("startFailed"));
    });
  };
}
