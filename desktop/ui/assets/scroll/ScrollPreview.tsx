// The live preview of a scrolling capture: the picture so far, drawn from the rows `scroll_preview`
// hands over, refreshed as progress comes in; closes when the capture ends.
import { useEffect, useRef, useState } from "preact/hooks";

import { scrollCapture, windows } from "../runtime/os";
import { grouped, isFull, readProgress, type ScrollProgress } from "./progress";
import { applyPreviewAnswer, emptyBuffer, previewPlace, readPreviewAnswer, refreshPacer } from "./previewBuffer";

export function ScrollPreview() {
  const buffer = useRef(emptyBuffer());
  const canvas = useRef<HTMLCanvasElement>(null);
  const status = useRef<HTMLDivElement>(null);
  const [progress, setProgress] = useState<ScrollProgress | null>(null);
  const [drawn, setDrawn] = useState(0);
  const [windowHeight, setWindowHeight] = useState(window.innerHeight);

  useEffect(() => {
    const pacer = refreshPacer(async () => {
      const answer = readPreviewAnswer(await scrollCapture.preview(buffer.current.held));
      if (!answer) return;
      applyPreviewAnswer(buffer.current, answer);
      setDrawn((n) => n + 1);
    });
    const offProgress = scrollCapture.onProgress((payload) => {
      const p = readProgress(payload);
      if (!p) return;
      setProgress(p);
      if (p.error === null) pacer.request();
    });
    const offEnded = scrollCapture.onEnded(() => void windows.closeSelf().catch(() => undefined));
    const onResize = () => setWindowHeight(window.innerHeight);
    window.addEventListener("resize", onResize);
    return () => {
      pacer.stop();
      void offProgress.then((off) => off());
      void offEnded.then((off) => off());
      window.removeEventListener("resize", onResize);
    };
  }, []);

  const b = buffer.current;
  const canvasHeight = b.held + b.tailRows;
  useEffect(() => {
    const element = canvas.current;
    if (!element || b.width === 0 || canvasHeight === 0) return;
    element.width = b.width;
    element.height = canvasHeight;
    const context = element.getContext("2d");
    if (!context) return;
    const image = context.createImageData(b.width, canvasHeight);
    image.data.set(b.rows.subarray(0, b.held * b.width * 4));
    image.data.set(b.tail.subarray(0, b.tailRows * b.width * 4), b.held * b.width * 4);
    context.putImageData(image, 0, 0);
  }, [drawn]);

  const full = isFull(progress);
  const near = !full && progress !== null && progress.height >= progress.limit * 0.8;
  const statusHeight = full || near ? (status.current?.offsetHeight ?? 36) : 0;
  const place = previewPlace(b.pictureWidth, b.pictureHeight, windowHeight, statusHeight);
  return (
    <div class="scroll-preview select-none">
      {(full || near) && progress && (
        <div class={full ? "scroll-limit full" : "scroll-limit"} ref={status} role="status">
          <strong>{full ? "Longest picture reached" : "Nearly as long as a picture can be"}</strong>
          <span>
            {full
              ? "Nothing more is added. Press Done to keep it."
              : `${grouped(progress.limit - progress.height)} px left`}
          </span>
        </div>
      )}
      <div class="scroll-preview-box" style={{ height: `${place.box}px` }}>
        {b.width > 0 && (
          <canvas
            ref={canvas}
            aria-label="The picture so far"
            style={{ width: `${place.width}px`, height: `${place.height}px` }}
          />
        )}
      </div>
      <div class="scroll-size">
        {b.width > 0 ? `${grouped(b.pictureWidth)} × ${grouped(b.pictureHeight)} px` : "Waiting for the page…"}
      </div>
    </div>
  );
}
