// Wallpaper downloads as the editor follows them: each remote file absent, downloading (bytes so far
// of the total), ready (its URL) or failed (offline or not). The canvas asks quietly — a download
// starts and the wallpaper's substitute is drawn until the file is ready — and the editor says how far
// the download is, or why it failed with a way to retry.
import { isNativeError, wallpapers } from "../../runtime/os";
import { mediaUrl } from "../../runtime/mediaDirectory";
import { WALLPAPERS, type Wallpaper } from "../../picture/catalogue";
import { words } from "../../runtime/words";

export type DownloadState =
  | { state: "absent" }
  | { state: "downloading"; received: number; total: number }
  | { state: "ready"; url: string }
  | { state: "failed"; offline: boolean };

export const downloadingText = (received: number, total: number) =>
  `Downloading, ${total > 0 ? Math.min(100, Math.floor((100 * received) / total)) : 0}%`;
export const offlineText = (name: string) =>
  `${name} downloads the first time it is used. Connect to the internet to get it.`;
export const failedText = (name: string) => `${name} could not be downloaded.`;
/** Why an export that needs a wallpaper made nothing: the download failed, offline or not. */
export const exportOfflineText = () =>
  `This backdrop downloads the first time it is used, and ${words.thisComputer} is offline, so nothing was exported. Connect to the internet and try again.`;
export const EXPORT_UNAVAILABLE =
  "This backdrop could not be downloaded, so nothing was exported. Try again, or choose another backdrop.";

/** What the editor shows for a wallpaper's download; null once it is ready (or has not started). */
export function downloadNote(wallpaper: Wallpaper, state: DownloadState): string | null {
  if (state.state === "downloading") return downloadingText(state.received, state.total);
  if (state.state === "failed") return state.offline ? offlineText(wallpaper.name) : failedText(wallpaper.name);
  return null;
}

export interface WallpaperService {
  list: () => Promise<unknown>;
  fetch: (file: string) => Promise<unknown>;
  onProgress: (handler: (payload: { file?: unknown; received?: unknown; total?: unknown }) => void) => Promise<unknown>;
  urlOf: (file: string) => string;
}

const nativeService = (): WallpaperService => ({
  list: () => wallpapers.list(),
  fetch: (file) => wallpapers.fetch(file),
  onProgress: (handler) => wallpapers.onProgress(handler as (payload: unknown) => void),
  urlOf: (file) => mediaUrl(`wallpapers/${file}`),
});

const num = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);

export class WallpaperDownloads {
  private readonly states = new Map<string, DownloadState>();
  private readonly running = new Map<string, Promise<string>>();
  private readonly listeners = new Set<() => void>();
  private started: Promise<void> | null = null;

  constructor(private readonly service: WallpaperService = nativeService()) {}

  state(file: string): DownloadState {
    return this.states.get(file) ?? { state: "absent" };
  }

  /** Calls `listener` on every change; answers the stop. */
  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private set(file: string, state: DownloadState): void {
    this.states.set(file, state);
    for (const listener of [...this.listeners]) listener();
  }

  /** Follows progress and learns which files are already here: once. */
  start(): Promise<void> {
    this.started ??= (async () => {
      await this.service
        .onProgress(({ file, received, total }) => {
          if (typeof file !== "string" || this.state(file).state === "ready") return;
          const got = num(received);
          const all = num(total);
          if (all > 0 && got >= all) this.set(file, { state: "ready", url: this.service.urlOf(file) });
          else this.set(file, { state: "downloading", received: got, total: all });
        })
        .catch(() => undefined);
      const listed = await this.service.list().catch(() => []);
      if (Array.isArray(listed))
        for (const file of listed)
          if (typeof file === "string") this.set(file, { state: "ready", url: this.service.urlOf(file) });
    })();
    return this.started;
  }

  /** The file's URL once it is here; a fetch already running is shared. A failure is kept and raised. */
  fetch(file: string): Promise<string> {
    const now = this.state(file);
    if (now.state === "ready") return Promise.resolve(now.url);
    const running = this.running.get(file);
    if (running) return running;
    const entry = WALLPAPERS.find((w) => w.remote === file);
    if (!entry) {
      this.set(file, { state: "failed", offline: false });
      return Promise.reject(new Error(`${file} is not a known wallpaper`));
    }
    this.set(file, { state: "downloading", received: 0, total: entry.bytes });
    const work = this.service.fetch(file).then(
      () => {
        const url = this.service.urlOf(file);
        this.set(file, { state: "ready", url });
        return url;
      },
      (failure: unknown) => {
        this.set(file, { state: "failed", offline: isNativeError(failure) && failure.kind === "network" });
        throw failure;
      },
    );
    const shared = work.finally(() => this.running.delete(file));
    this.running.set(file, shared);
    return shared;
  }

  /** For an export: the file's URL, or an error saying why nothing can be exported. */
  forExport(file: string): Promise<string> {
    return this.fetch(file).catch(() => {
      const now = this.state(file);
      throw new Error(now.state === "failed" && now.offline ? exportOfflineText() : EXPORT_UNAVAILABLE);
    });
  }

  /** For drawing: starts a download of an absent file and never raises. */
  quietly(file: string): void {
    if (this.state(file).state === "absent") this.fetch(file).catch(() => undefined);
  }
}
