// Recording usage events from pages, the value mappings pages put into them, and the person's consent.
// Recording never waits and never fails its caller: the core's queue validates and keeps the events.
import { kv } from "./kv";
import { nativeAnalytics } from "./os";
import { inDesktopApp } from "./transport";

export const CONSENT_KEY = "vestrolux_analytics_consent";
export const ANALYTICS_ID_KEY = "vestrolux_analytics_id";

export function track(event: string, properties?: Record<string, unknown>): void {
  if (!inDesktopApp()) return;
  const entry: { event: string; properties?: Record<string, unknown> } = { event };
  if (properties) {
    entry.properties = Object.fromEntries(Object.entries(properties).filter(([, value]) => value != null));
  }
  try {
    void nativeAnalytics.track([entry]).catch(() => undefined);
  } catch {
    // nothing to tell the caller
  }
}

const SCREENSHOT_MODES: Record<string, string> = {
  display: "screen",
  window: "window",
  area: "area",
  scrolling: "scrolling",
};
const RECORDING_SURFACES: Record<string, string> = {
  display: "screen",
  window: "window",
  area: "area",
  camera: "camera",
};

export const screenshotMode = (mode: string): string | undefined => SCREENSHOT_MODES[mode];
export const recordingSurface = (mode: string): string | undefined => RECORDING_SURFACES[mode];

const TIERS = [480, 720, 1080, 1440, 2160];

/** The nearest of the usual heights; the smaller on a tie. */
export function heightTier(height: number | null | undefined): number | undefined {
  if (height == null || !(height > 0)) return undefined;
  let best = TIERS[0];
  for (const tier of TIERS) if (Math.abs(tier - height) < Math.abs(best - height)) best = tier;
  return best;
}

export function durationBucket(ms: number): string {
  const seconds = ms / 1000;
  if (seconds < 30) return "under_30s";
  if (seconds < 120) return "30s_2m";
  if (seconds < 300) return "2m_5m";
  if (seconds < 900) return "5m_15m";
  if (seconds < 3600) return "15m_60m";
  return "over_60m";
}

export interface Consent {
  granted: boolean;
  answeredAt: string;
}

export async function readAnalyticsConsent(): Promise<Consent | null> {
  if (!inDesktopApp()) return null;
  try {
    const value = (await kv.local.get(CONSENT_KEY))[CONSENT_KEY] as Partial<Consent> | undefined;
    return value && typeof value.granted === "boolean" ? (value as Consent) : null;
  } catch {
    return null;
  }
}

export async function readAnalyticsId(): Promise<string | null> {
  const consent = await readAnalyticsConsent();
  if (!consent?.granted) return null;
  try {
    const id = (await kv.local.get(ANALYTICS_ID_KEY))[ANALYTICS_ID_KEY];
    return typeof id === "string" && id !== "" ? id : null;
  } catch {
    return null;
  }
}

export async function setAnalyticsConsent(granted: boolean): Promise<void> {
  await kv.local.set({ [CONSENT_KEY]: { granted, answeredAt: new Date().toISOString() } });
  if (granted) {
    const id = (await kv.local.get(ANALYTICS_ID_KEY))[ANALYTICS_ID_KEY];
    if (typeof id !== "string" || id === "") await kv.local.set({ [ANALYTICS_ID_KEY]: crypto.randomUUID() });
  } else {
    await kv.local.remove(ANALYTICS_ID_KEY);
  }
  track("analytics_consent_answered", { granted });
}
