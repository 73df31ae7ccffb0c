// The platform word: decided once per page from the web view's user agent. Pages use it for wording,
// keys and cursors.
export type Platform = "windows" | "macos" | "linux";

export function platformFromUserAgent(userAgent: string | undefined | null): Platform {
  if (!userAgent) return "macos";
  if (userAgent.includes("Windows NT")) return "windows";
  if (userAgent.includes("Macintosh") || userAgent.includes("Mac OS X")) return "macos";
  if (userAgent.includes("Linux")) return "linux";
  return "macos";
}

export const platform: Platform = platformFromUserAgent(
  typeof navigator === "undefined" ? undefined : navigator.userAgent,
);
