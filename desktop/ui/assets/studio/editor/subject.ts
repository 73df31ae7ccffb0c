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

export { takesLayer } from "./state";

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

/** The hit map's longer side at most: enough to tell a click on the subject from one beside it. */
export const HIT_MAP_SIDE = 1024;
/** A point is on the subject where the mask's alpha is at least this. */
export const ON_SUBJECT_ALPHA = 128;

/** The mask's alpha, kept small, to tell where a click lands on the subject. */
export interface SubjectHitMap {
  width: number;
  height: number;
  alpha: Uint8Array;
}

/** The hit map's size for a mask: its own, or shrunk so the longer side is 1,024 px. */
export function hitMapSize(width: number, height: number): { width: number; height: number } {
  const factor = Math.min(1, HIT_MAP_SIDE / Math.max(width, height, 1));
  return { width: Math.max(1, Math.round(width * factor)), height: Math.max(1, Math.round(height * factor)) };
}

/** The alpha channel of RGBA pixels. */
export function hitMapOf(width: number, height: number, rgba: ArrayLike<number>): SubjectHitMap {
  const alpha = new Uint8Array(width * height);
  for (let i = 0; i < alpha.length; i++) alpha[i] = rgba[i * 4 + 3] ?? 0;
  return { width, height, alpha };
}

/** The mask drawn at the hit map's size and its alpha read once. */
export function subjectHitMap(mask: Picture): SubjectHitMap {
  const { width, height } = hitMapSize(mask.width, mask.height);
  const ctx = context2d(scratchCanvas(width, height), true);
  ctx.drawImage(mask, 0, 0, width, height);
  return hitMapOf(width, height, ctx.getImageData(0, 0, width, height).data);
}

/**
 * Whether a point of the picture in use (fractions of the crop, else of the whole picture of
 * `pictureWidth` × `pictureHeight`) lies on the subject. Off the picture is never on it.
 */
export function onSubject(
  map: SubjectHitMap,
  at: { x: number; y: number },
  crop: { x: number; y: number; width: number; height: number } | null,
  pictureWidth: number,
  pictureHeight: number,
): boolean {
  const px = crop ? crop.x + at.x * crop.width : at.x * pictureWidth;
  const py = crop ? crop.y + at.y * crop.height : at.y * pictureHeight;
  const fx = px / pictureWidth;
  const fy = py / pictureHeight;
  if (!(fx >= 0 && fx < 1 && fy >= 0 && fy < 1)) return false;
  const col = Math.min(map.width - 1, Math.floor(fx * map.width));
  const row = Math.min(map.height - 1, Math.floor(fy * map.height));
  return map.alpha[row * map.width + col] >= ON_SUBJECT_ALPHA;
}
