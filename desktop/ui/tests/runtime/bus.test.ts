import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { failureAnswer, installFakeShell, removeFakeShell, type FakeShell } from "./fakeShell";

type Bus = typeof import("../../assets/runtime/bus");
type Transport = typeof import("../../assets/runtime/transport");

let shell: FakeShell;
let bus: Bus;
let transport: Transport;

beforeEach(async () => {
  vi.resetModules();
  vi.useFakeTimers();
  shell = installFakeShell("studio");
  bus = await import("../../assets/runtime/bus");
  transport = await import("../../assets/runtime/transport");
});
afterEach(() => {
  vi.useRealTimers();
  removeFakeShell();
});

const offers = () =>
  shell.requests
    .filter((r) => r.path === "shell/event/emit")
    .map((r) => r.json() as { event: string; payload: { id: string; from: string; message: unknown } });

describe("local handlers", () => {
  it("the first handler that takes a message answers, and nothing leaves the page", async () => {
    bus.addLocalHandler(() => undefined);
    bus.addLocalHandler((m) => Promise.resolve({ took: m }));
    bus.addLocalHandler(() => "never asked");
    await expect(bus.send({ type: "X" })).resolves.toStrictEqual({ took: { type: "X" } });
    expect(shell.requests).toHaveLength(0);
  });

  it("a rejected handler rejects the send with the same error", async () => {
    const error = new Error("boom");
    bus.addLocalHandler(() => Promise.reject(error));
    await expect(bus.send({})).rejects.toBe(error);
  });

  it("a cloud message with an unknown operation answers ok false without leaving the page", async () => {
    bus.addLocalHandler(bus.cloudDriveHandler(() => import("../../assets/cloud/operations")));
    const answer = await bus.send({ type: "VESTROLUX_CLOUD", op: "teleport", providerId: "gdrive" });
    expect(answer).toStrictEqual({ ok: false, error: "Unknown cloud operation: teleport" });
    expect(shell.requests).toHaveLength(0);
  });

  it("the cloud handler answers data and declines messages without op and provider", async () => {
    const load = vi.fn(async () => ({ runCloudOperation: async (op: string, id: string) => `${op}:${id}` }));
    const handler = bus.cloudDriveHandler(load);
    expect(handler({ type: "VESTROLUX_CLOUD", op: "list" })).toBeUndefined();
    expect(handler({ type: "OTHER", op: "list", providerId: "p" })).toBeUndefined();
    await expect(handler({ type: "VESTROLUX_CLOUD", op: "list", providerId: "p" })).resolves.toStrictEqual({
      ok: true,
      data: "list:p",
    });
    await handler({ type: "VESTROLUX_CLOUD", op: "get", providerId: "p" });
    expect(load).toHaveBeenCalledTimes(1);
  });
});

describe("offers to other windows", () => {
  it("fails after 400 ms when nobody acknowledges", async () => {
    const outcome = bus.send({ type: "NOBODY" });
    const caught = outcome.catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(399);
    expect(offers()).toHaveLength(1);
    expect(offers()[0].event).toBe("runtime://message");
    expect(offers()[0].payload).toMatchObject({ from: "studio", message: { type: "NOBODY" } });
    await vi.advanceTimersByTimeAsync(1);
    expect(await caught).toBe("Could not establish connection. Receiving end does not exist.");
  });

  it("an acknowledgement lifts the limit and the later answer resolves", async () => {
    const outcome = bus.send({ type: "SLOW" });
    await vi.advanceTimersByTimeAsync(10);
    const { id } = offers()[0].payload;
    const reply = (payload: unknown) => transport.receiveEvent({ event: "runtime://reply", payload, source: "home" });
    reply({ id, kind: "ack" });
    await vi.advanceTimersByTimeAsync(5_000);
    reply({ id: "someone-else", kind: "answer", response: 1 });
    reply({ id, kind: "answer", response: { done: true } });
    await expect(outcome).resolves.toStrictEqual({ done: true });
  });

  it("a failed emit fails the send at once", async () => {
    shell.route(() => failureAnswer("shell", "not granted"));
    await expect(bus.send({ type: "X" })).rejects.toStrictEqual({ kind: "shell", message: "not granted" });
  });

  it("a second send after a failed listener set-up tries the set-up again", async () => {
    const listen = vi.spyOn(transport, "listen");
    listen.mockRejectedValueOnce(new Error("no events here"));
    await expect(bus.send({ type: "X" })).rejects.toThrow("no events here");
    const second = bus.send({ type: "X" }).catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(400);
    expect(await second).toBe(bus.NO_RECEIVER);
    expect(listen).toHaveBeenCalledTimes(3);
  });
});
