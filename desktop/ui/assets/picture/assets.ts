// Loading what a frame is drawn from before it is drawn for output: the Inter faces (for a bounded
// time), the backdrop picture (a wallpaper is downloaded first), logos, placed pictures and patterns.
import type { Look } from "./look";
import { isObject } from "./values";
import type { Picture } from "./backdrop";
import { isPictureUrl, wallpaper } from "./catalogue";
import type { FrameAssets, FrameInput } from "./frame";
import { patternUrl } from "./patterns";
import { patternKey } from "./shapes";

export interface AssetLoader {
  /** Decodes a picture; rejects when it cannot be had (a refusal of its cross-origin use counts). */
  loadPicture: (url: string) => Promise<Picture>;
  /** Makes a wallpaper's full picture available and answers its URL; rejects when it cannot. */
  wallpaperUrl: (file: string) => Promise<string>;
  /** The URL of a file of the captures folder. */
  mediaUrl: (name: string) => string;
  /** Resolves once the text faces are loaded or the time is up. */
  fonts: () => Promise<void>;
}

/** Thrown when a look's backdrop picture cannot be downloaded or decoded. */
export class BackdropUnavailable extends Error {}
/** Said when a backdrop picture failed without a reason of its own to give. */
export const BACKDROP_UNREAD = "The backdrop picture could not be read, so nothing was exported.";

export const FONT_WAIT_MS = 3_000;
const FACES = ["bold 12px Inter", "12px Inter", "italic bold 12px Inter", "italic 12px Inter"];

/** Waits for the four Inter faces, for at most `limitMs`. */
export async function waitForFonts(limitMs = FONT_WAIT_MS): Promise<void> {
  const fonts = (globalThis as { document?: Document }).document?.fonts;
  if (!fonts) return;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<void>((resolve) => (timer = setTimeout(resolve, limitMs)));
  await Promise.race([Promise.all(FACES.map((face) => fonts.load(face))).then(() => undefined), late]).catch(
    () => undefined,
  );
  clearTimeout(timer);
}

/** The backdrop picture of a look, or null when the look draws none. */
export async function loadBackdrop(look: Look, loader: AssetLoader): Promise<Picture | null> {
  if (look.backdropEnabled === false || look.type !== "image") return null;
  try {
    if (isPictureUrl(look.imageId)) return await loader.loadPicture(look.imageId);
    return await loader.loadPicture(await loader.wallpaperUrl(wallpaper(look.imageId).remote));
  } catch (failure) {
    throw new BackdropUnavailable(failure instanceof Error ? failure.message : BACKDROP_UNREAD);
  }
}

const quietly = async (work: Promise<Picture>) => work.catch(() => null);

/**
 * Everything a frame needs for output, in the order the drawing waits for it: fonts, the backdrop
 * (which must load), then logos, pattern pictures and placed pictures (left out when they fail).
 */
export async function loadFrameAssets(input: FrameInput, picture: Picture, loader: AssetLoader): Promise<FrameAssets> {
  await loader.fonts();
  const backdrop = await loadBackdrop(input.look, loader);
  const logo =
    typeof input.look.watermarkImage === "string" ? await quietly(loader.loadPicture(input.look.watermarkImage)) : null;
  const patterns = new Map<string, Picture>();
  for (const shape of input.shapes) {
    const key = patternKey(shape);
    if (key === null || patterns.has(key)) continue;
    const loaded = await quietly(loader.loadPicture(patternUrl(key)));
    if (loaded) patterns.set(key, loaded);
  }
  const images = new Map<string, Picture>();
  for (const mark of input.annotations) {
    const file = isObject(mark.image) && typeof mark.image.file === "string" ? mark.image.file : null;
    if (file === null || images.has(file)) continue;
    const loaded = await quietly(loader.loadPicture(loader.mediaUrl(file)));
    if (loaded) images.set(file, loaded);
  }
  return { picture, backdrop, logo, images, patterns, subject: null };
}
