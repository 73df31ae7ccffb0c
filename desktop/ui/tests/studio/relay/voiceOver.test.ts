import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { beforeEach, describe, expect, it, vi } from "vitest";

import type { Sound, VideoDocument } from "../../../assets/model/document";
import { VOICE_OVER_TEXTS, voiceOverHandler, type VoiceOverEditor } from "../../../assets/studio/relay/voiceOver";
import { openedDocument } from "../../../assets/studio/video/core";
import { VoiceOverTakes, type TakeState } from "../../../assets/studio/video/voiceOver";

// The editor's own take machine over a fake recorder: a start that may fail, a stop that answers the
// take's length.
let doc: VideoDocument;
let kept: Sound | null;
let seeks: number[];
let blocked: Awaited<ReturnType<VoiceOverEditor["blocked"]>>;
let startFails: boolean;
let editor: VoiceOverEditor;

beforeEach(() => {
  doc = openedDocument("rec-1", 8_000, 1280, 720);
  kept = null;
  seeks = [];
  blocked = null;
  startFails = false;
  const watchers = new Set<(state: TakeState) => boolean>();
  let prefs = { countIn: true, hearVideo: false };
  let playhead = 0;
  const takes = new VoiceOverTakes({
    recordingId: () => "rec-1",
    playhead: () => playhead,
    sounds: () => doc.audioClips,
    microphone: () => null,
    prefs: () => prefs,
    startRecorder: async () => (startFails ? Promise.reject(new Error("busy microphone")) : { startedAtMs: 1 }),
    stopRecorder: async (keep) => (keep ? { durationMs: 3_000, leadMs: 0 } : null),
    play: () => undefined,
    pause: () => undefined,
    keep: (sound) => {
      kept = sound;
      doc = { ...doc, audioClips: [...doc.audioClips, sound] };
    },
    notice: () => undefined,
    announce: () => undefined,
    now: () => 0,
    every: () => () => undefined,
    newId: () => `audio-${doc.audioClips.length + 1}`,
    onChange: (state) => {
      for (const watch of [...watchers]) if (watch(state)) watchers.delete(watch);
    },
  });
  editor = {
    takes,
    present: () => doc,
    playheadMs: () => playhead,
    seek: (ms) => {
      seeks.push(ms);
      playhead = ms;
    },
    prefs: () => prefs,
    usePrefs: (chosen) => void (prefs = chosen),
    blocked: async () => blocked,
    lastKept: () => kept,
    saved: async () => undefined,
    until: (test) =>
      new Promise((resolve) =>
        watchers.add((state) => {
          if (!test(state)) return false;
          resolve(state);
          return true;
        }),
      ),
  };
});

const ask = (voiceOver: Record<string, unknown>) =>
  new Promise<Record<string, unknown>>((resolve) => voiceOverHandler(editor)({ jobId: "j", voiceOver }, resolve));

describe("an assistant's voice-over in the studio", () => {
  it("starts at a time without the count-in, keeps the take as a voice-over sound, then has none to stop", async () => {
    expect(await ask({ start: { atMs: 0, countIn: false } })).toStrictEqual({
      voiceOver: { started: { atMs: 0, countIn: false, hearVideo: false } },
    });
    expect(seeks).toStrictEqual([0]);
    expect(editor.takes.state).toMatchObject({ kind: "recording", live: true, startMs: 0 });
    const stopped = await ask({ stop: { discard: false } });
    expect(stopped).toStrictEqual({
      voiceOver: { kept: { id: "audio-1", name: kept?.name, startMs: 0, durationMs: 3_000 } },
    });
    expect(doc.audioClips[0]).toMatchObject({ id: "audio-1", voiceOver: true });
    expect(await ask({ stop: {} })).toStrictEqual({ error: VOICE_OVER_TEXTS.noTake, code: "failed" });
  });

  it("throws a take away when asked", async () => {
    await ask({ start: { atMs: 1_000, countIn: false } });
    expect(await ask({ stop: { discard: true } })).toStrictEqual({ voiceOver: { discarded: true } });
    expect(doc.audioClips).toStrictEqual([]);
  });

  type Key = keyof typeof VOICE_OVER_TEXTS;
  const refusals: [string, () => unknown, Record<string, unknown>, Key, string][] = [
    ["a screen recording running", () => (blocked = "capturing"), {}, "capturing", "busy"],
    ["an export running", () => (blocked = "exporting"), {}, "exporting", "busy"],
    ["no microphone", () => (blocked = "noMicrophone"), {}, "noMicrophone", "failed"],
    ["a time at the project's end", () => undefined, { atMs: 8_000 }, "pastEnd", "invalid"],
    ["a sound that is not a voice-over", () => undefined, { replacesId: "audio-x" }, "replaces", "invalid"],
    ["a microphone that does not start", () => (startFails = true), { countIn: false }, "startFailed", "failed"],
  ];
  it.each(refusals)("refuses to start with %s", async (_name, arrange, start, key, code) => {
    arrange();
    expect(await ask({ start })).toStrictEqual({ error: VOICE_OVER_TEXTS[key], code });
    expect(kept).toBeNull();
  });

  it("refuses a second take while one records", async () => {
    await ask({ start: { countIn: false } });
    expect(await ask({ start: { countIn: false } })).toStrictEqual({ error: VOICE_OVER_TEXTS.busy, code: "busy" });
  });

  it("answers cancelled when the person stops the count before the take begins", async () => {
    vi.useFakeTimers();
    const started = ask({ start: { atMs: 500 } });
    await vi.advanceTimersByTimeAsync(0);
    expect(editor.takes.state.kind).toBe("counting");
    (editor.takes as VoiceOverTakes).escape();
    expect(await started).toStrictEqual({ error: VOICE_OVER_TEXTS.cancelled, code: "failed" });
    vi.useRealTimers();
  });
});

describe("the voice-over texts", () => {
  it("are all known to the bridge, which passes on no other sentence", () => {
    const file = resolve(import.meta.dirname, "../../../../src/ai_bridge/fence/worker_messages.json");
    const known = (JSON.parse(readFileSync(file, "utf8")) as { messages: unknown[] }).messages;
    expect(Object.values(VOICE_OVER_TEXTS).filter((text) => !known.includes(text))).toStrictEqual([]);
  });
});
