import { existsSync, readFileSync, readdirSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";

// The source of the 21 pages: what the page build turns into the served documents.
const ui = resolve(import.meta.dirname, "../..");

const pages: Array<{ file: string; title: string; entry: string; drawn: boolean }> = [
  { file: "index.html", title: "Vestrolux Studio", entry: "studio", drawn: true },
  { file: "windows/about.html", title: "About Vestrolux", entry: "about", drawn: true },
  { file: "windows/agent.html", title: "Vestrolux", entry: "agent", drawn: false },
  { file: "windows/bubble.html", title: "Vestrolux — Camera", entry: "bubble", drawn: true },
  { file: "windows/camera.html", title: "Vestrolux — Camera only", entry: "camera", drawn: true },
  { file: "windows/countdown.html", title: "Vestrolux — Countdown", entry: "countdown", drawn: true },
  { file: "windows/home.html", title: "Vestrolux", entry: "home", drawn: true },
  { file: "windows/ink.html", title: "Vestrolux — Drawing", entry: "ink", drawn: true },
  { file: "windows/outline.html", title: "Vestrolux — Outline", entry: "outline", drawn: true },
  { file: "windows/panel.html", title: "Vestrolux — Recording", entry: "panel", drawn: true },
  { file: "windows/permissions.html", title: "Vestrolux Permissions", entry: "permissions", drawn: true },
  { file: "windows/picker.html", title: "Vestrolux — Window picker", entry: "picker", drawn: true },
  { file: "windows/recorder.html", title: "Vestrolux Recorder", entry: "recorder", drawn: true },
  { file: "windows/region.html", title: "Select an Area", entry: "region", drawn: true },
  {
    file: "windows/scroll-preview.html",
    title: "Vestrolux — Scrolling capture preview",
    entry: "scrollPreview",
    drawn: true,
  },
  { file: "windows/scroll.html", title: "Vestrolux — Scrolling capture", entry: "scroll", drawn: true },
  { file: "windows/settings.html", title: "Settings", entry: "settings", drawn: true },
  { file: "windows/teleprompter.html", title: "Vestrolux — Teleprompter", entry: "teleprompter", drawn: true },
  { file: "windows/tray.html", title: "Vestrolux — Capture", entry: "tray", drawn: true },
  { file: "windows/update.html", title: "Software Update", entry: "update", drawn: true },
  { file: "windows/worker.html", title: "Vestrolux", entry: "worker", drawn: false },
];

function parse(file: string): { text: string; doc: Document } {
  const text = readFileSync(resolve(ui, file), "utf8");
  return { text, doc: new DOMParser().parseFromString(text, "text/html") };
}

describe("pages", () => {
  it("are exactly the 21 pages, one per window kind", () => {
    const windows = readdirSync(resolve(ui, "windows")).filter((name) => name.endsWith(".html"));
    expect(["index.html", ...windows.map((name) => `windows/${name}`)].sort()).toEqual(pages.map((p) => p.file).sort());
  });

  it.each(pages)("$file: title, one module script, #root", ({ file, title, entry, drawn }) => {
    const { text, doc } = parse(file);
    expect(text.startsWith("<!doctype html>")).toBe(true);
    expect(doc.documentElement.getAttribute("lang")).toBe("en");
    expect(doc.querySelector("meta[charset]")?.getAttribute("charset")).toBe("UTF-8");
    expect(doc.title).toBe(title);

    // One script, the page's entry module; nothing inline (the policy allows scripts and styles by origin only).
    const scripts = doc.querySelectorAll("script");
    expect(scripts.length).toBe(1);
    expect(scripts[0].getAttribute("type")).toBe("module");
    const src = scripts[0].getAttribute("src") ?? "";
    expect(src).toMatch(new RegExp(`^/assets/pages/${entry}\\.tsx?$`));
    expect(existsSync(resolve(ui, src.slice(1)))).toBe(true);
    expect(scripts[0].textContent).toBe("");
    expect(doc.querySelectorAll("style, [style]").length).toBe(0);

    expect(doc.querySelectorAll("#root").length).toBe(drawn ? 1 : 0);
    // Only home, which uses no WebCodecs and lists its capture targets first, sets GStreamer up later.
    expect(doc.documentElement.dataset.mediaStack).toBe(entry === "home" ? "later" : undefined);
    if (!drawn) expect(text).toContain("never shown");
    const viewport = doc.querySelector('meta[name="viewport"]')?.getAttribute("content");
    expect(viewport).toBe(file === "index.html" ? "width=device-width, initial-scale=1.0" : undefined);
  });

  it("use every entry module once", () => {
    const modules = readdirSync(resolve(ui, "assets/pages")).map((name) => name.replace(/\.tsx?$/, ""));
    expect(modules.sort()).toEqual(pages.map((p) => p.entry).sort());
  });
});
