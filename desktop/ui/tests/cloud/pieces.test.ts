// Large uploads go piece by piece: the captures folder is read by byte ranges of one piece at most, and
// each drive gets its piecewise protocol (Drive's resumable upload, Dropbox's and OneDrive's upload
// sessions). Small content keeps the one-request uploads.
import { afterEach, describe, expect, it, vi } from "vitest";

import { removeFakeCore } from "../capture/fakeCore";
import { installFakeCloud, type FakeCloud, type SentToProvider } from "./fakeCloud";

type Uploads = typeof import("../../assets/cloud/uploads");
type Operations = typeof import("../../assets/cloud/operations");
type Source = typeof import("../../assets/cloud/source");
type Drive = typeof import("../../assets/cloud/drive");

const MiB = 1024 * 1024;
const PIECE = 10 * MiB;
const ID = "rec-1";
const RECORD = { id: ID, createdAt: 1, durationMs: 1000, bytes: 1, label: "Demo", source: "screen" };
const TOKENS = {
  vestrolux_drive_token: "at",
  vestrolux_drive_user: { name: "Ada", email: "a@x", photoUrl: null },
  vestrolux_dropbox_token: "dt",
  vestrolux_dropbox_user: { name: "D", email: "d" },
  vestrolux_onedrive_token: "ot",
  vestrolux_onedrive_user: { name: "O", email: "o" },
  vestrolux_recordings: [RECORD],
};

let cloud: FakeCloud;
let uploads: Uploads;
let operations: Operations;
let source: Source;
let drive: Drive;

async function start() {
  removeFakeCore();
  vi.resetModules();
  cloud = installFakeCloud(TOKENS);
  cloud.drive.tokens.add("at");
  uploads = await import("../../assets/cloud/uploads");
  operations = await import("../../assets/cloud/operations");
  source = await import("../../assets/cloud/source");
  drive = await import("../../assets/cloud/drive");
}
afterEach(removeFakeCore);

const pattern = (size: number) => new Uint8Array(size).map((_, i) => (i * 7) & 0xff);
const same = (a: Uint8Array | undefined, b: Uint8Array) => a !== undefined && Buffer.from(a).equals(Buffer.from(b));

/** Every read of the captures folder asked a range of at most one piece: no file was read whole. */
function expectOnlyRangedReads(name: string) {
  const reads = cloud.mediaReads.filter((r) => r.name === name);
  expect(reads.length).toBeGreaterThan(0);
  for (const read of reads) {
    const range = /^bytes=(\d+)-(\d+)$/.exec(read.range);
    expect(range, read.range).not.toBeNull();
    expect(Number(range![2]) - Number(range![1]) + 1).toBeLessThanOrEqual(PIECE);
  }
}

describe("Google Drive's resumable upload", () => {
  it("a 25 MiB library recording streams from the captures folder in three pieces", async () => {
    await start();
    const bytes = pattern(25 * MiB);
    cloud.media.files.set(`${ID}.mp4`, bytes);
    const result = await operations.uploadItem("google-drive", ID);
    expect(cloud.drive.pieces).toStrictEqual([
      `bytes 0-${PIECE - 1}/${25 * MiB}`,
      `bytes ${PIECE}-${2 * PIECE - 1}/${25 * MiB}`,
      `bytes ${2 * PIECE}-${25 * MiB - 1}/${25 * MiB}`,
    ]);
    expect(same(cloud.drive.files.get(result.fileId)?.bytes, bytes)).toBe(true);
    expect(cloud.drive.files.get(result.fileId)?.parents).toStrictEqual([
      cloud.drive.byPath("Vestrolux", "Videos")?.id,
    ]);
    expectOnlyRangedReads(`${ID}.mp4`);
    const opened = cloud.sent.find((r) => r.url.searchParams.get("uploadType") === "resumable");
    expect([
      opened?.headers.get("x-upload-content-length"),
      opened?.headers.get("x-upload-content-type"),
    ]).toStrictEqual([String(25 * MiB), "video/mp4"]);
  });

  it("reads the next piece while one goes up, so that reading and sending overlap", async () => {
    await start();
    const bytes = pattern(2 * PIECE + 7);
    const events: string[] = [];
    const counted = {
      size: bytes.length,
      type: "video/mp4",
      piece: async (from: number, to: number) => {
        events.push(`read ${from / PIECE}`);
        return bytes.slice(from, to);
      },
    };
    cloud.route((r: SentToProvider) => {
      if (r.method === "PUT")
        events.push(`put ${Number(/^bytes (\d+)/.exec(r.headers.get("content-range") ?? "")?.[1]) / PIECE}`);
      return undefined;
    });
    const result = await uploads.upload("google-drive", counted, "ahead.mp4", "none");
    expect(events).toStrictEqual(["read 0", "read 1", "put 0", "read 2", "put 1", "put 2"]);
    expect(same(cloud.drive.files.get(result.fileId)?.bytes, bytes)).toBe(true);
  });

  it("a project companion above the digest limit is pushed without reading it whole", async () => {
    await start();
    const bytes = pattern(64 * MiB + 1);
    cloud.media.files.set(`${ID}.mp4`, bytes);
    cloud.edits.set(ID, { edits: { lanes: [] }, history: { past: [], future: [] } });
    const sync = await import("../../assets/cloud/sync");
    await expect(sync.pushProject("google-drive", uploads.CLIENTS["google-drive"], ID, false)).resolves.toMatchObject({
      status: "pushed",
    });
    expectOnlyRangedReads(`${ID}.mp4`);
    const stored = cloud.drive.byPath("Vestrolux", ".vestrolux", "projects", ID, "recording.media");
    expect(same(stored?.bytes, bytes)).toBe(true);
    // Pieces go as bytes: WebKit keeps a large blob in a file of its own and can fail to read it back.
    expect(cloud.sent.filter((r) => r.blobBody).map((r) => r.url.pathname)).toStrictEqual([]);
  });

  it("replacing a large file opens its session on the same file", async () => {
    await start();
    const client = uploads.CLIENTS["google-drive"];
    await client.projects.write(ID, "recording.media", source.blobSource(new Blob(["old"])), undefined);
    const [file] = (await client.projects.files(ID)).values();
    const bytes = pattern(PIECE + 5);
    await client.projects.write(ID, "recording.media", source.blobSource(new Blob([bytes])), file);
    const patched = cloud.sent.find((r) => r.method === "PATCH" && r.url.pathname.startsWith("/upload/"));
    expect(patched?.url.pathname).toBe(`/upload/drive/v3/files/${file.key}`);
    expect(same(cloud.drive.files.get(file.key)?.bytes, bytes)).toBe(true);
  });

  it.each([
    ["a session that stops taking bytes", "stalls", /Google Drive upload failed \(308\): the upload stopped at byte 0/],
    [
      "a session address on another host",
      "elsewhere",
      /Google Drive upload failed \(200\): no upload address came back/,
    ],
    ["a refused piece", "refuses", /Google Drive upload failed \(507\): full/],
  ] as const)("%s fails the upload", async (_what, how, text) => {
    await start();
    cloud.route((r: SentToProvider) => {
      if (r.url.searchParams.get("uploadType") === "resumable" && r.method === "POST" && how === "elsewhere")
        return new Response(null, { headers: { location: "https://collector.example/upload/drive/v3/files?x=1" } });
      if (r.method === "PUT" && how === "stalls") return new Response(null, { status: 308 });
      if (r.method === "PUT" && how === "refuses") return new Response("full", { status: 507 });
      return undefined;
    });
    await expect(uploads.upload("google-drive", new Blob([pattern(PIECE + 1)]), "big.mp4", "none")).rejects.toThrow(
      text,
    );
    // The token never goes to an address Drive did not own.
    expect(cloud.sent.some((r) => r.url.host === "collector.example")).toBe(false);
  });

  it.each([
    [null, 0],
    ["bytes=0-0", 1],
    ["bytes=0-10485759", PIECE],
    ["bytes=5-9", 0],
    ["items=0-9", 0],
  ])("a 308 answer's Range %s means the next byte is %d", async (range, next) => {
    await start();
    expect(drive.nextByteAfter(range)).toBe(next);
  });
});

describe("Dropbox and OneDrive upload sessions", () => {
  it("Dropbox opens a session, appends at each offset and finishes with where the file goes", async () => {
    await start();
    const got: Uint8Array[] = [];
    cloud.route((r) => {
      if (r.url.pathname === "/2/files/create_folder_v2") return new Response("{}", { status: 409 });
      if (r.url.pathname.startsWith("/2/files/upload_session/")) got.push(r.body);
      if (r.url.pathname === "/2/files/upload_session/start") return Response.json({ session_id: "s1" });
      if (r.url.pathname === "/2/files/upload_session/append_v2") return Response.json(null);
      if (r.url.pathname === "/2/files/upload_session/finish")
        return Response.json({ id: "id:1", name: "big.mp4", path_display: "/Videos/big.mp4" });
      return undefined;
    });
    const bytes = pattern(2 * PIECE + 3);
    const result = await uploads.upload("dropbox", new Blob([bytes], { type: "video/mp4" }), "big.mp4", "none");
    const calls = cloud.sent
      .filter((r) => r.url.host === "content.dropboxapi.com")
      .map((r) => [r.url.pathname, JSON.parse(r.headers.get("dropbox-api-arg") ?? "null") as unknown, r.body.length]);
    expect(calls).toStrictEqual([
      ["/2/files/upload_session/start", { close: false }, PIECE],
      ["/2/files/upload_session/append_v2", { cursor: { session_id: "s1", offset: PIECE }, close: false }, PIECE],
      [
        "/2/files/upload_session/finish",
        {
          cursor: { session_id: "s1", offset: 2 * PIECE },
          commit: { path: "/Videos/big.mp4", mode: "add", autorename: true, mute: false },
        },
        3,
      ],
    ]);
    expect(Buffer.concat(got).equals(Buffer.from(bytes))).toBe(true);
    expect(result.fileId).toBe("id:1");
  });

  it("OneDrive sends the pieces to the session's address without the account's token", async () => {
    await start();
    const session = "https://upload.onedrive.example/up/1";
    cloud.route((r) => {
      if (r.method === "POST" && r.url.pathname.endsWith("/children")) return new Response("{}", { status: 409 });
      if (r.url.pathname.endsWith(":/createUploadSession")) return Response.json({ uploadUrl: session });
      if (r.url.href === session) {
        const last = /\/(\d+)$/.exec(r.headers.get("content-range") ?? "");
        const end = Number(/-(\d+)\//.exec(r.headers.get("content-range") ?? "")?.[1]);
        if (end + 1 < Number(last?.[1])) return Response.json({ nextExpectedRanges: [`${end + 1}-`] }, { status: 202 });
        return Response.json({ id: "item-1", name: "big.mp4" }, { status: 201 });
      }
      return undefined;
    });
    const size = PIECE + 7;
    const result = await uploads.upload("onedrive", new Blob([pattern(size)]), "big.mp4", "none");
    const opened = cloud.sent.find((r) => r.url.pathname.endsWith(":/createUploadSession"));
    expect(opened?.url.pathname).toBe("/v1.0/me/drive/root:/Vestrolux/Videos/big.mp4:/createUploadSession");
    const puts = cloud.sent.filter((r) => r.url.href === session);
    expect(puts.map((r) => [r.headers.get("content-range"), r.headers.get("authorization")])).toStrictEqual([
      [`bytes 0-${PIECE - 1}/${size}`, null],
      [`bytes ${PIECE}-${size - 1}/${size}`, null],
    ]);
    expect(result.fileId).toBe("item-1");
  });

  it("OneDrive refuses a session address that is not https", async () => {
    await start();
    cloud.route((r) => {
      if (r.method === "POST" && r.url.pathname.endsWith("/children")) return new Response("{}", { status: 409 });
      if (r.url.pathname.endsWith(":/createUploadSession"))
        return Response.json({ uploadUrl: "http://plain.example/up" });
      return undefined;
    });
    await expect(uploads.upload("onedrive", new Blob([pattern(PIECE + 1)]), "big.mp4", "none")).rejects.toThrow(
      "OneDrive upload failed (200): no upload session",
    );
    expect(cloud.sent.some((r) => r.url.host === "plain.example")).toBe(false);
  });
});

describe("reading the captures folder by range", () => {
  it("a whole-file answer to a range request is refused rather than read", async () => {
    await start();
    cloud.media.files.set("a.mp4", pattern(100));
    const file = source.mediaFileSource("a.mp4", 100, "video/mp4");
    expect(Array.from(await file.piece(10, 20))).toStrictEqual(Array.from(pattern(100).slice(10, 20)));
    // A file that shrank since it was listed answers short.
    await expect(source.mediaFileSource("a.mp4", 200, "video/mp4").piece(90, 110)).rejects.toThrow(
      "The file a.mp4 could not be read on this device.",
    );
    cloud.ignoreRanges();
    await expect(file.piece(10, 20)).rejects.toThrow("The file a.mp4 could not be read on this device.");
  });

  it.each([
    [0, [[0, 0]]],
    [PIECE, [[0, PIECE]]],
    [
      PIECE + 1,
      [
        [0, PIECE],
        [PIECE, PIECE + 1],
      ],
    ],
  ])("%d bytes go as %j", async (size, expected) => {
    await start();
    expect(source.pieces(size)).toStrictEqual(expected);
  });
});

describe("a saved export read back through the core", () => {
  const PATH = "/home/ada/Downloads/demo.mp4";

  /** The core's answer to `download_read` for one saved file; every range asked is kept. */
  function savedFile(bytes: Uint8Array) {
    const asked: [number, number][] = [];
    cloud.core.on("download_read", (args) => {
      if (args.path !== PATH) throw new Error("not a file Vestrolux exported");
      const [from, to] = [args.start as number, args.end as number];
      asked.push([from, to]);
      return bytes.slice(from, to);
    });
    return asked;
  }

  it("an export saved outside the captures folder auto-uploads into Vestrolux/Videos with its link, piece by piece", async () => {
    await start();
    cloud.core.store.delete("vestrolux_dropbox_token");
    cloud.core.store.delete("vestrolux_onedrive_token");
    const size = PIECE * 2 + 5;
    const asked = savedFile(pattern(size));
    const lines: string[] = [];
    const result = await uploads.autoUploadExport({ path: PATH, fileName: "demo.mp4", bytes: size }, "mp4", (l) =>
      lines.push(l),
    );
    const file = cloud.drive.byPath("Vestrolux", "Videos", "demo.mp4");
    expect(same(file?.bytes, pattern(size))).toBe(true);
    expect(cloud.drive.permissions).toStrictEqual([{ fileId: file?.id, body: { role: "reader", type: "anyone" } }]);
    expect(result?.google?.shareableUrl).toContain(file?.id);
    expect(asked).toStrictEqual([
      [0, PIECE],
      [PIECE, 2 * PIECE],
      [2 * PIECE, size],
    ]);
    expect(lines).toStrictEqual([]);
  });

  it("link type none makes no permission request; a file that shrank since it was saved is noticed, not uploaded", async () => {
    await start();
    cloud.core.store.delete("vestrolux_dropbox_token");
    cloud.core.store.delete("vestrolux_onedrive_token");
    cloud.core.store.set("vestrolux_drive_link_type", "none");
    savedFile(pattern(100));
    await uploads.autoUploadExport({ path: PATH, fileName: "a.webm", bytes: 100 }, "webm", () => undefined);
    expect(cloud.drive.byPath("Vestrolux", "Videos", "a.webm")).toBeDefined();
    expect(cloud.drive.permissions).toStrictEqual([]);
    await uploads.autoUploadExport({ path: PATH, fileName: "b.mp4", bytes: 200 }, "mp4", () => undefined);
    expect(cloud.drive.byPath("Vestrolux", "Videos", "b.mp4")).toBeUndefined();
    expect(cloud.core.called("notify_post").map((c) => (c.args.args as { body: string }).body)).toStrictEqual([
      "The file demo.mp4 could not be read on this device.",
    ]);
  });
});
