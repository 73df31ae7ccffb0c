import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createSender, outcomeOf, RETRY_DELAY_MS, type SenderDeps } from "../../assets/runtime/analyticsSender";

function fakeCore(count: number) {
  const queue = Array.from({ length: count }, (_, i) => ({ event: `e${i}`, at: "t" }));
  let listener: (() => void) | null = null;
  return {
    queue,
    take: vi.fn(async (max: number) => queue.splice(0, max)),
    restore: vi.fn(async (events: unknown[]) => {
      queue.unshift(...(events as typeof queue));
    }),
    onQueued: (l: () => void) => {
      listener = l;
    },
    announce: () => listener?.(),
  };
}

function sender(
  core: ReturnType<typeof fakeCore>,
  answer: (init: RequestInit) => Promise<Response>,
  id: string | null = null,
) {
  const posts: { url: string; body: { client: Record<string, unknown>; events: unknown[] } }[] = [];
  const deps: SenderDeps = {
    take: core.take,
    restore: core.restore,
    onQueued: core.onQueued,
    fetch: (async (url: string, init: RequestInit) => {
      posts.push({ url, body: JSON.parse(init.body as string) as (typeof posts)[number]["body"] });
      return answer(init);
    }) as unknown as typeof fetch,
    server: "https://server.test",
    analyticsId: async () => id,
    setTimer: (run, ms) => setTimeout(run, ms),
    clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  };
  return { s: createSender(deps), posts };
}

const status = (code: number) => () => Promise.resolve(new Response(null, { status: code }));

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("answers", () => {
  it.each([
    [200, "sent"],
    [204, "sent"],
    [400, "refused"],
    [404, "refused"],
    [429, "unreachable"],
    [500, "unreachable"],
    [302, "unreachable"],
    [null, "unreachable"],
  ])("%s is %s", (code, outcome) => expect(outcomeOf(code)).toBe(outcome));
});

describe("flush", () => {
  it("sends sixty events as 25, 25 and 10 with one client record", async () => {
    const core = fakeCore(60);
    const { s, posts } = sender(core, status(200), "id-1");
    expect(await s.flush()).toBe(60);
    expect(posts.map((p) => p.body.events.length)).toEqual([25, 25, 10]);
    expect(posts[0].url).toBe("https://server.test/api/analytics/events");
    expect(posts[0].body.client).toEqual({ platform: "desktop", version: "0.4.0", os: "Linux", analytics_id: "id-1" });
    expect(core.queue).toEqual([]);
  });

  it("drops a refused batch and takes the next at once", async () => {
    const core = fakeCore(30);
    const answers = [400, 200];
    const { s, posts } = sender(core, () => status(answers.shift() ?? 200)());
    expect(await s.flush()).toBe(5);
    expect(posts).toHaveLength(2);
    expect(core.restore).not.toHaveBeenCalled();
  });

  it.each([
    ["500", status(500)],
    ["429", status(429)],
    ["a network error", () => Promise.reject(new TypeError("Load failed"))],
  ])("gives the batch back after %s and retries after 30 s, not earlier", async (_name, answer) => {
    const core = fakeCore(30);
    const { s, posts } = sender(core, answer);
    expect(await s.flush()).toBe(0);
    expect(posts).toHaveLength(1);
    expect(core.queue.map((e) => e.event).slice(0, 3)).toEqual(["e0", "e1", "e2"]);
    expect(core.queue).toHaveLength(30);
    core.announce(); // a flush is already scheduled: the announcement does not bring it forward
    await vi.advanceTimersByTimeAsync(RETRY_DELAY_MS - 1);
    expect(posts).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(posts).toHaveLength(2);
  });

  it("counts a request without an answer after 8 s as unreachable", async () => {
    const core = fakeCore(3);
    const { s, posts } = sender(
      core,
      (init) =>
        new Promise<Response>((_, reject) =>
          init.signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError"))),
        ),
    );
    const flushed = s.flush();
    await vi.advanceTimersByTimeAsync(7_999);
    expect(core.restore).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(await flushed).toBe(0);
    expect(posts).toHaveLength(1);
    expect(core.queue).toHaveLength(3);
  });

  it("flushes 2 s after an announcement", async () => {
    const core = fakeCore(0);
    const { s, posts } = sender(core, status(200));
    s.start();
    await vi.advanceTimersByTimeAsync(0);
    core.queue.push({ event: "x", at: "t" });
    core.announce();
    await vi.advanceTimersByTimeAsync(1999);
    expect(posts).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(posts).toHaveLength(1);
  });
});
