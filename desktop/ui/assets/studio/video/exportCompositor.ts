// The export draws each output frame with the same compositor the stage shows, so what is exported is
// what was seen. The renderer hands in the decoded recording frame; the layers come from the document.
import type { Picture } from "../../picture/backdrop";
import type { ExportCompositor } from "../export/render";
import { captionTranscriptRtlAt, type Caption } from "./captions";
import { composeFrame, composeSize, noSources } from "./compose";
import type { VideoDocument } from "../../model/document";
import { cameraTimeAt } from "../../model/stageLayout";

// The renderer's frames are decoded video frames or canvases; the compositor reads their size from the
// picture itself (`pictureSize`), so neither needs the plain width and height of an image.
export function documentCompositor(
  doc: VideoDocument,
  captions: readonly Caption[] = [],
  captionsRtl = false,
): ExportCompositor {
  return {
    size: () => composeSize(doc),
    cameraTimeMs: (t, cameraLengthMs) => cameraTimeAt(doc, t, cameraLengthMs),
    draw: (context, frame) =>
      void composeFrame(
        context,
        doc,
        frame.projectMs,
        {
          ...noSources(),
          captions,
          // Each frame's caption reads in its own transcript's direction, as on the stage.
          captionsRtl: captionTranscriptRtlAt(captions, frame.projectMs, captionsRtl),
          screen: frame.screen as Picture | null,
          camera: frame.camera as Picture | null,
          cameraLengthMs: frame.cameraLengthMs,
        },
        frame.scale,
      ),
  };
}
