// The editor's wiring decided apart from the page, as tables: which of the editor's calls carries out
// each key's outcome, what stops a voice-over take from starting, the camera size an assistant's crop
// of a shape is fitted to, and the publish form an assistant reaches with and without the Export panel.
import { describe, expect, it, vi } from "vitest";

import type { RecordingRecord } from "../../../assets/library/recordings";
import type { StudioPublisher } from "../../../assets/studio/relay/publish";
import { cameraSizeOf, panelPublisher } from "../../../assets/studio/video/assistantRelay";
import { carryOut, type EditorCalls } from "../../../assets/studio/video/editorKeys";
import type { KeyOutcome } from "../../../assets/studio/video/keyOutcome";
import { takeBlock } from "../../../assets/studio/video/voiceOverWiring";

function recordingCalls() {
  const made: [keyof EditorCalls, ...unknown[]][] = [];
  const calls = new Proxy({} as EditorCalls, {
    get:
      (_target, name: keyof EditorCalls) =>
      (...args: unknown[]) =>
        void made.push([name, ...args]),
  });
  return { calls, made };
}

describe("carrying a key's outcome out", () => {
  const zoomArea = { type: "EDIT_ZOOM_AREA", id: null } as const;
  const rows: [string, KeyOutcome, [keyof EditorCalls, ...unknown[]][]][] = [
    ["a move of the playhead seeks", { seek: 4000 }, [["seek", 4000]]],
    [
      "an edit is one edit",
      { edit: { type: "SET_TRIM_START", ms: 2500 } },
      [["edit", { type: "SET_TRIM_START", ms: 2500 }]],
    ],
    [
      "a selection is dispatched without a step",
      { select: { type: "CLEAR_SELECTION" } },
      [["select", { type: "CLEAR_SELECTION" }]],
    ],
    ["undo steps back", { history: "undo" }, [["history", "undo"]]],
    ["Space plays or pauses", { call: "togglePlay" }, [["togglePlay"]]],
    ["S splits", { call: "split" }, [["split"]]],
    ["[ is one speed slower", { call: "slower" }, [["changeSpeed", -1]]],
    ["] is one speed faster", { call: "faster" }, [["changeSpeed", 1]]],
    ["Delete removes the selection", { call: "delete" }, [["removeSelection"]]],
    ["Ctrl+K opens the settings", { call: "settings" }, [["openSettings"]]],
    ["F toggles theatre mode", { view: "toggleTheatre" }, [["toggleTheatre"]]],
    ["a tool is picked up", { view: { tool: "box" } }, [["view", { tool: "box" }]]],
    [
      "a tool picked up while positioning ends the positioning first",
      { view: { tool: "pen" }, select: zoomArea },
      [
        ["select", zoomArea],
        ["view", { tool: "pen" }],
      ],
    ],
    ["a key that does nothing calls nothing", { nothing: true }, []],
  ];
  it.each(rows)("%s", (_name, outcome, expected) => {
    const { calls, made } = recordingCalls();
    carryOut(outcome, calls);
    expect(made).toEqual(expected);
  });
});

describe("what stops a voice-over take", () => {
  const rows: [string, boolean, { recordingRuns: boolean; hasMicrophone: boolean }, string | null][] = [
    ["nothing, with a microphone and no recording", false, { recordingRuns: false, hasMicrophone: true }, null],
    ["an export running, first", true, { recordingRuns: true, hasMicrophone: false }, "exporting"],
    ["a screen recording running", false, { recordingRuns: true, hasMicrophone: false }, "capturing"],
    ["no microphone", false, { recordingRuns: false, hasMicrophone: false }, "noMicrophone"],
  ];
  it.each(rows)("%s", async (_name, exporting, conditions, block) => {
    const asked = vi.fn(async () => conditions);
    expect(await takeBlock(exporting, asked)).toBe(block);
    // While an export runs the computer is not asked at all.
    expect(asked).toHaveBeenCalledTimes(exporting ? 0 : 1);
  });
});

describe("the camera size an assistant's crop is fitted to", () => {
  const rows: [string, Partial<RecordingRecord> | null, unknown][] = [
    ["as the recorder kept it", { webcamWidth: 1280, webcamHeight: 720 }, { width: 1280, height: 720 }],
    ["unknown without a camera", {}, null],
    ["unknown with one side missing", { webcamWidth: 1280 }, null],
    ["unknown with a zero side", { webcamWidth: 0, webcamHeight: 720 }, null],
    ["unknown before the library's record is read", null, null],
  ];
  it.each(rows)("%s", (_name, record, size) => {
    expect(cameraSizeOf(record as RecordingRecord | null)).toEqual(size);
  });
});

describe("the publish form an assistant reaches", () => {
  it("without the panel: nothing runs, nothing is open, and a sheet closes at once", async () => {
    const form = panelPublisher({ current: null });
    expect([form.running(), form.dialogOpen(), form.project()]).toEqual([false, false, { label: "", durationMs: 0 }]);
    expect(await form.openSheet({} as never)).toEqual({ kind: "closed" });
    expect(() => form.closeSheet()).not.toThrow();
  });

  it("with the panel: the panel's own answers, and its sheet", async () => {
    const openSheet = vi.fn(async () => ({ kind: "closed" as const }));
    const closeSheet = vi.fn();
    const panel: StudioPublisher = {
      running: () => true,
      dialogOpen: () => true,
      project: () => ({ label: "Demo", durationMs: 12_000 }),
      openSheet,
      closeSheet,
    };
    const form = panelPublisher({ current: panel });
    expect([form.running(), form.dialogOpen(), form.project()]).toEqual([
      true,
      true,
      { label: "Demo", durationMs: 12_000 },
    ]);
    await form.openSheet({ title: "x" } as never);
    form.closeSheet();
    expect(openSheet).toHaveBeenCalledWith({ title: "x" });
    expect(closeSheet).toHaveBeenCalledTimes(1);
  });
});
