// What the overlay pages read from their address: which display they cover and how they were asked.

export interface Frame {
  x: number;
  y: number;
  width: number;
  height: number;
}

export type AreaFlow = "record" | "shot" | "scroll" | "choose" | "all";
const FLOWS: readonly AreaFlow[] = ["record", "shot", "scroll", "choose", "all"];

export interface RegionQuery {
  display: number;
  flow: AreaFlow;
  blind: boolean;
  focus: boolean;
}

export interface PickerQuery {
  display: number;
  capture: "screenshot" | "recording";
  frame: Frame;
  includeOwnWindows: boolean;
  focus: boolean;
}

export type OutlineState = "picked" | "recording" | "scrolling";

export interface OutlineQuery {
  kind: "display" | "window";
  id: number;
  state: OutlineState;
  label: string;
}

const number = (text: string | null): number | null => {
  if (text === null || text.trim() === "") return null;
  const value = Number(text);
  return Number.isFinite(value) ? value : null;
};

/** Null without a whole, non-negative `display`. Unknown flows read as `record`. */
export function parseRegionQuery(search: string): RegionQuery | null {
  const params = new URLSearchParams(search);
  const display = number(params.get("display"));
  if (display === null || display < 0 || !Number.isInteger(display)) return null;
  const flow = params.get("flow") as AreaFlow | null;
  return {
    display,
    flow: flow !== null && FLOWS.includes(flow) ? flow : "record",
    blind: params.get("blind") === "1",
    focus: params.get("focus") === "1",
  };
}

/** Null when any of the display and its frame is missing or not a number. */
export function parsePickerQuery(search: string): PickerQuery | null {
  const params = new URLSearchParams(search);
  const [display, x, y, w, h] = ["display", "x", "y", "w", "h"].map((key) => number(params.get(key)));
  if (display === null || x === null || y === null || w === null || h === null) return null;
  const capture = params.get("capture");
  if (capture !== "screenshot" && capture !== "recording") return null;
  return {
    display,
    capture,
    frame: { x, y, width: w, height: h },
    includeOwnWindows: params.get("includeOwnWindows") === "true",
    focus: params.get("focus") === "1",
  };
}

export function parseOutlineQuery(search: string): OutlineQuery | null {
  const params = new URLSearchParams(search);
  const kind = params.get("kind");
  const id = number(params.get("id"));
  if ((kind !== "display" && kind !== "window") || id === null || !Number.isInteger(id)) return null;
  const state = params.get("state");
  return {
    kind,
    id,
    state: state === "recording" || state === "scrolling" ? state : "picked",
    label: params.get("label") ?? "",
  };
}
