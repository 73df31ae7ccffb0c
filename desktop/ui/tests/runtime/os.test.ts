import { afterEach, beforeEach, describe, expect, it } from "vitest";

import * as os from "../../assets/runtime/os";
import {
  failureAnswer,
  installFakeShell,
  rawAnswer,
  refusalAnswer,
  removeFakeShell,
  type FakeShell,
} from "./fakeShell";

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell();
});
afterEach(removeFakeShell);

type JsonCase = [string, () => Promise<unknown>, string, Record<string, unknown>];

// Each method sends exactly its command and argument keys; `|null` arguments default to null.
const jsonCases: JsonCase[] = [
  ["store.get", () => os.store.get(["a"]), "store_get", { keys: ["a"] }],
  ["store.get all", () => os.store.get(null), "store_get", { keys: null }],
  ["store.remove", () => os.store.remove(["a"]), "store_remove", { keys: ["a"] }],
  ["store.clear", () => os.store.clear(), "store_clear", {}],
  ["store.bytesInUse", () => os.store.bytesInUse(null), "store_bytes_in_use", { keys: null }],
  ["ai.status", () => os.ai.status(), "ai_status", {}],
  ["ai.setEnabled", () => os.ai.setEnabled(true), "ai_set_enabled", { enabled: true }],
  ["ai.setPreviews", () => os.ai.setPreviews(false), "ai_set_previews", { enabled: false }],
  ["ai.disconnectClient", () => os.ai.disconnectClient("c1"), "ai_disconnect_client", { id: "c1" }],
  ["ai.forgetClient", () => os.ai.forgetClient("c1"), "ai_forget_client", { id: "c1" }],
  ["ai.nextJob", () => os.ai.nextJob(), "ai_next_job", {}],
  ["ai.authorize", () => os.ai.authorize("j"), "ai_job_authorize", { id: "j" }],
  [
    "ai.confirmTrash",
    () => os.ai.confirmTrash("j", "n", "recording", true),
    "ai_confirm_trash",
    { id: "j", name: "n", kind: "recording", pinned: true },
  ],
  ["ai.captureBusy", () => os.ai.captureBusy("screenshot"), "ai_capture_busy", { kind: "screenshot" }],
  ["ai.progress", () => os.ai.progress("j", "half"), "ai_job_progress", { id: "j", text: "half" }],
  [
    "ai.saveCopy default",
    () => os.ai.saveCopy("j", "a.mp4", "A.mp4"),
    "ai_save_copy",
    { id: "j", name: "a.mp4", fileName: "A.mp4", exported: false },
  ],
  ["ai.recordingOwner default", () => os.ai.recordingOwner("j"), "ai_recording_owner", { id: "j", camera: false }],
  ["ai.recordingOwner null", () => os.ai.recordingOwner(null, true), "ai_recording_owner", { id: null, camera: true }],
  ["nativeEdits.get", () => os.nativeEdits.get("video", ["a"]), "edits_get", { kind: "video", ids: ["a"] }],
  ["nativeEdits.remove", () => os.nativeEdits.remove("video", ["a"]), "edits_delete", { kind: "video", ids: ["a"] }],
  ["nativeEdits.ids", () => os.nativeEdits.ids("picture"), "edits_ids", { kind: "picture" }],
  ["nativeAnalytics.take", () => os.nativeAnalytics.take(25), "analytics_take", { max: 25 }],
  ["media.folderContents", () => os.media.folderContents("/p"), "media_folder_contents", { path: "/p" }],
  ["media.moveFolder", () => os.media.moveFolder("/old"), "media_folder_move", { from: "/old" }],
  ["media.cancelMove", () => os.media.cancelMove(), "media_folder_move_cancel", {}],
  ["media.forgetPreviousFolder", () => os.media.forgetPreviousFolder(), "media_folder_forget_previous", {}],
  ["media.useFolder", () => os.media.useFolder("/new"), "media_folder_use", { path: "/new" }],
  ["media.copy", () => os.media.copy("a", "b"), "media_copy", { from: "a", to: "b" }],
  ["media.delete", () => os.media.delete(["a"]), "media_delete", { names: ["a"] }],
  ["media.trash", () => os.media.trash(["a"]), "media_trash", { names: ["a"] }],
  ["media.hasAudio", () => os.media.hasAudio("a"), "media_has_audio", { name: "a" }],
  ["capture.targets", () => os.capture.targets(true), "capture_targets", { includeOwnWindows: true }],
  [
    "capture.info",
    () => os.capture.info("window", 7, false),
    "capture_target_info",
    { kind: "window", id: 7, includeOwnWindows: false },
  ],
  ["capture.micMeter.start default", () => os.capture.micMeter.start(), "mic_meter_start", { deviceId: null }],
  ["capture.micInputVolume default", () => os.capture.micInputVolume(), "mic_input_volume", { deviceId: null }],
  [
    "capture.setMicInputVolume",
    () => os.capture.setMicInputVolume(0.5),
    "mic_input_volume_set",
    { deviceId: null, volume: 0.5 },
  ],
  [
    "capture.screenshot",
    () => os.capture.screenshot({ kind: "display" }, "x.png"),
    "capture_screenshot",
    { target: { kind: "display" }, name: "x.png" },
  ],
  [
    "capture.screenshotSpan no own windows",
    () => os.capture.screenshotSpan({ area: { x: 0, y: 0, width: 1, height: 1 } }, null),
    "capture_screenshot_span",
    { area: { x: 0, y: 0, width: 1, height: 1 }, includeOwnWindows: false, name: null },
  ],
  [
    "capture.preview",
    () => os.capture.preview({ kind: "display" }, 320),
    "capture_preview",
    { target: { kind: "display" }, maxEdge: 320 },
  ],
  ["capture.start", () => os.capture.start({ fps: 30 }), "recording_start", { request: { fps: 30 } }],
  ["capture.requestStop", () => os.capture.requestStop(), "recording_request_stop", {}],
  [
    "scrollCapture.start",
    () => os.scrollCapture.start({ kind: "window" }, 20000),
    "scroll_start",
    { target: { kind: "window" }, maxHeight: 20000 },
  ],
  ["scrollCapture.finish", () => os.scrollCapture.finish("s.png"), "scroll_stop", { name: "s.png" }],
  ["scrollCapture.cancel", () => os.scrollCapture.cancel(), "scroll_stop", { name: null }],
  ["scrollCapture.preview", () => os.scrollCapture.preview(3), "scroll_preview", { from: 3 }],
  ["scrollCapture.auto default", () => os.scrollCapture.auto(true), "scroll_auto", { on: true, area: null }],
  ["ink.stroke", () => os.ink.stroke({ p: 1 }), "ink_stroke", { stroke: { p: 1 } }],
  ["permissions.request", () => os.permissions.request("camera"), "permissions_request", { kind: "camera" }],
  ["permissions.relaunch", () => os.permissions.relaunch(), "app_relaunch", {}],
  [
    "permissions.openSettings",
    () => os.permissions.openSettings("screen"),
    "permissions_open_settings",
    { pane: "screen" },
  ],
  [
    "permissions.requestAccessibility",
    () => os.permissions.requestAccessibility(),
    "permissions_request_accessibility",
    {},
  ],
  [
    "windows.open",
    () => os.windows.open("scrollPreview", "a=1"),
    "window_open",
    { kind: "scrollPreview", query: "a=1" },
  ],
  ["windows.open without query", () => os.windows.open("home"), "window_open", { kind: "home", query: "" }],
  ["windows.isOpen", () => os.windows.isOpen("studio"), "window_is_open", { kind: "studio" }],
  ["teleprompter.isOpen", () => os.teleprompter.isOpen(), "window_is_open", { kind: "teleprompter" }],
  ["updates.fit", () => os.updates.fit(400, 300), "update_fit", { width: 400, height: 300 }],
  ["bubble.settingUp", () => os.bubble.settingUp(true), "bubble_setting_up", { open: true }],
  ["outline.watchStart", () => os.outline.watchStart(42), "outline_watch_start", { targetId: 42 }],
  [
    "picker.open",
    () => os.picker.open([1], "window", 1, false),
    "picker_open",
    { displays: [1], captureKind: "window", focusDisplayId: 1, includeOwnWindows: false },
  ],
  ["picker.cursorLocation", () => os.picker.cursorLocation(), "cursor_location", {}],
  [
    "picker.hitTest",
    () => os.picker.hitTest({ x: 1, y: 2 }, true),
    "window_picker_hit_test",
    { point: { x: 1, y: 2 }, includeOwnWindows: true },
  ],
  [
    "region.open",
    () => os.region.open([1], "screenshot", 1, false),
    "region_open",
    { displays: [1], flow: "screenshot", focusDisplayId: 1, blind: false },
  ],
  ["region.closeAll default", () => os.region.closeAll(), "region_close_all", { except: null }],
  ["exportFolder.use", () => os.exportFolder.use("/e"), "export_folder_use", { path: "/e" }],
  [
    "downloads.saveMedia",
    () => os.downloads.saveMedia("a.mp4", "A.mp4", "recording"),
    "media_export",
    { name: "a.mp4", fileName: "A.mp4", announce: "recording" },
  ],
  [
    "downloads.saveMedia unannounced",
    () => os.downloads.saveMedia("a.mp4", "A.mp4"),
    "media_export",
    { name: "a.mp4", fileName: "A.mp4" },
  ],
  ["downloads.reveal", () => os.downloads.reveal("/d/A.mp4"), "download_reveal", { path: "/d/A.mp4" }],
  [
    "downloads.read",
    () => os.downloads.read("/d/A.mp4", 0, 4),
    "download_read",
    { path: "/d/A.mp4", start: 0, end: 4 },
  ],
  ["notify.post", () => os.notify.post({ title: "t" }), "notify_post", { args: { title: "t" } }],
  ["publish.start", () => os.publish.start({ id: 1 }), "publish_start", { job: { id: 1 } }],
  ["publish.retry", () => os.publish.retry("p"), "publish_retry", { id: "p" }],
  [
    "publish.categories",
    () => os.publish.categories("acc", "US", "en"),
    "publish_categories",
    { accountId: "acc", region: "US", lang: "en" },
  ],
  ["publish.historyForget", () => os.publish.historyForget(["s"]), "publish_history_forget", { sources: ["s"] }],
  [
    "facebook.connect",
    () => os.facebook.connect("a1", "app", "sec"),
    "facebook_connect",
    { attemptId: "a1", appId: "app", appSecret: "sec" },
  ],
  ["files.pick default", () => os.files.pick("video"), "file_pick", { kind: "video", multiple: false }],
  ["files.import", () => os.files.import("t", "n"), "file_import", { token: "t", name: "n" }],
  ["thumbs.missing", () => os.thumbs.missing(["a.jpg"]), "thumb_missing", { names: ["a.jpg"] }],
  ["thumbs.remove", () => os.thumbs.remove(["a.jpg"]), "thumb_delete", { names: ["a.jpg"] }],
  ["subject.mask", () => os.subject.mask("a.png"), "subject_mask", { file: "a.png" }],
  ["wallpapers.fetch", () => os.wallpapers.fetch("w.webp"), "wallpaper_fetch", { file: "w.webp" }],
  ["models.cancel", () => os.models.cancel("whisper"), "models_cancel", { bundle: "whisper" }],
  [
    "transcribe.start",
    () => os.transcribe.start("j", "a.mp4", "en"),
    "transcribe_start",
    { job: "j", file: "a.mp4", language: "en" },
  ],
  [
    "voiceOver.start default",
    () => os.voiceOver.start("v.m4a"),
    "voice_over_start",
    { filename: "v.m4a", deviceId: null },
  ],
  ["voiceOver.stop", () => os.voiceOver.stop(true), "voice_over_stop", { keep: true }],
  [
    "share.media with anchor",
    () => os.share.media("a", "A", { x: 1, y: 2, width: 3, height: 4 }),
    "share_media",
    { name: "a", fileName: "A", anchor: "1,2,3,4" },
  ],
  [
    "share.media without anchor",
    () => os.share.media("a", "A"),
    "share_media",
    { name: "a", fileName: "A", anchor: null },
  ],
  [
    "share.copyPicture",
    () => os.share.copyPicture("a.png", "A.png"),
    "clipboard_copy_picture",
    { name: "a.png", fileName: "A.png" },
  ],
  ["files.pasted", () => os.files.pasted(), "clipboard_read_pasted", {}],
  [
    "videoEncoder.open",
    () => os.videoEncoder.open("s", { codec: "avc" }),
    "video_encoder_open",
    { sessionId: "s", config: { codec: "avc" } },
  ],
  [
    "audioDecoder.open",
    () => os.audioDecoder.open("s", 48000, 2, new Uint8Array([1, 2])),
    "audio_decoder_open",
    { sessionId: "s", sampleRate: 48000, numberOfChannels: 2, description: [1, 2] },
  ],
  [
    "shortcuts.set",
    () => os.shortcuts.set("screenshot", "Ctrl+Shift+S"),
    "shortcuts_set",
    { action: "screenshot", accelerator: "Ctrl+Shift+S" },
  ],
  ["shortcuts.reset all", () => os.shortcuts.reset(), "shortcuts_reset", { action: null }],
  ["shortcuts.takeSystemKeys", () => os.shortcuts.takeSystemKeys(), "shortcuts_use_system_keys", {}],
  [
    "oauth.authorize default port",
    () => os.oauth.authorize("https://a", "127.0.0.1"),
    "oauth_authorize",
    { url: "https://a", host: "127.0.0.1", port: null },
  ],
  [
    "oauth.token",
    () => os.oauth.token("https://t", { code: "c" }),
    "oauth_token",
    { url: "https://t", form: { code: "c" } },
  ],
];

describe("bridge methods with named arguments", () => {
  it.each(jsonCases)("%s", async (_name, run, command, args) => {
    shell.route((r) => (r.path.endsWith("_get") || r.path.endsWith("preview") ? rawAnswer("{}") : undefined));
    await run();
    expect(shell.commands()).toHaveLength(1);
    const [request] = shell.commands();
    expect(request.path).toBe(`ipc/${command}`);
    expect(request.headers["content-type"]).toBe("application/json");
    expect(request.json()).toStrictEqual(args);
  });
});

type RawCase = [string, () => Promise<unknown>, string, Record<string, string>, string];

const rawCases: RawCase[] = [
  ["store.set", () => os.store.set('{"a":1}'), "store_set", {}, '{"a":1}'],
  [
    "nativeEdits.put",
    () => os.nativeEdits.put("video", "rec-1", "{}"),
    "edits_put",
    { "x-edits-kind": "video", "x-edits-id": "rec-1" },
    "{}",
  ],
  [
    "media.write",
    () => os.media.write("a.mp4", "append", "xy"),
    "media_write",
    { "x-name": "a.mp4", "x-mode": "append" },
    "xy",
  ],
  ["thumbs.write", () => os.thumbs.write("a.jpg", "j"), "thumb_write", { "x-name": "a.jpg" }, "j"],
  [
    "downloads.save announced",
    () => os.downloads.save("Ä b.mp4", "v", true, "video"),
    "download_save",
    { "x-filename": "%C3%84%20b.mp4", "x-save-as": "1", "x-announce": "video" },
    "v",
  ],
  [
    "downloads.save not announced",
    () => os.downloads.save("a.mp4", "v", false),
    "download_save",
    { "x-filename": "a.mp4", "x-save-as": "0" },
    "v",
  ],
  [
    "share.file with anchor",
    () => os.share.file("a b.png", "p", { x: 5, y: 6, width: 7, height: 8 }),
    "share_file",
    { "x-filename": "a%20b.png", "x-anchor": "5,6,7,8" },
    "p",
  ],
  ["share.file without anchor", () => os.share.file("a.png", "p"), "share_file", { "x-filename": "a.png" }, "p"],
  [
    "publish.stage",
    () => os.publish.stage("p1", "mp4", "append", "c"),
    "publish_stage",
    { "x-id": "p1", "x-ext": "mp4", "x-mode": "append" },
    "c",
  ],
  [
    "publish.stageThumbnail",
    () => os.publish.stageThumbnail("p1", "jpg", "t"),
    "publish_stage_thumbnail",
    { "x-id": "p1", "x-ext": "jpg" },
    "t",
  ],
  ["videoEncoder.push", () => os.videoEncoder.push("s1", "f"), "video_encoder_push", { "x-session-id": "s1" }, "f"],
];

describe("bridge methods with raw bodies", () => {
  it.each(rawCases)("%s", async (_name, run, command, headers, body) => {
    shell.route(() => rawAnswer(""));
    await run();
    const [request] = shell.commands();
    expect(request.path).toBe(`ipc/${command}`);
    const { "content-type": type, ...own } = request.headers;
    expect(type).toBe("application/octet-stream");
    expect(own).toStrictEqual(headers);
    expect(request.text()).toBe(body);
  });

  it("sends a Blob as its bytes: the shell cannot read a request body made from a Blob", async () => {
    await os.thumbs.write("a.jpg", new Blob(["jpeg"]));
    const init = (fetch as unknown as { mock: { calls: [string, RequestInit][] } }).mock.calls[0][1];
    expect(init.body).not.toBeInstanceOf(Blob);
    expect(shell.commands()[0].text()).toBe("jpeg");
  });
});

describe("answers and failures", () => {
  it("hands raw answers over as bytes and an empty media read as null", async () => {
    shell.route(() => rawAnswer(""));
    expect(await os.media.read("empty.mp4")).toBeNull();
    shell.route(() => rawAnswer("abc"));
    const bytes = await os.media.read("a.mp4");
    expect(new TextDecoder().decode(bytes!)).toBe("abc");
  });

  it("rejects with the CommandFailure object, which isNativeError accepts", async () => {
    shell.route(() => failureAnswer("busy", "a recording is already running"));
    const failure = await os.capture.start({}).catch((e: unknown) => e);
    expect(failure).toStrictEqual({ kind: "busy", message: "a recording is already running" });
    expect(os.isNativeError(failure)).toBe(true);
    expect(os.errorText(failure)).toBe("a recording is already running");
  });

  it("rejects with the shell's refusal text, which isNativeError refuses", async () => {
    shell.route(() => refusalAnswer("Command audio_encoder_open not found"));
    const failure = await os.audioEncoder.open("s", 1, 1, 1).catch((e: unknown) => e);
    expect(failure).toBe("Command audio_encoder_open not found");
    expect(os.isNativeError(failure)).toBe(false);
    expect(os.errorText(failure)).toBe("Command audio_encoder_open not found");
  });

  it.each([
    [{ kind: "io", message: "x" }, true],
    [{ kind: "io" }, false],
    [{ kind: 1, message: "x" }, false],
    [null, false],
    ["io: x", false],
  ])("isNativeError(%j) is %s", (value, expected) => {
    expect(os.isNativeError(value)).toBe(expected);
  });

  it("splits the audio encoder's packets", async () => {
    const answer = new Uint8Array([2, 0, 0, 0, 9, 8, 0, 0, 0, 0, 1, 0, 0, 0, 7]);
    shell.route(() => rawAnswer(answer));
    const packets = await os.audioEncoder.push("s", new Uint8Array([1]));
    expect(packets.map((p) => Array.from(p))).toStrictEqual([[9, 8], [], [7]]);
  });
});

describe("ai.reply", () => {
  const jsonOfBytes = (n: number) => "x".repeat(n - 2); // JSON.stringify adds the two quotes

  it("sends the length, the JSON text and the preview with the job's id", async () => {
    await os.ai.reply("job-1", { ok: true }, new Uint8Array([0xff, 0xd8]));
    const [request] = shell.commands();
    expect(request.path).toBe("ipc/ai_job_reply");
    expect(request.headers["x-ai-id"]).toBe("job-1");
    const json = '{"ok":true}';
    expect(Array.from(request.body.slice(0, 4))).toStrictEqual([json.length, 0, 0, 0]);
    expect(new TextDecoder().decode(request.body.slice(4, 4 + json.length))).toBe(json);
    expect(Array.from(request.body.slice(4 + json.length))).toStrictEqual([0xff, 0xd8]);
  });

  it.each([
    ["a JSON text of 65,536 bytes is sent", jsonOfBytes(65_536), 0, true],
    ["a JSON text of 65,537 bytes is refused", jsonOfBytes(65_537), 0, false],
    ["a preview of 409,600 bytes is sent", "r", 409_600, true],
    ["a preview of 409,601 bytes is refused", "r", 409_601, false],
  ])("%s", async (_name, result, previewBytes, sent) => {
    const outcome = os.ai.reply("j", result, previewBytes ? new Uint8Array(previewBytes) : null);
    if (sent) await expect(outcome).resolves.toBeDefined();
    else await expect(outcome).rejects.toThrow("Assistant reply is too large");
    expect(shell.commands()).toHaveLength(sent ? 1 : 0);
  });
});

describe("events of areas", () => {
  it("sends page-to-page events to their labels", async () => {
    await os.region.share(["region-1", "region-2"], { x: 1 });
    await os.ai.studioReady("rec-1");
    await os.ai.shotsReady(["shot-1"]);
    const emits = shell.requests.map((r) => [r.path, r.json()]);
    expect(emits).toStrictEqual([
      ["shell/event/emit_to", { target: "region-1", event: "region://selection", payload: { x: 1 } }],
      ["shell/event/emit_to", { target: "region-2", event: "region://selection", payload: { x: 1 } }],
      ["shell/event/emit_to", { target: "agent", event: "ai://studio-ready", payload: { recordingId: "rec-1" } }],
      ["shell/event/emit_to", { target: "agent", event: "ai://studio-ready", payload: { captureIds: ["shot-1"] } }],
    ]);
  });

  it("passes on only the matching studio-ready payloads", async () => {
    const { receiveEvent } = await import("../../assets/runtime/transport");
    const recordings: string[] = [];
    const shots: string[][] = [];
    const stopA = await os.ai.onStudioReady((id) => recordings.push(id));
    const stopB = await os.ai.onShotsReady((ids) => shots.push(ids));
    receiveEvent(JSON.stringify({ event: "ai://studio-ready", payload: { recordingId: "rec-1" }, source: "studio" }));
    receiveEvent(JSON.stringify({ event: "ai://studio-ready", payload: { captureIds: ["a"] }, source: "studio" }));
    receiveEvent(JSON.stringify({ event: "ai://studio-ready", payload: { recordingId: 5 }, source: "studio" }));
    stopA();
    stopB();
    expect(recordings).toStrictEqual(["rec-1"]);
    expect(shots).toStrictEqual([["a"]]);
  });

  it("windows.setProgress clamps and rounds, clears with null and ignores failures", async () => {
    shell.route(() => refusalAnswer("not granted"));
    await os.windows.setProgress(42.6);
    await os.windows.setProgress(140);
    await os.windows.setProgress(null);
    expect(shell.requests.map((r) => r.json())).toStrictEqual([
      { progress: 43 },
      { progress: 100 },
      { progress: null },
    ]);
    expect(shell.requests[0].path).toBe("shell/window/set_progress_bar");
  });
});
