// Project Sync between two devices that share one fake Drive: each device is its own fake core (its
// own store, media folder and edits), as two HOMEs would be.
import { afterEach, describe, expect, it, vi } from "vitest";

import { removeFakeCore } from "../capture/fakeCore";
import { installFakeCloud, type FakeCloud, type FakeDrive } from "./fakeCloud";

type Sync = typeof import("../../assets/cloud/sync");
type Uploads = typeof import("../../assets/cloud/uploads");

const ID = "rec-1";
const CONNECTED = {
  vestrolux_drive_token: "at",
  vestrolux_drive_user: { name: "Ada", email: "a@x", photoUrl: null },
};
const RECORD = {
  id: ID,
  createdAt: 1_700_000_000_000,
  durationMs: 4000,
  bytes: 6,
  width: 1280,
  height: 720,
  source: "screen",
  hasAudio: true,
  hasWebcam: true,
  label: "Demo",
};
const bytes = (text: string) => new TextEncoder().encode(text);
const EDITS = {
  sources: [
    { id: ID, kind: "recording" },
    { id: "src-a", kind: "import" },
  ],
  audioClips: [{ id: "audio-1", fileId: "voice-1" }],
  lanes: [{ id: "lane-1", clips: [{ id: "clip-1", sourceId: ID }] }],
};
const HISTORY = { past: [{ audioClips: [{ id: "audio-2" }] }], future: [] };

interface Device {
  cloud: FakeCloud;
  sync: Sync;
  uploads: Uploads;
}

async function device(drive?: FakeDrive, media: Record<string, Uint8Array> = {}, withRecord = true): Promise<Device> {
  removeFakeCore();
  vi.resetModules();
  const cloud = installFakeCloud(
    { ...CONNECTED, ...(withRecord ? { vestrolux_recordings: [RECORD] } : {}) },
    "studio",
    drive,
  );
  cloud.drive.tokens.add("at");
  for (const [name, content] of Object.entries(media)) cloud.media.files.set(name, content);
  return {
    cloud,
    sync: await import("../../assets/cloud/sync"),
    uploads: await import("../../assets/cloud/uploads"),
  };
}

const FIVE = {
  [`${ID}.mp4`]: bytes("screen"),
  [`${ID}.cam.webm`]: bytes("camera!"),
  [`${ID}.telemetry.json`]: bytes('{"moves":[]}'),
  [`${ID}.video-src-a`]: bytes("imported"),
  [`${ID}.audio-voice-1`]: bytes("voice"),
  [`${ID}.audio-audio-2`]: bytes("older take"),
};

async function firstDevice(): Promise<Device> {
  const first = await device(undefined, FIVE);
  first.cloud.edits.set(ID, { edits: EDITS, history: HISTORY });
  return first;
}

const push = (d: Device, force = false) =>
  d.sync.pushProject("google-drive", d.uploads.CLIENTS["google-drive"], ID, force);
const pull = (d: Device, progress?: (p: { done: number; total: number }) => void) =>
  d.sync.pullProject("google-drive", d.uploads.CLIENTS["google-drive"], ID, progress);

afterEach(removeFakeCore);

describe("push", () => {
  it("uploads the edits, every companion the edits or their history name, and the manifest", async () => {
    const first = await firstDevice();
    await expect(push(first)).resolves.toStrictEqual({ status: "pushed", revision: 1 });
    const folder = ["Vestrolux", ".vestrolux", "projects", ID];
    const names = [...first.cloud.drive.files.values()]
      .filter((f) => f.parents[0] === first.cloud.drive.byPath(...folder)?.id)
      .map((f) => f.name)
      .sort();
    expect(names).toStrictEqual([
      "audio-audio-2.media",
      "audio-voice-1.media",
      "import-src-a.media",
      "project.json",
      "recording.media",
      "state.json",
      "telemetry.json",
      "webcam.media",
    ]);
    const manifest: unknown = JSON.parse(
      new TextDecoder().decode(first.cloud.drive.byPath(...folder, "project.json")?.bytes),
    );
    expect(manifest).toMatchObject({ projectId: ID, revision: 1, recording: { label: "Demo", width: 1280 } });
    expect(first.cloud.core.store.get(`vestrolux_project_sync:${ID}`)).toMatchObject({
      sync: { providerId: "google-drive", revision: 1, via: "push" },
    });
  });

  it("after only the edits changed, uploads state.json and the manifest, not the media", async () => {
    const first = await firstDevice();
    await push(first);
    first.cloud.edits.set(ID, { edits: { ...EDITS, zooms: [{ id: "zoom-1" }] }, history: HISTORY });
    first.cloud.core.store.set(`vestrolux_project_change:${ID}`, 1);
    first.cloud.drive.written.length = 0;
    await expect(push(first)).resolves.toStrictEqual({ status: "pushed", revision: 2 });
    expect(first.cloud.drive.written).toStrictEqual(["state.json", "project.json"]);
  });

  it("with nothing changed answers up to date and writes nothing", async () => {
    const first = await firstDevice();
    await push(first);
    first.cloud.drive.written.length = 0;
    await expect(push(first)).resolves.toStrictEqual({ status: "up_to_date", revision: 1 });
    expect(first.cloud.drive.written).toStrictEqual([]);
  });

  it.each([
    ["an id that is a path", "../x", "That is not a project Vestrolux made."],
    ["a recording without edits", ID, "This recording has no edits to sync yet."],
  ])("refuses %s", async (_what, id, text) => {
    const first = await device(undefined, FIVE);
    await expect(first.sync.pushProject("google-drive", first.uploads.CLIENTS["google-drive"], id)).rejects.toThrow(
      text,
    );
  });

  it("fails when the recording's file is missing on this device", async () => {
    const first = await device();
    first.cloud.edits.set(ID, { edits: EDITS, history: HISTORY });
    await expect(push(first)).rejects.toThrow("The recording's file is missing on this device.");
  });
});

describe("two devices", () => {
  it("a pull on another device brings the edits and every companion byte for byte", async () => {
    const first = await firstDevice();
    await push(first);
    const second = await device(first.cloud.drive, {}, false);
    const progress: { done: number; total: number }[] = [];
    await expect(pull(second, (p) => progress.push(p))).resolves.toMatchObject({ revision: 1 });
    for (const [name, content] of Object.entries(FIVE))
      expect(second.cloud.media.files.get(name)).toStrictEqual(content);
    expect(second.cloud.edits.get(ID)).toStrictEqual({ edits: EDITS, history: HISTORY });
    expect(second.cloud.core.store.get("vestrolux_recordings")).toMatchObject([{ id: ID, label: "Demo", bytes: 6 }]);
    expect(second.cloud.core.store.get(`vestrolux_project_sync:${ID}`)).toMatchObject({
      sync: { revision: 1, via: "pull" },
    });
    const total = Object.values(FIVE).reduce((sum, b) => sum + b.length, 0);
    expect(progress.at(-1)).toStrictEqual({ done: total, total });
    // Every file was written uncommitted first; the commits all come after the last piece.
    const modes = second.cloud.media.writes.map((w) => w.split(" ")[0]);
    expect(modes.indexOf("commit")).toBe(modes.lastIndexOf("create") + 1);
  });

  it("the second device's push of the same revision answers conflict and overwrites nothing", async () => {
    const first = await firstDevice();
    await push(first);
    const second = await device(first.cloud.drive, {}, false);
    await pull(second);
    second.cloud.core.store.set(`vestrolux_project_change:${ID}`, 1);
    await push(second);
    // The first device edits revision 1 too, meanwhile.
    const again = await device(first.cloud.drive, FIVE);
    again.cloud.edits.set(ID, { edits: EDITS, history: HISTORY });
    again.cloud.core.store.set(`vestrolux_project_sync:${ID}`, {
      sync: { providerId: "google-drive", revision: 1, at: 1, via: "push" },
      change: 0,
    });
    again.cloud.core.store.set(`vestrolux_project_change:${ID}`, 2);
    again.cloud.drive.written.length = 0;
    const answer = await push(again);
    expect(answer).toMatchObject({ status: "conflict", cloud: { revision: 2 } });
    expect(again.cloud.drive.written).toStrictEqual([]);
    // Keeping this device's version is a push with force.
    await expect(push(again, true)).resolves.toStrictEqual({ status: "pushed", revision: 3 });
  });

  it("a pull cut after two of five companions leaves the local project unchanged", async () => {
    const first = await firstDevice();
    await push(first);
    const older = { [`${ID}.mp4`]: bytes("old screen"), [`${ID}.telemetry.json`]: bytes("{}") };
    const second = await device(first.cloud.drive, older);
    second.cloud.edits.set(ID, { edits: { lanes: [] }, history: { past: [], future: [] } });
    const before = new Map(second.cloud.media.files);
    // The manifest and state.json are read first, then two companions arrive and the third fails.
    second.cloud.drive.failReadsAfter(2 + 2);
    await expect(pull(second)).rejects.toThrow("Google Drive download failed (503)");
    expect(second.cloud.media.files).toStrictEqual(before);
    expect(second.cloud.media.writes.some((w) => w.startsWith("commit"))).toBe(false);
    expect(second.cloud.edits.get(ID)).toStrictEqual({ edits: { lanes: [] }, history: { past: [], future: [] } });
    expect(second.cloud.core.store.get(`vestrolux_project_sync:${ID}`)).toBeUndefined();
  });

  it.each([
    ["a companion whose bytes differ from its digest", "recording.media", "screen".replace("s", "S"), "malformed"],
    ["a companion longer than its size", "telemetry.json", '{"moves":[]}  ', "malformed"],
  ])("%s is refused and nothing is committed", async (_what, name, content) => {
    const first = await firstDevice();
    await push(first);
    const folder = first.cloud.drive.byPath("Vestrolux", ".vestrolux", "projects", ID, name);
    folder!.bytes = bytes(content);
    const second = await device(first.cloud.drive, {}, false);
    await expect(pull(second)).rejects.toThrow("This project's files are damaged, so it was not opened.");
    expect(second.cloud.media.files.size).toBe(0);
    expect(second.cloud.edits.has(ID)).toBe(false);
  });

  it.each([
    ["no project", () => undefined, "This project is not in the cloud any more."],
    [
      "a state.json not yet replaced",
      (drive: FakeDrive) => {
        drive.byPath("Vestrolux", ".vestrolux", "projects", ID, "state.json")!.bytes = bytes('{"edits":{}}');
      },
      "This project's upload is not finished. Try again once it is.",
    ],
    [
      "a manifest from a newer program",
      (drive: FakeDrive) => {
        const file = drive.byPath("Vestrolux", ".vestrolux", "projects", ID, "project.json")!;
        const manifest = JSON.parse(new TextDecoder().decode(file.bytes)) as Record<string, unknown>;
        file.bytes = bytes(JSON.stringify({ ...manifest, schemaVersion: 2 }));
      },
      "Made by a newer Vestrolux — update to open these edits.",
    ],
  ])("a pull of %s fails with its text", async (what, change, text) => {
    const first = await firstDevice();
    if (what !== "no project") await push(first);
    change(first.cloud.drive);
    const second = await device(first.cloud.drive, {}, false);
    await expect(pull(second)).rejects.toThrow(text);
    expect(second.cloud.media.files.size).toBe(0);
  });

  it("a 20 MiB recording arrives as one 8 MiB create, appends of 8 and 4 MiB, then its commit", async () => {
    const big = new Uint8Array(20 * 1024 * 1024).map((_, i) => i & 0xff);
    const first = await device(undefined, { [`${ID}.mp4`]: big });
    first.cloud.edits.set(ID, { edits: { lanes: [] }, history: { past: [], future: [] } });
    await push(first);
    const second = await device(first.cloud.drive, {}, false);
    await pull(second);
    expect(second.cloud.media.writes).toStrictEqual(["create 8388608", "append 8388608", "append 4194304", "commit 0"]);
    // Compared as one buffer: an element-wise comparison of 20 MiB takes minutes.
    expect(Buffer.from(second.cloud.media.files.get(`${ID}.mp4`)!).equals(Buffer.from(big))).toBe(true);
  });

  it("a pull skips companions this device already has", async () => {
    const first = await firstDevice();
    await push(first);
    const second = await device(first.cloud.drive, { [`${ID}.mp4`]: FIVE[`${ID}.mp4`] });
    await pull(second);
    const created = second.cloud.media.writes.filter((w) => w.startsWith("create"));
    expect(created).toHaveLength(Object.keys(FIVE).length - 1);
  });

  it("lists the projects and reads the cloud revision", async () => {
    const first = await firstDevice();
    await push(first);
    const client = first.uploads.CLIENTS["google-drive"];
    await expect(first.sync.listCloudProjects(client)).resolves.toStrictEqual([ID]);
    await expect(first.sync.cloudRevision(client, ID)).resolves.toBe(1);
  });
});
