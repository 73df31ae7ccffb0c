// What the publish dialog remembers: per account the fields a person rarely changes, whether the
// "more" section was open, and per Google app whether YouTube keeps its uploads private.
import type { PublishJob, RememberedFields } from "./targets";

export const PUBLISH_PREFS_KEY = "vestrolux_publish_prefs";

export interface PublishPrefs {
  accounts: Record<string, RememberedFields>;
  moreOpen: boolean;
  projects: Record<string, { restricted: boolean }>;
}

const objectOr = (value: unknown): Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};

function remembered(value: unknown): RememberedFields {
  const v = objectOr(value);
  const out: RememberedFields = {};
  if (v.audience === "yes" || v.audience === "no") out.audience = v.audience;
  // A scheduled time is never remembered, so a remembered "scheduled" opens as private.
  if (v.visibility === "scheduled") out.visibility = "private";
  else if (v.visibility === "private" || v.visibility === "unlisted" || v.visibility === "public")
    out.visibility = v.visibility;
  if (typeof v.category === "string") out.category = v.category;
  if (typeof v.playlist === "string") out.playlist = v.playlist;
  return out;
}

export function readPrefs(value: unknown): PublishPrefs {
  const v = objectOr(value);
  const accounts: PublishPrefs["accounts"] = {};
  for (const [id, fields] of Object.entries(objectOr(v.accounts))) accounts[id] = remembered(fields);
  const projects: PublishPrefs["projects"] = {};
  for (const [client, entry] of Object.entries(objectOr(v.projects))) {
    const restricted = objectOr(entry).restricted;
    if (typeof restricted === "boolean") projects[client] = { restricted };
  }
  return { accounts, moreOpen: v.moreOpen === true, projects };
}

export function isRestricted(prefs: PublishPrefs, clientId: string | null): boolean {
  return clientId !== null && prefs.projects[clientId]?.restricted === true;
}

export function forgetClients(prefs: PublishPrefs, clientIds: (string | null | undefined)[]): PublishPrefs {
  const projects = { ...prefs.projects };
  for (const id of clientIds) if (id) delete projects[id];
  return { ...prefs, projects };
}

/** What one job tells about its Google app: restricted when YouTube made an asked-for public video private. */
export function restrictedOutcome(job: PublishJob): boolean | null {
  if (job.target !== "youtube" || job.privacyStatus === null) return null;
  const asked = job.requestedPrivacy;
  if (asked !== "unlisted" && asked !== "public") return null;
  if (job.privacyStatus === "private") return true;
  if (job.privacyStatus === asked) return false;
  return null;
}

/**
 * Learns from job lists as they arrive; each job and outcome is learnt once, so a list that repeats
 * does not rewrite the preferences. Answers the preferences to store, or null when nothing is new.
 */
export class RestrictedLearner {
  private readonly learnt = new Set<string>();

  learn(jobs: PublishJob[], prefs: PublishPrefs, clientId: string | null): PublishPrefs | null {
    if (clientId === null) return null;
    let next: PublishPrefs | null = null;
    for (const job of jobs) {
      const outcome = restrictedOutcome(job);
      if (outcome === null) continue;
      const key = `${job.id}\n${String(outcome)}`;
      if (this.learnt.has(key)) continue;
      this.learnt.add(key);
      const current: PublishPrefs = next ?? prefs;
      next = { ...current, projects: { ...current.projects, [clientId]: { restricted: outcome } } };
    }
    return next;
  }
}
