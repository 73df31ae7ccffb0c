// Mounting a page: the window-level handlers every drawn page shares, the platform mark, the main
// window keys, then the view; then the window is shown once the first frames are painted.
import { render, type ComponentChild } from "preact";

import { followAccent } from "./accent";
import { onDragOverOrDrop, onDragStart } from "./dragDrop";
import { onContextMenu } from "./menus";
import { platform } from "./platform";
import { shellOp, windowLabel } from "./transport";
import { installWindowKeys } from "./windowKeys";

export interface MountOptions {
  /** Focus the window when it is shown (default true). */
  focus?: boolean;
  /** The page shows its window itself (default false). */
  showsItself?: boolean;
}

export const SHOW_FALLBACK_MS = 50;

let handlersInstalled = false;

export function installWindowHandlers(target: Window = window): void {
  if (handlersInstalled) return;
  handlersInstalled = true;
  target.addEventListener("contextmenu", onContextMenu);
  target.addEventListener("dragstart", onDragStart);
  target.addEventListener("dragover", onDragOverOrDrop);
  target.addEventListener("drop", onDragOverOrDrop);
  installWindowKeys(platform, windowLabel(), target);
  document.documentElement.dataset.os = platform;
  followAccent(target);
}

/**
 * Runs `work` once, after two animation frames (what was drawn before has been painted) or after
 * `fallbackMs`, whichever comes first: a window not shown yet paints no frames.
 */
export function afterPaint(work: () => void, fallbackMs: number): void {
  let ran = false;
  const run = () => {
    if (ran) return;
    ran = true;
    work();
  };
  requestAnimationFrame(() => requestAnimationFrame(run));
  setTimeout(run, fallbackMs);
}

/** Shows (and focuses) the window after two animation frames or 50 ms, whichever comes first; once. */
export function scheduleShow(focus: boolean): void {
  afterPaint(() => {
    void shellOp("window:show")
      .then(() => (focus ? shellOp("window:set_focus") : undefined))
      .catch((error) => console.error("Showing the window failed:", error));
  }, SHOW_FALLBACK_MS);
}

export function mount(view: ComponentChild, options: MountOptions = {}): void {
  const root = document.getElementById("root");
  if (!root) throw new Error("#root is missing from the page");
  installWindowHandlers();
  try {
    render(view, root);
  } finally {
    if (!options.showsItself) scheduleShow(options.focus ?? true);
  }
}
