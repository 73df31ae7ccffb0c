// A key press as the capture windows' key handlers read it: the key, its modifiers, and what holds
// the focus; their view models decide from this plain record what the key does.
export interface KeyPress {
  key: string;
  ctrl: boolean;
  alt: boolean;
  shift: boolean;
  meta: boolean;
  /** Another handler took the key already. */
  taken: boolean;
  /** A dialog is open, or the source list is showing: they keep their keys. */
  dialog: boolean;
  chooser: boolean;
  /** What holds the focus: nothing, a capture tile, or something else. */
  focus: "nothing" | "tile" | "other";
}

export function keyPressOf(event: KeyboardEvent, chooser: boolean): KeyPress {
  const focused = document.activeElement;
  const onTile = focused instanceof HTMLElement && focused.dataset.tile !== undefined;
  return {
    key: event.key,
    ctrl: event.ctrlKey,
    alt: event.altKey,
    shift: event.shiftKey,
    meta: event.metaKey,
    taken: event.defaultPrevented,
    dialog: document.querySelector("dialog[open]") !== null,
    chooser,
    focus: !focused || focused === document.body ? "nothing" : onTile ? "tile" : "other",
  };
}
