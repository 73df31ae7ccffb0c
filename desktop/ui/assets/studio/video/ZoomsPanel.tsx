// The zoom panel: the selected zoom's easing, scale and area, and zooms made again from the recording's
// clicks on confirmation, replacing the zooms placed or retimed by hand.
import { useEffect, useState } from "preact/hooks";

import type { VideoDocument, Zoom } from "../../model/document";
import { NO_CLICKS_FOR_ZOOMS_TEXT, readTelemetry, telemetryClicks } from "../../model/telemetry";
import type { Action } from "./actions";
import { regeneratedZooms, REGENERATE_ZOOMS, REGENERATE_ZOOMS_NOTE } from "./generated";
import { readMediaText } from "./Stage";

export const EDIT_ZOOM_AREA = "Edit zoom area";
export const DONE_POSITIONING = "Done positioning";
export const POSITIONING_NOTE = "Positioning zoom area — click video or press Done to finish";
export const EASING_MAX_MS = 2500;

export const easeInLabel = (zoom: Zoom) => `Ease in · ${Math.round(zoom.holdMs - zoom.startMs)}ms`;
export const easeOutLabel = (zoom: Zoom) => `Ease out · ${Math.round(zoom.endMs - zoom.releaseMs)}ms`;
export const scaleLabel = (zoom: Zoom) => `Scale · ${zoom.scale.toFixed(2)}×`;

/** The selected zoom's sliders: each drag is one undo step. */
function ZoomControls({
  zoom,
  editing,
  dispatch,
  endGesture,
}: {
  zoom: Zoom;
  editing: boolean;
  dispatch: (action: Action) => void;
  endGesture: () => void;
}) {
  const slider = (label: string, value: number, min: number, max: number, step: number, to: (v: number) => Action) => (
    <label>
      {label}
      <input
        type="range"
        min={min}
        max={max}
        step={step}
        value={value}
        onInput={(e) => dispatch(to(Number(e.currentTarget.value)))}
        onChange={endGesture}
      />
    </label>
  );
  return (
    <div class="video-zoom-controls" role="group" aria-label="Selected zoom">
      {slider(easeInLabel(zoom), zoom.holdMs - zoom.startMs, 0, EASING_MAX_MS, 50, (ms) => ({
        type: "SET_ZOOM_EASING",
        id: zoom.id,
        edge: "in",
        ms,
      }))}
      {slider(easeOutLabel(zoom), zoom.endMs - zoom.releaseMs, 0, EASING_MAX_MS, 50, (ms) => ({
        type: "SET_ZOOM_EASING",
        id: zoom.id,
        edge: "out",
        ms,
      }))}
      {slider(scaleLabel(zoom), zoom.scale, 1, 4, 0.05, (scale) => ({
        type: "UPDATE_ZOOM",
        id: zoom.id,
        changes: { scale },
      }))}
      <button type="button" onClick={() => dispatch({ type: "EDIT_ZOOM_AREA", id: editing ? null : zoom.id })}>
        {editing ? DONE_POSITIONING : EDIT_ZOOM_AREA}
      </button>
      {editing && <p class="video-zooms-notice">{POSITIONING_NOTE}</p>}
    </div>
  );
}

export function ZoomsPanel({
  doc,
  dispatch,
  endGesture,
}: {
  doc: VideoDocument;
  dispatch: (action: Action) => void;
  endGesture: () => void;
}) {
  const [asking, setAsking] = useState(false);
  const [notice, setNotice] = useState<string | null>(null);
  // Whether the recording's side file holds any click, so a recording without one says so up front.
  const [clickless, setClickless] = useState(false);
  useEffect(() => {
    let live = true;
    void readMediaText(`${doc.recordingId}.telemetry.json`).then((text) => {
      if (live) setClickless(telemetryClicks(readTelemetry(text ?? "")).length === 0);
    });
    return () => {
      live = false;
    };
  }, [doc.recordingId]);

  const regenerate = async () => {
    setAsking(false);
    const text = await readMediaText(`${doc.recordingId}.telemetry.json`);
    const outcome = regeneratedZooms(doc, readTelemetry(text ?? ""));
    if ("message" in outcome) return setNotice(outcome.message);
    setNotice(null);
    dispatch(outcome.action);
    endGesture();
  };

  const label = REGENERATE_ZOOMS.replace(/\?$/, "");
  const selected = doc.selectedZoomId ? (doc.zooms.find((z) => z.id === doc.selectedZoomId) ?? null) : null;
  return (
    <section class="video-zooms" aria-label="Zooms">
      {selected !== null && (
        <ZoomControls
          zoom={selected}
          editing={doc.editingZoomId === selected.id}
          dispatch={dispatch}
          endGesture={endGesture}
        />
      )}
      <button type="button" onClick={() => setAsking(true)} disabled={asking}>
        {label}
      </button>
      {asking && (
        <div class="video-confirm" role="alertdialog" aria-label={REGENERATE_ZOOMS}>
          <strong>{REGENERATE_ZOOMS}</strong> <span>{REGENERATE_ZOOMS_NOTE}</span>
          <button type="button" onClick={() => void regenerate()}>
            Regenerate
          </button>
          <button type="button" onClick={() => setAsking(false)}>
            Cancel
          </button>
        </div>
      )}
      {clickless && notice === null && <p class="video-zooms-notice">{NO_CLICKS_FOR_ZOOMS_TEXT}</p>}
      {notice !== null && (
        <p class="video-zooms-notice" role="status">
          {notice}
        </p>
      )}
    </section>
  );
}
