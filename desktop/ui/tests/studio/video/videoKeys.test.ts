import { describe, expect, it } from "vitest";

import { escapeStep, videoCommandOf, type KeyPress } from "../../../assets/studio/video/videoKeys";

const press = (key: string, mods: Partial<KeyPress> = {}): KeyPress => ({
  key,
  ctrlKey: false,
  shiftKey: false,
  altKey: false,
  metaKey: false,
  ...mods,
});

describe("video editor keys", () => {
  const rows: [string, KeyPress, unknown][] = [
    ["Space plays", press(" "), { do: "playPause" }],
    ["Left steps back a second", press("ArrowLeft"), { do: "step", ms: -1000 }],
    ["Right steps on a second", press("ArrowRight"), { do: "step", ms: 1000 }],
    ["Shift+Left five seconds", press("ArrowLeft", { shiftKey: true }), { do: "step", ms: -5000 }],
    ["Shift+Right five seconds", press("ArrowRight", { shiftKey: true }), { do: "step", ms: 5000 }],
    ["Ctrl+Left previous cut", press("ArrowLeft", { ctrlKey: true }), { do: "previousCut" }],
    ["Ctrl+Right next cut", press("ArrowRight", { ctrlKey: true }), { do: "nextCut" }],
    ["Home the start", press("Home"), { do: "start" }],
    ["Ctrl+Up the start", press("ArrowUp", { ctrlKey: true }), { do: "start" }],
    ["End the end", press("End"), { do: "end" }],
    ["Ctrl+Down the end", press("ArrowDown", { ctrlKey: true }), { do: "end" }],
    ["s splits (either case)", press("s"), { do: "split" }],
    ["S splits", press("S"), { do: "split" }],
    ["i in point", press("i"), { do: "inPoint" }],
    ["o out point", press("o"), { do: "outPoint" }],
    ["[ slower", press("["), { do: "slower" }],
    ["] faster", press("]"), { do: "faster" }],
    ["Delete removes", press("Delete"), { do: "delete" }],
    ["Backspace removes", press("Backspace"), { do: "delete" }],
    ["Ctrl+Z undoes", press("z", { ctrlKey: true }), { do: "undo" }],
    ["Ctrl+Shift+Z redoes", press("Z", { ctrlKey: true, shiftKey: true }), { do: "redo" }],
    ["Ctrl+Y redoes", press("y", { ctrlKey: true }), { do: "redo" }],
    ["? shortcuts", press("?", { shiftKey: true }), { do: "shortcuts" }],
    ["Shift+/ shortcuts", press("/", { shiftKey: true }), { do: "shortcuts" }],
    ["Esc", press("Escape"), { do: "escape" }],
    // Every mark's letter picks up its tool, in either case; the select tool's V puts one down.
    ...(
      [
        ["v", "select"],
        ["n", "step"],
        ["b", "blur"],
        ["p", "pen"],
        ["h", "highlight"],
        ["r", "box"],
        ["c", "ellipse"],
        ["a", "arrow"],
        ["z", "spotlight"],
        ["m", "magnify"],
      ] as const
    ).flatMap(([letter, tool]): [string, KeyPress, unknown][] => [
      [`${letter} picks up the ${tool} tool`, press(letter), { do: "tool", tool }],
      [`${letter.toUpperCase()} picks up the ${tool} tool`, press(letter.toUpperCase()), { do: "tool", tool }],
    ]),
    ["T is the picture editor's text tool, not the video's", press("t"), null],
    ["a held R does not pick the box up again", press("r", { repeat: true }), null],
    ["Ctrl+P is not the pen", press("p", { ctrlKey: true }), null],
    ["Shift+B is not the blur", press("B", { shiftKey: true }), null],
    ["Alt+C is not the ellipse", press("c", { altKey: true }), null],
    ["Ctrl+Z stays undo, not the spotlight", press("z", { ctrlKey: true }), { do: "undo" }],
    ["Ctrl+D stays duplicate", press("d", { ctrlKey: true }), { do: "duplicate" }],
    ["Up alone is left to the page", press("ArrowUp"), null],
    ["Ctrl+S is not a split", press("s", { ctrlKey: true }), null],
    ["Alt+S is not a split", press("s", { altKey: true }), null],
    ["Shift+S is not a split", press("S", { shiftKey: true }), null],
    ["Ctrl+Shift+Y is not a redo", press("Y", { ctrlKey: true, shiftKey: true }), null],
    ["Meta+Z is left alone", press("z", { metaKey: true }), null],
    ["a plain letter without a meaning", press("q"), null],
  ];
  it.each(rows)("%s", (_name, key, command) => {
    expect(videoCommandOf(key)).toEqual(command);
  });
});

describe("what Esc does", () => {
  const none = { shortcutsOpen: false, toolHeld: false, positioning: false, selected: false, theatre: false };
  const rows: [string, Partial<typeof none>, ReturnType<typeof escapeStep>][] = [
    [
      "the shortcuts window closes before anything else",
      { shortcutsOpen: true, toolHeld: true, theatre: true },
      "closeShortcuts",
    ],
    [
      "a held tool is put down before positioning ends",
      { toolHeld: true, positioning: true, selected: true },
      "putToolDown",
    ],
    ["positioning ends before the selection clears", { positioning: true, selected: true }, "endPositioning"],
    ["a selection clears before theatre mode is left", { selected: true, theatre: true }, "clearSelection"],
    ["with nothing selected theatre mode is left", { theatre: true }, "leaveTheatre"],
    ["outside theatre mode Esc clears (nothing to leave)", {}, "clearSelection"],
  ];
  it.each(rows)("%s", (_name, state, step) => {
    expect(escapeStep({ ...none, ...state })).toBe(step);
  });
});
