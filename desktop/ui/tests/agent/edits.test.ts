import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import {
  EDIT_MESSAGES,
  editRecording,
  HISTORY_CLOSED,
  redoEdit,
  SHADE_TEXTS,
  undoEdit,
} from "../../assets/agent/edits";
import type { Job } from "../../assets/agent/job";
import { EVENTS } from "../../assets/runtime/os";
import { conform, outputOf } from "./conforms";
import { eachTestWithAgentCore, failureOf, job, type AgentCore } from "./agentCore";

let core: AgentCore;
eachTestWithAgentCore((fresh) => (core = fresh));

const RECORDINGS = "vestrolux_recordings";
const HISTORY = "vestrolux_history";
const call = (tool: string, args: Record<string, unknown>) => job("j", tool, args) as Job;

/** A studio that shows rec-1 and answers every request at once; what it was asked is kept. */
function studioShowing(answer: (request: Record<string, unknown>) => Record<string, unknown> = () => ({})) {
  const asked: Record<string, unknown>[] = [];
  core.onShell("event:emit_to", (body) => {
    if (body.event !== EVENTS.aiStudioJob) return null;
    const request = body.payload as Record<string, unknown>;
    asked.push(request);
    if (request.recordingId === "rec-1") {
      queueMicrotask(() => {
        core.emit(EVENTS.aiStudioReply, { jobId: request.jobId, taken: true });
        core.emit(EVENTS.aiStudioReply, { jobId: request.jobId, ...answer(request) });
      });
    }
    return null;
  });
  return asked;
}

beforeEach(() => {
  core.store.set(RECORDINGS, [
    { id: "rec-1", createdAt: 1, durationMs: 8_000, bytes: 1, width: 1280, height: 720, source: "screen" },
  ]);
  core.store.set(HISTORY, [{ id: "shot-1", url: "", label: "S", filename: "S", capturedAt: 1 }]);
});

describe("edit_recording", () => {
  it("sends one edit and names what it changed in the tool's order", async () => {
    const asked = studioShowing();
    const { result } = await editRecording(
      call("edit_recording", {
        id: "rec-1",
        trim: { start_ms: 1_000, end_ms: 5_000 },
        name: "  Demo ",
        cursor: { visible: false, size: 0.05 },
        styling: true,
        ripples: true,
        ripple_style: { duration_ms: 400 },
      }),
    );
    expect(result).toStrictEqual({
      id: "rec-1",
      applied: ["styling", "cursor.visible", "cursor.size", "ripples", "ripple_style.duration_ms", "name", "trim"],
    });
    expect(asked).toStrictEqual([
      {
        jobId: "j",
        recordingId: "rec-1",
        edit: {
          styling: true,
          cursor: { enabled: false, size: 0.05 },
          ripples: true,
          rippleStyle: { durationMs: 400 },
          name: "Demo",
          trim: { startMs: 1_000, endMs: 5_000 },
        },
      },
    ]);
    expect(conform(outputOf("edit_recording"), result)).toStrictEqual(result);
  });

  const rows: { name: string; args: Record<string, unknown>; code?: string; message: string }[] = [
    { name: "nothing to change", args: {}, message: EDIT_MESSAGES.nothing },
    { name: "a trim of 100 ms", args: { trim: { start_ms: 1_000, end_ms: 1_100 } }, message: EDIT_MESSAGES.trimShort },
    { name: "a trim without ends", args: { trim: {} }, message: EDIT_MESSAGES.trimEnds },
    { name: "a trim past the end", args: { trim: { end_ms: 8_001 } }, message: EDIT_MESSAGES.outside },
    { name: "a trim before the start", args: { trim: { start_ms: -1 } }, message: EDIT_MESSAGES.outside },
    { name: "a blank name", args: { name: "  " }, message: EDIT_MESSAGES.name },
    { name: "a long name", args: { name: "x".repeat(121) }, message: EDIT_MESSAGES.name },
    { name: "zoom and zooms", args: { zoom: "off", zooms: [] }, message: EDIT_MESSAGES.zoomOrZooms },
    { name: "another zoom word", args: { zoom: "on" }, message: EDIT_MESSAGES.zoomWord },
    { name: "a cursor switch of 1", args: { cursor: { visible: 1 } }, message: EDIT_MESSAGES.boolean },
    { name: "a cursor style", args: { cursor: { style: "star" } }, message: EDIT_MESSAGES.cursorStyle },
    { name: "a tiny cursor", args: { cursor: { size: 0.01 } }, message: EDIT_MESSAGES.cursorSize },
    { name: "a faint cursor", args: { cursor: { opacity: 0.05 } }, message: EDIT_MESSAGES.cursorNumbers },
    { name: "a short idle delay", args: { cursor: { idle_delay_ms: 499 } }, message: EDIT_MESSAGES.cursorNumbers },
    {
      name: "a highlight style",
      args: { cursor: { highlight_style: "glow" } },
      message: EDIT_MESSAGES.cursorHighlight,
    },
    { name: "a cursor colour", args: { cursor: { color: "red" } }, message: EDIT_MESSAGES.colour },
    { name: "a large ripple", args: { ripple_style: { size: 0.2 } }, message: EDIT_MESSAGES.rippleNumbers },
    { name: "a quick ripple", args: { ripple_style: { duration_ms: 100 } }, message: EDIT_MESSAGES.rippleNumbers },
    { name: "a shade in the style", args: { style: { shade: false } }, message: EDIT_MESSAGES.shadeInStyle },
    { name: "a styling switch of yes", args: { styling: "yes" }, message: EDIT_MESSAGES.boolean },
    { name: "an unknown key", args: { colour: "#ffffff" }, message: "" },
    { name: "no zooms", args: { zooms: [] }, message: EDIT_MESSAGES.zoomCount },
    {
      name: "51 zooms",
      args: {
        zooms: Array.from({ length: 51 }, (_, i) => ({ start_ms: i * 100, end_ms: i * 100 + 600, x: 0.5, y: 0.5 })),
      },
      message: EDIT_MESSAGES.zoomCount,
    },
    {
      name: "a short zoom",
      args: { zooms: [{ start_ms: 1_000, end_ms: 1_499, x: 0.5, y: 0.5 }] },
      message: EDIT_MESSAGES.zoomShort,
    },
    {
      name: "a zoom past the end",
      args: { zooms: [{ start_ms: 7_000, end_ms: 8_001, x: 0.5, y: 0.5 }] },
      message: EDIT_MESSAGES.outside,
    },
    {
      name: "a zoom centre outside",
      args: { zooms: [{ start_ms: 1_000, end_ms: 2_000, x: 1.2, y: 0.5 }] },
      message: EDIT_MESSAGES.zoomCentre,
    },
    {
      name: "a zoom of 5",
      args: { zooms: [{ start_ms: 1_000, end_ms: 2_000, x: 0.5, y: 0.5, scale: 5 }] },
      message: EDIT_MESSAGES.zoomScale,
    },
    {
      name: "zooms that overlap, given out of order",
      args: {
        zooms: [
          { start_ms: 3_000, end_ms: 4_000, x: 0.5, y: 0.5 },
          { start_ms: 2_000, end_ms: 3_001, x: 0.5, y: 0.5 },
        ],
      },
      message: EDIT_MESSAGES.zoomOverlap,
    },
    {
      name: "a zoom without its centre",
      args: { zooms: [{ start_ms: 1_000, end_ms: 2_000 }] },
      message: EDIT_MESSAGES.zoomCentre,
    },
    {
      name: "51 shades",
      args: { shades: Array.from({ length: 51 }, (_, i) => ({ start_ms: i * 100, end_ms: i * 100 + 600 })) },
      message: EDIT_MESSAGES.shadeCount,
    },
    { name: "a short shade", args: { shades: [{ start_ms: 0, end_ms: 400 }] }, message: EDIT_MESSAGES.shadeShort },
    {
      name: "shades that overlap",
      args: {
        shades: [
          { start_ms: 0, end_ms: 1_000 },
          { start_ms: 999, end_ms: 2_000 },
        ],
      },
      message: EDIT_MESSAGES.shadeOverlap,
    },
    {
      name: "a shade side",
      args: { shades: [{ start_ms: 0, end_ms: 1_000, sides: ["middle"] }] },
      message: SHADE_TEXTS.sides,
    },
    {
      name: "a side twice",
      args: { shades: [{ start_ms: 0, end_ms: 1_000, sides: ["top", "top"] }] },
      message: SHADE_TEXTS.sides,
    },
    {
      name: "a shade colour",
      args: { shades: [{ start_ms: 0, end_ms: 1_000, color: "#12345" }] },
      message: SHADE_TEXTS.color,
    },
    {
      name: "a shade's reach",
      args: { shades: [{ start_ms: 0, end_ms: 1_000, reach: 4 }] },
      message: SHADE_TEXTS.numbers,
    },
    {
      name: "two shades of one id",
      args: {
        shades: [
          { id: "s", start_ms: 0, end_ms: 1_000 },
          { id: "s", start_ms: 2_000, end_ms: 3_000 },
        ],
      },
      message: "",
    },
    {
      name: "an unknown recording",
      args: { id: "rec-9", styling: true },
      code: "not_found",
      message: "There is no recording with that id.",
    },
  ];
  it.each(rows)("refuses $name before asking the studio", async ({ args, code, message }) => {
    const asked = studioShowing();
    const failure = await failureOf(editRecording(call("edit_recording", { id: "rec-1", ...args })));
    expect(failure).toStrictEqual({ code: code ?? "invalid", message });
    expect(asked).toStrictEqual([]);
  });

  it("sends zooms sorted with the default scale, and shades with only what was given", async () => {
    const asked = studioShowing();
    const { result } = await editRecording(
      call("edit_recording", {
        id: "rec-1",
        zooms: [
          { start_ms: 4_000, end_ms: 5_000, x: 0.2, y: 0.8, scale: 3 },
          { start_ms: 1_000, end_ms: 2_000, x: 0.5, y: 0.5 },
        ],
        shades: [{ start_ms: 0, end_ms: 1_000, sides: ["top"] }],
      }),
    );
    expect(result.applied).toStrictEqual(["zooms", "shades"]);
    expect(asked[0].edit).toStrictEqual({
      zoom: [
        { startMs: 1_000, endMs: 2_000, x: 0.5, y: 0.5, scale: 2.2 },
        { startMs: 4_000, endMs: 5_000, x: 0.2, y: 0.8, scale: 3 },
      ],
      shades: [{ startMs: 0, endMs: 1_000, sides: ["top"] }],
    });
  });

  it("passes on the studio's own refusal", async () => {
    studioShowing(() => ({ error: "That changes nothing in this recording. describe_recording shows how it is now." }));
    expect(await failureOf(editRecording(call("edit_recording", { id: "rec-1", styling: false })))).toStrictEqual({
      code: "failed",
      message: "That changes nothing in this recording. describe_recording shows how it is now.",
    });
  });
});

describe("undo_edit and redo_edit", () => {
  afterEach(() => vi.useRealTimers());

  it.each([
    { tool: undoEdit, way: "undo" },
    { tool: redoEdit, way: "redo" },
  ])("presses $way on the recording the studio shows", async ({ tool, way }) => {
    const asked = studioShowing();
    const { result } = await tool(call(`${way}_edit`, { id: "rec-1" }));
    expect(result).toStrictEqual({ id: "rec-1", pressed: way });
    expect(asked).toStrictEqual([{ jobId: "j", recordingId: "rec-1", history: way }]);
    expect(conform(outputOf(`${way}_edit`), result)).toStrictEqual(result);
  });

  it.each([
    { id: "rec-2", code: "not_found", message: HISTORY_CLOSED.notFound, waits: false },
    { id: "shot-1", code: "failed", message: HISTORY_CLOSED.screenshot.undo, waits: true },
  ])("answers $message for $id and opens nothing", async ({ id, code, message, waits }) => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    const asked = studioShowing();
    const outcome = failureOf(undoEdit(call("undo_edit", { id })));
    await vi.advanceTimersByTimeAsync(1_499);
    if (waits) expect(asked).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(2);
    expect(await outcome).toStrictEqual({ code, message });
    expect(core.called("window_open")).toStrictEqual([]);
  });

  it("refuses anything but an id", async () => {
    expect(await failureOf(undoEdit(call("undo_edit", { id: "rec-1", way: "back" })))).toStrictEqual({
      code: "invalid",
      message: "",
    });
  });
});
