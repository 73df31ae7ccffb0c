// The export bar's outside world for its tests: a frame whose encoded size is whatever the test sets for
// each picture type, and the program's calls recorded.
import { act } from "preact/test-utils";

import type { PictureCanvas, ShotExport } from "../../assets/save/picture";
import type { ShotOutputDeps } from "../../assets/studio/editor/exports";

export interface BarWorld {
  deps: ShotOutputDeps;
  /** The byte count each type encodes to; `webp` also decides the probe's answer. */
  bytes: Record<string, number>;
  /** Whether the page can make WebP at all (else the canvas answers PNG, as some engines do). */
  webp: { works: boolean };
  /** Every frame drawn, in order. */
  renders: number[];
  /** What the encoder was asked for: type, quality and size. */
  encodes: string[];
  saves: string[];
  failRender: { now: boolean };
  /** What each save waits for before it answers. */
  saveGate: Promise<void>;
}

export function barWorld(): BarWorld {
  const bytes: Record<string, number> = { "image/png": 1536, "image/jpeg": 900, "image/webp": 700 };
  const webp = { works: true };
  const encodes: string[] = [];
  const canvas = (width: number, height: number): PictureCanvas => ({
    width,
    height,
    getContext: () =>
      ({ fillRect: () => undefined, drawImage: () => undefined }) as unknown as CanvasRenderingContext2D,
    toDataURL: (asked = "image/png", quality?: number) => {
      const type = asked === "image/webp" && !webp.works ? "image/png" : asked;
      encodes.push(`${type} ${quality ?? "-"} ${width}x${height}`);
      return `data:${type};base64,${btoa("x".repeat(bytes[type] ?? 10))}`;
    },
  });
  const world: BarWorld = {
    bytes,
    webp,
    renders: [],
    encodes,
    saves: [],
    failRender: { now: false },
    saveGate: Promise.resolve(),
    deps: {
      render: (index) => {
        world.renders.push(index);
        return world.failRender.now ? Promise.reject(new Error("gone")) : Promise.resolve(canvas(1920, 1080));
      },
      output: { makeCanvas: canvas, solidBackdrop: null },
      save: async (fileName) => {
        await world.saveGate;
        world.saves.push(fileName);
        return `/home/me/Pictures/${fileName}`;
      },
      copyPng: () => Promise.resolve(),
      upload: () => Promise.resolve(),
      track: () => undefined,
      notify: () => Promise.resolve(),
      log: () => undefined,
      now: () => new Date(2026, 0, 2),
    },
  };
  return world;
}

export const PNG_FULL: ShotExport = { scale: 1, format: "png", quality: "high" };

/** A click and the renders it causes, without waiting on any timer (for fake clocks). */
export async function press(element: HTMLElement): Promise<void> {
  await act(async () => {
    element.click();
    await Promise.resolve();
  });
}
