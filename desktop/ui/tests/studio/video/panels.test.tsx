import { NO_CLICKS_FOR_ZOOMS_TEXT } from "../../../assets/model/telemetry";
// The Sound and Zoom panels over the real reducer: each control changes the document as its action
// says, a drag is one gesture, and the texts follow the document.
import { useReducer } from "preact/hooks";
import { act } from "preact/test-utils";
import { afterEach, describe, expect, it } from "vitest";

import type { Sound, VideoDocument } from "../../../assets/model/document";
import { reduce, type Action } from "../../../assets/studio/video";
import { RECORDING_MUTED_NOTE, SoundPanel } from "../../../assets/studio/video/SoundPanel";
import { POINTER_BAKED, PointerPanel } from "../../../assets/studio/video/PointerPanel";
import { NO_CLICKS_FOR_RIPPLES_TEXT, NO_POINTER_TEXT } from "../../../assets/model/telemetry";
import { NO_KEY_TIMING_NOTE } from "../../../assets/studio/video/mix";
import { installFakeCore, removeFakeCore } from "../../capture/fakeCore";
import { DONE_POSITIONING, POSITIONING_NOTE, ZoomsPanel } from "../../../assets/studio/video/ZoomsPanel";
import { all, click, settleView, show, unmount } from "../../views/render";
import { clip, sound, withLanes, zoom } from "./fixtures";

let current: VideoDocument;
let gestures: number;
let again: Sound[];

afterEach(() => {
  unmount();
  removeFakeCore();
});

function Harness({
  start,
  panel,
  embedded,
}: {
  start: VideoDocument;
  panel: "sound" | "zoom" | "pointer";
  embedded?: boolean;
}) {
  const [doc, dispatch] = useReducer((d: VideoDocument, a: Action) => reduce(d, a), start);
  current = doc;
  const endGesture = () => void gestures++;
  if (panel === "pointer")
    return <PointerPanel doc={doc} cursorEmbedded={embedded} dispatch={dispatch} endGesture={endGesture} />;
  return panel === "sound" ? (
    <SoundPanel
      doc={doc}
      recordingUrl={null}
      dispatch={dispatch}
      endGesture={endGesture}
      recordAgain={(s) => void again.push(s)}
    />
  ) : (
    <ZoomsPanel doc={doc} dispatch={dispatch} endGesture={endGesture} />
  );
}

async function showPanel(start: VideoDocument, panel: "sound" | "zoom" | "pointer", embedded?: boolean) {
  gestures = 0;
  again = [];
  await show(<Harness start={start} panel={panel} embedded={embedded} />);
}
/** The checkbox of the label reading `label`, or beginning with it when none reads it exactly. */
const checkbox = (label: string) => {
  const labels = [...document.querySelectorAll("label")];
  const found =
    labels.find((l) => l.textContent?.trim() === label) ?? labels.find((l) => l.textContent?.startsWith(label));
  return found!.querySelector("input")!;
};
const slider = (label: string) =>
  [...document.querySelectorAll("label")]
    .find((l) => l.textContent?.startsWith(label))!
    .querySelector<HTMLInputElement>("input[type=range]")!;
async function slide(input: HTMLInputElement, value: number) {
  input.value = String(value);
  await act(async () => {
    input.dispatchEvent(new Event("input", { bubbles: true }));
    input.dispatchEvent(new Event("change", { bubbles: true }));
  });
  await settleView();
}
const text = () => document.body.textContent ?? "";

const voiceOver = sound({
  id: "vo",
  name: "Voice-over 2",
  startMs: 1000,
  durationMs: 3000,
  offsetMs: 300,
  sourceDurationMs: 3300,
  volume: 1,
  voiceOver: true,
});

describe("the Sound panel", () => {
  it("mutes the selected clip and brings its sound back when unmuted, one step each", async () => {
    const doc = withLanes(10_000, [[clip({ id: "c1", startMs: 0, durationMs: 10_000 })]], { selectedClipId: "c1" });
    await showPanel(doc, "sound");
    await click(checkbox("Mute clip"));
    expect(current.lanes[0].clips[0].muted).toBe(true);
    expect(slider("Clip volume").disabled).toBe(true);
    await click(checkbox("Mute clip"));
    expect(current.lanes[0].clips[0].muted).toBe(false);
    expect(gestures).toBe(2);
  });

  it("mutes the whole recording and says so on a selected clip of it", async () => {
    const doc = withLanes(10_000, [[clip({ id: "c1", startMs: 0, durationMs: 10_000 })]], { selectedClipId: "c1" });
    await showPanel(doc, "sound");
    expect(text()).not.toContain(RECORDING_MUTED_NOTE);
    await click(checkbox("Mute the recording"));
    expect(current.recordingMuted).toBe(true);
    expect(text()).toContain(RECORDING_MUTED_NOTE);
    expect(slider("Recording volume").disabled).toBe(true);
  });

  it("sets the recording's level and the clip's own level from their sliders", async () => {
    const doc = withLanes(10_000, [[clip({ id: "c1", startMs: 0, durationMs: 10_000 })]], { selectedClipId: "c1" });
    await showPanel(doc, "sound");
    await slide(slider("Recording volume"), 1.5);
    expect(current.recordingVolume).toBe(1.5);
    expect(text()).toContain("Recording volume · 150%");
    // Without a level of its own the clip follows the recording's.
    expect(text()).toContain("Clip volume · 150%");
    await slide(slider("Clip volume"), 2);
    expect(current.lanes[0].clips[0].volume).toBe(2);
    expect(gestures).toBe(2);
  });

  it("slides a voice-over against the picture within its range, and back to in sync", async () => {
    const doc = withLanes(10_000, [[clip({ id: "c1", startMs: 0, durationMs: 10_000 })]], {
      audioClips: [voiceOver],
      selectedAudioId: "vo",
    });
    await showPanel(doc, "sound");
    const sync = slider("Sync with picture");
    // 300 ms of lead-in allows at most +300; the file's end allows down to −(3300 − 300 − 200) → −500.
    expect([sync.min, sync.max]).toEqual(["-500", "300"]);
    await slide(sync, 200);
    expect(current.audioClips[0]).toMatchObject({ syncMs: 200, offsetMs: 100 });
    expect(text()).toContain("Sync with picture · +200 ms");
    await click(all("button", "Back to in sync")[0]);
    expect(current.audioClips[0].syncMs).toBeUndefined();
    expect(current.audioClips[0].offsetMs).toBe(300);
  });

  it("mutes a sound and offers recording a voice-over again, not other sounds", async () => {
    const music = sound({ id: "m1", startMs: 0, durationMs: 5000 });
    const doc = withLanes(10_000, [[clip({ id: "c1", startMs: 0, durationMs: 10_000 })]], {
      audioClips: [music, voiceOver],
      selectedAudioId: "m1",
    });
    await showPanel(doc, "sound");
    expect(all("button", "Record again")).toHaveLength(0);
    await click(checkbox("Mute"));
    expect(current.audioClips[0].muted).toBe(true);
    await act(async () => void reduceInto({ type: "SELECT_AUDIO", id: "vo" }));
    await click(all("button", "Record again")[0]);
    expect(again.map((s) => s.id)).toEqual(["vo"]);
  });

  // The side file as the recorder writes it, or none at all.
  it.each([
    ["the keyboard was listened to, no key pressed", { keyboardCaptured: true, events: [] }, false],
    ["keys timed in a file without the flag", { events: [{ kind: "key", t: 500 }] }, false],
    [
      "the keyboard was not listened to",
      { keyboardCaptured: false, events: [{ kind: "click", t: 5, x: 1, y: 1 }] },
      true,
    ],
    ["no side file", null, true],
  ])("with %s, says whether there is no keypress timing", async (_, file, said) => {
    const core = installFakeCore("studio");
    core.on("media_read", () => {
      if (file === null) throw { kind: "notFound", message: "no such file" };
      return new TextEncoder().encode(JSON.stringify({ viewports: [], ...file }));
    });
    await showPanel(withLanes(10_000, [[clip({ id: "c1", startMs: 0, durationMs: 10_000 })]]), "sound");
    await settleView();
    expect(text().includes(NO_KEY_TIMING_NOTE)).toBe(said);
  });

  it("has nothing to level without the recording's file", async () => {
    await showPanel(withLanes(10_000, [[clip({ id: "c1", startMs: 0, durationMs: 10_000 })]]), "sound");
    expect(checkbox("Level my voice").disabled).toBe(true);
  });
});

/** Selects through the panel's own document: re-shows the harness with the changed document. */
async function reduceInto(action: Action) {
  const next = reduce(current, action);
  unmount();
  await showPanel(next, "sound");
}

describe("the Zoom panel", () => {
  it("sets the selected zoom's easing and scale from its sliders, each drag one step", async () => {
    const doc = withLanes(10_000, [[clip({ id: "c1", startMs: 0, durationMs: 10_000 })]], {
      zooms: [zoom("z1", 1000, 5000)],
      selectedZoomId: "z1",
    });
    await showPanel(doc, "zoom");
    expect(text()).toContain("Ease in · 300ms");
    expect(text()).toContain("Ease out · 300ms");
    expect(text()).toContain("Scale · 2.00×");
    const easeIn = slider("Ease in");
    expect([easeIn.min, easeIn.max, easeIn.step]).toEqual(["0", "2500", "50"]);
    await slide(easeIn, 1000);
    expect(current.zooms[0].holdMs).toBe(2000);
    await slide(slider("Ease out"), 500);
    expect(current.zooms[0].releaseMs).toBe(4500);
    await slide(slider("Scale"), 3.05);
    expect(text()).toContain("Scale · 3.05×");
    expect(gestures).toBe(3);
  });

  it("positions the zoom area until Done", async () => {
    const doc = withLanes(10_000, [[clip({ id: "c1", startMs: 0, durationMs: 10_000 })]], {
      zooms: [zoom("z1", 1000, 5000)],
      selectedZoomId: "z1",
    });
    await showPanel(doc, "zoom");
    await click(all("button", "Edit zoom area")[0]);
    expect(current.editingZoomId).toBe("z1");
    expect(text()).toContain(POSITIONING_NOTE);
    await click(all("button", DONE_POSITIONING)[0]);
    expect(current.editingZoomId).toBeNull();
    expect(text()).not.toContain(POSITIONING_NOTE);
  });

  it.each([
    ["a recording without clicks says zooms can only be added by hand", [{ kind: "move", t: 0, x: 1, y: 1 }], true],
    ["a recording with clicks does not", [{ kind: "click", t: 100, x: 20, y: 20 }], false],
  ])("%s", async (_name, events, said) => {
    const core = installFakeCore("studio");
    core.on("media_read", () => new TextEncoder().encode(JSON.stringify({ events, viewports: [] })));
    await showPanel(withLanes(10_000, [[clip({ id: "c1", startMs: 0, durationMs: 10_000 })]]), "zoom");
    await settleView();
    expect(text().includes(NO_CLICKS_FOR_ZOOMS_TEXT)).toBe(said);
  });

  it("shows no zoom controls without a selected zoom", async () => {
    await showPanel(withLanes(10_000, [[clip({ id: "c1", startMs: 0, durationMs: 10_000 })]]), "zoom");
    expect(document.querySelector(".video-zoom-controls")).toBeNull();
  });
});

describe("the pointer panel", () => {
  const telemetry = (events: unknown[]) => {
    const core = installFakeCore("studio");
    core.on("media_read", () => new TextEncoder().encode(JSON.stringify({ events, viewports: [] })));
  };
  const moves = [
    { kind: "move", t: 0, x: 10, y: 10 },
    { kind: "click", t: 100, x: 20, y: 20 },
  ];
  const look = () => document.querySelector<HTMLSelectElement>(".video-pointer select")!;

  it("picks a look with its own colour where the pointer is not in the picture", async () => {
    telemetry(moves);
    const doc = withLanes(10_000, [[clip({ id: "c1", startMs: 0, durationMs: 10_000 })]]);
    await showPanel({ ...doc, cursor: { ...doc.cursor, enabled: true } }, "pointer", false);
    look().value = "hand";
    await act(async () => void look().dispatchEvent(new Event("change", { bubbles: true })));
    await settleView();
    expect(current.cursor).toMatchObject({ appearance: "hand", color: "#ffffff" });
    expect(text()).not.toContain(POINTER_BAKED);
    await slide(slider("Size"), 0.1);
    expect(current.cursor.size).toBe(0.1);
    await slide(slider("Ripple length"), 1000);
    expect(current.clickIndicators.durationMs).toBe(1000);
  });

  it("offers only the ring where the pointer is part of the picture", async () => {
    telemetry(moves);
    const doc = withLanes(10_000, [[clip({ id: "c1", startMs: 0, durationMs: 10_000 })]]);
    await showPanel({ ...doc, cursor: { ...doc.cursor, enabled: true, appearance: "mac" } }, "pointer", undefined);
    await settleView();
    expect(look().value).toBe("highlight");
    expect([...look().options].filter((o) => !o.disabled).map((o) => o.value)).toEqual(["highlight"]);
    expect(text()).toContain(POINTER_BAKED);
  });

  it("says there is nothing to draw without movement or clicks", async () => {
    telemetry([]);
    await showPanel(withLanes(10_000, [[clip({ id: "c1", startMs: 0, durationMs: 10_000 })]]), "pointer", false);
    await settleView();
    expect(text()).toContain(NO_POINTER_TEXT);
    expect(text()).toContain(NO_CLICKS_FOR_RIPPLES_TEXT);
  });
});
