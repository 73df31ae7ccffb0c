import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { EVENTS } from "../../../assets/runtime/os";
import {
  PICTURE_TEXTS,
  ShotRefusal,
  startPictureReceiver,
  type PictureAgentEditor,
} from "../../../assets/studio/relay/picture";
import { jobReporter } from "../../../assets/studio/relay/reporter";
import {
  HISTORY_TEXTS,
  UNCHANGED_TEXT,
  startVideoReceiver,
  type VideoReceiver,
} from "../../../assets/studio/relay/video";
import { openedDocument } from "../../../assets/studio/video/core";
import { dispatch, newHistory, reduce, undo, type Action, type History } from "../../../assets/studio/video";
import { installFakeCore, removeFakeCore, settle, type FakeCore } from "../../capture/fakeCore";

let core: FakeCore;
const stops: (() => void)[] = [];
const listening = async (start: Promise<() => void>) => stops.push(await start);
beforeEach(() => {
  core = installFakeCore("studio");
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => {
  for (const stop of stops.splice(0)) stop();
  removeFakeCore();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

/** What the studio sent the agent page, in order. */
const sentToAgent = (event: string) =>
  core
    .shellBodies("event:emit_to")
    .filter((body) => body.target === "agent" && body.event === event)
    .map((body) => body.payload as Record<string, unknown>);
const answers = () => sentToAgent(EVENTS.aiStudioReply);

describe("the job reporter", () => {
  it("sends notes only at each 5 per cent, keeps alive every 10 s, and finishes once", () => {
    vi.useFakeTimers();
    const sent: Record<string, unknown>[] = [];
    const page = new EventTarget();
    const reporter = jobReporter(
      (fields) => sent.push(fields),
      "The studio was closed before the export finished.",
      page,
    );
    for (const fraction of [0.03, 0.04, 0.05, 0.07, 0.1]) reporter.progress("Exporting", fraction);
    expect(sent.map((s) => s.progress)).toStrictEqual(["Exporting 5%", "Exporting 10%"]);
    sent.length = 0;
    vi.advanceTimersByTime(25_000);
    expect(sent).toStrictEqual([{ taken: true }, { taken: true }]);
    sent.length = 0;
    reporter.finish({ exported: { bytes: 3 } });
    page.dispatchEvent(new Event("pagehide"));
    reporter.finish({ exported: { bytes: 4 } });
    vi.advanceTimersByTime(25_000);
    expect(sent).toStrictEqual([{ exported: { bytes: 3 } }]);
  });

  it.each([
    {
      closed: "The studio was closed before the export finished.",
      sent: { error: "The studio was closed before the export finished." },
    },
    { closed: { published: false }, sent: { published: false } },
  ])("answers $sent when the page goes away", ({ closed, sent }) => {
    const got: unknown[] = [];
    const page = new EventTarget();
    jobReporter((fields) => got.push(fields), closed, page);
    page.dispatchEvent(new Event("pagehide"));
    page.dispatchEvent(new Event("pagehide"));
    expect(got).toStrictEqual([sent]);
  });
});

describe("the video editor's receiver", () => {
  let history: History;
  let receiver: VideoReceiver;
  let afterEdits = 0;
  beforeEach(() => {
    history = newHistory(openedDocument("rec-1", 8_000, 1280, 720));
    afterEdits = 0;
    receiver = {
      recordingId: "rec-1",
      dispatch: (action: Action) => (history = dispatch(history, action)),
      afterEdit: () => afterEdits++,
      editor: {
        present: () => history.present,
        cursorEditable: true,
        history: {
          can: (way) => (way === "undo" ? history.past.length > 0 : history.future.length > 0),
          press: (way) => (history = way === "undo" ? undo(history) : history),
        },
        saved: () => Promise.resolve(),
        rename: vi.fn(async () => undefined),
      },
    };
  });
  const job = (fields: Record<string, unknown>) =>
    core.emit(EVENTS.aiStudioJob, { jobId: "j", recordingId: "rec-1", ...fields });

  it("reports ready once listening and ignores another recording's requests", async () => {
    await listening(startVideoReceiver(() => receiver));
    expect(sentToAgent(EVENTS.aiStudioReady)).toStrictEqual([{ recordingId: "rec-1" }]);
    core.emit(EVENTS.aiStudioJob, { jobId: "j", recordingId: "rec-2", edit: { trim: { endMs: 4000 } } });
    await settle();
    expect(answers()).toStrictEqual([]);
  });

  it("applies a trim as one undo step, answered after taken", async () => {
    await listening(startVideoReceiver(() => receiver));
    history = dispatch(history, { type: "SET_TRIM_END", ms: 4_000 });
    job({ edit: { trim: { startMs: 5_000, endMs: 8_000 } } });
    await settle();
    expect(answers()).toStrictEqual([{ jobId: "j", taken: true }, { jobId: "j" }]);
    expect([history.present.trimStartMs, history.present.trimEndMs]).toStrictEqual([5_000, 8_000]);
    expect(history.past).toHaveLength(2);
    expect(afterEdits).toBe(1);
  });

  it.each([
    { name: "an edit that changes nothing", edit: { trim: { startMs: 0 } }, error: UNCHANGED_TEXT },
    { name: "undo with nothing to undo", history: "undo", error: HISTORY_TEXTS.undo },
    { name: "redo with nothing to redo", history: "redo", error: HISTORY_TEXTS.redo },
  ])("answers an error for $name", async ({ edit, history: way, error }) => {
    await listening(startVideoReceiver(() => receiver));
    job(way ? { history: way } : { edit });
    await settle();
    expect(answers().at(-1)).toMatchObject({ jobId: "j", error });
  });

  it("answers an empty edit (opening the recording) and a rename alone as successes", async () => {
    await listening(startVideoReceiver(() => receiver));
    job({ edit: {} });
    await settle();
    job({ edit: { name: "  Demo take " } });
    await settle();
    expect(answers().filter((a) => !a.taken)).toStrictEqual([{ jobId: "j" }, { jobId: "j" }]);
    expect(receiver.editor.rename).toHaveBeenCalledWith("Demo take");
    expect(history.past).toHaveLength(0);
  });

  it("places zooms with the document's easing and shades with a new shade's defaults, as one step", async () => {
    await listening(startVideoReceiver(() => receiver));
    job({
      edit: {
        zoom: [{ startMs: 1_000, endMs: 3_000, x: 0.25, y: 0.75, scale: 2 }],
        shades: [{ startMs: 0, endMs: 1_000, sides: ["top"] }],
      },
    });
    await settle();
    expect(answers().at(-1)).toStrictEqual({ jobId: "j" });
    const doc = history.present;
    const feel = doc.zoomFeel;
    expect(doc.zooms).toMatchObject([
      {
        startMs: 1_000,
        holdMs: 1_000 + feel.inMs,
        releaseMs: 3_000 - feel.outMs,
        endMs: 3_000,
        scale: 2,
        cx: 0.25,
        cy: 0.75,
      },
    ]);
    expect(doc.zoomEnabled).toBe(true);
    expect(doc.shades).toMatchObject([
      { startMs: 0, endMs: 1_000, sides: ["top"], color: "#080c18", strength: 92, reach: 72 },
    ]);
    expect(history.past).toHaveLength(1);
  });

  it.each([
    { name: "a kind this studio has no handler for", request: { transcribe: { missing: true } }, throws: false },
    { name: "an edit that breaks unexpectedly", request: { edit: { styling: true } }, throws: true },
  ])("answers a failure without a sentence for $name, and logs the unexpected", async ({ request, throws }) => {
    if (throws)
      receiver.dispatch = () => {
        throw new Error("boom");
      };
    await listening(startVideoReceiver(() => receiver));
    job(request);
    await settle();
    expect(answers()).toStrictEqual([
      { jobId: "j", taken: true },
      { jobId: "j", error: "" },
    ]);
    expect(vi.mocked(console.error).mock.calls.length > 0).toBe(throws);
  });

  it("undoes the last edit", async () => {
    await listening(startVideoReceiver(() => receiver));
    history = dispatch(history, { type: "SET_TRIM_END", ms: 4_000 });
    job({ history: "undo" });
    await settle();
    expect(answers().at(-1)).toStrictEqual({ jobId: "j" });
    expect(history.present.trimEndMs).toBe(8_000);
  });

  it("refuses a request part it cannot apply and changes nothing", async () => {
    await listening(startVideoReceiver(() => receiver));
    job({ edit: { trim: { endMs: 4_000 }, hologram: { on: true } } });
    await settle();
    expect(answers().at(-1)).toStrictEqual({ jobId: "j", error: "", code: "failed" });
    expect(history.present).toBe(reduce(history.present, { type: "AGENT_STEPS", steps: [] }));
    expect(history.past).toHaveLength(0);
  });
});

describe("the picture editor's receiver", () => {
  let undoable: boolean;
  let editor: PictureAgentEditor;
  beforeEach(() => {
    undoable = true;
    editor = {
      frames: () => [
        { frame: "A", id: "shot-a", label: "A", active: true },
        { frame: "B", label: "Pasted", active: false },
      ],
      openCapture: vi.fn(async (id: string) => id === "shot-c"),
      canUndo: () => undoable,
      press: vi.fn(),
      saveNow: vi.fn(async () => undefined),
      handlers: {
        annotate: vi.fn(async (shot: Record<string, unknown>) => {
          if (shot.bad) throw new ShotRefusal("Nothing fits.", "invalid");
          return { undoable: true };
        }),
        edit: async () => {
          throw new Error("boom");
        },
      },
    };
  });
  const job = (fields: Record<string, unknown>) => core.emit(EVENTS.aiStudioJob, { jobId: "j", ...fields });

  it("reports its open screenshots and lists frames without taken", async () => {
    await listening(startPictureReceiver(() => editor));
    expect(sentToAgent(EVENTS.aiStudioReady)).toStrictEqual([{ captureIds: ["shot-a"] }]);
    job({ shot: { kind: "shown" } });
    await settle();
    expect(answers()).toStrictEqual([{ jobId: "j", frames: editor.frames() }]);
  });

  const cases: {
    name: string;
    request: Record<string, unknown>;
    answers: Record<string, unknown>[];
    opened?: string;
  }[] = [
    { name: "a request for neither a screenshot nor a change", request: { history: "undo" }, answers: [] },
    { name: "undo of a screenshot not on show", request: { captureId: "shot-c", history: "undo" }, answers: [] },
    {
      name: "undo of the shown screenshot",
      request: { captureId: "shot-a", history: "undo" },
      answers: [{ taken: true }, { undoable: true }],
    },
    {
      name: "a change of an unknown kind",
      request: { captureId: "shot-a", shot: { kind: "paint" } },
      answers: [{ taken: true }, { error: PICTURE_TEXTS.unknownChange }],
    },
    {
      name: "a change of a screenshot it opens first",
      request: { captureId: "shot-c", shot: { kind: "annotate" } },
      answers: [{ taken: true }, { undoable: true }],
      opened: "shot-c",
    },
    {
      name: "a change of a screenshot that is nowhere",
      request: { captureId: "shot-x", shot: { kind: "annotate" } },
      answers: [{ taken: true }, { error: PICTURE_TEXTS.noScreenshot, code: "not_found" }],
      opened: "shot-x",
    },
    {
      name: "a handler's own refusal",
      request: { captureId: "shot-a", shot: { kind: "annotate", bad: true } },
      answers: [{ taken: true }, { error: "Nothing fits.", code: "invalid" }],
    },
    {
      name: "a handler's unexpected failure",
      request: { shot: { kind: "edit" } },
      answers: [{ taken: true }, { error: PICTURE_TEXTS.unexpected }],
    },
  ];
  it.each(cases)("answers $name", async ({ request, answers: expected, opened }) => {
    await listening(startPictureReceiver(() => editor));
    job(request);
    await settle();
    expect(answers()).toStrictEqual(expected.map((a) => ({ jobId: "j", ...a })));
    expect(vi.mocked(editor.openCapture).mock.calls.map((c) => c[0])).toStrictEqual(opened ? [opened] : []);
  });

  it("says there is nothing to undo when the editor has no step", async () => {
    undoable = false;
    await listening(startPictureReceiver(() => editor));
    job({ captureId: "shot-a", history: "redo" });
    await settle();
    expect(answers().at(-1)).toStrictEqual({ jobId: "j", error: PICTURE_TEXTS.redo });
    expect(editor.press).not.toHaveBeenCalled();
  });
});
