// The video editor's cores on a long take with key sounds (3,000 event sounds), each against its own
// reference in one group so the report gives the ratio: a save with 50 undo and 50 redo steps (after
// the first, every step is already serialised) against one JSON.stringify of the same body, and one drag
// step of a sound through the history against copying the document's sound list.
import { bench, describe } from "vitest";

import { dispatch, fitBody, newHistory, saveProject, type SaveDeps } from "../../assets/studio/video";
import { storedForm } from "../../assets/model/stored";
import { everything, sound } from "../studio/video/fixtures";

const keys = Array.from({ length: 3000 }, (_, i) =>
  sound({
    id: `event-key-${i}-${i * 20}`,
    name: "Keypresses",
    startMs: i * 3,
    durationMs: 35,
    sourceDurationMs: 35,
    generatedSound: { kind: "key", preset: "softKeypress" },
  }),
);
const doc = { ...everything(), audioClips: keys };
const steps = Array.from({ length: 50 }, (_, i) => ({ ...doc, trimStartMs: i }));
const history = { past: steps, future: steps };
const deps: SaveDeps = {
  read: async () => undefined,
  write: async () => undefined,
  readCounter: async () => 0,
  writeCounter: async () => undefined,
};

describe("a save of a large project with its history", () => {
  bench("saveProject (steps serialised once)", async () => {
    await saveProject(doc, history, deps);
  });
  bench("reference: JSON.stringify of the whole body", () => {
    JSON.stringify({ edits: storedForm(doc), history: { past: steps.map(storedForm), future: steps.map(storedForm) } });
  });
  bench("fitBody from stored forms (no reuse)", () => {
    fitBody(storedForm(doc), { past: steps.map(storedForm), future: steps.map(storedForm) });
  });
});

describe("one drag step of a sound among 3,000", () => {
  let h = newHistory(doc);
  let delta = 1;
  bench("dispatch MOVE_AUDIO", () => {
    delta = -delta;
    h = dispatch(h, { type: "MOVE_AUDIO", id: "event-key-1500-30000", deltaMs: delta });
  });
  bench("reference: copy the sound list with one sound moved", () => {
    delta = -delta;
    void {
      ...doc,
      audioClips: doc.audioClips.map((s) =>
        s.id === "event-key-1500-30000" ? { ...s, startMs: s.startMs + delta } : s,
      ),
    };
  });
});
