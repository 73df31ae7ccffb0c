import { readdirSync, readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";

import { withPieces } from "../../assets/agent/catalogue";

const folder = resolve(import.meta.dirname, "../../../../common/catalogue/tools");
const inputOf = (name: string) =>
  (JSON.parse(readFileSync(resolve(folder, `${name}.json`), "utf8")) as { input: unknown }).input;

describe("the catalogue's schemas as the page reads them", () => {
  it("put every piece in place, pieces named inside pieces too", () => {
    for (const file of readdirSync(folder)) {
      const text = JSON.stringify(withPieces(inputOf(file.slice(0, -".json".length))));
      expect(text, file).not.toContain("$ref");
    }
    const screenshot = withPieces(inputOf("edit_screenshot"));
    const frame = screenshot.properties?.mockup?.properties?.frame;
    expect(frame?.enum).toContain("windows-light");
    expect(withPieces(inputOf("capture_screenshot")).properties?.style?.properties?.frame?.enum).toStrictEqual(
      frame?.enum,
    );
  });

  it("refuses a piece the catalogue does not have", () => {
    expect(() => withPieces({ a: { $ref: "defs.json#/$defs/nothing" } })).toThrow("no piece");
    expect(() => withPieces({ $ref: "other.json#/$defs/color" })).toThrow("no piece");
  });
});
