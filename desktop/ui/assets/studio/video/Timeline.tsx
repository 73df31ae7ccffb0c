// The timeline: lanes of clips (highest lane on top) above the rows for zooms, texts, marks, shades and
// sounds, under a ruler. Clicking the ruler or an empty place moves the playhead; a clip or a row item
// is selected by a click, moved by dragging its body and resized by dragging an edge; a clip dropped
// over another lane goes there. Drags snap to the playhead, the in and out points and every item's
// ends, unless Alt is held: Alt is read on every move and on its own press and release, so pressing it
// after the button went down works where the window manager takes Alt+button for itself.
import { useRef } from "preact/hooks";

import { clipTiles, tileWidth } from "./clipThumbs";
import { useClipPictures, type SourceUrl } from "./frames";
import { zoomBlockTitle } from "./zoom";
import { useTimelineDrag, type SelectByKey, type StartDrag } from "./timelineDrag";
import { clipHidden, HIDDEN_CLIP_TEXT, timelineEnd, type Ms, type VideoDocument } from "../../model/document";
import {
  rulerTicks,
  TIMELINE_HEIGHT,
  TIMELINE_ZOOM,
  ZOOM_IN_TIMELINE,
  ZOOM_OUT_TIMELINE,
  type Action,
  type DragKind,
} from "./index";
import { HEAD_PX, useTimelineView, viewScale } from "./timelineView";

/** The height clip pictures are shown at inside a lane. */
const PICTURE_PX = 34;

const label = (ms: Ms) => {
  const s = Math.max(0, ms) / 1000;
  return `${Math.floor(s / 60)}:${(s % 60).toFixed(1).padStart(4, "0")}`;
};

interface RowItem {
  id: string;
  startMs: Ms;
  endMs: Ms;
  text: string;
}

function Row({
  name,
  kind,
  items,
  selectedId,
  msToPx,
  onGrab,
  onChoose,
}: {
  name: string;
  kind: DragKind;
  items: readonly RowItem[];
  selectedId: string | null;
  msToPx: (ms: Ms) => number;
  onGrab: StartDrag;
  onChoose: SelectByKey;
}) {
  return (
    <div class="tl-row" role="group" aria-label={name}>
      <div class="tl-head">{name}</div>
      <div class="tl-track">
        {items.map((item) => {
          const title = `${item.text} ${label(item.startMs)}–${label(item.endMs)}`;
          return (
            <button
              type="button"
              key={item.id}
              class={`tl-item${selectedId === item.id ? " tl-selected" : ""}`}
              style={{
                left: `${msToPx(item.startMs)}px`,
                width: `${Math.max(4, msToPx(item.endMs) - msToPx(item.startMs))}px`,
              }}
              aria-label={title}
              aria-pressed={selectedId === item.id}
              title={title}
              onPointerDown={(event) => onGrab(event, kind, item.id, item.startMs, item.endMs)}
              onClick={(event) => onChoose(event, kind, item.id)}
            >
              {item.text}
            </button>
          );
        })}
      </div>
    </div>
  );
}

export function Timeline({
  recordingId,
  doc,
  playhead,
  dispatch,
  endGesture,
  cancelGesture,
  onSeek,
  urlOf,
}: {
  recordingId: string;
  doc: VideoDocument;
  playhead: Ms;
  dispatch: (action: Action) => void;
  endGesture: () => void;
  cancelGesture: () => void;
  onSeek: (t: Ms) => void;
  /** Where each source's media is; clips show pictures of their source when given. */
  urlOf?: SourceUrl;
}) {
  const root = useRef<HTMLDivElement>(null);
  const track = useRef<HTMLDivElement>(null);
  const docRef = useRef(doc);
  docRef.current = doc;
  const pictures = useClipPictures(urlOf);
  const { view, change, zoomBy: zoomView, grow } = useTimelineView(recordingId, root);
  const { height, width, zoom } = view;
  const { viewMs, pxPerMs } = viewScale(view, doc);
  const zoomBy = (direction: 1 | -1) => zoomView(direction, playhead, doc);
  const { guide, startDrag, selectByKey } = useTimelineDrag({
    docRef,
    playhead,
    pxPerMs,
    track,
    dispatch,
    endGesture,
    cancelGesture,
    setGrown: grow,
  });
  const msToPx = (ms: Ms) => ms * pxPerMs;
  const pxToMs = (px: number) => px / pxPerMs;

  const seekAtX = (clientX: number) => {
    const box = track.current!.getBoundingClientRect();
    onSeek(Math.min(timelineEnd(docRef.current), Math.max(0, pxToMs(clientX - box.left))));
  };

  const end = timelineEnd(doc);
  const lanes = [...doc.lanes.entries()].reverse();
  const sourceName = (sourceId: string) => doc.sources[sourceId]?.name ?? "Clip";
  return (
    <div
      class="timeline"
      ref={root}
      style={{ height: `${height}px`, "--tl-width": `${Math.round(width * zoom)}px` }}
      aria-label="Timeline"
      role="region"
      onWheel={(event) => {
        // Ctrl with the wheel zooms, as in the editors people know; the wheel alone scrolls.
        if (!event.ctrlKey || event.deltaY === 0) return;
        event.preventDefault();
        zoomBy(event.deltaY < 0 ? 1 : -1);
      }}
    >
      <div
        class="tl-resize"
        role="separator"
        aria-orientation="horizontal"
        aria-label="Timeline height"
        aria-valuemin={TIMELINE_HEIGHT.min}
        aria-valuemax={TIMELINE_HEIGHT.max}
        aria-valuenow={height}
        tabIndex={0}
        onKeyDown={(event) => {
          if (event.key !== "ArrowUp" && event.key !== "ArrowDown") return;
          change({ kind: "heightKey", key: event.key });
          event.preventDefault();
          event.stopPropagation();
        }}
        onPointerDown={(event) => {
          const startY = event.clientY;
          const startHeight = height;
          const move = (e: PointerEvent) => change({ kind: "dragHeight", from: startHeight, upPx: startY - e.clientY });
          const up = () => {
            window.removeEventListener("pointermove", move);
            window.removeEventListener("pointerup", up);
          };
          window.addEventListener("pointermove", move);
          window.addEventListener("pointerup", up);
        }}
      />
      <div class="tl-ruler-row">
        <div class="tl-head">
          <button
            type="button"
            class="tl-lane-add"
            title="Add a lane"
            aria-label="Add a lane"
            onClick={() => {
              dispatch({ type: "ADD_LANE" });
              endGesture();
            }}
          >
            + Lane
          </button>
          <span class="tl-zoom" role="group" aria-label="Timeline zoom">
            <button
              type="button"
              title={`${ZOOM_OUT_TIMELINE} (Ctrl+wheel)`}
              aria-label={ZOOM_OUT_TIMELINE}
              disabled={zoom <= TIMELINE_ZOOM.min}
              onClick={() => zoomBy(-1)}
            >
              −
            </button>
            <button
              type="button"
              title={`${ZOOM_IN_TIMELINE} (Ctrl+wheel)`}
              aria-label={ZOOM_IN_TIMELINE}
              disabled={zoom >= TIMELINE_ZOOM.max}
              onClick={() => zoomBy(1)}
            >
              +
            </button>
          </span>
        </div>
        <div
          class="tl-ruler"
          ref={track}
          onPointerDown={(event) => seekAtX(event.clientX)}
          aria-label="Ruler"
          role="presentation"
        >
          {rulerTicks(viewMs, width, doc.speed ?? 1).map((tick) => (
            <div
              key={tick.ms}
              class={tick.major ? "tl-tick tl-tick-major" : "tl-tick"}
              style={{ left: `${msToPx(tick.ms)}px` }}
            >
              {tick.label && <span>{tick.label}</span>}
            </div>
          ))}
        </div>
      </div>
      <div class="tl-body" onPointerDown={(event) => seekAtX(event.clientX)}>
        {lanes.map(([laneIndex, lane]) => (
          <div class="tl-row tl-lane" key={lane.id} role="group" aria-label={lane.name} data-lane-id={lane.id}>
            <div class="tl-head" onPointerDown={(event) => event.stopPropagation()}>
              <span class="tl-lane-name">{lane.name}</span>
              <span class="tl-lane-tools">
                {(
                  [
                    ["up", "↑", "Move lane up", laneIndex === doc.lanes.length - 1],
                    ["down", "↓", "Move lane down", laneIndex === 0],
                  ] as const
                ).map(([direction, glyph, what, disabled]) => (
                  <button
                    type="button"
                    key={direction}
                    title={what}
                    aria-label={`${what}: ${lane.name}`}
                    disabled={disabled}
                    onClick={() => {
                      dispatch({ type: "MOVE_LANE", laneId: lane.id, direction });
                      endGesture();
                    }}
                  >
                    {glyph}
                  </button>
                ))}
                <button
                  type="button"
                  title="Remove lane"
                  aria-label={`Remove lane: ${lane.name}`}
                  disabled={doc.lanes.length <= 1}
                  onClick={() => {
                    dispatch({ type: "REMOVE_LANE", laneId: lane.id });
                    endGesture();
                  }}
                >
                  ×
                </button>
              </span>
            </div>
            <div class="tl-track">
              {lane.clips.map((clip) => {
                const hidden = clipHidden(doc.lanes, laneIndex, clip);
                const speed = clip.speed ?? 1;
                const source = doc.sources[clip.sourceId];
                const tilePx = tileWidth(PICTURE_PX, source?.width ?? 0, source?.height ?? 0);
                const name = `${sourceName(clip.sourceId)} ${label(clip.startMs)}–${label(clip.startMs + clip.durationMs)}${speed !== 1 ? ` ${Number(speed.toFixed(2))}×` : ""}`;
                return (
                  <button
                    type="button"
                    key={clip.id}
                    class={`tl-clip${doc.selectedClipId === clip.id ? " tl-selected" : ""}${hidden ? " tl-hidden" : ""}`}
                    style={{ left: `${msToPx(clip.startMs)}px`, width: `${Math.max(4, msToPx(clip.durationMs))}px` }}
                    aria-label={name}
                    aria-pressed={doc.selectedClipId === clip.id}
                    title={hidden ? HIDDEN_CLIP_TEXT : name}
                    onPointerDown={(event) =>
                      startDrag(event, "clip", clip.id, clip.startMs, clip.startMs + clip.durationMs)
                    }
                    onClick={(event) => selectByKey(event, "clip", clip.id)}
                  >
                    {pictures && source && urlOf?.(clip.sourceId) != null && (
                      <span class="tl-pictures" aria-hidden="true">
                        {clipTiles(clip, pxPerMs, tilePx).map((tile) => {
                          const src = pictures.picture(clip.sourceId, source.durationMs, tile.sourceMs);
                          return (
                            src && (
                              <img
                                key={tile.leftPx}
                                src={src}
                                alt=""
                                style={{ left: `${tile.leftPx}px`, width: `${tilePx}px` }}
                              />
                            )
                          );
                        })}
                      </span>
                    )}
                    <span class="tl-clip-name">{name}</span>
                  </button>
                );
              })}
            </div>
          </div>
        ))}
        <Row
          name="Zooms"
          kind="zoom"
          items={doc.zooms.map((z) => ({
            id: z.id,
            startMs: z.startMs,
            endMs: z.endMs,
            text: zoomBlockTitle(z.scale),
          }))}
          selectedId={doc.selectedZoomId}
          msToPx={msToPx}
          onGrab={startDrag}
          onChoose={selectByKey}
        />
        <Row
          name="Text"
          kind="text"
          items={doc.overlays.map((o) => ({ id: o.id, startMs: o.startMs, endMs: o.endMs, text: o.text }))}
          selectedId={doc.selectedOverlayId}
          msToPx={msToPx}
          onGrab={startDrag}
          onChoose={selectByKey}
        />
        <Row
          name="Marks"
          kind="mark"
          items={doc.annotations.map((m, at) => ({
            id: typeof m.id === "string" ? m.id : String(at),
            startMs: Number(m.startMs) || 0,
            endMs: Number(m.endMs) || 0,
            text: typeof m.kind === "string" ? m.kind : "",
          }))}
          selectedId={doc.selectedAnnotationId}
          msToPx={msToPx}
          onGrab={startDrag}
          onChoose={selectByKey}
        />
        <Row
          name="Shades"
          kind="shade"
          items={doc.shades.map((s) => ({ id: s.id, startMs: s.startMs, endMs: s.endMs, text: "Shade" }))}
          selectedId={doc.selectedShadeId}
          msToPx={msToPx}
          onGrab={startDrag}
          onChoose={selectByKey}
        />
        <Row
          name="Sounds"
          kind="sound"
          items={doc.audioClips.map((a) => ({
            id: a.id,
            startMs: a.startMs,
            endMs: a.startMs + a.durationMs,
            text: a.name,
          }))}
          selectedId={doc.selectedAudioId}
          msToPx={msToPx}
          onGrab={startDrag}
          onChoose={selectByKey}
        />
        <div class="tl-overlay" aria-hidden="true">
          <div
            class="tl-range"
            style={{
              left: `${HEAD_PX + msToPx(doc.trimStartMs)}px`,
              width: `${msToPx(Math.max(0, doc.trimEndMs - doc.trimStartMs))}px`,
            }}
          />
          <div class="tl-end" style={{ left: `${HEAD_PX + msToPx(end)}px` }} />
          <div class="tl-playhead" style={{ left: `${HEAD_PX + msToPx(playhead)}px` }} />
          {guide && (
            <div
              class={guide.snapped ? "tl-guide tl-guide-snapped" : "tl-guide"}
              style={{ left: `${HEAD_PX + msToPx(guide.ms)}px` }}
            />
          )}
        </div>
      </div>
    </div>
  );
}
