// The pictures a video document draws besides its videos: the look's backdrop (a wallpaper or the
// person's own picture), the watermark's logo, clip backdrops and colour-clip fills that are pictures,
// and placed pictures kept beside the recording. The stage and the export load them the same way, so
// a picture that shows on the stage is in the exported frames.
import { loadBackdrop, type AssetLoader } from "../../picture/assets";
import type { Picture } from "../../picture/backdrop";
import type { Look } from "../../picture/look";
import { isObject } from "../../picture/values";
import { mediaUrl } from "../../runtime/mediaDirectory";
import { wallpapers } from "../../runtime/os";
import { overlayPictureName, type VideoDocument } from "../../model/document";
import type { ComposeSources } from "./compose";

export type ComposePictures = Pick<ComposeSources, "backdrop" | "logo" | "images">;

interface Wanted {
  backdrop: Look | null;
  logo: string | null;
  /** By the key the compositor looks a picture up with: a fill's `imageId`, an overlay's id. */
  images: Map<string, { look: Look } | { file: string }>;
}

function wanted(doc: VideoDocument): Wanted {
  const images: Wanted["images"] = new Map();
  const fill = (value: unknown) => {
    if (isObject(value) && value.type === "image" && typeof value.imageId === "string" && !images.has(value.imageId))
      images.set(value.imageId, { look: { ...value, backdropEnabled: true } });
  };
  for (const lane of doc.lanes)
    for (const clip of lane.clips) {
      fill(clip.fill);
      fill(clip.stage?.backdrop);
    }
  for (const overlay of doc.overlays)
    if (overlay.image !== undefined) images.set(overlay.id, { file: overlayPictureName(doc.recordingId, overlay.id) });
  const style = doc.style;
  return {
    backdrop: style.type === "image" && style.backdropEnabled !== false ? style : null,
    logo: typeof style.watermarkImage === "string" ? style.watermarkImage : null,
    images,
  };
}

// A data: URL can be megabytes long: its length and its end stand for it in the key.
const short = (text: unknown) =>
  typeof text !== "string" ? "" : text.length > 256 ? `${text.length}:${text.slice(-96)}` : text;

/** Changes exactly when a picture the document draws changes. */
export function picturesKey(doc: VideoDocument): string {
  const want = wanted(doc);
  const images = [...want.images].map(([key, what]) => `${short(key)}=${"file" in what ? what.file : ""}`);
  return [short(want.backdrop?.imageId), short(want.logo), ...images].join("|");
}

const quietly = (work: Promise<Picture | null>) => work.catch(() => null);

/** Loads every picture the document draws; one that cannot be had is left out, as the stage leaves it. */
export async function loadComposePictures(doc: VideoDocument, loader: AssetLoader): Promise<ComposePictures> {
  const want = wanted(doc);
  const images = new Map<string, Picture>();
  const backdrop = want.backdrop ? await quietly(loadBackdrop(want.backdrop, loader)) : null;
  const logo = want.logo ? await quietly(loader.loadPicture(want.logo)) : null;
  for (const [key, what] of want.images) {
    const picture = await quietly(
      "file" in what ? loader.loadPicture(loader.mediaUrl(what.file)) : loadBackdrop(what.look, loader),
    );
    if (picture) images.set(key, picture);
  }
  return { backdrop, logo, images };
}

const decoded = new Map<string, Promise<Picture>>();

/** A picture decoded once per address; a failed one is tried again next time. */
function decode(url: string): Promise<Picture> {
  let loading = decoded.get(url);
  if (!loading) {
    loading = new Promise<Picture>((resolve, reject) => {
      const image = new Image();
      image.crossOrigin = "anonymous";
      image.onload = () => (image.naturalWidth > 0 ? resolve(image) : reject(new Error("empty")));
      image.onerror = () => reject(new Error(`not a picture: ${url.slice(0, 80)}`));
      image.src = url;
    });
    loading.catch(() => decoded.delete(url));
    decoded.set(url, loading);
  }
  return loading;
}

/** The studio's loader: pictures decoded in the page, wallpapers fetched into the captures folder first. */
export const studioPictureLoader: AssetLoader = {
  loadPicture: decode,
  mediaUrl,
  fonts: async () => undefined,
  async wallpaperUrl(file) {
    await wallpapers.fetch(file);
    return mediaUrl(`wallpapers/${file}`);
  },
};
