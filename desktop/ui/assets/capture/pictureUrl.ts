/**
 * A picture's bytes as a data: URL. Pages on the app's scheme cannot read Blob-backed URLs in WebKitGTK:
 * an image from `URL.createObjectURL` fails to load (and a FileReader never answers), so every picture a
 * page gets as bytes (stills, previews, app icons) is shown through one of these instead.
 */
export function pictureDataUrl(bytes: ArrayBuffer | Uint8Array, type: string): string {
  const view = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  const chunks: string[] = [];
  // In pieces: spreading a whole picture into one call would pass more arguments than a call may take.
  for (let at = 0; at < view.length; at += 0x8000) {
    chunks.push(String.fromCharCode(...view.subarray(at, at + 0x8000)));
  }
  return `data:${type};base64,${btoa(chunks.join(""))}`;
}

/**
 * The picture the bytes hold, decoded by this page from a data: URL (`createImageBitmap` of a Blob fails
 * in this web view for the same reason); null when they are no picture it can draw. The decoder goes by
 * the bytes, so `type` need only be a picture type.
 */
export async function decodedPicture(bytes: ArrayBuffer | Uint8Array, type: string): Promise<HTMLImageElement | null> {
  const image = new Image();
  image.src = pictureDataUrl(bytes, type || "image/png");
  const loaded = await image.decode().then(
    () => true,
    () => false,
  );
  return loaded && image.naturalWidth > 0 && image.naturalHeight > 0 ? image : null;
}

/** A picture's size in pixels as this page decodes it; null when the bytes are no picture it draws. */
export async function pictureSize(
  bytes: ArrayBuffer | Uint8Array,
  type: string,
): Promise<{ width: number; height: number } | null> {
  const image = await decodedPicture(bytes, type);
  return image ? { width: image.naturalWidth, height: image.naturalHeight } : null;
}
