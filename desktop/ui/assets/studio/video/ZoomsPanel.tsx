// The zoom panel's making of zooms from the recording's clicks: asked again on confirmation, replacing
// the zooms placed or retimed by hand.
import { useState } from "preact/hooks";

import type { VideoDocument } from "../../model/document";
import { readTelemetry } from "../../model/telemetry";
import type { Action } from "./actions";
import { regeneratedZooms, REGENERATE_ZOOMS, REGENERATE_ZOOMS_NOTE } from "./generated";
import { readMediaText } from "./Stage";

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
  return (
    <section class="video-zooms" aria-label="Zooms">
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
      {notice !== null && (
        <p class="video-zooms-notice" role="status">
          {notice}
        </p>
      )}
    </section>
  );
}
