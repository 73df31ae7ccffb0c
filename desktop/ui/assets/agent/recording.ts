// The recording tools: start through the countdown, pause, resume, stop and wait until the take is in
// the library, or discard it. The recording the assistant started is marked as its own while it runs.
import { loadCapturePrefs, saveCapturePrefs, type CapturePrefs } from "../capture/capturePrefs";
import { readDeviceLists } from "../capture/devices";
import type { CaptureOutcome } from "../capture/outcomes";
import { startCapture, type CaptureDeps } from "../capture/startCapture";
import { listRecordings, trashRecording, type RecordingRecord } from "../library/recordings";
import { ai, capture, isNativeError, media } from "../runtime/os";
import { allowedKeys, captureTarget, optionalBoolean, recordingIdOnly } from "./checks";
import { fail, TEXTS } from "./failure";
import { captureIntent, readTargets } from "./intent";
import { defaultIo, type AgentIo } from "./io";
import type { Job, ToolOutcome } from "./job";
import { permissionStates } from "./status";

export const START_LIMIT_MS = 25_000;
export const SAVE_POLL_MS = 300;
export const GONE_LIMIT_MS = 3_000;
export const SAVE_LIMIT_MS = 120_000;
export const SAVING_NOTE_MS = 5_000;

interface Status {
  state: "recording" | "paused" | "stopping" | "idle";
  id: string | null;
}

async function recordingStatus(): Promise<Status> {
  const answer = ((await capture.status()) ?? {}) as Record<string, unknown>;
  const state = ["recording", "paused", "stopping"].includes(answer.state as string)
    ? (answer.state as Status["state"])
    : "idle";
  return { state, id: typeof answer.id === "string" ? answer.id : null };
}

/** The running recording's state when it is the one with that id, else null. */
async function runningState(id: string): Promise<Status["state"] | null> {
  const status = await recordingStatus();
  return status.state !== "idle" && status.id === id ? status.state : null;
}

const libraryRecord = async (id: string) => (await listRecordings()).find((r) => r.id === id) ?? null;
const note = (job: Job, text: string) => ai.progress(job.id, text).catch(() => undefined);
const clearOwner = () => ai.recordingOwner(null).catch(() => undefined);

export async function startRecording(job: Job, _context: unknown, io = defaultIo()): Promise<ToolOutcome> {
  const args = allowedKeys(job.args, ["target", "microphone", "system_audio", "camera"]);
  const target = captureTarget(args.target);
  const microphone = optionalBoolean(args, "microphone") ?? false;
  const systemAudio = optionalBoolean(args, "system_audio") ?? false;
  const camera = optionalBoolean(args, "camera") ?? false;
  if ((await ai.captureBusy("recording")) === true) fail("busy");
  const permissions = await permissionStates();
  if (permissions.screen !== "granted") fail("permission");

  const prefs = await loadCapturePrefs();
  const intent = captureIntent(
    "recording",
    target,
    await readTargets(prefs.includeOwnWindows),
    prefs.includeOwnWindows,
  );
  if (intent.target?.kind === "span") fail("invalid", TEXTS.areaOnOneDisplay);
  if (camera && permissions.camera !== "granted") fail("invalid", TEXTS.cameraNotAllowed);
  if (microphone) {
    const devices = await capture.devices().then(readDeviceLists, () => null);
    if (devices && devices.microphones.length === 0) fail("invalid", TEXTS.noMicrophone);
  }
  if (camera && !prefs.camera.on) await saveCapturePrefs({ ...prefs, camera: { ...prefs.camera, on: true } });

  const startedAt = io.now();
  const id = `rec-${startedAt}`;
  await ai.recordingOwner(id, camera);
  await note(job, "Counting down 3-2-1");

  // The routine reads the stored preferences; the assistant's switches stand in for the person's.
  const options = (stored: CapturePrefs): CapturePrefs => ({
    ...stored,
    microphone: { ...stored.microphone, on: microphone },
    systemAudio: { on: systemAudio, chosen: true },
    camera: { ...stored.camera, on: camera },
  });
  const deps: CaptureDeps = {
    hideSelf: async () => undefined,
    showSelf: async () => undefined,
    closeSelf: async () => undefined,
    now: () => startedAt,
    sleep: io.sleep,
    thumbnail: io.thumbnail,
    loadPrefs: async () => options(await loadCapturePrefs()),
  };
  const limit = io.sleep(START_LIMIT_MS).then(() => null);
  let outcome: CaptureOutcome | null;
  try {
    outcome = await Promise.race([startCapture(intent, deps), limit]);
  } catch (failure) {
    await clearOwner();
    if (isNativeError(failure) && failure.kind === "permission") fail("permission");
    fail("failed");
  }
  if (outcome === null) {
    // The recording may run while its source has not delivered a picture yet.
    if ((await runningState(id)) !== null) return { result: { id, state: "not_drawing", camera } };
    await clearOwner();
    fail("failed", TEXTS.noPicture);
  }
  if (outcome.outcome !== "recording") {
    await clearOwner();
    if (outcome.outcome === "busy") fail("busy");
    if (outcome.outcome === "cancelled") fail("failed", TEXTS.countdownCancelled);
    if (outcome.outcome === "folder") fail("failed", TEXTS.folder);
    fail("failed");
  }
  return { result: { id: outcome.id, state: "recording", camera } };
}

async function pauseOrResume(job: Job, want: "paused" | "recording"): Promise<ToolOutcome> {
  const id = recordingIdOnly(job.args);
  const state = (await runningState(id)) ?? fail("not_found", TEXTS.notRunning);
  if (want === "paused" && state !== "paused") await capture.pause();
  if (want === "recording" && state === "paused") await capture.resume();
  return { result: { state: (await runningState(id)) === "paused" ? "paused" : "recording" } };
}

export const pauseRecording = (job: Job) => pauseOrResume(job, "paused");
export const resumeRecording = (job: Job) => pauseOrResume(job, "recording");

/**
 * Waits until the library holds the recording; null when it stopped running for a while and no
 * record came (nothing was saved).
 */
export async function waitUntilSaved(job: Job, id: string, io: AgentIo): Promise<RecordingRecord | null> {
  const started = io.now();
  let lastNote = started;
  let goneSince: number | null = null;
  for (;;) {
    const record = await libraryRecord(id);
    if (record) return record;
    const now = io.now();
    if ((await runningState(id)) === null) {
      goneSince ??= now;
      if (now - goneSince > GONE_LIMIT_MS) return null;
    } else {
      goneSince = null;
    }
    if (now - started >= SAVE_LIMIT_MS) fail("failed", TEXTS.savingTooLong);
    if (now - lastNote >= SAVING_NOTE_MS) {
      lastNote = now;
      await note(job, "Saving the recording");
    }
    await io.sleep(SAVE_POLL_MS);
  }
}

/** Asks the running recording to stop unless it is stopping already. */
async function requestStop(state: Status["state"]): Promise<void> {
  if (state !== "stopping") await capture.requestStop();
}

export async function stopRecording(job: Job, _context: unknown, io = defaultIo()): Promise<ToolOutcome> {
  const id = recordingIdOnly(job.args);
  const state = await runningState(id);
  if (state !== null) await requestStop(state);
  else if (!(await libraryRecord(id))) fail("not_found", TEXTS.notRunning);
  const record = await waitUntilSaved(job, id, io);
  await clearOwner();
  if (!record) fail("failed", TEXTS.nothingRecorded);
  const path = await media.locate(`${id}.mp4`).catch(() => null);
  const result: Record<string, unknown> = { id };
  if (typeof path === "string" && path !== "") result.path = path;
  result.durationMs = Math.round(record.durationMs);
  result.width = record.width;
  result.height = record.height;
  return { result };
}

export async function discardRecording(job: Job, _context: unknown, io = defaultIo()): Promise<ToolOutcome> {
  const id = recordingIdOnly(job.args);
  const state = await runningState(id);
  let record: RecordingRecord | null;
  if (state !== null) {
    await requestStop(state);
    record = await waitUntilSaved(job, id, io);
  } else {
    record = (await libraryRecord(id)) ?? fail("not_found", TEXTS.noRecording);
  }
  await clearOwner();
  if (record) await trashRecording(id);
  return { result: { discarded: true } };
}
