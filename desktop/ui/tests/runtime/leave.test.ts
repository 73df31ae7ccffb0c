// The shell closes a window through the runtime's leave: the page hears `pagehide`, and the shell waits
// until what that started has been answered.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { jsonAnswer, installFakeShell, removeFakeShell, type FakeShell, type SentRequest } from "./fakeShell";

type Transport = typeof import("../../assets/runtime/transport");
type Reporter = typeof import("../../assets/studio/relay/reporter");

let shell: FakeShell;
let transport: Transport;
let reporter: Reporter;
const handlers: Array<() => void> = [];

beforeEach(async () => {
  vi.resetModules();
  shell = installFakeShell("studio");
  transport = await import("../../assets/runtime/transport");
  reporter = await import("../../assets/studio/relay/reporter");
});
afterEach(() => {
  for (const stop of handlers.splice(0)) stop();
  vi.useRealTimers();
  removeFakeShell();
});

function onHide(run: () => void): void {
  window.addEventListener("pagehide", run);
  handlers.push(() => window.removeEventListener("pagehide", run));
}

/** A route whose answers wait until `release` is called for their path. */
function heldRoute() {
  const waiting = new Map<string, Array<() => void>>();
  const answered: string[] = [];
  shell.route(
    (request: SentRequest) =>
      new Promise<Response>((done) => {
        const list = waiting.get(request.path) ?? [];
        list.push(() => {
          answered.push(request.path);
          done(jsonAnswer(null));
        });
        waiting.set(request.path, list);
      }),
  );
  const release = (path: string) => {
    for (const answer of waiting.get(path) ?? []) answer();
    waiting.delete(path);
  };
  return { release, answered, waiting: () => [...waiting.keys()] };
}

async function until(condition: () => boolean): Promise<void> {
  const deadline = Date.now() + 5_000;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error("condition not met");
    await new Promise((done) => setTimeout(done, 1));
  }
}

describe("leaving the page", () => {
  it("is the shell's to call, and the page hears pagehide once", async () => {
    const heard = vi.fn();
    onHide(heard);
    expect(window.__vxLeave).toBeTypeOf("function");
    await window.__vxLeave?.();
    expect(heard).toHaveBeenCalledTimes(1);
  });

  it("settles only once a save that reads, then writes, has been answered", async () => {
    const route = heldRoute();
    // As a project saver does: read the stored record, then write the body.
    onHide(() =>
      transport.whileLeaving(
        transport
          .invoke("edits_get", { id: "R" })
          .then(() => transport.invoke("edits_put", { id: "R" }))
          .catch(() => undefined),
      ),
    );
    let settled = false;
    const leaving = transport.leavePage(window, 5_000).then(() => (settled = true));
    await until(() => route.waiting().includes("ipc/edits_get"));
    route.release("ipc/edits_get");
    await until(() => route.waiting().includes("ipc/edits_put"));
    expect(settled).toBe(false);
    route.release("ipc/edits_put");
    await leaving;
    expect(route.answered).toStrictEqual(["ipc/edits_get", "ipc/edits_put"]);
  });

  it("sends a running job's closed text before it settles", async () => {
    const route = heldRoute();
    const sent = (fields: Record<string, unknown>) =>
      void transport.emitTo("agent", "ai://studio-reply", { jobId: "7", ...fields }).catch(() => undefined);
    const job = reporter.jobReporter(sent, "The studio was closed before the export finished.");
    handlers.push(() => job.finish({}));
    const leaving = transport.leavePage(window, 5_000);
    await until(() => route.waiting().includes("shell/event/emit_to"));
    const reply = shell.requests.find((r) => r.path === "shell/event/emit_to");
    expect(reply?.json()).toStrictEqual({
      target: "agent",
      event: "ai://studio-reply",
      payload: { jobId: "7", error: "The studio was closed before the export finished." },
    });
    route.release("shell/event/emit_to");
    await leaving;
    expect(route.answered).toStrictEqual(["shell/event/emit_to"]);
  });

  it("does not wait for work that goes on by itself, such as an export's frames", async () => {
    const route = heldRoute();
    // A frame's call after each answer, until the page is gone: it never pauses by itself.
    let frames = 0;
    let sending = true;
    const frame = (): void => {
      if (!sending) return;
      frames += 1;
      void transport.invoke("video_encoder_push").then(
        () => setTimeout(frame, 0),
        () => undefined,
      );
    };
    const answerFrames = setInterval(() => route.release("ipc/video_encoder_push"), 1);
    frame();
    await until(() => frames > 3);
    onHide(() => void transport.emitTo("agent", "ai://studio-reply", { jobId: "7", error: "closed" }));
    const leaving = transport.leavePage(window, 60_000);
    await until(() => route.waiting().includes("shell/event/emit_to"));
    route.release("shell/event/emit_to");
    await leaving;
    const sent = frames;
    await until(() => frames > sent);
    sending = false;
    clearInterval(answerFrames);
  });

  it("gives up on a call that is never answered once its limit passes", async () => {
    heldRoute();
    onHide(() => void transport.invoke("never_answered").catch(() => undefined));
    vi.useFakeTimers();
    let settled = false;
    const leaving = transport.leavePage(window, 2_000).then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(1_900);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(200);
    await leaving;
    expect(settled).toBe(true);
  });
});
