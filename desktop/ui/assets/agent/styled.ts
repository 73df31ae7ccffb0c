// The assistant's styled screenshot: its `style` argument as a picture look, drawn by the picture
// renderer round the screenshot and written beside it as "-styled.png".
import { defaultLook, type Look } from "../picture/look";
import { IDENTITY } from "../picture/layout";
import { loadFrameAssets, waitForFonts, type AssetLoader } from "../picture/assets";
import { backdropFields } from "../picture/catalogue";
import type { FrameInput } from "../picture/frame";
import { encodePng, renderToCanvas } from "../picture/output";
import { mediaUrl } from "../runtime/mediaDirectory";
import { wallpapers } from "../runtime/os";
import type { Picture as Drawable } from "../picture/backdrop";
import type { Picture } from "./preview";

// A decoded picture's own source is what the renderer draws: a detached image reports its natural size.
const drawable = (picture: Picture) => picture.source as Drawable;

export interface StyleArgument {
  backdrop?: string;
  padding?: number;
  radius?: number;
  shadow?: string;
  frame?: string;
}

/**
 * The look a style stands for: a new picture's look, the backdrop's fields over it, then the padding
 * (on every side), corners, shadow and frame as given. The capture's label is the window title and
 * its file name the address-bar text.
 */
export function styleLook(style: StyleArgument, label: string, fileName: string): Look {
  const look: Look = { ...defaultLook(), windowTitle: label, addressBarUrl: fileName };
  if (style.backdrop !== undefined) Object.assign(look, backdropFields(style.backdrop));
  if (style.padding !== undefined) {
    look.linkPadding = true;
    for (const side of ["paddingAll", "paddingTop", "paddingRight", "paddingBottom", "paddingLeft"])
      look[side] = style.padding;
  }
  if (style.radius !== undefined) look.borderRadius = style.radius;
  if (style.shadow !== undefined) look.shadowStyle = style.shadow;
  if (style.frame !== undefined) look.windowFrame = style.frame;
  return look;
}

export interface StyledPicture {
  bytes: Uint8Array;
  width: number;
  height: number;
  /** The drawn picture, for the preview. */
  picture: Picture;
}

/** Draws what an assistant's style describes round a picture; a backdrop that cannot be had rejects. */
export type RenderStyled = (picture: Picture, look: Look, label: string) => Promise<StyledPicture>;

export const pageLoader = (loadPicture: (url: string) => Promise<Picture>): AssetLoader => ({
  loadPicture: async (url) => drawable(await loadPicture(url)),
  mediaUrl,
  fonts: () => waitForFonts(),
  async wallpaperUrl(file) {
    await wallpapers.fetch(file);
    return mediaUrl(`wallpapers/${file}`);
  },
});

export function renderStyledWith(loader: AssetLoader): RenderStyled {
  return async (picture, look, label) => {
    const input: FrameInput = { look, annotations: [], crop: null, transform: IDENTITY, shapes: [], label };
    const assets = await loadFrameAssets(input, drawable(picture), loader);
    const frame = renderToCanvas(input, assets);
    const bytes = await encodePng(frame.canvas);
    return {
      bytes,
      width: frame.width,
      height: frame.height,
      picture: { width: frame.width, height: frame.height, source: frame.canvas },
    };
  };
}
