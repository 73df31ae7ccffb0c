// A studio showing one recording, in the same page as the agent: what the agent emits to the studio
// reaches the video editor's real receiver, and its edits go through the real reducer and history.
import { afterEach, beforeEach } from "vitest";

import type { VideoDocument } from "../../assets/model/document";
import { EVENTS } from "../../assets/runtime/os";
import { startVideoReceiver, type VideoReceiver } from "../../assets/studio/relay/video";
import { dispatch, newHistory, type Action } from "../../assets/studio/video";
import { openedDocument } from "../../assets/studio/video/core";
import type { AgentCore } from "./agentCore";

export const ID = "rec-1";

/** Per test: the library holds rec-1 (8 s) and the studio shows it; `asked` counts requests sent to it. */
export function videoStudio(core: () => AgentCore, start: (doc: VideoDocument) => VideoDocument = (doc) => doc) {
  const state = { history: newHistory(start(openedDocument(ID, 8_000, 1280, 720))), asked: 0 };
  let stop: (() => void) | null = null;
  beforeEach(async () => {
    core().store.set("vestrolux_recordings", [
      { id: ID, createdAt: 1, durationMs: 8_000, bytes: 1, width: 1280, height: 720, source: "screen" },
    ]);
    state.history = newHistory(start(openedDocument(ID, 8_000, 1280, 720)));
    state.asked = 0;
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
      },
    };
    stop = await startVideoReceiver(() => receiver);
  });
  afterEach(() => stop?.());
  return state;
}
