import { describe, expect, it, vi } from "vitest";

import {
  leftoverSoundFiles,
  referencedSoundFiles,
  EDITS_BODY_LIMIT,
  fitBody,
  HISTORY_TRIMMED,
  ProjectSaver,
  recordingSaveDeps,
  saveProject,
  type SaveDeps,
} from "../../../assets/studio/video";
import { storedForm, type StoredForm } from "../../../assets/model/stored";
import { type VideoDocument } from "../../../assets/model/document";
import { projectChangeKey } from "../../../assets/library/keys";
import { kv } from "../../../assets/runtime/kv";
import { studioCore } from "../fakeEdits";
import { everything, REC, sound } from "./fixtures";

/** An edits database and page store in memory, with the same byte limit as the real one. */
function fakeStore(limit = EDITS_BODY_LIMIT) {
  const rows = new Map<string, string>();
  let counter = 0;
  const warn = vi.fn();
  const changed = vi.fn();
  const deps: SaveDeps = {
    read: async (id) => (rows.has(id) ? (JSON.parse(rows.get(id)!) as unknown) : undefined),
    write: async (id, _body, text) => {
      if (new TextEncoder().encode(text).length > limit) throw new Error("The edits are too large to save.");
      rows.set(id, text);
    },
    readCounter: async () => counter,
    writeCounter: async (_id, value) => {
      counter = value;
    },
    changed,
    warn,
  };
  return { deps, rows, warn, changed, counter: () => counter };
}

const step = (n: number) => ({ clipLevels: "own", trimStartMs: n, pad: "x".repeat(90) }) as unknown as StoredForm;
const edits = { clipLevels: "own", pad: "e".repeat(100) } as unknown as StoredForm;

describe("fitting a save under the size limit", () => {
  it("keeps everything when it fits, written as plain JSON", () => {
    const fitted = fitBody(edits, { past: [step(1)], future: [step(2)] });
    expect([fitted.droppedPast, fitted.droppedFuture]).toEqual([0, 0]);
    expect(JSON.parse(fitted.text)).toEqual({ edits, history: { past: [step(1)], future: [step(2)] } });
  });

  it.each([
    // limit in steps' worth of bytes above the bare edits, past kept, future kept
    ["one past step too many", 5, [2, 3, 4], [5, 6]],
    ["no past left, the farthest future goes", 1, [], [5]],
    ["not even the edits' frame", 0, [], []],
  ])("%s", (_name, room, past, future) => {
    const bare = fitBody(edits, { past: [], future: [] }).text.length;
    const one = JSON.stringify(step(1)).length + 1;
    const fitted = fitBody(
      edits,
      { past: [step(1), step(2), step(3), step(4)], future: [step(5), step(6)] },
      bare + room * one,
    );
    expect(fitted.body.history.past.map((s) => s.trimStartMs)).toEqual(past);
    expect(fitted.body.history.future.map((s) => s.trimStartMs)).toEqual(future);
    expect(JSON.parse(fitted.text)).toEqual(fitted.body);
    expect(fitted.body.edits).toBe(edits);
  });

  it("counts bytes, not characters", () => {
    const wide = { clipLevels: "own", text: "é".repeat(50) } as unknown as StoredForm;
    const bare = new TextEncoder().encode(fitBody(edits, { past: [], future: [] }).text).length;
    const fitted = fitBody(edits, { past: [wide], future: [] }, bare + 60);
    expect(fitted.droppedPast).toBe(1);
  });
});

describe("saving a project", () => {
  // A take with key sounds: hundreds of event sounds, copied into every undo and redo step.
  function bigProject(): { doc: VideoDocument; past: VideoDocument[]; future: VideoDocument[] } {
    const keys = Array.from({ length: 400 }, (_, i) =>
      sound({
        id: `event-key-${i}-${i * 20}`,
        name: "Keypresses",
        startMs: i * 20,
        durationMs: 35,
        sourceDurationMs: 35,
        generatedSound: { kind: "key", preset: "softKeypress" },
      }),
    );
    const doc = { ...everything(), audioClips: keys };
    const steps = Array.from({ length: 50 }, (_, i) => ({ ...doc, trimStartMs: i }));
    return { doc, past: steps, future: steps };
  }

  it("a history past the limit still saves the edits, leaving out the oldest steps, and says so once", async () => {
    const store = fakeStore();
    const { doc, past, future } = bigProject();
    expect(
      JSON.stringify({
        edits: storedForm(doc),
        history: { past: past.map(storedForm), future: future.map(storedForm) },
      }).length,
    ).toBeGreaterThan(EDITS_BODY_LIMIT);
    const saver = new ProjectSaver(store.deps, { setTimer: () => 0, clearTimer: () => undefined });
    saver.changed(doc, { past, future });
    await saver.flush();
    const saved = JSON.parse(store.rows.get(REC)!) as {
      edits: StoredForm;
      history: { past: StoredForm[]; future: StoredForm[] };
    };
    expect(saved.edits).toEqual(JSON.parse(JSON.stringify(storedForm(doc))));
    expect(saved.history.past.length).toBeLessThan(50);
    expect(saved.history.past.at(-1)!.trimStartMs).toBe(49);
    expect(saved.history.future).toHaveLength(50);
    saver.changed({ ...doc, styleEnabled: true }, { past, future });
    await saver.flush();
    expect(store.warn).toHaveBeenCalledTimes(1);
    expect(store.warn).toHaveBeenCalledWith(HISTORY_TRIMMED);
  });

  it("raises the change counter once per real change", async () => {
    const store = fakeStore();
    const doc = everything();
    const none = { past: [], future: [] };
    await saveProject(doc, none, store.deps);
    await saveProject(doc, none, store.deps);
    await saveProject(
      { ...doc, letterbox: { top: 4, right: 0, bottom: 4, left: 0 }, letterboxMeasured: true },
      none,
      store.deps,
    );
    expect(store.counter()).toBe(1);
    const outcome = await saveProject({ ...doc, zoomEnabled: false }, none, store.deps);
    expect([outcome.changed, store.counter()]).toEqual([true, 2]);
    expect(store.changed).toHaveBeenCalledTimes(2);
  });

  it("waits 400 ms after the last change, and only once the length is known", async () => {
    const store = fakeStore();
    const timers: { run: () => void; ms: number }[] = [];
    const saver = new ProjectSaver(store.deps, {
      setTimer: (run, ms) => timers.push({ run, ms }),
      clearTimer: () => undefined,
    });
    saver.changed({ ...everything(), durationMs: 0 }, { past: [], future: [] });
    expect(timers).toHaveLength(0);
    saver.changed(everything(), { past: [], future: [] });
    expect(timers.map((t) => t.ms)).toEqual([400]);
    timers[0].run();
    await saver.flush();
    expect(store.rows.has(REC)).toBe(true);
  });

  it("a failed save is reported and not retried until the next change", async () => {
    const store = fakeStore(10);
    const onError = vi.fn();
    const saver = new ProjectSaver(store.deps, { onError, setTimer: () => 0, clearTimer: () => undefined });
    saver.changed(everything(), { past: [], future: [] });
    await saver.flush();
    await saver.flush();
    expect(onError).toHaveBeenCalledTimes(1);
  });
});

describe("leftover sound files", () => {
  const now = 100_000_000;
  const hour = 3_600_000;
  const files = [
    { name: `${REC}.audio-gone`, modifiedMs: now - 2 * hour },
    { name: `${REC}.audio-fresh`, modifiedMs: now - 10 * 60_000 },
    { name: `${REC}.audio-past`, modifiedMs: now - 2 * hour },
    { name: `${REC}.audio-shared`, modifiedMs: now - 2 * hour },
    { name: `${REC}.audio-live`, modifiedMs: now - 2 * hour },
    { name: `other.audio-gone`, modifiedMs: now - 2 * hour },
    { name: `${REC}.mp4`, modifiedMs: now - 2 * hour },
  ];

  it("removes only unreferenced sound files of the recording that are an hour old", () => {
    const present = {
      audioClips: [
        sound({ id: "live", startMs: 0, durationMs: 500 }),
        sound({ id: "half", fileId: "shared", startMs: 0, durationMs: 500 }),
      ],
    };
    const pastStep = { audioClips: [sound({ id: "past", startMs: 0, durationMs: 500 })] };
    expect(leftoverSoundFiles(REC, files, referencedSoundFiles(REC, [present, pastStep]), now)).toEqual([
      `${REC}.audio-gone`,
    ]);
  });
});

describe("the saver's ties to the program", () => {
  const fake = studioCore();

  it("writes the measured body through edits_put and raises the project's change counter once", async () => {
    const changed = vi.fn();
    const deps = recordingSaveDeps(changed);
    const doc = everything();
    const measured = { ...doc, letterbox: { top: 2, right: 0, bottom: 2, left: 0 } };
    await saveProject(doc, { past: [], future: [] }, deps);
    await saveProject(measured, { past: [], future: [] }, deps);
    expect(JSON.parse(fake.edits.rows.recording.get(REC)!)).toEqual(JSON.parse(JSON.stringify(storedForm(measured))));
    expect((await kv.local.get(projectChangeKey(REC)))[projectChangeKey(REC)]).toBe(1);
    expect(changed).toHaveBeenCalledWith(REC);
  });
});
