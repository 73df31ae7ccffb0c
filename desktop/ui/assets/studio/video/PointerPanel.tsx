// The pointer panel: the drawn pointer's look, size, colour, opacity, shadow and idle hiding, and the
// click ripples, with what the recording's side file allows (a pointer in the picture can only be ringed;
// without movement or clicks there is nothing to draw).
import { useEffect, useState } from "preact/hooks";

import type { CursorAppearance, VideoDocument } from "../../model/document";
import { pickPointerLook, POINTER_LABELS } from "../../model/records";
import {
  hasKeyTiming,
  NO_CLICKS_FOR_RIPPLES_TEXT,
  NO_POINTER_TEXT,
  readTelemetry,
  telemetryClicks,
} from "../../model/telemetry";
import type { Action } from "./actions";
import { readMediaText } from "./Stage";

export const POINTER_BAKED =
  "The pointer is baked into this video. New desktop recordings support cursor styles automatically when pointer tracking is available.";
export const HIGHLIGHT_ONLY = "Draws a ring around the pointer that is already in this recording.";

/** What the side file holds: pointer movement, clicks and keypress timing. */
export interface TelemetryFacts {
  moves: boolean;
  clicks: boolean;
  keys: boolean;
}

/** The side file's facts (null while it is read; a missing or unreadable file holds none of them). */
export function useTelemetryFacts(recordingId: string): TelemetryFacts | null {
  const [facts, setFacts] = useState<TelemetryFacts | null>(null);
  useEffect(() => {
    let live = true;
    void readMediaText(`${recordingId}.telemetry.json`).then(
      (text) => {
        const telemetry = readTelemetry(text ?? "");
        const moves = telemetry.events.some((e) => e.kind === "move" || e.kind === "click");
        if (live) setFacts({ moves, clicks: telemetryClicks(telemetry).length > 0, keys: hasKeyTiming(telemetry) });
      },
      () => live && setFacts({ moves: false, clicks: false, keys: false }),
    );
    return () => {
      live = false;
    };
  }, [recordingId]);
  return facts;
}

export function PointerPanel({
  doc,
  cursorEmbedded,
  dispatch,
  endGesture,
}: {
  doc: VideoDocument;
  /** False when the capture says the pointer is not part of the picture. */
  cursorEmbedded: boolean | undefined;
  dispatch: (action: Action) => void;
  endGesture: () => void;
}) {
  const facts = useTelemetryFacts(doc.recordingId);
  const cursor = doc.cursor;
  const ripples = doc.clickIndicators;
  const baked = cursorEmbedded !== false;
  const once = (action: Action) => {
    dispatch(action);
    endGesture();
  };
  const pointer = (changes: Record<string, unknown>) => dispatch({ type: "UPDATE_CURSOR", changes });
  const ripple = (changes: Record<string, unknown>) => dispatch({ type: "UPDATE_CLICK_INDICATORS", changes });
  const slider = (
    label: string,
    value: number,
    min: number,
    max: number,
    step: number,
    change: (v: number) => void,
    disabled = false,
  ) => (
    <label>
      {label}
      <input
        type="range"
        min={min}
        max={max}
        step={step}
        value={value}
        disabled={disabled}
        onInput={(e) => change(Number(e.currentTarget.value))}
        onChange={endGesture}
      />
    </label>
  );
  const shown = baked ? "highlight" : cursor.appearance;
  return (
    <section class="video-pointer" aria-label="Pointer">
      {facts !== null && !facts.moves ? (
        <p class="video-sound-note">{NO_POINTER_TEXT}</p>
      ) : (
        <>
          <label>
            <input
              type="checkbox"
              checked={cursor.enabled}
              onChange={(e) => once({ type: "UPDATE_CURSOR", changes: { enabled: e.currentTarget.checked } })}
            />
            Draw the pointer
          </label>
          <label>
            Look
            <select
              value={shown}
              disabled={!cursor.enabled}
              onChange={(e) =>
                once({
                  type: "UPDATE_CURSOR",
                  changes: pickPointerLook(e.currentTarget.value as CursorAppearance),
                })
              }
            >
              {(Object.keys(POINTER_LABELS) as CursorAppearance[]).map((look) => (
                <option key={look} value={look} disabled={baked && look !== "highlight"}>
                  {POINTER_LABELS[look]}
                </option>
              ))}
            </select>
          </label>
          {slider(`Size · ${Math.round(cursor.size * 1000) / 10}%`, cursor.size, 0.015, 0.2, 0.005, (size) =>
            pointer({ size }),
          )}
          <label>
            Colour
            <input
              type="color"
              value={
                cursor.color.length === 4 ? `#${[...cursor.color.slice(1)].map((c) => c + c).join("")}` : cursor.color
              }
              onChange={(e) => once({ type: "UPDATE_CURSOR", changes: { color: e.currentTarget.value } })}
            />
          </label>
          {slider(`Opacity · ${Math.round(cursor.opacity * 100)}%`, cursor.opacity, 0.1, 1, 0.05, (opacity) =>
            pointer({ opacity }),
          )}
          <label>
            <input
              type="checkbox"
              checked={cursor.shadow}
              onChange={(e) => once({ type: "UPDATE_CURSOR", changes: { shadow: e.currentTarget.checked } })}
            />
            Shadow
          </label>
          <label>
            <input
              type="checkbox"
              checked={cursor.hideWhenIdle}
              onChange={(e) => once({ type: "UPDATE_CURSOR", changes: { hideWhenIdle: e.currentTarget.checked } })}
            />
            Hide when idle
          </label>
          {slider(
            `Idle after · ${(cursor.idleDelayMs / 1000).toFixed(1)} s`,
            cursor.idleDelayMs,
            500,
            5000,
            100,
            (idleDelayMs) => pointer({ idleDelayMs }),
            !cursor.hideWhenIdle,
          )}
          {baked && (
            <p class="video-sound-note">
              {POINTER_BAKED} {HIGHLIGHT_ONLY}
            </p>
          )}
        </>
      )}
      {facts !== null && !facts.clicks ? (
        <p class="video-sound-note">{NO_CLICKS_FOR_RIPPLES_TEXT}</p>
      ) : (
        <>
          <label>
            <input
              type="checkbox"
              checked={ripples.enabled}
              onChange={(e) => once({ type: "UPDATE_CLICK_INDICATORS", changes: { enabled: e.currentTarget.checked } })}
            />
            Click ripples
          </label>
          {slider(`Ripple size · ${Math.round(ripples.size * 100)}%`, ripples.size, 0.02, 0.16, 0.01, (size) =>
            ripple({ size }),
          )}
          {slider(`Ripple length · ${ripples.durationMs} ms`, ripples.durationMs, 200, 2000, 50, (durationMs) =>
            ripple({ durationMs }),
          )}
        </>
      )}
    </section>
  );
}
