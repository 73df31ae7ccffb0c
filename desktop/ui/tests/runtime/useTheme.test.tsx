import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { deliverStoreChange } from "../../assets/runtime/kv";
import { useTheme, type ThemeControls } from "../../assets/runtime/useTheme";
import { installFakeShell, jsonAnswer, rawAnswer, removeFakeShell, type FakeShell } from "./fakeShell";

let shell: FakeShell;
let controls: ThemeControls | undefined;
const root = document.documentElement;

function Probe() {
  controls = useTheme();
  return null;
}

beforeEach(() => {
  shell = installFakeShell("home");
  localStorage.clear();
  document.body.innerHTML = '<div id="root"></div>';
});
afterEach(() => {
  render(null, document.getElementById("root")!);
  removeFakeShell();
});

describe("useTheme", () => {
  it("paints from the mirror, settles on the store, and follows changes made in other windows", async () => {
    localStorage.setItem("vestrolux_theme_mirror", "light");
    shell.route((r) => (r.path === "ipc/store_get" ? rawAnswer('{"vestrolux_theme":"dark"}') : jsonAnswer(null)));
    await act(() => render(<Probe />, document.getElementById("root")!));
    await vi.waitFor(() => expect(controls!.preference).toBe("dark"));
    expect(root.classList.contains("dark")).toBe(true);
    expect(localStorage.getItem("vestrolux_theme_mirror")).toBe("dark");

    await act(() => deliverStoreChange({ vestrolux_theme: { newValue: "light" } }));
    expect(controls!.resolved).toBe("light");
    expect(root.dataset.theme).toBe("light");
    // Invalid values and the session area are ignored.
    await act(() =>
      deliverStoreChange({
        vestrolux_theme: { newValue: "blue" },
        "__session__/vestrolux_theme": { newValue: "dark" },
      }),
    );
    expect(controls!.preference).toBe("light");
  });

  it("set and cycle change the view at once and write mirror and store", async () => {
    shell.route((r) => (r.path === "ipc/store_get" ? rawAnswer("{}") : jsonAnswer(null)));
    await act(() => render(<Probe />, document.getElementById("root")!));
    await vi.waitFor(() => expect(shell.commands()).toHaveLength(1));
    await act(() => controls!.set("dark"));
    expect(root.classList.contains("dark")).toBe(true);
    await act(() => controls!.cycle());
    expect(controls!.preference).toBe("system");
    const writes = shell
      .commands()
      .filter((r) => r.path === "ipc/store_set")
      .map((r) => r.text());
    expect(writes).toStrictEqual(['{"vestrolux_theme":"dark"}', '{"vestrolux_theme":"system"}']);
    expect(localStorage.getItem("vestrolux_theme_mirror")).toBe("system");
  });
});
