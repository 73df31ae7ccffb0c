// The app credentials a person pastes for each platform: what each field must look like, and how a
// saved one is shown without showing it.

export type PublishTargetId = "youtube" | "facebook";

export const GOOGLE_CLIENT_SUFFIX = ".apps.googleusercontent.com";

export interface CredentialField {
  key: string;
  label: string;
  secret: boolean;
  /** The message when the trimmed value breaks the rule, else null. */
  check(value: string, all: Record<string, string>): string | null;
}

export const CREDENTIAL_TEXTS = {
  clientId: `This doesn't look like a client ID. A client ID has no spaces and ends with ${GOOGLE_CLIENT_SUFFIX}.`,
  clientSecretEmpty: "Paste the client secret from the same page as the client ID.",
  clientSecretIsId: "This is a client ID — the client secret is the other value on that page.",
  appId: "Paste the numeric App ID from your Meta app's basic settings.",
  appSecret: "Paste the App secret from the same Meta app's basic settings.",
} as const;

export function looksLikeClientId(value: string): boolean {
  const id = value.trim();
  return id.length > GOOGLE_CLIENT_SUFFIX.length && id.endsWith(GOOGLE_CLIENT_SUFFIX) && !/\s/.test(id);
}

export const CREDENTIAL_FIELDS: Record<PublishTargetId, CredentialField[]> = {
  youtube: [
    {
      key: "clientId",
      label: "Client ID",
      secret: false,
      check: (value) => (looksLikeClientId(value) ? null : CREDENTIAL_TEXTS.clientId),
    },
    {
      key: "clientSecret",
      label: "Client secret",
      secret: true,
      check: (value) => {
        const secret = value.trim();
        if (secret === "") return CREDENTIAL_TEXTS.clientSecretEmpty;
        return looksLikeClientId(secret) ? CREDENTIAL_TEXTS.clientSecretIsId : null;
      },
    },
  ],
  facebook: [
    {
      key: "appId",
      label: "App ID",
      secret: false,
      check: (value) => (/^\d{5,32}$/.test(value.trim()) ? null : CREDENTIAL_TEXTS.appId),
    },
    {
      key: "appSecret",
      label: "App secret",
      secret: true,
      check: (value) => (/^[0-9a-fA-F]{32}$/.test(value.trim()) ? null : CREDENTIAL_TEXTS.appSecret),
    },
  ],
};

/** Each field's message, keyed by field, for the fields that break their rule. */
export function checkCredentials(target: PublishTargetId, values: Record<string, string>): Record<string, string> {
  const problems: Record<string, string> = {};
  for (const field of CREDENTIAL_FIELDS[target]) {
    const problem = field.check(values[field.key] ?? "", values);
    if (problem !== null) problems[field.key] = problem;
  }
  return problems;
}

/** The trimmed values, as they are stored. */
export function trimmedCredentials(target: PublishTargetId, values: Record<string, string>): Record<string, string> {
  return Object.fromEntries(CREDENTIAL_FIELDS[target].map((field) => [field.key, (values[field.key] ?? "").trim()]));
}

/** A saved credential as Settings shows it: enough to recognise, nothing to reuse. */
export function maskedCredential(target: PublishTargetId, stored: Record<string, string>): string {
  if (target === "youtube") {
    const id = stored.clientId ?? "";
    const bare = id.endsWith(GOOGLE_CLIENT_SUFFIX) ? id.slice(0, -GOOGLE_CLIENT_SUFFIX.length) : id;
    return `…${bare.slice(-12)}`;
  }
  return `…${(stored.appId ?? "").slice(-8)}`;
}
