import { describe, expect, it } from "vitest";

import {
  cappedForNative,
  EXPORT_FORMATS,
  EXPORT_QUALITIES,
  exportBitrate,
  exportFileName,
  exportSizeEstimate,
  gifTargetHeight,
  mp4Candidates,
  nativeCapLine,
  outputSize,
  sizeText,
  stillFileName,
} from "../../../assets/studio/export/tables";

describe("the export's tables", () => {
  it("lists formats and qualities in their order", () => {
    expect(EXPORT_FORMATS.map((row) => [row.id, row.extension, row.mime])).toStrictEqual([
      ["mp4", "mp4", "video/mp4"],
      ["webm", "webm", "video/webm"],
      ["gif", "gif", "image/gif"],
    ]);
    expect(EXPORT_QUALITIES.map((row) => [row.id, row.factor])).toStrictEqual([
      ["high", 1],
      ["balanced", 0.5],
      ["small", 0.22],
    ]);
  });

  it.each([
    [1920, 1080, "high", 30, 6_220_800],
    [1920, 1080, "small", 30, 1_368_576],
    [1920, 1080, "balanced", 30, 3_110_400],
    [64, 64, "high", 30, 300_000],
    [1920, 1080, "unknown", 30, 6_220_800],
    [1280, 720, "high", 60, 5_529_600],
  ])("bitrate of %i×%i %s at %i fps is %i", (w, h, quality, rate, bits) => {
    expect(exportBitrate(w, h, quality, rate)).toBe(bits);
  });

  it.each([
    [1920, 1080, "high", 10_000, 7_776_000],
    [1920, 1080, "high", 0, 0],
    [0, 1080, "high", 10_000, 0],
    [1920, -2, "high", 10_000, 0],
  ])("size estimate of %i×%i %s over %i ms is %i bytes", (w, h, quality, ms, bytes) => {
    expect(exportSizeEstimate(w, h, quality, ms)).toBe(bytes);
  });
});

describe("export file names", () => {
  it.each([
    ["Quarterly report: Q3!", "mp4", "quarterly-report-q3.mp4"],
    ["Vestrolux-2026-12-18-09-05-01", "webm", "Vestrolux-2026-12-18-09-05-01.webm"],
    ["  Vestrolux-2026-12-18-09-05-01 ", "gif", "Vestrolux-2026-12-18-09-05-01.gif"],
    ["", "mp4", "recording.mp4"],
    ["!!! ???", "mp4", "recording.mp4"],
    ["Ünïcode — only", "webm", "n-code-only.webm"],
    [`${"a".repeat(59)} b c`, "mp4", `${"a".repeat(59)}.mp4`],
  ])("%j as %s is %s", (label, format, name) => expect(exportFileName(label, format)).toBe(name));

  it.each([
    ["Demo take: 2", "Demo-take-2.png"],
    ["", "frame.png"],
    ["x".repeat(80), `${"x".repeat(60)}.png`],
  ])("a still of %j is %s", (label, name) => expect(stillFileName(label)).toBe(name));
});

describe("output sizes", () => {
  it.each([
    [{ width: 1366, height: 768 }, 768, { width: 1366, height: 768 }],
    [{ width: 1920, height: 1080 }, 720, { width: 1280, height: 720 }],
    [{ width: 1920, height: 1080 }, 2160, { width: 3840, height: 2160 }],
    [{ width: 1001, height: 601 }, 601, { width: 1002, height: 602 }],
    [{ width: 100, height: 1000 }, 1, { width: 2, height: 2 }],
  ])("%j at %i lines is %j", (composition, target, size) =>
    expect(outputSize(composition, target)).toStrictEqual(size),
  );

  it.each([
    [{ width: 1920, height: 1080 }, 360],
    [{ width: 640, height: 480 }, 480],
    [{ width: 320, height: 240 }, 240],
  ])("a GIF of %j aims at %i lines (at most 640 wide)", (composition, height) => {
    expect(gifTargetHeight(composition)).toBe(height);
    expect(outputSize(composition, gifTargetHeight(composition)).width).toBeLessThanOrEqual(640);
  });

  it.each([
    [{ width: 3840, height: 2160 }, null],
    [
      { width: 8192, height: 4320 },
      { width: 4096, height: 2160 },
    ],
    [
      { width: 2000, height: 6000 },
      { width: 1366, height: 4096 },
    ],
  ])("the native cap turns %j into %j", (size, capped) => {
    expect(cappedForNative(size, size)).toStrictEqual(capped);
    if (capped) {
      expect(Math.max(capped.width, capped.height)).toBeLessThanOrEqual(4096);
      expect(nativeCapLine(size, capped)).toBe(
        `export: ${size.width}×${size.height} is over the hardware H.264 limit; encoding at ${capped.width}×${capped.height}`,
      );
    }
  });

  it("tries each lower height after the wanted one", () => {
    const composition = { width: 1920, height: 1080 };
    expect(mp4Candidates(composition, { width: 3840, height: 2160 }).map((size) => size.height)).toStrictEqual([
      2160, 1440, 1080, 720, 480, 360,
    ]);
    expect(mp4Candidates(composition, { width: 1280, height: 720 }).map((size) => size.height)).toStrictEqual([
      720, 480, 360,
    ]);
  });
});

describe("size texts", () => {
  it.each([
    [0, "—"],
    [1023, "1023 B"],
    [1536, "1.5 KB"],
    [10 * 1024, "10 KB"],
    [5.25 * 1024 * 1024, "5.3 MB"],
    [123 * 1024 ** 3, "123 GB"],
    [2 * 1024 ** 4, "2.0 TB"],
  ])("%i bytes read %s", (bytes, text) => expect(sizeText(bytes)).toBe(text));
});
