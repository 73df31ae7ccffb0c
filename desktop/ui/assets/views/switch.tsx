export interface SwitchProps {
  label: string;
  on: boolean;
  title?: string;
  disabled?: boolean;
  onChange: (on: boolean) => void;
}

/** A switch: a button with the switch role, so Space and Enter toggle it like any button. */
export function Switch({ label, on, title, disabled, onChange }: SwitchProps) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-label={label}
      title={title}
      class={`switch${on ? " on" : ""}`}
      disabled={disabled}
      onClick={() => onChange(!on)}
    >
      <span class="knob" />
    </button>
  );
}
