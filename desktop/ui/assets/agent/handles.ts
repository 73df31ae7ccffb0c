// What an assistant sees instead of a publishing account's id: a handle that stays the same across
// restarts but tells nothing about the account, made with a salt this installation keeps.
import { kv } from "../runtime/kv";

export const SALT_KEY = "vestrolux_publish_agent_salt";
const SALT_FORM = /^[0-9a-f]{64}$/;

const hex = (bytes: Uint8Array) => Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");

/** The kept salt; made from 32 random bytes when absent or not 64 lower-case hex digits. */
export async function publishSalt(): Promise<string> {
  const stored = (await kv.local.get(SALT_KEY))[SALT_KEY];
  if (typeof stored === "string" && SALT_FORM.test(stored)) return stored;
  const salt = hex(crypto.getRandomValues(new Uint8Array(32)));
  await kv.local.set({ [SALT_KEY]: salt });
  return salt;
}

/** "acct-" and the first 12 hex digits of SHA-256 over the salt, a NUL and the account id. */
export async function accountHandle(salt: string, accountId: string): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(`${salt}\0${accountId}`));
  return `acct-${hex(new Uint8Array(digest)).slice(0, 12)}`;
}
