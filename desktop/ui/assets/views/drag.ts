// Undecorated windows move when the person drags their caption area (not its controls).
import { shellOp } from "../runtime/transport";

export function startDragging(event: MouseEvent): void {
  if (event.button !== 0) return;
  const target = event.target as Element | null;
  if (target?.closest("button, input, select, textarea, a, [role=menu], [data-no-drag]")) return;
  void shellOp("window:start_dragging").catch(() => undefined);
}
