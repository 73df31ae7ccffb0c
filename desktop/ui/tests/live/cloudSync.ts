// Project Sync and a share-link upload against the real core and the Drive stand-in (reached through
// the test proxy), one phase per start of the program; `live_cloud_sync.sh` runs the phases in two
// HOMEs and compares what arrived. Each phase reports "LIVE cloud-<phase> ok" or its failure.
import { localDigest, pullProject, pushProject } from "../../assets/cloud/sync";
import { mediaFileSource, pieces } from "../../assets/cloud/source";
import { CLIENTS, upload } from "../../assets/cloud/uploads";
import { editsStore } from "../../assets/library/edits";
import { projectChangeKey } from "../../assets/library/keys";
import { putRecording } from "../../assets/library/recordings";
import { kv } from "../../assets/runtime/kv";
import { LogLevel, writeLog } from "../../assets/runtime/log";
import { mediaUrl } from "../../assets/runtime/mediaDirectory";
import { media } from "../../assets/runtime/os";
import { report } from "./common";

const ID = "rec-live-sync";
const DRIVE = CLIENTS["google-drive"];
const EDITS = {
  sources: [
    { id: ID, kind: "recording" },
    { id: "src-a", kind: "import" },
  ],
  audioClips: [{ id: "audio-1", fileId: "voice-1" }],
  lanes: [{ id: "lane-1", clips: [{ id: "clip-1", sourceId: ID }] }],
};

/** Bytes that differ at every position from their neighbours, so a moved or lost piece shows. */
function pattern(size: number, seed: number): Uint8Array {
  const bytes = new Uint8Array(size);
  for (let i = 0; i < size; i++) bytes[i] = (i * 31 + seed + (i >> 8)) & 0xff;
  return bytes;
}

// Five companions; the recording is larger than one upload piece, so it goes up in a resumable session.
const COMPANIONS: [string, number][] = [
  [`${ID}.mp4`, 12 * 1024 * 1024 + 333],
  [`${ID}.cam.webm`, 70_001],
  [`${ID}.telemetry.json`, 0],
  [`${ID}.video-src-a`, 50_000],
  [`${ID}.audio-voice-1`, 20_000],
];

async function writeMedia(name: string, bytes: Uint8Array): Promise<void> {
  const piece = 4 * 1024 * 1024;
  for (let at = 0; at < Math.max(bytes.length, 1); at += piece)
    await media.write(name, at === 0 ? "create" : "append", bytes.subarray(at, at + piece));
  await media.write(name, "commit", new Uint8Array(0));
}

async function signedIn(): Promise<void> {
  // The test session's secret service keeps no keyring: each run is handed the stand-in's token.
  await kv.local.set({
    vestrolux_drive_token: "drive-access-token",
    vestrolux_drive_user: { name: "Ada Lovelace", email: "ada@example.com", photoUrl: null },
  });
}

async function edited(lanes: number): Promise<void> {
  const edits = { ...EDITS, lanes: Array.from({ length: lanes }, (_, n) => ({ id: `lane-${n + 1}`, clips: [] })) };
  await editsStore.put("recording", ID, { edits, history: { past: [], future: [] } });
  const key = projectChangeKey(ID);
  const counter = (await kv.local.get(key))[key];
  await kv.local.set({ [key]: (typeof counter === "number" ? counter : 0) + 1 });
}

const phases: Record<string, () => Promise<[boolean, unknown]>> = {
  // Device A: a recording with its companions and edits goes up.
  async push() {
    await putRecording({ id: ID, createdAt: 1_765_000_000_000, durationMs: 4000, label: "Sync demo" } as never);
    for (const [name, size] of COMPANIONS) await writeMedia(name, pattern(size, name.length));
    await editsStore.put("recording", ID, { edits: EDITS, history: { past: [], future: [] } });
    const answer = await pushProject("google-drive", DRIVE, ID);
    return [answer.status === "pushed", answer];
  },
  // Device B: the project comes down.
  async pull() {
    const answer = await pullProject("google-drive", DRIVE, ID);
    const stored = (await editsStore.get("recording", [ID])).get(ID) as { edits?: unknown } | undefined;
    return [answer.revision === 1 && JSON.stringify(stored?.edits) === JSON.stringify(EDITS), answer];
  },
  // Device A edits again: only the edits and the manifest go up.
  async "edit-push"() {
    await edited(2);
    const answer = await pushProject("google-drive", DRIVE, ID);
    return [answer.status === "pushed" && answer.revision === 2, answer];
  },
  // Device B, still at revision 1, edits too: its push is refused until the person chooses.
  async conflict() {
    await edited(3);
    const answer = await pushProject("google-drive", DRIVE, ID);
    return [answer.status === "conflict", answer];
  },
  // A recording goes into Vestrolux/Videos with a link anyone can view.
  async upload() {
    const name = `${ID}.mp4`;
    const size = (await media.list()).find((e) => e.name === name)?.bytes ?? 0;
    const result = await upload("google-drive", mediaFileSource(name, size, "video/mp4"), "Sync demo.mp4", "viewer");
    return [result.shareableUrl === `https://drive.google.com/file/d/${result.fileId}/view?usp=sharing`, result];
  },
  // Device C holds an older copy of two of the project's files.
  async "seed-old"() {
    await writeMedia(`${ID}.mp4`, new TextEncoder().encode("old screen"));
    await writeMedia(`${ID}.telemetry.json`, new TextEncoder().encode("{}"));
    return [true, "seeded"];
  },
  // Device C pulls while the stand-in cuts the downloads after two companions: the pull fails.
  async "pull-cut"() {
    try {
      const answer = await pullProject("google-drive", DRIVE, ID);
      return [false, answer];
    } catch (error) {
      const text = error instanceof Error ? error.message : String(error);
      return [text.includes("download failed"), text];
    }
  },
  // With the link type "none" the file goes up without a link, and no permission is asked for.
  async "upload-private"() {
    const name = `${ID}.mp4`;
    const size = (await media.list()).find((e) => e.name === name)?.bytes ?? 0;
    const result = await upload("google-drive", mediaFileSource(name, size, "video/mp4"), "Private demo.mp4", "none");
    return [result.fileId !== "" && !result.shareableUrl, result];
  },
};

const BENCH_ID = "rec-live-bench";
const MiB = 1024 * 1024;

/**
 * For `bench/cloud_sync_live.sh`: the push of a 256 MiB recording and the SHA-256 of a 64 MiB
 * companion, timed, with where their time goes; reported as "LIVE cloud-bench-times {…}".
 */
async function bench(): Promise<[boolean, unknown]> {
  await putRecording({ id: BENCH_ID, createdAt: 1_765_000_000_000, durationMs: 60_000, label: "Bench" } as never);
  await writeMedia(`${BENCH_ID}.mp4`, pattern(256 * MiB, 7));
  await writeMedia(`${BENCH_ID}.audio-bench`, pattern(64 * MiB, 9));
  await editsStore.put("recording", BENCH_ID, { edits: { lanes: [] }, history: { past: [], future: [] } });
  let started = performance.now();
  const answer = await pushProject("google-drive", DRIVE, BENCH_ID);
  const pushMs = performance.now() - started;
  started = performance.now();
  const digest = await localDigest(`${BENCH_ID}.audio-bench`, 64 * MiB);
  const digestMs = performance.now() - started;
  // Where the digest's time goes: reading the file from the media server alone.
  started = performance.now();
  const read = (await (await fetch(mediaUrl(`${BENCH_ID}.audio-bench`))).arrayBuffer()).byteLength;
  const readMs = performance.now() - started;
  // Where the push's time goes: the recording's pieces read alone, then sent alone from memory.
  const recording = mediaFileSource(`${BENCH_ID}.mp4`, 256 * MiB, "video/mp4");
  started = performance.now();
  let first: Uint8Array<ArrayBuffer> | null = null;
  for (const [start, end] of pieces(recording.size)) {
    const piece = await recording.piece(start, end);
    first ??= piece;
  }
  const piecesReadMs = performance.now() - started;
  started = performance.now();
  const sent = first !== null && (await sendAlone(first, recording.size));
  const piecesSentMs = performance.now() - started;
  const times = { pushMs, digestMs, readMs, read, digest, piecesReadMs, piecesSentMs, sent };
  writeLog(LogLevel.Info, `LIVE cloud-bench-times ${JSON.stringify(times)}`);
  return [answer.status === "pushed", answer];
}

/** One resumable session of `size` bytes sent in upload pieces, each carrying (the start of) `piece`. */
async function sendAlone(piece: Uint8Array<ArrayBuffer>, size: number): Promise<boolean> {
  const auth = { Authorization: "Bearer drive-access-token" };
  const opened = await fetch("https://www.googleapis.com/upload/drive/v3/files?uploadType=resumable", {
    method: "POST",
    headers: { ...auth, "Content-Type": "application/json; charset=UTF-8", "X-Upload-Content-Length": String(size) },
    body: JSON.stringify({ name: "sent-alone.mp4" }),
  });
  const session = opened.headers.get("location");
  if (!session) return false;
  let last = 0;
  for (const [start, end] of pieces(size)) {
    const body = end - start === piece.byteLength ? piece : piece.subarray(0, end - start);
    const answer = await fetch(session, {
      method: "PUT",
      headers: { ...auth, "Content-Range": `bytes ${start}-${end - 1}/${size}` },
      body,
    });
    await answer.arrayBuffer();
    last = answer.status;
  }
  return last === 200 || last === 201;
}
phases.bench = bench;

export async function runCloudSync(phase: string): Promise<void> {
  const run = phases[phase];
  if (!run) return report(`cloud-${phase}`, false, "no such phase");
  await signedIn();
  let outcome: [boolean, unknown];
  try {
    outcome = await run();
  } catch (error) {
    outcome = [false, error instanceof Error ? `${String(error)} at ${error.stack ?? ""}` : String(error)];
  }
  const [ok, detail] = outcome;
  report(`cloud-${phase}`, ok, detail);
}
