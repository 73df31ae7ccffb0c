// Reading pictures out of video elements: the recording's frames for black-bar measuring, and the
// timeline's clip pictures. The media server is another origin, so every element here carries
// `crossOrigin="anonymous"`; without it the canvas is tainted and reading it throws.
import { useEffect, useMemo, useState } from "preact/hooks";

import {
  fillOrder,
  nearestMade,
  sampleIndex,
  sampling,
  THUMB_HEIGHT_PX,
  THUMB_SEEK_LIMIT_MS,
  type Sampling,
} from "./clipThumbs";
import type { Ms } from "../../model/document";
import type { FrameGrabber, Pixels } from "./letterbox";

/** Resolves at the element's event, or after `limitMs` (false then). */
export const eventOrLimit = (el: HTMLMediaElement, name: string, limitMs: number) =>
  new Promise<boolean>((resolve) => {
    const done = (ok: boolean) => {
      clearTimeout(timer);
      el.removeEventListener(name, handler);
      resolve(ok);
    };
    const handler = () => done(true);
    const timer = setTimeout(() => done(false), limitMs);
    el.addEventListener(name, handler);
  });

/** The frame an element shows now, drawn at that size into a canvas of its own. */
function draw(el: HTMLVideoElement, canvas: HTMLCanvasElement, width: number, height: number) {
  if (canvas.width !== width) canvas.width = width;
  if (canvas.height !== height) canvas.height = height;
  const context = canvas.getContext("2d", { willReadFrequently: true });
  if (!context) return null;
  context.drawImage(el, 0, 0, width, height);
  return context;
}

/** Black-bar measuring's view of the recording's element. */
export function videoGrabber(el: HTMLVideoElement): FrameGrabber {
  const canvas = document.createElement("canvas");
  return {
    ready: () => el.readyState >= 2 && el.videoWidth > 0,
    durationS: () => el.duration,
    frameSize: () => ({ width: el.videoWidth, height: el.videoHeight }),
    seek: async (seconds, limitMs) => {
      const settled = eventOrLimit(el, "seeked", limitMs);
      el.currentTime = seconds;
      await settled;
    },
    read: (size): Pixels | null => {
      try {
        const context = draw(el, canvas, size.width, size.height);
        if (!context) return null;
        const image = context.getImageData(0, 0, size.width, size.height);
        return { data: image.data, width: image.width, height: image.height };
      } catch {
        // A tainted canvas (the element without CORS) or an element with no frame: nothing to read.
        return null;
      }
    },
  };
}

/** The media address of a source, or null when it has none. */
export type SourceUrl = (sourceId: string) => string | null;

/** A source's pictures: sampled once its length is known, each sample made once a tile asks for it. */
interface SourcePictures {
  sampling: Sampling | null;
  pictures: (string | null)[];
  /** Samples asked for and not made yet. */
  wanted: Set<number>;
  /** Source times asked for before the length was known (to the millisecond). */
  early: Set<Ms>;
  /** The frames cannot be read (no media, a tainted canvas): the source gets no pictures. */
  unreadable: boolean;
}

/** How long a loaded source may take to tell its frame size before it counts as one without frames. */
const FRAME_SIZE_LIMIT_MS = 5_000;

/** How many takes' pictures the page keeps across opens of the editor (a take's are a few hundred KB). */
export const KEPT_TAKES = 6;
const KEPT_PREFIX = "vx-clip-pictures:";

/**
 * The pictures made in this window, by media address and length: an editor opened again on the same
 * take (the page loads anew on every open) finds them in session storage and makes none again.
 */
class PictureStore {
  private readonly entries = new Map<string, SourcePictures>();

  entry(key: string): SourcePictures {
    let entry = this.entries.get(key);
    if (entry) return entry;
    entry = { sampling: null, pictures: [], wanted: new Set(), early: new Set(), unreadable: false };
    const kept = readKept(key);
    if (kept) {
      entry.sampling = kept.sampling;
      entry.pictures = kept.pictures;
    }
    this.entries.set(key, entry);
    return entry;
  }

  /** Keeps a source's pictures for the next open; the oldest takes' make room when storage is full. */
  keep(key: string, entry: SourcePictures): void {
    if (!entry.sampling) return;
    const text = JSON.stringify({ sampling: entry.sampling, pictures: entry.pictures, at: Date.now() });
    const storage = sessionStore();
    if (!storage) return;
    for (let attempt = 0; attempt < 2; attempt++) {
      try {
        storage.setItem(KEPT_PREFIX + key, text);
        dropOldest(storage, KEPT_TAKES);
        return;
      } catch {
        dropOldest(storage, 0, KEPT_PREFIX + key);
      }
    }
  }

  /** Forgets the pictures in memory (the session's stay): for tests, as a new page load does. */
  forget(): void {
    this.entries.clear();
  }
}

function sessionStore(): Storage | null {
  try {
    return typeof sessionStorage === "undefined" ? null : sessionStorage;
  } catch {
    return null;
  }
}

function readKept(key: string): { sampling: Sampling; pictures: (string | null)[] } | null {
  try {
    const text = sessionStore()?.getItem(KEPT_PREFIX + key);
    if (!text) return null;
    const kept = JSON.parse(text) as { sampling?: Sampling; pictures?: unknown };
    const s = kept.sampling;
    const pictures = kept.pictures;
    if (!s || !(s.count > 0) || !(s.stepMs > 0) || !Array.isArray(pictures) || pictures.length !== s.count) return null;
    const good = (p: unknown): p is string | null =>
      p === null || (typeof p === "string" && p.startsWith("data:image/"));
    const list = pictures as unknown[];
    return list.every(good) ? { sampling: { stepMs: s.stepMs, count: s.count }, pictures: list } : null;
  } catch {
    return null;
  }
}

/** Removes kept takes, oldest first, until at most `keep` remain (never the one named `spare`). */
function dropOldest(storage: Storage, keep: number, spare = ""): void {
  const kept: { name: string; at: number }[] = [];
  for (let i = 0; i < storage.length; i++) {
    const name = storage.key(i);
    if (!name?.startsWith(KEPT_PREFIX) || name === spare) continue;
    let at = 0;
    try {
      at = Number((JSON.parse(storage.getItem(name) ?? "{}") as { at?: unknown }).at) || 0;
    } catch {
      // An unreadable entry goes first.
    }
    kept.push({ name, at });
  }
  kept.sort((a, b) => a.at - b.at);
  for (const { name } of kept.slice(0, Math.max(0, kept.length - keep))) storage.removeItem(name);
}

export const clipPictureStore = new PictureStore();

/**
 * Makes the clip pictures the timeline's tiles ask for, one at a time in a hidden element, and tells
 * `changed` as they arrive. Only asked-for samples are decoded (a seek decodes from the key frame
 * before it, so every sample costs up to two seconds of frames), each once per window: what was made
 * stays in `clipPictureStore` for the next open of the take. A source whose frames cannot be read gets
 * none.
 */
export class ThumbnailMaker {
  private readonly mine = new Map<string, { key: string; durationMs: Ms }>();
  private working = false;
  private disposed = false;
  private readonly el: HTMLVideoElement;
  private readonly canvas: HTMLCanvasElement;
  private loaded: string | null = null;

  constructor(
    private readonly urlOf: SourceUrl,
    private readonly changed: () => void,
    private readonly store: PictureStore = clipPictureStore,
  ) {
    this.el = document.createElement("video");
    this.el.crossOrigin = "anonymous";
    this.el.muted = true;
    this.el.preload = "auto";
    this.canvas = document.createElement("canvas");
  }

  /** The picture nearest a source time, or null; asking makes the sample there (once). */
  picture(sourceId: string, durationMs: Ms, sourceMs: Ms): string | null {
    const url = this.urlOf(sourceId);
    if (url === null) return null;
    const key = `${url}#${Math.round(durationMs)}`;
    this.mine.set(sourceId, { key, durationMs });
    const entry = this.store.entry(key);
    if (entry.unreadable) return null;
    if (!entry.sampling && durationMs > 0) this.sample(entry, durationMs);
    if (!entry.sampling) {
      entry.early.add(Math.round(sourceMs));
      void this.work();
      return null;
    }
    if (entry.sampling.count === 0) return null;
    const wanted = sampleIndex(entry.sampling, sourceMs);
    if (entry.pictures[wanted] == null) entry.wanted.add(wanted);
    // Samples another maker in this page left wanted (it went with its timeline) are made here.
    if (entry.wanted.size > 0) void this.work();
    const at = nearestMade(wanted, entry.pictures);
    return at === null ? null : entry.pictures[at];
  }

  dispose(): void {
    this.disposed = true;
    this.el.removeAttribute("src");
    this.el.load();
  }

  private sample(entry: SourcePictures, lengthMs: Ms): void {
    const s = sampling(lengthMs);
    entry.sampling = s;
    entry.pictures = new Array<string | null>(s.count).fill(null);
    for (const ms of entry.early) if (s.count > 0) entry.wanted.add(sampleIndex(s, ms));
    entry.early.clear();
  }

  /** The next source with work: one asked about before its length was known, or with samples wanted. */
  private next(): { sourceId: string; key: string; entry: SourcePictures } | null {
    for (const [sourceId, { key }] of this.mine) {
      const entry = this.store.entry(key);
      if (entry.unreadable) continue;
      if ((!entry.sampling && entry.early.size > 0) || entry.wanted.size > 0) return { sourceId, key, entry };
    }
    return null;
  }

  private async work(): Promise<void> {
    if (this.working) return;
    this.working = true;
    try {
      // A microtask later, so one render's tiles are all asked for before the first seek is chosen.
      await Promise.resolve();
      for (let next = this.next(); next && !this.disposed; next = this.next()) {
        const made = await this.make(next.sourceId, next.entry).catch(() => false);
        // A maker gone with its timeline stops its load, which then looks like a failure: the pictures
        // stay for the maker after it.
        if (this.disposed) break;
        if (!made) {
          next.entry.unreadable = true;
          next.entry.wanted.clear();
        }
        this.store.keep(next.key, next.entry);
      }
    } finally {
      this.working = false;
    }
  }

  /** Makes the source's wanted samples, coarse to fine; false when its frames cannot be read. */
  private async make(sourceId: string, entry: SourcePictures): Promise<boolean> {
    const url = this.urlOf(sourceId);
    if (url === null) return false;
    const el = this.el;
    if (this.loaded !== url || el.readyState < 1) {
      const loaded = eventOrLimit(el, "loadeddata", 15_000);
      el.src = url;
      this.loaded = url;
      if (!(await loaded)) return this.disposed;
    }
    // The web view can tell the frame size only after the first frame is in: 0 × 0 at loadeddata,
    // the size with a resize event a moment later.
    if (!this.disposed && !(el.videoWidth > 0 && el.videoHeight > 0))
      await eventOrLimit(el, "resize", FRAME_SIZE_LIMIT_MS);
    if (this.disposed) return true;
    if (!(el.videoWidth > 0 && el.videoHeight > 0)) return false;
    if (!entry.sampling) this.sample(entry, Number.isFinite(el.duration) ? el.duration * 1000 : 0);
    const s = entry.sampling!;
    const height = THUMB_HEIGHT_PX;
    const width = Math.max(1, Math.round((height * el.videoWidth) / el.videoHeight));
    // The last frame is a little before the end: a seek to the very end shows nothing on some builds.
    const lastS = Math.max(0, (Number.isFinite(el.duration) ? el.duration : (s.count * s.stepMs) / 1000) - 0.05);
    const rank = new Map(fillOrder(s.count).map((index, at) => [index, at]));
    while (entry.wanted.size > 0 && !this.disposed) {
      const index = [...entry.wanted].reduce((a, b) => ((rank.get(b) ?? 0) < (rank.get(a) ?? 0) ? b : a));
      entry.wanted.delete(index);
      if (entry.pictures[index] != null) continue;
      const seconds = Math.min(lastS, (index * s.stepMs) / 1000);
      if (Math.abs(el.currentTime - seconds) > 0.001 || el.readyState < 2) {
        const settled = eventOrLimit(el, "seeked", THUMB_SEEK_LIMIT_MS);
        el.currentTime = seconds;
        await settled;
      }
      if (this.disposed) {
        entry.wanted.add(index);
        return true;
      }
      try {
        const context = draw(el, this.canvas, width, height);
        if (!context) return false;
        entry.pictures[index] = this.canvas.toDataURL("image/jpeg", 0.7);
      } catch {
        // Frames that cannot be read (a tainted canvas) will not become readable: this source has none.
        return false;
      }
      this.changed();
    }
    return true;
  }
}

/**
 * The timeline's clip pictures: a maker for the editor's sources and a counter that moves (at most once
 * an animation frame) as pictures arrive, so the timeline draws them.
 */
export function useClipPictures(urlOf: SourceUrl | undefined): ThumbnailMaker | null {
  const [, setVersion] = useState(0);
  const maker = useMemo(() => {
    if (!urlOf) return null;
    let asked = false;
    return new ThumbnailMaker(urlOf, () => {
      if (asked) return;
      asked = true;
      requestAnimationFrame(() => {
        asked = false;
        setVersion((v) => v + 1);
      });
    });
  }, [urlOf]);
  useEffect(() => () => maker?.dispose(), [maker]);
  return maker;
}
