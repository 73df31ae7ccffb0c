import { readFileSync } from "node:fs";
import { resolve } from "node:path";

// The product's identity has one home, identity.json at the repository root: CMake reads it for the
// native program, and the page build reads it here, so neither build waits for the other. Pages see
// the values as compile-time constants (assets/runtime/identity.ts).
const identity = JSON.parse(readFileSync(resolve(import.meta.dirname, "../../identity.json"), "utf8")) as Record<
  string,
  string
>;

function field(name: string): string {
  const value = identity[name];
  if (typeof value !== "string" || value === "") throw new Error(`identity.json has no ${name}`);
  return JSON.stringify(value);
}

export const identityDefines = {
  __VX_PRODUCT_NAME__: field("productName"),
  __VX_VERSION__: field("version"),
  __VX_IDENTIFIER__: field("identifier"),
  __VX_APP_ORIGIN__: field("appOrigin"),
};
