// The bridge: the only way a page reaches the native core. One object per area, one method per
// command, so that no page spells a command name or an argument key itself. Every method returns the
// command's promise unchanged: failures reach the caller as `CommandFailure` objects (or the shell's
// refusal text), and each page decides what to do with them.
import { emitTo, invoke, invokeRaw, listen, shellOp, type RawBody, type Unlisten } from "./transport";

export { inDesktopApp, listen, once, emit, emitTo, windowLabel } from "./transport";
export type { Unlisten, EventHandler, EventEnvelope } from "./transport";
export { platform } from "./platform";

export interface CommandFailure {
  kind: string;
  message: string;
}

/** True exactly for the program's own failures: a non-null object with string `kind` and `message`. */
export function isNativeError(value: unknown): value is CommandFailure {
  if (typeof value !== "object" || value === null) return false;
  const candidate = value as Record<string, unknown>;
  return typeof candidate.kind === "string" && typeof candidate.message === "string";
}

/** A text for any rejection: the value's `message` when it has one, else the value as text. */
export function errorText(value: unknown): string {
  if (typeof value === "object" && value !== null && "message" in value) {
    return String(value.message);
  }
  return String(value);
}

// Store keys that pages of several areas share.
export const CAPTURE_FOLDER_KEY = "vestrolux_capture_folder";
export const EXPORT_ASK_EACH_TIME_KEY = "vestrolux_export_ask_each_time";
export const UPDATE_AUTO_KEY = "vestrolux_update_auto";
export const UPDATE_LAST_CHECKED_KEY = "vestrolux_update_last_checked";

export const EVENTS = {
  storeChanged: "store://changed",
  aiJob: "ai://job",
  aiState: "ai://state",
  aiStudioJob: "ai://studio-job",
  aiStudioReady: "ai://studio-ready",
  aiStudioReply: "ai://studio-reply",
  editsChanged: "edits://changed",
  analyticsQueued: "analytics://queued",
  mediaMoveProgress: "media://move-progress",
  recordingState: "recording://state",
  recordingStopRequested: "recording://stop-requested",
  scrollProgress: "scroll://progress",
  scrollEnded: "scroll://ended",
  scrollEscape: "scroll://escape",
  countdownTick: "countdown://tick",
  inkArmed: "ink://armed",
  inkDisarmed: "ink://disarmed",
  teleprompterOpen: "teleprompter://open",
  bubbleWanted: "bubble://wanted",
  cameraCloseRefused: "camera://close-refused",
  updateState: "update://state",
  outlineFrame: "outline://frame",
  regionSelection: "region://selection",
  publishJobs: "publish://jobs",
  publishHistory: "publish://history",
  publishCloseRequested: "publish://close-requested",
  wallpaperProgress: "wallpaper://progress",
  modelsProgress: "models://progress",
  transcribeProgress: "transcribe://progress",
  voiceOverEnded: "voice-over://ended",
} as const;

const on =
  <T = unknown>(event: string) =>
  (handler: (payload: T) => void): Promise<Unlisten> =>
    listen<T>(event, (payload) => handler(payload));

const call =
  <T = unknown>(command: string) =>
  (): Promise<T> =>
    invoke<T>(command);

// ---- raw bodies and raw answers ----

const textEncoder = new TextEncoder();

async function bytesOf(body: RawBody): Promise<Uint8Array> {
  if (typeof body === "string") return textEncoder.encode(body);
  if (body instanceof Blob) return new Uint8Array(await body.arrayBuffer());
  if (body instanceof ArrayBuffer) return new Uint8Array(body);
  return new Uint8Array(body.buffer, body.byteOffset, body.byteLength);
}

export const AI_REPLY_MAX_JSON_BYTES = 65_536;
export const AI_REPLY_MAX_PREVIEW_BYTES = 409_600;

/**
 * The body of `ai_job_reply`: a 32-bit little-endian length of the result's JSON text, that text, then
 * the preview picture's bytes. Refuses replies over the limits before anything is sent.
 */
export async function encodeAiReply(result: unknown, preview?: RawBody | null): Promise<Uint8Array> {
  const json = textEncoder.encode(JSON.stringify(result ?? null));
  const picture = preview == null ? new Uint8Array(0) : await bytesOf(preview);
  if (json.byteLength > AI_REPLY_MAX_JSON_BYTES || picture.byteLength > AI_REPLY_MAX_PREVIEW_BYTES) {
    throw new Error("Assistant reply is too large");
  }
  const body = new Uint8Array(4 + json.byteLength + picture.byteLength);
  new DataView(body.buffer).setUint32(0, json.byteLength, true);
  body.set(json, 4);
  body.set(picture, 4 + json.byteLength);
  return body;
}

/** Splits an answer made of records, each a 32-bit little-endian length and that many bytes. */
export function splitPackets(answer: ArrayBuffer): Uint8Array[] {
  const view = new DataView(answer);
  const packets: Uint8Array[] = [];
  let at = 0;
  while (at + 4 <= answer.byteLength) {
    const length = view.getUint32(at, true);
    at += 4;
    if (at + length > answer.byteLength) break;
    packets.push(new Uint8Array(answer.slice(at, at + length)));
    at += length;
  }
  return packets;
}

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

const anchorText = (anchor: Rect | null | undefined): string | null =>
  anchor ? [anchor.x, anchor.y, anchor.width, anchor.height].join(",") : null;

// ---- the areas ----

export const store = {
  get: (keys: string[] | null) => invoke<ArrayBuffer>("store_get", { keys }),
  set: (body: RawBody) => invokeRaw("store_set", body),
  remove: (keys: string[]) => invoke("store_remove", { keys }),
  clear: call("store_clear"),
  bytesInUse: (keys: string[] | null) => invoke<number>("store_bytes_in_use", { keys }),
  onChanged: on<Record<string, unknown>>(EVENTS.storeChanged),
};

export const ai = {
  status: call("ai_status"),
  presence: call("ai_presence"),
  setEnabled: (enabled: boolean) => invoke("ai_set_enabled", { enabled }),
  setPreviews: (enabled: boolean) => invoke("ai_set_previews", { enabled }),
  clients: call("ai_clients"),
  connections: call("ai_connections"),
  disconnectClient: (id: unknown) => invoke("ai_disconnect_client", { id }),
  serverPath: call<string>("ai_server_path"),
  installDesktop: call("ai_install_desktop"),
  forgetClient: (id: unknown) => invoke("ai_forget_client", { id }),
  nextJob: call("ai_next_job"),
  authorize: (id: unknown) => invoke("ai_job_authorize", { id }),
  confirmTrash: (id: unknown, name: string, kind: string, pinned: boolean) =>
    invoke("ai_confirm_trash", { id, name, kind, pinned }),
  captureBusy: (kind: string) => invoke("ai_capture_busy", { kind }),
  progress: (id: string, text: string) => invoke("ai_job_progress", { id, text }),
  saveCopy: (id: unknown, name: string, fileName: string, exported = false) =>
    invoke("ai_save_copy", { id, name, fileName, exported }),
  recordingOwner: (id: string | null, camera = false) => invoke("ai_recording_owner", { id, camera }),
  reply: async (id: string, result: unknown, preview?: RawBody | null) =>
    invokeRaw("ai_job_reply", await encodeAiReply(result, preview), { "x-ai-id": id }),
  onJob: on(EVENTS.aiJob),
  onChanged: on(EVENTS.aiState),
  studioJob: (payload: unknown) => emitTo("studio", EVENTS.aiStudioJob, payload),
  onStudioJob: on(EVENTS.aiStudioJob),
  studioReady: (recordingId: string) => emitTo("agent", EVENTS.aiStudioReady, { recordingId }),
  shotsReady: (captureIds: string[]) => emitTo("agent", EVENTS.aiStudioReady, { captureIds }),
  onStudioReady: (handler: (recordingId: string) => void) =>
    listen<{ recordingId?: unknown }>(EVENTS.aiStudioReady, (payload) => {
      if (typeof payload?.recordingId === "string") handler(payload.recordingId);
    }),
  onShotsReady: (handler: (captureIds: string[]) => void) =>
    listen<{ captureIds?: unknown }>(EVENTS.aiStudioReady, (payload) => {
      if (Array.isArray(payload?.captureIds)) handler(payload.captureIds as string[]);
    }),
  studioReply: (payload: unknown) => emitTo("agent", EVENTS.aiStudioReply, payload),
  onStudioReply: on(EVENTS.aiStudioReply),
};

export const nativeEdits = {
  get: (kind: string, ids: string[]) => invoke<ArrayBuffer>("edits_get", { kind, ids }),
  put: (kind: string, id: string, body: RawBody) =>
    invokeRaw("edits_put", body, { "x-edits-kind": kind, "x-edits-id": id }),
  remove: (kind: string, ids: string[]) => invoke("edits_delete", { kind, ids }),
  ids: (kind: string) => invoke<string[]>("edits_ids", { kind }),
  onChanged: on(EVENTS.editsChanged),
};

export const nativeAnalytics = {
  track: (events: unknown[]) => invoke("analytics_track", { events }),
  take: (max: number) => invoke<unknown[]>("analytics_take", { max }),
  restore: (events: unknown[]) => invoke("analytics_restore", { events }),
  onQueued: on(EVENTS.analyticsQueued),
};

/** One file of the captures folders, as `media.list` answers it. */
export interface MediaEntry {
  name: string;
  bytes: number;
  /** Last written, in whole milliseconds since 1970 (0 for earlier times). */
  modifiedMs: number;
}

export const media = {
  dir: call<string>("media_dir"),
  folder: call("media_folder"),
  folderContents: (path: string) => invoke("media_folder_contents", { path }),
  moveFolder: (from: string) => invoke("media_folder_move", { from }),
  cancelMove: call("media_folder_move_cancel"),
  previousFolder: call("media_folder_previous"),
  forgetPreviousFolder: call("media_folder_forget_previous"),
  useFolder: (path: string) => invoke("media_folder_use", { path }),
  resetFolder: call("media_folder_reset"),
  write: (name: string, mode: string, body: RawBody) =>
    invokeRaw("media_write", body, { "x-name": name, "x-mode": mode }),
  repairFragments: (name: string) => invoke("media_repair_fragments", { name }),
  list: call<MediaEntry[]>("media_list"),
  stat: (name: string) => invoke("media_stat", { name }),
  copy: (from: string, to: string) => invoke("media_copy", { from, to }),
  read: async (name: string): Promise<ArrayBuffer | null> => {
    const bytes = await invoke<ArrayBuffer>("media_read", { name });
    return bytes.byteLength === 0 ? null : bytes;
  },
  locate: (name: string) => invoke("media_locate", { name }),
  reveal: (name: string) => invoke("media_reveal", { name }),
  delete: (names: string[]) => invoke<number>("media_delete", { names }),
  trash: (names: string[]) => invoke("media_trash", { names }),
  hasAudio: (name: string) => invoke<boolean>("media_has_audio", { name }),
  usage: call<{ usedBytes: number; availableBytes: number }>("media_usage"),
  onMoveProgress: on(EVENTS.mediaMoveProgress),
};

export const capture = {
  targets: (includeOwnWindows: boolean) => invoke("capture_targets", { includeOwnWindows }),
  info: (kind: string, id: unknown, includeOwnWindows: boolean) =>
    invoke("capture_target_info", { kind, id, includeOwnWindows }),
  pointerDisplay: call("capture_pointer_display"),
  devices: call("capture_devices"),
  micMeter: {
    start: (deviceId?: string | null) => invoke("mic_meter_start", { deviceId: deviceId ?? null }),
    level: call<number>("mic_meter_level"),
    stop: call("mic_meter_stop"),
  },
  micInputVolume: (deviceId?: string | null) => invoke("mic_input_volume", { deviceId: deviceId ?? null }),
  setMicInputVolume: (volume: number, deviceId?: string | null) =>
    invoke("mic_input_volume_set", { deviceId: deviceId ?? null, volume }),
  screenshot: (target: unknown, name: string | null = null) => invoke("capture_screenshot", { target, name }),
  screenshotSpan: (spec: { area: Rect; includeOwnWindows?: boolean }, name: string | null = null) =>
    invoke("capture_screenshot_span", { area: spec.area, includeOwnWindows: spec.includeOwnWindows ?? false, name }),
  preview: (target: unknown, maxEdge?: number) => invoke("capture_preview", { target, maxEdge }),
  appIcon: (pid: number) => invoke("capture_app_icon", { pid }),
  start: (request: unknown) => invoke("recording_start", { request }),
  stop: call("recording_stop"),
  pause: call("recording_pause"),
  resume: call("recording_resume"),
  status: call("recording_status"),
  requestStop: call("recording_request_stop"),
  onState: on(EVENTS.recordingState),
  onStopRequested: on(EVENTS.recordingStopRequested),
};

export const scrollCapture = {
  start: (target: unknown, maxHeight: number) => invoke("scroll_start", { target, maxHeight }),
  finish: (name: string) => invoke("scroll_stop", { name }),
  cancel: () => invoke("scroll_stop", { name: null }),
  preview: (from: number) => invoke<ArrayBuffer>("scroll_preview", { from }),
  auto: (on: boolean, area?: Rect | null) => invoke("scroll_auto", { on, area: area ?? null }),
  onProgress: on(EVENTS.scrollProgress),
  onEnded: on(EVENTS.scrollEnded),
  onEscape: on(EVENTS.scrollEscape),
};

export const countdown = { onTick: on<number>(EVENTS.countdownTick) };

export const ink = {
  onArmed: on(EVENTS.inkArmed),
  onDisarmed: on(EVENTS.inkDisarmed),
  strokeBegin: call("ink_stroke_begin"),
  stroke: (stroke: unknown) => invoke("ink_stroke", { stroke }),
};

export const permissions = {
  status: call("permissions_status"),
  requestScreen: call("permissions_request_screen"),
  request: (kind: string) => invoke("permissions_request", { kind }),
  relaunch: call("app_relaunch"),
  openSettings: (pane: string) => invoke("permissions_open_settings", { pane }),
  accessibility: call<boolean>("permissions_accessibility"),
  requestAccessibility: call<boolean>("permissions_request_accessibility"),
  inputMonitoring: call<boolean>("permissions_input_monitoring"),
  requestInputMonitoring: call<boolean>("permissions_request_input_monitoring"),
};

/** The taskbar progress value the shell gets: null clears it, else a whole percentage in 0..100. */
export function progressValue(percent: number | null | undefined): number | null {
  if (percent == null || Number.isNaN(percent)) return null;
  return Math.min(100, Math.max(0, Math.round(percent)));
}

export const windows = {
  // Without a query, an open window is brought forward as it is; with one (even empty), it loads that page.
  open: (kind: string, query: string | null = "") => invoke("window_open", query === null ? { kind } : { kind, query }),
  closeSelf: call("window_close_self"),
  minimizeSelf: () => shellOp("window:minimize"),
  setProgress: (percent: number | null): Promise<void> =>
    shellOp("window:set_progress_bar", { progress: progressValue(percent) }).then(
      () => undefined,
      () => undefined,
    ),
  handOff: call("window_hand_off"),
  makeKey: call("window_make_key"),
  hideSelf: () => shellOp("window:hide"),
  showSelf: () => shellOp("window:show"),
  /** Moves and sizes the calling window (logical pixels). */
  placeSelf: async (frame: Rect): Promise<void> => {
    await shellOp("window:set_position", { x: frame.x, y: frame.y });
    await shellOp("window:set_size", { width: frame.width, height: frame.height });
  },
  isOpen: (kind: string) => invoke<boolean>("window_is_open", { kind }),
};

export const teleprompter = {
  open: call("teleprompter_open"),
  close: call("teleprompter_close"),
  isOpen: () => invoke<boolean>("window_is_open", { kind: "teleprompter" }),
  onOpen: on<boolean>(EVENTS.teleprompterOpen),
};

export const updates = {
  state: call("update_state"),
  onState: on(EVENTS.updateState),
  checkNow: call("update_check_now"),
  install: call("update_install"),
  cancel: call("update_cancel"),
  later: call("update_later"),
  skip: call("update_skip"),
  fit: (width: number, height: number) => invoke("update_fit", { width, height }),
  relaunch: call("update_relaunch"),
};

export const bubble = {
  wanted: call<boolean>("bubble_wanted"),
  settingUp: (open: boolean) => invoke("bubble_setting_up", { open }),
  onWanted: on<boolean>(EVENTS.bubbleWanted),
};

export const outline = {
  watchStart: (targetId: unknown) => invoke("outline_watch_start", { targetId }),
  watchStop: call("outline_watch_stop"),
  onFrame: on(EVENTS.outlineFrame),
};

export const picker = {
  open: (displays: unknown[], captureKind: string, focusDisplayId: unknown, includeOwnWindows: boolean) =>
    invoke("picker_open", { displays, captureKind, focusDisplayId, includeOwnWindows }),
  closeAll: call("picker_close_all"),
  cursorLocation: call("cursor_location"),
  hitTest: (point: { x: number; y: number }, includeOwnWindows: boolean) =>
    invoke("window_picker_hit_test", { point, includeOwnWindows }),
};

export const region = {
  open: (displays: unknown[], flow: string, focusDisplayId: unknown, blind: boolean) =>
    invoke("region_open", { displays, flow, focusDisplayId, blind }),
  closeAll: (except?: string | null) => invoke("region_close_all", { except: except ?? null }),
  share: async (labels: string[], selection: unknown): Promise<void> => {
    await Promise.all(labels.map((label) => emitTo(label, EVENTS.regionSelection, selection)));
  },
  onShared: on(EVENTS.regionSelection),
};

export const exportFolder = {
  get: call("export_folder"),
  use: (path: string) => invoke("export_folder_use", { path }),
  reset: call("export_folder_reset"),
};

const flag = (value: boolean) => (value ? "1" : "0");

export const downloads = {
  // `announce` names the notice the saved file gets ("video", "frame", "screenshot", "screenshots",
  // "subtitles", "saved-recording", "saved-screenshot"); without it there is none.
  save: (fileName: string, body: RawBody, saveAs: boolean, announce?: string) => {
    const headers: Record<string, string> = { "x-filename": encodeURIComponent(fileName), "x-save-as": flag(saveAs) };
    if (announce !== undefined) headers["x-announce"] = announce;
    return invokeRaw("download_save", body, headers);
  },
  // A save in pieces: "begin" answers the save's id (null when the person closed the dialog), "append"
  // adds bytes, "commit" names the file and answers its path, "abort" removes what was written.
  saveBegin: (fileName: string, saveAs: boolean) =>
    invokeRaw("download_save", new Uint8Array(0), {
      "x-filename": encodeURIComponent(fileName),
      "x-save-as": flag(saveAs),
      "x-mode": "begin",
    }),
  saveAppend: (id: string, body: RawBody) => invokeRaw("download_save", body, { "x-mode": "append", "x-save-id": id }),
  saveOverwrite: (id: string, at: number, body: RawBody) =>
    invokeRaw("download_save", body, { "x-mode": "overwrite", "x-save-id": id, "x-at": String(at) }),
  saveCommit: (id: string, announce?: string) => {
    const headers: Record<string, string> = { "x-mode": "commit", "x-save-id": id };
    if (announce !== undefined) headers["x-announce"] = announce;
    return invokeRaw("download_save", new Uint8Array(0), headers);
  },
  saveAbort: (id: string) => invokeRaw("download_save", new Uint8Array(0), { "x-mode": "abort", "x-save-id": id }),
  // Bytes `start` up to `end` (at most 16 MiB apart) of a file this run saved.
  read: (path: string, start: number, end: number) => invoke<ArrayBuffer>("download_read", { path, start, end }),
  // `announce`: "recording" or "screenshot" post a notice; absent, none.
  saveMedia: (name: string, fileName: string, announce?: string) =>
    invoke("media_export", announce === undefined ? { name, fileName } : { name, fileName, announce }),
  reveal: (path: string) => invoke("download_reveal", { path }),
};

export const notify = {
  post: (args: unknown) => invoke("notify_post", { args }),
  permission: call("notify_permission"),
  request: call("notify_request"),
  openSettings: call("notify_open_settings"),
};

export const publish = {
  stage: (id: string, ext: string, mode: string, body: RawBody) =>
    invokeRaw("publish_stage", body, { "x-id": id, "x-ext": ext, "x-mode": mode }),
  stageThumbnail: (id: string, ext: string, body: RawBody) =>
    invokeRaw("publish_stage_thumbnail", body, { "x-id": id, "x-ext": ext }),
  start: (job: unknown) => invoke("publish_start", { job }),
  jobs: call("publish_jobs"),
  cancel: (id: unknown) => invoke("publish_cancel", { id }),
  retry: (id: unknown) => invoke("publish_retry", { id }),
  discard: (id: unknown) => invoke("publish_discard", { id }),
  rendering: (active: boolean) => invoke("publish_rendering", { active }),
  grantChanged: (accountId: unknown) => invoke("publish_grant_changed", { accountId }),
  accountInfo: (accountId: unknown) => invoke("publish_account_info", { accountId }),
  categories: (accountId: unknown, region: string, lang: string) =>
    invoke("publish_categories", { accountId, region, lang }),
  playlists: (accountId: unknown) => invoke("publish_playlists", { accountId }),
  historySummary: call("publish_history_summary"),
  history: (source: string) => invoke("publish_history", { source }),
  historyForget: (sources: string[]) => invoke("publish_history_forget", { sources }),
  onJobs: on(EVENTS.publishJobs),
  onHistory: on(EVENTS.publishHistory),
  onCloseRequested: on(EVENTS.publishCloseRequested),
};

export const facebook = {
  connect: (attemptId: unknown, appId: string, appSecret: string) =>
    invoke("facebook_connect", { attemptId, appId, appSecret }),
  cancelConnect: (attemptId: unknown) => invoke("facebook_cancel_connect", { attemptId }),
  knownPages: (appId: string) => invoke("facebook_known_pages", { appId }),
};

export const files = {
  pick: (kind: string, multiple = false) => invoke("file_pick", { kind, multiple }),
  import: (token: string, name: string) => invoke("file_import", { token, name }),
  takeOpened: call("file_take_opened"),
  /** A file dropped on a window, by its `file:` address: answered as a picked file, or null. */
  dropped: (uri: string) => invoke("file_dropped", { uri }),
  /** What a paste would bring in, read by the core: {files: picked files, skipped: names}. */
  pasted: call("clipboard_read_pasted"),
};

export const thumbs = {
  write: (name: string, body: RawBody) => invokeRaw("thumb_write", body, { "x-name": name }),
  remove: (names: string[]) => invoke("thumb_delete", { names }),
  missing: (names: string[]) => invoke<string[]>("thumb_missing", { names }),
};

export const subject = { mask: (file: string) => invoke("subject_mask", { file }) };

export const wallpapers = {
  list: call("wallpaper_list"),
  fetch: (file: string) => invoke("wallpaper_fetch", { file }),
  onProgress: on(EVENTS.wallpaperProgress),
};

export const models = {
  status: call("models_status"),
  fetch: (bundle: string) => invoke("models_fetch", { bundle }),
  cancel: (bundle: string) => invoke("models_cancel", { bundle }),
  remove: call("models_remove"),
  onProgress: on(EVENTS.modelsProgress),
};

export const transcribe = {
  support: call("transcribe_support"),
  authorize: call("transcribe_authorize"),
  start: (job: unknown, file: string, language: string) => invoke("transcribe_start", { job, file, language }),
  cancel: (job: unknown) => invoke("transcribe_cancel", { job }),
  onProgress: on(EVENTS.transcribeProgress),
};

export const voiceOver = {
  start: (filename: string, deviceId?: string | null) =>
    invoke("voice_over_start", { filename, deviceId: deviceId ?? null }),
  stop: (keep: boolean) => invoke("voice_over_stop", { keep }),
  onEnded: on(EVENTS.voiceOverEnded),
};

export const share = {
  file: (fileName: string, body: RawBody, anchor?: Rect | null) => {
    const headers: Record<string, string> = { "x-filename": encodeURIComponent(fileName) };
    const anchorHeader = anchorText(anchor);
    if (anchorHeader !== null) headers["x-anchor"] = anchorHeader;
    return invokeRaw("share_file", body, headers);
  },
  media: (name: string, fileName: string, anchor?: Rect | null) =>
    invoke("share_media", { name, fileName, anchor: anchorText(anchor) }),
  copyMedia: (name: string, fileName: string) => invoke("clipboard_copy_media", { name, fileName }),
  copyPicture: (name: string, fileName: string) => invoke("clipboard_copy_picture", { name, fileName }),
};

export const videoEncoder = {
  available: call<boolean>("video_encoder_available"),
  supports: (config: unknown) => invoke("video_encoder_supports", { config }),
  open: (sessionId: unknown, config: unknown) => invoke("video_encoder_open", { sessionId, config }),
  push: (sessionId: string, body: RawBody) =>
    invokeRaw<ArrayBuffer>("video_encoder_push", body, { "x-session-id": sessionId }),
  flush: (sessionId: unknown) => invoke("video_encoder_flush", { sessionId }),
  close: (sessionId: unknown) => invoke("video_encoder_close", { sessionId }),
};

// The export's frames drawn in the program: the page sends each frame's description and the pictures
// it drew once; the program decodes, composes and encodes, and answers each frame with its packet (a
// GIF's: the file's bytes written so far, the rest with the flush). `seq` numbers a session's
// requests from 0 in the order the page means them: several may be in flight, and the program takes
// them in that order whatever order they arrive in. Opened with `file` (an open save's id and the sound
// track, for "h264" and "vp9"), the program writes the finished file into that save itself: the frames'
// answers are their headers alone, the page hands it the mixed sound, and the flush answers the bytes.
export const compose = {
  /** `encoder`: "h264" (an MP4's, the default), "vp9" (a WebM's) or "gif". */
  open: (
    sessionId: string,
    config: unknown,
    sources: Record<string, string>,
    encoder?: string,
    file?: { save: string; sound: { sampleRate: number; channels: number } | null },
  ) =>
    invoke("compose_open", {
      sessionId,
      config,
      sources,
      ...(encoder !== undefined ? { encoder } : {}),
      ...(file !== undefined ? { save: file.save, sound: file.sound } : {}),
    }),
  /** The next block of the file's sound: float planar samples, each channel's after the other's. */
  sound: (sessionId: string, channels: number, firstSample: number, samples: RawBody, seq?: number) =>
    invokeRaw<null>("compose_sound", samples, {
      "x-session-id": sessionId,
      "x-channels": String(channels),
      "x-first-sample": String(firstSample),
      ...(seq !== undefined ? { "x-sequence": String(seq) } : {}),
    }),
  picture: (sessionId: string, pictureId: string, width: number, height: number, pixels: RawBody, seq?: number) =>
    invokeRaw<null>("compose_picture", pixels, {
      "x-session-id": sessionId,
      "x-picture-id": pictureId,
      "x-width": String(width),
      "x-height": String(height),
      ...(seq !== undefined ? { "x-sequence": String(seq) } : {}),
    }),
  frame: (sessionId: string, frame: unknown, seq?: number) =>
    invoke<ArrayBuffer>("compose_frame", { sessionId, frame, ...(seq !== undefined ? { seq } : {}) }),
  /** Several frames: answered with each one's packet answer as a record (32-bit length, bytes), in order. */
  frames: (sessionId: string, frames: readonly unknown[], seq?: number) =>
    invoke<ArrayBuffer>("compose_frames", { sessionId, frames, ...(seq !== undefined ? { seq } : {}) }),
  flush: (sessionId: string, seq?: number) =>
    invoke<ArrayBuffer | { bytes: number }>("compose_flush", { sessionId, ...(seq !== undefined ? { seq } : {}) }),
  close: (sessionId: string) => invoke("compose_close", { sessionId }),
};

// The two audio areas serve only another system's build of the pages; here the commands do not exist.
export const audioEncoder = {
  open: (sessionId: unknown, sampleRate: number, numberOfChannels: number, bitrate: number) =>
    invoke("audio_encoder_open", { sessionId, sampleRate, numberOfChannels, bitrate }),
  push: async (sessionId: string, body: RawBody) =>
    splitPackets(await invokeRaw<ArrayBuffer>("audio_encoder_push", body, { "x-session-id": sessionId })),
  flush: async (sessionId: unknown) => splitPackets(await invoke<ArrayBuffer>("audio_encoder_flush", { sessionId })),
  magicCookie: (sessionId: unknown) => invoke<ArrayBuffer>("audio_encoder_magic_cookie", { sessionId }),
  close: (sessionId: unknown) => invoke("audio_encoder_close", { sessionId }),
};

export const audioDecoder = {
  open: (
    sessionId: unknown,
    sampleRate: number,
    numberOfChannels: number,
    description?: ArrayBuffer | ArrayBufferView | null,
  ) =>
    invoke("audio_decoder_open", {
      sessionId,
      sampleRate,
      numberOfChannels,
      description: description == null ? null : Array.from(viewBytes(description)),
    }),
  push: (sessionId: string, body: RawBody) =>
    invokeRaw<ArrayBuffer>("audio_decoder_push", body, { "x-session-id": sessionId }),
  flush: (sessionId: unknown) => invoke<ArrayBuffer>("audio_decoder_flush", { sessionId }),
  close: (sessionId: unknown) => invoke("audio_decoder_close", { sessionId }),
};

function viewBytes(value: ArrayBuffer | ArrayBufferView): Uint8Array {
  return value instanceof ArrayBuffer
    ? new Uint8Array(value)
    : new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
}

export const shortcuts = {
  list: call("shortcuts_list"),
  set: (action: string, accelerator: string | null) => invoke("shortcuts_set", { action, accelerator }),
  reset: (action?: string | null) => invoke("shortcuts_reset", { action: action ?? null }),
  suspend: (suspended: boolean) => invoke("shortcuts_suspend", { suspended }),
  openKeyboardSettings: call("shortcuts_open_keyboard_settings"),
  takeSystemKeys: call("shortcuts_use_system_keys"),
};

export const oauth = {
  authorize: (url: string, host: string, port?: number | null) =>
    invoke("oauth_authorize", { url, host, port: port ?? null }),
  token: (url: string, form: Record<string, string>) => invoke("oauth_token", { url, form }),
};
