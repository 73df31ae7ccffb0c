// The look panel beside the canvas: one group open at a time (remembered by the page), each control
// named for screen readers. Every choice changes the look shared by all frames; the editor keeps it.
import type { JSX } from "preact";
import { useState } from "preact/hooks";

import { WATERMARK_FONTS } from "../../picture/backdrop";

import { COLOURS, WALLPAPERS, wallpaper as wallpaperOf, isPictureUrl, type Wallpaper } from "../../picture/catalogue";
import type { Look } from "../../picture/look";
import {
  addLight,
  addStop,
  gradientCss,
  LIGHT_NOTE,
  MOST_LIGHTS,
  MOST_STOPS,
  removeStop,
  stopsPatch,
  type EditedLight,
  type EditedStop,
  ARROW_STYLES,
  arrowStyle,
  BLUR_MODES,
  OUTLINE_LOOKS,
  outlineLook,
  type OutlineLook,
  TEXT_PRESET_NAMES,
  WEIGHTS,
  CANVAS_SHAPES,
  CARD_BORDER_NAMES,
  categoryName,
  chooseColour,
  chooseFill,
  choosePadding,
  choosePreset,
  chooseWallpaper,
  FILLS,
  fillOf,
  GROUPS,
  LIGHT_NAMES,
  NO_BACKDROP_NOTE,
  PLACE_SHAPE_NOTE,
  PRESETS,
  presetCss,
  SHADOW_NAMES,
  SHAPE_CATEGORIES,
  SHAPE_TYPES,
  TEXTURE_NAMES,
  WATERMARK_NOTE,
  WATERMARK_OFF,
  WATERMARK_PLACES,
  WINDOW_FRAME_NAMES,
  type Group,
  type ShapeType,
} from "./lookChoices";
import { downloadNote, type DownloadState } from "./wallpapers";
import { pageLogoDeps, pickLogo, type LogoDeps } from "./logo";
import { NEXT_COLOUR, NEXT_WEIGHT, nextColour, nextWeight } from "./state";

export interface LookPanelProps {
  look: Look;
  group: Group;
  onGroup: (group: Group) => void;
  onLook: (patch: Look) => void;
  /** A wallpaper's download state, by its remote file. */
  wallpaperState: (file: string) => DownloadState;
  /** Starts (or retries) a wallpaper's download. */
  onFetch: (file: string) => void;
  onAddShape: (kind: ShapeType) => void;
  /** The shape waiting for a press on the canvas. */
  placingShape?: ShapeType | null;
  /** The one selected backdrop shape, and a change to it. */
  selectedShape?: Record<string, unknown> | null;
  onShapeChange?: (patch: Record<string, unknown>) => void;
  /** The selected marks and text boxes, and a change worked out for each of them. */
  selectedMarks?: readonly Record<string, unknown>[];
  onMarksChange?: (patch: (item: Record<string, unknown>) => Record<string, unknown>) => void;
  /** What the tools do, for the group when nothing is selected. */
  toolNote?: string;
  /** What "Make it a poster" sizes a text by: its measure in picture pixels, and the picture's width. */
  textSpace?: PosterSpace | null;
  /** Whether the shown frame's card was moved or scaled, and putting it back. */
  placed?: boolean;
  onResetPlacement?: () => void;
  /** How a logo is picked and read; the file dialog when absent. */
  logoDeps?: LogoDeps;
  /** The groups offered, every one when absent (the video editor has no backdrop shapes or marks here). */
  groups?: readonly Exclude<Group, "none">[];
}

const textOf = (look: Look, name: string, fallback: string) => (typeof look[name] === "string" ? look[name] : fallback);
const num = (look: Look, name: string, fallback: number) => (typeof look[name] === "number" ? look[name] : fallback);

function Slider(props: {
  label: string;
  value: number;
  min: number;
  max: number;
  step?: number;
  unit?: string;
  onChange: (value: number) => void;
}) {
  return (
    <label class="look-row">
      <span>{props.label}</span>
      <input
        type="range"
        min={props.min}
        max={props.max}
        step={props.step ?? 1}
        value={props.value}
        aria-label={props.label}
        aria-valuetext={`${props.value}${props.unit ?? ""}`}
        onInput={(e) => props.onChange(Number(e.currentTarget.value))}
      />
      <output>
        {props.value}
        {props.unit ?? ""}
      </output>
    </label>
  );
}

function Choice(props: {
  label: string;
  value: string;
  options: [string, string][];
  onChange: (value: string) => void;
}) {
  return (
    <label class="look-row">
      <span>{props.label}</span>
      <select aria-label={props.label} value={props.value} onChange={(e) => props.onChange(e.currentTarget.value)}>
        {props.options.map(([id, name]) => (
          <option key={id} value={id}>
            {name}
          </option>
        ))}
      </select>
    </label>
  );
}

function Toggle(props: { label: string; checked: boolean; onChange: (on: boolean) => void }) {
  return (
    <label class="look-row look-toggle">
      <input
        type="checkbox"
        checked={props.checked}
        aria-label={props.label}
        onChange={(e) => props.onChange(e.currentTarget.checked)}
      />
      <span>{props.label}</span>
    </label>
  );
}

/** The words under a wallpaper's button: how its download stands. */
function stateText(state: DownloadState): string {
  if (state.state === "downloading") return downloadNote(WALLPAPERS[0], state) ?? "";
  if (state.state === "failed") return "Download failed";
  if (state.state === "ready") return "";
  return "Downloads when chosen";
}

function WallpaperGrid({ look, onLook, wallpaperState, onFetch }: LookPanelProps) {
  const chosen = look.type === "image" && !isPictureUrl(look.imageId) ? wallpaperOf(look.imageId) : null;
  const pick = (w: Wallpaper) => {
    onLook(chooseWallpaper(w.id));
    if (wallpaperState(w.remote).state === "failed") onFetch(w.remote);
  };
  return (
    <div class="look-wallpapers" role="group" aria-label="Wallpaper collections">
      {(["Vestrolux", "macOS"] as const).map((collection) => {
        const failed = chosen?.collection === collection ? wallpaperState(chosen.remote) : null;
        return (
          <div key={collection} role="group" aria-label={collection}>
            <h4>{collection}</h4>
            <div class="look-grid">
              {WALLPAPERS.filter((w) => w.collection === collection).map((w) => {
                const state = wallpaperState(w.remote);
                const words = stateText(state);
                const percent = state.state === "downloading" && state.total > 0 ? state.received / state.total : 0;
                return (
                  <button
                    key={w.id}
                    type="button"
                    class="look-swatch look-wallpaper"
                    aria-pressed={chosen?.id === w.id}
                    aria-label={w.name}
                    aria-description={words || undefined}
                    title={words ? `${w.name} · ${words}` : w.name}
                    data-state={state.state}
                    style={{ background: `linear-gradient(135deg, ${w.stops[0]}, ${w.stops[1]})` }}
                    onClick={() => pick(w)}
                  >
                    {state.state === "downloading" && (
                      <span
                        class="look-progress"
                        style={{ "--done": `${Math.round(percent * 360)}deg` } as JSX.CSSProperties}
                      />
                    )}
                    {(state.state === "absent" || state.state === "failed") && <span class="look-badge" />}
                  </button>
                );
              })}
            </div>
            {failed?.state === "failed" && chosen && (
              <p class="look-note" role="status" ref={intoView}>
                {downloadNote(chosen, failed)}
                <button type="button" onClick={() => onFetch(chosen.remote)}>
                  Retry
                </button>
              </p>
            )}
          </div>
        );
      })}
      <Slider
        label="Dim"
        value={num(look, "imageDim", 0)}
        min={0}
        max={80}
        unit="%"
        onChange={(v) => onLook({ imageDim: v })}
      />
    </div>
  );
}

function CustomGradient({ look, onLook }: { look: Look; onLook: (patch: Look) => void }) {
  const stops = (Array.isArray(look.gradientStops) ? look.gradientStops : []) as EditedStop[];
  const lights = (Array.isArray(look.gradientLights) ? look.gradientLights : []) as EditedLight[];
  const angle = num(look, "gradientAngle", 55);
  const setStops = (next: EditedStop[]) => onLook(stopsPatch(next));
  const setLights = (next: EditedLight[]) => onLook({ gradientLights: next.map((l) => ({ ...l })) });
  const stopAt = (i: number, patch: Partial<EditedStop>) =>
    setStops(stops.map((s, j) => (j === i ? { ...s, ...patch } : s)));
  const lightAt = (i: number, patch: Partial<EditedLight>) =>
    setLights(lights.map((l, j) => (j === i ? { ...l, ...patch } : l)));
  return (
    <div role="group" aria-label="Custom gradient">
      <div class="look-preview" aria-hidden="true" style={{ background: gradientCss(angle, stops, lights) }} />
      <Slider label="Angle" value={angle} min={0} max={360} unit="°" onChange={(v) => onLook({ gradientAngle: v })} />
      <div role="group" aria-label="Colour stops">
        <h4>Colour stops</h4>
        {stops.map((stop, i) => (
          <div class="look-stop" key={i}>
            <input
              type="color"
              aria-label={`Stop ${i + 1} colour`}
              value={hexOr(stop.color, "#818cf8")}
              onInput={(e) => stopAt(i, { color: e.currentTarget.value })}
            />
            <input
              type="range"
              min={0}
              max={100}
              value={stop.position}
              aria-label={`Stop ${i + 1} position`}
              aria-valuetext={`${stop.position}%`}
              onInput={(e) => stopAt(i, { position: Number(e.currentTarget.value) })}
            />
            <button
              type="button"
              aria-label={`Remove stop ${i + 1}`}
              disabled={stops.length <= 2}
              onClick={() => setStops(removeStop(stops, i))}
            >
              ✕
            </button>
          </div>
        ))}
        {stops.length < MOST_STOPS && (
          <button type="button" onClick={() => setStops(addStop(stops))}>
            Add gradient stop
          </button>
        )}
      </div>
      <div role="group" aria-label="Soft lights">
        <h4>Soft lights</h4>
        {lights.map((light, i) => (
          <div role="group" aria-label={`Light ${i + 1}`} key={i} class="look-light">
            <label class="look-row">
              <span>Colour</span>
              <input
                type="color"
                aria-label={`Light ${i + 1} colour`}
                value={hexOr(light.color, "#ffffff")}
                onInput={(e) => lightAt(i, { color: e.currentTarget.value })}
              />
            </label>
            <Slider label="Horizontal" value={light.x} min={0} max={100} unit="%" onChange={(x) => lightAt(i, { x })} />
            <Slider label="Vertical" value={light.y} min={0} max={100} unit="%" onChange={(y) => lightAt(i, { y })} />
            <Slider
              label="Size"
              value={light.size}
              min={10}
              max={100}
              unit="%"
              onChange={(size) => lightAt(i, { size })}
            />
            <Slider
              label="Stretch"
              value={light.stretch ?? 1}
              min={0.5}
              max={2}
              step={0.1}
              unit=" ×"
              onChange={(stretch) => lightAt(i, { stretch })}
            />
            <button type="button" onClick={() => setLights(lights.filter((_, j) => j !== i))}>
              Remove light
            </button>
          </div>
        ))}
        {lights.length < MOST_LIGHTS && (
          <button
            type="button"
            title={LIGHT_NOTE}
            aria-description={LIGHT_NOTE}
            onClick={() => setLights(addLight(lights))}
          >
            Add a light
          </button>
        )}
      </div>
    </div>
  );
}

/** A note that appears under a long list is brought into the panel's view once, when it comes. */
const intoView = (element: HTMLElement | null) => element?.scrollIntoView?.({ block: "nearest" });

function BackdropGroup(props: LookPanelProps) {
  const { look, onLook } = props;
  const fill = fillOf(look);
  return (
    <>
      <div class="look-fills" role="radiogroup" aria-label="Backdrop fill">
        {FILLS.map((f) => (
          <button
            key={f.id}
            type="button"
            role="radio"
            aria-checked={fill === f.id}
            onClick={() => onLook(chooseFill(look, f.id))}
          >
            {f.name}
          </button>
        ))}
      </div>
      {fill === "none" && <p class="look-note">{NO_BACKDROP_NOTE}</p>}
      {fill === "image" && <WallpaperGrid {...props} />}
      {fill === "gradient" && (
        <div class="look-grid" role="group" aria-label="Gradients">
          {PRESETS.map((p) => (
            <button
              key={p.id}
              type="button"
              class="look-swatch"
              aria-pressed={look.presetName === p.id}
              aria-label={p.name}
              title={p.name}
              style={{ background: presetCss(p) }}
              onClick={() => onLook(choosePreset(p.id))}
            />
          ))}
        </div>
      )}
      {fill === "solid" && (
        <div class="look-grid" role="group" aria-label="Colours">
          {COLOURS.map((c) => (
            <button
              key={c.id}
              type="button"
              class="look-swatch"
              aria-pressed={look.type === "solid" && textOf(look, "solidColor", "").toLowerCase() === c.color}
              aria-label={c.name}
              title={c.name}
              style={{ background: c.color }}
              onClick={() => onLook(chooseColour(c.color))}
            />
          ))}
        </div>
      )}
      {fill === "custom_solid" && (
        <label class="look-row">
          <span>Colour</span>
          <input
            type="color"
            aria-label="Colour"
            value={
              typeof look.solidColor === "string" && /^#[0-9a-f]{6}$/i.test(look.solidColor)
                ? look.solidColor
                : "#1e1b4b"
            }
            onInput={(e) => onLook({ type: "custom_solid", solidColor: e.currentTarget.value })}
          />
        </label>
      )}
      {fill === "custom_gradient" && <CustomGradient look={look} onLook={onLook} />}
      <Choice
        label="Texture"
        value={textOf(look, "patternType", "none")}
        options={TEXTURE_NAMES}
        onChange={(v) => onLook({ patternType: v })}
      />
      <Choice
        label="Light"
        value={textOf(look, "ambientRefraction", "none")}
        options={LIGHT_NAMES}
        onChange={(v) => onLook({ ambientRefraction: v })}
      />
      <Slider
        label="Grain"
        value={num(look, "noiseIntensity", 0)}
        min={0}
        max={40}
        onChange={(v) => onLook({ noiseIntensity: v })}
      />
    </>
  );
}

function LayoutGroup({ look, onLook, placed, onResetPlacement }: LookPanelProps) {
  const shape = textOf(look, "aspectRatio", "auto");
  return (
    <>
      {placed && onResetPlacement && (
        <button type="button" onClick={onResetPlacement}>
          Reset position &amp; size
        </button>
      )}
      <Slider
        label="Padding"
        value={num(look, "paddingAll", 64)}
        min={0}
        max={160}
        unit=" px"
        onChange={(v) => onLook(choosePadding(v))}
      />
      <Slider
        label="Screenshot size"
        value={num(look, "screenshotScale", 90)}
        min={30}
        max={120}
        unit="%"
        onChange={(v) => onLook({ screenshotScale: v })}
      />
      <div class="look-fills" role="radiogroup" aria-label="Canvas shape">
        {CANVAS_SHAPES.map((s) => (
          <button
            key={s.id}
            type="button"
            role="radio"
            aria-checked={shape === s.id}
            aria-description={s.note}
            title={s.note}
            onClick={() => onLook({ aspectRatio: s.id })}
          >
            {s.name}
          </button>
        ))}
      </div>
      {shape !== "auto" && look.backdropEnabled !== false && (
        <Toggle
          label="Edge to edge"
          checked={look.canvasFit === "fill"}
          onChange={(on) => onLook({ canvasFit: on ? "fill" : undefined })}
        />
      )}
      <Slider
        label="Screenshot corners"
        value={num(look, "borderRadius", 16)}
        min={0}
        max={64}
        onChange={(v) => onLook({ borderRadius: v })}
      />
      <Slider
        label="Backdrop corners"
        value={num(look, "backdropBorderRadius", 16)}
        min={0}
        max={64}
        onChange={(v) => onLook({ backdropBorderRadius: v })}
      />
      <Slider
        label="Border"
        value={num(look, "borderWidth", 0)}
        min={0}
        max={8}
        onChange={(v) => onLook({ borderWidth: v })}
      />
      <Toggle
        label="Tilt the screenshot"
        checked={look.enableTilt === true}
        onChange={(on) => onLook({ enableTilt: on })}
      />
      {look.enableTilt === true && (
        <>
          <Slider
            label="Tilt"
            value={num(look, "tiltAngle", 10)}
            min={-25}
            max={25}
            unit="°"
            onChange={(v) => onLook({ tiltAngle: v })}
          />
          <button type="button" onClick={() => onLook({ tiltAngle: 10 })}>
            Back to 10°
          </button>
        </>
      )}
    </>
  );
}

function FrameGroup({ look, onLook }: LookPanelProps) {
  return (
    <>
      <Choice
        label="Window frame"
        value={textOf(look, "windowFrame", "mac-dark")}
        options={WINDOW_FRAME_NAMES}
        onChange={(v) => onLook({ windowFrame: v })}
      />
      <Toggle
        label="Window title"
        checked={look.includeWindowTitle !== false}
        onChange={(on) => onLook({ includeWindowTitle: on })}
      />
      <Toggle
        label="Address bar"
        checked={look.includeAddressBar === true}
        onChange={(on) => onLook({ includeAddressBar: on })}
      />
      {look.includeAddressBar === true ? (
        <label class="look-row">
          <span>Address</span>
          <input
            type="text"
            aria-label="Address"
            value={textOf(look, "addressBarUrl", "")}
            onInput={(e) => onLook({ addressBarUrl: e.currentTarget.value })}
          />
        </label>
      ) : (
        look.includeWindowTitle !== false && (
          <label class="look-row">
            <span>Title</span>
            <input
              type="text"
              aria-label="Title"
              value={textOf(look, "windowTitle", "")}
              onInput={(e) => onLook({ windowTitle: e.currentTarget.value })}
            />
          </label>
        )
      )}
      <Choice
        label="Shadow"
        value={textOf(look, "shadowStyle", "medium")}
        options={SHADOW_NAMES}
        onChange={(v) => onLook({ shadowStyle: v })}
      />
      <Choice
        label="Card border"
        value={textOf(look, "cardBorder", "none")}
        options={CARD_BORDER_NAMES}
        onChange={(v) => onLook({ cardBorder: v === "none" ? undefined : v })}
      />
      <Toggle
        label="Glass reflection"
        checked={look.glassReflection === true}
        onChange={(on) => onLook({ glassReflection: on })}
      />
    </>
  );
}

function SelectedShape({ shape, onChange }: { shape: Record<string, unknown>; onChange: (p: Look) => void }) {
  const style = (typeof shape.style === "object" && shape.style !== null ? shape.style : {}) as Record<string, unknown>;
  const fill = typeof style.fill === "string" && /^#[0-9a-f]{6}$/i.test(style.fill) ? style.fill : "#8b5cf6";
  const size = typeof shape.size === "number" ? Math.round(shape.size * 100) : 20;
  const opacity = typeof style.opacity === "number" ? Math.round(style.opacity * 100) : 75;
  const above = shape.placement === "above";
  return (
    <div role="group" aria-label="Selected shape">
      <h4>Selected shape</h4>
      <Slider label="Size" value={size} min={2} max={100} unit="%" onChange={(v) => onChange({ size: v / 100 })} />
      <Slider
        label="Opacity"
        value={opacity}
        min={0}
        max={100}
        unit="%"
        onChange={(v) => onChange({ style: { ...style, opacity: v / 100 } })}
      />
      <label class="look-row">
        <span>Fill</span>
        <input
          type="color"
          aria-label="Fill"
          value={fill}
          onInput={(e) => onChange({ style: { ...style, fill: e.currentTarget.value } })}
        />
      </label>
      <div class="look-fills" role="radiogroup" aria-label="Layer placement">
        {(
          [
            ["behind", "Behind screenshot"],
            ["above", "Above screenshot"],
          ] as const
        ).map(([placement, name]) => (
          <button
            key={placement}
            type="button"
            role="radio"
            aria-checked={(placement === "above") === above}
            onClick={() => onChange({ placement })}
          >
            {name}
          </button>
        ))}
      </div>
    </div>
  );
}

function ShapesGroup({ onAddShape, placingShape, selectedShape, onShapeChange }: LookPanelProps) {
  return (
    <>
      {selectedShape && onShapeChange && <SelectedShape shape={selectedShape} onChange={onShapeChange} />}
      <div role="group" aria-label="Library">
        {SHAPE_CATEGORIES.map((category) => (
          <div key={category} role="group" aria-label={categoryName(category)}>
            <h4>{categoryName(category)}</h4>
            <div class="look-shapes">
              {SHAPE_TYPES.filter((s) => s.category === category).map((s) => (
                <button
                  key={s.type}
                  type="button"
                  aria-pressed={placingShape?.type === s.type}
                  onClick={() => onAddShape(s)}
                  aria-label={`Add ${s.label}`}
                  title={PLACE_SHAPE_NOTE}
                >
                  {s.label}
                </button>
              ))}
            </div>
          </div>
        ))}
      </div>
    </>
  );
}

const hexOr = (value: unknown, fallback: string) =>
  typeof value === "string" && /^#[0-9a-f]{6}$/i.test(value) ? value : fallback;

/**
 * What an outline look changes on a text, its edge in the text's own colour; the poster also makes
 * every run bold (the runs while they still spell the text, else the text as one run). The assistant's
 * texts take their looks through this too, so both ways give the same letters.
 */
export function outlineLookPatch(text: Record<string, unknown>, look: OutlineLook): Record<string, unknown> {
  const patch = outlineLook(look, hexOr(text.color, "#ffffff"));
  if (look !== "poster") return patch;
  const words = typeof text.text === "string" ? text.text : "";
  const runs = Array.isArray(text.richText) ? (text.richText as Record<string, unknown>[]) : [];
  const current =
    runs.length > 0 && runs.map((run) => (typeof run.text === "string" ? run.text : "")).join("") === words;
  return { ...patch, richText: current ? runs.map((run) => ({ ...run, bold: true })) : [{ text: words, bold: true }] };
}

export interface PosterSpace {
  textSize: (box: Record<string, unknown>) => { width: number; height: number };
  width: number;
}
export const MAKE_POSTER = "Make it a poster";
export const MAKE_POSTER_NOTE = "Outline's Poster look, across 85% of the picture's width";
/** How much of the picture's width a poster's letters span. */
const POSTER_SPAN = 0.85;

/**
 * The poster look with the letters sized to span 85 % of the picture's width: measured at one size,
 * the size then scaled, since the width of the letters follows it.
 */
export function posterPatch(text: Record<string, unknown>, space: PosterSpace | null): Record<string, unknown> {
  const patch = outlineLookPatch(text, "poster");
  if (!space) return patch;
  const probe = 100;
  const width = space.textSize({ ...text, ...patch, fontSize: probe }).width;
  if (!(width > 0)) return patch;
  return { ...patch, fontSize: Math.max(1, Math.round((probe * POSTER_SPAN * space.width) / width)) };
}

function MarksGroup({ selectedMarks = [], onMarksChange, toolNote, textSpace = null }: LookPanelProps) {
  if (selectedMarks.length === 0 || !onMarksChange) return <p class="look-note">{toolNote}</p>;
  const all = (test: (m: Record<string, unknown>) => boolean) => selectedMarks.every(test);
  const first = selectedMarks[0];
  const texts = all((m) => m.type === "text");
  const weighted = all((m) => typeof m.kind === "string" && !["step", "image", "blur"].includes(m.kind));
  const thickness = typeof first.thickness === "number" ? first.thickness : 0.006;
  const weight = WEIGHTS.reduce((near, w) => (Math.abs(w[1] - thickness) < Math.abs(near[1] - thickness) ? w : near));
  return (
    <>
      <label class="look-row">
        <span>Colour</span>
        <input
          type="color"
          aria-label="Colour"
          value={hexOr(first.color, texts ? "#ffffff" : "#ef4444")}
          onInput={(e) => {
            const color = e.currentTarget.value;
            onMarksChange(() => ({ color }));
          }}
        />
      </label>
      <button
        type="button"
        aria-keyshortcuts={NEXT_COLOUR.key}
        title={`${NEXT_COLOUR.name} (${NEXT_COLOUR.key})`}
        onClick={() => {
          const color = nextColour(first.color);
          onMarksChange((m) => (m.kind === "blur" || m.kind === "image" ? {} : { color }));
        }}
      >
        {NEXT_COLOUR.name}
      </button>
      {weighted && (
        <Choice
          label="Weight"
          value={weight[0]}
          options={WEIGHTS.map(([name]) => [name, name])}
          onChange={(name) => {
            const chosen = WEIGHTS.find((w) => w[0] === name);
            if (chosen)
              onMarksChange((m) => ({ thickness: m.kind === "highlight" ? Math.max(0.03, chosen[1]) : chosen[1] }));
          }}
        />
      )}
      {weighted && (
        <button
          type="button"
          aria-keyshortcuts={NEXT_WEIGHT.key}
          title={`${NEXT_WEIGHT.name} (${NEXT_WEIGHT.key})`}
          onClick={() => {
            const w = nextWeight(first.thickness);
            onMarksChange((m) => ({ thickness: m.kind === "highlight" ? Math.max(0.03, w) : w }));
          }}
        >
          {NEXT_WEIGHT.name}
        </button>
      )}
      {all((m) => m.kind === "arrow") && (
        <Choice
          label="Arrow style"
          value={textOf(first, "variant", "line")}
          options={ARROW_STYLES}
          onChange={(variant) => onMarksChange((m) => arrowStyle(m, variant))}
        />
      )}
      {all((m) => m.kind === "blur") && (
        <Choice
          label="Blur mode"
          value={textOf((first.blur ?? {}) as Look, "mode", "pixelate")}
          options={BLUR_MODES}
          onChange={(mode) => onMarksChange((m) => ({ blur: { ...(m.blur ?? {}), mode } }))}
        />
      )}
      {texts && (
        <>
          <Choice
            label="Text look"
            value={textOf(first, "presetDesign", "badge")}
            options={TEXT_PRESET_NAMES}
            onChange={(presetDesign) => onMarksChange(() => ({ presetDesign }))}
          />
          <div class="look-fills" role="group" aria-label="Outline looks">
            {OUTLINE_LOOKS.map((o) => (
              <button
                key={o.id}
                type="button"
                aria-description={o.note}
                title={o.note}
                onClick={() => onMarksChange((m) => outlineLookPatch(m, o.id))}
              >
                {o.name}
              </button>
            ))}
          </div>
          <button
            type="button"
            aria-description={MAKE_POSTER_NOTE}
            title={MAKE_POSTER_NOTE}
            onClick={() => onMarksChange((m) => posterPatch(m, textSpace))}
          >
            {MAKE_POSTER}
          </button>
        </>
      )}
    </>
  );
}

const FONT_NAMES: [string, string][] = Object.keys(WATERMARK_FONTS).map((name) => [name, name]);

function WatermarkGroup({ look, onLook, logoDeps = pageLogoDeps }: LookPanelProps) {
  const on = look.includeWatermark === true;
  const [logoNote, setLogoNote] = useState<string | null>(null);
  const hasLogo = typeof look.watermarkImage === "string";
  const chooseLogo = async () => {
    setLogoNote(null);
    const picked = await pickLogo(logoDeps);
    if (picked === null) return;
    if ("note" in picked) setLogoNote(picked.note);
    else onLook({ watermarkImage: picked.url });
  };
  // The look keeps the font list; a name stored by an older page is read too.
  const fontList = textOf(look, "watermarkFont", WATERMARK_FONTS.Sans);
  const font = Object.keys(WATERMARK_FONTS).find((name) => name === fontList || WATERMARK_FONTS[name] === fontList);
  return (
    <>
      <Toggle label="Add a watermark" checked={on} onChange={(v) => onLook({ includeWatermark: v })} />
      <p class="look-note">{on ? WATERMARK_NOTE : WATERMARK_OFF}</p>
      {on && (
        <>
          <div class="look-row" role="group" aria-label="Logo">
            <button type="button" onClick={() => void chooseLogo()}>
              {hasLogo ? "Change logo" : "Choose a logo"}
            </button>
            {hasLogo && (
              <button
                type="button"
                onClick={() => {
                  setLogoNote(null);
                  onLook({ watermarkImage: null });
                }}
              >
                Remove logo
              </button>
            )}
          </div>
          {logoNote !== null && (
            <p class="look-note" role="status">
              {logoNote}
            </p>
          )}
          {hasLogo && (
            <Slider
              label="Logo size"
              value={Math.round(num(look, "watermarkImageSize", 0.15) * 100)}
              min={2}
              max={60}
              unit="%"
              onChange={(v) => onLook({ watermarkImageSize: v / 100 })}
            />
          )}
          <label class="look-row">
            <span>Watermark text</span>
            <input
              type="text"
              aria-label="Watermark text"
              placeholder="Your brand name…"
              value={typeof look.watermarkText === "string" ? look.watermarkText : ""}
              onInput={(e) => onLook({ watermarkText: e.currentTarget.value })}
            />
          </label>
          <Choice
            label="Font"
            value={font ?? "Sans"}
            options={FONT_NAMES}
            onChange={(v) => onLook({ watermarkFont: WATERMARK_FONTS[v] })}
          />
          <label class="look-row">
            <span>Watermark colour</span>
            <input
              type="color"
              aria-label="Watermark colour"
              value={hexOr(look.watermarkColor, "#ffffff")}
              onInput={(e) => onLook({ watermarkColor: e.currentTarget.value })}
            />
          </label>
          <Choice
            label="Position"
            value={textOf(look, "watermarkPosition", "bottom-right")}
            options={WATERMARK_PLACES}
            onChange={(v) => onLook({ watermarkPosition: v, watermarkX: undefined, watermarkY: undefined })}
          />
          <Slider
            label="Size"
            value={num(look, "watermarkSize", 12)}
            min={8}
            max={72}
            unit=" px"
            onChange={(v) => onLook({ watermarkSize: v })}
          />
          <Slider
            label="Opacity"
            value={num(look, "watermarkOpacity", 35)}
            min={5}
            max={100}
            unit="%"
            onChange={(v) => onLook({ watermarkOpacity: v })}
          />
        </>
      )}
    </>
  );
}

const BODIES: Record<Exclude<Group, "none">, (props: LookPanelProps) => JSX.Element> = {
  backdrop: BackdropGroup,
  layout: LayoutGroup,
  frame: FrameGroup,
  shapes: ShapesGroup,
  marks: MarksGroup,
  watermark: WatermarkGroup,
};

export function LookPanel(props: LookPanelProps) {
  const open = GROUPS.find((g) => g.id === props.group);
  const Body = open ? BODIES[open.id] : null;
  return (
    <aside class="look-panel" aria-label="Look">
      <div class="look-groups" role="toolbar" aria-label="Panels">
        {GROUPS.filter((g) => !props.groups || props.groups.includes(g.id)).map((g) => (
          <button
            key={g.id}
            type="button"
            aria-expanded={props.group === g.id}
            aria-description={g.title}
            title={g.title}
            onClick={() => props.onGroup(props.group === g.id ? "none" : g.id)}
          >
            {g.name}
          </button>
        ))}
      </div>
      {open && Body && (
        <section class="look-body" role="group" aria-label={open.title}>
          <h3>{open.title}</h3>
          <Body {...props} />
        </section>
      )}
    </aside>
  );
}
