// The hidden worker window's job: run one shortcut's capture and be gone.
import { runShortcutCapture, isShortcutAction } from "./shortcutCapture";
import { defaultDeps, type CaptureDeps } from "./startCapture";

export async function runWorker(search: string, deps: CaptureDeps = defaultDeps()): Promise<void> {
  const action = new URLSearchParams(search).get("action");
  if (!isShortcutAction(action)) {
    console.warn("capture worker: no action in", search);
    await deps.closeSelf().catch(() => undefined);
    return;
  }
  try {
    const outcome = await runShortcutCapture(action, deps);
    console.warn("capture worker:", action, outcome);
  } catch (error) {
    console.warn("capture worker failed:", error);
    await deps.closeSelf().catch(() => undefined);
  }
}
