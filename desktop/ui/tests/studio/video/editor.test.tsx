import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { projectChangeKey } from "../../../assets/library/keys";
import { kv } from "../../../assets/runtime/kv";
import { onProjectChanged } from "../../../assets/studio/video/projectChange";
import { NO_RECORDING, NOT_OPENED, VideoEditor } from "../../../assets/studio/video/VideoEditor";
import { Failure, installFakeCore, removeFakeCore, type FakeCore } from "../../capture/fakeCore";
import { all, click, key, maybe, settleView, show, unmount } from "../../views/render";

// The captures folder and the edits database as the editor sees them: files with their ages, and whole
// stored records ({ edits, history }) per recording.
let core: FakeCore;
let files: Map<string, number>;
let rows: Map<string, string>;
let deleted: string[];
const NOW = 1_800_000_000_000;

beforeEach(() => {
  core = installFakeCore("studio");
  files = new Map();
  rows = new Map();
  deleted = [];
  vi.spyOn(Date, "now").mockReturnValue(NOW);
  core.on("media_stat", (args) => (files.has(args.name as string) ? 1000 : null));
  core.on("media_list", () => [...files].map(([name, modifiedMs]) => ({ name, bytes: 10, modifiedMs })));
  core.on("media_delete", (args) => {
    for (const name of args.names as string[]) {
      files.delete(name);
      deleted.push(name);
    }
    return (args.names as string[]).length;
  });
  core.on("edits_get", (args) => {
    const parts = (args.ids as string[]).flatMap((id) =>
      rows.has(id) ? [`${JSON.stringify(id)}:${rows.get(id)}`] : [],
    );
    return new TextEncoder().encode(`{${parts.join(",")}}`);
  });
  core.on("edits_put", (_args, request) => {
    rows.set(request.headers["x-edits-id"], request.text());
    return null;
  });
});
afterEach(() => {
  unmount();
  removeFakeCore();
  vi.restoreAllMocks();
});

const alertText = () => maybe("alert")?.textContent ?? null;
const clipNames = () => all("button", /^Recording /).map((b) => b.getAttribute("aria-label"));
const storedEdits = (id: string) =>
  (JSON.parse(rows.get(id) ?? "null") as { edits: Record<string, unknown> } | null)?.edits;

/** The recording's element learns its length and size, as the web view's would. */
async function metadata(durationS: number) {
  await settleView();
  const video = document.querySelector<HTMLVideoElement>("video.video-probe")!;
  Object.defineProperty(video, "duration", { value: durationS, configurable: true });
  Object.defineProperty(video, "videoWidth", { value: 640, configurable: true });
  Object.defineProperty(video, "videoHeight", { value: 360, configurable: true });
  Object.defineProperty(video, "readyState", { value: 1, configurable: true });
  video.dispatchEvent(new Event("loadedmetadata"));
  await settleView();
}

/** The kinds of the marks in the open editor's document, read from what it saves. */
const storedAnnotationKinds = () => ((storedEdits("rec")?.annotations ?? []) as { kind: string }[]).map((m) => m.kind);

/** A click on a clip of the timeline selects it. */
async function select(name: string) {
  const button = all("button", name)[0];
  button.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, button: 0, clientX: 50 }));
  window.dispatchEvent(new PointerEvent("pointerup", { bubbles: true, button: 0, clientX: 50 }));
  await settleView();
}

/** Saves are 400 ms after the last change; a page hide saves at once. */
async function saved() {
  window.dispatchEvent(new Event("pagehide"));
  await settleView();
}

describe("opening a recording", () => {
  it("without an id, says so", async () => {
    await show(<VideoEditor recordingId="" />);
    expect(alertText()).toBe(NO_RECORDING);
    expect(core.called("media_stat")).toEqual([]);
  });

  it.each([
    ["the file is gone", () => undefined],
    [
      "the folder cannot be read",
      () =>
        core.on("media_stat", () => {
          throw new Failure("io", "denied");
        }),
    ],
    [
      "the edits cannot be read",
      () =>
        core.on("edits_get", () => {
          throw new Failure("io", "locked");
        }),
    ],
  ])("when %s, says it could not be opened", async (_name, arrange) => {
    files.set("rec.mp4", NOW);
    if (_name === "the file is gone") files.delete("rec.mp4");
    arrange();
    await show(<VideoEditor recordingId="rec" />);
    await settleView();
    expect(alertText()).toBe(NOT_OPENED);
  });

  it("a WebM recording opens when there is no MP4", async () => {
    files.set("rec.webm", NOW);
    await show(<VideoEditor recordingId="rec" />);
    await settleView();
    expect(alertText()).toBeNull();
    expect(document.querySelector("video.video-probe")!.getAttribute("src")).toMatch(/rec\.webm$/);
  });

  it("makes one clip clip-<id> of the video's length, saves it, and shows it on the timeline", async () => {
    files.set("rec.mp4", NOW);
    await show(<VideoEditor recordingId="rec" />);
    await metadata(10);
    expect(clipNames()).toEqual(["Recording 0:00.0–0:10.0"]);
    await saved();
    const edits = storedEdits("rec")!;
    expect(edits.clipLevels).toBe("own");
    const lanes = edits.lanes as { clips: { id: string; durationMs: number }[] }[];
    expect(lanes.flatMap((l) => l.clips.map((c) => [c.id, c.durationMs]))).toEqual([["clip-rec", 10_000]]);
    for (const video of document.querySelectorAll("video")) expect(video.crossOrigin).toBe("anonymous");
  });

  it("learns the frame size when it comes after the length (0 × 0 at loadedmetadata)", async () => {
    files.set("rec.mp4", NOW);
    await show(<VideoEditor recordingId="rec" />);
    await settleView();
    const video = document.querySelector<HTMLVideoElement>("video.video-probe")!;
    const size = { width: 0, height: 0 };
    Object.defineProperty(video, "duration", { value: 10, configurable: true });
    Object.defineProperty(video, "videoWidth", { get: () => size.width, configurable: true });
    Object.defineProperty(video, "videoHeight", { get: () => size.height, configurable: true });
    video.dispatchEvent(new Event("loadedmetadata"));
    await settleView();
    size.width = 640;
    size.height = 360;
    video.dispatchEvent(new Event("resize"));
    await settleView();
    await saved();
    const edits = storedEdits("rec")!;
    const source = (edits.sources as Record<string, { width: number; height: number; durationMs: number }>).rec;
    expect([source.width, source.height, source.durationMs]).toEqual([640, 360, 10_000]);
  });

  it("reopening shows the stored timeline and sweeps only old sounds nothing names", async () => {
    files.set("rec.mp4", NOW);
    files.set("rec.audio-old", NOW - 2 * 3_600_000);
    files.set("rec.audio-young", NOW - 600_000);
    files.set("rec.audio-undone", NOW - 2 * 3_600_000);
    const clip = (id: string, startMs: number, durationMs: number, offsetMs: number) => ({
      id,
      sourceId: "rec",
      startMs,
      offsetMs,
      durationMs,
    });
    const edits = {
      sources: {
        rec: { id: "rec", kind: "recording", name: "Recording", durationMs: 10_000, width: 640, height: 360 },
      },
      lanes: [
        { id: "lane-base", name: "Video", clips: [clip("clip-rec", 0, 2000, 0), clip("clip-b", 2000, 5000, 5000)] },
      ],
      clipLevels: "own",
    };
    const past = {
      ...edits,
      audioClips: [
        {
          id: "undone",
          name: "Take",
          startMs: 0,
          offsetMs: 0,
          durationMs: 900,
          sourceDurationMs: 900,
          volume: 1,
          fadeInMs: 0,
          fadeOutMs: 0,
        },
      ],
    };
    rows.set("rec", JSON.stringify({ edits, history: { past: [past], future: [] } }));
    await show(<VideoEditor recordingId="rec" />);
    await metadata(10);
    expect(clipNames()).toEqual(["Recording 0:00.0–0:02.0", "Recording 0:02.0–0:07.0"]);
    expect(deleted).toEqual(["rec.audio-old"]);
    expect(all("button", "Undo")[0].hasAttribute("disabled")).toBe(false);
  });
});

describe("a project's changes", () => {
  beforeEach(() => files.set("rec.mp4", NOW));

  it("raise the change counter and tell the studio once per real change; a selection is none", async () => {
    const heard: string[] = [];
    const stop = onProjectChanged((id) => heard.push(id));
    const counter = async () => (await kv.local.get(projectChangeKey("rec")))[projectChangeKey("rec")];
    try {
      await show(<VideoEditor recordingId="rec" />);
      await metadata(10);
      await saved();
      // The first save of a recording never edited before is a change: there was nothing stored.
      expect([await counter(), heard]).toEqual([1, ["rec"]]);
      await select("Recording 0:00.0–0:10.0");
      await saved();
      expect([await counter(), heard]).toEqual([1, ["rec"]]);
      await key(window, "ArrowRight");
      await key(window, "s");
      await saved();
      expect([await counter(), heard]).toEqual([2, ["rec", "rec"]]);
    } finally {
      stop();
    }
  });
});

describe("the editor's keys", () => {
  beforeEach(() => files.set("rec.mp4", NOW));

  it("S at 2 s splits, Delete closes the gap, Ctrl+Z and Ctrl+Y step through it", async () => {
    await show(<VideoEditor recordingId="rec" />);
    await metadata(10);
    await key(window, "ArrowRight");
    await key(window, "ArrowRight");
    await key(window, "s");
    expect(clipNames()).toEqual(["Recording 0:00.0–0:02.0", "Recording 0:02.0–0:10.0"]);
    await key(window, "ArrowRight");
    await key(window, "ArrowRight");
    await key(window, "ArrowRight");
    await key(window, "s");
    // The right piece of the last split is selected: Delete takes it out and nothing moves in after it.
    await key(window, "Delete");
    expect(clipNames()).toEqual(["Recording 0:00.0–0:02.0", "Recording 0:02.0–0:05.0"]);
    await key(window, "z", { ctrlKey: true });
    expect(clipNames()).toHaveLength(3);
    await key(window, "y", { ctrlKey: true });
    expect(clipNames()).toHaveLength(2);
  });

  it("a closing window waits until the last change is written", async () => {
    files.set("rec.mp4", NOW);
    await show(<VideoEditor recordingId="rec" />);
    await metadata(10);
    await saved();
    let release = () => undefined as void;
    const held = new Promise<void>((done) => (release = done));
    core.on("edits_put", async (_args, request) => {
      await held;
      rows.set(request.headers["x-edits-id"], request.text());
      return null;
    });
    // The save reads the stored record first; its answer comes a while later, as the core's does.
    core.on("edits_get", async (args) => {
      await new Promise((done) => setTimeout(done, 20));
      const parts = (args.ids as string[]).flatMap((id) =>
        rows.has(id) ? [`${JSON.stringify(id)}:${rows.get(id)}`] : [],
      );
      return new TextEncoder().encode(`{${parts.join(",")}}`);
    });
    const puts = core.called("edits_put").length;
    await key(window, "ArrowRight");
    await key(window, "ArrowRight");
    await key(window, "s");
    // The shell closes the window before the save's own moment comes.
    let left = false;
    const leaving = window.__vxLeave!().then(() => (left = true));
    for (let turn = 0; turn < 100 && core.called("edits_put").length === puts; turn++) await settleView();
    expect(core.called("edits_put").length).toBe(puts + 1);
    await settleView();
    expect(left).toBe(false);
    release();
    await leaving;
    const lanes = storedEdits("rec")!.lanes as { clips: unknown[] }[];
    expect(lanes[0].clips).toHaveLength(2);
  });

  it("P picks up the pen (the Add panel shows it held), Esc puts it down before anything else", async () => {
    await show(<VideoEditor recordingId="rec" />);
    await metadata(10);
    const markKind = () => document.querySelector<HTMLSelectElement>('select[aria-label="Mark"]')!;
    const addMark = () => all("button", "Add mark")[0];
    expect(addMark().getAttribute("aria-pressed")).toBeNull();
    await key(window, "p");
    expect(markKind().value).toBe("pen");
    expect(addMark().getAttribute("aria-pressed")).toBe("true");
    // A held key's repeats change nothing; Esc puts the pen down and leaves the pen as the list's choice.
    await key(window, "p", { repeat: true });
    await key(window, "Escape");
    expect(addMark().getAttribute("aria-pressed")).toBe("false");
    // The button picks it up again, and choosing another mark puts it down.
    await click(addMark());
    expect(addMark().getAttribute("aria-pressed")).toBe("true");
    markKind().value = "box";
    markKind().dispatchEvent(new Event("change", { bubbles: true }));
    await settleView();
    expect(addMark().getAttribute("aria-pressed")).toBeNull();
    await click(addMark());
    await saved();
    expect(storedAnnotationKinds()).toEqual(["box"]);
  });

  it("S outside any clip says where to put the playhead; keys typed in a field are left alone", async () => {
    await show(<VideoEditor recordingId="rec" />);
    await metadata(10);
    await key(window, "End");
    await key(window, "s");
    expect(all("status").map((s) => s.textContent)).toEqual(["Move the playhead into a clip to split it"]);
    const field = document.createElement("input");
    document.body.append(field);
    await key(field, "Home");
    await key(field, "s");
    expect(clipNames()).toHaveLength(1);
  });

  it("[ and ] step the selected clip's speed through the choices", async () => {
    await show(<VideoEditor recordingId="rec" />);
    await metadata(10);
    await key(window, "]");
    expect(clipNames()).toEqual(["Recording 0:00.0–0:10.0"]);
    await select("Recording 0:00.0–0:10.0");
    await key(window, "]");
    expect(clipNames()).toEqual(["Recording 0:00.0–0:08.0 1.25×"]);
    await key(window, "[");
    await key(window, "[");
    expect(clipNames()).toEqual(["Recording 0:00.0–0:13.3 0.75×"]);
  });

  it("a speed that would leave a clip under 200 ms is refused with the reason", async () => {
    const short = { id: "clip-rec", sourceId: "rec", startMs: 0, offsetMs: 0, durationMs: 300 };
    rows.set(
      "rec",
      JSON.stringify({ edits: { lanes: [{ id: "lane-base", name: "Video", clips: [short] }], clipLevels: "own" } }),
    );
    await show(<VideoEditor recordingId="rec" />);
    await metadata(10);
    await select("Recording 0:00.0–0:00.3");
    await key(window, "]");
    await key(window, "]");
    expect(clipNames()).toEqual(["Recording 0:00.0–0:00.2 1.5×"]);
    await key(window, "]");
    expect(clipNames()).toEqual(["Recording 0:00.0–0:00.2 1.5×"]);
    expect(all("status").map((s) => s.textContent)).toContain("This clip would be too short to show at this speed");
  });

  it.each([
    ["snaps to the neighbour's end", {}, "Recording 0:02.0–0:04.0"],
    ["with Alt held from the start, does not snap", { altKey: true }, "Recording 0:02.3–0:04.3"],
    ["with Alt pressed after the button went down, does not snap", { altLate: true }, "Recording 0:02.3–0:04.3"],
  ])("dragging a clip %s", async (_name, how: { altKey?: boolean; altLate?: boolean }, moved) => {
    const clip = (id: string, startMs: number) => ({
      id,
      sourceId: "rec",
      startMs,
      offsetMs: startMs,
      durationMs: 2000,
    });
    const lanes = [{ id: "lane-base", name: "Video", clips: [clip("clip-rec", 0), clip("clip-b", 5000)] }];
    rows.set("rec", JSON.stringify({ edits: { lanes, clipLevels: "own" } }));
    await show(<VideoEditor recordingId="rec" />);
    await metadata(10);
    // The timeline is 100 pixels wide here for 8 s: 8 pixels reach 640 ms; the drag is 34 pixels, 2720 ms.
    const button = all("button", "Recording 0:05.0–0:07.0")[0];
    // No layout here: the clip says where it is drawn, so the press lands inside it, off its edges.
    button.getBoundingClientRect = () => new DOMRect(40, 0, 40, 30);
    const down = { bubbles: true, button: 0, clientX: 60, altKey: how.altKey === true };
    button.dispatchEvent(new PointerEvent("pointerdown", down));
    window.dispatchEvent(new PointerEvent("pointermove", { ...down, clientX: 50 }));
    window.dispatchEvent(
      new PointerEvent("pointermove", { ...down, clientX: 26, altKey: how.altKey === true || how.altLate === true }),
    );
    window.dispatchEvent(new PointerEvent("pointerup", { ...down, clientX: 26 }));
    await settleView();
    expect(clipNames()).toEqual(["Recording 0:00.0–0:02.0", moved]);
  });

  it("a clip pulled past 0 and brought back is where the pointer is, not 0 plus the way back", async () => {
    const clip = (id: string, startMs: number) => ({
      id,
      sourceId: "rec",
      startMs,
      offsetMs: startMs,
      durationMs: 2000,
    });
    const lanes = [{ id: "lane-base", name: "Video", clips: [clip("clip-rec", 0), clip("clip-b", 5000)] }];
    rows.set("rec", JSON.stringify({ edits: { lanes, clipLevels: "own" } }));
    await show(<VideoEditor recordingId="rec" />);
    await metadata(10);
    const button = all("button", "Recording 0:05.0–0:07.0")[0];
    button.getBoundingClientRect = () => new DOMRect(40, 0, 40, 30);
    // 100 pixels for 7.7 s; Alt keeps snapping out of it. The pointer ends 13 pixels (1001 ms) left.
    const down = { bubbles: true, button: 0, clientX: 60, altKey: true };
    button.dispatchEvent(new PointerEvent("pointerdown", down));
    window.dispatchEvent(new PointerEvent("pointermove", { ...down, clientX: -200 }));
    window.dispatchEvent(new PointerEvent("pointermove", { ...down, clientX: 47 }));
    window.dispatchEvent(new PointerEvent("pointerup", { ...down, clientX: 47 }));
    await settleView();
    expect(clipNames()).toEqual(["Recording 0:00.0–0:02.0", "Recording 0:04.0–0:06.0"]);
  });

  describe("row items", () => {
    const zoomAt = (startMs: number, endMs: number) => ({
      id: "zoom-1",
      startMs,
      holdMs: startMs + 300,
      releaseMs: endMs - 300,
      endMs,
      scale: 2,
      cx: 0.5,
      cy: 0.5,
    });
    const zoomNames = () => all("button", /^Zoom /).map((b) => b.getAttribute("aria-label"));

    async function openWithZoom() {
      const clip = (id: string, startMs: number) => ({
        id,
        sourceId: "rec",
        startMs,
        offsetMs: startMs,
        durationMs: 2000,
      });
      const lanes = [{ id: "lane-base", name: "Video", clips: [clip("clip-rec", 0), clip("clip-b", 5000)] }];
      rows.set("rec", JSON.stringify({ edits: { lanes, zooms: [zoomAt(2500, 4500)], clipLevels: "own" } }));
      await show(<VideoEditor recordingId="rec" />);
      await metadata(10);
      expect(zoomNames()).toEqual(["Zoom 2× 0:02.5–0:04.5"]);
      const button = all("button", /^Zoom /)[0];
      button.getBoundingClientRect = () => new DOMRect(32, 0, 26, 20);
      return button;
    }

    // 100 pixels for 7.7 s: the drag of 10 pixels is 770 ms, and 8 pixels reach 616 ms. Moved 770 ms,
    // the zoom's end (5270) lands near clip-b's start (5000) and snaps there.
    it.each([
      ["snaps its end to the next clip's start", "none", "Zoom 2× 0:03.0–0:05.0"],
      ["with Alt held from the start, does not snap", "held", "Zoom 2× 0:03.3–0:05.3"],
      ["with Alt pressed after the button went down, does not snap", "late", "Zoom 2× 0:03.3–0:05.3"],
      ["with Alt pressed while the pointer stands still, lets go of the snap", "still", "Zoom 2× 0:03.3–0:05.3"],
    ])("a zoom dragged along its row %s", async (_name, alt, moved) => {
      const button = await openWithZoom();
      const down = { bubbles: true, button: 0, clientX: 45, altKey: alt === "held" };
      button.dispatchEvent(new PointerEvent("pointerdown", down));
      window.dispatchEvent(new PointerEvent("pointermove", { ...down, clientX: 50 }));
      window.dispatchEvent(
        new PointerEvent("pointermove", { ...down, clientX: 55, altKey: alt === "held" || alt === "late" }),
      );
      if (alt === "still")
        window.dispatchEvent(new KeyboardEvent("keydown", { key: "Alt", altKey: true, bubbles: true }));
      window.dispatchEvent(new PointerEvent("pointerup", { ...down, clientX: 55 }));
      await settleView();
      expect(zoomNames()).toEqual([moved]);
      expect(all("button", /^Zoom /)[0].getAttribute("aria-pressed")).toBe("true");
    });

    it("a zoom's end edge is dragged, and the whole drag undoes in one step", async () => {
      const button = await openWithZoom();
      // The press lands on the right edge (the last 6 pixels of its 26).
      const down = { bubbles: true, button: 0, clientX: 56, altKey: true };
      button.dispatchEvent(new PointerEvent("pointerdown", down));
      for (const x of [60, 64, 70]) window.dispatchEvent(new PointerEvent("pointermove", { ...down, clientX: x }));
      window.dispatchEvent(new PointerEvent("pointerup", { ...down, clientX: 70 }));
      await settleView();
      expect(zoomNames()).toEqual(["Zoom 2× 0:02.5–0:05.6"]);
      await key(window, "z", { ctrlKey: true });
      expect(zoomNames()).toEqual(["Zoom 2× 0:02.5–0:04.5"]);
    });

    it("Esc ends positioning a zoom's area first, keeping the zoom selected; a second Esc clears it", async () => {
      const button = await openWithZoom();
      const down = { bubbles: true, button: 0, clientX: 45 };
      button.dispatchEvent(new PointerEvent("pointerdown", down));
      window.dispatchEvent(new PointerEvent("pointerup", down));
      await settleView();
      await click(all("button", "Edit zoom area")[0]);
      expect(all("button", "Done positioning")).toHaveLength(1);
      await key(window, "Escape");
      expect(all("button", "Done positioning")).toHaveLength(0);
      expect(all("button", "Edit zoom area")).toHaveLength(1);
      await key(window, "Escape");
      expect(all("button", "Edit zoom area")).toHaveLength(0);
    });
  });

  it("lanes are added, moved and removed from the timeline's heads", async () => {
    await show(<VideoEditor recordingId="rec" />);
    await metadata(10);
    const laneNames = () =>
      [...document.querySelectorAll(".tl-lane")].map((lane) => lane.getAttribute("aria-label")).join(" / ");
    expect(laneNames()).toBe("Video");
    expect(all("button", "Remove lane: Video")[0].hasAttribute("disabled")).toBe(true);
    await click(all("button", "Add a lane")[0]);
    // The highest lane is drawn on top.
    expect(laneNames()).toBe("Video 2 / Video");
    expect(all("button", "Move lane up: Video 2")[0].hasAttribute("disabled")).toBe(true);
    await click(all("button", "Move lane up: Video")[0]);
    expect(laneNames()).toBe("Video / Video 2");
    await click(all("button", "Move lane down: Video")[0]);
    expect(laneNames()).toBe("Video 2 / Video");
    await click(all("button", "Remove lane: Video 2")[0]);
    expect(laneNames()).toBe("Video");
    await key(window, "z", { ctrlKey: true });
    expect(laneNames()).toBe("Video 2 / Video");
  });

  it("I and O set the in and out points at the playhead", async () => {
    await show(<VideoEditor recordingId="rec" />);
    await metadata(10);
    await key(window, "ArrowRight");
    await key(window, "i");
    await key(window, "ArrowRight", { shiftKey: true });
    await key(window, "o");
    await saved();
    const edits = storedEdits("rec")!;
    expect([edits.trimStartMs, edits.trimEndMs]).toEqual([1000, 6000]);
  });

  it("? opens the shortcuts, which say Alt works pressed after the button; Esc closes them", async () => {
    await show(<VideoEditor recordingId="rec" />);
    await metadata(10);
    await key(window, "?", { shiftKey: true });
    const dialog = maybe("dialog", "Keyboard shortcuts");
    expect(dialog.textContent).toContain("press Alt after the button went down");
    await key(window, "Escape");
    expect(maybe("dialog", "Keyboard shortcuts")).toBeNull();
  });
});
