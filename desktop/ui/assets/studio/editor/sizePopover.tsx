// The picture editor's "Size and format" popover: scale, format and quality for Save, Copy and Export
// all, and what the chosen settings give. The size shown is measured by rendering and encoding the frame
// for real, once the choices have rested for a moment, because only the encoder knows it.
import "./sizePopover.css";

import { useEffect, useRef, useState } from "preact/hooks";

import {
  canEncodeWebp,
  largeFileNote,
  PICTURE_FORMATS,
  SCALES,
  scaledSize,
  youGetText,
  type PictureCanvas,
  type ShotExport,
} from "../../save/picture";
import { EXPORT_QUALITIES, sizeText } from "../export/tables";

export const SIZE_AND_FORMAT = "Size and format";
/** How long the choices rest before the size is measured again. */
export const MEASURE_DELAY_MS = 400;

export interface SizePopoverProps {
  settings: ShotExport;
  /** Which frame is measured: another one is measured afresh. */
  frame: number;
  /** The frame's full size, or null while the editor does not know it yet (the measure's render tells). */
  size: { width: number; height: number } | null;
  onChange: (settings: ShotExport) => void;
  /** The file's byte count with these settings and the frame's full size, by really rendering and encoding it. */
  measure: (settings: ShotExport) => Promise<{ bytes: number; width: number; height: number }>;
  /** A new canvas of the page's, for the WebP probe. */
  makeCanvas: (width: number, height: number) => PictureCanvas;
}

const scaleText = (scale: number) => `${Math.round(scale * 100)} %`;

interface ChoiceProps<T> {
  label: string;
  options: readonly { id: T; text: string }[];
  chosen: T;
  onPick: (id: T) => void;
}

function Choices<T extends string | number>({ label, options, chosen, onPick }: ChoiceProps<T>) {
  return (
    <div class="size-choices" role="radiogroup" aria-label={label}>
      {options.map((option) => (
        <button
          key={option.id}
          type="button"
          role="radio"
          aria-checked={option.id === chosen}
          onClick={() => onPick(option.id)}
        >
          {option.text}
        </button>
      ))}
    </div>
  );
}

export function SizePopover({ settings, frame, size: given, onChange, measure, makeCanvas }: SizePopoverProps) {
  const [open, setOpen] = useState(false);
  const [drawn, setDrawn] = useState<{ width: number; height: number } | null>(null);
  const size = given ?? drawn;
  const [measured, setMeasured] = useState<number | "measuring" | null>("measuring");
  const box = useRef<HTMLDivElement>(null);
  const toggle = useRef<HTMLButtonElement>(null);
  const measureNow = useRef(measure);
  measureNow.current = measure;

  // Measured only while the popover is open, and only for the settings last chosen: a slower answer
  // for earlier settings is dropped.
  const width = given?.width ?? 0;
  const height = given?.height ?? 0;
  useEffect(() => {
    if (!open) return;
    let current = true;
    setMeasured("measuring");
    const timer = setTimeout(() => {
      measureNow.current(settings).then(
        (made) => {
          if (!current) return;
          setMeasured(made.bytes);
          setDrawn({ width: made.width, height: made.height });
        },
        () => current && setMeasured(null),
      );
    }, MEASURE_DELAY_MS);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [open, frame, settings.scale, settings.format, settings.quality, width, height]);

  useEffect(() => {
    if (!open) return;
    const away = (event: Event) => {
      if (box.current && !box.current.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("pointerdown", away);
    return () => document.removeEventListener("pointerdown", away);
  }, [open]);

  const formats = PICTURE_FORMATS.filter((f) => f.id !== "webp" || canEncodeWebp(makeCanvas));
  const format = PICTURE_FORMATS.find((f) => f.id === settings.format) ?? PICTURE_FORMATS[0];
  const quality = EXPORT_QUALITIES.find((q) => q.id === settings.quality) ?? EXPORT_QUALITIES[0];
  const large = typeof measured === "number" ? largeFileNote(measured, settings.format) : null;
  const pick = (patch: Partial<ShotExport>) => onChange({ ...settings, ...patch });

  return (
    <div
      class="size-popover"
      ref={box}
      onKeyDown={(event) => {
        if (event.key !== "Escape" || !open) return;
        event.stopPropagation();
        setOpen(false);
        toggle.current?.focus();
      }}
    >
      <button type="button" ref={toggle} aria-expanded={open} onClick={() => setOpen(!open)}>
        {SIZE_AND_FORMAT}
      </button>
      {open && (
        <div class="size-popover-panel" role="dialog" aria-label={SIZE_AND_FORMAT}>
          <h4>Scale</h4>
          <Choices
            label="Scale"
            chosen={settings.scale}
            onPick={(scale) => pick({ scale })}
            options={SCALES.map((scale) => {
              const at = size ? scaledSize(size.width, size.height, scale) : null;
              return { id: scale, text: at ? `${scaleText(scale)} — ${at.width} × ${at.height}` : scaleText(scale) };
            })}
          />
          <h4>Format</h4>
          <Choices
            label="Format"
            chosen={settings.format}
            onPick={(id) => pick({ format: id })}
            options={formats.map((f) => ({ id: f.id, text: f.label }))}
          />
          <p class="size-note">{format.note}</p>
          {settings.format !== "png" && (
            <>
              <h4>Quality</h4>
              <Choices
                label="Quality"
                chosen={settings.quality}
                onPick={(id) => pick({ quality: id })}
                options={EXPORT_QUALITIES.map((q) => ({ id: q.id, text: q.label }))}
              />
              <p class="size-note">{quality.description}</p>
            </>
          )}
          {size !== null && (
            <>
              <h4>You get</h4>
              <p class="size-result" role="status">
                {youGetText(settings, size.width, size.height, measured, sizeText)}
              </p>
              {large !== null && <p class="size-note">{large}</p>}
            </>
          )}
        </div>
      )}
    </div>
  );
}
