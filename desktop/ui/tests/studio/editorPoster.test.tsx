import { afterEach, describe, expect, it } from "vitest";

import { normaliseTextBox } from "../../assets/model/marks";
import { defaultLook } from "../../assets/picture/look";
import { LookPanel } from "../../assets/studio/editor/lookPanel";
import { change, createEditor, emptyParts, updateAnnotation, type Annotation } from "../../assets/studio/editor/state";
import { annotateShot } from "../../assets/studio/relay/shots";
import { click, one, show, unmount } from "../views/render";

const frame = { id: "shot-a", url: "", label: "A", filename: "shot-a" };

/** The marks group over `text`, as the editor shows it with that text selected; the patches it makes. */
async function pressed(text: Annotation, look: string) {
  const patches: Record<string, unknown>[] = [];
  await show(
    <LookPanel
      look={defaultLook()}
      group="marks"
      onGroup={() => undefined}
      onLook={() => undefined}
      wallpaperState={() => ({ state: "ready", url: "" })}
      onFetch={() => undefined}
      onAddShape={() => undefined}
      selectedMarks={[text]}
      onMarksChange={(patch) => patches.push(patch(text))}
    />,
  );
  await click(one("button", look));
  return patches;
}

/** The same text after an assistant asked for that outline look on it. */
async function fromAssistant(text: Annotation, look: string) {
  const state = createEditor([frame], defaultLook(), { "shot-a": { ...emptyParts(), annotations: [text] } });
  const outcome = await annotateShot(
    state,
    "shot-a",
    { change: [{ id: text.id, for: "text", fields: { outlineLook: look } }] },
    { newId: () => "x", pictureSize: async () => null, keepPicture: async () => ({}) },
  );
  return change(state, outcome.action).parts["shot-a"].annotations[0];
}

describe("the outline looks of a selected text", () => {
  afterEach(unmount);
  const runs = [
    { text: "Big ", bold: false, italic: true },
    { text: "sale", bold: false, italic: false },
  ];
  const rows: { name: string; text: Annotation; look: string; richText?: unknown }[] = [
    {
      name: "the poster makes every run bold, keeping each run's italic",
      text: { id: "t1", type: "text", x: 0.1, y: 0.1, text: "Big sale", color: "#f97316", richText: runs },
      look: "Poster",
      richText: runs.map((run) => ({ ...run, bold: true })),
    },
    {
      name: "the poster makes runs that no longer spell the text one bold run",
      text: { id: "t1", type: "text", x: 0.1, y: 0.1, text: "Sale now", richText: runs },
      look: "Poster",
      richText: [{ text: "Sale now", bold: true }],
    },
    {
      name: "the glow leaves the runs alone",
      text: { id: "t1", type: "text", x: 0.1, y: 0.1, text: "Big sale", color: "#f97316", richText: runs },
      look: "Glow",
    },
  ];

  it.each(rows)("$name, as an assistant's change does", async ({ text, look, richText }) => {
    const [patch] = await pressed(text, look);
    if (richText) expect(patch.richText).toStrictEqual(richText);
    else expect(patch).not.toHaveProperty("richText");
    // The person's press and the assistant's change come to the same text, as the editor reads texts.
    const key = "shot-a";
    const state = createEditor([frame], defaultLook(), { [key]: { ...emptyParts(), annotations: [text] } });
    const byPerson = change(state, updateAnnotation(key, text.id, patch)).parts[key].annotations[0];
    expect(await fromAssistant(text, look.toLowerCase())).toStrictEqual(normaliseTextBox(byPerson));
  });
});

describe("Make it a poster", () => {
  afterEach(unmount);
  // Letters as wide as they are tall, a stretch widening them: a plate of the text's length.
  const space = {
    width: 1000,
    textSize: (box: Record<string, unknown>) => {
      const size = (box.fontSize as number) * ((box.textStretch as number | undefined) ?? 1);
      return { width: String(box.text).length * size * 0.5, height: size };
    },
  };

  it.each([
    ["a short word", "Sale", 283],
    ["a longer line", "Every column open", 67],
  ])("%s: the poster look, sized to span 85%% of the picture's width", async (_name, words, size) => {
    const text = normaliseTextBox({ id: "t1", type: "text", text: words, x: 0.5, y: 0.5, fontSize: 32 }) as Annotation;
    const patches: Record<string, unknown>[] = [];
    await show(
      <LookPanel
        look={defaultLook()}
        group="marks"
        onGroup={() => undefined}
        onLook={() => undefined}
        wallpaperState={() => ({ state: "ready", url: "" })}
        onFetch={() => undefined}
        onAddShape={() => undefined}
        selectedMarks={[text]}
        onMarksChange={(patch) => patches.push(patch(text))}
        textSpace={space}
      />,
    );
    const button = one("button", "Make it a poster");
    expect(button.getAttribute("aria-description")).toBe("Outline's Poster look, across 85% of the picture's width");
    await click(button);
    expect(patches).toHaveLength(1);
    expect(patches[0]).toMatchObject({ presetDesign: "outline", strokeWidth: 8, textStretch: 1.5, fontSize: size });
    const made = { ...text, ...patches[0] };
    expect(Math.abs(space.textSize(made).width - 850)).toBeLessThan(10);
  });
});
