// The voice-over tools: the studio records a take over the recording as its Record voice-over bar
// does; the page checks what it can before asking (the microphone, a running screen recording).
import { listRecordings } from "../library/recordings";
import { capture } from "../runtime/os";
import { allowedKeys, isPlainObject } from "./checks";
import { readDeviceLists } from "../capture/devices";
import { fail, TEXTS } from "./failure";
import type { Job, ToolOutcome } from "./job";
import { permissionStates } from "./status";
import { ANSWER_MS, OPEN_MS, studioRound } from "./studio";

export const VOICE_TEXTS = {
  startArgs: "at_ms is a time in ms from 0; count_in and hear_video are true or false; replaces_id is a sound's id.",
  discardArg: "discard is true or false.",
  microphoneNotAllowed:
    "Vestrolux is not allowed to use the microphone. Ask the person to allow it: the studio's Record voice-over bar asks, or they allow Vestrolux in the system's privacy settings for the microphone.",
  capturing: "A screen recording is running. A voice-over is recorded once it has stopped.",
  noMicrophone: "No microphone is connected. Ask the person to connect one to record a voice-over.",
  closed: "The studio is not showing that recording, so no voice-over is being recorded in it.",
} as const;

export const START_WAIT_MS = 20_000;
export const STOP_WAIT_MS = 15_000;

const isNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

async function needRecording(id: string): Promise<void> {
  if (!(await listRecordings()).some((r) => r.id === id && r.pending !== true)) fail("not_found", TEXTS.noRecording);
}

export async function startVoiceOver(job: Job): Promise<ToolOutcome> {
  const args = allowedKeys(job.args, ["id", "at_ms", "count_in", "hear_video", "replaces_id"]);
  if (typeof args.id !== "string" || args.id === "") fail("invalid");
  const { at_ms: at, count_in: countIn, hear_video: hearVideo, replaces_id: replaces } = args;
  const badValue =
    (at !== undefined && (!isNumber(at) || at < 0)) ||
    (countIn !== undefined && typeof countIn !== "boolean") ||
    (hearVideo !== undefined && typeof hearVideo !== "boolean") ||
    (replaces !== undefined && (typeof replaces !== "string" || replaces === ""));
  if (badValue) fail("invalid", VOICE_TEXTS.startArgs);
  await needRecording(args.id);
  if ((await permissionStates()).microphone !== "granted") fail("permission", VOICE_TEXTS.microphoneNotAllowed);
  const status = (await capture.status().catch(() => null)) as { state?: unknown } | null;
  if (status && typeof status.state === "string" && status.state !== "idle") fail("busy", VOICE_TEXTS.capturing);
  const devices = await capture.devices().then(readDeviceLists, () => null);
  if (devices && devices.microphones.length === 0) fail("failed", VOICE_TEXTS.noMicrophone);

  const start: Record<string, unknown> = {};
  if (at !== undefined) start.atMs = at;
  if (countIn !== undefined) start.countIn = countIn;
  if (hearVideo !== undefined) start.hearVideo = hearVideo;
  if (replaces !== undefined) start.replacesId = replaces;
  const answer = await studioRound(
    job,
    { recordingId: args.id, voiceOver: { start } },
    { limits: { answer: ANSWER_MS, open: OPEN_MS, wait: START_WAIT_MS }, note: "Starting the voice-over" },
  );
  const started = isPlainObject(answer.voiceOver) ? answer.voiceOver.started : undefined;
  if (!isPlainObject(started)) fail("failed");
  const result: Record<string, unknown> = {
    id: args.id,
    at_ms: Math.round(isNumber(started.atMs) ? started.atMs : 0),
    count_in: started.countIn === true,
    hear_video: started.hearVideo === true,
  };
  if (typeof started.replacesId === "string") result.replaces_id = started.replacesId;
  return { result };
}

export async function stopVoiceOver(job: Job): Promise<ToolOutcome> {
  const args = allowedKeys(job.args, ["id", "discard"]);
  if (typeof args.id !== "string" || args.id === "") fail("invalid");
  if (args.discard !== undefined && typeof args.discard !== "boolean") fail("invalid", VOICE_TEXTS.discardArg);
  await needRecording(args.id);
  const answer = await studioRound(
    job,
    { recordingId: args.id, voiceOver: { stop: { discard: args.discard === true } } },
    { limits: { answer: ANSWER_MS, open: OPEN_MS, wait: STOP_WAIT_MS }, closed: VOICE_TEXTS.closed },
  );
  const voice = isPlainObject(answer.voiceOver) ? answer.voiceOver : {};
  if (voice.discarded === true) return { result: { id: args.id, kept: false } };
  const kept = voice.kept;
  if (!isPlainObject(kept) || typeof kept.id !== "string") fail("failed");
  const startMs = isNumber(kept.startMs) ? kept.startMs : 0;
  const durationMs = isNumber(kept.durationMs) ? kept.durationMs : 0;
  const sound = {
    id: kept.id,
    name: typeof kept.name === "string" ? kept.name : "",
    start_ms: Math.round(startMs),
    end_ms: Math.round(startMs + durationMs),
  };
  return { result: { id: args.id, kept: true, sound } };
}
