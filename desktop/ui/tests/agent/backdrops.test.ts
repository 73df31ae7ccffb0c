import { describe, expect, it } from "vitest";

import { listBackdrops, luminance, toneOf } from "../../assets/agent/backdrops";
import { WALLPAPERS } from "../../assets/picture/catalogue";
import { conform, outputOf } from "./conforms";
import { eachTestWithAgentCore, type AgentCore } from "./agentCore";

let core: AgentCore;
eachTestWithAgentCore((fresh) => (core = fresh));

describe("list_backdrops", () => {
  it.each([
    { colour: "#ffffff", value: 1, tone: "light" },
    { colour: "#000000", value: 0, tone: "dark" },
    { colour: "#18181b", value: 0.0093, tone: "dark" },
    { colour: "#808080", value: 0.2159, tone: "light" },
    { colour: "#767676", value: 0.1812, tone: "light" },
    { colour: "#757575", value: 0.1779, tone: "dark" },
    { colour: "red", value: 0.5, tone: "light" },
  ])("reads $colour as $tone", ({ colour, value, tone }) => {
    expect(luminance(colour)).toBeCloseTo(value, 3);
    expect(toneOf(luminance(colour))).toBe(tone);
  });

  it("lists wallpapers, gradients and colours in order, wallpapers downloaded once on disk", async () => {
    core.on("wallpaper_list", () => [WALLPAPERS[1].remote]);
    const { result } = await listBackdrops();
    const backdrops = result.backdrops as { id: string; kind: string; tone: string; downloaded: boolean }[];
    const kinds = backdrops.map((b) => b.kind);
    expect(kinds.indexOf("gradient")).toBe(WALLPAPERS.length);
    expect(kinds.lastIndexOf("wallpaper")).toBeLessThan(kinds.indexOf("gradient"));
    expect(kinds.lastIndexOf("gradient")).toBeLessThan(kinds.indexOf("color"));
    expect(backdrops.slice(0, 3).map((b) => b.downloaded)).toStrictEqual([false, true, false]);
    expect(backdrops.find((b) => b.id === "color:dark")).toMatchObject({ tone: "dark", downloaded: true });
    expect(backdrops.find((b) => b.id === "color:white")).toMatchObject({ tone: "light" });
    expect(conform(outputOf("list_backdrops"), result)).toStrictEqual(result);
  });

  // Every wallpaper once read as light: the brightness its tone is read from was never filled in.
  it("reads dark and night wallpapers as dark and light and day ones as light", async () => {
    const { result } = await listBackdrops();
    const tones = new Map((result.backdrops as { name: string; tone: string }[]).map((b) => [b.name, b.tone]));
    const wallpaperTones = WALLPAPERS.map((w) => tones.get(w.name));
    expect(wallpaperTones).toContain("dark");
    expect(wallpaperTones).toContain("light");
    for (const name of ["macOS 14 Sonoma Dark", "macOS 26 Tahoe Beach Night", "macOS 11 Big Sur Color Night 6K"])
      expect(tones.get(name)).toBe("dark");
    for (const name of ["macOS 14 Sonoma Light", "macOS 26 Tahoe Beach Day", "macOS 10.15 Day 6K"])
      expect(tones.get(name)).toBe("light");
    // Our own: a deep-blue silk reads dark.
    expect(tones.get("Tidal Silk")).toBe("dark");
  });
});
