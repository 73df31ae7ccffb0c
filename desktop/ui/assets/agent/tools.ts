// Which operation runs each assistant tool. Every tool of the catalogue but `pointer_hint` (answered
// natively) has a row; a row without an operation is a tool this build cannot run yet, and takes the
// same path as a name that is not here. Operations load their module on first use, so a job pays only
// for what it runs.
import type { Operation } from "./job";
import { setAccent, vestroluxStatus } from "./status";

export type Loader = () => Promise<Operation>;

const capture = () => import("./capture");
const recording = () => import("./recording");

export const TOOL_TABLE: Readonly<Record<string, Loader | null>> = {
  vestrolux_status: async () => vestroluxStatus,
  set_accent: async () => setAccent,
  set_teleprompter: async () => (await import("./teleprompter")).setTeleprompter,
  list_targets: async () => (await capture()).listTargets,
  capture_screenshot: async () => (await capture()).captureScreenshot,
  start_recording: async () => (await recording()).startRecording,
  stop_recording: async () => (await recording()).stopRecording,
  pause_recording: async () => (await recording()).pauseRecording,
  resume_recording: async () => (await recording()).resumeRecording,
  discard_recording: async () => (await recording()).discardRecording,
  list_backdrops: null,
  list_library: null,
  open_item: null,
  rename_item: null,
  reveal_item: null,
  save_item_copy: null,
  copy_to_clipboard: null,
  trash_item: null,
  describe_recording: null,
  describe_screenshot: null,
  edit_recording: null,
  annotate_recording: null,
  edit_camera: null,
  edit_timeline: null,
  transcribe_recording: null,
  start_voice_over: null,
  stop_voice_over: null,
  undo_edit: null,
  redo_edit: null,
  annotate_screenshot: null,
  edit_screenshot: null,
  decorate_screenshot: null,
  screenshot_frames: null,
  export_recording: null,
  export_subtitles: null,
  export_screenshot: null,
  list_publish_accounts: null,
  publish_recording: null,
  publish_screenshot: null,
  publish_status: null,
};

/** Tools that take no arguments at all. */
export const NO_ARGUMENT_TOOLS: ReadonlySet<string> = new Set(["vestrolux_status", "list_targets", "list_backdrops"]);

/** The tool's loader, or null for a name the page cannot run. */
export function toolLoader(table: Readonly<Record<string, Loader | null>>, name: string): Loader | null {
  return Object.hasOwn(table, name) ? table[name] : null;
}
