import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { fileReads, droppedSource, droppedSources, fileUris } from "../../assets/studio/imports/dropped";
import { kindOf, videoExtension } from "../../assets/studio/imports/kinds";
import { SHOTS_QUERY, NOTHING_OPENED, openSeveral, slug, uniqueName } from "../../assets/studio/imports/open";
import { fromPicked, type Source } from "../../assets/studio/imports/picked";
import { NOT_SAVED, importPicture, type PictureParts } from "../../assets/studio/imports/picture";
import { VIDEO_TEXTS, importVideo, readVideoMetadata, type VideoParts } from "../../assets/studio/imports/video";
import { PIECE_BYTES } from "../../assets/studio/imports/write";
import { freePictureName, keepPlacedPicture, placedBox, type PlaceParts } from "../../assets/studio/imports/placed";
import { droppedPictures, importPictures, pastedPictures, skippedText } from "../../assets/studio/imports/several";
import { installFakeCore, removeFakeCore, type FakeCore } from "../capture/fakeCore";
import { installFakeMedia, type FakeMedia } from "./fakeMedia";

let core: FakeCore;
let folder: FakeMedia;
let clock = 1_700_000_000_000;

beforeEach(() => {
  core = installFakeCore("studio");
  folder = installFakeMedia(core);
  clock += 10_000;
});
afterEach(() => {
  removeFakeCore();
  vi.restoreAllMocks();
});

// A picture is any file whose text starts "PIC"; a redraw gives "PNG" and its bytes.
const pictureParts = (): PictureParts => ({
  now: () => clock,
  decode: async (bytes, _type, redraw) => {
    const text = new TextDecoder().decode(bytes);
    if (!text.startsWith("PIC")) return null;
    return { png: redraw ? new TextEncoder().encode(`PNG${text}`) : null };
  },
  thumbnail: async () => "data:image/jpeg;base64,/9j/",
});
const videoParts = (metadata: VideoParts["metadata"] = async () => ({ durationMs: 4_000, width: 640, height: 360 })) =>
  ({ now: () => clock, random: () => 0.5, metadata }) satisfies VideoParts;
const parts = () => ({ picture: pictureParts(), video: videoParts() });

const file = (name: string, content: string | Uint8Array, type = "") => new File([content as BlobPart], name, { type });

describe("what a file is", () => {
  it.each([
    ["clip.mp4", "", "video", ".mp4"],
    ["clip.MOV", "", "video", ".mp4"],
    ["clip.webm", "", "video", ".webm"],
    ["clip.mkv", "", "video", ".webm"],
    ["no-extension", "video/webm", "video", ".webm"],
    ["no-extension", "video/x-matroska", "video", ".webm"],
    ["no-extension", "video/quicktime", "video", ".mp4"],
    ["pic.PNG", "", "picture", null],
    ["pic.avif", "", "picture", null],
    ["scan", "image/bmp", "picture", null],
    ["notes.txt", "text/plain", null, null],
    ["", "", null, null],
  ])("%s (%s) is a %s stored as %s", (name, type, kind, extension) => {
    expect(kindOf({ name, type })).toBe(kind);
    if (extension) expect(videoExtension({ name, type })).toBe(extension);
  });

  it.each([
    ["My Shot!", [], "my-shot"],
    ["   ", [], "image"],
    ["Ünïcode só", [], "n-code-s"],
    ["pic", ["pic"], "pic-2"],
    ["pic", ["pic", "pic-2", "pic-3"], "pic-4"],
  ])("the open set's file name of %j against %j is %s", (label, taken, expected) => {
    expect(uniqueName(slug(label), taken)).toBe(expected);
  });
});

describe("importing a picture", () => {
  it("keeps a PNG as it is, appends the history record and answers the open entry", async () => {
    const entry = await importPicture(file("Holiday photo.png", "PIC-bytes", "image/png"), pictureParts());
    const id = `shot-${clock}`;
    expect(folder.files.get(`${id}.png`)).toStrictEqual(new TextEncoder().encode("PIC-bytes"));
    expect(entry).toMatchObject({ id, url: "", label: "Holiday photo", filename: "Holiday photo" });
    expect(entry.dataUrl).toMatch(new RegExp(`/${id}\\.png$`));
    expect(core.store.get("vestrolux_history")).toStrictEqual([
      {
        id,
        url: "",
        label: "Holiday photo",
        filename: "Holiday photo",
        file: `${id}.png`,
        capturedAt: clock,
        thumbnail: `asset://localhost/thumbs/${id}.jpg`,
      },
    ]);
  });

  it.each([
    ["a GIF is redrawn as PNG", file("anim.gif", "PIC-gif"), ".png", "PNGPIC-gif"],
    ["a JPEG by its name keeps .jpg", file("photo.jpeg", "PIC-jpg"), ".jpg", "PIC-jpg"],
    ["a WebP by its type keeps .webp", file("x", "PIC-webp", "image/webp"), ".webp", "PIC-webp"],
  ])("%s", async (_case, picture, extension, bytes) => {
    const entry = await importPicture(picture, pictureParts());
    expect(new TextDecoder().decode(folder.files.get(`${entry.id}${extension}`))).toBe(bytes);
  });

  it.each([
    ["an empty file", file("empty.png", ""), "empty.png is empty."],
    ["an empty file without a name", file("", ""), "That file is empty."],
    ["junk with a picture's name", file("bad.png", "junk"), "bad.png is not a picture Vestrolux can open."],
    ["junk of another picture type", file("bad.gif", "junk"), "bad.gif is not a picture Vestrolux can open."],
  ])("%s fails and writes nothing", async (_case, picture, text) => {
    await expect(importPicture(picture, pictureParts())).rejects.toThrow(text);
    expect(folder.writes).toStrictEqual([]);
    expect(core.store.has("vestrolux_history")).toBe(false);
  });

  it("a short write is removed and fails with the captures-folder text", async () => {
    folder.shortCommit(3);
    await expect(importPicture(file("a.png", "PIC-long"), pictureParts())).rejects.toThrow(NOT_SAVED);
    expect(folder.files.size).toBe(0);
    expect(core.store.has("vestrolux_history")).toBe(false);
  });

  it("two imports in one millisecond get ids one millisecond apart; long names are cut to 60", async () => {
    const first = await importPicture(file(`${"x".repeat(70)}.png`, "PIC1"), pictureParts());
    const second = await importPicture(file(" .png", "PIC2"), pictureParts());
    expect(second.id).toBe(`shot-${Number(first.id!.slice(5)) + 1}`);
    expect(first.label).toBe("x".repeat(60));
    expect(second.label).toBe("Imported");
  });
});

describe("importing a video", () => {
  it("writes a dropped file in 8 MiB pieces and puts an import record at the front", async () => {
    core.store.set("vestrolux_recordings", [{ id: "rec-1", createdAt: 1 }]);
    const big = file("Big talk.mp4", new Uint8Array(PIECE_BYTES + 5));
    const id = await importVideo(big, videoParts());
    expect(id).toBe(`imp-${clock.toString(36)}-iiiiii`);
    expect(folder.writes).toStrictEqual([`create ${PIECE_BYTES}`, "append 5", "commit 0"]);
    expect(folder.files.get(`${id}.mp4`)?.length).toBe(big.size);
    expect(core.store.get("vestrolux_recordings")).toStrictEqual([
      {
        id,
        createdAt: clock,
        durationMs: 4_000,
        bytes: big.size,
        width: 640,
        height: 360,
        source: "import",
        hasAudio: true,
        hasWebcam: false,
        label: "Big talk",
      },
      { id: "rec-1", createdAt: 1 },
    ]);
  });

  it.each([
    ["a WebM file", ".webm", file("clip.webm", "webm")],
    ["a Matroska file", ".webm", file("clip.mkv", "mkv")],
    ["a WebM type without a name", ".webm", file("", "webm", "video/webm")],
    ["an MP4 file", ".mp4", file("clip.mp4", "mp4")],
  ])("%s is stored as %s", async (_case, extension, video) => {
    const id = await importVideo(video, videoParts());
    expect([...folder.files.keys()]).toStrictEqual([`${id}${extension}`]);
  });

  it("a picked video is copied by the core under its new name", async () => {
    const handle = await fromPicked({ name: "talk.webm", bytes: 1234, path: "/home/me/talk.webm", token: "pick-4" });
    const id = await importVideo(handle, videoParts());
    expect(core.called("file_import")[0].args).toStrictEqual({ token: "pick-4", name: `${id}.webm` });
    expect(core.store.get("vestrolux_recordings")).toMatchObject([{ id, bytes: 1234, label: "talk" }]);
    expect(folder.writes).toStrictEqual([]);
  });

  it("a failed write leaves nothing and says the video could not be added", async () => {
    core.fail("media_write", "io", "disk full");
    await expect(importVideo(file("clip.mp4", "x"), videoParts())).rejects.toThrow(VIDEO_TEXTS.other);
    expect(core.called("media_delete")).toHaveLength(1);
    expect(core.store.has("vestrolux_recordings")).toBe(false);
  });
});

// A video element whose metadata arrives as the case says.
function scriptVideos(facts: { width: number; height: number; duration: number } | "error" | "never") {
  const create = document.createElement.bind(document);
  vi.spyOn(document, "createElement").mockImplementation((tag: string, options?: ElementCreationOptions) => {
    const element = create(tag, options);
    if (tag !== "video") return element;
    const video = element as HTMLVideoElement;
    const fixed = typeof facts === "object" ? facts : { width: 0, height: 0, duration: NaN };
    Object.defineProperty(video, "videoWidth", { get: () => fixed.width });
    Object.defineProperty(video, "videoHeight", { get: () => fixed.height });
    Object.defineProperty(video, "duration", { get: () => fixed.duration });
    Object.defineProperty(video, "src", {
      set: () =>
        queueMicrotask(() => {
          if (facts === "error") video.onerror?.(new Event("error"));
          else if (facts !== "never") video.onloadedmetadata?.(new Event("loadedmetadata"));
        }),
      get: () => "",
    });
    return video;
  });
}

describe("reading an imported video's metadata", () => {
  it.each([
    ["a picture size and a length", { width: 1280, height: 720, duration: 2.5 }, null],
    ["no picture size", { width: 0, height: 0, duration: 3 }, VIDEO_TEXTS.noPicture],
    ["no length", { width: 640, height: 480, duration: Infinity }, VIDEO_TEXTS.noLength],
    ["an element error", "error" as const, VIDEO_TEXTS.unplayable],
    ["no answer in time", "never" as const, VIDEO_TEXTS.timedOut],
  ])("%s", async (_case, facts, text) => {
    scriptVideos(facts);
    const imported = importVideo(
      file("clip.mp4", "x"),
      videoParts((url) => readVideoMetadata(url, 50)),
    );
    if (text === null) {
      await expect(imported).resolves.toMatch(/^imp-/);
      expect(core.store.get("vestrolux_recordings")).toMatchObject([{ durationMs: 2_500, width: 1280 }]);
      return;
    }
    await expect(imported).rejects.toThrow(text);
    // What the import wrote is gone again.
    expect(folder.files.size).toBe(0);
  });
});

describe("opening several files", () => {
  const ready = (source: Source) => async () => source;

  it("a picture stays, the first video opens and a second video is not imported", async () => {
    const query = await openSeveral(
      [ready(file("pic.png", "PIC")), ready(file("clip.mp4", "one")), ready(file("two.mp4", "two"))],
      parts(),
    );
    const recordings = core.store.get("vestrolux_recordings") as { id: string }[];
    expect(recordings).toHaveLength(1);
    expect(query).toBe(`?id=${recordings[0].id}`);
    expect([...folder.files.keys()].filter((name) => name.startsWith("imp-"))).toHaveLength(1);
    expect(core.store.get("captured_screenshots")).toMatchObject([{ label: "pic", filename: "pic" }]);
  });

  it.each([
    ["pictures only open the picture editor", ["a.png", "b.png"], SHOTS_QUERY],
    ["a failure after a picture still opens the picture", ["a.png", "notes.txt"], SHOTS_QUERY],
    [
      "the first failure is raised",
      ["notes.txt", "empty.png"],
      "notes.txt is neither a video nor a picture Vestrolux can open.",
    ],
    ["nothing at all", [], NOTHING_OPENED],
  ])("%s", async (_case, names, expected) => {
    const sources = names.map((name) => ready(file(name, name === "empty.png" ? "" : "PIC")));
    const answer = openSeveral(sources, parts());
    if (expected.startsWith("?")) await expect(answer).resolves.toBe(expected);
    else await expect(answer).rejects.toThrow(expected);
  });

  it("new pictures go to the front of the open set under a file name not yet used", async () => {
    core.store.set("captured_screenshots", [{ id: "shot-1", url: "", label: "pic", dataUrl: "d", filename: "pic" }]);
    await openSeveral([ready(file("pic.png", "PIC"))], parts());
    expect(core.store.get("captured_screenshots")).toMatchObject([{ filename: "pic-2" }, { id: "shot-1" }]);
    expect(core.store.get("captured_screenshots_count")).toBe(2);
  });
});

describe("a dropped file", () => {
  const neverReads = async () => false;

  it("that reads is used as it is", async () => {
    const dropped = file("a.png", "PIC");
    expect(await fileReads(dropped)).toBe(true);
    expect(await droppedSource(dropped, "file:///x/a.png")).toBe(dropped);
  });

  it("that does not read is brought in by its address", async () => {
    const register = vi.fn(async () => ({ name: "a b.mp4", bytes: 9, path: "/x/a b.mp4", token: "pick-1" }));
    const source = await droppedSource(file("a b.mp4", "x"), "# comment\r\nfile:///x/a%20b.mp4\r\n", {
      reads: neverReads,
      register,
    });
    expect(register).toHaveBeenCalledWith("file:///x/a%20b.mp4");
    expect(source).toMatchObject({ handle: true, name: "a b.mp4", bytes: 9 });
  });

  it.each([
    ["without an address", "", async () => null],
    ["whose address the core refuses", "file:///x/a.png", async () => Promise.reject(new Error("no"))],
    ["whose address names no openable file", "file:///x/a.png", async () => null],
  ])("that does not read and comes %s cannot be read", async (_case, uris, register) => {
    await expect(droppedSource(file("a.png", "x"), uris, { reads: neverReads, register })).rejects.toThrow(
      "a.png could not be read.",
    );
  });

  it.each([
    ["a picture", "file:///x/My%20pic.png", { name: "My pic.png", type: "image/png" }, null],
    ["a video", "file:///x/clip.webm", { handle: true, name: "clip.webm" }, null],
    ["a text file", "file:///x/notes.txt", null, "notes.txt is neither a video nor a picture Vestrolux can open."],
    ["a link", "https://example.invalid/a.png", null, "That file is neither a video nor a picture Vestrolux can open."],
  ])("a drop of only the address of %s", async (_case, uri, expected, text) => {
    const register = async (address: string) => {
      const path = decodeURIComponent(new URL(address).pathname);
      return { name: path.split("/").pop(), bytes: 3, path, token: "pick-9" };
    };
    const source = droppedSource(null, `${uri}\r\n`, { register, fetcher: async () => new Response("PIC") });
    if (text !== null) await expect(source).rejects.toThrow(text);
    else expect(await source).toMatchObject(expected);
  });

  it("addresses of other schemes are left out", () => {
    expect(fileUris("http://x/a.png\n#c\nfile:///a.png\n")).toStrictEqual(["file:///a.png"]);
  });

  it("a picked picture whose bytes do not come cannot be read", async () => {
    const picked = { name: "p.png", bytes: 3, path: "/p.png", token: "pick-1" };
    await expect(fromPicked(picked, async () => new Response("", { status: 404 }))).rejects.toThrow(
      "p.png could not be read.",
    );
    const read = await fromPicked(picked, async () => new Response("PIC"));
    expect(read).toBeInstanceOf(File);
    expect((read as File).type).toBe("image/png");
  });
});

describe("adding several pictures to the picture editor", () => {
  const ready = (source: Source) => async () => source;

  it("imports the pictures it draws under names no open frame uses, and names what it skipped", async () => {
    const picked = { handle: true as const, name: "clip.mp4", type: "video/mp4", bytes: 3, url: "u", import: vi.fn() };
    const made = await importPictures(
      [
        ready(file("pic.png", "PIC")),
        ready(file("notes.txt", "PIC")),
        ready(file("pic.jpg", "PIC", "image/jpeg")),
        ready(picked),
        ready(file("anim.gif", "PIC")),
        ready(file("scan.bmp", "PIC", "image/bmp")),
      ],
      ["pic"],
      pictureParts(),
    );
    expect(made.pages.map((p) => [p.label, p.filename])).toStrictEqual([
      ["pic", "pic-2"],
      ["pic", "pic-3"],
      ["anim", "anim"],
    ]);
    expect(made.skipped).toStrictEqual(["notes.txt", "clip.mp4", "scan.bmp"]);
    expect(picked.import).not.toHaveBeenCalled();
    // A GIF is redrawn as PNG; the others keep their bytes and extension.
    expect([...folder.files.keys()].map((name) => name.replace(/^shot-\d+/, "shot"))).toStrictEqual([
      "shot.png",
      "shot.jpg",
      "shot.png",
    ]);
    expect((core.store.get("vestrolux_history") as unknown[]).length).toBe(3);
  });

  it("a picture that fails, or a file that cannot be read, is said and the rest still come in", async () => {
    const made = await importPictures(
      [
        ready(file("empty.png", "")),
        async () => Promise.reject(new Error("far.png could not be read.")),
        ready(file("odd.png", "NOPE")),
        ready(file("good.png", "PIC")),
      ],
      [],
      pictureParts(),
    );
    expect(made.failures).toStrictEqual([
      "empty.png is empty.",
      "far.png could not be read.",
      "odd.png is not a picture Vestrolux can open.",
    ]);
    expect(made.pages.map((p) => p.label)).toStrictEqual(["good"]);
    expect(made.skipped).toStrictEqual([]);
  });

  it.each([
    [[], null],
    [["notes.txt"], "Skipped notes.txt: not an image this editor can open."],
    [["a.txt", "b.pdf", "c.mp4"], "Skipped 3 files that are not images: a.txt, b.pdf, c.mp4."],
  ])("skipping %j says %s", (names, text) => {
    expect(skippedText(names)).toBe(text);
  });

  it("a drop's files fall back on the address in the same place, and addresses alone are each read", async () => {
    const register = vi.fn(async (address: string) => {
      const path = decodeURIComponent(new URL(address).pathname);
      return { name: path.split("/").pop(), bytes: 3, path, token: "pick-9" };
    });
    const reads = async (f: File) => f.name !== "b.png";
    const parts = { reads, register, fetcher: async () => new Response("PIC") };
    const both = droppedSources(
      [file("a.png", "PIC"), file("b.png", "PIC")],
      "file:///x/a.png\nfile:///x/b.png",
      parts,
    );
    const sources = await Promise.all(both.map((next) => next()));
    expect(sources.map((s) => s.name)).toStrictEqual(["a.png", "b.png"]);
    expect(register).toHaveBeenCalledExactlyOnceWith("file:///x/b.png");
    const alone = droppedSources([], "file:///x/c.png\r\n#c\r\nfile:///x/d.webp\r\n", parts);
    expect(await Promise.all(alone.map(async (next) => (await next()).name))).toStrictEqual(["c.png", "d.webp"]);
  });

  it("a dropped file that is not a picture by its name is skipped, never read or handed to the core", async () => {
    const register = vi.fn(async () => null);
    const reads = vi.fn(async () => false);
    const made = await importPictures(
      droppedPictures([file("notes.txt", "PIC"), file("a.png", "PIC")], "file:///x/notes.txt\nfile:///x/a.png", {
        reads: async (f) => f.name === "a.png" || reads(),
        register,
      }),
      [],
      pictureParts(),
    );
    expect(made.skipped).toStrictEqual(["notes.txt"]);
    expect(made.pages.map((p) => p.label)).toStrictEqual(["a"]);
    expect(register).not.toHaveBeenCalled();
    expect(reads).not.toHaveBeenCalled();
  });

  it("a paste read by the core brings in its pictures and names the rest", async () => {
    const fetched: string[] = [];
    const fetcher = async (url: string) => {
      fetched.push(url);
      return new Response("PIC");
    };
    const picked = (name: string, token: string) => ({ name, bytes: 3, path: `/tmp/p/${name}`, token });
    const answer = {
      files: [picked("image.png", "pick-1"), picked("clip.mp4", "pick-2"), { name: "bad" }, picked("b.webp", "pick-3")],
      skipped: ["notes.txt", 7, ""],
    };
    const made = await importPictures(await pastedPictures(async () => answer, fetcher), ["image"], pictureParts());
    expect(made.pages.map((p) => [p.label, p.filename])).toStrictEqual([
      ["image", "image-2"],
      ["b", "b"],
    ]);
    expect(made.skipped).toStrictEqual(["clip.mp4", "notes.txt", "That file"]);
    // The video is never read; only the two pictures' addresses are.
    expect(fetched).toHaveLength(2);
    expect(fetched.every((url) => url.includes("image.png") || url.includes("b.webp"))).toBe(true);
  });

  it.each([
    ["an empty clipboard", async () => ({ files: [], skipped: [] })],
    ["a failed read", async () => Promise.reject(new Error("the clipboard did not answer"))],
    ["an odd answer", async () => "files"],
  ])("%s brings in nothing", async (_, read) => {
    expect(await pastedPictures(read)).toStrictEqual([]);
  });

  it("by default the paste is read through the core's clipboard command", async () => {
    core.on("clipboard_read_pasted", () => ({ files: [], skipped: ["a.txt"] }));
    const sources = await pastedPictures();
    expect(sources).toHaveLength(1);
    await expect(sources[0]()).rejects.toThrow("a.txt");
  });
});

describe("a picture placed on a frame", () => {
  const placeParts = (names: string[] = [], size = { width: 200, height: 100 }): PlaceParts => ({
    names: async () => names,
    size: async (bytes) => (new TextDecoder().decode(bytes).startsWith("PIC") ? size : null),
    write: async (name, bytes) => void folder.files.set(name, new Uint8Array(bytes)),
  });

  it.each([
    [[], "shot-1.picture-1.png"],
    [["shot-1.picture-1.jpg", "shot-1.picture-3.png", "shot-10.picture-2.png"], "shot-1.picture-2.png"],
    [["shot-1.picture-1.png", "shot-1.picture-2.gif"], "shot-1.picture-3.png"],
  ])("with %j in the folder takes %s", (names, expected) => {
    expect(freePictureName("shot-1", ".png", names)).toBe(expected);
  });

  it("keeps the bytes beside the frame's file under a free name, with its name and shape", async () => {
    const kept = await keepPlacedPicture(file("Logo mark.webp", "PIC"), "shot-5", placeParts(["shot-5.picture-1.png"]));
    expect(kept).toStrictEqual({ file: "shot-5.picture-2.webp", name: "Logo mark", aspect: 2 });
    expect(new TextDecoder().decode(folder.files.get("shot-5.picture-2.webp"))).toBe("PIC");
  });

  it.each([
    ["notes.txt", "PIC", "notes.txt is not a picture Vestrolux can open."],
    ["empty.png", "", "empty.png is empty."],
    ["odd.png", "NOPE", "odd.png is not a picture Vestrolux can open."],
  ])("%s is refused and nothing is written", async (name, content, text) => {
    await expect(keepPlacedPicture(file(name, content), "shot-5", placeParts())).rejects.toThrow(text);
    expect(folder.files.size).toBe(0);
  });

  it("is not written when the folder cannot be listed, since its name could then replace another", async () => {
    const parts = { ...placeParts(), names: async () => Promise.reject(new Error("no")) };
    await expect(keepPlacedPicture(file("a.png", "PIC"), "shot-5", parts)).rejects.toThrow(NOT_SAVED);
    expect(folder.files.size).toBe(0);
  });

  it("is 0.3 of the picture wide, keeps its own shape and is centred where it was let go", () => {
    // A 2:1 picture on a 16:9 frame.
    const box = placedBox({ x: 0.5, y: 0.5 }, 2, 16 / 9);
    expect(box.width).toBe(0.3);
    expect(box.height).toBeCloseTo((0.3 * 16) / 9 / 2, 10);
    expect(box.x + box.width / 2).toBeCloseTo(0.5, 10);
    expect(box.y + box.height / 2).toBeCloseTo(0.5, 10);
  });
});
