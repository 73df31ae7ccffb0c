import { describe, expect, it } from "vitest";

import { base64Url, challengeFor, newPkce, newState, newVerifier } from "../../assets/publishing-accounts/pkce";

describe("PKCE", () => {
  it.each([
    // The sample pair of RFC 7636, appendix B.
    ["dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk", "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"],
  ])("challenge of %s is %s", async (verifier, challenge) => {
    expect(await challengeFor(verifier)).toBe(challenge);
  });

  it("turns the RFC's 32 octets into its verifier", () => {
    // prettier-ignore
    const octets = [116, 24, 223, 180, 151, 153, 224, 37, 79, 250, 96, 125, 216, 173, 187, 186, 22, 212, 37, 77,
      105, 214, 191, 240, 91, 88, 5, 88, 83, 132, 141, 121];
    expect(newVerifier((bytes) => (bytes.set(octets), bytes))).toBe("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
  });

  it.each(["short", "a".repeat(42), "a".repeat(129), `${"a".repeat(42)}+`, `${"a".repeat(42)}/`])(
    "refuses the verifier %s",
    async (verifier) => {
      await expect(challengeFor(verifier)).rejects.toThrow(/43 to 128/);
    },
  );

  it("uses the URL-safe alphabet without padding", () => {
    expect(base64Url(new Uint8Array([0xfb, 0xff, 0xfe]))).toBe("-__-");
    expect(base64Url(new Uint8Array([0xff]))).toBe("_w");
  });

  it("makes 43-character verifiers that differ and a challenge that matches", async () => {
    const first = newVerifier();
    expect(first).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(newVerifier()).not.toBe(first);
    const pkce = await newPkce(first);
    expect(pkce).toStrictEqual({ verifier: first, challenge: await challengeFor(first), method: "S256" });
    expect(newState()).not.toBe(newState());
  });
});
