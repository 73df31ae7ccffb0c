// The YouTube form's "more" section: the channel's categories and playlists as the core answers them,
// the region and language categories are asked in, and whether the section is remembered open.
import { kv } from "../runtime/kv";
import { PUBLISH_PREFS_KEY } from "./prefs";

export interface Named {
  id: string;
  title: string;
}

/** The {id, title} items of an answer; anything else in it is left out. */
export function namedItems(value: unknown): Named[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((item: unknown) => {
    if (typeof item !== "object" || item === null) return [];
    const { id, title } = item as Record<string, unknown>;
    return typeof id === "string" && typeof title === "string" ? [{ id, title }] : [];
  });
}

/** A list as the form shows it: still coming, read, refused by the grant, or not reachable now. */
export type MoreList =
  { kind: "loading" } | { kind: "list"; items: Named[] } | { kind: "needsPermission" } | { kind: "offline" };

export function readPlaylists(value: unknown): MoreList {
  if (typeof value !== "object" || value === null) return { kind: "offline" };
  const answer = value as Record<string, unknown>;
  if (answer.kind === "needsPermission") return { kind: "needsPermission" };
  if (answer.kind === "list") return { kind: "list", items: namedItems(answer.items) };
  return { kind: "offline" };
}

/**
 * The key a list's menu is drawn under: a new one whenever its items change. The web view tells
 * assistive tools the options a menu had when it was first asked for; options the channel's answer adds
 * later are never told, so the menu is drawn anew with them.
 */
export function listKey(list: MoreList): string {
  return list.kind === "list" ? `list:${list.items.map((item) => item.id).join("\n")}` : list.kind;
}

/**
 * The time of the frame a thumbnail taken `seconds` into a video of `durationMs` shows: from the first
 * frame to the last, which starts before the video's end; a still at the end itself is past every frame,
 * and black.
 */
export function thumbnailFrameMs(seconds: number, durationMs: number): number {
  return Math.min(Math.max(0, Math.round(seconds * 1000)), lastFrameMs(durationMs));
}

/** The latest whole millisecond at which the last frame of a video of `durationMs` still shows. */
export const lastFrameMs = (durationMs: number) => Math.max(0, Math.ceil(durationMs) - 1);

/** The region and language YouTube names its categories in, from the browser's language ("en-US"). */
export function categoryLocale(language: string | undefined): { region: string; lang: string } {
  const [lang, region] = (language ?? "").split("-");
  return {
    region: region !== undefined && /^[A-Za-z]{2}$/.test(region) ? region.toUpperCase() : "US",
    lang: lang !== undefined && /^[A-Za-z]{2,3}$/.test(lang) ? lang.toLowerCase() : "en",
  };
}

export const MORE_TEXTS = {
  more: "More",
  categoryDefault: "YouTube's default (People & Blogs)",
  noPlaylist: "None",
  offline: "Not available offline. Try again when you're online.",
  playlistsPermission: "Reconnect the channel in Settings → Publishing to add videos to playlists.",
  thumbnailYouTube: "YouTube's pick",
  thumbnailFrame: "A frame of the video",
  thumbnailFile: "A picture…",
  frameAt: "Frame at (seconds)",
};

/** Whether the person left the "more" section open last time. */
export async function readMoreOpen(): Promise<boolean> {
  const stored: Record<string, unknown> = await kv.local.get([PUBLISH_PREFS_KEY]).catch(() => ({}));
  const prefs = stored[PUBLISH_PREFS_KEY];
  return typeof prefs === "object" && prefs !== null && (prefs as Record<string, unknown>).moreOpen === true;
}

/** Remembers the section open or closed, keeping the rest of the publish preferences as they are. */
export async function rememberMoreOpen(open: boolean): Promise<void> {
  const stored = await kv.local.get([PUBLISH_PREFS_KEY]);
  const prefs = stored[PUBLISH_PREFS_KEY];
  const kept = typeof prefs === "object" && prefs !== null && !Array.isArray(prefs) ? prefs : {};
  await kv.local.set({ [PUBLISH_PREFS_KEY]: { ...kept, moreOpen: open } });
}
