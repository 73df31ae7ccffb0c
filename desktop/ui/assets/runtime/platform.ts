// The platform word pages use to pick their wording: from the web view's user agent.
export type Platform = "windows" | "macos" | "linux";

export function platformFromUserAgent(userAgent: string): Platform {
  if (/Windows/i.test(userAgent)) return "windows";
  if (/Mac OS X|Macintosh/i.test(userAgent)) return "macos";
  return "linux";
}
