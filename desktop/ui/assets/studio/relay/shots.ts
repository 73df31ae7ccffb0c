// An assistant's screenshot changes turned into the picture editor's own actions. The agent page has
// checked every argument; what is checked here is what only the open editor knows (which marks,
// shapes and frames there are, the picture's size). Every id is checked before anything is kept or
// changed, and each change is one action the editor commits as one undo step, so a refused request
// leaves the screenshot, the library and the frames as they were.
import { defaultLook, readLook, type Look } from "../document/look";
import { normaliseMark, normaliseTextBox } from "../../model/marks";
import { readOutline, readShape, SHAPE_TYPES, type Crop, type Shape } from "../document/picture";
import { frameKey, type Frame } from "../edits/load";
import {
  change,
  duplicateSelection,
  emptyParts,
  newTextSize,
  renumberSteps,
  settle,
  type Action,
  type Annotation,
  type EditorState,
  type FrameParts,
} from "../editor/state";
import { OUTLINE_LOOKS, type OutlineLook } from "../editor/lookChoices";
import { outlineLookPatch } from "../editor/lookPanel";
import { LOGO_UNDECODABLE } from "../editor/logo";
import { PICTURE_TEXTS, ShotRefusal, type ShownFrame } from "./picture";

export const SHOT_TEXTS = {
  noItem: "There is no mark or text with that id on this screenshot. describe_screenshot lists them.",
  forKind: "That setting is not one this kind of mark has.",
  itemPlacement: "placement is behind, behind_subject or above, for every kind but blur and magnify.",
  pictureUnreadable: "That picture could not be opened. Try a PNG, JPEG, GIF or WebP file.",
  noShape: "There is no shape with that id on this screenshot. describe_screenshot lists them.",
  noFrame:
    "There is no frame with that name in the editor, or it is being closed. screenshot_frames answers each frame's name.",
  crop: "A crop is x, y, width and height in the picture's pixels, inside the picture. describe_screenshot gives its size.",
} as const;

const refuse = (text: string, code = "invalid"): never => {
  throw new ShotRefusal(text, code);
};

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);
const finite = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);
const ids = (value: unknown): string[] => (Array.isArray(value) ? value.filter((v) => typeof v === "string") : []);
const list = (value: unknown): Record<string, unknown>[] => (Array.isArray(value) ? value.filter(isObject) : []);

export interface PictureSize {
  width: number;
  height: number;
}

/** The frame's parts with this action's change, or the parts themselves. */
const onParts =
  (key: string, edit: (parts: FrameParts) => FrameParts): Action =>
  (state) => {
    const parts = state.parts[key];
    return parts ? { ...state, parts: { ...state.parts, [key]: edit(parts) } } : state;
  };

// ---- marks and texts ----

/** Fields only some kinds of mark have. */
const KIND_ONLY: Record<string, string> = {
  zoom: "magnify",
  points: "pen",
  blur: "blur",
  variant: "arrow",
  bend: "arrow",
};
const NO_PLACEMENT = new Set(["blur", "magnify"]);

export interface AnnotateParts {
  newId: () => string;
  /** The screenshot's size in pixels, read once when something needs it; null when it cannot be read. */
  pictureSize: () => Promise<PictureSize | null>;
  /**
   * Keeps a picture file with the screenshot; answers the placed picture's record (`file`, `name`,
   * `aspect`) and, when known, its size in pixels as `pixels`.
   */
  keepPicture: (picture: Record<string, unknown>) => Promise<Record<string, unknown>>;
}

export interface Outcome {
  /** The change, made from the editor's latest state as one undo step. */
  action: Action;
  /** The answer's fields, read once the action ran. */
  fields: () => Record<string, unknown>;
}

const boxOf = (a: Annotation) => {
  const x = Number(a.x ?? 0);
  const y = Number(a.y ?? 0);
  const w = Number(a.width ?? 0);
  const h = Number(a.height ?? 0);
  return { left: Math.min(x, x + w), right: Math.max(x, x + w), top: Math.min(y, y + h), bottom: Math.max(y, y + h) };
};

/** Moves the item so its box's edge (or centre) lies at `to` along the axis. */
function shifted(a: Annotation, axis: "x" | "y", by: number): Annotation {
  const copy: Annotation = { ...a, [axis]: Number(a[axis] ?? 0) + by };
  if (Array.isArray(a.points))
    copy.points = (a.points as { x: number; y: number }[]).map((p) => ({ ...p, [axis]: p[axis] + by }));
  return copy;
}

function aligned(items: Annotation[], edge: string): Map<string, Annotation> {
  const boxes = items.map(boxOf);
  const left = Math.min(...boxes.map((b) => b.left));
  const right = Math.max(...boxes.map((b) => b.right));
  const top = Math.min(...boxes.map((b) => b.top));
  const bottom = Math.max(...boxes.map((b) => b.bottom));
  const out = new Map<string, Annotation>();
  items.forEach((item, i) => {
    const b = boxes[i];
    const moves: Record<string, ["x" | "y", number]> = {
      left: ["x", left - b.left],
      right: ["x", right - b.right],
      centre: ["x", (left + right) / 2 - (b.left + b.right) / 2],
      top: ["y", top - b.top],
      bottom: ["y", bottom - b.bottom],
      middle: ["y", (top + bottom) / 2 - (b.top + b.bottom) / 2],
    };
    const [axis, by] = moves[edge] ?? ["x", 0];
    out.set(item.id, shifted(item, axis, by));
  });
  return out;
}

/** Even gaps between the items along the axis; the first and the last stay where they are. */
function distributed(items: Annotation[], axis: "horizontal" | "vertical"): Map<string, Annotation> {
  const [low, high, along] =
    axis === "horizontal" ? (["left", "right", "x"] as const) : (["top", "bottom", "y"] as const);
  const sorted = items.map((item) => ({ item, box: boxOf(item) })).sort((a, b) => a.box[low] - b.box[low]);
  const span = sorted.at(-1)!.box[high] - sorted[0].box[low];
  const sizes = sorted.reduce((sum, s) => sum + (s.box[high] - s.box[low]), 0);
  const gap = (span - sizes) / (sorted.length - 1);
  const out = new Map<string, Annotation>();
  let at = sorted[0].box[low];
  for (const { item, box } of sorted) {
    out.set(item.id, shifted(item, along, at - box[low]));
    at += box[high] - box[low] + gap;
  }
  return out;
}

function arranged(list: Annotation[], id: string, to: string): Annotation[] {
  const at = list.findIndex((a) => a.id === id);
  if (at < 0) return list;
  const next = [...list];
  const [moved] = next.splice(at, 1);
  const target =
    to === "front"
      ? next.length
      : to === "back"
        ? 0
        : Math.max(0, Math.min(next.length, at + (to === "forward" ? 1 : -1)));
  next.splice(target, 0, moved);
  return next;
}

/** The kind `added` reports: "picture" for placed pictures, "text" for texts, else the mark's kind. */
const addedKind = (a: Record<string, unknown>) =>
  a.type === "text" ? "text" : a.kind === "image" ? "picture" : String(a.kind);

/**
 * A text asked for an outline look (`outlineLook`, one of the look ids) gets that look's fields over
 * its own, its letters' colour the text's after the other fields; the poster's letters are all bold.
 */
function withOutlineLook(text: Record<string, unknown>): Record<string, unknown> {
  const { outlineLook: look, ...rest } = text;
  if (!OUTLINE_LOOKS.some((o) => o.id === look)) return rest;
  // The colour the edge takes is the text's own, white when it has none.
  const colour = typeof rest.color === "string" ? rest.color : "#ffffff";
  return { ...rest, ...outlineLookPatch({ ...rest, color: colour }, look as OutlineLook) };
}

/**
 * The marks and texts of one frame changed as asked: changes, pictures kept, duplicates, adds,
 * arrange, align, distribute and removals, committed as one step. Every id is checked, and every
 * change is read, before a picture file is kept, so a refused request keeps no new file.
 */
export async function annotateShot(
  state: EditorState,
  key: string,
  shot: Record<string, unknown>,
  deps: AnnotateParts,
): Promise<Outcome> {
  const parts = state.parts[key] ?? emptyParts();
  const byId = new Map(parts.annotations.map((a) => [a.id, a]));
  const known = (id: string) => (byId.has(id) ? id : refuse(SHOT_TEXTS.noItem));
  const changes = list(shot.change);
  const arrange = list(shot.arrange);
  const align = isObject(shot.align) ? shot.align : null;
  const distribute = isObject(shot.distribute) ? shot.distribute : null;
  const adds = list(shot.add);
  for (const c of changes) known(String(c.id));
  ids(shot.duplicate).forEach(known);
  for (const a of arrange) known(String(a.id));
  if (align) ids(align.ids).forEach(known);
  if (distribute) ids(distribute.ids).forEach(known);
  ids(shot.remove).forEach(known);

  // Changes, read against each item's kind before anything is kept.
  const changed = new Map<string, Annotation>();
  for (const c of changes) {
    const id = String(c.id);
    const item = changed.get(id) ?? byId.get(id);
    if (!item) continue;
    const fields = isObject(c.fields) ? c.fields : {};
    const isText = item.type === "text";
    if ((c.for === "text" && !isText) || (c.for === "mark" && isText)) refuse(SHOT_TEXTS.forKind);
    if (!isText)
      for (const name of Object.keys(fields))
        if (Object.hasOwn(KIND_ONLY, name) && KIND_ONLY[name] !== item.kind) refuse(SHOT_TEXTS.forKind);
    if (fields.placement !== undefined && NO_PLACEMENT.has(String(item.kind))) refuse(SHOT_TEXTS.itemPlacement);
    const next: Record<string, unknown> = { ...item, ...fields, id };
    if (isObject(fields.style)) next.style = { ...(isObject(item.style) ? item.style : {}), ...fields.style };
    if (isObject(fields.blur)) next.blur = { ...(isObject(item.blur) ? item.blur : {}), ...fields.blur };
    // A placed picture given a new width alone keeps its shape.
    if (item.kind === "image" && finite(fields.width) && fields.height === undefined && finite(item.width)) {
      const ratio = Number(item.height) / Number(item.width);
      if (Number.isFinite(ratio)) next.height = fields.width * ratio;
    }
    const read = isText ? normaliseTextBox(withOutlineLook(next)) : normaliseMark(next);
    changed.set(id, (read ?? item) as Annotation);
  }

  const needsSize =
    adds.some((a) => a.type === "text" || a.kind === "image" || a.kind === "step") ||
    align !== null ||
    distribute !== null;
  const size = needsSize ? await deps.pictureSize().catch(() => null) : null;

  // Pictures are kept only now, when nothing later can refuse the request.
  const pictures = new Map<Record<string, unknown>, Record<string, unknown>>();
  for (const add of adds) {
    if (add.kind !== "image") continue;
    try {
      pictures.set(add, await deps.keepPicture(isObject(add.picture) ? add.picture : {}));
    } catch {
      refuse(SHOT_TEXTS.pictureUnreadable, "failed");
    }
  }

  const added: { kind: string; id: string }[] = [];
  const copied: { kind: string; id: string }[] = [];
  const made: Annotation[] = [];
  const highestStep = Math.max(
    0,
    ...parts.annotations.filter((a) => a.kind === "step").map((a) => Number(a.index) || 0),
  );
  let steps = highestStep;
  for (const add of adds) {
    const id = deps.newId();
    let item: Record<string, unknown> | null;
    if (add.type === "text") {
      const fontSize = size ? newTextSize(Math.min(size.width, size.height)) : 24;
      item = normaliseTextBox(
        withOutlineLook({
          id,
          type: "text",
          x: 0,
          y: 0,
          text: "Text Box",
          fontSize,
          color: "#ffffff",
          bgColor: "#6366f1",
          presetDesign: "plain",
          customWidth: 0,
          margin: 4,
          ...add,
        }),
      );
    } else if (add.kind === "image") {
      const { pixels, ...image } = pictures.get(add)!;
      const aspect = finite(image.aspect) && image.aspect > 0 ? image.aspect : 1;
      const shape = size ? size.width / size.height : 1;
      // Unsized, a picture takes its own size in the screenshot's pixels (0.3 of it wide when either
      // size is unknown); one side given, the other follows the picture's shape.
      const natural = isObject(pixels) && finite(pixels.width) && size ? Number(pixels.width) / size.width : 0.3;
      const width = finite(add.width) ? add.width : finite(add.height) ? (add.height * aspect) / shape : natural;
      const height = finite(add.height) ? add.height : (width * shape) / aspect;
      item = normaliseMark({ ...add, picture: undefined, id, width, height, image });
    } else {
      const mark: Record<string, unknown> = { ...add, id };
      if (add.kind === "step" && !finite(add.index)) mark.index = ++steps;
      if (add.kind === "pen" && Array.isArray(add.points)) {
        const points = add.points as { x: number; y: number }[];
        const xs = points.map((p) => p.x);
        const ys = points.map((p) => p.y);
        Object.assign(mark, {
          x: Math.min(...xs),
          y: Math.min(...ys),
          width: Math.max(...xs) - Math.min(...xs),
          height: Math.max(...ys) - Math.min(...ys),
        });
      }
      item = normaliseMark(mark);
    }
    if (!item) refuse(PICTURE_TEXTS.unexpected, "failed");
    made.push(item as Annotation);
    added.push({ kind: addedKind(item as Annotation), id });
  }

  const duplicates = ids(shot.duplicate);
  const removals = new Set(ids(shot.remove));
  const action: Action = (now) => {
    let next = onParts(key, (p) => ({
      ...p,
      annotations: p.annotations.map((a) => changed.get(a.id) ?? a),
    }))(now);
    for (const id of duplicates) {
      const before = next;
      next = duplicateSelection(key, deps.newId)({ ...next, selection: [id] });
      const item = next.parts[key]?.annotations.find((a) => a.id === next.selection[0]);
      if (next !== before && item) copied.push({ kind: addedKind(item), id: item.id });
    }
    next = onParts(key, (p) => ({ ...p, annotations: [...p.annotations, ...made] }))(next);
    next = onParts(key, (p) => {
      let annotations = p.annotations;
      for (const a of arrange) annotations = arranged(annotations, String(a.id), String(a.to));
      const move = (moved: Map<string, Annotation>) => (annotations = annotations.map((a) => moved.get(a.id) ?? a));
      const pick = (wanted: string[]) => annotations.filter((a) => wanted.includes(a.id));
      if (align) move(aligned(pick(ids(align.ids)), String(align.edge)));
      if (distribute)
        move(distributed(pick(ids(distribute.ids)), distribute.axis === "vertical" ? "vertical" : "horizontal"));
      annotations = annotations.filter((a) => !removals.has(a.id));
      return { ...p, annotations: renumberSteps(annotations) };
    })(next);
    return { ...next, selection: next.selection.filter((id) => !removals.has(id)) };
  };
  return { action, fields: () => ({ added: [...copied, ...added] }) };
}

// ---- backdrop shapes ----

const SHAPE_STROKE = { stroke: "#8b5cf6", strokeWidth: 4 };

/** A fill of "none" without a stroke would leave nothing to see: it becomes an outline. */
function visibleStyle(style: Record<string, unknown>): Record<string, unknown> {
  if (style.fill === "none" && style.stroke === undefined) return { ...style, fill: "transparent", ...SHAPE_STROKE };
  if (style.fill === "none") return { ...style, fill: "transparent" };
  return style;
}

export interface DecorateParts {
  newId: () => string;
}

/** Changes, duplicates, adds, layer moves and removals of one frame's shapes, as one step. */
export function decorateShot(
  state: EditorState,
  key: string,
  shot: Record<string, unknown>,
  deps: DecorateParts,
): Outcome {
  const parts = state.parts[key] ?? emptyParts();
  const has = new Set(parts.shapes.map((s) => s.id));
  const known = (id: string) => (has.has(id) ? id : refuse(SHOT_TEXTS.noShape));
  for (const c of list(shot.change)) known(String(c.id));
  ids(shot.duplicate).forEach(known);
  for (const l of list(shot.layer)) known(String(l.id));
  ids(shot.remove).forEach(known);
  for (const a of list(shot.add)) if (!SHAPE_TYPES.has(String(a.type))) refuse(PICTURE_TEXTS.unexpected, "failed");

  const added: { kind: string; id: string }[] = [];
  const action: Action = (now) => {
    let next = onParts(key, (p) => {
      const changes = new Map(list(shot.change).map((c) => [String(c.id), c]));
      return {
        ...p,
        shapes: p.shapes.map((s) => {
          const c = changes.get(s.id);
          if (!c) return s;
          const style = visibleStyle({ ...(isObject(s.style) ? s.style : {}), ...(isObject(c.style) ? c.style : {}) });
          return readShape({ ...s, ...(isObject(c.fields) ? c.fields : {}), style, id: s.id }) ?? s;
        }),
      };
    })(now);
    for (const id of ids(shot.duplicate)) {
      next = duplicateSelection(key, deps.newId)({ ...next, selection: [id] });
      const copy = next.parts[key]?.shapes.find((s) => s.id === next.selection[0]);
      if (copy) added.push({ kind: copy.type, id: copy.id });
    }
    next = onParts(key, (p) => {
      const shapes = [...p.shapes];
      for (const a of list(shot.add)) {
        const placement = a.placement === "above" ? "above" : "behind";
        const top = Math.max(0, ...shapes.filter((s) => s.placement === placement).map((s) => Number(s.zIndex)));
        const fields = isObject(a.fields) ? a.fields : {};
        const style = visibleStyle({ fill: "#8b5cf6", opacity: 1, scale: 1, ...(isObject(a.style) ? a.style : {}) });
        const shape = readShape({
          x: 0.5,
          y: 0.5,
          size: 0.3,
          ...fields,
          id: deps.newId(),
          type: a.type,
          zIndex: top + 1,
          style,
          placement,
        });
        if (!shape) continue;
        shapes.push(shape);
        added.push({ kind: shape.type, id: shape.id });
      }
      for (const l of list(shot.layer)) {
        const layer = shapes
          .filter((s) => s.placement === shapes.find((t) => t.id === l.id)?.placement)
          .sort((a, b) => Number(a.zIndex) - Number(b.zIndex));
        const at = layer.findIndex((s) => s.id === l.id);
        const other = layer[at + (l.move === "forward" ? 1 : -1)];
        if (!other) continue;
        const mine = layer[at];
        const swap = (s: Shape) =>
          s.id === mine.id ? { ...s, zIndex: other.zIndex } : s.id === other.id ? { ...s, zIndex: mine.zIndex } : s;
        shapes.splice(0, shapes.length, ...shapes.map(swap));
      }
      const gone = new Set(ids(shot.remove));
      return { ...p, shapes: shapes.filter((s) => !gone.has(s.id)) };
    })(next);
    return { ...next, selection: [] };
  };
  return { action, fields: () => ({ added }) };
}

// ---- the look, crop, placement and outline ----

const CROP_SHAPES: Record<string, number> = { "16:9": 16 / 9, "9:16": 9 / 16, "1:1": 1, "4:3": 4 / 3, "3:4": 3 / 4 };

/** The largest crop of that shape centred inside `within`, in whole pixels. */
export function fittedCrop(within: Crop, shape: string): Crop {
  const ratio = CROP_SHAPES[shape] ?? 1;
  const width = Math.min(within.width, Math.round(within.height * ratio));
  const height = Math.min(within.height, Math.round(width / ratio));
  return {
    x: within.x + Math.floor((within.width - width) / 2),
    y: within.y + Math.floor((within.height - height) / 2),
    width,
    height,
  };
}

export interface EditParts {
  pictureSize: () => Promise<PictureSize | null>;
  /**
   * Reads a picked file as the watermark's logo, as the Watermark panel's picker does: a data: URL, or
   * a refusal with the panel's own texts.
   */
  readLogo?: (picked: Record<string, unknown>) => Promise<string>;
}

// The colour each card shadow casts in; its opacity, blur and distance the renderer takes from the
// preset itself once the look holds no values of its own.
const SHADOW_COLOURS: Record<string, string> = {
  soft: "#000000",
  medium: "#000000",
  hard: "#000000",
  glow: "#6366f1",
  aura: "#6366f1",
};
const SHADOW_VALUES = [
  "shadowOpacity",
  "shadowBlur",
  "shadowOffsetX",
  "shadowOffsetY",
  "shadowSpread",
  "shadowDistance",
  "shadowAngle",
];

/**
 * The look (from the defaults when reset), the crop, placement and outline of one frame, as one
 * change. `undoable` says whether anything the editor's undo keeps changed.
 */
export async function editShot(
  state: EditorState,
  key: string,
  shot: Record<string, unknown>,
  deps: EditParts,
): Promise<Outcome> {
  const parts = state.parts[key] ?? emptyParts();
  let crop: Crop | null | undefined;
  if (shot.crop !== undefined || shot.cropShape !== undefined) {
    const size = await deps.pictureSize().catch(() => null);
    const whole: Crop | null = size ? { x: 0, y: 0, width: size.width, height: size.height } : null;
    const asked = isObject(shot.crop) ? (shot.crop as unknown as Crop) : shot.crop === null ? null : parts.crop;
    if (asked && (!whole || asked.x + asked.width > whole.width || asked.y + asked.height > whole.height))
      refuse(SHOT_TEXTS.crop);
    crop = asked;
    if (typeof shot.cropShape === "string") {
      const within = asked ?? whole;
      if (!within) refuse(SHOT_TEXTS.crop);
      crop = fittedCrop(within!, shot.cropShape);
    }
    if (crop && whole && crop.x === 0 && crop.y === 0 && crop.width === whole.width && crop.height === whole.height)
      crop = null;
  }
  // The logo is read before anything changes, so a logo that cannot be used changes nothing.
  let logo: string | null | undefined;
  if (shot.watermarkLogo === null) logo = null;
  else if (isObject(shot.watermarkLogo)) {
    if (!deps.readLogo) refuse(LOGO_UNDECODABLE);
    logo = await deps.readLogo!(shot.watermarkLogo);
  }
  let base: Look = shot.resetStyle === true ? defaultLook() : state.look;
  // A shadow preset starts from the preset's own colour and values; the fields given go over it.
  if (typeof shot.shadow === "string" && Object.hasOwn(SHADOW_COLOURS, shot.shadow)) {
    base = { ...base, shadowStyle: shot.shadow, shadowColor: SHADOW_COLOURS[shot.shadow] };
    for (const name of SHADOW_VALUES) delete base[name];
  }
  const config = isObject(shot.config) ? shot.config : {};
  let look = readLook(config, base);
  if (logo !== undefined) look = { ...look, watermarkImage: logo };
  if (config.canvasFit === null) {
    look = { ...look };
    delete look.canvasFit;
  }
  if (shot.shade === false) {
    look = { ...look };
    delete look.shade;
  } else if (isObject(shot.shade)) {
    look = readLook({ shade: { ...(isObject(base.shade) ? base.shade : {}), ...shot.shade } }, look);
  }
  let transform = parts.transform;
  if (shot.placement === "reset") transform = { offsetX: 0, offsetY: 0, scale: 1 };
  else if (isObject(shot.placement)) transform = { ...transform, ...(shot.placement as Partial<typeof transform>) };
  let outline = parts.subjectOutline;
  if (isObject(shot.subjectOutline))
    outline = readOutline({ ...(outline ?? { on: true, color: "#ffffff", width: 8 }), ...shot.subjectOutline });

  const sameTransform = JSON.stringify(transform) === JSON.stringify(parts.transform);
  const sameOutline = JSON.stringify(outline) === JSON.stringify(parts.subjectOutline);
  const watermark = ["includeWatermark", "watermarkX", "watermarkY", "watermarkSize", "watermarkImageSize"];
  const sameWatermark = watermark.every((name) => look[name] === state.look[name]);
  const action: Action = (now) => {
    const next = { ...now, look };
    return onParts(key, (p) => ({
      ...p,
      transform,
      subjectOutline: outline,
      ...(crop !== undefined ? { crop } : {}),
    }))(next);
  };
  // Only a change the editor's history really keeps is answered as an undo step, so undo_edit never
  // finds nothing to take back after an answer that promised it (the history keeps the watermark's
  // place, not its switch or size).
  const settled = settle(state);
  const kept = change(settled, action).past !== settled.past;
  const undoable = kept && !(sameTransform && sameOutline && sameWatermark);
  return { action, fields: () => ({ undoable }) };
}

// ---- frames ----

/** A frame's name for the assistant: its capture's id, else "picture:" and its file name. */
export const frameName = (frame: Frame) => frame.id ?? `picture:${frame.filename}`;

export const shownFrames = (state: EditorState): ShownFrame[] =>
  state.frames.map((frame, index) => ({
    frame: frameName(frame),
    ...(frame.id ? { id: frame.id } : {}),
    label: frame.label || frame.filename,
    active: index === state.active,
  }));

/** A screenshot about to become a frame: its frame, where its picture loads from and its saved edits. */
export interface Opening {
  frame: Frame;
  src: string;
  parts: FrameParts;
}

/** A made copy: its frame, picture and edits, as the editor's own duplicate makes them. */
export interface Copy extends Opening {
  label: string;
}

export interface FramesParts {
  /** The screenshot with that id from the pinned list or the history, ready to open; null when none. */
  lookup: (id: string) => Promise<Opening | null>;
  /** Copies a frame into the library as a new capture; throws when it cannot. */
  duplicate: (frame: Frame, parts: FrameParts, look: Look, labels: readonly string[]) => Promise<Copy>;
  /** Takes copies made by this request out of the library again. */
  discard: (ids: string[]) => Promise<void>;
}

export interface FramesOutcome {
  action: Action;
  /** New frames, by frame key: where their pictures load from. */
  sources: Map<string, string>;
  /** New frames' open-set entries, by frame key. */
  entries: Map<string, object>;
  duplicated: { from: string; frame: string; id?: string }[];
}

/**
 * Opens, copies, closes and orders the frames. Everything that can fail is done before the frames
 * change: the screenshots to open are looked up, every name checked, and the copies made (a copy that
 * fails takes the earlier copies back out of the library), so a refused request changes nothing.
 */
export async function framesShot(
  state: EditorState,
  shot: Record<string, unknown>,
  deps: FramesParts,
): Promise<FramesOutcome> {
  const byName = new Map(state.frames.map((f) => [frameName(f), f]));
  const opening: Opening[] = [];
  for (const id of [...new Set(ids(shot.open))]) {
    if (byName.has(id)) continue;
    const found = await deps.lookup(id);
    if (!found) refuse(PICTURE_TEXTS.noScreenshot, "not_found");
    opening.push(found!);
  }
  const openingByName = new Map(opening.map((o) => [frameName(o.frame), o]));
  const closing = new Set(ids(shot.close));
  const known = (name: string) => byName.has(name) || openingByName.has(name);
  for (const name of [...ids(shot.duplicate), ...closing, ...ids(shot.order)])
    if (!known(name)) refuse(SHOT_TEXTS.noFrame);
  const active = typeof shot.active === "string" ? shot.active : undefined;
  if (active !== undefined && (!known(active) || closing.has(active))) refuse(SHOT_TEXTS.noFrame);

  const copies: { from: string; copy: Copy }[] = [];
  const labels = [...state.frames, ...opening.map((o) => o.frame)].map((f) => f.label ?? "");
  for (const name of ids(shot.duplicate)) {
    const open = byName.get(name);
    const source = open
      ? { frame: open, parts: state.parts[frameKey(open)] ?? emptyParts() }
      : openingByName.get(name)!;
    try {
      const copy = await deps.duplicate(source.frame, source.parts, state.look, [
        ...labels,
        ...copies.map((c) => c.copy.label),
      ]);
      copies.push({ from: name, copy });
    } catch {
      await deps.discard(copies.flatMap((c) => (c.copy.frame.id ? [c.copy.frame.id] : []))).catch(() => undefined);
      refuse(PICTURE_TEXTS.unexpected, "failed");
    }
  }

  const sources = new Map<string, string>();
  const entries = new Map<string, object>();
  for (const made of [...opening, ...copies.map((c) => c.copy)]) {
    const key = frameKey(made.frame);
    sources.set(key, made.src);
    entries.set(key, { ...made.frame, dataUrl: made.src });
  }
  const duplicated = copies.map(({ from, copy }) => ({
    from,
    frame: frameName(copy.frame),
    ...(copy.frame.id ? { id: copy.frame.id } : {}),
  }));

  const action: Action = (now) => {
    const parts = { ...now.parts };
    let frames = [...opening.map((o) => o.frame), ...now.frames];
    for (const o of opening) parts[frameKey(o.frame)] = o.parts;
    for (const { from, copy } of copies) {
      const at = frames.findIndex((f) => frameName(f) === from);
      frames.splice(at + 1, 0, copy.frame);
      parts[frameKey(copy.frame)] = copy.parts;
    }
    const shownBefore = now.frames[now.active];
    const activeName =
      active ??
      (copies.length > 0 ? frameName(copies.at(-1)!.copy.frame) : undefined) ??
      ids(shot.open)[0] ??
      (shownBefore ? frameName(shownBefore) : undefined);
    const activeAt = frames.findIndex((f) => frameName(f) === activeName);
    frames = frames.filter((f) => !closing.has(frameName(f)));
    const order = ids(shot.order).filter((name) => !closing.has(name));
    const first = order.flatMap((name) => frames.filter((f) => frameName(f) === name));
    frames = [...new Set([...first, ...frames])];
    for (const name of closing) {
      const gone = byName.get(name) ?? openingByName.get(name)?.frame;
      if (gone) delete parts[frameKey(gone)];
    }
    let index = frames.findIndex((f) => frameName(f) === activeName);
    if (index < 0) index = Math.max(0, Math.min(frames.length - 1, activeAt));
    return { ...now, frames, parts, active: frames.length === 0 ? 0 : index, selection: [] };
  };
  return { action, sources, entries, duplicated };
}

// ---- exporting ----

export const EXPORT_TEXTS = {
  exportCanceled: "The person closed the save panel without saving the screenshot.",
  exportNothing: "The screenshot editor has no frames to export. screenshot_frames opens captures.",
  exportFailed: "The screenshot could not be exported. The editor is showing the person why.",
} as const;

export interface ShotSettings {
  scale: number;
  format: "png" | "jpeg" | "webp";
  quality: "high" | "balanced" | "small";
}

export interface Rendered {
  bytes: Uint8Array;
  width: number;
  height: number;
  /** The file name it saves under, with its extension. */
  name: string;
}

export interface ExportParts {
  /** The person's export settings. */
  settings: () => Promise<ShotSettings>;
  /** The frame drawn as the editor shows it, at the settings' scale and format. */
  render: (frame: Frame, parts: FrameParts, look: Look, settings: ShotSettings) => Promise<Rendered>;
  /** Saves into the export folder (or where the save panel points); null when the person closed the panel. */
  save: (name: string, bytes: Uint8Array, many: boolean) => Promise<string | null>;
  copy: (png: Uint8Array) => Promise<void>;
  /** One ZIP of the files and its name. */
  zip: (files: { name: string; bytes: Uint8Array }[]) => { name: string; bytes: Uint8Array };
}

/**
 * One frame saved as a file or copied as a PNG, or every frame as one ZIP, with the size the request
 * lays over the person's settings (which stay as they were).
 */
export async function exportShot(
  state: EditorState,
  shot: Record<string, unknown>,
  captureId: string | undefined,
  deps: ExportParts,
): Promise<Record<string, unknown>> {
  const to = shot.to === "zip" || shot.to === "clipboard" ? shot.to : "file";
  if (state.frames.length === 0) refuse(EXPORT_TEXTS.exportNothing, "failed");
  const chosen =
    to === "zip"
      ? state.frames
      : [captureId ? state.frames.find((f) => f.id === captureId) : state.frames[state.active]];
  if (chosen.some((f) => f === undefined)) refuse(PICTURE_TEXTS.noScreenshot, "not_found");
  const own = await deps.settings();
  const settings: ShotSettings = {
    scale: finite(shot.scale) ? shot.scale : own.scale,
    format: shot.format === "jpeg" || shot.format === "webp" || shot.format === "png" ? shot.format : own.format,
    quality:
      shot.quality === "balanced" || shot.quality === "small" || shot.quality === "high" ? shot.quality : own.quality,
  };
  if (to === "clipboard") settings.format = "png";
  let rendered: Rendered[];
  try {
    rendered = [];
    for (const frame of chosen as Frame[])
      rendered.push(await deps.render(frame, state.parts[frameKey(frame)] ?? emptyParts(), state.look, settings));
  } catch (failure) {
    console.error("An assistant's screenshot export failed:", failure);
    return refuse(EXPORT_TEXTS.exportFailed, "failed");
  }
  const done = (path: string | null, name: string, extra: Record<string, unknown>) => {
    if (path === null) refuse(EXPORT_TEXTS.exportCanceled, "failed");
    return { shotExported: { path, name, format: settings.format, marked: false, ...extra } };
  };
  try {
    if (to === "zip") {
      const zip = deps.zip(rendered.map((r) => ({ name: r.name, bytes: r.bytes })));
      return done(await deps.save(zip.name, zip.bytes, true), zip.name, {
        frames: rendered.length,
        bytes: zip.bytes.byteLength,
      });
    }
    const [one] = rendered;
    if (to === "clipboard") {
      await deps.copy(one.bytes);
      return {
        shotExported: {
          format: "png",
          width: one.width,
          height: one.height,
          bytes: one.bytes.byteLength,
          marked: false,
        },
      };
    }
    return done(await deps.save(one.name, one.bytes, false), one.name, {
      width: one.width,
      height: one.height,
      bytes: one.bytes.byteLength,
    });
  } catch (failure) {
    if (failure instanceof ShotRefusal) throw failure;
    console.error("An assistant's screenshot export failed:", failure);
    return refuse(EXPORT_TEXTS.exportFailed, "failed");
  }
}
