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

interface SourcePictures {
  sampling: Sampling | null;
  pictures: (string | null)[];
}

/**
 * Makes the clip pictures of each source asked for, one source at a time in a hidden element of its
 * own, and tells `changed` as pictures arrive. A source whose frames cannot be read gets none.
 */
export class ThumbnailMaker {
  private readonly sources = new Map<string, SourcePictures>();
  private readonly queue: { sourceId: string; durationMs: Ms }[] = [];
  private working = false;
  private disposed = false;
  private readonly el: HTMLVideoElement;
  private readonly canvas: HTMLCanvasElement;

  constructor(
    private readonly urlOf: SourceUrl,
    private readonly changed: () => void,
  ) {
    this.el = document.createElement("video");
    this.el.crossOrigin = "anonymous";
    this.el.muted = true;
    this.el.preload = "auto";
    this.canvas = document.createElement("canvas");
  }

  /** The picture nearest a source time, or null; the first question about a source starts its pictures. */
  picture(sourceId: string, durationMs: Ms, sourceMs: Ms): string | null {
    let entry = this.sources.get(sourceId);
    if (!entry) {
      entry = { sampling: null, pictures: [] };
      this.sources.set(sourceId, entry);
      if (this.urlOf(sourceId) !== null) {
        this.queue.push({ sourceId, durationMs });
        void this.work();
      }
    }
    if (!entry.sampling || entry.sampling.count === 0) return null;
    const at = nearestMade(sampleIndex(entry.sampling, sourceMs), entry.pictures);
    return at === null ? null : entry.pictures[at];
  }

  dispose(): void {
    this.disposed = true;
    this.queue.length = 0;
    this.el.removeAttribute("src");
    this.el.load();
  }

  private async work(): Promise<void> {
    if (this.working) return;
    this.working = true;
    try {
      for (let next = this.queue.shift(); next && !this.disposed; next = this.queue.shift()) {
        await this.make(next.sourceId, next.durationMs).catch(() => undefined);
      }
    } finally {
      this.working = false;
    }
  }

  private async make(sourceId: string, knownMs: Ms): Promise<void> {
    const url = this.urlOf(sourceId);
    const entry = this.sources.get(sourceId);
    if (url === null || !entry) return;
    const el = this.el;
    const loaded = eventOrLimit(el, "loadeddata", 15_000);
    el.src = url;
    if (!(await loaded) || this.disposed || !(el.videoWidth > 0 && el.videoHeight > 0)) return;
    const lengthMs = knownMs > 0 ? knownMs : Number.isFinite(el.duration) ? el.duration * 1000 : 0;
    const s = sampling(lengthMs);
    entry.sampling = s;
    entry.pictures = new Array<string | null>(s.count).fill(null);
    const height = THUMB_HEIGHT_PX;
    const width = Math.max(1, Math.round((height * el.videoWidth) / el.videoHeight));
    // The last frame is a little before the end: a seek to the very end shows nothing on some builds.
    const lastS = Math.max(0, (Number.isFinite(el.duration) ? el.duration : lengthMs / 1000) - 0.05);
    for (const index of fillOrder(s.count)) {
      if (this.disposed) return;
      const seconds = Math.min(lastS, (index * s.stepMs) / 1000);
      if (Math.abs(el.currentTime - seconds) > 0.001 || el.readyState < 2) {
        const settled = eventOrLimit(el, "seeked", THUMB_SEEK_LIMIT_MS);
        el.currentTime = seconds;
        await settled;
      }
      if (this.disposed) return;
      try {
        const context = draw(el, this.canvas, width, height);
        if (!context) return;
        entry.pictures[index] = this.canvas.toDataURL("image/jpeg", 0.7);
      } catch {
        // Frames that cannot be read (a tainted canvas) will not become readable: this source has none.
        return;
      }
      this.changed();
    }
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
