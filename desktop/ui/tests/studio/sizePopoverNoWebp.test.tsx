// WebP left out of the "Size and format" popover when the page's canvas cannot make it (its answer is
// asked once per page, so this file has a page of its own).
import { afterEach, describe, expect, it } from "vitest";

import { ExportBar } from "../../assets/studio/editor/exportBar";
import { all, click, nameOf, one, show, unmount } from "../views/render";
import { studioCore } from "./fakeEdits";
import { barWorld, PNG_FULL } from "./sizePopover.fixture";

studioCore();
afterEach(unmount);

describe("the format list on a page without a WebP encoder", () => {
  it("offers PNG and JPEG only", async () => {
    const world = barWorld();
    world.webp.works = false;
    await show(
      <ExportBar
        settings={PNG_FULL}
        size={{ width: 640, height: 480 }}
        active={0}
        names={["Shot"]}
        deps={world.deps}
      />,
    );
    await click(one("button", "Size and format"));
    expect(all("radio", undefined, one("radiogroup", "Format")).map(nameOf)).toStrictEqual(["PNG", "JPEG"]);
    // The probe was one 2×2 canvas asked for WebP.
    expect(world.encodes.filter((e) => e.endsWith("2x2"))).toStrictEqual(["image/png - 2x2"]);
  });
});
