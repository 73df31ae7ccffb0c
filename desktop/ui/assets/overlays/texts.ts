// The words of the overlay pages, one table per concern.
import type { AreaFlow } from "./query";

type SimpleFlow = Exclude<AreaFlow, "all">;

export const FLOW_TEXTS: Record<SimpleFlow, { hint: string; confirm: string }> = {
  record: { hint: "Drag to select the area to record", confirm: "Start recording" },
  shot: { hint: "Drag to select the area to capture", confirm: "Take screenshot" },
  scroll: { hint: "Drag over the part that scrolls. Leave the header out.", confirm: "Start scrolling" },
  choose: { hint: "Drag to select the area, then use it in the Recorder", confirm: "Use this area" },
};

export const EDGE_NOTES: Record<AreaFlow, string> = {
  record: "A recording takes one display, so the area stops at its edge.",
  choose: "A recording takes one display, so the area stops at its edge.",
  shot: "An area stays on one display, so it stops at its edge.",
  scroll: "A scrolling capture takes one display, so the area stops at its edge.",
  all: "A recording takes one display, so the area stops at its edge.",
};

export const REGION_TEXTS = {
  unreadable: "The screen could not be shown for selection.",
  gone: "That display is no longer connected.",
  close: "Close",
  cancel: "Cancel",
  capturing: "Capturing...",
  busy: "A recording is already running. Stop it first.",
  tooSmallShot: "That area is too small to capture.",
  tooSmallRecord: "That area is too small to record.",
  notRecorded: "This area could not be recorded.",
  notCaptured: "This area could not be captured.",
};

export const PICKER_HINTS = ["Click to capture the window", "Tab to use the list", "Esc to cancel"] as const;
