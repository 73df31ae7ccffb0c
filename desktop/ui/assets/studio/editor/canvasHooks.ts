// What the picture editor's canvas is drawn from, each loaded by its own hook: the active frame's
// picture, the look's backdrop picture (a wallpaper downloaded on first use), and the size of the box
// the canvas is fitted in.
import { useEffect, useLayoutEffect, useRef, useState, type Dispatch, type MutableRef } from "preact/hooks";

import type { Picture } from "../../picture/backdrop";
import { isPictureUrl, wallpaper } from "../../picture/catalogue";
import type { PageEvent } from "./editorModel";
import { loadPicture, PictureCache } from "./pictures";
import type { EditorState } from "./state";
import { WallpaperDownloads } from "./wallpapers";

/** One follower of wallpaper downloads for the page. */
let pageDownloads: WallpaperDownloads | null = null;
export const downloadsOf = () => (pageDownloads ??= new WallpaperDownloads());

/** Backdrop pictures decoded once for the page's life, by URL. */
const backdropPictures = new PictureCache(loadPicture);

/**
 * The picture of the active frame, decoded once per frame shown: the ref holds it, and the key it was
 * decoded for says which frame it is (null until one has loaded). A picture that will not load is told
 * to the page. `leaving` runs when another frame is shown, before its picture comes.
 */
export function useShownPicture(
  shownKey: string | null,
  sources: MutableRef<Map<string, string>>,
  say: Dispatch<PageEvent>,
  leaving: () => void,
): { picture: MutableRef<Picture | null>; pictureOf: string | null } {
  const picture = useRef<Picture | null>(null);
  const [pictureOf, setPictureOf] = useState<string | null>(null);
  useEffect(() => {
    if (shownKey === null) return;
    const src = sources.current.get(shownKey);
    picture.current = null;
    leaving();
    if (!src) return;
    let live = true;
    loadPicture(src).then(
      (loaded) => {
        if (!live) return;
        picture.current = loaded;
        setPictureOf(shownKey);
      },
      () => live && say({ type: "unloaded", key: shownKey }),
    );
    return () => {
      live = false;
    };
  }, [shownKey]);
  return { picture, pictureOf };
}

/**
 * The look's backdrop picture: a wallpaper downloads on first use (its substitute drawn meanwhile), a
 * picture address loads; either is drawn once here, and nothing stands in the way of drawing.
 */
export function useBackdropPicture(look: EditorState["look"] | undefined) {
  const [downloadsSeen, setDownloadsSeen] = useState(0);
  const [backdrop, setBackdrop] = useState<{ url: string; picture: Picture } | null>(null);
  useEffect(() => {
    const downloads = downloadsOf();
    const stop = downloads.subscribe(() => setDownloadsSeen((n) => n + 1));
    void downloads.start().then(() => setDownloadsSeen((n) => n + 1));
    return stop;
  }, []);
  const wantsImage = look !== undefined && look.backdropEnabled !== false && look.type === "image";
  const chosenWallpaper = wantsImage && !isPictureUrl(look.imageId) ? wallpaper(look.imageId) : null;
  const wallpaperState = chosenWallpaper ? downloadsOf().state(chosenWallpaper.remote) : null;
  const backdropUrl = !wantsImage
    ? null
    : isPictureUrl(look.imageId)
      ? look.imageId
      : wallpaperState?.state === "ready"
        ? wallpaperState.url
        : null;
  useEffect(() => {
    if (chosenWallpaper && wallpaperState?.state === "absent" && downloadsSeen > 0)
      downloadsOf().quietly(chosenWallpaper.remote);
  }, [chosenWallpaper?.remote, wallpaperState?.state, downloadsSeen]);
  useEffect(() => {
    if (backdropUrl === null) return;
    let live = true;
    backdropPictures.get(backdropUrl).then(
      (picture) => live && setBackdrop({ url: backdropUrl, picture }),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [backdropUrl]);
  const shownBackdrop = backdrop && backdrop.url === backdropUrl ? backdrop.picture : null;
  return { chosenWallpaper, wallpaperState, shownBackdrop };
}

/**
 * The size of the box the canvas is fitted in, followed as the window changes. The box is there only
 * while there are frames: `present` says so, and it is measured again when it comes.
 */
export function useBoxSize(box: MutableRef<HTMLDivElement | null>, ready: boolean, present: boolean) {
  const [size, setSize] = useState({ width: 0, height: 0 });
  useLayoutEffect(() => {
    const element = box.current;
    if (!element) return;
    const measure = () => setSize({ width: element.clientWidth, height: element.clientHeight });
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [ready, present]);
  return size;
}
