// The studio's export runs: one at a time, whoever asks (the Export panel, Shift+E, an assistant's
// request, a publish render), with the progress ring's state and the banners they leave. It lives as
// long as the editor, so an export never depends on which panel is showing: the panel only draws what
// this holds and calls it.
import type { VideoDocument } from "../../model/document";
import { ExportStop, exportedFrom, stillInTrim, type StudioExporter } from "../relay/exports";
import { ringPercent, ringStatus, type ExportPrefs } from "./dialog";
import type { ExportProgress } from "./progress";
import type { RunOutcome, RunRequest } from "./run";
import type { ExportCompositor, ExportRequest } from "./render";

export type ExportBanner =
  { kind: "saved"; path: string; fileName: string; gone: boolean } | { kind: "failed"; text: string };

export interface ExportState {
  progress: ExportProgress | null;
  banner: ExportBanner | null;
}

/** What an export starts from: the project as it is when the run starts. */
export interface ExportProject {
  doc: VideoDocument;
  recordingId: string;
  label: string;
  videoName: string;
  playhead: number;
  /** What draws each frame: the stage's compositor over the document. */
  compositor?: ExportCompositor;
}

export interface ExportControllerDeps {
  project(): ExportProject;
  /** The person's stored export choices, for a run that did not come from the dialog. */
  prefs(): Promise<ExportPrefs>;
  /** The render request for the project with the given choices. */
  request(project: ExportProject, chosen: ExportPrefs): Promise<ExportRequest>;
  /** Renders, saves and reports one run (`runExport` over the page's media); never throws. */
  run(run: RunRequest, project: ExportProject): Promise<RunOutcome>;
  /** Pauses the preview before a video export. */
  pause?(): void;
  /** After a video was saved (the automatic upload). */
  saved?(outcome: Extract<RunOutcome, { kind: "saved" }>, format: ExportPrefs["format"]): void;
}

const STARTING: ExportProgress = { framesDone: 0, framesTotal: 1, ratio: 0, etaSeconds: null, finishing: false };

export const lengthOf = (doc: VideoDocument) => (doc.trimEndMs > 0 ? doc.trimEndMs : doc.durationMs) - doc.trimStartMs;

/** Nothing to export: no video yet, or nothing kept of it. */
export const nothingToExport = (project: ExportProject) => project.videoName === "" || lengthOf(project.doc) <= 0;

const sameOnRing = (a: ExportProgress, b: ExportProgress) =>
  ringPercent(a) === ringPercent(b) && ringStatus(a) === ringStatus(b);

export class ExportController {
  private current: ExportState = { progress: null, banner: null };
  private readonly listeners = new Set<(state: ExportState) => void>();
  private active: AbortController | null = null;

  constructor(private readonly deps: ExportControllerDeps) {}

  get state(): ExportState {
    return this.current;
  }

  subscribe(listener: (state: ExportState) => void): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }

  running(): boolean {
    return this.active !== null;
  }

  setProgress(progress: ExportProgress | null) {
    // The ring shows a whole percent and a line of status: a record that changes neither is not
    // drawn again (a fast export reports many a second, and each drawing costs the page's frames).
    const shown = this.current.progress;
    if (progress !== null && shown !== null && sameOnRing(shown, progress)) return;
    this.change({ progress });
  }

  setBanner(banner: ExportBanner | null) {
    this.change({ banner });
  }

  /** Takes the one run there may be (for a publish render); null while another runs. */
  claim(): AbortController | null {
    if (this.active !== null) return null;
    this.active = new AbortController();
    return this.active;
  }

  release(controller: AbortController) {
    if (this.active === controller) this.active = null;
  }

  cancel(reason: string) {
    this.active?.abort(reason);
  }

  /**
   * One export with the given choices (the stored ones when none are given); answers how it ended,
   * and fails at once, running nothing, while another runs or when there is nothing to export.
   */
  async start(
    still: boolean,
    chosen?: ExportPrefs,
    stillAtMs?: number,
    onProgress?: (progress: ExportProgress) => void,
  ): Promise<RunOutcome> {
    const project = this.deps.project();
    if (nothingToExport(project) || this.active !== null) return { kind: "failed", text: "" };
    const controller = new AbortController();
    this.active = controller;
    this.change({ banner: null, ...(still ? {} : { progress: STARTING }) });
    if (!still) this.deps.pause?.();
    let outcome: RunOutcome;
    try {
      const prefs = chosen ?? (await this.deps.prefs());
      const at = stillAtMs ?? project.playhead;
      outcome = await this.deps.run(
        {
          still,
          recordingId: project.recordingId,
          label: project.label,
          request: async () => {
            const request = await this.deps.request(project, prefs);
            return still ? { ...request, stillAtMs: at } : request;
          },
          format: prefs.format,
          onProgress: (made) => {
            if (this.active === controller) this.setProgress(made);
            onProgress?.(made);
          },
          signal: controller.signal,
        },
        project,
      );
      if (outcome.kind === "saved" && !still) this.deps.saved?.(outcome, prefs.format);
    } finally {
      this.active = null;
      this.change({ progress: null });
    }
    if (outcome.kind === "saved")
      this.change({ banner: { kind: "saved", path: outcome.path, fileName: outcome.fileName, gone: false } });
    if (outcome.kind === "failed") this.change({ banner: { kind: "failed", text: outcome.text } });
    return outcome;
  }

  /** The same runs for an assistant's requests: its format and height for that export only. */
  readonly exporter: StudioExporter = {
    running: () => this.running(),
    exportVideo: async (request, progress) => {
      const project = this.deps.project();
      const still = request.stillAtMs !== undefined;
      if (still && !stillInTrim(project.doc, request.stillAtMs ?? 0)) throw new ExportStop("stillTime");
      if (nothingToExport(project)) throw new ExportStop("failed");
      const chosen = { ...(await this.deps.prefs()), format: request.format, height: request.height };
      return exportedFrom(await this.start(still, chosen, request.stillAtMs, (made) => progress(made.ratio)));
    },
  };

  private change(part: Partial<ExportState>) {
    this.current = { ...this.current, ...part };
    for (const listener of this.listeners) listener(this.current);
  }
}

/** Shift+E saves the frame at the playhead, unless a text is being typed. */
export function isStillKey(event: KeyboardEvent): boolean {
  if (event.key !== "E" || !event.shiftKey || event.ctrlKey || event.altKey || event.metaKey) return false;
  const target = event.target as HTMLElement | null;
  return !(target && (target.tagName === "INPUT" || target.tagName === "TEXTAREA" || target.isContentEditable));
}
