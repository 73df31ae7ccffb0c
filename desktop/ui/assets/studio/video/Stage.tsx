// The preview's composed picture: a canvas laid over the player's stage that draws the frame at the
// playhead through `composeFrame` (layout, camera, zoom, pointer, ripples, shade, marks, texts,
// captions), reading the shown video slot and a camera video of its own, so the preview shows what the
// export writes. While a zoom's area is being positioned, the picture is shown unzoomed under the area.
import "./stage.css";

import { createPortal } from "preact/compat";
import { useEffect, useRef, useState } from "preact/hooks";

import type { Picture } from "../../picture/backdrop";
import { scratchCanvas, type Ctx, type Scratch } from "../../picture/surface";
import { LogLevel, writeLog } from "../../runtime/log";
import { mediaUrl } from "../../runtime/mediaDirectory";
import { media } from "../../runtime/os";
import { captionTranscriptRtlAt, type Caption } from "./captions";
import { composeFrame, composeSize, noSources, type ComposeSources } from "./compose";
import { loadComposePictures, picturesKey, studioPictureLoader } from "./pictures";
import { clipAt, type Ms, type Rect, type VideoDocument } from "../../model/document";
import { framePoint, pointerPath, PointerTrack } from "../../model/pointer";
import { cameraTimeAt } from "../../model/stageLayout";
import { loadCapturePrefs } from "../../capture/capturePrefs";
import type { Action } from "./actions";
import { eventSwitches, openingActions } from "./generated";
import { readTelemetry, telemetryClicks, type Telemetry } from "../../model/telemetry";
import { ZoomAreaOverlay } from "./ZoomArea";
import { ToolLayer } from "./ToolLayer";
import type { HeldTool } from "./markTools";

/** Further than this from the camera time, a playing camera video is moved back into step. */
const CAMERA_DRIFT_S = 0.25;

/**
 * The camera video's frame copied onto a canvas of its own size, one pixel for one. The export draws
 * the camera from decoded frames on canvases, and this web view scales a video element differently at
 * the picture's border rows and columns (up to 8 levels apart there) than a canvas, so the stage draws
 * the same kind of picture. Copied again only when the video may show another frame.
 */
export function makeFrameCopy() {
  let copy: Scratch | null = null;
  let copied: { src: string; time: number } | null = null;
  return (video: HTMLVideoElement): Picture | null => {
    const width = video.videoWidth;
    const height = video.videoHeight;
    if (!(width > 0 && height > 0)) return null;
    const still = video.paused && !video.seeking;
    if (
      copy !== null &&
      still &&
      copied?.src === video.currentSrc &&
      copied.time === video.currentTime &&
      copy.width === width &&
      copy.height === height
    )
      return copy;
    if (copy === null || copy.width !== width || copy.height !== height) copy = scratchCanvas(width, height);
    const ctx: Ctx | null = copy.getContext("2d");
    if (ctx === null) return video;
    ctx.clearRect(0, 0, width, height);
    ctx.drawImage(video, 0, 0, width, height);
    copied = still ? { src: video.currentSrc, time: video.currentTime } : null;
    return copy;
  };
}

/**
 * While nothing plays, the stage's picture stays on its canvas: it is drawn again when what it is
 * drawn from changes (the document, the playhead, the shown videos' frames, the canvas's size...), and
 * otherwise at most every STILL_REDRAW_MS, for what loads without a word (a font of a text). Composed
 * anew at every animation frame, a paused editor kept half a core busy drawing the same picture.
 */
const STILL_REDRAW_MS = 500;

/** Whether to draw this animation frame: always while playing, else as STILL_REDRAW_MS says. */
function makeRedrawGate(every = STILL_REDRAW_MS) {
  let drawn: readonly unknown[] | null = null;
  let drawnAt = 0;
  return (playing: boolean, inputs: readonly unknown[], now: number): boolean => {
    const same = drawn !== null && drawn.length === inputs.length && inputs.every((v, i) => Object.is(v, drawn![i]));
    if (!playing && same && now - drawnAt < every) return false;
    drawn = inputs;
    drawnAt = now;
    return true;
  };
}

/** A file of the captures folder as text; null when it is missing or cannot be read. */
export async function readMediaText(name: string): Promise<string | null> {
  try {
    const bytes = await media.read(name);
    return bytes === null ? null : new TextDecoder().decode(bytes);
  } catch {
    return null;
  }
}

/**
 * Reads the recording's side file and the capture preferences' sound choice, then hands over what is
 * still to be made from them (judged on the document as it is then; none without a side file). Answers a
 * function that drops the answer when the editor has moved on.
 */
export function makeOnOpening(
  recordingId: string,
  current: () => VideoDocument,
  dispatch: (actions: Action[]) => void,
): () => void {
  let live = true;
  void Promise.all([readMediaText(`${recordingId}.telemetry.json`), loadCapturePrefs().catch(() => null)]).then(
    ([text, prefs]) => {
      if (!live) return;
      // Without a side file there is nothing to make, but the editor is still told opening is over.
      if (text === null) return dispatch([]);
      const doc = current();
      const automatic = prefs?.automaticSounds ?? doc.inputSounds;
      dispatch(openingActions(doc, readTelemetry(text), eventSwitches(doc, automatic)));
    },
  );
  return () => {
    live = false;
  };
}

/** The pointer path and clicks of a recording in its frame's pixels. */
export function pointerSources(telemetry: Telemetry, width: number, height: number) {
  const path = pointerPath(telemetry.events, (e) => framePoint(telemetry.viewports, e, width, height, false));
  const clicks = telemetryClicks(telemetry).map((e) => ({
    t: e.t,
    ...framePoint(telemetry.viewports, e, width, height, true),
  }));
  return { pointer: path.length > 0 ? new PointerTrack(path) : null, clicks };
}

/**
 * How the composition is drawn on a canvas of width × height device pixels: its scale and the offset
 * that centres it, whole pixels so the picture's edges stay sharp.
 */
export function stageFit(width: number, height: number, size: { width: number; height: number }) {
  const scale = Math.min(width / size.width, height / size.height);
  return {
    scale,
    x: Math.round((width - size.width * scale) / 2),
    y: Math.round((height - size.height * scale) / 2),
  };
}

/** A rectangle of the composition as it shows on the stage, in CSS pixels. */
export function onStage(rect: Rect, fit: ReturnType<typeof stageFit>, ratio: number): Rect {
  return {
    x: (fit.x + rect.x * fit.scale) / ratio,
    y: (fit.y + rect.y * fit.scale) / ratio,
    width: (rect.width * fit.scale) / ratio,
    height: (rect.height * fit.scale) / ratio,
  };
}

const sameRect = (a: Rect | null, b: Rect | null) =>
  a === b ||
  (a !== null &&
    b !== null &&
    Math.abs(a.x - b.x) < 0.5 &&
    Math.abs(a.y - b.y) < 0.5 &&
    Math.abs(a.width - b.width) < 0.5 &&
    Math.abs(a.height - b.height) < 0.5);

export function ComposedStage({
  doc,
  playhead,
  playing,
  captions = [],
  captionsRtl = false,
  cursorEmbedded,
  dispatch,
  endGesture,
  tool = null,
}: {
  doc: VideoDocument;
  playhead: Ms;
  playing: boolean;
  /** Where positioning a zoom's area writes it; without them the area is not offered on the stage. */
  dispatch?: (action: Action) => void;
  endGesture?: () => void;
  /**
   * The timeline's captions, drawn when the document's captions are on; each reads in its own
   * transcript's direction, and `captionsRtl` only serves captions that do not carry one.
   */
  captions?: readonly Caption[];
  captionsRtl?: boolean;
  /** The library's capture geometry: false when the picture holds no pointer, so every look may be drawn. */
  cursorEmbedded?: boolean;
  /** The mark tool held: a drag on the stage draws its mark (with `dispatch` and `endGesture`). */
  tool?: HeldTool | null;
}) {
  const anchor = useRef<HTMLSpanElement>(null);
  const canvas = useRef<HTMLCanvasElement | null>(null);
  const camera = useRef<HTMLVideoElement | null>(null);
  const cameraCopy = useRef(makeFrameCopy());
  const sources = useRef<ComposeSources>(noSources());
  sources.current.captions = captions;
  // The backdrop, logo and placed pictures, loaded again only when one of them changes.
  const pictureKey = picturesKey(doc);
  const picturesLoaded = useRef(0);
  useEffect(() => {
    let live = true;
    void loadComposePictures(state.current.doc, studioPictureLoader).then((pictures) => {
      if (!live) return;
      Object.assign(sources.current, pictures);
      picturesLoaded.current += 1;
    });
    return () => {
      live = false;
    };
  }, [pictureKey]);
  const captionsRtlRef = useRef(captionsRtl);
  captionsRtlRef.current = captionsRtl;
  sources.current.cursorEmbedded = cursorEmbedded;
  const telemetry = useRef<Telemetry | null>(null);
  const state = useRef({ doc, playhead, playing, drawing: tool !== null });
  state.current = { doc, playhead, playing, drawing: tool !== null };
  const [stageElement, setStageElement] = useState<Element | null>(null);
  // Where the screen picture shows on the stage (CSS pixels) while a zoom's area is positioned.
  const [picturePlace, setPicturePlace] = useState<Rect | null>(null);
  const placeShown = useRef<Rect | null>(null);

  // The canvas and the camera video live inside the player's stage, over its two video slots.
  useEffect(() => {
    const stage = anchor.current?.parentElement?.querySelector(".video-stage");
    if (!stage) return;
    const made = document.createElement("canvas");
    made.className = "video-compose";
    made.setAttribute("aria-hidden", "true");
    stage.appendChild(made);
    canvas.current = made;
    setStageElement(stage);
    return () => {
      made.remove();
      canvas.current = null;
      setStageElement(null);
    };
  }, []);

  const recordingId = doc.recordingId;
  useEffect(() => {
    let live = true;
    telemetry.current = null;
    void readMediaText(`${recordingId}.telemetry.json`).then((text) => {
      if (live && text !== null) telemetry.current = readTelemetry(text);
    });
    return () => {
      live = false;
    };
  }, [recordingId]);

  useEffect(() => {
    if (!doc.hasWebcam) return;
    const video = document.createElement("video");
    video.crossOrigin = "anonymous";
    video.muted = true;
    video.preload = "auto";
    video.playsInline = true;
    video.className = "video-compose-camera";
    video.setAttribute("aria-hidden", "true");
    video.addEventListener("error", () =>
      writeLog(LogLevel.Warn, `video preview: the camera track could not be read (${video.error?.code ?? "?"})`),
    );
    video.src = mediaUrl(`${recordingId}.cam.mp4`);
    // A video outside the page never hands frames to a canvas here: it sits in the stage, under the canvas.
    anchor.current?.parentElement?.querySelector(".video-stage")?.appendChild(video);
    camera.current = video;
    return () => {
      video.pause();
      video.removeAttribute("src");
      video.load();
      video.remove();
      camera.current = null;
    };
  }, [recordingId, doc.hasWebcam]);

  useEffect(() => {
    let frame = 0;
    // The pointer sources are made again when the telemetry or the frame size they were made for changes.
    let pointerFrom: { telemetry: Telemetry | null; width: number; height: number } = {
      telemetry: null,
      width: 0,
      height: 0,
    };
    let layer: Scratch | null = null;
    const redraw = makeRedrawGate();
    const draw = (now: number) => {
      frame = requestAnimationFrame(draw);
      const target = canvas.current;
      if (!target) return;
      const { doc: d, playhead: t, playing: runs, drawing } = state.current;
      const s = sources.current;
      const made = pointerFrom;
      if (made.telemetry !== telemetry.current || made.width !== d.frameWidth || made.height !== d.frameHeight) {
        pointerFrom = { telemetry: telemetry.current, width: d.frameWidth, height: d.frameHeight };
        const ready = telemetry.current !== null && d.frameWidth > 0 && d.frameHeight > 0;
        Object.assign(
          s,
          ready ? pointerSources(telemetry.current!, d.frameWidth, d.frameHeight) : { pointer: null, clicks: [] },
        );
      }
      const shown = target.parentElement?.querySelector<HTMLVideoElement>(
        "video.video-slot[style*='visibility: visible']",
      );
      s.screen = shown && shown.readyState >= 2 ? shown : null;
      const cam = camera.current;
      s.camera = null;
      if (cam !== null) {
        if (Number.isFinite(cam.duration)) s.cameraLengthMs = cam.duration * 1000;
        const at = cameraTimeAt(d, t, s.cameraLengthMs ?? Infinity);
        if (at !== null) {
          const wanted = at / 1000;
          if (runs) {
            if (cam.paused) void cam.play().catch(() => {});
            if (Math.abs(cam.currentTime - wanted) > CAMERA_DRIFT_S) cam.currentTime = wanted;
          } else {
            if (!cam.paused) cam.pause();
            // A paused video shows no frame until it is sought once.
            const unsought = cam.readyState === 1 && !cam.seeking;
            if (unsought || Math.abs(cam.currentTime - wanted) > 0.001) cam.currentTime = wanted;
          }
          if (cam.readyState >= 2) s.camera = cameraCopy.current(cam);
        } else if (!cam.paused) cam.pause();
      }
      const box = target.getBoundingClientRect();
      const ratio = window.devicePixelRatio || 1;
      const width = Math.max(1, Math.round(box.width * ratio));
      const height = Math.max(1, Math.round(box.height * ratio));
      if (target.width !== width || target.height !== height) {
        target.width = width;
        target.height = height;
      }
      const drawnFrom = [
        d,
        t,
        drawing,
        width,
        height,
        s.screen,
        s.screen?.currentTime,
        s.screen?.readyState,
        s.screen?.seeking,
        s.camera,
        cam?.currentTime,
        cam?.readyState,
        cam?.seeking,
        telemetry.current,
        s.captions,
        captionsRtlRef.current,
        s.cursorEmbedded,
        picturesLoaded.current,
      ];
      if (!redraw(runs, drawnFrom, now)) return;
      const ctx = target.getContext("2d");
      if (!ctx) return;
      const size = composeSize(d);
      const fit = stageFit(width, height, size);
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.clearRect(0, 0, width, height);
      ctx.translate(fit.x, fit.y);
      // Clips end before their end time, but a playhead standing at a clip's end (the end of the
      // timeline, the edge of a gap) shows that clip's last picture, as the player's slot does.
      const shownAt = clipAt(d.lanes, t) === null && t > 0 && clipAt(d.lanes, t - 1) !== null ? t - 1 : t;
      // One caption shows at a time, so the frame's one direction flag is that caption's own.
      s.captionsRtl = captionTranscriptRtlAt(s.captions, shownAt, captionsRtlRef.current);
      // Positioning a zoom's area and drawing a mark show the whole picture, unzoomed: the area
      // can be placed anywhere on it, and a line lands where it is drawn in the space marks are kept in.
      const positioning = d.editingZoomId !== null || drawing;
      // The picture is drawn on a layer of the frame's own size, as the export draws it, then copied
      // to its place: drawn straight onto the wider stage, a camera's shadow showed around the frame
      // and shapes crossing the frame's edge came out differently along it.
      const layerWidth = Math.max(1, Math.round(size.width * fit.scale));
      const layerHeight = Math.max(1, Math.round(size.height * fit.scale));
      if (layer === null || layer.width !== layerWidth || layer.height !== layerHeight) {
        layer = scratchCanvas(layerWidth, layerHeight);
      }
      const layerCtx: Ctx | null = layer.getContext("2d");
      if (!layerCtx) return;
      layerCtx.setTransform(1, 0, 0, 1, 0, 0);
      layerCtx.clearRect(0, 0, layerWidth, layerHeight);
      const landed = composeFrame(layerCtx, positioning ? { ...d, zoomEnabled: false } : d, shownAt, s, fit.scale);
      ctx.drawImage(layer, 0, 0);
      const place = positioning && landed !== null ? onStage(landed, fit, ratio) : null;
      if (!sameRect(place, placeShown.current)) {
        placeShown.current = place;
        setPicturePlace(place);
      }
    };
    frame = requestAnimationFrame(draw);
    return () => cancelAnimationFrame(frame);
  }, []);

  const editing = doc.editingZoomId === null ? undefined : doc.zooms.find((z) => z.id === doc.editingZoomId);
  const canEdit = picturePlace !== null && stageElement !== null && dispatch !== undefined && endGesture !== undefined;
  return (
    <>
      <span ref={anchor} hidden />
      {canEdit &&
        editing !== undefined &&
        createPortal(
          <ZoomAreaOverlay zoom={editing} place={picturePlace} dispatch={dispatch} endGesture={endGesture} />,
          stageElement,
        )}
      {canEdit &&
        editing === undefined &&
        tool !== null &&
        createPortal(
          <ToolLayer
            tool={tool}
            doc={doc}
            place={picturePlace}
            playhead={playhead}
            dispatch={dispatch}
            endGesture={endGesture}
          />,
          stageElement,
        )}
    </>
  );
}
