import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { APP_ORIGIN, IDENTIFIER, PRODUCT_NAME, VERSION } from "../../assets/runtime/identity";
import { APP_ORIGIN as TRANSPORT_ORIGIN } from "../../assets/runtime/transport";

describe("identity", () => {
  it("is the one file's values, as the native program has them", () => {
    const source = JSON.parse(
      readFileSync(resolve(import.meta.dirname, "../../../../identity.json"), "utf8"),
    ) as Record<string, unknown>;
    expect({ PRODUCT_NAME, VERSION, IDENTIFIER, APP_ORIGIN }).toEqual({
      PRODUCT_NAME: source.productName,
      VERSION: source.version,
      IDENTIFIER: source.identifier,
      APP_ORIGIN: source.appOrigin,
    });
    expect(TRANSPORT_ORIGIN).toBe(source.appOrigin);
  });
});
