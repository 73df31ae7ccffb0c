import { describe, expect, it } from "vitest";

import { ANNOTATE_MESSAGES, annotateRecording } from "../../assets/agent/annotate";
import type { Mark, MarkKind } from "../../assets/model/marks";
import { canUndo, undo } from "../../assets/studio/video";
import { eachTestWithAgentCore, failureOf, job, type AgentCore } from "./agentCore";
import { conform, outputOf } from "./conforms";
import { ID, videoStudio } from "./videoStudio";

let core: AgentCore;
eachTestWithAgentCore((fresh) => (core = fresh));

const call = (args: Record<string, unknown>) => annotateRecording(job("j", "annotate_recording", args));

const mark = (id: string, kind: MarkKind, extra: Record<string, unknown> = {}): Mark => ({
  id,
  kind,
  startMs: 0,
  endMs: 3000,
  x: 0.1,
  y: 0.1,
  width: 0.2,
  height: 0.2,
  color: "#ef4444",
  thickness: 0.006,
  placement: "above",
  ...extra,
});
const text = (id: string) => ({
  id,
  text: "Hello",
  startMs: 0,
  endMs: 2000,
  x: 0.5,
  y: 0.5,
  fontSize: 42,
  color: "#ffffff",
  background: "transparent",
  screenFixed: true,
});

describe("annotate_recording: the page's checks", () => {
  const state = videoStudio(() => core);
  const m = ANNOTATE_MESSAGES;
  const box = { kind: "box", start_ms: 0, end_ms: 1000 };
  it.each([
    { args: {}, code: "invalid", message: "" },
    { args: { id: ID, extra: 1 }, code: "invalid", message: "" },
    { args: { id: ID }, code: "invalid", message: m.nothing },
    { args: { id: ID, add: [], change: [], remove: [] }, code: "invalid", message: m.nothing },
    { args: { id: ID, remove: Array.from({ length: 51 }, (_, i) => `m${i}`) }, code: "invalid", message: m.count },
    { args: { id: ID, add: [{ ...box, kind: "star" }] }, code: "invalid", message: m.kind },
    { args: { id: ID, add: [{ kind: "box", start_ms: 0 }] }, code: "invalid", message: m.times },
    { args: { id: ID, add: [{ ...box, end_ms: 50 }] }, code: "invalid", message: m.times },
    { args: { id: ID, add: [{ ...box, end_ms: 9000 }] }, code: "invalid", message: m.times },
    { args: { id: ID, add: [{ ...box, width: -0.2 }] }, code: "invalid", message: m.box },
    { args: { id: ID, add: [{ ...box, color: "red" }] }, code: "invalid", message: m.colour },
    { args: { id: ID, add: [{ ...box, thickness: 0.2 }] }, code: "invalid", message: m.numbers },
    { args: { id: ID, add: [{ ...box, zoom: 2 }] }, code: "invalid", message: m.forKind },
    { args: { id: ID, add: [{ ...box, text: "x" }] }, code: "invalid", message: m.forKind },
    { args: { id: ID, add: [{ ...box, kind: "pen" }] }, code: "invalid", message: m.points },
    {
      args: {
        id: ID,
        add: [
          {
            ...box,
            kind: "pen",
            points: [
              { x: 0, y: 2 },
              { x: 0, y: 0 },
            ],
          },
        ],
      },
      message: m.points,
    },
    { args: { id: ID, add: [{ ...box, kind: "blur", blur: { mode: "smear" } }] }, message: m.blur },
    { args: { id: ID, add: [{ ...box, kind: "arrow", arrow: { variant: "wiggle" } }] }, message: m.variant },
    { args: { id: ID, add: [{ ...box, kind: "step", number: 1.5 }] }, message: m.numbers },
    { args: { id: ID, add: [{ ...box, motion: { in: "wobble" } }] }, message: m.motion },
    { args: { id: ID, add: [{ ...box, style: { border_style: "wavy" } }] }, message: m.border },
    { args: { id: ID, add: [{ ...box, style: { border_width: 0.1 } }] }, message: m.borderWidth },
    { args: { id: ID, add: [{ ...box, style: { italic: true } }] }, message: m.forKind },
    { args: { id: ID, add: [{ ...box, kind: "text", text: "  " }] }, message: m.text },
    { args: { id: ID, add: [{ ...box, kind: "text", text: "a", screen_fixed: 1 }] }, message: m.switch },
    { args: { id: ID, add: [{ ...box, kind: "text", text: "a", style: { align: "justify" } }] }, message: m.align },
    { args: { id: ID, add: [{ ...box, kind: "picture" }] }, message: m.picture },
    { args: { id: ID, change: [{ id: "m1" }] }, message: m.nothing },
    { args: { id: ID, change: [{ id: "m1", kind: "box" }] }, message: m.forKind },
    // Read as a mark it fails on the text; read as a text on the thickness: the mark's failure is told.
    { args: { id: ID, change: [{ id: "m1", text: "a", thickness: 0.01 }] }, message: m.forKind },
    { args: { id: "nobody", remove: ["m1"] }, code: "not_found", message: "There is no recording with that id." },
  ])("refuses $args before the studio is asked", async ({ args, code, message }) => {
    expect(await failureOf(call(args))).toStrictEqual({ code: code ?? "invalid", message });
    expect(state.asked).toBe(0);
  });

  it.each([
    { picture: { picked: { token: "t" } }, message: "" },
    { picture: { file: "/home/me/a.png" }, message: ANNOTATE_MESSAGES.picture },
  ])("refuses a picture the bridge did not admit: $picture", async ({ picture, message }) => {
    const item = { kind: "picture", start_ms: 0, end_ms: 1000, picture };
    expect(await failureOf(call({ id: ID, add: [item] }))).toStrictEqual({ code: "invalid", message });
    expect(state.asked).toBe(0);
  });
});

describe("annotate_recording through the studio", () => {
  const state = videoStudio(
    () => core,
    (doc) => ({
      ...doc,
      annotations: [mark("m-box", "box", { style: { fill: "#000000" } }), mark("m-step", "step", { index: 1 })],
      overlays: [text("t-1")],
    }),
  );

  it("adds marks and texts as one undo step, with the ids the studio made", async () => {
    const { result } = await call({
      id: ID,
      add: [
        { kind: "arrow", start_ms: 1000, end_ms: 2500, x: 0.5, y: 0.5, width: -0.2, height: 0.1, arrow: { bend: 0.2 } },
        {
          kind: "pen",
          start_ms: 0,
          end_ms: 500,
          points: [
            { x: 0.1, y: 0.2 },
            { x: 0.3, y: 0.6 },
          ],
        },
        { kind: "text", start_ms: 2000, end_ms: 4000, text: "Look here", background: "none", font_size: 30 },
      ],
    });
    const added = result.added as { kind: string; id: string }[];
    expect(added.map((a) => a.kind)).toStrictEqual(["mark", "mark", "text"]);
    expect(result).toMatchObject({ id: ID, changed: [], removed: [] });
    expect(conform(outputOf("annotate_recording"), result)).toStrictEqual(result);
    const doc = state.history.present;
    const arrow = doc.annotations.find((a) => a.id === added[0].id);
    expect(arrow).toMatchObject({ kind: "arrow", startMs: 1000, endMs: 2500, width: -0.2, bend: 0.2 });
    const pen = doc.annotations.find((a) => a.id === added[1].id);
    expect(pen).toMatchObject({ x: 0.1, y: 0.2, endMs: 500 });
    expect(pen?.width).toBeCloseTo(0.2);
    expect(doc.overlays.find((o) => o.id === added[2].id)).toMatchObject({
      text: "Look here",
      startMs: 2000,
      endMs: 4000,
      background: "transparent",
      fontSize: 30,
    });
    expect(canUndo(state.history)).toBe(true);
    expect(undo(state.history).present.annotations.map((a) => a.id)).toStrictEqual(["m-box", "m-step"]);
  });

  it("changes a mark over its own style, changes a text, and removes by id", async () => {
    const { result } = await call({
      id: ID,
      change: [
        { id: "m-box", style: { opacity: 0.5 }, start_ms: 100 },
        { id: "t-1", text: "Corrected" },
      ],
      remove: ["m-step"],
    });
    expect(result).toStrictEqual({ id: ID, added: [], changed: ["m-box", "t-1"], removed: ["m-step"] });
    const doc = state.history.present;
    expect(doc.annotations.map((a) => a.id)).toStrictEqual(["m-box"]);
    expect(doc.annotations[0]).toMatchObject({ startMs: 100, style: { fill: "#000000", opacity: 0.5 } });
    expect(doc.overlays[0].text).toBe("Corrected");
  });

  it.each([
    {
      args: { change: [{ id: "ghost", color: "#ffffff" }] },
      message: "There is no mark or text with that id. describe_recording lists them.",
    },
    { args: { remove: ["ghost"] }, message: "There is no mark or text with that id. describe_recording lists them." },
    // A step number on a box, and a text's words on a mark: settings that kind does not have.
    { args: { change: [{ id: "m-box", number: 2 }] }, message: "That setting is not one this kind of mark has." },
    { args: { change: [{ id: "m-box", text: "words" }] }, message: "That setting is not one this kind of mark has." },
    { args: { change: [{ id: "t-1", thickness: 0.01 }] }, message: "That setting is not one this kind of mark has." },
    {
      args: { change: [{ id: "m-box", color: "#ef4444" }] },
      message: "That changes nothing in this recording. describe_recording shows how it is now.",
    },
  ])("the studio refuses %j and changes nothing", async ({ args, message }) => {
    const before = state.history.present;
    expect(await failureOf(call({ id: ID, ...args }))).toStrictEqual({ code: "failed", message });
    expect(state.history.present).toBe(before);
  });
});
