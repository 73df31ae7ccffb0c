// Proof Key for Code Exchange (S256) and the sign-in `state`, shared by every loopback sign-in: the
// verifier stays in the page, only its SHA-256 digest travels with the authorization address, so a
// code caught on its way to the loopback redirect is useless without this page.

export const PKCE_METHOD = "S256";

export interface Pkce {
  verifier: string;
  challenge: string;
  method: typeof PKCE_METHOD;
}

/** Base64 of the bytes with the URL-safe alphabet and no padding. */
export function base64Url(bytes: Uint8Array): string {
  let binary = "";
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

/** 32 random bytes give the 43-character verifier, the shortest allowed and 256 bits strong. */
export function newVerifier(random: (bytes: Uint8Array) => Uint8Array = (b) => crypto.getRandomValues(b)): string {
  return base64Url(random(new Uint8Array(32)));
}

const VERIFIER = /^[A-Za-z0-9._~-]{43,128}$/;

export async function challengeFor(verifier: string): Promise<string> {
  if (!VERIFIER.test(verifier)) throw new Error("A code verifier is 43 to 128 unreserved characters.");
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(verifier));
  return base64Url(new Uint8Array(digest));
}

export async function newPkce(verifier = newVerifier()): Promise<Pkce> {
  return { verifier, challenge: await challengeFor(verifier), method: PKCE_METHOD };
}

/** An unguessable `state` for one sign-in attempt. */
export function newState(): string {
  return base64Url(crypto.getRandomValues(new Uint8Array(24)));
}
