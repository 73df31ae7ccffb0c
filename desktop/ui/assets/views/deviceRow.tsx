import { chooseDevice, type CaptureDevice } from "../capture/devices";
import { Switch } from "./switch";

type Devices = readonly Pick<CaptureDevice, "id" | "name" | "isDefault">[] | null;

/**
 * The menu of a capture device: the connected devices with the one the stored choice means selected;
 * with none to select it shows one line, `none` (or "…" while the devices load). Choosing one turns
 * the device on.
 */
export function DeviceMenu(props: {
  name: string;
  title?: string;
  devices: Devices;
  choice: { on: boolean; id?: string };
  none: string;
  disabled: boolean;
  onChange: (choice: { on: boolean; id?: string }) => void;
}) {
  const chosen = chooseDevice(props.choice, props.devices, props.none);
  return (
    <select
      class="device-menu"
      aria-label={props.name}
      title={props.title}
      disabled={props.disabled || chosen.none || props.devices === null}
      value={chosen.device?.id ?? ""}
      onChange={(event) => props.onChange({ on: true, id: event.currentTarget.value })}
    >
      {chosen.device === null && <option value="">{chosen.label}</option>}
      {(props.devices ?? []).map((d) => (
        <option key={d.id} value={d.id}>
          {d.isDefault ? `${d.name} (Default)` : d.name}
        </option>
      ))}
    </select>
  );
}

/**
 * A capture device: its menu and, unless the mode needs it, its switch. With no device to use the
 * switch reads off, as the recording will be made without one, whatever the stored choice says.
 */
export function DeviceRow(props: {
  label: string;
  icon?: preact.ComponentChild;
  devices: Devices;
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
      <DeviceMenu
        name={`${props.label}: ${label}`}
        devices={props.devices}
        choice={props.choice}
        none={props.none}
        disabled={props.locked || (props.label === "Camera" && off)}
        onChange={props.onChange}
      />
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
