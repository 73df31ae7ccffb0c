// The picture editor's "Size and format" popover in the export bar: its lists and notes, the Save
// button's words and tooltip, the settings kept, and the size measured by a real render only once the
// choices have rested for 400 ms (on a fake clock).
import { act } from "preact/test-utils";
import { afterEach, describe, expect, it, vi } from "vitest";

import { kv } from "../../assets/runtime/kv";
import { SHOT_EXPORT_KEY, type ShotExport } from "../../assets/save/picture";
import { ExportBar } from "../../assets/studio/editor/exportBar";
import { all, click, maybe, nameOf, one, settleView, show, unmount } from "../views/render";
import { studioCore } from "./fakeEdits";
import { barWorld, PNG_FULL, press, type BarWorld } from "./sizePopover.fixture";

studioCore();
afterEach(() => {
  unmount();
  vi.useRealTimers();
});

const SIZE = { width: 1920, height: 1080 };
const bar = (world: BarWorld, settings: ShotExport = PNG_FULL) =>
  show(<ExportBar settings={settings} size={SIZE} active={0} names={["Shot"]} deps={world.deps} />);
const texts = (group: string) => all("radio", undefined, one("radiogroup", group)).map(nameOf);
const chosen = (group: string) =>
  all("radio", undefined, one("radiogroup", group))
    .filter((r) => r.getAttribute("aria-checked") === "true")
    .map(nameOf);
const saveButton = () => one("button", /^Sav/);
const youGet = () => one("status").textContent;
const wait = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });

describe("the Size and format popover", () => {
  it("lists the scales with the frame's size at each, the formats, and quality only for what is not PNG", async () => {
    await bar(barWorld());
    const toggle = one("button", "Size and format");
    expect(toggle.getAttribute("aria-expanded")).toBe("false");
    expect(maybe("dialog")).toBeNull();
    await click(toggle);
    expect(toggle.getAttribute("aria-expanded")).toBe("true");
    expect(texts("Scale")).toStrictEqual([
      "100 % — 1920 × 1080",
      "75 % — 1440 × 810",
      "50 % — 960 × 540",
      "25 % — 480 × 270",
    ]);
    expect(texts("Format")).toStrictEqual(["PNG", "JPEG", "WebP"]);
    expect(chosen("Format")).toStrictEqual(["PNG"]);
    expect(document.body.textContent).toContain("Sharpest, and keeps transparent corners. The largest file.");
    expect(all("radiogroup", "Quality")).toHaveLength(0);

    await click(one("radio", "JPEG"));
    expect(document.body.textContent).toContain("Smallest for backdrops and photos. No transparency.");
    expect(texts("Quality")).toStrictEqual(["High", "Balanced", "Small"]);
    expect(document.body.textContent).toContain("Best picture, largest file. For keeping or re-editing.");
    await click(one("radio", "Small"));
    expect(document.body.textContent).toContain("Noticeably softer, smallest file. For sending over chat.");
    await click(one("radio", "WebP"));
    expect(document.body.textContent).toContain("Small and sharp, and keeps transparent corners.");
    expect(chosen("Quality")).toStrictEqual(["Small"]);
  });

  it("words the Save button and its tooltip after the settings, and keeps them for the next time", async () => {
    await bar(barWorld());
    expect(nameOf(saveButton())).toBe("Save PNG");
    expect(saveButton().title).toBe("PNG, 100 % — 1920 × 1080");
    await click(one("button", "Size and format"));
    await click(one("radio", "JPEG"));
    await click(one("radio", "Balanced"));
    await click(one("radio", "50 % — 960 × 540"));
    expect(nameOf(saveButton())).toBe("Save JPEG");
    expect(saveButton().title).toBe("JPEG, Balanced, 50 % — 1920 × 1080 → 960 × 540");
    expect((await kv.local.get(SHOT_EXPORT_KEY))[SHOT_EXPORT_KEY]).toStrictEqual({
      scale: 0.5,
      format: "jpeg",
      quality: "balanced",
    });
    await click(one("radio", "PNG"));
    expect(saveButton().title).toBe("PNG, 50 % — 1920 × 1080 → 960 × 540");
  });

  it("takes the editor's stored settings when they arrive after the bar is shown", async () => {
    const world = barWorld();
    const root = await bar(world);
    const stored: ShotExport = { scale: 0.25, format: "jpeg", quality: "small" };
    await act(async () => {
      const { render } = await import("preact");
      render(<ExportBar settings={stored} size={SIZE} active={0} names={["Shot"]} deps={world.deps} />, root);
    });
    expect(saveButton().title).toBe("JPEG, Small, 25 % — 1920 × 1080 → 480 × 270");
  });

  it("says Saving…, then Saved for 2500 ms, and saves with the chosen format", async () => {
    const world = barWorld();
    let finish = () => undefined as void;
    world.saveGate = new Promise<void>((resolve) => (finish = resolve));
    await bar(world, { scale: 1, format: "jpeg", quality: "high" });
    vi.useFakeTimers();
    await press(saveButton());
    expect(nameOf(saveButton())).toBe("Saving…");
    finish();
    await wait(0);
    expect(nameOf(saveButton())).toBe("Saved");
    expect(world.saves).toStrictEqual(["Shot-backdrop.jpg"]);
    await wait(2_499);
    expect(nameOf(saveButton())).toBe("Saved");
    await wait(1);
    expect(nameOf(saveButton())).toBe("Save JPEG");
  });
});

describe("You get", () => {
  it("measures by rendering only 400 ms after the last change, and only the last settings", async () => {
    const world = barWorld();
    await bar(world);
    vi.useFakeTimers();
    await press(one("button", "Size and format"));
    expect(youGet()).toBe("1920 × 1080 PNG · working out size…");
    await wait(399);
    expect(world.renders).toHaveLength(0);
    await wait(1);
    expect(world.renders).toHaveLength(1);
    expect(youGet()).toBe("1920 × 1080 PNG · about 1.5 KB");

    // Two changes 200 ms apart: one measure, 400 ms after the second, of what was chosen last.
    world.encodes.length = 0;
    await press(one("radio", "50 % — 960 × 540"));
    expect(youGet()).toBe("960 × 540 PNG · working out size…");
    await wait(200);
    await press(one("radio", "JPEG"));
    await wait(399);
    expect(world.renders).toHaveLength(1);
    expect(youGet()).toBe("960 × 540 JPEG · working out size…");
    await wait(1);
    expect(world.renders).toHaveLength(2);
    expect(world.encodes).toStrictEqual(["image/jpeg 0.92 960x540"]);
    expect(youGet()).toBe("960 × 540 JPEG · about 900 B");
  });

  it("measures the frame on show afresh when another one is shown", async () => {
    const world = barWorld();
    const at = (active: number) => (
      <ExportBar settings={PNG_FULL} size={SIZE} active={active} names={["A", "B"]} deps={world.deps} />
    );
    const root = await show(at(0));
    vi.useFakeTimers();
    await press(one("button", "Size and format"));
    await wait(400);
    const { render } = await import("preact");
    await act(() => render(at(1), root));
    expect(youGet()).toBe("1920 × 1080 PNG · working out size…");
    await wait(400);
    expect(world.renders).toStrictEqual([0, 1]);
  });

  it("learns the frame's size from the measure's render when the editor has none yet", async () => {
    const world = barWorld();
    await show(<ExportBar settings={PNG_FULL} size={null} active={0} names={["Shot"]} deps={world.deps} />);
    vi.useFakeTimers();
    await press(one("button", "Size and format"));
    expect(texts("Scale")[1]).toBe("75 %");
    await wait(400);
    expect(texts("Scale")[1]).toBe("75 % — 1440 × 810");
    expect(youGet()).toBe("1920 × 1080 PNG · about 1.5 KB");
  });

  it("measures nothing while the popover is closed", async () => {
    const world = barWorld();
    await bar(world);
    await settleView();
    vi.useFakeTimers();
    await wait(5_000);
    expect(world.renders).toHaveLength(0);
  });

  it.each<[string, ShotExport["format"], number, string | null]>([
    ["a PNG just over the line", "png", 8_000_001, "A large file. JPEG or a smaller scale makes it lighter."],
    ["a JPEG over the line", "jpeg", 8_000_001, "A large file. A smaller scale or lower quality makes it lighter."],
    ["a PNG of exactly 8,000,000 bytes", "png", 8_000_000, null],
  ])("adds the large-file note for %s", async (_, format, bytes, note) => {
    const world = barWorld();
    world.bytes[`image/${format}`] = bytes;
    await bar(world, { scale: 1, format, quality: "high" });
    vi.useFakeTimers();
    await press(one("button", "Size and format"));
    await wait(400);
    expect(youGet()).toMatch(/ · about 7\.6 MB$/);
    const notes = [...document.querySelectorAll(".size-note")].map((p) => p.textContent);
    expect(notes.filter((t) => t?.startsWith("A large file."))).toStrictEqual(note === null ? [] : [note]);
  });

  it("says size unknown when the frame cannot be rendered", async () => {
    const world = barWorld();
    world.failRender.now = true;
    await bar(world);
    vi.useFakeTimers();
    await press(one("button", "Size and format"));
    await wait(400);
    expect(youGet()).toBe("1920 × 1080 PNG · size unknown");
  });
});
