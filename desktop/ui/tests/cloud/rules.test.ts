// The pure rules of the cloud module: provider table, links that may be opened, names that may become
// local files, the manifest and edits readers, digests, and sync positions.
import { describe, expect, it } from "vitest";

import { Sha256, sha256Hex } from "../../assets/cloud/digest";
import {
  ProjectRefusal,
  REFUSAL_TEXTS,
  localFileName,
  readManifest,
  readState,
  type Refusal,
} from "../../assets/cloud/manifest";
import {
  PROVIDERS,
  accountOwnKeys,
  isCloudName,
  isOwnLink,
  keys,
  notConfiguredText,
  type ProviderId,
} from "../../assets/cloud/providers";
import { POSITION_LABELS, positionDirection, projectPosition, type LocalStatus } from "../../assets/cloud/sync";
import { categoryOf, contentBlob } from "../../assets/cloud/uploads";

const DIGEST = "a".repeat(64);

export function manifestOf(change: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    format: "vestrolux-project",
    schemaVersion: 1,
    projectId: "rec-1",
    revision: 3,
    updatedAt: 1_700_000_000_000,
    deviceId: "device-1",
    deviceLabel: "Desk",
    recording: {
      label: "Demo",
      createdAt: 1_700_000_000_000,
      durationMs: 5000,
      width: 1920,
      height: 1080,
      source: "screen",
      hasAudio: true,
      hasWebcam: false,
    },
    companions: [{ role: "recording", bytes: 10, sha256: DIGEST, mimeType: "video/mp4" }],
    state: { bytes: 20, sha256: DIGEST },
    ...change,
  };
}

const readAs = (value: unknown, folder = "rec-1") => readManifest(JSON.stringify(value), folder);

function refusalOf(run: () => unknown): Refusal | "none" {
  try {
    run();
    return "none";
  } catch (error) {
    if (error instanceof ProjectRefusal) return error.refusal;
    throw error;
  }
}

describe("provider table", () => {
  it("lists the drives in order with their store stems", () => {
    expect(PROVIDERS.map((p) => [p.id, p.label, p.stem])).toStrictEqual([
      ["google-drive", "Google Drive", "drive"],
      ["dropbox", "Dropbox", "dropbox"],
      ["onedrive", "OneDrive", "onedrive"],
    ]);
    expect(keys("google-drive").refreshToken).toBe("vestrolux_drive_refresh_token");
    expect(accountOwnKeys("google-drive")).toContain("vestrolux_drive_videos_folder_id");
    expect(accountOwnKeys("dropbox")).not.toContain("vestrolux_drive_folder_id");
  });

  it.each<[ProviderId, string]>([
    [
      "google-drive",
      "Google Drive is not configured. VESTROLUX_GOOGLE_DRIVE_CLIENT_ID is missing from environment variables.",
    ],
    ["dropbox", "Dropbox is not configured. VESTROLUX_DROPBOX_CLIENT_ID is missing from environment variables."],
    ["onedrive", "OneDrive is not configured. VESTROLUX_ONEDRIVE_CLIENT_ID is missing from environment variables."],
  ])("%s without a client says %s", (p, text) => {
    expect(notConfiguredText(p)).toBe(text);
  });
});

describe("links from provider answers", () => {
  it.each<[ProviderId, string, boolean]>([
    ["google-drive", "https://drive.google.com/file/d/x/view?usp=sharing", true],
    ["google-drive", "https://docs.google.com/document/d/x", true],
    ["google-drive", "http://drive.google.com/file/d/x", false],
    ["google-drive", "https://drive.google.com.evil.example/x", false],
    ["google-drive", "https://user@drive.google.com/x", false],
    ["google-drive", "https://drive.google.com:8443/x", false],
    ["google-drive", "javascript:alert(1)", false],
    ["google-drive", "file:///etc/passwd", false],
    ["google-drive", "https://www.dropbox.com/s/x", false],
    ["dropbox", "https://www.dropbox.com/s/abc/clip.mp4?dl=0", true],
    ["dropbox", "https://dropbox.com/s/abc", false],
    ["onedrive", "https://onedrive.live.com/redir?resid=1", true],
    ["onedrive", "https://1drv.ms/v/s!abc", true],
    ["onedrive", "https://contoso-my.sharepoint.com/:v:/g/x", true],
    ["onedrive", "https://sharepoint.com/x", false],
    ["onedrive", "https://evil.com/.sharepoint.com", false],
    ["onedrive", "not a url", false],
  ])("%s: %s may be opened: %s", (p, url, allowed) => {
    expect(isOwnLink(p, url)).toBe(allowed);
  });
});

describe("cloud names", () => {
  it.each([
    ["rec-1", true],
    ["A_b-9", true],
    ["x".repeat(100), true],
    ["x".repeat(101), false],
    ["", false],
    ["../x", false],
    ["a/b", false],
    ["a.b", false],
    ["a b", false],
    ["é", false],
    [7, false],
  ])("%s is a cloud name: %s", (name, ok) => {
    expect(isCloudName(name)).toBe(ok);
  });

  it.each([
    [{ role: "recording", mimeType: "video/mp4" }, "rec-1.mp4"],
    [{ role: "recording", mimeType: "video/webm;codecs=vp9" }, "rec-1.webm"],
    [{ role: "webcam", mimeType: "video/webm" }, "rec-1.cam.webm"],
    [{ role: "webcam", mimeType: "video/mp4" }, "rec-1.cam.mp4"],
    [{ role: "telemetry", mimeType: "application/json" }, "rec-1.telemetry.json"],
    [{ role: "import", ref: "src-1", mimeType: "video/mp4" }, "rec-1.video-src-1"],
    [{ role: "audio", ref: "audio-2", mimeType: "audio/mp4" }, "rec-1.audio-audio-2"],
    [{ role: "overlay", ref: "img", mimeType: "image/png" }, "rec-1.image-img"],
  ] as const)("%o is stored locally as %s", (companion, name) => {
    expect(localFileName("rec-1", companion)).toBe(name);
  });

  it.each([
    ["../x", "rec-1"],
    ["a/b", "rec-1"],
    ["ok", "../rec"],
  ])("a ref %s of project %s never becomes a local name", (ref, id) => {
    expect(refusalOf(() => localFileName(id, { role: "audio", ref, mimeType: "audio/mp4" }))).toBe("malformed");
  });
});

describe("manifest reader", () => {
  const companion = (change: Record<string, unknown>) =>
    manifestOf({
      companions: [{ role: "recording", bytes: 10, sha256: DIGEST, mimeType: "video/mp4" }, change],
    });

  it("reads a well-formed manifest", () => {
    const manifest = readAs(manifestOf());
    expect(manifest.revision).toBe(3);
    expect(manifest.companions).toHaveLength(1);
  });

  it.each<[string, () => unknown, Refusal]>([
    ["over 512 KiB", () => readManifest(" ".repeat(524_289), "rec-1"), "too_large"],
    ["not JSON", () => readManifest("{", "rec-1"), "not_a_project"],
    ["another format", () => readAs(manifestOf({ format: "other" })), "not_a_project"],
    ["a list", () => readAs([]), "not_a_project"],
    ["schema version 2", () => readAs(manifestOf({ schemaVersion: 2 })), "newer_version"],
    ["schema version 0", () => readAs(manifestOf({ schemaVersion: 0 })), "malformed"],
    ["another folder's id", () => readAs(manifestOf(), "rec-2"), "malformed"],
    ["a path as id", () => readAs(manifestOf({ projectId: "../rec-1" }), "../rec-1"), "malformed"],
    ["revision 0", () => readAs(manifestOf({ revision: 0 })), "malformed"],
    ["a fractional revision", () => readAs(manifestOf({ revision: 1.5 })), "malformed"],
    ["a long device label", () => readAs(manifestOf({ deviceLabel: "x".repeat(81) })), "malformed"],
    ["no recording companion", () => readAs(manifestOf({ companions: [] })), "malformed"],
    [
      "two recordings",
      () => readAs(companion({ role: "recording", bytes: 1, sha256: null, mimeType: "video/mp4" })),
      "malformed",
    ],
    [
      "an unknown role",
      () => readAs(companion({ role: "script", bytes: 1, sha256: null, mimeType: "text/x" })),
      "malformed",
    ],
    [
      "ref ../x",
      () => readAs(companion({ role: "audio", ref: "../x", bytes: 1, sha256: null, mimeType: "audio/mp4" })),
      "malformed",
    ],
    [
      "ref a/b",
      () => readAs(companion({ role: "import", ref: "a/b", bytes: 1, sha256: null, mimeType: "video/mp4" })),
      "malformed",
    ],
    [
      "a ref on the webcam",
      () => readAs(companion({ role: "webcam", ref: "x", bytes: 1, sha256: null, mimeType: "video/mp4" })),
      "malformed",
    ],
    [
      "an import without ref",
      () => readAs(companion({ role: "import", bytes: 1, sha256: null, mimeType: "video/mp4" })),
      "malformed",
    ],
    [
      "an upper-case digest",
      () => readAs(companion({ role: "telemetry", bytes: 1, sha256: "A".repeat(64), mimeType: "application/json" })),
      "malformed",
    ],
    [
      "telemetry over 48 MiB",
      () => readAs(companion({ role: "telemetry", bytes: 50_331_649, sha256: null, mimeType: "application/json" })),
      "malformed",
    ],
    [
      "overlay over 64 MiB",
      () => readAs(companion({ role: "overlay", ref: "i", bytes: 67_108_865, sha256: null, mimeType: "image/png" })),
      "malformed",
    ],
    [
      "a bad mime type",
      () => readAs(companion({ role: "telemetry", bytes: 1, sha256: null, mimeType: "json" })),
      "malformed",
    ],
    ["a state over 48 MiB", () => readAs(manifestOf({ state: { bytes: 50_331_649, sha256: DIGEST } })), "malformed"],
    [
      "a remote thumbnail",
      () => readAs(manifestOf({ recording: { ...(manifestOf().recording as object), thumbnail: "https://x/y.png" } })),
      "malformed",
    ],
    [
      "an unknown source",
      () => readAs(manifestOf({ recording: { ...(manifestOf().recording as object), source: "phone" } })),
      "malformed",
    ],
  ])("refuses %s as %s", (_what, run, refusal) => {
    expect(refusalOf(run)).toBe(refusal);
  });

  it("allows the same role twice with other refs, but not one role:ref twice", () => {
    const audio = (ref: string) => ({ role: "audio", ref, bytes: 1, sha256: null, mimeType: "audio/mp4" });
    const base = manifestOf().companions as unknown[];
    expect(readAs(manifestOf({ companions: [...base, audio("a"), audio("b")] })).companions).toHaveLength(3);
    expect(refusalOf(() => readAs(manifestOf({ companions: [...base, audio("a"), audio("a")] })))).toBe("malformed");
  });

  it("has one text per refusal", () => {
    expect(REFUSAL_TEXTS).toStrictEqual({
      too_large: "This project is larger than Vestrolux will read.",
      not_a_project: "This is not a Vestrolux project.",
      newer_version: "Made by a newer Vestrolux — update to open these edits.",
      malformed: "This project's files are damaged, so it was not opened.",
    });
  });
});

describe("edits reader", () => {
  const state = (edits: Record<string, unknown>, past: unknown[] = [], future: unknown[] = []) =>
    JSON.stringify({ edits, history: { past, future } });
  let nested: Record<string, unknown> = { leaf: 1 };
  for (let i = 0; i < 12; i++) nested = { inner: nested };

  it.each<[string, string, Refusal | "none"]>([
    ["plain edits", state({ lanes: [{ id: "lane-1", clips: [] }] }), "none"],
    ["an image data URL in a stage", state({ stage: { backdrop: "data:image/png;base64,AAAA" } }), "none"],
    ["a window title with a scheme", state({ stage: { windowTitle: "https://example.com" } }), "none"],
    ["a CSS url( in a style", state({ style: { background: "url(https://x/y.png)" } }), "malformed"],
    ["a web address in a stage", state({ stage: { backdrop: "https://x/y.png" } }), "malformed"],
    ["a web address as imageId", state({ stage: { imageId: "//x/y.png" } }), "malformed"],
    ["a path as a clip id", state({ lanes: [{ id: "../x", clips: [] }] }), "malformed"],
    ["201 lanes", state({ lanes: Array.from({ length: 201 }, () => ({})) }), "malformed"],
    ["1001 sources", state({ sources: Array.from({ length: 1001 }, () => ({})) }), "malformed"],
    [
      "201 undo steps",
      state(
        {},
        Array.from({ length: 201 }, () => ({})),
      ),
      "malformed",
    ],
    [
      "201 redo steps",
      state(
        {},
        [],
        Array.from({ length: 201 }, () => ({})),
      ),
      "malformed",
    ],
    ["a damaged undo step", state({}, [{ style: { x: "url(a)" } }]), "malformed"],
    ["nesting past 12 levels", state(nested), "malformed"],
    ["not JSON", "{", "malformed"],
    ["no history", JSON.stringify({ edits: {} }), "malformed"],
  ])("%s: %s", (_what, text, refusal) => {
    expect(refusalOf(() => readState(text))).toBe(refusal);
  });

  it("refuses a state over 48 MiB as too large", () => {
    expect(refusalOf(() => readState(new Uint8Array(50_331_649)))).toBe("too_large");
  });
});

describe("digests", () => {
  it.each([0, 1, 55, 56, 63, 64, 65, 1000, 70_000])("streamed SHA-256 of %i bytes equals WebCrypto's", async (size) => {
    const bytes = new Uint8Array(size).map((_, i) => (i * 31 + 7) & 0xff);
    const hash = new Sha256();
    // Pieces of awkward sizes cross the 64-byte blocks at every offset.
    for (let at = 0; at < size; at += 37) hash.update(bytes.subarray(at, at + 37));
    expect(hash.hex()).toBe(await sha256Hex(bytes));
  });

  it("gives the known digest of abc", () => {
    expect(new Sha256().update(new TextEncoder().encode("abc")).hex()).toBe(
      "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
    );
  });
});

describe("sync positions", () => {
  const status = (sync: LocalStatus["sync"], dirty: boolean): LocalStatus => ({ sync, dirty, change: 0 });
  const at = (providerId: ProviderId, revision: number) => ({ providerId, revision, at: 1, via: "push" as const });

  it.each<[string, number | null, LocalStatus | null, string, string, "up" | "down" | null]>([
    ["no local record", 3, null, "cloud_only", "In the cloud", "down"],
    ["no cloud manifest", null, status(null, true), "not_uploaded", "Not synced", "up"],
    ["same revision, clean", 3, status(at("google-drive", 3), false), "in_step", "Synced", null],
    ["same revision, edited", 3, status(at("google-drive", 3), true), "local_changes", "Changed here", "up"],
    ["cloud ahead, clean", 4, status(at("google-drive", 3), false), "cloud_newer", "Newer in cloud", "down"],
    ["cloud ahead, edited", 4, status(at("google-drive", 3), true), "conflict", "Changed on both", null],
    ["never synced here", 1, status(null, false), "conflict", "Changed on both", null],
    ["synced with another drive", 3, status(at("dropbox", 3), false), "conflict", "Changed on both", null],
  ])("%s", (_what, cloud, local, position, label, direction) => {
    const found = projectPosition("google-drive", cloud, local);
    expect([found, POSITION_LABELS[found], positionDirection(found)]).toStrictEqual([position, label, direction]);
  });
});

describe("upload content and category", () => {
  it.each([
    ["clip.gif", "image/gif", null, "videos"],
    ["clip.MP4", "", null, "videos"],
    ["clip.webm", "", null, "videos"],
    ["shot.png", "image/png", null, "photos"],
    ["capture", "video/mp4", null, "videos"],
    ["shot.png", "image/png", "videos", "videos"],
  ] as const)("%s (%s, asked %s) goes to %s", (name, type, asked, category) => {
    expect(categoryOf(name, type, asked)).toBe(category);
  });

  it.each([
    ["data:image/jpeg;base64,/9j/", "image/jpeg", 3],
    ["data:;base64,iVBO", "image/png", 3],
    ["hello", "text/plain", 5],
  ])("%s becomes a %s blob", async (content, type, size) => {
    const blob = contentBlob(content);
    expect([blob.type, blob.size]).toStrictEqual([type, size]);
    await expect(blob.arrayBuffer()).resolves.toBeInstanceOf(ArrayBuffer);
  });
});
