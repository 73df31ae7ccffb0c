// What a tool throws when it cannot answer: a code the assistant can act on, and a sentence for it.
// An empty sentence is left out of the reply, and the native side puts the code's own in its place.
import { words } from "../runtime/words";

export type FailureCode = "off" | "consent" | "busy" | "permission" | "not_found" | "invalid" | "failed";

export class ToolFailure extends Error {
  constructor(
    readonly code: FailureCode,
    message = "",
  ) {
    super(message);
    this.name = "ToolFailure";
  }
}

export const isToolFailure = (value: unknown): value is ToolFailure => value instanceof ToolFailure;

/** Throws a failure; reads as a statement where a tool gives up. */
export function fail(code: FailureCode, message = ""): never {
  throw new ToolFailure(code, message);
}

// The sentences the capture and recording tools answer with. The native side passes on only texts it
// knows, so every one of them is also in the bridge's list of worker messages.
export const TEXTS = {
  folder: "The captures folder is unavailable. Ask the person to choose it again in Vestrolux → Settings → Capture.",
  backdrop:
    "The backdrop could not be downloaded or decoded. Connect to the internet or choose a downloaded backdrop and try again.",
  windowPicture: `${words.systemName} gave Vestrolux no picture of that window: it may be minimised or on another desktop. Ask the person to bring it to the front, or capture a window whose onScreen is true.`,
  noPicture:
    "That window gave Vestrolux no picture to record (menu-bar popovers and some panels cannot be recorded). Record the app's main window or the display instead.",
  cameraNotAllowed:
    "Vestrolux is not allowed to use the camera. Ask the person to allow it in System Settings → Privacy & Security → Camera, or record without the camera.",
  noMicrophone: "No microphone is connected. Ask the person to connect one, or record without the microphone.",
  nothingRecorded:
    "Nothing was recorded: the window gave no picture. Record the app's main window or the display instead.",
  areaOnOneDisplay: "A recorded area must sit on one display.",
  notRunning: "That recording is not running.",
  noRecording: "There is no recording with that id.",
  savingTooLong: "The recording did not finish saving in time.",
  countdownCancelled: "The person cancelled the recording during its countdown.",
} as const;
