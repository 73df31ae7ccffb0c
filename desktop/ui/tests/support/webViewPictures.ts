// Pictures as the program's web view decodes them, for a page test: `createImageBitmap` of a Blob fails
// (WebKitGTK reads no Blob on the app's scheme), while an <img> decodes a data: URL, its size read from
// the PNG or JPEG the URL holds. Anything else fails to decode.
import { vi } from "vitest";

/** A PNG's signature and header chunk for a picture of that size: as much as a decoder reads for it. */
export function pngBytes(width: number, height: number): Uint8Array<ArrayBuffer> {
  const bytes = new Uint8Array(33);
  bytes.set([137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 73, 72, 68, 82]);
  const view = new DataView(bytes.buffer);
  view.setUint32(16, width);
  view.setUint32(20, height);
  bytes.set([8, 6, 0, 0, 0], 24);
  return bytes;
}

/** A baseline JPEG's start: SOI, a JFIF segment and the frame header that gives its size. */
export function jpegBytes(width: number, height: number): Uint8Array<ArrayBuffer> {
  const app0 = [0xff, 0xe0, 0, 16, 0x4a, 0x46, 0x49, 0x46, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0];
  const sof0 = [0xff, 0xc0, 0, 17, 8, height >> 8, height & 255, width >> 8, width & 255, 3];
  return Uint8Array.from([0xff, 0xd8, ...app0, ...sof0, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1]);
}

function sizeOf(bytes: Uint8Array): { width: number; height: number } | null {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (bytes.length >= 24 && bytes[0] === 137 && bytes[1] === 80 && bytes[12] === 73)
    return { width: view.getUint32(16), height: view.getUint32(20) };
  if (bytes[0] !== 0xff || bytes[1] !== 0xd8) return null;
  for (let at = 2; at + 9 <= bytes.length && bytes[at] === 0xff; at += 2 + view.getUint16(at + 2)) {
    if (bytes[at + 1] >= 0xc0 && bytes[at + 1] <= 0xc3)
      return { width: view.getUint16(at + 7), height: view.getUint16(at + 5) };
  }
  return null;
}

/** Decodes as the web view does until the returned function puts the page's own decoding back. */
export function decodeAsTheWebView(): () => void {
  const sizes = new WeakMap<HTMLImageElement, { width: number; height: number }>();
  const own = Object.getOwnPropertyDescriptor(globalThis, "createImageBitmap");
  Object.defineProperty(globalThis, "createImageBitmap", {
    configurable: true,
    writable: true,
    value: () => Promise.reject(new DOMException("The object is in an invalid state.")),
  });
  const spies = [
    vi.spyOn(HTMLImageElement.prototype, "decode").mockImplementation(function (this: HTMLImageElement) {
      const data = /^data:image\/[a-z+]+;base64,(.*)$/.exec(this.src)?.[1];
      const size = data === undefined ? null : sizeOf(Uint8Array.from(atob(data), (c) => c.charCodeAt(0)));
      if (size === null)
        return Promise.reject(new DOMException("The source image cannot be decoded.", "EncodingError"));
      sizes.set(this, size);
      return Promise.resolve();
    }),
    vi.spyOn(HTMLImageElement.prototype, "naturalWidth", "get").mockImplementation(function (this: HTMLImageElement) {
      return sizes.get(this)?.width ?? 0;
    }),
    vi.spyOn(HTMLImageElement.prototype, "naturalHeight", "get").mockImplementation(function (this: HTMLImageElement) {
      return sizes.get(this)?.height ?? 0;
    }),
  ];
  return () => {
    for (const spy of spies) spy.mockRestore();
    if (own) Object.defineProperty(globalThis, "createImageBitmap", own);
    else delete (globalThis as { createImageBitmap?: unknown }).createImageBitmap;
  };
}
