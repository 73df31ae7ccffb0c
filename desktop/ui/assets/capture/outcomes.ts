// What a capture ends in, and the texts pages show for it.
import { errorText, isNativeError } from "../runtime/os";
import type { CaptureKind, CaptureMode } from "./capturePrefs";
import type { Frame, SpanTarget, TargetRef } from "./targets";

export interface CaptureIntent {
  kind: CaptureKind;
  mode: CaptureMode;
  target?: TargetRef | SpanTarget;
  label?: string;
  /** The display's frame; only a scrolling capture carries it. */
  display?: Frame;
}

export type CaptureOutcome =
  | { outcome: "done" }
  | { outcome: "recording"; id: string }
  | { outcome: "scrolling" }
  | { outcome: "busy" }
  | { outcome: "cancelled" }
  | { outcome: "folder"; path: string }
  | { outcome: "failed"; error: string };

/** A failure of a command as an outcome: the captures folder, else its text. */
export function failureOutcome(failure: unknown): CaptureOutcome {
  if (isNativeError(failure) && failure.kind === "folder") return { outcome: "folder", path: failure.message };
  return { outcome: "failed", error: errorText(failure) };
}

export const folderText = (path: string, ending = "Nothing was captured.") =>
  `Vestrolux cannot reach ${path}. ${ending}`;
export const CHOOSE_FOLDER = "Choose another folder";
