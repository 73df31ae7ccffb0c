// The captures folder in memory behind the fake core: `media_write` pieces, commits, deletes and listing.
import type { FakeCore } from "../capture/fakeCore";

export interface FakeMedia {
  files: Map<string, Uint8Array>;
  /** The modes of every `media_write`, with the piece sizes: "create 8388608". */
  writes: string[];
  /** Makes the next commit answer this length instead of the real one. */
  shortCommit(length: number): void;
}

const join = (a: Uint8Array, b: Uint8Array) => {
  const joined = new Uint8Array(a.length + b.length);
  joined.set(a);
  joined.set(b, a.length);
  return joined;
};

export function installFakeMedia(core: FakeCore): FakeMedia {
  const files = new Map<string, Uint8Array>();
  const partial = new Map<string, Uint8Array>();
  const writes: string[] = [];
  let commitLength: number | null = null;
  core.on("media_write", (_args, request) => {
    const name = request.headers["x-name"];
    const mode = request.headers["x-mode"];
    writes.push(`${mode} ${request.body.length}`);
    if (mode === "create") partial.set(name, request.body);
    else if (mode === "append") partial.set(name, join(partial.get(name) ?? new Uint8Array(0), request.body));
    else {
      const bytes = join(partial.get(name) ?? new Uint8Array(0), request.body);
      partial.delete(name);
      files.set(name, bytes);
      const answer = commitLength ?? bytes.length;
      commitLength = null;
      return answer;
    }
    return partial.get(name)!.length;
  });
  core.on("media_delete", (args) => {
    for (const name of args.names as string[]) files.delete(name);
    return (args.names as string[]).length;
  });
  core.on("media_list", () => [...files].map(([name, bytes]) => ({ name, bytes: bytes.length, modifiedMs: 1 })));
  core.on("file_import", (args) => {
    const bytes = new TextEncoder().encode(`copy of ${String(args.token)}`);
    files.set(args.name as string, bytes);
    return bytes.length;
  });
  return { files, writes, shortCommit: (length) => void (commitLength = length) };
}
