import { describe, expect, it } from "vitest";

import { formatSize, localTimeToMs, msToLocalTime, utcText } from "../../assets/publish/time";

describe("local times", () => {
  it.each([
    ["2027-01-10T12:00", "UTC", "2027-01-10T12:00:00Z"],
    ["2027-01-10T12:00", "Europe/Berlin", "2027-01-10T11:00:00Z"],
    ["2027-07-10T12:00", "Europe/Berlin", "2027-07-10T10:00:00Z"],
    // Berlin's clock goes from 02:00 to 03:00 on the last Sunday of March: 01:59 and 03:00 exist.
    ["2027-03-28T01:59", "Europe/Berlin", "2027-03-28T00:59:00Z"],
    ["2027-03-28T03:00", "Europe/Berlin", "2027-03-28T01:00:00Z"],
    ["2027-03-28T02:00", "Europe/Berlin", null],
    ["2027-03-28T02:30", "Europe/Berlin", null],
    ["2027-02-29T10:00", "UTC", null],
    ["2028-02-29T10:00", "UTC", "2028-02-29T10:00:00Z"],
    ["2027-01-10T24:00", "UTC", null],
    ["2027-01-10 12:00", "UTC", null],
    ["", "UTC", null],
  ])("%s in %s", (text, zone, utc) => {
    const ms = localTimeToMs(text, zone);
    expect(ms === null ? null : utcText(ms)).toBe(utc);
  });

  it.each([Date.UTC(2027, 9, 31, 0, 30), Date.UTC(2027, 5, 1, 8, 15)])("reads back %i", (ms) => {
    // 02:30 on Berlin's last October Sunday comes twice; the earlier is the one meant.
    expect(localTimeToMs(msToLocalTime(ms, "Europe/Berlin"), "Europe/Berlin")).toBe(ms);
  });

  it("drops milliseconds", () => {
    expect(utcText(Date.UTC(2027, 0, 1, 0, 0, 5, 999))).toBe("2027-01-01T00:00:05Z");
  });

  it.each([
    [999, "999 bytes"],
    [30_000_000, "30 MB"],
    [31_234_567, "31.2 MB"],
    [2_500_000_000, "2.5 GB"],
  ])("%i bytes read %s", (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });
});
