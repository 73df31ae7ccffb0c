// What each editor key does in the editor's present state: the outcome the page carries out, over
// realistic documents (two clips with a cut at 4 s, a selected zoom, a zoom being positioned).
import { describe, expect, it } from "vitest";

import { keyOutcome, type EditorView } from "../../../assets/studio/video/keyOutcome";
import type { VideoCommand } from "../../../assets/studio/video/videoKeys";
import type { VideoDocument } from "../../../assets/model/document";
import { clip, withLanes, zoom } from "./fixtures";

const cut = withLanes(10_000, [
  [clip({ id: "c1", startMs: 0, durationMs: 4000 }), clip({ id: "c2", startMs: 4000, durationMs: 6000 })],
]);
const zoomed = { ...cut, zooms: [zoom("z1", 1000, 3000)], selectedZoomId: "z1" };
const positioning = { ...zoomed, editingZoomId: "z1" };
const plain: EditorView = { shortcutsOpen: false, theatre: false, tool: null };

describe("what an editor key does", () => {
  const rows: [string, VideoCommand, VideoDocument, number, Partial<EditorView>, unknown][] = [
    ["Right steps on from the playhead", { do: "step", ms: 1000 }, cut, 2500, {}, { seek: 3500 }],
    ["Ctrl+Right goes to the next cut", { do: "nextCut" }, cut, 2500, {}, { seek: 4000 }],
    ["Ctrl+Left goes back to the cut before", { do: "previousCut" }, cut, 6000, {}, { seek: 4000 }],
    ["End goes to the timeline's end", { do: "end" }, cut, 2500, {}, { seek: 10_000 }],
    ["Home goes to the start", { do: "start" }, cut, 2500, {}, { seek: 0 }],
    [
      "I sets the in point at the playhead",
      { do: "inPoint" },
      cut,
      2500,
      {},
      { edit: { type: "SET_TRIM_START", ms: 2500 } },
    ],
    ["Ctrl+D with nothing selected does nothing", { do: "duplicate" }, cut, 0, {}, { nothing: true }],
    [
      "Ctrl+D adds a zoom at the selected zoom's end",
      { do: "duplicate" },
      zoomed,
      0,
      {},
      { edit: { type: "ADD_ZOOM", atMs: 3000 } },
    ],
    ["Space plays", { do: "playPause" }, cut, 0, {}, { call: "togglePlay" }],
    ["Ctrl+Z undoes", { do: "undo" }, cut, 0, {}, { history: "undo" }],
    ["F toggles theatre mode", { do: "theatre" }, cut, 0, {}, { view: "toggleTheatre" }],
    ...(["step", "blur", "pen", "highlight", "box", "ellipse", "arrow", "spotlight", "magnify"] as const).map(
      (tool): [string, VideoCommand, VideoDocument, number, Partial<EditorView>, unknown] => [
        `its letter picks up the ${tool} tool`,
        { do: "tool", tool },
        cut,
        0,
        {},
        { view: { tool } },
      ],
    ),
    [
      "another letter swaps the held tool for its own",
      { do: "tool", tool: "arrow" },
      cut,
      0,
      { tool: "box" },
      { view: { tool: "arrow" } },
    ],
    [
      "V, the select tool, puts the held one down",
      { do: "tool", tool: "select" },
      cut,
      0,
      { tool: "pen" },
      { view: { tool: null } },
    ],
    [
      "R while positioning ends the positioning",
      { do: "tool", tool: "box" },
      positioning,
      0,
      {},
      { view: { tool: "box" }, select: { type: "EDIT_ZOOM_AREA", id: null } },
    ],
    ["Esc puts a held tool down", { do: "escape" }, positioning, 0, { tool: "blur" }, { view: { tool: null } }],
    ["the shortcuts window keeps the letters", { do: "tool", tool: "box" }, cut, 0, { shortcutsOpen: true }, null],
    [
      "Esc ends positioning, the zoom kept selected",
      { do: "escape" },
      positioning,
      0,
      {},
      { select: { type: "EDIT_ZOOM_AREA", id: null } },
    ],
    [
      "Esc clears a selection, even in theatre mode",
      { do: "escape" },
      zoomed,
      0,
      { theatre: true },
      { select: { type: "CLEAR_SELECTION" } },
    ],
    [
      "Esc with nothing selected leaves theatre mode",
      { do: "escape" },
      cut,
      0,
      { theatre: true },
      { view: { theatre: false } },
    ],
    [
      "Esc closes the shortcuts window",
      { do: "escape" },
      zoomed,
      0,
      { shortcutsOpen: true },
      { view: { shortcutsOpen: false } },
    ],
    ["the shortcuts window keeps the other keys", { do: "split" }, cut, 2000, { shortcutsOpen: true }, null],
  ];
  it.each(rows)("%s", (_name, command, doc, playhead, view, outcome) => {
    expect(keyOutcome(command, doc, playhead, { ...plain, ...view })).toEqual(outcome);
  });
});
