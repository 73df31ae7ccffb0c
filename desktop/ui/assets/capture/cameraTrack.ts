// Asking the camera bubble for its track when a take stops: once per recording, never blocking the save.
import { emit, listen, windows } from "../runtime/os";
import type { CameraAnswer } from "./finish";

export const CAMERA_FINISH = "camera://finish";
export const CAMERA_FINISHED = "camera://finished";
export const CAMERA_LIMIT_MS = 8_000;
export const CAMERA_LATE = "The camera did not finish in time. This recording has no camera.";

const asked = new Map<string, Promise<CameraAnswer | null>>();

function readAnswer(value: unknown): CameraAnswer {
  const v = (typeof value === "object" && value !== null ? value : {}) as Record<string, unknown>;
  if (v.ok === true && typeof v.offsetMs === "number") {
    const answer: CameraAnswer = { ok: true, offsetMs: v.offsetMs };
    if (typeof v.width === "number") answer.width = v.width;
    if (typeof v.height === "number") answer.height = v.height;
    return answer;
  }
  return { ok: false, error: typeof v.error === "string" ? v.error : CAMERA_LATE };
}

async function ask(id: string, requestedAt: number, limitMs: number): Promise<CameraAnswer | null> {
  let open: boolean;
  try {
    open = (await windows.isOpen("bubble")) === true;
  } catch {
    open = false;
  }
  if (!open) return null;
  return new Promise<CameraAnswer>((resolve) => {
    let done = false;
    let unlisten: (() => void) | null = null;
    const finish = (answer: CameraAnswer) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      unlisten?.();
      resolve(answer);
    };
    const timer = setTimeout(() => finish({ ok: false, error: CAMERA_LATE }), limitMs);
    listen<{ id?: unknown; webcam?: unknown }>(CAMERA_FINISHED, (payload) => {
      if (payload?.id === id) finish(readAnswer(payload.webcam));
    }).then(
      (stop) => {
        unlisten = stop;
        if (done) stop();
        else void emit(CAMERA_FINISH, { id, requestedAt }).catch(() => undefined);
      },
      () => finish({ ok: false, error: CAMERA_LATE }),
    );
  });
}

/** The camera's answer for a recording: null when no bubble is open; asked once per recording id. */
export function cameraTrack(id: string, requestedAt: number, limitMs = CAMERA_LIMIT_MS): Promise<CameraAnswer | null> {
  let answer = asked.get(id);
  if (!answer) {
    answer = ask(id, requestedAt, limitMs);
    asked.set(id, answer);
  }
  return answer;
}

/** For tests: forget every cached answer. */
export function forgetCameraAnswers(): void {
  asked.clear();
}
