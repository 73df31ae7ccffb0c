// The outline: a coloured frame around the chosen or recorded target; for a window it follows it.
import "../runtime/os";
import "../boot/boot";
import "../styles/main.css";
import "../overlays/overlay.css";
import { useEffect, useState } from "preact/hooks";

import { mount } from "../runtime/mount";
import { EVENTS, capture, listen, outline, windows } from "../runtime/os";
import {
  PICKED_CLOSE_AT_MS,
  PICKED_FADE_AT_MS,
  endsRecordingOutline,
  outlineStep,
  type OutlineFrameEvent,
} from "../overlays/outline";
import { parseOutlineQuery, type OutlineQuery } from "../overlays/query";

let closing = false;
function closeOutline(watching: boolean) {
  if (closing) return;
  closing = true;
  const stop = watching ? outline.watchStop().catch(() => undefined) : Promise.resolve();
  void stop.then(() => windows.closeSelf()).catch(() => undefined);
}

function Outline({ query }: { query: OutlineQuery }) {
  const [fading, setFading] = useState(false);
  const watching = query.kind === "window";

  useEffect(() => {
    const stops: Array<Promise<() => void>> = [];
    const timers: number[] = [];
    if (query.state === "picked") {
      timers.push(window.setTimeout(() => setFading(true), PICKED_FADE_AT_MS));
      timers.push(window.setTimeout(() => closeOutline(watching), PICKED_CLOSE_AT_MS));
    }
    if (query.state === "recording") {
      stops.push(
        capture.onState((payload) => {
          if (endsRecordingOutline((payload as { state?: string } | null)?.state ?? "")) closeOutline(watching);
        }),
      );
    }
    if (query.state === "scrolling") stops.push(listen(EVENTS.scrollEnded, () => closeOutline(watching)));
    if (watching) {
      stops.push(
        outline.onFrame((event) => {
          const step = outlineStep(event as OutlineFrameEvent);
          if (step.act === "close") closeOutline(watching);
          else if (step.act === "hide") void windows.hideSelf().catch(() => undefined);
          else
            void windows
              .placeSelf(step.frame)
              .then(() => windows.showSelf())
              .catch(() => undefined);
        }),
      );
      void Promise.all(stops).then(() => outline.watchStart(query.id));
    }
    return () => {
      timers.forEach((timer) => clearTimeout(timer));
      stops.forEach((stop) => void stop.then((unlisten) => unlisten()));
    };
  }, []);

  const classes = ["ov-outline", query.state === "recording" ? "ov-recording" : "", fading ? "ov-fading" : ""];
  return (
    <div class={classes.join(" ")} style={{ inset: 0 }}>
      {query.label && <span class="ov-tab">{query.label}</span>}
    </div>
  );
}

function OutlinePage() {
  const query = parseOutlineQuery(window.location.search);
  if (!query) return null;
  return <Outline query={query} />;
}

mount(<OutlinePage />, { focus: false });
