import { afterEach, describe, expect, it } from "vitest";

import { defaultLook, type Look } from "../../assets/picture/look";
import { LOGO_TOO_LARGE, type LogoDeps } from "../../assets/studio/editor/logo";
import { LookPanel } from "../../assets/studio/editor/lookPanel";
import { click, maybe, one, settleView, show, unmount } from "../views/render";

/** The watermark group over `look`, with the file dialog answering `picked`; the looks it asks for. */
async function panel(look: Look, picked: { name: string; bytes: number }) {
  const asked: Look[] = [];
  const deps: LogoDeps = {
    pick: async () => [{ ...picked, path: `/files/${picked.name}`, token: "t" }],
    read: async () => new Uint8Array([137, 80, 78, 71]).buffer,
    decodes: async () => true,
  };
  await show(
    <LookPanel
      look={look}
      group="watermark"
      onGroup={() => undefined}
      onLook={(patch) => asked.push(patch)}
      wallpaperState={() => ({ state: "ready", url: "" })}
      onFetch={() => undefined}
      onAddShape={() => undefined}
      logoDeps={deps}
    />,
  );
  return asked;
}

describe("the watermark group's logo", () => {
  afterEach(unmount);
  const on = { ...defaultLook(), includeWatermark: true };

  it("puts a picked logo in the look as a data: URL", async () => {
    const asked = await panel(on, { name: "logo.png", bytes: 4 });
    await click(one("button", "Choose a logo"));
    await settleView();
    expect(asked).toStrictEqual([{ watermarkImage: "data:image/png;base64,iVBORw==" }]);
  });

  it("refuses one over 512 KB with its note and leaves the look alone", async () => {
    const asked = await panel(on, { name: "logo.png", bytes: 600_000 });
    await click(one("button", "Choose a logo"));
    await settleView();
    expect(asked).toStrictEqual([]);
    expect(one("status").textContent).toBe(LOGO_TOO_LARGE);
  });

  it("with a logo: its size in percent of the width, and Remove logo", async () => {
    const asked = await panel(
      { ...on, watermarkImage: "data:image/png;base64,AA", watermarkImageSize: 0.2 },
      {
        name: "x.png",
        bytes: 1,
      },
    );
    expect(document.querySelector<HTMLInputElement>('input[type=range][aria-label="Logo size"]')?.value).toBe("20");
    await click(one("button", "Remove logo"));
    expect(asked).toStrictEqual([{ watermarkImage: null }]);
    expect(maybe("button", "Choose a logo")).toBeNull();
    expect(one("button", "Change logo")).toBeTruthy();
  });
});
