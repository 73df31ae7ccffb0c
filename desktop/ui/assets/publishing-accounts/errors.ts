// Google's refusals, as a person can act on them.

export const GOOGLE_TEXTS = {
  badClient: "Google didn't accept this client ID and secret. Copy both again from step 6.",
  workspace: "Your Google Workspace blocks this app. Use a personal Google account, or ask your admin.",
  apiOff: "YouTube Data API is off in your project — step 2 turns it on.",
  notApproved: "The connection was not approved.",
  cancelled: "Connecting was cancelled.",
  bothPermissions: "Vestrolux needs both permissions. Connect again and tick both boxes.",
  noRefresh: "Google didn't give Vestrolux a lasting connection. Connect again.",
  noChannel: "This Google account has no YouTube channel. Create one on YouTube, then connect again.",
  sameChannel: "Pick the same channel. Nothing was changed.",
  setUpYouTube: "Set up YouTube first.",
  setUpFacebook: "Set up Facebook first.",
  facebookFailed: "Facebook could not connect. Check your app setup and try again.",
  gone: "That account is no longer connected.",
} as const;

const RULES: [RegExp, string][] = [
  [/invalid_client|unauthorized_client/, GOOGLE_TEXTS.badClient],
  [/org_internal|admin_policy_enforced/, GOOGLE_TEXTS.workspace],
  [/accessNotConfigured|has not been used in project|SERVICE_DISABLED/, GOOGLE_TEXTS.apiOff],
  [/access_denied|not approved|was not approved/i, GOOGLE_TEXTS.notApproved],
];

/** The person's text for a failure of a Google sign-in or request; anything unknown keeps its message. */
export function googleErrorText(message: string): string {
  for (const [pattern, text] of RULES) if (pattern.test(message)) return text;
  return message;
}

export function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "string") return error;
  if (typeof error === "object" && error !== null && typeof (error as { message?: unknown }).message === "string")
    return (error as { message: string }).message;
  return String(error);
}

/** A failure whose text is ready to show. */
export class ConnectFailure extends Error {
  constructor(
    message: string,
    readonly missing: string[] = [],
  ) {
    super(message);
  }
}
