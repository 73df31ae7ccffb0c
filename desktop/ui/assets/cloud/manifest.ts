// The strict reader of a project kept in a cloud drive: its manifest and its edits. Everything read
// here came from outside this device, so every limit is checked before anything is used, and every
// name that later becomes part of a local file name must have the project-id form.
import { REF_ROLES, isCloudName, isCompanionRole, type CompanionRole } from "./providers";

export const MANIFEST_MAX_BYTES = 524_288;
export const STATE_MAX_BYTES = 50_331_648;
export const DIGEST_MAX_BYTES = 67_108_864;
export const SCHEMA_VERSION = 1;
export const PROJECT_FORMAT = "vestrolux-project";

export const COMPANION_LIMITS: Record<CompanionRole, number> = {
  recording: 8_589_934_592,
  webcam: 8_589_934_592,
  import: 8_589_934_592,
  audio: 8_589_934_592,
  telemetry: 50_331_648,
  overlay: 67_108_864,
};

export type Refusal = "too_large" | "not_a_project" | "newer_version" | "malformed";

export const REFUSAL_TEXTS: Record<Refusal, string> = {
  too_large: "This project is larger than Vestrolux will read.",
  not_a_project: "This is not a Vestrolux project.",
  newer_version: "Made by a newer Vestrolux — update to open these edits.",
  malformed: "This project's files are damaged, so it was not opened.",
};

export class ProjectRefusal extends Error {
  constructor(readonly refusal: Refusal) {
    super(REFUSAL_TEXTS[refusal]);
  }
}

const refuse = (refusal: Refusal): never => {
  throw new ProjectRefusal(refusal);
};

export interface Companion {
  role: CompanionRole;
  ref?: string;
  bytes: number;
  sha256: string | null;
  mimeType: string;
}

export interface RecordingSummary {
  label: string;
  createdAt: number;
  durationMs: number;
  width: number;
  height: number;
  source: "tab" | "screen" | "import" | "camera";
  hasAudio: boolean;
  hasWebcam: boolean;
  webcamOffsetMs?: number;
  croppedToRegion?: true;
  capture?: Record<string, unknown>;
  thumbnail?: string;
}

export interface Manifest {
  format: typeof PROJECT_FORMAT;
  schemaVersion: 1;
  projectId: string;
  revision: number;
  updatedAt: number;
  deviceId: string;
  deviceLabel: string;
  recording: RecordingSummary;
  companions: Companion[];
  state: { bytes: number; sha256: string };
}

type Obj = Record<string, unknown>;
const isObject = (value: unknown): value is Obj => typeof value === "object" && value !== null && !Array.isArray(value);
const isFiniteNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);
const isDigest = (value: unknown): value is string => typeof value === "string" && /^[0-9a-f]{64}$/.test(value);
const isMimeType = (value: unknown): value is string =>
  typeof value === "string" && /^[A-Za-z0-9!#$&^_.+-]{1,127}\/[A-Za-z0-9!#$&^_.+-]{1,127}$/.test(value);

function check(condition: boolean): asserts condition {
  if (!condition) refuse("malformed");
}

const text = (value: unknown, max: number): string => {
  check(typeof value === "string" && value.length <= max);
  return value;
};

const count = (value: unknown, max: number, integer = true): number => {
  check(isFiniteNumber(value) && value >= 0 && value <= max && (!integer || Number.isInteger(value)));
  return value;
};

const flag = (value: unknown): boolean => {
  check(typeof value === "boolean");
  return value;
};

const THUMBNAIL = /^data:image\/(png|jpeg|webp);base64,[A-Za-z0-9+/]*={0,2}$/;

function readCapture(value: unknown): Obj {
  check(isObject(value));
  const out: Obj = {};
  if (value.cursorEmbedded !== undefined) out.cursorEmbedded = flag(value.cursorEmbedded);
  if (value.surface !== undefined) {
    check(value.surface === "monitor" || value.surface === "window" || value.surface === "browser");
    out.surface = value.surface;
  }
  if (value.frameWidth !== undefined) out.frameWidth = count(value.frameWidth, 100_000);
  if (value.frameHeight !== undefined) out.frameHeight = count(value.frameHeight, 100_000);
  if (value.region !== undefined) {
    const r = value.region;
    check(isObject(r));
    out.region = {
      x: count(r.x, 100_000, false),
      y: count(r.y, 100_000, false),
      width: count(r.width, 100_000, false),
      height: count(r.height, 100_000, false),
    };
  }
  if (value.regionSpace !== undefined) {
    const s = value.regionSpace;
    check(isObject(s));
    out.regionSpace = { width: count(s.width, 100_000, false), height: count(s.height, 100_000, false) };
  }
  return out;
}

function readRecording(value: unknown): RecordingSummary {
  check(isObject(value));
  const source = value.source;
  check(source === "tab" || source === "screen" || source === "import" || source === "camera");
  const out: RecordingSummary = {
    label: text(value.label, 300),
    createdAt: count(value.createdAt, Number.MAX_SAFE_INTEGER),
    durationMs: count(value.durationMs, Number.MAX_SAFE_INTEGER, false),
    width: count(value.width, 100_000),
    height: count(value.height, 100_000),
    source,
    hasAudio: flag(value.hasAudio),
    hasWebcam: flag(value.hasWebcam),
  };
  if (value.webcamOffsetMs !== undefined) out.webcamOffsetMs = count(value.webcamOffsetMs, 86_400_000, false);
  if (value.croppedToRegion !== undefined) {
    check(value.croppedToRegion === true);
    out.croppedToRegion = true;
  }
  if (value.capture !== undefined) out.capture = readCapture(value.capture);
  if (value.thumbnail !== undefined) {
    check(typeof value.thumbnail === "string" && value.thumbnail.length <= 131_072 && THUMBNAIL.test(value.thumbnail));
    out.thumbnail = value.thumbnail;
  }
  return out;
}

function readCompanions(value: unknown): Companion[] {
  check(Array.isArray(value) && value.length <= 1000);
  const seen = new Set<string>();
  let recordings = 0;
  const out = (value as unknown[]).map((entry): Companion => {
    check(isObject(entry));
    const role = entry.role;
    check(isCompanionRole(role));
    const needsRef = REF_ROLES.includes(role);
    // A ref becomes part of a local file name: only the project-id form, never a path.
    if (needsRef) check(isCloudName(entry.ref));
    else check(entry.ref === undefined);
    const key = needsRef ? `${role}:${entry.ref as string}` : role;
    check(!seen.has(key));
    seen.add(key);
    if (role === "recording") recordings += 1;
    const bytes = count(entry.bytes, COMPANION_LIMITS[role]);
    check(entry.sha256 === null || isDigest(entry.sha256));
    check(isMimeType(entry.mimeType));
    const companion: Companion = { role, bytes, sha256: entry.sha256, mimeType: entry.mimeType };
    if (needsRef) companion.ref = entry.ref;
    return companion;
  });
  check(recordings === 1);
  return out;
}

/** Reads the manifest's text, refusing anything but a well-formed version-1 project of `folderId`. */
export function readManifest(body: string | Uint8Array, folderId: string): Manifest {
  const bytes = typeof body === "string" ? new TextEncoder().encode(body) : body;
  if (bytes.byteLength > MANIFEST_MAX_BYTES) refuse("too_large");
  let parsed: unknown;
  try {
    parsed = JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(bytes));
  } catch {
    return refuse("not_a_project");
  }
  if (!isObject(parsed) || parsed.format !== PROJECT_FORMAT) return refuse("not_a_project");
  check(isFiniteNumber(parsed.schemaVersion) && Number.isInteger(parsed.schemaVersion));
  if (parsed.schemaVersion > SCHEMA_VERSION) refuse("newer_version");
  check(parsed.schemaVersion === SCHEMA_VERSION);
  check(isCloudName(parsed.projectId) && parsed.projectId === folderId);
  check(isFiniteNumber(parsed.revision) && Number.isInteger(parsed.revision) && parsed.revision >= 1);
  const state = parsed.state;
  check(isObject(state) && isDigest(state.sha256));
  return {
    format: PROJECT_FORMAT,
    schemaVersion: 1,
    projectId: parsed.projectId,
    revision: parsed.revision,
    updatedAt: count(parsed.updatedAt, Number.MAX_SAFE_INTEGER),
    deviceId: text(parsed.deviceId, 100),
    deviceLabel: text(parsed.deviceLabel, 80),
    recording: readRecording(parsed.recording),
    companions: readCompanions(parsed.companions),
    state: { bytes: count(state.bytes, STATE_MAX_BYTES), sha256: state.sha256 },
  };
}

// ---- the edits ----

const MAX_DEPTH = 12;
const OPEN_TEXT_FIELDS = new Set(["windowTitle", "addressBarUrl", "watermarkText"]);
const IMAGE_DATA = /^data:image\/(png|jpeg|webp|gif);base64,/i;
const SCHEME = /^\s*[A-Za-z][A-Za-z0-9+.-]*:/;
const ID_FIELDS = new Set(["id", "sourceId", "fileId"]);

/** The counted arrays of the edit document and their limits (clips per lane, sounds, overlays, …). */
const COUNT_LIMITS: Record<string, number> = {
  sources: 1000,
  lanes: 200,
  clips: 10_000,
  audioClips: 100_000,
  overlays: 5000,
  zooms: 20_000,
  annotations: 20_000,
};

// A value that would make the page load something from outside: CSS `url(` or an address with a
// scheme, except an inline picture.
function loadsOutside(value: string): boolean {
  if (/url\s*\(/i.test(value)) return true;
  return SCHEME.test(value) && !IMAGE_DATA.test(value.trim());
}

function checkValue(value: unknown, key: string | null, depth: number): void {
  if (depth > MAX_DEPTH) refuse("malformed");
  if (typeof value === "number") return check(Number.isFinite(value));
  if (typeof value === "string") {
    if (key !== null && ID_FIELDS.has(key)) return check(isCloudName(value));
    if (key === "imageId") return check(!/^\s*(https?:)?\/\//i.test(value) && !loadsOutside(value));
    if (key !== null && OPEN_TEXT_FIELDS.has(key)) return;
    return check(!loadsOutside(value));
  }
  if (value === null || typeof value === "boolean") return;
  if (Array.isArray(value)) {
    if (key !== null && key in COUNT_LIMITS) check(value.length <= COUNT_LIMITS[key]);
    for (const item of value) checkValue(item, null, depth + 1);
    return;
  }
  check(isObject(value));
  for (const [name, member] of Object.entries(value)) checkValue(member, name, depth + 1);
}

export interface ProjectState {
  edits: Obj;
  history: { past: Obj[]; future: Obj[] };
}

/** Reads `state.json`: the edits and their undo and redo steps, each checked like the edits. */
export function readState(body: string | Uint8Array): ProjectState {
  const bytes = typeof body === "string" ? new TextEncoder().encode(body) : body;
  if (bytes.byteLength > STATE_MAX_BYTES) refuse("too_large");
  let parsed: unknown;
  try {
    parsed = JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(bytes));
  } catch {
    return refuse("malformed");
  }
  check(isObject(parsed) && isObject(parsed.edits) && isObject(parsed.history));
  const history = parsed.history;
  check(Array.isArray(history.past) && Array.isArray(history.future));
  const past = history.past as unknown[];
  const future = history.future as unknown[];
  check(past.length <= 200 && future.length <= 200);
  for (const step of [parsed.edits, ...past, ...future]) {
    check(isObject(step));
    checkValue(step, null, 1);
  }
  return { edits: parsed.edits, history: { past: past as Obj[], future: future as Obj[] } };
}

// ---- names ----

/** The companion's file name in the project's cloud folder. */
export function cloudFileName(c: Pick<Companion, "role" | "ref">): string {
  if (c.role === "telemetry") return "telemetry.json";
  if (c.ref !== undefined) return `${c.role}-${c.ref}.media`;
  return `${c.role}.media`;
}

const isWebm = (mimeType: string) => mimeType.toLowerCase().startsWith("video/webm");

/** The companion's local file name, built only from the checked id, the fixed roles and a checked ref. */
export function localFileName(projectId: string, c: Pick<Companion, "role" | "ref" | "mimeType">): string {
  if (!isCloudName(projectId)) refuse("malformed");
  if (c.ref !== undefined && !isCloudName(c.ref)) refuse("malformed");
  switch (c.role) {
    case "recording":
      return `${projectId}.${isWebm(c.mimeType) ? "webm" : "mp4"}`;
    case "webcam":
      return `${projectId}.cam.${isWebm(c.mimeType) ? "webm" : "mp4"}`;
    case "telemetry":
      return `${projectId}.telemetry.json`;
    case "import":
      return `${projectId}.video-${c.ref as string}`;
    case "audio":
      return `${projectId}.audio-${c.ref as string}`;
    case "overlay":
      return `${projectId}.image-${c.ref as string}`;
  }
}
