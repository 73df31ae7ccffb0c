// The two small tools: what Vestrolux can do for an assistant right now, and the accent switch.
import { loadCapturePrefs } from "../capture/capturePrefs";
import { accent } from "../runtime/accent";
import { permissions } from "../runtime/os";
import { allowedKeys } from "./checks";
import { fail } from "./failure";
import type { Job, ToolContext, ToolOutcome } from "./job";

export const PROBLEMS = {
  screen: "Screen Recording is needed. Ask the person to open Vestrolux → Settings to allow it in System Settings.",
  microphone:
    "The Microphone is not allowed, so a voice-over cannot be recorded. Ask the person to allow Vestrolux in the system's privacy settings for the microphone.",
} as const;

export interface PermissionStates {
  screen: string;
  microphone: string;
  camera: string;
}

export async function permissionStates(): Promise<PermissionStates> {
  const answer = ((await permissions.status()) ?? {}) as Record<string, unknown>;
  const state = (key: string) => (typeof answer[key] === "string" ? answer[key] : "");
  return { screen: state("screen"), microphone: state("microphone"), camera: state("camera") };
}

export async function vestroluxStatus(_job: Job, context: ToolContext): Promise<ToolOutcome> {
  const states = await permissionStates();
  const screenRecording = states.screen === "granted";
  const problems: string[] = [];
  if (!screenRecording) problems.push(PROBLEMS.screen);
  if (states.microphone === "denied" || states.microphone === "restricted") problems.push(PROBLEMS.microphone);
  const prefs = await loadCapturePrefs();
  return {
    result: {
      version: context.version,
      // Jobs run only while assistants are allowed in.
      enabled: true,
      screenRecording,
      microphone: states.microphone === "granted",
      problems,
      follow_system_accent: await accent.read(),
      include_own_windows: prefs.includeOwnWindows,
    },
  };
}

export async function setAccent(job: Job): Promise<ToolOutcome> {
  const args = allowedKeys(job.args, ["follow_system"]);
  if (typeof args.follow_system !== "boolean") fail("invalid");
  await accent.set(args.follow_system);
  return { result: { follow_system: await accent.read() } };
}
