// What the picture editor's canvas is drawn from, each loaded by its own hook: the active frame's
// picture, the look's backdrop picture (a wallpaper downloaded on first use), the subject marks are
// tucked behind, and the size of the box the canvas is fitted in.
import { useEffect, useLayoutEffect, useRef, useState, type Dispatch, type MutableRef } from "preact/hooks";

import { readHistory } from "../../library/screenshots";
import type { Picture } from "../../picture/backdrop";
import { isPictureUrl, wallpaper } from "../../picture/catalogue";
import { assetUrl } from "../../runtime/mediaDirectory";
import type { Frame } from "../edits/load";
import type { PageEvent } from "./editorModel";
import { loadPicture, PictureCache } from "./pictures";
import type { EditorState } from "./state";
import { cutOut, subjectFinder, subjectHitMap, type SubjectHitMap } from "./subject";
import { WallpaperDownloads } from "./wallpapers";

/** One follower of wallpaper downloads for the page. */
let pageDownloads: WallpaperDownloads | null = null;
export const downloadsOf = () => (pageDownloads ??= new WallpaperDownloads());

/** Masks load for shared use, so the canvas they are drawn on can still be read and saved. */
export const finder = () => subjectFinder((path) => loadPicture(assetUrl(path)));

/** The media file of a frame, from its library record; null for a frame without one. */
export async function mediaFileOf(frame: Frame): Promise<string | null> {
  if (!frame.id) return null;
  const record = (await readHistory().catch(() => [])).find((r) => r.id === frame.id);
  return record?.file ?? null;
}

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

/**
 * The shown frame's subject: looked for once one of its marks asks for it (`wanted`), its cut-out kept
 * for as long as the frame is shown, and where it lies read once per mask for presses on it.
 * `subjectHere` is kept current with whether the picture may have a subject, for the layer order.
 */
export function useShownSubject(
  frameNow: () => Frame | undefined,
  shownKey: string | null,
  wanted: boolean,
  picture: MutableRef<Picture | null>,
  pictureOf: string | null,
  subjectHere: MutableRef<boolean>,
) {
  const [, setSubjectsSeen] = useState(0);
  useEffect(() => finder().subscribe(() => setSubjectsSeen((n) => n + 1)), []);
  const [subjectFile, setSubjectFile] = useState<{ key: string; file: string | null } | null>(null);
  useEffect(() => {
    const frame = frameNow();
    if (!frame || shownKey === null) return;
    if (subjectFile?.key === shownKey) {
      if (subjectFile.file && wanted) void finder().find(subjectFile.file);
      return;
    }
    let live = true;
    void mediaFileOf(frame).then((file) => live && setSubjectFile({ key: shownKey, file }));
    return () => {
      live = false;
    };
  }, [wanted, shownKey, subjectFile]);
  const subjectState =
    wanted && subjectFile?.key === shownKey && subjectFile.file ? finder().state(subjectFile.file) : null;
  // A picture has a subject to tuck marks behind unless it has no media file or none was found in it.
  const fileHere = subjectFile?.key === shownKey ? subjectFile.file : null;
  subjectHere.current = fileHere !== null && !["none", "failed"].includes(finder().state(fileHere).state);

  const cutOutOf = useRef<{ mask: Picture; picture: Picture; canvas: Picture } | null>(null);
  const subjectPicture = (() => {
    const shown = picture.current;
    if (subjectState?.state !== "ready" || !shown || pictureOf !== shownKey) return null;
    const kept = cutOutOf.current;
    if (kept && kept.mask === subjectState.mask && kept.picture === shown) return kept.canvas;
    const canvas = cutOut(shown, subjectState.mask) as Picture;
    cutOutOf.current = { mask: subjectState.mask, picture: shown, canvas };
    return canvas;
  })();

  const hitMapOf = useRef<{ mask: Picture; map: SubjectHitMap } | null>(null);
  const hitMap = (() => {
    if (subjectState?.state !== "ready") return null;
    if (hitMapOf.current?.mask !== subjectState.mask)
      hitMapOf.current = { mask: subjectState.mask, map: subjectHitMap(subjectState.mask) };
    return hitMapOf.current.map;
  })();
  return { subjectState, subjectPicture, hitMap };
}
