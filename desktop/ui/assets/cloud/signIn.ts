// The browser sign-in with a loopback redirect, and token requests through the core: the page builds
// the addresses, the core opens the browser, waits for the redirect and posts the token forms.
import { errorText, oauth } from "../runtime/os";
import { newState } from "../publishing-accounts/pkce";

export interface SignInResult {
  code: string;
  /** The redirect the core listened on, exactly as it answered it: the token exchange must repeat it. */
  redirectUri: string;
}

export interface SignInOptions {
  endpoint: string;
  params: Record<string, string>;
  host: string;
  port: number | null;
  label: string;
  /** For tests: the state to send instead of a random one. */
  state?: string;
}

/** Whether a sign-in error means the person stopped it, which is not shown as a failure. */
export function isCancellation(message: string): boolean {
  return /User cancelled|The user did not approve|access denied|connection was not approved/i.test(message);
}

/** Reads the loopback address the browser came back to; the state is compared before anything else. */
export function readCallback(callbackUrl: string, expectedState: string, label: string): string {
  let query: URLSearchParams;
  try {
    query = new URL(callbackUrl).searchParams;
  } catch {
    throw new Error(`${label} sign-in came back from somewhere else.`);
  }
  if (query.get("state") !== expectedState) throw new Error(`${label} sign-in came back from somewhere else.`);
  const error = query.get("error");
  if (error !== null) {
    if (error === "access_denied") throw new Error(`The ${label} connection was not approved.`);
    throw new Error(query.get("error_description") || `${label} sign-in failed: ${error}`);
  }
  const code = query.get("code");
  if (!code) throw new Error(`${label} sign-in came back without a code.`);
  return code;
}

export async function loopbackSignIn(options: SignInOptions): Promise<SignInResult> {
  const state = options.state ?? newState();
  const address = new URL(options.endpoint);
  for (const [name, value] of Object.entries(options.params)) address.searchParams.set(name, value);
  address.searchParams.set("state", state);
  let answer: { callbackUrl?: unknown; redirectUri?: unknown };
  try {
    answer = (await oauth.authorize(address.href, options.host, options.port)) as typeof answer;
  } catch (error) {
    throw new Error(`${options.label} sign-in did not finish: ${errorText(error)}`, { cause: error });
  }
  if (typeof answer?.callbackUrl !== "string" || typeof answer.redirectUri !== "string")
    throw new Error(`${options.label} sign-in did not finish: the answer was not readable`);
  const code = readCallback(answer.callbackUrl, state, options.label);
  return { code, redirectUri: answer.redirectUri };
}

/** Posts a token form through the core and reads the JSON answer. */
export async function tokenRequest(url: string, form: Record<string, string>, label: string): Promise<unknown> {
  let text: unknown;
  try {
    text = await oauth.token(url, form);
  } catch (error) {
    throw new Error(`${label} sign-in failed: ${errorText(error)}`, { cause: error });
  }
  try {
    return JSON.parse(String(text)) as unknown;
  } catch {
    throw new Error(`${label} sign-in failed: the answer was not JSON`);
  }
}

export interface Tokens {
  accessToken: string;
  refreshToken: string | null;
  scope: string | null;
}

export function readTokens(body: unknown, label: string): Tokens {
  const value = (typeof body === "object" && body !== null ? body : {}) as Record<string, unknown>;
  if (typeof value.access_token !== "string" || value.access_token === "")
    throw new Error(`${label} sign-in gave no access token.`);
  return {
    accessToken: value.access_token,
    refreshToken: typeof value.refresh_token === "string" && value.refresh_token !== "" ? value.refresh_token : null,
    scope: typeof value.scope === "string" ? value.scope : null,
  };
}
