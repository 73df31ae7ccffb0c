import { afterEach, describe, expect, it } from "vitest";
import { act } from "preact/test-utils";

import { Avatar } from "../../assets/publish/Avatar";
import { show, unmount } from "../views/render";

afterEach(() => unmount());

describe("an account's picture", () => {
  it("shows the picture while it loads, and the initial once it cannot", async () => {
    await show(<Avatar class="publish-avatar" name="émile's Page" url="https://graph.example/9/picture" />);
    const img = document.querySelector("img.publish-avatar");
    expect(img?.getAttribute("src")).toBe("https://graph.example/9/picture");
    await act(() => void img!.dispatchEvent(new Event("error")));
    expect(document.querySelector("img")).toBeNull();
    const letter = document.querySelector(".publish-avatar.letter");
    expect(letter?.textContent).toBe("É");
    expect(letter?.getAttribute("aria-hidden")).toBe("true");
  });

  it("shows the initial when there is no picture at all", async () => {
    await show(<Avatar class="publish-menu-avatar" name="My channel" url={null} size={20} />);
    expect(document.querySelector("img")).toBeNull();
    expect(document.querySelector(".publish-menu-avatar.letter")?.textContent).toBe("M");
  });
});
