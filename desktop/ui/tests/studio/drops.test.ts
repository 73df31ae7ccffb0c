import { describe, expect, it, vi } from "vitest";
import { installDrops } from "../../assets/studio/shell/drops";

// A drop event as the web view hands it over: address types listed, but no File and no readable list.
function dropEvent(uriList: string): Event {
  const event = new Event("drop", { cancelable: true });
  Object.defineProperty(event, "dataTransfer", {
    value: { types: ["text/uri-list"], files: [], getData: () => uriList },
  });
  return event;
}

describe("installDrops", () => {
  it.each([
    ["a readable list is handed on as it is", "file:///tmp/a.png", "", "file:///tmp/a.png"],
    ["an empty list takes the one the shell kept", "", "file:///tmp/b.png", "file:///tmp/b.png"],
  ])("%s", async (_name, given, kept, expected) => {
    const dropped = vi.fn();
    const remove = installDrops(window, { overlay: () => undefined, dropped, draggedUris: async () => kept });
    window.dispatchEvent(dropEvent(given));
    await vi.waitFor(() => expect(dropped).toHaveBeenCalledWith(null, expected));
    remove();
  });

  it("a drop with nothing kept does nothing", async () => {
    const dropped = vi.fn();
    const asked = vi.fn(async () => "");
    const remove = installDrops(window, { overlay: () => undefined, dropped, draggedUris: asked });
    window.dispatchEvent(dropEvent(""));
    await vi.waitFor(() => expect(asked).toHaveBeenCalled());
    expect(dropped).not.toHaveBeenCalled();
    remove();
  });
});
