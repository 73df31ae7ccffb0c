// describe_screenshot: a screenshot's edit read back in full (its look, crop and placement, marks,
// texts and backdrop shapes, the subject), and whether the picture editor shows it now.
import { pictureSize } from "../capture/pictureUrl";
import { HISTORY_KEY, PINNED_KEY, pictureKey } from "../library/keys";
import { pictureEdits } from "../library/edits";
import type { ScreenshotRecord } from "../library/screenshots";
import { BACKDROP_IDS, backdropFields } from "../picture/catalogue";
import { readLook, type Look } from "../picture/look";
import { kv } from "../runtime/kv";
import { ai, EVENTS, listen, media } from "../runtime/os";
import { normaliseAnnotations } from "../model/marks";
import { allowedKeys, isPlainObject } from "./checks";
import { fail } from "./failure";
import type { Job, ToolOutcome } from "./job";
import { STUDIO_TEXTS } from "./studio";

/** The most marks, texts and shapes an answer lists; the rest are counted. */
export const LISTED = 500;
const SHOWN_MS = 1_500;

type Out = Record<string, unknown>;
const finite = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);
const at3 = (value: number) => Math.round(value * 1000) / 1000;
const whole = (value: unknown, fallback = 0) => (finite(value) ? Math.round(value) : fallback);
const text = (value: unknown, fallback = "") => (typeof value === "string" ? value : fallback);
const defined = (out: Out): Out => Object.fromEntries(Object.entries(out).filter(([, v]) => v !== undefined));

/** What the tool reads outside the page: the picture's pixel size, and whether the editor shows it. */
export interface ShotDescribeIo {
  pictureSize(source: { file?: string; dataUrl: string }): Promise<{ width: number; height: number }>;
  /** Whether the picture editor shows a frame of this screenshot (false when it does not answer). */
  shown(job: Job, id: string): Promise<boolean>;
}

/** A PNG's own size from its header; null for anything else. */
export function pngSize(bytes: Uint8Array): { width: number; height: number } | null {
  const signature = [137, 80, 78, 71, 13, 10, 26, 10];
  if (bytes.length < 24 || signature.some((b, i) => bytes[i] !== b)) return null;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  return { width: view.getUint32(16), height: view.getUint32(20) };
}

async function pictureBytes(source: { file?: string; dataUrl: string }): Promise<Uint8Array<ArrayBuffer>> {
  if (source.file) {
    const read = await media.read(source.file);
    if (read === null) throw new Error("no picture");
    return new Uint8Array(read);
  }
  const comma = source.dataUrl.indexOf(",");
  if (!source.dataUrl.startsWith("data:") || comma < 0) throw new Error("no picture");
  return Uint8Array.from(atob(source.dataUrl.slice(comma + 1)), (c) => c.charCodeAt(0));
}

export const studioShotIo: ShotDescribeIo = {
  pictureSize: async (source) => {
    const bytes = await pictureBytes(source);
    const size = pngSize(bytes) ?? (await pictureSize(bytes, "image/jpeg"));
    if (size === null) throw new Error("no picture");
    return size;
  },
  shown: async (job, id) => {
    // Asked without opening or raising anything: a studio that does not answer in time shows nothing.
    let stop: (() => void) | null = null;
    const frames = await new Promise<unknown[]>((resolve) => {
      const timer = setTimeout(() => resolve([]), SHOWN_MS);
      void listen<unknown>(EVENTS.aiStudioReply, (payload) => {
        if (!isPlainObject(payload) || payload.jobId !== job.id || payload.taken === true) return;
        clearTimeout(timer);
        resolve(Array.isArray(payload.frames) ? payload.frames : []);
      }).then((unlisten) => {
        stop = unlisten;
        void ai.studioJob({ jobId: job.id, shot: { kind: "shown" } }).catch(() => resolve([]));
      });
    }).finally(() => stop?.());
    return frames.some((frame) => isPlainObject(frame) && frame.id === id);
  },
};

/** The backdrop id whose fields the look holds, as list_backdrops names it; "custom" for any other. */
function fillOf(look: Look): string {
  const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);
  const found = BACKDROP_IDS.find((id) => {
    const fields = backdropFields(id);
    return fields !== null && Object.entries(fields).every(([key, value]) => same(look[key], value));
  });
  return found ?? "custom";
}

function backdropOut(look: Look, shade: unknown): Out {
  const custom = fillOf(look) === "custom";
  const stops = Array.isArray(look.gradientStops) ? (look.gradientStops as Out[]) : [];
  return defined({
    on: look.backdropEnabled !== false,
    fill: fillOf(look),
    color: custom && look.type === "custom_solid" ? text(look.solidColor) : undefined,
    gradient:
      custom && look.type === "custom_gradient"
        ? {
            angle: finite(look.gradientAngle) ? look.gradientAngle : 0,
            stops: stops.map((s) => ({ color: text(s.color), position: finite(s.position) ? s.position : 0 })),
          }
        : undefined,
    dim: finite(look.imageDim) ? look.imageDim : 0,
    texture: text(look.patternType, "none"),
    texture_size: finite(look.patternSize) ? look.patternSize : undefined,
    texture_opacity: finite(look.patternOpacity) ? look.patternOpacity : undefined,
    grain: finite(look.noiseIntensity) ? look.noiseIntensity : 0,
    light: text(look.ambientRefraction, "none"),
    shade:
      isPlainObject(shade) && Array.isArray(shade.sides) && shade.sides.length > 0
        ? defined({ sides: shade.sides, color: shade.color, strength: shade.strength, reach: shade.reach })
        : false,
  });
}

function layoutOut(look: Look): Out {
  const all = whole(look.paddingAll, 64);
  const side = (name: string) => (look.linkPadding === false ? whole(look[`padding${name}`], 64) : all);
  const focus = isPlainObject(look.canvasFocus) ? look.canvasFocus : null;
  return defined({
    padding: [side("Top"), side("Right"), side("Bottom"), side("Left")],
    shape: text(look.aspectRatio, "auto"),
    fit: look.canvasFit === "fill" ? "fill" : "fit",
    focus: focus && finite(focus.x) && finite(focus.y) ? { x: at3(focus.x), y: at3(focus.y) } : undefined,
    size: finite(look.screenshotScale) ? look.screenshotScale : undefined,
    radius: finite(look.borderRadius) ? look.borderRadius : undefined,
    backdrop_radius: finite(look.backdropBorderRadius) ? look.backdropBorderRadius : look.borderRadius,
    border_width: finite(look.borderWidth) ? look.borderWidth : 0,
    border_color: typeof look.borderColor === "string" ? look.borderColor : undefined,
    edge: text(look.cardBorder, "none"),
    tilt: look.enableTilt === true,
    tilt_angle: finite(look.tiltAngle) ? look.tiltAngle : 0,
  });
}

const mockupOut = (look: Look): Out => ({
  frame: text(look.windowFrame, "none"),
  show_title: look.includeWindowTitle !== false,
  title: text(look.windowTitle),
  address_bar: look.includeAddressBar === true,
  url: text(look.addressBarUrl),
  glass: look.glassReflection === true,
  shadow: text(look.shadowStyle, "none"),
});

const WATERMARK_SPOTS: Record<string, [number, number]> = {
  "top-left": [0.05, 0.05],
  "top-right": [0.95, 0.05],
  center: [0.5, 0.5],
  "bottom-left": [0.05, 0.95],
  "bottom-right": [0.95, 0.95],
};

function watermarkOut(look: Look): Out {
  const [px, py] = WATERMARK_SPOTS[text(look.watermarkPosition)] ?? WATERMARK_SPOTS["bottom-right"];
  const placed = finite(look.watermarkX) && finite(look.watermarkY);
  const logo = typeof look.watermarkImage === "string" && look.watermarkImage !== "";
  return defined({
    on: look.includeWatermark === true,
    text: text(look.watermarkText),
    font: typeof look.watermarkFont === "string" ? look.watermarkFont : undefined,
    color: text(look.watermarkColor, "#ffffff"),
    size: finite(look.watermarkSize) ? look.watermarkSize : 12,
    opacity: finite(look.watermarkOpacity) ? look.watermarkOpacity : 35,
    position: text(look.watermarkPosition, "bottom-right"),
    x: at3(placed ? (look.watermarkX as number) : px),
    y: at3(placed ? (look.watermarkY as number) : py),
    logo,
    logo_size: logo && finite(look.watermarkImageSize) ? look.watermarkImageSize : undefined,
  });
}

/** A mark (every annotation but text boxes) as the answer lists it. */
function markOut(mark: Out): Out {
  const image = isPlainObject(mark.image) ? mark.image : null;
  const name = image ? text(image.name) || text(image.file) : "";
  return defined({
    id: text(mark.id),
    kind: mark.kind === "image" ? "picture" : text(mark.kind),
    x: finite(mark.x) ? at3(mark.x) : undefined,
    y: finite(mark.y) ? at3(mark.y) : undefined,
    width: finite(mark.width) ? at3(mark.width) : undefined,
    height: finite(mark.height) ? at3(mark.height) : undefined,
    color: typeof mark.color === "string" ? mark.color : undefined,
    // A picture's name, never where its file is.
    file: image ? name.slice(name.lastIndexOf("/") + 1) : undefined,
    placement: typeof mark.placement === "string" ? mark.placement : undefined,
  });
}

function textOut(box: Out): Out {
  return defined({
    id: text(box.id),
    kind: "text",
    text: text(box.text),
    x: finite(box.x) ? at3(box.x) : undefined,
    y: finite(box.y) ? at3(box.y) : undefined,
    size: finite(box.fontSize) ? box.fontSize : undefined,
    color: typeof box.color === "string" ? box.color : undefined,
    placement: typeof box.placement === "string" ? box.placement : undefined,
  });
}

/** A shape's paint as decorate_screenshot takes it: a colour, "none" (stored as transparent) or a gradient. */
function paintOut(paint: unknown): unknown {
  if (paint === "transparent") return "none";
  if (typeof paint === "string") return paint;
  if (!isPlainObject(paint) || !Array.isArray(paint.stops)) return undefined;
  return defined({
    type: text(paint.type, "linear"),
    stops: paint.stops
      .filter(isPlainObject)
      .map((stop) => defined({ color: text(stop.color), offset: finite(stop.offset) ? at3(stop.offset) : undefined })),
    angle: finite(paint.angle) ? paint.angle : undefined,
  });
}

const number = (value: unknown) => (finite(value) ? at3(value) : undefined);

/** A backdrop shape with every field decorate_screenshot sets on it. */
function shapeOut(shape: Out): Out {
  const style = isPlainObject(shape.style) ? shape.style : {};
  return defined({
    id: text(shape.id),
    type: text(shape.type),
    x: number(shape.x),
    y: number(shape.y),
    size: number(shape.size),
    placement: text(shape.placement, "behind"),
    fill: paintOut(style.fill ?? shape.fill),
    stroke: typeof style.stroke === "string" ? paintOut(style.stroke) : undefined,
    stroke_width: number(style.strokeWidth),
    opacity: number(style.opacity),
    rotation: number(style.rotation),
    scale: number(style.scale),
    blur: number(style.blur),
  });
}

interface Picture {
  config: Look;
  annotations: Out[];
  crop: { x: number; y: number; width: number; height: number } | null;
  transform: { offsetX: number; offsetY: number; scale: number };
  shapes: Out[];
  subjectOutline: { on: boolean; color: string; width: number } | null;
}

/** The stored picture edit, read as the editor reads it: parts that do not pass their checks are left out. */
function pictureOf(stored: unknown): Picture {
  const raw = isPlainObject(stored) ? stored : {};
  const crop = isPlainObject(raw.crop) ? raw.crop : null;
  const cropOk = crop && [crop.x, crop.y, crop.width, crop.height].every(finite) && (crop.width as number) > 0;
  const transform = isPlainObject(raw.transform) ? raw.transform : {};
  const outline = isPlainObject(raw.subjectOutline) ? raw.subjectOutline : null;
  return {
    config: readLook(raw.config),
    annotations: normaliseAnnotations(raw.annotations),
    crop: cropOk ? (crop as Picture["crop"]) : null,
    transform: {
      offsetX: finite(transform.offsetX) ? transform.offsetX : 0,
      offsetY: finite(transform.offsetY) ? transform.offsetY : 0,
      scale: finite(transform.scale) ? transform.scale : 1,
    },
    shapes: (Array.isArray(raw.shapes) ? raw.shapes : []).filter(
      (shape): shape is Out => isPlainObject(shape) && typeof shape.id === "string" && typeof shape.type === "string",
    ),
    subjectOutline:
      outline && typeof outline.on === "boolean"
        ? { on: outline.on, color: text(outline.color, "#ffffff"), width: whole(outline.width, 8) }
        : null,
  };
}

const capped = <T>(items: readonly T[]) => ({ kept: items.slice(0, LISTED), more: Math.max(0, items.length - LISTED) });

async function screenshotRecord(id: string): Promise<{ record: ScreenshotRecord; dataUrl: string } | null> {
  const stored = await kv.local.get([HISTORY_KEY, PINNED_KEY, pictureKey(id)]);
  const list = (key: string) =>
    (Array.isArray(stored[key]) ? (stored[key] as unknown[]) : []).filter(
      (r): r is ScreenshotRecord => isPlainObject(r) && r.id === id,
    );
  const record = list(PINNED_KEY)[0] ?? list(HISTORY_KEY)[0];
  if (!record) return null;
  const kept = stored[pictureKey(id)];
  return { record, dataUrl: typeof kept === "string" ? kept : "" };
}

export async function describeScreenshot(
  job: Job,
  _context: unknown,
  io: ShotDescribeIo = studioShotIo,
): Promise<ToolOutcome> {
  const args = allowedKeys(job.args, ["id", "preview"]);
  if (typeof args.id !== "string" || args.id === "") fail("invalid");
  if (args.preview !== undefined && typeof args.preview !== "boolean") fail("invalid");
  const id = args.id;
  const found = await screenshotRecord(id);
  if (!found) fail("not_found", STUDIO_TEXTS.noScreenshot);
  const doc = pictureOf((await pictureEdits.read([id])).get(id));
  const size = await io
    .pictureSize({ ...(found.record.file ? { file: found.record.file } : {}), dataUrl: found.dataUrl })
    .catch(() => fail("failed"));
  const look = doc.config;
  const marks = capped(doc.annotations.filter((a) => a.type !== "text"));
  const texts = capped(doc.annotations.filter((a) => a.type === "text"));
  const shapes = capped(doc.shapes);
  const open = await io.shown(job, id).catch(() => false);
  // A subject stands in front once the editor cut it out: an outline around it, or anything behind it.
  const subject = doc.subjectOutline?.on === true || doc.annotations.some((a) => a.placement === "behind_subject");
  const crop = doc.crop;
  const cropShape = text(look.aspectRatio, "auto");
  return {
    result: defined({
      id,
      name: found.record.label || "Screenshot",
      width: whole(size.width),
      height: whole(size.height),
      crop: crop
        ? { x: whole(crop.x), y: whole(crop.y), width: whole(crop.width), height: whole(crop.height) }
        : undefined,
      crop_shape: crop && cropShape !== "auto" && cropShape !== "free" ? cropShape : undefined,
      placement: { x: at3(doc.transform.offsetX), y: at3(doc.transform.offsetY), scale: at3(doc.transform.scale) },
      backdrop: backdropOut(look, look.shade),
      layout: layoutOut(look),
      mockup: mockupOut(look),
      watermark: watermarkOut(look),
      marks: marks.kept.map(markOut),
      moreMarks: marks.more,
      texts: texts.kept.map(textOut),
      moreTexts: texts.more,
      shapes: shapes.kept.map(shapeOut),
      moreShapes: shapes.more,
      subject,
      subject_outline: doc.subjectOutline
        ? { on: doc.subjectOutline.on, color: doc.subjectOutline.color, width: doc.subjectOutline.width }
        : undefined,
      open,
    }),
  };
}
