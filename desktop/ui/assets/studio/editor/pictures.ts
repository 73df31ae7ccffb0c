// The pictures the editor's canvas is drawn from, decoded once and kept by key: the frame's own
// picture, its backdrop, placed pictures and generated patterns. Every one loads for shared use, so the
// canvas stays readable: the marks that read what lies under them (a blur, a magnifier, a spotlight)
// and the saved picture both depend on it.
import { useEffect, useState } from "preact/hooks";

import type { Picture } from "../../picture/backdrop";

export function loadPicture(src: string): Promise<Picture> {
  const image = new Image();
  image.crossOrigin = "anonymous";
  image.src = src;
  return image.decode().then(() => image as Picture);
}

/** Decoded pictures by key, the `kept` used last staying; a failed load is tried again next time. */
export class PictureCache {
  private readonly loads = new Map<string, Promise<Picture>>();
  constructor(
    private readonly load: (key: string) => Promise<Picture>,
    private readonly kept = Infinity,
  ) {}

  get(key: string): Promise<Picture> {
    let loading = this.loads.get(key);
    if (loading) this.loads.delete(key);
    else {
      loading = this.load(key);
      loading.catch(() => {
        if (this.loads.get(key) === loading) this.loads.delete(key);
      });
    }
    this.loads.set(key, loading);
    while (this.loads.size > this.kept) this.loads.delete(this.loads.keys().next().value!);
    return loading;
  }
}

/**
 * The pictures of `wanted` that have loaded, by key: the map changes as each arrives (`arrived` told
 * first) and leaves out keys no longer wanted. The keys are compared by value, not by array.
 */
export function useShownPictures(
  wanted: readonly string[],
  cache: PictureCache,
  arrived: () => void = () => undefined,
): ReadonlyMap<string, Picture> {
  const [shown, setShown] = useState<ReadonlyMap<string, Picture>>(new Map());
  const joined = wanted.join("\n");
  useEffect(() => {
    let live = true;
    const keys = joined === "" ? [] : joined.split("\n");
    setShown((was) => {
      const kept = [...was].filter(([key]) => keys.includes(key));
      return kept.length === was.size ? was : new Map(kept);
    });
    for (const key of keys)
      cache.get(key).then(
        (picture) =>
          live &&
          setShown((was) => {
            if (was.get(key) === picture) return was;
            arrived();
            return new Map([...was, [key, picture]]);
          }),
        () => undefined,
      );
    return () => {
      live = false;
    };
  }, [joined, cache]);
  return shown;
}
