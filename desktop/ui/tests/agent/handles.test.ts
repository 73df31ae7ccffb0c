import { describe, expect, it } from "vitest";

import { accountHandle, publishSalt, SALT_KEY } from "../../assets/agent/handles";
import { eachTestWithAgentCore, type AgentCore } from "./agentCore";

let core: AgentCore;
eachTestWithAgentCore((fresh) => (core = fresh));

describe("account handles", () => {
  // Vectors from `printf 'salt\0id' | sha256sum`.
  it.each([
    { salt: "salt", id: "id", handle: "acct-cb0ca5053670" },
    { salt: "ab".repeat(32), id: "yt:UC123", handle: "acct-c3fc0d855b62" },
  ])("hashes $salt and $id", async ({ salt, id, handle }) => {
    expect(await accountHandle(salt, id)).toBe(handle);
  });

  it.each([
    { name: "absent", stored: undefined, kept: false },
    { name: "upper case", stored: "AB".repeat(32), kept: false },
    { name: "too short", stored: "ab".repeat(31), kept: false },
    { name: "of the right form", stored: "0f".repeat(32), kept: true },
  ])("keeps a salt that is $name only when of the right form", async ({ stored, kept }) => {
    if (stored !== undefined) core.store.set(SALT_KEY, stored);
    const salt = await publishSalt();
    expect(salt).toMatch(/^[0-9a-f]{64}$/);
    expect(salt === stored).toBe(kept);
    expect(core.store.get(SALT_KEY)).toBe(salt);
    // Made once: the next read answers the same salt.
    expect(await publishSalt()).toBe(salt);
  });
});
