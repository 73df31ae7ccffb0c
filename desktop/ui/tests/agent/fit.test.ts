import { describe, expect, it } from "vitest";

import { fitted } from "../../assets/agent/fit";
import { runJob } from "../../assets/agent/runner";
import { newDocument } from "../../assets/model/document";
import { storedForm } from "../../assets/model/stored";
import { AI_REPLY_MAX_JSON_BYTES } from "../../assets/runtime/os";
import { installFakeEdits, type FakeEdits } from "../studio/fakeEdits";
import { eachTestWithAgentCore, job, type AgentCore } from "./agentCore";

let core: AgentCore;
let edits: FakeEdits;
eachTestWithAgentCore((fresh) => {
  core = fresh;
  edits = installFakeEdits(core);
});

const size = (value: unknown) => new TextEncoder().encode(JSON.stringify(value)).byteLength;

describe("an answer within one reply", () => {
  it("leaves an answer that fits as it is", () => {
    const small = { marks: [1, 2], moreMarks: 0 };
    expect(fitted(small, [["marks", "moreMarks"]])).toBe(small);
  });

  it("cuts the longest list from its end and counts what it cut", () => {
    const out = fitted(
      { a: ["x".repeat(40), "y".repeat(40)], moreA: 3, b: ["z"], moreB: 0 },
      [
        ["a", "moreA"],
        ["b", "moreB"],
      ],
      90,
    );
    expect(out).toStrictEqual({ a: ["x".repeat(40)], moreA: 4, b: ["z"], moreB: 0 });
    expect(size(out)).toBeLessThanOrEqual(90);
  });

  it("sends describe_recording of a take with 600 marks and 501 texts as a result, not a failure", async () => {
    core.store.set("vestrolux_recordings", [
      { id: "rec-1", createdAt: 1, durationMs: 60_000, bytes: 10, width: 1920, height: 1080, source: "screen" },
    ]);
    core.on("media_stat", () => null);
    core.on("media_read", () => new Uint8Array(0));
    const marks = Array.from({ length: 600 }, (_, n) => ({
      id: `mark-with-a-long-id-${n}`,
      kind: "arrow",
      startMs: n * 10,
      endMs: n * 10 + 1_000,
      x: 0.123456,
      y: 0.654321,
      width: 0.25,
      height: 0.125,
      color: "#ef4444",
    }));
    const texts = Array.from({ length: 501 }, (_, n) => ({
      id: `text-${n}`,
      text: `Step ${n}: press the button`,
      startMs: 0,
      endMs: 1000,
      x: 0.5,
      y: 0.5,
      fontSize: 24,
      color: "#ffffff",
      background: "transparent",
      screenFixed: false,
    }));
    edits.rows.recording.set(
      "rec-1",
      JSON.stringify({ ...storedForm(newDocument("rec-1", 60_000)), annotations: marks, overlays: texts }),
    );
    await runJob(job("1", "describe_recording", { id: "rec-1" }));
    const reply = core.replies[0].json as { result?: Record<string, unknown>; error?: unknown };
    expect(reply.error).toBeUndefined();
    expect(size(reply)).toBeLessThanOrEqual(AI_REPLY_MAX_JSON_BYTES);
    const result = reply.result ?? {};
    expect((result.marks as unknown[]).length + (result.moreMarks as number)).toBe(600);
    expect((result.texts as unknown[]).length + (result.moreTexts as number)).toBe(501);
    expect((result.marks as { id: string }[])[0].id).toBe("mark-with-a-long-id-0");
  });
});
