// edit_camera: the camera bubble's look and place, the layout of camera and screen, the camera's sync,
// and which pictures one clip shows, in one undo step.
import { allowedKeys, isPlainObject, type Args } from "./checks";
import { cropRequest, cropShapeOf, libraryRecording } from "./edits";
import { fail } from "./failure";
import type { Job, ToolOutcome } from "./job";
import { EDIT_LIMITS, studioRound } from "./studio";

export const CAMERA_MESSAGES = {
  nothing: "Name at least one camera change.",
  place: "The bubble's x and y are its centre, 0 to 1; its size is 0.05 to 1 of the frame's width.",
  shape: "The bubble's shape is circle, rounded or square; its border_style solid, dashed, double or none.",
  border: "border_width is 0 to 12; colours are #rrggbb.",
  shadow:
    "shadow is none, soft, deep, glow or ring; shadow_blur 0 to 50, shadow_opacity 0 to 1, shadow_distance 0 to 30, shadow_angle 0 to 360.",
  layout:
    "layout is bubble, screen-2-cam-1, cam-1-screen-2, even, screen-3-cam-1, screen-over-cam or cam-over-screen; placement is beside or inside.",
  clipOnly: "show_camera and show_screen belong to one clip: name its clip_id.",
  sync: "sync_ms is -2000 to 2000.",
  switch: "on, mirrored, show_camera and show_screen are true or false.",
} as const;

type Key = keyof typeof CAMERA_MESSAGES;

export const LAYOUTS = [
  "bubble",
  "screen-2-cam-1",
  "cam-1-screen-2",
  "even",
  "screen-3-cam-1",
  "screen-over-cam",
  "cam-over-screen",
];
const KEYS = [
  "id",
  "clip_id",
  "bubble",
  "layout",
  "placement",
  "show_camera",
  "show_screen",
  "sync_ms",
  "camera_crop",
  "camera_crop_shape",
];
const COLOUR = /^#[0-9a-fA-F]{6}$/;

function bad(key: Key): never {
  return fail("invalid", CAMERA_MESSAGES[key]);
}
const isNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);
function numberIn(value: unknown, low: number, high: number, key: Key): number {
  return isNumber(value) && value >= low && value <= high ? value : bad(key);
}
const switchOf = (value: unknown): boolean => (typeof value === "boolean" ? value : bad("switch"));
function oneOf(value: unknown, allowed: readonly string[], key: Key): string {
  return typeof value === "string" && allowed.includes(value) ? value : bad(key);
}
const colourOf = (value: unknown): string => (typeof value === "string" && COLOUR.test(value) ? value : bad("border"));

/** The bubble's fields in the editor's names, and its place and size apart (they move the camera box). */
function bubbleOf(value: unknown): { bubble: Record<string, unknown>; box: Record<string, number> } {
  if (!isPlainObject(value)) fail("invalid");
  const bubble: Record<string, unknown> = {};
  const box: Record<string, number> = {};
  let customShadow = false;
  for (const [key, member] of Object.entries(value)) {
    switch (key) {
      case "on":
        bubble.enabled = switchOf(member);
        break;
      case "x":
      case "y":
        box[key] = numberIn(member, 0, 1, "place");
        break;
      case "size":
        box.size = numberIn(member, 0.05, 1, "place");
        break;
      case "shape":
        bubble.shape = oneOf(member, ["circle", "rounded", "square"], "shape");
        break;
      case "border_style":
        bubble.borderStyle = oneOf(member, ["solid", "dashed", "double", "none"], "shape");
        break;
      case "mirrored":
        bubble.mirrored = switchOf(member);
        break;
      case "border_width":
        bubble.borderWidth = numberIn(member, 0, 12, "border");
        break;
      case "border_color":
        bubble.borderColor = colourOf(member);
        break;
      case "shadow_color":
        bubble.shadowColor = colourOf(member);
        break;
      case "shadow":
        bubble.shadowStyle = oneOf(member, ["none", "soft", "deep", "glow", "ring"], "shadow");
        break;
      case "shadow_blur":
        bubble.shadowBlur = numberIn(member, 0, 50, "shadow");
        customShadow = true;
        break;
      case "shadow_opacity":
        bubble.shadowOpacity = numberIn(member, 0, 1, "shadow");
        customShadow = true;
        break;
      case "shadow_distance":
        bubble.shadowDistance = numberIn(member, 0, 30, "shadow");
        customShadow = true;
        break;
      case "shadow_angle":
        bubble.shadowAngle = numberIn(member, 0, 360, "shadow");
        customShadow = true;
        break;
      default:
        fail("invalid");
    }
  }
  // Shadow numbers without a named shadow make the shadow the person's own.
  if (customShadow && bubble.shadowStyle === undefined) bubble.shadowStyle = "custom";
  return { bubble, box };
}

/** The camera part of an edit request and the keys it applies. */
export function cameraRequest(args: Args): { camera: Record<string, unknown>; applied: string[] } {
  const applied = Object.keys(args).filter((key) => key !== "id" && key !== "clip_id");
  if (applied.length === 0) bad("nothing");
  const camera: Record<string, unknown> = {};
  if (args.clip_id !== undefined) {
    if (typeof args.clip_id !== "string" || args.clip_id === "") fail("invalid");
    camera.clipId = args.clip_id;
  }
  if (args.bubble !== undefined) {
    const { bubble, box } = bubbleOf(args.bubble);
    if (Object.keys(bubble).length > 0) camera.bubble = bubble;
    if (Object.keys(box).length > 0) camera.box = box;
  }
  if (args.layout !== undefined) camera.layout = oneOf(args.layout, LAYOUTS, "layout");
  if (args.placement !== undefined) camera.placement = oneOf(args.placement, ["beside", "inside"], "layout");
  for (const [key, name] of [
    ["show_camera", "showCamera"],
    ["show_screen", "showScreen"],
  ] as const) {
    if (args[key] === undefined) continue;
    if (camera.clipId === undefined) bad("clipOnly");
    camera[name] = switchOf(args[key]);
  }
  if (args.sync_ms !== undefined) camera.syncMs = Math.round(numberIn(args.sync_ms, -2000, 2000, "sync"));
  if (args.camera_crop !== undefined) camera.cameraCrop = cropRequest(args.camera_crop);
  if (args.camera_crop_shape !== undefined) camera.cameraCropShape = cropShapeOf(args.camera_crop_shape);
  return { camera, applied };
}

export async function editCamera(job: Job): Promise<ToolOutcome> {
  const args = allowedKeys(job.args, KEYS);
  if (typeof args.id !== "string" || args.id === "") fail("invalid");
  await libraryRecording(args.id);
  const { camera, applied } = cameraRequest(args);
  await studioRound(job, { recordingId: args.id, edit: { camera } }, { limits: EDIT_LIMITS });
  return { result: { id: args.id, applied } };
}
