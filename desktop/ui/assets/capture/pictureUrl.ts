/**
 * A picture's bytes as a data: URL. Pages on the app's scheme cannot read Blob-backed URLs in WebKitGTK:
 * an image from `URL.createObjectURL` fails to load (and a FileReader never answers), so every picture a
 * page gets as bytes (stills, previews, app icons) is shown through one of these instead.
 */
export function pictureDataUrl(bytes: ArrayBuffer, type: string): string {
  const view = new Uint8Array(bytes);
  const chunks: string[] = [];
  // In pieces: spreading a whole picture into one call would pass more arguments than a call may take.
  for (let at = 0; at < view.length; at += 0x8000) {
    chunks.push(String.fromCharCode(...view.subarray(at, at + 0x8000)));
  }
  return `data:${type};base64,${btoa(chunks.join(""))}`;
}
