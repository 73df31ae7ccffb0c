// The pieces every settings section is made of: boxes of rows, each row a label, a description and a
// control (a switch, a choice of a few values or buttons), and the red line a failure leaves.
import type { ComponentChildren } from "preact";
import { useId } from "preact/hooks";

export function Group({
  title,
  note,
  children,
}: {
  title?: string;
  note?: ComponentChildren;
  children: ComponentChildren;
}) {
  return (
    <section class="settings-group">
      {title && <h3 class="settings-group-title">{title}</h3>}
      {typeof note === "string" ? <p class="settings-group-note">{note}</p> : note}
      <div class="settings-box">{children}</div>
    </section>
  );
}

export interface RowProps {
  label: string;
  description?: ComponentChildren;
  /** Shown in red under the description. */
  error?: string | null;
  /** Shown in amber under the description. */
  warning?: string | null;
  children?: ComponentChildren;
}

export function Row({ label, description, error, warning, children }: RowProps) {
  const id = useId();
  return (
    <div class="settings-row" role="group" aria-labelledby={`${id}-label`}>
      <div class="settings-row-text">
        <div class="settings-row-label" id={`${id}-label`}>
          {label}
        </div>
        {description !== undefined && description !== "" && <div class="settings-row-description">{description}</div>}
        {warning && <div class="settings-row-warning">{warning}</div>}
        {error && (
          <div class="settings-row-error" role="alert">
            {error}
          </div>
        )}
      </div>
      {children !== undefined && <div class="settings-row-control">{children}</div>}
    </div>
  );
}

export { Switch, type SwitchProps } from "../switch";

export interface ChoiceProps<T extends string> {
  label: string;
  value: T;
  options: ReadonlyArray<{ value: T; label: string; accessible?: string }>;
  disabled?: boolean;
  onChange: (value: T) => void;
}

/** A segmented choice: radio buttons in a row; Left and Right move the choice. */
export function Choice<T extends string>({ label, value, options, disabled, onChange }: ChoiceProps<T>) {
  const move = (event: KeyboardEvent, at: number) => {
    const step =
      event.key === "ArrowRight" || event.key === "ArrowDown"
        ? 1
        : event.key === "ArrowLeft" || event.key === "ArrowUp"
          ? -1
          : 0;
    if (step === 0) return;
    event.preventDefault();
    const next = options[(at + step + options.length) % options.length];
    onChange(next.value);
    const group = (event.currentTarget as HTMLElement).parentElement;
    requestAnimationFrame(() => group?.querySelectorAll<HTMLElement>("[role=radio]")[options.indexOf(next)]?.focus());
  };
  return (
    <div class="segmented" role="radiogroup" aria-label={label}>
      {options.map((option, at) => (
        <button
          key={option.value}
          type="button"
          role="radio"
          aria-checked={option.value === value}
          aria-label={option.accessible}
          tabIndex={option.value === value ? 0 : -1}
          class={option.value === value ? "segment on" : "segment"}
          disabled={disabled}
          onClick={() => onChange(option.value)}
          onKeyDown={(event) => move(event, at)}
        >
          {option.label}
        </button>
      ))}
    </div>
  );
}

export function ErrorLine({ text }: { text: string | null | undefined }) {
  if (!text) return null;
  return (
    <p class="settings-error" role="alert">
      {text}
    </p>
  );
}

const UNITS = ["KB", "MB", "GB", "TB"];

/** Bytes as text: KB first, then each next unit while the value is at least 1024. */
export function sizeText(bytes: number): string {
  let value = Math.max(0, bytes) / 1024;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  // One decimal below 10 (1,536 bytes read "1.5 KB"), whole numbers from 10 up.
  const shown = value >= 10 ? String(Math.round(value)) : String(Math.round(value * 10) / 10);
  return `${shown} ${UNITS[unit]}`;
}

/** "1 capture" / "2 captures": the count with the noun in the number it needs. */
export function counted(n: number, one: string, many: string): string {
  return `${n} ${n === 1 ? one : many}`;
}
