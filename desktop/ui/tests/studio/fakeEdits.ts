// The edits database behind the fake core: rows as raw JSON text per kind, answered the way the native
// commands build their answers (row text spliced in as stored, so a damaged row damages its batch).
import { afterEach, beforeEach } from "vitest";

import { installFakeCore, removeFakeCore, type FakeCore } from "../capture/fakeCore";

export interface FakeEdits {
  rows: Record<"picture" | "recording", Map<string, string>>;
  /** The ids of every `edits_get` call, in order. */
  gets: string[][];
}

export function installFakeEdits(core: FakeCore): FakeEdits {
  const rows = { picture: new Map<string, string>(), recording: new Map<string, string>() };
  const gets: string[][] = [];
  const table = (args: Record<string, unknown>) => rows[args.kind === "recording" ? "recording" : "picture"];
  core.on("edits_get", (args) => {
    const ids = args.ids as string[];
    gets.push(ids);
    const parts = ids.flatMap((id) => {
      const text = table(args).get(id);
      return text === undefined ? [] : [`${JSON.stringify(id)}:{"edits":${text}}`];
    });
    return new TextEncoder().encode(`{${parts.join(",")}}`);
  });
  core.on("edits_put", (_args, request) => {
    const kind = request.headers["x-edits-kind"] === "recording" ? "recording" : "picture";
    const body = JSON.parse(request.text()) as { edits: unknown };
    rows[kind].set(request.headers["x-edits-id"], JSON.stringify(body.edits));
    return null;
  });
  core.on("edits_delete", (args) => (args.ids as string[]).filter((id) => table(args).delete(id)));
  core.on("edits_ids", (args) => [...table(args).keys()]);
  return { rows, gets };
}

/** A studio page's fake core with the edits database, made afresh for each test of the calling group. */
export function studioCore(): { core: FakeCore; edits: FakeEdits } {
  const made = {} as { core: FakeCore; edits: FakeEdits };
  beforeEach(() => {
    made.core = installFakeCore("studio");
    made.edits = installFakeEdits(made.core);
  });
  afterEach(removeFakeCore);
  return made;
}
