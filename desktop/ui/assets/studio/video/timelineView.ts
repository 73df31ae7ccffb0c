// How the timeline is shown, apart from the document: its height (the person's, per recording), the
// tracks' measured width, how far it is zoomed, and how far a drag past its end has grown the view.
// Every change is an event of the reducer below, so the component only carries out what it answers.
import { useCallback, useEffect, useReducer, useRef } from "preact/hooks";

import { kv } from "../../runtime/kv";
import { timelineViewLength, type Ms, type VideoDocument } from "../../model/document";
import {
  scrollKeepingPlayhead,
  stepTimelineHeight,
  stepTimelineZoom,
  timelineHeight,
  timelineHeightKey,
  TIMELINE_HEIGHT,
  TIMELINE_ZOOM,
} from "./timeline";

/** The lane heads' width, left of the tracks. */
export const HEAD_PX = 72;
/** The narrowest the tracks are measured, however narrow the window. */
export const MIN_TRACKS_PX = 100;

export interface TimelineView {
  height: number;
  /** The tracks' width at zoom 1: what the timeline shows beside the lane heads. */
  width: number;
  zoom: number;
  /** How far the view has grown past the timeline's end while a drag pulls beyond it. */
  grown: number;
}

export const FIRST_VIEW: TimelineView = {
  height: TIMELINE_HEIGHT.fallback,
  width: 800,
  zoom: TIMELINE_ZOOM.min,
  grown: 1,
};

export type ViewEvent =
  /** The height kept for the recording, as read back (anything: it is checked). */
  | { kind: "storedHeight"; value: unknown }
  /** Up or Down on the resize handle. */
  | { kind: "heightKey"; key: "ArrowUp" | "ArrowDown" }
  /** The resize handle dragged: the height it was grabbed at, and how far up it has moved since. */
  | { kind: "dragHeight"; from: number; upPx: number }
  /** The timeline's own width, measured. */
  | { kind: "measured"; clientWidth: number }
  | { kind: "zoom"; direction: 1 | -1 }
  | { kind: "grow"; by: (grown: number) => number };

export function timelineView(view: TimelineView, event: ViewEvent): TimelineView {
  const withHeight = (height: number) => (height === view.height ? view : { ...view, height });
  switch (event.kind) {
    case "storedHeight":
      return withHeight(timelineHeight(event.value));
    case "heightKey":
      return withHeight(stepTimelineHeight(view.height, event.key));
    case "dragHeight":
      return withHeight(timelineHeight(event.from + event.upPx));
    case "measured": {
      const width = Math.max(MIN_TRACKS_PX, event.clientWidth - HEAD_PX);
      return width === view.width ? view : { ...view, width };
    }
    case "zoom": {
      const zoom = stepTimelineZoom(view.zoom, event.direction);
      return zoom === view.zoom ? view : { ...view, zoom };
    }
    case "grow": {
      const grown = event.by(view.grown);
      return grown === view.grown ? view : { ...view, grown };
    }
  }
}

/** The events that change the height the person keeps for the recording. */
const keptHeight = (event: ViewEvent) => event.kind === "heightKey" || event.kind === "dragHeight";

/** The length the view spans and its scale, pixels per millisecond, zoom included. */
export function viewScale(view: TimelineView, doc: VideoDocument): { viewMs: Ms; pxPerMs: number } {
  const viewMs = timelineViewLength(doc) * view.grown;
  return { viewMs, pxPerMs: (view.width * view.zoom) / viewMs };
}

/**
 * The timeline's view for one recording: the height read from and written to the page's local storage,
 * the width measured from `root`, and a zoom that scrolls `root` so the playhead stays where it was on
 * screen.
 */
export function useTimelineView(recordingId: string, root: { current: HTMLElement | null }) {
  const [view, send] = useReducer(timelineView, FIRST_VIEW);
  const viewRef = useRef(view);
  viewRef.current = view;

  useEffect(() => {
    let live = true;
    const key = timelineHeightKey(recordingId);
    void kv.local.get(key).then(
      (got) => live && send({ kind: "storedHeight", value: got[key] }),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [recordingId]);

  useEffect(() => {
    const el = root.current;
    if (!el) return;
    const measure = () => send({ kind: "measured", clientWidth: el.clientWidth });
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  /** A change of the view; a change of the height by the person is kept for the recording. */
  const change = useCallback(
    (event: ViewEvent) => {
      const next = timelineView(viewRef.current, event);
      viewRef.current = next;
      send(event);
      if (keptHeight(event))
        void kv.local.set({ [timelineHeightKey(recordingId)]: next.height }).catch(() => undefined);
    },
    [recordingId],
  );

  const zoomBy = (direction: 1 | -1, playhead: Ms, doc: VideoDocument) => {
    const now = viewRef.current;
    const next = timelineView(now, { kind: "zoom", direction });
    if (next === now) return;
    const el = root.current;
    if (el)
      el.scrollLeft = scrollKeepingPlayhead(el.scrollLeft, playhead * viewScale(now, doc).pxPerMs, now.zoom, next.zoom);
    change({ kind: "zoom", direction });
  };
  const grow = useCallback((by: (grown: number) => number) => change({ kind: "grow", by }), [change]);

  return { view, change, zoomBy, grow };
}
