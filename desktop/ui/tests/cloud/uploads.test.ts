// Uploads, share links, listings and the opening of provider links: the fake Drive for Google Drive,
// scripted answers for Dropbox and OneDrive with seeded tokens.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { removeFakeCore } from "../capture/fakeCore";
import { installFakeCloud, type FakeCloud } from "./fakeCloud";

type Uploads = typeof import("../../assets/cloud/uploads");
type Operations = typeof import("../../assets/cloud/operations");

const CONNECTED = {
  vestrolux_drive_token: "at",
  vestrolux_drive_user: { name: "Ada", email: "a@x", photoUrl: null },
};

let cloud: FakeCloud;
let uploads: Uploads;
let operations: Operations;

async function start(seed: Record<string, unknown> = CONNECTED) {
  vi.resetModules();
  cloud = installFakeCloud(seed);
  cloud.drive.tokens.add("at");
  uploads = await import("../../assets/cloud/uploads");
  operations = await import("../../assets/cloud/operations");
}
afterEach(removeFakeCore);

const video = () => new Blob([new Uint8Array([1, 2, 3, 4])], { type: "video/mp4" });

describe("Google Drive uploads", () => {
  beforeEach(() => start());

  it("an export goes into Vestrolux/Videos with a link anyone can view, and is recorded", async () => {
    const result = await uploads.upload("google-drive", video(), "demo.mp4", "viewer", null, "rec-1");
    const file = cloud.drive.byPath("Vestrolux", "Videos", "demo.mp4");
    expect(file?.bytes).toStrictEqual(new Uint8Array([1, 2, 3, 4]));
    expect(cloud.drive.permissions).toStrictEqual([{ fileId: file?.id, body: { role: "reader", type: "anyone" } }]);
    expect(result.shareableUrl).toBe(`https://drive.google.com/file/d/${file?.id}/view?usp=sharing`);
    const stored = Object.fromEntries(cloud.core.store);
    expect(stored.vestrolux_drive_last_upload).toStrictEqual(result);
    expect((stored.vestrolux_drive_synced_map as Record<string, unknown>)["rec-1"]).toMatchObject({
      id: "rec-1",
      driveFileId: file?.id,
      category: "videos",
    });
    expect(stored.vestrolux_drive_videos_folder_id).toBe(cloud.drive.byPath("Vestrolux", "Videos")?.id);
  });

  it.each([
    ["none", null, 0],
    ["editor", "writer", 1],
  ] as const)("link type %s", async (linkType, role, requests) => {
    const result = await uploads.upload("google-drive", video(), "demo.mp4", linkType);
    expect(cloud.sent.filter((r) => r.url.pathname.endsWith("/permissions"))).toHaveLength(requests);
    expect(result.shareableUrl === null).toBe(role === null);
    if (role) expect(cloud.drive.permissions[0].body).toMatchObject({ role, type: "anyone" });
  });

  it("a file named clip.gif goes into the videos folder", async () => {
    await uploads.upload("google-drive", new Blob(["GIF89a"], { type: "image/gif" }), "clip.gif", "none");
    expect(cloud.drive.byPath("Vestrolux", "Videos", "clip.gif")).toBeDefined();
  });

  it("a second upload reuses the stored folders without searching again", async () => {
    await uploads.upload("google-drive", video(), "a.mp4", "none");
    const before = cloud.sent.length;
    await uploads.upload("google-drive", video(), "b.mp4", "none");
    const searches = cloud.sent.slice(before).filter((r) => r.url.searchParams.has("q"));
    expect(searches).toHaveLength(0);
    expect(cloud.drive.byPath("Vestrolux", "Videos", "b.mp4")).toBeDefined();
  });

  it("concurrent uploads make one product folder", async () => {
    await Promise.all([
      uploads.upload("google-drive", video(), "a.mp4", "none"),
      uploads.upload("google-drive", video(), "b.png", "none"),
    ]);
    const products = [...cloud.drive.files.values()].filter((f) => f.name === "Vestrolux");
    expect(products).toHaveLength(1);
  });

  it("a link that cannot be made leaves the upload standing", async () => {
    cloud.route((r) => (r.url.pathname.endsWith("/permissions") ? new Response("no", { status: 403 }) : undefined));
    const result = await uploads.upload("google-drive", video(), "demo.mp4", "viewer");
    expect(result.shareableUrl).toBeNull();
    expect(cloud.drive.byPath("Vestrolux", "Videos", "demo.mp4")).toBeDefined();
  });

  it("a session that expires at the link is passed on after the upload is recorded", async () => {
    cloud.route((r) => (r.url.pathname.endsWith("/permissions") ? new Response("", { status: 401 }) : undefined));
    await expect(uploads.upload("google-drive", video(), "demo.mp4", "viewer")).rejects.toThrow(
      "Google Drive session expired. Reconnect Google Drive to keep syncing.",
    );
    expect(cloud.core.store.get("vestrolux_drive_last_upload")).toMatchObject({ fileName: "demo.mp4" });
  });

  it("an upload refused by Drive carries the answer", async () => {
    cloud.route((r) => (r.url.pathname.startsWith("/upload/") ? new Response("quota", { status: 403 }) : undefined));
    await expect(uploads.upload("google-drive", video(), "demo.mp4", "none")).rejects.toThrow(
      "Google Drive upload failed (403): quota",
    );
  });

  it("lists both folders and keeps the listing", async () => {
    await uploads.upload("google-drive", video(), "demo.mp4", "none");
    await uploads.upload("google-drive", new Blob(["png"], { type: "image/png" }), "shot.png", "none");
    const listing = await uploads.listFiles("google-drive");
    expect([listing.photos.map((f) => f.name), listing.videos.map((f) => f.name), listing.totalCount]).toStrictEqual([
      ["shot.png"],
      ["demo.mp4"],
      2,
    ]);
    expect(cloud.core.store.get("vestrolux_drive_synced_items")).toMatchObject({ totalCount: 2 });
  });
});

describe("auto-upload", () => {
  it("posts a notice for a failed drive and carries on", async () => {
    await start({ ...CONNECTED, vestrolux_dropbox_token: "dt", vestrolux_dropbox_user: { name: "D", email: "d" } });
    cloud.route((r) => (r.url.host.endsWith("dropboxapi.com") ? new Response("down", { status: 500 }) : undefined));
    const result = await uploads.autoUpload(video(), "demo.mp4");
    expect(result.google?.fileName).toBe("demo.mp4");
    expect(result.primaryShareableUrl).toBe(result.google?.shareableUrl);
    expect(result.dropbox).toBeNull();
    const [notice] = cloud.core.called("notify_post");
    expect(notice.args.args).toStrictEqual({
      tone: "failed",
      title: "Couldn't upload to Dropbox",
      body: "Dropbox upload failed (500): down",
      target: "settings:cloud",
    });
  });

  it("skips drives with auto-upload off unless forced", async () => {
    await start({ ...CONNECTED, vestrolux_drive_auto_upload: false });
    expect((await uploads.autoUpload(video(), "demo.mp4")).google).toBeNull();
    expect((await uploads.autoUpload(video(), "demo.mp4", null, null, true)).google).not.toBeNull();
  });
});

describe("links from providers", () => {
  beforeEach(() => start());

  it.each([
    ["google-drive", "https://drive.google.com/file/d/x/view", "opened", "opener:open_url"],
    ["google-drive", "https://evil.example/drive.google.com", "copied", "clipboard:write_text"],
    ["dropbox", "http://www.dropbox.com/s/x", "copied", "clipboard:write_text"],
    ["onedrive", "https://1drv.ms/v/s!x", "opened", "opener:open_url"],
  ] as const)("%s %s is %s", async (p, url, outcome, op) => {
    await expect(uploads.openProviderLink(p, url)).resolves.toBe(outcome);
    expect(cloud.core.shellOps()).toStrictEqual([op]);
  });
});

describe("Dropbox and OneDrive clients with seeded tokens", () => {
  it("Dropbox uploads into /Videos with its argument header, then makes a public link", async () => {
    await start({ vestrolux_dropbox_token: "dt", vestrolux_dropbox_user: { name: "D", email: "d" } });
    cloud.route((r) => {
      if (r.url.pathname === "/2/files/create_folder_v2") return new Response("{}", { status: 409 });
      if (r.url.pathname === "/2/files/upload")
        return Response.json({ id: "id:1", name: "démo.mp4", path_display: "/Videos/démo.mp4" });
      if (r.url.pathname === "/2/sharing/create_shared_link_with_settings") return new Response("{}", { status: 409 });
      if (r.url.pathname === "/2/sharing/list_shared_links")
        return Response.json({ links: [{ url: "https://www.dropbox.com/s/1/demo.mp4" }] });
      return undefined;
    });
    const result = await uploads.upload("dropbox", video(), "démo.mp4", "viewer");
    const upload = cloud.sent.find((r) => r.url.pathname === "/2/files/upload");
    expect(upload?.url.host).toBe("content.dropboxapi.com");
    expect(upload?.headers.get("dropbox-api-arg")).toBe(
      '{"path":"/Videos/d\\u00e9mo.mp4","mode":"add","autorename":true,"mute":false}',
    );
    expect(upload?.headers.get("authorization")).toBe("Bearer dt");
    expect(result.shareableUrl).toBe("https://www.dropbox.com/s/1/demo.mp4");
  });

  it("Dropbox lists its folders and the older ones, each file once", async () => {
    await start({ vestrolux_dropbox_token: "dt", vestrolux_dropbox_user: { name: "D", email: "d" } });
    const entry = (id: string, name: string) => ({ ".tag": "file", id, name, size: 3 });
    cloud.route((r) => {
      if (r.url.pathname === "/2/files/list_folder") {
        const path = (JSON.parse(r.text()) as { path: string }).path;
        if (path === "/Videos") return Response.json({ entries: [entry("1", "a.mp4")], cursor: "c", has_more: true });
        if (path === "/Vestrolux/Videos") return Response.json({ entries: [entry("1", "a.mp4"), entry("2", "b.mp4")] });
        return new Response("{}", { status: 409 });
      }
      if (r.url.pathname === "/2/files/list_folder/continue") return Response.json({ entries: [entry("3", "c.mp4")] });
      return undefined;
    });
    const listing = await uploads.listFiles("dropbox");
    expect(listing.videos.map((f) => f.name)).toStrictEqual(["a.mp4", "c.mp4", "b.mp4"]);
    expect(listing.photos).toStrictEqual([]);
  });

  it("OneDrive puts by path and makes an anonymous link, falling back to the item's address", async () => {
    await start({ vestrolux_onedrive_token: "ot", vestrolux_onedrive_user: { name: "O", email: "o" } });
    cloud.route((r) => {
      if (r.method === "POST" && r.url.pathname.endsWith("/children")) return new Response("{}", { status: 409 });
      if (r.method === "PUT")
        return Response.json({ id: "item-1", name: "demo.mp4", webUrl: "https://onedrive.live.com/x" });
      if (r.url.pathname.endsWith("/createLink")) return new Response("", { status: 500 });
      return undefined;
    });
    const result = await uploads.upload("onedrive", video(), "demo.mp4", "editor");
    const put = cloud.sent.find((r) => r.method === "PUT");
    expect(put?.url.href).toBe("https://graph.microsoft.com/v1.0/me/drive/root:/Vestrolux/Videos/demo.mp4:/content");
    const link = cloud.sent.find((r) => r.url.pathname.endsWith("/createLink"));
    expect(JSON.parse(link?.text() ?? "")).toStrictEqual({ type: "edit", scope: "anonymous" });
    expect(result.shareableUrl).toBe("https://onedrive.live.com/x");
  });

  it("OneDrive follows next links on Graph only", async () => {
    await start({ vestrolux_onedrive_token: "ot", vestrolux_onedrive_user: { name: "O", email: "o" } });
    const item = (name: string) => ({ id: name, name, file: { mimeType: "video/mp4" }, size: 1 });
    cloud.route((r) => {
      if (r.url.pathname.endsWith("Videos:/children") && !r.url.searchParams.has("page"))
        return Response.json({
          value: [item("a.mp4")],
          "@odata.nextLink": "https://graph.microsoft.com/v1.0/me/drive/root:/Vestrolux/Videos:/children?page=2",
        });
      if (r.url.searchParams.get("page") === "2")
        return Response.json({ value: [item("b.mp4")], "@odata.nextLink": "https://evil.example/steal" });
      if (r.url.pathname.endsWith("Photos:/children")) return new Response("", { status: 404 });
      return undefined;
    });
    const listing = await uploads.listFiles("onedrive");
    expect(listing.videos.map((f) => f.name)).toStrictEqual(["a.mp4", "b.mp4"]);
    expect(cloud.sent.some((r) => r.url.host === "evil.example")).toBe(false);
  });
});

describe("cloud operations over the bus", () => {
  beforeEach(() => start());

  it("an unknown operation keeps its text", async () => {
    await expect(operations.runCloudOperation("teleport", "google-drive", {})).rejects.toThrow(
      "Unknown cloud operation: teleport",
    );
  });

  it("a missing library item is named", async () => {
    await expect(
      operations.runCloudOperation("upload_item", "google-drive", { payload: { itemId: "nope" } }),
    ).rejects.toThrow("Item not found in library: nope");
  });

  it("uploading without a connection names the drive", async () => {
    await expect(uploads.upload("onedrive", video(), "a.mp4", "none")).rejects.toThrow("OneDrive is not connected.");
  });
});
