import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { clearMemoryEdits, editsStore, pictureEdits } from "../../assets/library/edits";
import { defaultLook } from "../../assets/studio/document/look";
import { PictureAutosave, type FrameParts } from "../../assets/studio/edits/autosave";
import { frameKey, keepSharedLook, loadFrames, readSharedLook, unreadText } from "../../assets/studio/edits/load";
import { installFakeCore, removeFakeCore } from "../capture/fakeCore";
import { studioCore } from "./fakeEdits";

const ids = (n: number) => Array.from({ length: n }, (_, i) => `shot-${i}`);

describe("the edits store against the core", () => {
  const fake = studioCore();

  it.each([
    [0, []],
    [500, [500]],
    [1200, [500, 500, 200]],
  ])("get of %s ids makes calls of %j", async (count, sizes) => {
    await editsStore.get("picture", [...ids(count), ...ids(count)]);
    expect(fake.edits.gets.map((batch) => batch.length)).toStrictEqual(sizes);
  });

  it("remove batches by 500, answers the removed ids, and calls nothing for none", async () => {
    for (const id of ids(1200)) fake.edits.rows.picture.set(id, "{}");
    expect(await editsStore.remove("picture", [])).toStrictEqual([]);
    expect(fake.core.called("edits_delete")).toHaveLength(0);
    expect(await editsStore.remove("picture", [...ids(1200), "absent"])).toHaveLength(1200);
    expect(fake.core.called("edits_delete").map((c) => (c.args.ids as string[]).length)).toStrictEqual([500, 500, 201]);
  });

  it("put writes the value as JSON under the kind and id headers; read skips values that are not objects", async () => {
    await pictureEdits.write("shot-1", { config: { paddingAll: 10 } });
    expect(fake.core.called("edits_put")[0].headers).toMatchObject({
      "x-edits-kind": "picture",
      "x-edits-id": "shot-1",
    });
    fake.edits.rows.picture.set("shot-2", "[1]");
    const read = await pictureEdits.read(["shot-1", "shot-2", "shot-3"]);
    expect([...read.keys()]).toStrictEqual(["shot-1"]);
  });

  it("one unreadable row costs only its own id: its batch is asked again id by id", async () => {
    for (const id of ids(600)) fake.edits.rows.picture.set(id, '{"config":{}}');
    fake.edits.rows.picture.set("shot-7", '{"config":');
    await expect(editsStore.get("picture", ids(600))).rejects.toThrow();
    fake.edits.gets.length = 0;
    const { found, unread } = await editsStore.getEach("picture", ids(600));
    expect([found.size, unread]).toStrictEqual([599, ["shot-7"]]);
    expect(fake.edits.gets.length).toBe(1 + 500 + 1);
  });

  it("change notices reach every listener with the kind and ids", () => {
    const heard: unknown[] = [];
    const stop = editsStore.onChanged((kind, changed) => heard.push([kind, changed]));
    fake.core.emit("edits://changed", { kind: "recording", ids: ["rec-1"] });
    fake.core.emit("edits://changed", { kind: "picture", ids: [] });
    stop();
    fake.core.emit("edits://changed", { kind: "picture", ids: ["shot-1"] });
    expect(heard).toStrictEqual([["recording", ["rec-1"]]]);
  });
});

describe("outside the program the store keeps rows in memory", () => {
  afterEach(clearMemoryEdits);
  it("answers as the core does and tells listeners of puts and removes", async () => {
    const heard: unknown[] = [];
    const stop = editsStore.onChanged((kind, changed) => heard.push([kind, changed]));
    await editsStore.put("picture", "a", { edits: { config: {} } });
    expect(await editsStore.get("picture", ["a", "b"])).toStrictEqual(new Map([["a", { edits: { config: {} } }]]));
    expect(await editsStore.remove("picture", ["a", "b"])).toStrictEqual(["a"]);
    expect(await editsStore.remove("picture", [])).toStrictEqual([]);
    stop();
    expect(heard).toStrictEqual([
      ["picture", ["a"]],
      ["picture", ["a"]],
    ]);
  });
});

describe("loading the editor's frames", () => {
  const fake = studioCore();

  const frame = (id: string | undefined, label = "Same") => ({ id, url: "", filename: label, label });
  const store = (id: string, doc: unknown) => fake.edits.rows.picture.set(id, JSON.stringify(doc));

  it("two frames with one label keep their own marks, keyed by id", async () => {
    store("a", { config: {}, annotations: [{ id: "m-a", kind: "box" }] });
    store("b", { config: {}, annotations: [{ id: "m-b", kind: "arrow" }] });
    const loaded = await loadFrames([frame("a"), frame("b")], null);
    expect([frameKey(frame("a")), frameKey(frame("b"))]).toStrictEqual(["a", "b"]);
    expect([loaded.marks.get("a")?.[0].id, loaded.marks.get("b")?.[0].id]).toStrictEqual(["m-a", "m-b"]);
  });

  it("a frame without an id keys by its URL, else its file name", () => {
    expect([frameKey({ url: "u", filename: "f" }), frameKey({ url: "", filename: "f" })]).toStrictEqual(["u", "f"]);
  });

  it("the look is the first frame's stored look over the shared one; the rest are checked", async () => {
    store("b", { config: { paddingAll: 20 }, crop: { x: 1, y: 1, width: 5, height: 5 }, transform: { scale: 99 } });
    store("c", { config: { paddingAll: 40 } });
    const shared = { ...defaultLook(), borderRadius: 3 };
    const loaded = await loadFrames([frame("a"), frame("b"), frame("c")], shared);
    expect([loaded.look.paddingAll, loaded.look.borderRadius]).toStrictEqual([20, 3]);
    expect(loaded.crops.get("b")).toStrictEqual({ x: 1, y: 1, width: 5, height: 5 });
    expect(loaded.placements.get("b")).toStrictEqual({ offsetX: 0, offsetY: 0, scale: 8 });
    expect(loaded.unread).toStrictEqual([]);
  });

  it("the kept look is read checked; the default look is not kept", async () => {
    await keepSharedLook(defaultLook());
    expect(await readSharedLook()).toBeNull();
    await keepSharedLook({ ...defaultLook(), paddingAll: 12 });
    expect((await readSharedLook())?.paddingAll).toBe(12);
    fake.core.store.set("backdrop_studio_config", { paddingAll: "wide", borderRadius: 1e308 });
    expect(await readSharedLook()).toMatchObject({ paddingAll: 64, borderRadius: 64 });
  });

  it("without any stored look the shared look stands", async () => {
    const shared = { ...defaultLook(), borderRadius: 3 };
    expect((await loadFrames([frame("a")], shared)).look).toStrictEqual(shared);
  });

  it("an unreadable row leaves the others loaded and is named", async () => {
    store("a", { config: { paddingAll: 20 }, annotations: [{ id: "m", kind: "box" }] });
    fake.edits.rows.picture.set("b", "{broken");
    const loaded = await loadFrames([frame("a", "First"), frame("b", "Second")], null);
    expect([loaded.look.paddingAll, loaded.marks.has("a"), loaded.unread]).toStrictEqual([20, true, ["b"]]);
    expect(unreadText(["Second"])).toBe(
      "The saved edits of “Second” could not be read, so they are left as they were.",
    );
    expect(unreadText(["A", "B"])).toBe(
      "The saved edits of 2 frames could not be read, so they are left as they were: “A”, “B”.",
    );
    expect(unreadText([])).toBeNull();
  });
});

describe("autosave", () => {
  const look = defaultLook();
  const parts = (marks: string[] = []): FrameParts => ({
    annotations: marks.map((id) => ({ id, kind: "box" })),
    crop: null,
    transform: { offsetX: 0, offsetY: 0, scale: 1 },
    shapes: [],
    subjectOutline: null,
  });
  let writes: [string, Record<string, unknown>][];
  let errors: string[];
  const saver = (unread: string[] = [], write?: (id: string) => Promise<void>) =>
    new PictureAutosave(unread, {
      write: async (id, stored) => {
        writes.push([id, stored]);
        await write?.(id);
      },
      onError: (text) => errors.push(text),
    });
  beforeEach(() => {
    vi.useFakeTimers();
    writes = [];
    errors = [];
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it("the first state is not saved; two changes 100 ms apart make one write 250 ms after the second", async () => {
    const save = saver();
    save.update(look, [{ id: "a", parts: parts() }]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(writes).toHaveLength(0);
    save.update(look, [{ id: "a", parts: parts(["m1"]) }]);
    await vi.advanceTimersByTimeAsync(100);
    save.update(look, [{ id: "a", parts: parts(["m1", "m2"]) }]);
    await vi.advanceTimersByTimeAsync(249);
    expect(writes).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(writes.map(([id, doc]) => [id, (doc.annotations as unknown[]).length])).toStrictEqual([["a", 2]]);
  });

  it("a frame added is not written until it changes; the same state is not written again", async () => {
    const save = saver();
    save.update(look, [{ id: "a", parts: parts() }]);
    save.update(look, [
      { id: "a", parts: parts() },
      { id: "b", parts: parts() },
    ]);
    save.update(look, [
      { id: "a", parts: parts() },
      { id: "b", parts: parts() },
    ]);
    await vi.advanceTimersByTimeAsync(300);
    expect(writes).toHaveLength(0);
    save.update(look, [
      { id: "a", parts: parts() },
      { id: "b", parts: parts(["m"]) },
    ]);
    await vi.advanceTimersByTimeAsync(300);
    expect(writes.map(([id]) => id)).toStrictEqual(["b"]);
  });

  it("a frame whose edits could not be read is kept from look changes and written once its own parts change", async () => {
    const save = saver(["b"]);
    const frames = (b: string[] = []) => [
      { id: "a", parts: parts() },
      { id: "b", parts: parts(b) },
    ];
    save.update(look, frames());
    save.update({ ...look, paddingAll: 10 }, frames(), true);
    await vi.advanceTimersByTimeAsync(300);
    expect([writes.map(([id]) => id), save.leftAlone]).toStrictEqual([["a"], ["b"]]);
    save.update({ ...look, paddingAll: 12 }, frames(["m"]));
    await vi.advanceTimersByTimeAsync(300);
    expect([writes.map(([id]) => id), save.leftAlone]).toStrictEqual([["a", "a", "b"], []]);
  });

  it("a failed write is logged and shown in the error line; the others still go", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const save = saver([], async (id) => {
      if (id === "a") throw new Error("those edits are too large to keep");
    });
    save.update(look, [
      { id: "a", parts: parts() },
      { id: "b", parts: parts() },
    ]);
    save.update(
      { ...look, paddingAll: 1 },
      [
        { id: "a", parts: parts() },
        { id: "b", parts: parts() },
      ],
      true,
    );
    await vi.advanceTimersByTimeAsync(300);
    expect(writes.map(([id]) => id)).toStrictEqual(["a", "b"]);
    expect(errors).toStrictEqual(["Could not save this screenshot's edits: those edits are too large to keep"]);
    expect(logged).toHaveBeenCalledWith("Could not save this screenshot's edits:", expect.any(Error));
  });

  it("keeping the style writes every readable frame and keeps the look for new frames", async () => {
    const core = installFakeCore("studio");
    try {
      const save = saver(["b"]);
      const frames = [
        { id: "a", parts: parts() },
        { id: "b", parts: parts() },
        { id: "c", parts: parts() },
      ];
      save.update(look, frames);
      await save.keepStyle({ ...look, paddingAll: 30 }, frames);
      await vi.advanceTimersByTimeAsync(300);
      expect(writes.map(([id]) => id)).toStrictEqual(["a", "c"]);
      expect(core.store.get("backdrop_studio_config")).toMatchObject({ paddingAll: 30 });
    } finally {
      removeFakeCore();
    }
  });

  it("pagehide writes what is pending at once", async () => {
    const save = saver();
    const stop = save.flushOnPageHide();
    save.update(look, [{ id: "a", parts: parts() }]);
    save.update(look, [{ id: "a", parts: parts(["m"]) }]);
    window.dispatchEvent(new Event("pagehide"));
    await vi.advanceTimersByTimeAsync(0);
    stop();
    expect(writes).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(300);
    expect(writes).toHaveLength(1);
  });

  it("frames without an id are never written; stored documents drop data-URL wallpapers", async () => {
    const save = saver();
    const withPicture = { ...look, type: "image", imageId: "data:image/png;base64,AA" };
    save.update(look, [{ parts: parts() }, { id: "a", parts: parts() }]);
    save.update(withPicture, [{ parts: parts(["m"]) }, { id: "a", parts: parts() }], true);
    await vi.advanceTimersByTimeAsync(300);
    expect(writes.map(([id, doc]) => [id, (doc.config as { imageId: string }).imageId])).toStrictEqual([["a", ""]]);
  });
});
