// The video editor's styling: the switch that draws it at all, then the picture editor's own backdrop,
// layout, frame and watermark groups over the document's look. A slider's drag, a choice or a pick is
// one undo step; changing the look turns the styling on, so what is changed is seen.
import { useEffect, useState } from "preact/hooks";

import type { VideoDocument } from "../../model/document";
import type { Look } from "../../picture/look";
import { LookPanel } from "../editor/lookPanel";
import type { Group } from "../editor/lookChoices";
import { WallpaperDownloads } from "../editor/wallpapers";
import type { Action } from "./actions";

export const APPLY_STYLING = "Apply studio styling";
const VIDEO_GROUPS = ["backdrop", "layout", "frame", "watermark"] as const;

let downloads: WallpaperDownloads | null = null;
const downloadsOf = () => (downloads ??= new WallpaperDownloads());

/** The actions a look change from the panel makes: the change, and the styling on when it was off. */
export function styleChange(doc: Pick<VideoDocument, "styleEnabled">, patch: Look): Action[] {
  const change: Action = { type: "UPDATE_STYLE", changes: patch };
  return doc.styleEnabled ? [change] : [change, { type: "TOGGLE_STYLE", enabled: true }];
}

export function StylePanel({
  doc,
  dispatch,
  endGesture,
}: {
  doc: VideoDocument;
  dispatch: (action: Action) => void;
  endGesture: () => void;
}) {
  const [group, setGroup] = useState<Group>("none");
  const [, setSeen] = useState(0);
  useEffect(() => {
    const list = downloadsOf();
    const stop = list.subscribe(() => setSeen((n) => n + 1));
    void list.start().then(() => setSeen((n) => n + 1));
    return stop;
  }, []);
  return (
    // A drag ends on the pointer's release and a choice on its change: each is one step.
    <section class="video-style" aria-label="Style" onPointerUp={endGesture} onChange={endGesture} onKeyUp={endGesture}>
      <label class="video-style-switch">
        <input
          type="checkbox"
          checked={doc.styleEnabled}
          onChange={(event) => dispatch({ type: "TOGGLE_STYLE", enabled: event.currentTarget.checked })}
        />
        {APPLY_STYLING}
      </label>
      <LookPanel
        look={doc.style}
        group={group}
        onGroup={setGroup}
        groups={VIDEO_GROUPS}
        onLook={(patch) => styleChange(doc, patch).forEach(dispatch)}
        wallpaperState={(file) => downloadsOf().state(file)}
        onFetch={(file) =>
          void downloadsOf()
            .fetch(file)
            .catch(() => undefined)
        }
        onAddShape={() => undefined}
      />
    </section>
  );
}
