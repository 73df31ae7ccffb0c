import { describe, expect, it } from "vitest";

import {
  checkCredentials,
  CREDENTIAL_TEXTS,
  maskedCredential,
  trimmedCredentials,
} from "../../assets/publishing-accounts/credentials";
import { GOOGLE_TEXTS, googleErrorText } from "../../assets/publishing-accounts/errors";
import { CLIENT_ID } from "./fakes";

describe("credential rules", () => {
  it.each([
    ["youtube", { clientId: CLIENT_ID, clientSecret: "GOCSPX-x" }, {}],
    ["youtube", { clientId: `  ${CLIENT_ID}  `, clientSecret: " s " }, {}],
    [
      "youtube",
      { clientId: ".apps.googleusercontent.com", clientSecret: "s" },
      { clientId: CREDENTIAL_TEXTS.clientId },
    ],
    [
      "youtube",
      { clientId: "12 34.apps.googleusercontent.com", clientSecret: "s" },
      { clientId: CREDENTIAL_TEXTS.clientId },
    ],
    ["youtube", { clientId: "1234-abc.apps.example.com", clientSecret: "s" }, { clientId: CREDENTIAL_TEXTS.clientId }],
    ["youtube", { clientId: CLIENT_ID, clientSecret: "   " }, { clientSecret: CREDENTIAL_TEXTS.clientSecretEmpty }],
    ["youtube", { clientId: CLIENT_ID, clientSecret: CLIENT_ID }, { clientSecret: CREDENTIAL_TEXTS.clientSecretIsId }],
    ["facebook", { appId: "12345", appSecret: "0123456789abcdef0123456789ABCDEF" }, {}],
    ["facebook", { appId: "1234", appSecret: "0123456789abcdef0123456789abcdef" }, { appId: CREDENTIAL_TEXTS.appId }],
    [
      "facebook",
      { appId: "1".repeat(33), appSecret: "0123456789abcdef0123456789abcdef" },
      { appId: CREDENTIAL_TEXTS.appId },
    ],
    [
      "facebook",
      { appId: "12a45", appSecret: "0123456789abcdef0123456789abcdeg" },
      { appId: CREDENTIAL_TEXTS.appId, appSecret: CREDENTIAL_TEXTS.appSecret },
    ],
    [
      "facebook",
      { appId: "123456", appSecret: "0123456789abcdef0123456789abcde" },
      { appSecret: CREDENTIAL_TEXTS.appSecret },
    ],
  ] as const)("%s %j", (target, values, problems) => {
    expect(checkCredentials(target, values)).toStrictEqual(problems);
  });

  it("names Google's suffix in the client-id message", () => {
    expect(CREDENTIAL_TEXTS.clientId).toContain(".apps.googleusercontent.com");
  });

  it("stores trimmed values", () => {
    expect(trimmedCredentials("facebook", { appId: " 12345 ", appSecret: "\tabc\n" })).toStrictEqual({
      appId: "12345",
      appSecret: "abc",
    });
  });

  it.each([
    ["youtube", { clientId: CLIENT_ID }, "…efghijklmnop"],
    ["facebook", { appId: "123456789012" }, "…56789012"],
  ] as const)("shows a saved %s credential as %s", (target, stored, shown) => {
    expect(maskedCredential(target, stored)).toBe(shown);
  });
});

describe("Google error texts", () => {
  it.each([
    ["invalid_client", GOOGLE_TEXTS.badClient],
    ["token endpoint answered 401: unauthorized_client", GOOGLE_TEXTS.badClient],
    ["org_internal", GOOGLE_TEXTS.workspace],
    ["admin_policy_enforced", GOOGLE_TEXTS.workspace],
    ['{"reason":"accessNotConfigured"}', GOOGLE_TEXTS.apiOff],
    ["YouTube Data API v3 has not been used in project 42 before", GOOGLE_TEXTS.apiOff],
    ["SERVICE_DISABLED", GOOGLE_TEXTS.apiOff],
    ["access_denied", GOOGLE_TEXTS.notApproved],
    ["the provider could not be reached: timeout", "the provider could not be reached: timeout"],
  ])("%s", (message, text) => {
    expect(googleErrorText(message)).toBe(text);
  });
});
