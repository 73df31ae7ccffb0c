import { describe, expect, it } from "vitest";
import { platformFromUserAgent } from "../assets/runtime/platform";

describe("platformFromUserAgent", () => {
  it.each([
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Edg/120.0", "windows"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15", "macos"],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15", "linux"],
  ])("%s → %s", (agent, word) => {
    expect(platformFromUserAgent(agent)).toBe(word);
  });
});
