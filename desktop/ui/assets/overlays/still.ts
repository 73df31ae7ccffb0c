// Without a compositing manager an overlay cannot be see-through (clear pixels show black), so the
// pickers show a still of their display under what they draw.
import { useEffect, useState } from "preact/hooks";

import { capture } from "../runtime/os";
import { shellGlobals } from "../runtime/transport";

/** Whether the shell said no compositing manager runs. */
export const needsStill = () => shellGlobals()?.composited === "false";

/**
 * A JPEG's bytes as a data: URL. Pages on the app's scheme cannot read Blob-backed URLs in WebKitGTK: an
 * image from `URL.createObjectURL` fails to load (and a FileReader never answers), so the still would
 * never show and the picker would stay black.
 */
export function jpegDataUrl(bytes: ArrayBuffer): string {
  const view = new Uint8Array(bytes);
  const chunks: string[] = [];
  // In pieces: spreading a whole picture into one call would pass more arguments than a call may take.
  for (let at = 0; at < view.length; at += 0x8000) {
    chunks.push(String.fromCharCode(...view.subarray(at, at + 0x8000)));
  }
  return `data:image/jpeg;base64,${btoa(chunks.join(""))}`;
}

/** A picture of the display as a data: URL, or null while it loads, when it failed, or when not needed. */
export function useStill(displayId: number | null): string | null {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    if (displayId === null || !needsStill()) return;
    let live = true;
    capture
      .preview({ kind: "display", id: displayId })
      .then((bytes) => {
        if (!live || !(bytes instanceof ArrayBuffer) || bytes.byteLength === 0) return;
        setUrl(jpegDataUrl(bytes));
      })
      .catch((failure: unknown) => console.warn("overlay: no still of the display:", failure));
    return () => {
      live = false;
    };
  }, [displayId]);
  return url;
}
