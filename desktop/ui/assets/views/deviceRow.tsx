import { chooseDevice } from "../capture/devices";
import { Switch } from "./switch";

/**
 * A capture device: its menu and, unless the mode needs it, its switch. With no device to use the
 * switch reads off, as the recording will be made without one, whatever the stored choice says.
 */
export function DeviceRow(props: {
  label: string;
  icon?: preact.ComponentChild;
  devices: readonly { id: string; name: string; isDefault: boolean }[] | null;
  choice: { on: boolean; id?: string };
  none: string;
  locked: boolean;
  alwaysOn?: boolean;
  extra?: preact.ComponentChild;
  onChange: (choice: { on: boolean; id?: string }) => void;
}) {
  const chosen = chooseDevice(props.choice, props.devices, props.none);
  const label = chosen.unavailable ? `${chosen.label} (last one used isn’t connected)` : chosen.label;
  const off = !props.alwaysOn && !props.choice.on;
  return (
    <div class="device-row">
      <span class="device-label">{props.label}</span>
      <select
        class="device-menu"
        aria-label={`${props.label}: ${label}`}
        disabled={props.locked || chosen.none || props.devices === null || (props.label === "Camera" && off)}
        value={chosen.device?.id ?? ""}
        onChange={(event) => props.onChange({ on: true, id: event.currentTarget.value })}
      >
        {chosen.device === null && <option value="">{label}</option>}
        {(props.devices ?? []).map((d) => (
          <option key={d.id} value={d.id}>
            {d.isDefault ? `${d.name} (Default)` : d.name}
          </option>
        ))}
      </select>
      {props.extra}
      {!props.alwaysOn && (
        <Switch
          label={props.label}
          on={props.choice.on && !chosen.none}
          disabled={props.locked || chosen.none}
          onChange={(on) => props.onChange({ ...props.choice, on })}
        />
      )}
    </div>
  );
}
