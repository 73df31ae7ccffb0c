// From an assistant's target to the capture intent the start-capture routine takes.
import type { CaptureKind } from "../capture/capturePrefs";
import type { CaptureIntent } from "../capture/outcomes";
import { displaysOf, windowsOf, type CaptureTarget } from "../capture/targets";
import { capture } from "../runtime/os";
import type { TargetArg } from "./checks";
import { fail } from "./failure";

export async function readTargets(includeOwnWindows: boolean): Promise<CaptureTarget[]> {
  const answer = await capture.targets(includeOwnWindows);
  return Array.isArray(answer) ? (answer as CaptureTarget[]) : [];
}

/**
 * The intent for a target of the current list. An area inside its display is a region of that
 * display; one that leaves it is an absolute area across displays (a span), which only a screenshot
 * can take: the caller refuses it for a recording.
 */
export function captureIntent(
  kind: CaptureKind,
  target: TargetArg,
  targets: readonly CaptureTarget[],
  includeOwnWindows: boolean,
): CaptureIntent {
  if (target.kind === "window") {
    const found = windowsOf(targets).find((t) => t.id === target.id) ?? fail("not_found");
    return { kind, mode: "window", label: found.title, target: { kind: "window", id: found.id, includeOwnWindows } };
  }
  const display = displaysOf(targets).find((t) => t.id === target.id) ?? fail("not_found");
  if (target.kind === "display") {
    return {
      kind,
      mode: "display",
      label: display.title,
      target: { kind: "display", id: display.id, includeOwnWindows },
    };
  }
  const { x, y, width, height } = target;
  const frame = display.frame;
  const inside = x >= 0 && y >= 0 && x + width <= frame.width && y + height <= frame.height;
  return {
    kind,
    mode: "area",
    label: display.title,
    target: inside
      ? { kind: "display", id: display.id, region: { x, y, width, height }, includeOwnWindows }
      : { kind: "span", area: { x: frame.x + x, y: frame.y + y, width, height }, includeOwnWindows },
  };
}
