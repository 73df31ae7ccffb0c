// The subject of a picture for marks tucked behind it: its mask asked of the program once per file,
// the model's download offered when the program has no model yet, and the cut-out (the picture with
// the mask's alpha) drawn over those marks. Finding runs once per file and is shared; a download
// failure says why in the person's terms and leaves the offer to try again.
import { isNativeError, models, subject } from "../../runtime/os";
import type { Picture } from "../../picture/backdrop";
import { context2d, scratchCanvas, type Scratch } from "../../picture/surface";

export const LAYERS = [
  { placement: "behind", name: "Behind screenshot", note: "On the backdrop, under the screenshot" },
  {
    placement: "behind_subject",
    name: "Behind subject",
    note: "Behind subject — tuck this behind the person or object in the photo",
  },
  { placement: "above", name: "Above screenshot", note: "Over the screenshot" },
] as const;
export const LAYER_PLACEMENT = "Layer placement";

/** Blurs, magnifiers and spotlights read what lies under them: they always stay above. */
export const takesLayer = (item: Record<string, unknown>) =>
  item.type === "text" || !["blur", "magnify", "spotlight"].includes(String(item.kind));

export const OFFER_TITLE = "Behind subject needs Vestrolux’s subject model.";
export const offerText = (bytes: number) =>
  `It downloads once (${sizeText(bytes)}) and stays on this computer. Your picture isn’t uploaded.`;
export const OFFER_NOTE = "Once. The subject is found when it’s done.";
export const DOWNLOADING = "Downloading the subject model…";
export const NO_SUBJECT = "No person or object found in this picture";
export const OFFLINE =
  "The subject model needs an internet connection the first time. Check you’re online, then try again.";
export const BROKEN = "The subject model didn’t download correctly. Try again.";
export const NOT_SAVED =
  "The subject model couldn’t be saved on this computer. Check there’s free space, then try again.";
export const USED_KEY = "vestrolux_behind_subject_used";

/** A download's size as the editor words it: whole megabytes, at least one. */
export const sizeText = (bytes: number) => `about ${Math.max(1, Math.round(bytes / 1_000_000))} MB`;

/** Why a download failed, by the program's failure kind; null when it was stopped on purpose. */
export function downloadFailureText(failure: unknown): string | null {
  const kind = isNativeError(failure) ? failure.kind : "";
  if (kind === "cancelled") return null;
  if (kind === "network") return OFFLINE;
  if (kind === "verify") return BROKEN;
  return NOT_SAVED;
}

export type SubjectState =
  | { state: "absent" }
  | { state: "finding" }
  | { state: "needsModel"; bytes: number; failed?: string }
  | { state: "downloading"; received: number; total: number }
  | { state: "ready"; mask: Picture }
  | { state: "none" }
  | { state: "failed"; text: string };

export interface SubjectService {
  /** The mask's path for a media file, or null when there is no subject. */
  mask: (file: string) => Promise<unknown>;
  status: () => Promise<unknown>;
  fetch: () => Promise<unknown>;
  onProgress: (
    handler: (payload: { bundle?: unknown; received?: unknown; total?: unknown }) => void,
  ) => Promise<unknown>;
  load: (path: string) => Promise<Picture>;
}

const num = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);

/** The subject bundle's download size from `models_status`, 0 when it is not said. */
export function subjectBytes(status: unknown): number {
  if (typeof status !== "object" || status === null) return 0;
  const bundle = (status as Record<string, unknown>).subject;
  return typeof bundle === "object" && bundle !== null ? num((bundle as Record<string, unknown>).bytes) : 0;
}

export class SubjectFinder {
  private readonly states = new Map<string, SubjectState>();
  private readonly running = new Map<string, Promise<void>>();
  private readonly listeners = new Set<() => void>();
  private following: Promise<unknown> | null = null;
  private downloading: Promise<void> | null = null;

  constructor(private readonly service: SubjectService) {}

  state(file: string): SubjectState {
    return this.states.get(file) ?? { state: "absent" };
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private set(file: string, state: SubjectState): void {
    this.states.set(file, state);
    for (const listener of [...this.listeners]) listener();
  }

  /** Looks for the subject of a media file once; a second ask while it runs, or after it, shares it. */
  find(file: string): Promise<void> {
    const known = this.state(file).state;
    if (known !== "absent" && known !== "needsModel") return this.running.get(file) ?? Promise.resolve();
    const running = this.running.get(file);
    if (running) return running;
    this.set(file, { state: "finding" });
    const work = this.look(file).finally(() => this.running.delete(file));
    this.running.set(file, work);
    return work;
  }

  private async look(file: string): Promise<void> {
    let path: unknown;
    try {
      path = await this.service.mask(file);
    } catch (failure) {
      if (isNativeError(failure) && failure.kind === "download") {
        const bytes = subjectBytes(await this.service.status().catch(() => null));
        return this.set(file, { state: "needsModel", bytes });
      }
      const why = isNativeError(failure) ? failure.message : String(failure);
      return this.set(file, { state: "failed", text: `The subject could not be found: ${why}` });
    }
    if (typeof path !== "string" || path === "") return this.set(file, { state: "none" });
    try {
      this.set(file, { state: "ready", mask: await this.service.load(path) });
    } catch {
      this.set(file, { state: "failed", text: "The subject could not be found: its mask could not be read" });
    }
  }

  /** Downloads the subject model for every file waiting on it, then finds their subjects. */
  download(): Promise<void> {
    this.downloading ??= this.fetchModel().finally(() => (this.downloading = null));
    return this.downloading;
  }

  private waiting(): string[] {
    return [...this.states].filter(([, s]) => s.state === "needsModel" || s.state === "downloading").map(([f]) => f);
  }

  private async fetchModel(): Promise<void> {
    const bytes = Math.max(0, ...this.waiting().map((f) => (this.state(f) as { bytes?: number }).bytes ?? 0));
    this.following ??= this.service
      .onProgress(({ bundle, received, total }) => {
        if (bundle !== "subject") return;
        for (const file of this.waiting())
          this.set(file, { state: "downloading", received: num(received), total: num(total) });
      })
      .catch(() => undefined);
    await this.following;
    for (const file of this.waiting()) this.set(file, { state: "downloading", received: 0, total: bytes });
    try {
      await this.service.fetch();
    } catch (failure) {
      const text = downloadFailureText(failure);
      for (const file of this.waiting())
        this.set(file, { state: "needsModel", bytes, ...(text === null ? {} : { failed: text }) });
      return;
    }
    await Promise.all(
      this.waiting().map((file) => {
        this.states.delete(file);
        return this.find(file);
      }),
    );
  }
}

const nativeService = (load: (path: string) => Promise<Picture>): SubjectService => ({
  mask: (file) => subject.mask(file),
  status: () => models.status(),
  fetch: () => models.fetch("subject"),
  onProgress: (handler) => models.onProgress(handler as (payload: unknown) => void),
  load,
});

let pageFinder: SubjectFinder | null = null;
/** The page's one finder, its masks loaded by `load`. */
export const subjectFinder = (load: (path: string) => Promise<Picture>) =>
  (pageFinder ??= new SubjectFinder(nativeService(load)));

/** The words shown for a subject's state; null when there is nothing to say. */
export function subjectNote(state: SubjectState): string | null {
  switch (state.state) {
    case "needsModel":
      return state.failed ?? null;
    case "downloading":
      return DOWNLOADING;
    case "none":
      return NO_SUBJECT;
    case "failed":
      return state.text;
    default:
      return null;
  }
}

/** The picture with the mask's alpha: the mask scaled to the picture, drawn with destination-in. */
export function cutOut(picture: Picture, mask: Picture): Scratch {
  const canvas = scratchCanvas(picture.width, picture.height);
  const ctx = context2d(canvas);
  ctx.drawImage(picture, 0, 0, picture.width, picture.height);
  ctx.globalCompositeOperation = "destination-in";
  ctx.drawImage(mask, 0, 0, picture.width, picture.height);
  return canvas;
}
