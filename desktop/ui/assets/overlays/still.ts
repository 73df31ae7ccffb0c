// Without a compositing manager an overlay cannot be see-through (clear pixels show black), so the
// pickers show a still of their display under what they draw.
import { useEffect, useState } from "preact/hooks";

import { pictureDataUrl } from "../capture/pictureUrl";
import { capture } from "../runtime/os";
import { shellGlobals } from "../runtime/transport";

/** Whether the shell said no compositing manager runs. */
export const needsStill = () => shellGlobals()?.composited === "false";

/** A JPEG's bytes as a data: URL (Blob-backed URLs never load on the app's scheme). */
export const jpegDataUrl = (bytes: ArrayBuffer): string => pictureDataUrl(bytes, "image/jpeg");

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
