// Which listeners a component added to `window` and did not take away. A listener left behind after
// unmount keeps the component's state alive and goes on answering events for a view that is gone.
import { expect, vi } from "vitest";

type Capture = boolean | EventListenerOptions | undefined;

const captures = (options: Capture): boolean => (typeof options === "boolean" ? options : options?.capture === true);

export interface WindowListeners {
  /** "type" (or "type (capture)") of every listener added since the watch began and still there. */
  left(): string[];
  /** Fails, naming them, when any listener added since the watch began is still on `window`. */
  expectNoneLeft(): void;
  /** Puts `window`'s own methods back. */
  stop(): void;
}

/** Watches `window.addEventListener` and `removeEventListener` from now on. */
export function watchWindowListeners(): WindowListeners {
  const add = window.addEventListener.bind(window);
  const remove = window.removeEventListener.bind(window);
  const live: { type: string; listener: EventListenerOrEventListenerObject; capture: boolean }[] = [];
  const find = (type: string, listener: EventListenerOrEventListenerObject, capture: boolean) =>
    live.findIndex((entry) => entry.type === type && entry.listener === listener && entry.capture === capture);

  const adding = vi
    .spyOn(window, "addEventListener")
    .mockImplementation(
      (
        type: string,
        listener: EventListenerOrEventListenerObject | null,
        options?: boolean | AddEventListenerOptions,
      ) => {
        if (!listener) return;
        if (find(type, listener, captures(options)) < 0) live.push({ type, listener, capture: captures(options) });
        add(type, listener, options);
      },
    );
  const removing = vi
    .spyOn(window, "removeEventListener")
    .mockImplementation(
      (type: string, listener: EventListenerOrEventListenerObject | null, options?: boolean | EventListenerOptions) => {
        if (!listener) return;
        const at = find(type, listener, captures(options));
        if (at >= 0) live.splice(at, 1);
        remove(type, listener, options);
      },
    );

  const left = () => live.map((entry) => (entry.capture ? `${entry.type} (capture)` : entry.type));
  return {
    left,
    expectNoneLeft: () => expect(left(), "listeners left on window").toEqual([]),
    stop: () => {
      adding.mockRestore();
      removing.mockRestore();
    },
  };
}
