// What the area picker's selection layer draws from its state; every press goes to one of its actions.
import type { CapturePrefs } from "../capture/capturePrefs";
import { FIELDS_MIN_WIDTH, barState, bottomInset, type RatioId } from "./captureBar";
import { CaptureBar, RecordSetupBar } from "./captureBarView";
import type { Frame, RegionQuery } from "./query";
import { HANDLES, dimPieces, usable, type Handle } from "./selection";
import { enterFlow, layerSizeLabel, wholeInside, type ConfirmFlow, type LayerState } from "./selectionLayer";
import { EDGE_NOTES, FLOW_TEXTS, REGION_TEXTS } from "./texts";

function handlePoint(selection: Frame, handle: Handle) {
  const x = handle.includes("w") ? 0 : handle.includes("e") ? selection.width : selection.width / 2;
  const y = handle.includes("n") ? 0 : handle.includes("s") ? selection.height : selection.height / 2;
  return { x, y };
}

export interface LayerActions {
  pointer: { down: (event: PointerEvent) => void; move: (event: PointerEvent) => void; up: () => void };
  confirm: (flow: ConfirmFlow) => void;
  closeAll: () => void;
  width: (text: string) => void;
  height: (text: string) => void;
  swap: () => void;
  ratio: (id: RatioId) => void;
  size: (preset: { width: number; height: number }) => void;
  fullscreen: () => void;
  pickWindow: () => void;
  toggleSetup: () => void;
  changePrefs: (change: (prefs: CapturePrefs) => CapturePrefs) => void;
}

export interface LayerFacts {
  query: RegionQuery;
  still: string | null;
  /** The selection reaches over more than one display. */
  spans: boolean;
  /** This picker shows the capture bar (flow `all`, where the selection is). */
  hostsBar: boolean;
  recording: boolean;
}

export function renderSelectionLayer(state: LayerState, facts: LayerFacts, act: LayerActions) {
  const { selection, bounds, capturing } = state;
  const { query } = facts;
  const simpleFlow = enterFlow(query.flow, false);
  const scale = window.innerWidth / (bounds.width || 1);
  const inside = wholeInside(selection, bounds);
  const size = layerSizeLabel(state);
  const bottom = 32 + bottomInset(window.screen);
  return (
    <div
      class="ov-screen"
      onPointerDown={act.pointer.down}
      onPointerMove={act.pointer.move}
      onPointerUp={act.pointer.up}
    >
      {facts.still && <img class="ov-still" src={facts.still} alt="" draggable={false} />}
      {dimPieces(selection, bounds).map((piece, index) => (
        <div
          key={index}
          class="ov-dim"
          style={{
            left: piece.x * scale,
            top: piece.y * scale,
            width: piece.width * scale,
            height: piece.height * scale,
          }}
        />
      ))}
      {selection && (
        <div
          class="ov-selection"
          style={{
            left: selection.x * scale,
            top: selection.y * scale,
            width: selection.width * scale,
            height: selection.height * scale,
          }}
        >
          {inside &&
            HANDLES.map((handle) => {
              const at = handlePoint(selection, handle);
              return (
                <div
                  key={handle}
                  class="ov-handle"
                  data-handle={handle}
                  style={{ left: at.x * scale, top: at.y * scale }}
                />
              );
            })}
          {size && (
            <div class="ov-size">
              {size.text}
              {size.note && <span class="ov-note">{size.note}</span>}
            </div>
          )}
          {capturing && (
            <div class="ov-busy" style={{ position: "absolute", inset: 0 }}>
              {REGION_TEXTS.capturing}
            </div>
          )}
        </div>
      )}
      {state.banner && (
        <div class="ov-banner" role="alert">
          {state.banner}
        </div>
      )}
      {!state.all && (
        <div class="ov-bar" role="toolbar" style={{ bottom }} onPointerDown={(event) => event.stopPropagation()}>
          <span>{state.pastEdge ? EDGE_NOTES[query.flow] : FLOW_TEXTS[simpleFlow].hint}</span>
          <button onClick={act.closeAll}>{REGION_TEXTS.cancel}</button>
          <button class="ov-confirm" disabled={!usable(selection) || capturing} onClick={() => act.confirm(simpleFlow)}>
            {capturing ? REGION_TEXTS.capturing : FLOW_TEXTS[simpleFlow].confirm}
          </button>
        </div>
      )}
      {facts.hostsBar && (
        <>
          {state.setupOpen && (
            <RecordSetupBar
              prefs={state.prefs}
              devices={state.devices}
              starting={capturing}
              bottom={bottom + 56}
              change={act.changePrefs}
              onRecord={() => act.confirm("record")}
            />
          )}
          <CaptureBar
            state={barState(usable(selection), facts.spans, facts.recording)}
            selection={selection}
            ratio={state.ratioId}
            showFields={bounds.width >= FIELDS_MIN_WIDTH}
            capturing={capturing}
            screenshotEnabled={usable(selection)}
            setupOpen={state.setupOpen}
            bottom={bottom}
            onWidth={act.width}
            onHeight={act.height}
            onSwap={act.swap}
            onRatio={act.ratio}
            onSize={act.size}
            onFullscreen={act.fullscreen}
            onWindow={act.pickWindow}
            onScrolling={() => act.confirm("scroll")}
            onRecord={act.toggleSetup}
            onCancel={act.closeAll}
            onScreenshot={() => act.confirm("shot")}
          />
        </>
      )}
    </div>
  );
}
