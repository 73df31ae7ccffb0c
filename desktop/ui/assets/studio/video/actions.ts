// Every change of the video edit document is one of these actions, applied by the one reducer.
import type {
  Bars,
  Clip,
  Ms,
  Overlay,
  OverlayImage,
  Shade,
  Sound,
  Source,
  VideoDocument,
  Zoom,
} from "../../model/document";

type Changes<T> = Partial<T> & Record<string, unknown>;
export type Edge = "start" | "end";

export type Action =
  | { type: "LOAD"; state: VideoDocument }
  | { type: "SET_DURATION"; durationMs: Ms; frameWidth: number; frameHeight: number }
  | { type: "SET_TRIM_START"; ms: Ms }
  | { type: "SET_TRIM_END"; ms: Ms }
  | { type: "RESET_TRIM" }
  | { type: "SET_ZOOMS"; zooms: unknown[]; generated?: boolean }
  | { type: "TOGGLE_ZOOM"; enabled: boolean }
  | { type: "ADD_ZOOM"; atMs: Ms; id?: string }
  | { type: "UPDATE_ZOOM"; id: string; changes: Changes<Zoom> }
  | { type: "MOVE_ZOOM"; id: string; deltaMs: Ms }
  | { type: "RESIZE_ZOOM"; id: string; edge: Edge; ms: Ms }
  | { type: "SET_ZOOM_EASING"; id: string; edge: "in" | "out"; ms: Ms }
  | { type: "DELETE_ZOOM"; id: string }
  | { type: "SELECT_ZOOM"; id: string | null }
  | { type: "EDIT_ZOOM_AREA"; id: string | null }
  | { type: "ADD_OVERLAY"; atMs: Ms; id?: string }
  | { type: "ADD_IMAGE_OVERLAY"; id: string; name: string; image: OverlayImage; atMs: Ms }
  | { type: "UPDATE_OVERLAY"; id: string; changes: Changes<Overlay> }
  | { type: "MOVE_OVERLAY"; id: string; deltaMs: Ms }
  | { type: "RESIZE_OVERLAY"; id: string; edge: Edge; ms: Ms }
  | { type: "DELETE_OVERLAY"; id: string }
  | { type: "SELECT_OVERLAY"; id: string | null }
  | { type: "ADD_ANNOTATIONS"; annotations: unknown[]; replace?: boolean }
  | {
      type: "ADD_ANNOTATION";
      kind: string;
      atMs: Ms;
      id?: string;
      rect?: { x: number; y: number; width: number; height: number };
      color?: string;
      style?: Record<string, unknown>;
      motion?: Record<string, unknown>;
      variant?: string;
      points?: { x: number; y: number }[];
    }
  | { type: "UPDATE_ANNOTATION"; id: string; changes: Record<string, unknown> }
  | { type: "MOVE_ANNOTATION"; id: string; deltaMs: Ms }
  | { type: "RESIZE_ANNOTATION"; id: string; edge: Edge; ms: Ms }
  | { type: "DELETE_ANNOTATION"; id: string }
  | { type: "SELECT_ANNOTATION"; id: string | null }
  | { type: "DUPLICATE_ANNOTATION"; id: string; newId?: string }
  | { type: "ARRANGE_ANNOTATION"; id: string; to: "front" | "back" }
  | { type: "SELECT_WATERMARK"; selected: boolean }
  | { type: "ADD_EVENT_AUDIO"; clips: unknown[] }
  | { type: "ADD_AUDIO"; clip: Sound }
  | { type: "VOICE_OVER_KEEP"; clip: Sound; replacesId?: string }
  | { type: "UPDATE_AUDIO"; id: string; changes: Changes<Sound> }
  | { type: "SET_SOUND_SYNC"; id: string; ms: Ms }
  | { type: "MOVE_AUDIO"; id: string; deltaMs: Ms }
  | { type: "RESIZE_AUDIO"; id: string; edge: Edge; ms: Ms }
  | { type: "DELETE_AUDIO"; id: string }
  | { type: "SELECT_AUDIO"; id: string | null }
  | { type: "SPLIT_AUDIO"; id: string; atMs: Ms; newId?: string }
  | { type: "SET_RECORDING_VOLUME"; volume: number }
  | { type: "SET_INPUT_SOUNDS"; changes: Record<string, unknown> }
  | { type: "SET_INPUT_SOUND_VOLUME"; volume: number }
  | { type: "SET_RECORDING_MUTED"; muted: boolean }
  | { type: "SET_CAPTIONS"; changes: Record<string, unknown> }
  | { type: "SET_CAPTION_COLOR"; key: "highlightColor" | "textColor"; color: string }
  | { type: "SET_VOICE_LEVEL"; gain: number | null }
  | { type: "SET_STAGE"; changes: Record<string, unknown> }
  | { type: "TOGGLE_TRACK_LOCK"; trackId: string }
  | { type: "UPDATE_STYLE"; changes: Record<string, unknown> }
  | { type: "TOGGLE_STYLE"; enabled: boolean }
  | { type: "AGENT_STEPS"; steps: Action[] }
  | { type: "ADD_LANE"; id?: string }
  | { type: "MOVE_LANE"; laneId: string; direction: "up" | "down" }
  | { type: "REORDER_LANE"; laneId: string; targetIndex: number }
  | { type: "REMOVE_LANE"; laneId: string }
  | { type: "UPDATE_CURSOR"; changes: Record<string, unknown> }
  | { type: "UPDATE_CLICK_INDICATORS"; changes: Record<string, unknown> }
  | { type: "ADD_SOURCE"; source: Source }
  | { type: "ADD_CLIP"; laneId: string; sourceId: string; atMs: Ms; id?: string }
  | { type: "ADD_COLOR_CLIP"; laneId: string; atMs: Ms; id?: string }
  | { type: "UPDATE_CLIP"; clipId: string; changes: Changes<Clip> }
  | { type: "MOVE_CLIP"; clipId: string; deltaMs: Ms }
  | { type: "COMMIT_CLIP_MOVE"; clipId: string }
  | { type: "MOVE_CLIP_TO_LANE"; clipId: string; laneId: string }
  | { type: "TRIM_CLIP"; clipId: string; edge: Edge; ms: Ms }
  | { type: "REMOVE_CLIP"; clipId: string }
  | { type: "SPLIT_CLIP"; clipId: string; atMs: Ms; newId?: string }
  | { type: "SET_CLIP_SPEED"; clipIds: string[]; speed: number }
  | { type: "SET_PROJECT_SPEED"; speed: number }
  | { type: "RIPPLE_DELETE_CLIP"; clipId: string }
  | { type: "SELECT_CLIP"; clipId: string | null }
  | { type: "SELECT_TRANSITION"; id: string | null }
  | { type: "DELETE_TRANSITION"; id: string }
  | { type: "RESIZE_TRANSITION"; id: string; durationMs: Ms }
  | { type: "SET_LETTERBOX"; bars: Bars; defaultEnabled?: boolean }
  | { type: "TOGGLE_LETTERBOX"; enabled: boolean }
  | { type: "SET_HAS_WEBCAM"; hasWebcam: boolean }
  | { type: "SET_WEBCAM_MOVES"; enabled: boolean }
  | { type: "UPDATE_WEBCAM"; changes: Record<string, unknown> }
  | { type: "SET_WEBCAM_SYNC"; ms: Ms }
  | { type: "ADD_SHADE"; atMs: Ms; id?: string; shade?: Partial<Shade> }
  | { type: "MOVE_SHADE"; id: string; deltaMs: Ms }
  | { type: "RESIZE_SHADE"; id: string; edge: Edge; ms: Ms }
  | { type: "UPDATE_SHADE"; id: string; changes: Partial<Shade> }
  | { type: "DELETE_SHADE"; id: string }
  | { type: "SET_SHADES"; shades: unknown[] }
  | { type: "SELECT_SHADE"; id: string | null }
  | { type: "CLEAR_SELECTION" };

export type ActionType = Action["type"];
export type ActionOf<T extends ActionType> = Extract<Action, { type: T }>;

/** Actions that change what is shown but never make an undo step of their own. */
export const UNRECORDED: ReadonlySet<ActionType> = new Set<ActionType>([
  "LOAD",
  "SET_DURATION",
  "SET_LETTERBOX",
  "SET_HAS_WEBCAM",
  "SELECT_ZOOM",
  "SELECT_OVERLAY",
  "SELECT_ANNOTATION",
  "SELECT_WATERMARK",
  "SELECT_AUDIO",
  "SELECT_CLIP",
  "SELECT_TRANSITION",
  "SELECT_SHADE",
  "CLEAR_SELECTION",
  "EDIT_ZOOM_AREA",
]);

/** Dragging and sliding actions: repeats of one type between gesture ends make a single undo step. */
export const GESTURES: ReadonlySet<ActionType> = new Set<ActionType>([
  "SET_TRIM_START",
  "SET_TRIM_END",
  "MOVE_ZOOM",
  "RESIZE_ZOOM",
  "UPDATE_ZOOM",
  "SET_ZOOM_EASING",
  "UPDATE_CLICK_INDICATORS",
  "UPDATE_CURSOR",
  "MOVE_OVERLAY",
  "RESIZE_OVERLAY",
  "UPDATE_OVERLAY",
  "MOVE_ANNOTATION",
  "RESIZE_ANNOTATION",
  "UPDATE_ANNOTATION",
  "MOVE_SHADE",
  "RESIZE_SHADE",
  "UPDATE_SHADE",
  "MOVE_AUDIO",
  "RESIZE_AUDIO",
  "UPDATE_AUDIO",
  "SET_STAGE",
  "UPDATE_CLIP",
  "MOVE_CLIP",
  "TRIM_CLIP",
  "UPDATE_WEBCAM",
  "SET_WEBCAM_MOVES",
  "SET_WEBCAM_SYNC",
  "SET_SOUND_SYNC",
  "UPDATE_STYLE",
  "SET_RECORDING_VOLUME",
  "SET_INPUT_SOUND_VOLUME",
  "SET_CAPTION_COLOR",
]);
