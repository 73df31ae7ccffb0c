// A studio showing one recording, in the same page as the agent: what the agent emits to the studio
// reaches the video editor's real receiver, and its edits go through the real reducer and history.
import { afterEach, beforeEach } from "vitest";

import type { VideoDocument } from "../../assets/model/document";
import { EVENTS } from "../../assets/runtime/os";
import { startVideoReceiver, type VideoReceiver } from "../../assets/studio/relay/video";
import { dispatch, newHistory, type Action } from "../../assets/studio/video";
import { openedDocument } from "../../assets/studio/video/core";
import type { EditReaders } from "../../assets/studio/relay/reading";
import type { AgentCore } from "./agentCore";

/** What the studio's file reads answer in a test, and what they wrote. */
export interface FakeFiles {
  /** Picked files by path: their bytes, else the read fails. */
  files: Map<string, Uint8Array>;
  /** The decoded size of each picture by its bytes' first byte; absent: it does not decode. */
  pictures: Map<number, { width: number; height: number }>;
  /** A sound's length by its bytes' first byte; absent: no sound. */
  sounds: Map<number, number>;
  written: Map<string, number>;
  telemetry: string | null;
  voiceGain: number | null;
  cameraSize: { width: number; height: number } | null;
}

const freshFiles = (): FakeFiles => ({
  files: new Map(),
  pictures: new Map(),
  sounds: new Map(),
  written: new Map(),
  telemetry: null,
  voiceGain: null,
  cameraSize: null,
});

/** The studio's reads over the fake files. */
function fakeReaders(files: FakeFiles): EditReaders {
  const firstByte = (url: string) => {
    const bytes = atob(url.slice(url.indexOf(",") + 1));
    return bytes.length > 0 ? bytes.charCodeAt(0) : -1;
  };
  return {
    bytes: async (file) => {
      const held = files.files.get(file.path);
      if (!held) throw new Error("no such file");
      return held.slice().buffer;
    },
    pictureSize: async (url) => files.pictures.get(firstByte(url)) ?? null,
    soundLength: async (bytes) => files.sounds.get(new Uint8Array(bytes)[0]) ?? null,
    write: async (name, bytes) => files.written.set(name, bytes.byteLength),
    telemetry: async () => files.telemetry,
    voiceGain: async () => files.voiceGain,
  };
}

export const ID = "rec-1";

/** Per test: the library holds rec-1 (8 s) and the studio shows it; `asked` counts requests sent to it. */
export function videoStudio(core: () => AgentCore, start: (doc: VideoDocument) => VideoDocument = (doc) => doc) {
  const state = { history: newHistory(start(openedDocument(ID, 8_000, 1280, 720))), asked: 0, files: freshFiles() };
  let stop: (() => void) | null = null;
  beforeEach(async () => {
    core().store.set("vestrolux_recordings", [
      { id: ID, createdAt: 1, durationMs: 8_000, bytes: 1, width: 1280, height: 720, source: "screen" },
    ]);
    state.history = newHistory(start(openedDocument(ID, 8_000, 1280, 720)));
    state.asked = 0;
    state.files = freshFiles();
    core().onShell("event:emit_to", (body) => {
      if (body.event === EVENTS.aiStudioJob) state.asked += 1;
      core().emit(body.event as string, body.payload);
      return null;
    });
    const receiver: VideoReceiver = {
      recordingId: ID,
      dispatch: (action: Action) => (state.history = dispatch(state.history, action)),
      afterEdit: () => undefined,
      editor: {
        present: () => state.history.present,
        cursorEditable: true,
        history: { can: () => false, press: () => undefined },
        saved: async () => undefined,
        readers: fakeReaders(state.files),
        cameraSize: () => state.files.cameraSize,
      },
    };
    stop = await startVideoReceiver(() => receiver);
  });
  afterEach(() => stop?.());
  return state;
}
