// One export run of the studio: the project turned into a render request, the render, the save, and
// what is reported afterwards (usage events, the failure notice, the log).
import { durationBucket, heightTier } from "../../runtime/analytics";
import { errorText } from "../../runtime/os";
import { isSaveCanceled, type SaveInPieces } from "../../save/save";
import { soundFileName, type VideoDocument } from "../../model/document";
import { EXPORT_FAILED, failureNotice, type ExportPrefs } from "./dialog";
import { ExportCancelledError, isCancelled, TaskbarProgress, type ExportProgress } from "./progress";
import type { ExportClip, ExportRequest, ExportResult, ExportSoundClip } from "./render";
import { exportFileName, stillFileName, type ExportFormat } from "./tables";

/** The files of a project as media URLs; null when the file is not in the captures folder. */
export interface ProjectFiles {
  recording: string;
  /** An imported video source's copy. */
  source(sourceId: string): string | null;
  /** A sound clip's file. */
  sound(fileId: string): string | null;
  /** The camera track, when the recording has one. */
  camera?: string | null;
}

/** How the inputs of a project are looked up in the captures folder. */
export interface FileCheck {
  exists(name: string): Promise<boolean>;
  url(name: string): string;
  log(line: string): void;
}

export const RECORDING_NOT_FOUND = "recording not found";

/**
 * The project's files, each looked up by name before anything renders: without its recording the run
 * fails; a clip source, sound or camera track that is not there is left out, and the log says so.
 */
export async function projectFiles(
  doc: VideoDocument,
  recordingId: string,
  videoName: string,
  check: FileCheck,
): Promise<ProjectFiles> {
  const found = async (name: string | null, what: string): Promise<string | null> => {
    if (name !== null && (await check.exists(name))) return check.url(name);
    check.log(`studio export: left out ${what} ${name ?? "with an unusable name"}: not in the captures folder`);
    return null;
  };
  const sourceIds = new Set<string>();
  for (const lane of doc.lanes)
    for (const clip of lane.clips) if (doc.sources[clip.sourceId]?.kind === "import") sourceIds.add(clip.sourceId);
  const soundIds = new Set<string>();
  for (const sound of doc.audioClips) if (sound.generatedSound === undefined) soundIds.add(sound.fileId ?? sound.id);
  const [recording, sources, sounds, camera] = await Promise.all([
    check.exists(videoName),
    Promise.all(
      [...sourceIds].map(async (id) => [id, await found(`${recordingId}.video-${id}`, "the clip source")] as const),
    ),
    Promise.all(
      [...soundIds].map(async (id) => [id, await found(soundFileName(recordingId, { id }), "the sound")] as const),
    ),
    doc.hasWebcam
      ? (async () => {
          // The camera track is read from its MP4, else from its WebM.
          const webm = `${recordingId}.cam.webm`;
          return (await check.exists(`${recordingId}.cam.mp4`))
            ? check.url(`${recordingId}.cam.mp4`)
            : found(webm, "the camera track");
        })()
      : Promise.resolve(null),
  ]);
  if (!recording) throw new Error(RECORDING_NOT_FOUND);
  const sourceUrls = new Map(sources);
  const soundUrls = new Map(sounds);
  return {
    recording: check.url(videoName),
    source: (id) => sourceUrls.get(id) ?? null,
    sound: (id) => soundUrls.get(id) ?? null,
    camera,
  };
}

/** The render request for a project: clips in start order (upper lane first on ties), trim and sound. */
export function requestFromDocument(
  doc: VideoDocument,
  files: ProjectFiles,
  prefs: ExportPrefs,
  compositionHeight: number,
): ExportRequest {
  const clips: ExportClip[] = [];
  doc.lanes.forEach((lane, laneIndex) => {
    for (const clip of lane.clips) {
      const source = doc.sources[clip.sourceId];
      const isColour = source?.kind === "color";
      const file = source === undefined || source.kind !== "import" ? files.recording : files.source(clip.sourceId);
      if (file === null) continue;
      clips.push({
        file,
        startMs: clip.startMs,
        offsetMs: clip.offsetMs,
        durationMs: clip.durationMs,
        isRecording: source?.kind === "recording" || source === undefined,
        laneIndex,
        ...(clip.volume !== undefined ? { volume: clip.volume } : {}),
        muted: clip.muted,
        speed: clip.speed ?? 1,
        fadeInMs: clip.fadeInMs,
        fadeOutMs: clip.fadeOutMs,
        transitionIn: clip.transitionIn,
        transitionOut: clip.transitionOut,
        ...(clip.stage !== undefined ? { stage: clip.stage } : {}),
        ...(isColour ? { fill: clip.fill ?? { type: "color" } } : {}),
      });
    }
  });
  clips.sort((a, b) => a.startMs - b.startMs || b.laneIndex - a.laneIndex);
  const audioClips: ExportSoundClip[] = [];
  for (const sound of doc.audioClips) {
    const common = {
      startMs: sound.startMs,
      offsetMs: sound.offsetMs,
      durationMs: sound.durationMs,
      volume: sound.volume,
      muted: sound.muted ?? false,
      speed: sound.speed ?? 1,
      fadeInMs: sound.fadeInMs,
      fadeOutMs: sound.fadeOutMs,
    };
    if (sound.generatedSound !== undefined) {
      audioClips.push({ generated: sound.generatedSound.preset, ...common });
      continue;
    }
    // A sound's file is named by its `fileId`, else by its own id (a voice-over take's file is).
    const file = files.sound(sound.fileId ?? sound.id);
    if (file === null) continue;
    audioClips.push({ file, ...common });
  }
  return {
    file: files.recording,
    ...(doc.hasWebcam && files.camera ? { cameraFile: files.camera } : {}),
    clips,
    audioClips,
    recordingVolume: doc.recordingVolume,
    recordingMuted: doc.recordingMuted,
    voiceLevel: doc.voiceLevel,
    speed: doc.speed ?? 1,
    targetHeight: prefs.height > 0 ? prefs.height : compositionHeight,
    trimStartMs: doc.trimStartMs,
    trimEndMs: doc.trimEndMs > 0 ? doc.trimEndMs : doc.durationMs,
    format: prefs.format,
    quality: prefs.quality,
    style: doc.styleEnabled ? doc.style : null,
    zooms: doc.zooms,
    overlays: doc.overlays,
    annotations: doc.annotations,
    shades: doc.shades,
    stage: doc.stage ?? null,
    clickIndicators: doc.clickIndicators,
    cursor: doc.cursor,
  };
}

export interface RunDeps {
  /** Renders; with `writer` a video's bytes go there as they are made instead of into the result. */
  render(request: ExportRequest, writer: SaveInPieces | null): Promise<ExportResult>;
  save(fileName: string, bytes: Uint8Array, announce: "video" | "frame"): Promise<string>;
  /** A save in pieces for a video, so that the finished file is never held whole in the page. */
  beginSave(fileName: string, announce: "video"): Promise<SaveInPieces>;
  notify(args: unknown): Promise<unknown>;
  track(event: string, properties: Record<string, unknown>): void;
  log(line: string): void;
  setProgress(percent: number | null): void;
}

/** A saved export: where it went, and the file's size, frame size and length as the render made them. */
export interface SavedExport {
  kind: "saved";
  path: string;
  fileName: string;
  bytes: number;
  width: number;
  height: number;
  durationMs: number;
}

export type RunOutcome =
  | SavedExport
  | { kind: "failed"; text: string }
  /** `panel`: the person closed the save panel, rather than cancelling the export itself. */
  | { kind: "cancelled"; panel: boolean };

export interface RunRequest {
  still: boolean;
  recordingId: string;
  label: string;
  /** The request, or how to make it when the run starts (its failures are the run's). */
  request: ExportRequest | (() => Promise<ExportRequest>);
  /** The format, when the request is made later. */
  format?: ExportFormat;
  onProgress?: (progress: ExportProgress) => void;
  signal: AbortSignal;
  captions?: boolean;
}

/** Renders, saves and reports one export; never throws. */
export async function runExport(run: RunRequest, deps: RunDeps): Promise<RunOutcome> {
  const kind = run.still ? "still" : "export";
  const format = (typeof run.request === "function" ? run.format : run.request.format) ?? "mp4";
  const fileName = run.still ? stillFileName(run.label) : exportFileName(run.label, format);
  let pieces: SaveInPieces | null = null;
  let bytes = 0;
  const taskbar = new TaskbarProgress((percent) => deps.setProgress(percent));
  try {
    // The inputs are found before the save opens, so a missing recording asks nobody where to save.
    const request = typeof run.request === "function" ? await run.request() : run.request;
    if (!run.still && format !== "gif") {
      const opened = await deps.beginSave(fileName, "video");
      const overwrite = opened.overwrite?.bind(opened);
      // The file is never held whole, so its size is counted as it goes out.
      pieces = {
        ...(opened.id !== undefined ? { id: opened.id } : {}),
        write: (piece) => {
          bytes += piece.byteLength;
          return opened.write(piece);
        },
        ...(overwrite ? { overwrite } : {}),
        commit: () => opened.commit(),
        abort: () => opened.abort(),
      };
    }
    const result = await deps.render(
      {
        ...request,
        signal: run.signal,
        ...(run.still
          ? {}
          : {
              onProgress: (progress: ExportProgress) => {
                run.onProgress?.(progress);
                taskbar.tell(progress.ratio);
              },
            }),
      },
      pieces,
    );
    if (run.signal.aborted) throw new ExportCancelledError();
    let path: string;
    // A file the program wrote itself went out in no pieces of the page's.
    if (result.writtenBytes !== undefined) bytes = result.writtenBytes;
    if (pieces !== null) {
      const open = pieces;
      pieces = null;
      path = await open.commit();
    } else {
      if (result.file === undefined) throw new Error(EXPORT_FAILED);
      bytes = result.file.bytes.byteLength;
      path = await deps.save(fileName, result.file.bytes, run.still ? "frame" : "video");
    }
    deps.track(
      "export_completed",
      run.still
        ? { kind: "picture", format: "png", destination: "download" }
        : {
            kind: "video",
            format,
            height: heightTier(result.height),
            duration: durationBucket(result.durationMs),
            destination: "download",
            captions: run.captions ?? false,
          },
    );
    return {
      kind: "saved",
      path,
      fileName: path.split("/").pop() || fileName,
      bytes,
      width: result.width,
      height: result.height,
      durationMs: result.durationMs,
    };
  } catch (failure) {
    if (pieces !== null) {
      const open = pieces;
      await open.abort().catch(() => undefined);
    }
    if (isCancelled(failure) || isSaveCanceled(failure) || run.signal.aborted) {
      deps.log(`studio ${kind}: cancelled (${run.recordingId})`);
      return { kind: "cancelled", panel: isSaveCanceled(failure) && !run.signal.aborted };
    }
    const text =
      failure instanceof Error || typeof failure === "object" ? errorText(failure) || EXPORT_FAILED : EXPORT_FAILED;
    deps.log(`studio ${kind}: failed (${run.recordingId}): ${text}`);
    deps.track("export_failed", {
      kind: run.still ? "picture" : "video",
      format: run.still ? "png" : format,
      reason: "encoder_error",
    });
    await deps.notify(failureNotice(text, run.recordingId)).catch(() => undefined);
    return { kind: "failed", text };
  } finally {
    taskbar.end();
  }
}
