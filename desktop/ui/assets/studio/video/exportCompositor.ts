// The export draws each output frame with the same compositor the stage shows, so what is exported is
// what was seen. The renderer hands in the decoded recording frame; the layers come from the document,
// and the pointer and its clicks from the recording's side file, read once as the stage reads it.
import type { Picture } from "../../picture/backdrop";
import type { ExportCompositor } from "../export/render";
import { captionTranscriptRtlAt, type Caption } from "./captions";
import { composeFrame, composeSize, noSources, type ComposeSources } from "./compose";
import type { VideoDocument } from "../../model/document";
import { cameraTimeAt } from "../../model/stageLayout";
import { readTelemetry } from "../../model/telemetry";
import { pointerSources, readMediaText } from "./Stage";
import { loadComposePictures, studioPictureLoader, type ComposePictures } from "./pictures";

/** What the stage knows of the pointer besides the document. */
export interface PointerFrom {
  /** The library's capture geometry: false when the picture holds no pointer, so every look may be drawn. */
  cursorEmbedded?: boolean;
  /** The recording's side file as text, null without one (by default read from the captures folder). */
  telemetryText?: () => Promise<string | null>;
  /** The backdrop, logo and placed pictures (by default loaded as the stage loads them). */
  pictures?: () => Promise<ComposePictures>;
}

// The renderer's frames are decoded video frames or canvases; the compositor reads their size from the
// picture itself (`pictureSize`), so neither needs the plain width and height of an image.
export function documentCompositor(
  doc: VideoDocument,
  captions: readonly Caption[] = [],
  captionsRtl = false,
  pointerFrom: PointerFrom = {},
): ExportCompositor {
  type Pointer = Pick<ComposeSources, "pointer" | "clicks">;
  const none: Pointer = { pointer: null, clicks: [] };
  let pointer: Promise<Pointer> | null = null;
  let pictures: Promise<ComposePictures> | null = null;
  const readPictures = pointerFrom.pictures ?? (() => loadComposePictures(doc, studioPictureLoader));
  const readPointer = () =>
    (pointerFrom.telemetryText ?? (() => readMediaText(`${doc.recordingId}.telemetry.json`)))()
      .then((text) =>
        text === null || doc.frameWidth <= 0 || doc.frameHeight <= 0
          ? none
          : pointerSources(readTelemetry(text), doc.frameWidth, doc.frameHeight),
      )
      .catch(() => none);
  return {
    size: () => composeSize(doc),
    cameraTimeMs: (t, cameraLengthMs) => cameraTimeAt(doc, t, cameraLengthMs),
    draw: async (context, frame) => {
      const { pointer: track, clicks } = await (pointer ??= readPointer());
      const drawn = await (pictures ??= readPictures());
      void composeFrame(
        context,
        doc,
        frame.projectMs,
        {
          ...noSources(),
          ...drawn,
          pointer: track,
          clicks,
          cursorEmbedded: pointerFrom.cursorEmbedded,
          captions,
          // Each frame's caption reads in its own transcript's direction, as on the stage.
          captionsRtl: captionTranscriptRtlAt(captions, frame.projectMs, captionsRtl),
          screen: frame.screen as Picture | null,
          camera: frame.camera as Picture | null,
          cameraLengthMs: frame.cameraLengthMs,
        },
        frame.scale,
      );
    },
  };
}
