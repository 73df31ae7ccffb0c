// Black bars around a recording's picture ("Trim the black edges"): found on small copies of a few
// frames, combined, and scaled back to the recording's own pixels. Finding them is pure; measuring
// takes its frames through a small grabber so the element work stays in the editor's shell.
import { NO_BARS, type Bars } from "../../model/document";

/** The width frames are drawn at before they are looked at. */
export const MEASURE_WIDTH = 320;
/** Every so many pixels of a row or column are looked at. */
export const BAR_SAMPLE_STEP = 4;
/** A channel at or under this is dark enough to be black. */
export const BAR_BLACK_LEVEL = 8;
/** A row or column is black when at least this share of its samples is. */
export const BAR_BLACK_SHARE = 0.99;
/** How often the first frame is looked for, and for how long. */
export const FIRST_FRAME_POLL_MS = 200;
export const FIRST_FRAME_LIMIT_MS = 10_000;
/** How long a sample seek may take before the frame there is read all the same. */
export const SAMPLE_SEEK_LIMIT_MS = 1500;
/** Where in the recording the later samples are taken, as shares of its length. */
export const SAMPLE_POINTS = [0.4, 0.75] as const;

export interface Pixels {
  /** RGBA, four bytes a pixel, rows top to bottom. */
  data: ArrayLike<number>;
  width: number;
  height: number;
}

const isBlack = (data: ArrayLike<number>, at: number) =>
  data[at] <= BAR_BLACK_LEVEL && data[at + 1] <= BAR_BLACK_LEVEL && data[at + 2] <= BAR_BLACK_LEVEL;

function rowBlack(frame: Pixels, y: number): boolean {
  let samples = 0;
  let black = 0;
  for (let x = 0; x < frame.width; x += BAR_SAMPLE_STEP) {
    samples++;
    if (isBlack(frame.data, (y * frame.width + x) * 4)) black++;
  }
  return samples > 0 && black >= samples * BAR_BLACK_SHARE;
}

function columnBlack(frame: Pixels, x: number): boolean {
  let samples = 0;
  let black = 0;
  for (let y = 0; y < frame.height; y += BAR_SAMPLE_STEP) {
    samples++;
    if (isBlack(frame.data, (y * frame.width + x) * 4)) black++;
  }
  return samples > 0 && black >= samples * BAR_BLACK_SHARE;
}

/**
 * The black bars of one frame, in its pixels. A wholly black frame has none (a dark first frame is no
 * evidence of bars); the bottom and right bars always leave at least one row or column of picture.
 */
export function findBars(frame: Pixels): Bars {
  const { width, height } = frame;
  if (!(width > 0 && height > 0) || frame.data.length < width * height * 4) return { ...NO_BARS };
  let top = 0;
  while (top < height && rowBlack(frame, top)) top++;
  if (top === height) return { ...NO_BARS };
  let bottom = 0;
  while (bottom < height - top - 1 && rowBlack(frame, height - 1 - bottom)) bottom++;
  let left = 0;
  while (left < width && columnBlack(frame, left)) left++;
  if (left === width) return { ...NO_BARS };
  let right = 0;
  while (right < width - left - 1 && columnBlack(frame, width - 1 - right)) right++;
  return { top, right, bottom, left };
}

/** Several frames' bars together: the smallest of each side (a bar must be there in every sample). */
export function combineBars(samples: readonly Bars[]): Bars {
  if (samples.length === 0) return { ...NO_BARS };
  const least = (side: keyof Bars) => Math.min(...samples.map((bars) => bars[side]));
  return { top: least("top"), right: least("right"), bottom: least("bottom"), left: least("left") };
}

/** The size a frame is drawn at to be measured: 320 wide, its height in proportion (at least 1). */
export function measureSize(frameWidth: number, frameHeight: number): { width: number; height: number } {
  if (!(frameWidth > 0 && frameHeight > 0)) return { width: 0, height: 0 };
  return { width: MEASURE_WIDTH, height: Math.max(1, Math.round((MEASURE_WIDTH * frameHeight) / frameWidth)) };
}

/** Bars measured on a drawn copy, in the recording's own pixels. */
export function scaleBars(
  bars: Bars,
  drawn: { width: number; height: number },
  frame: { width: number; height: number },
): Bars {
  if (!(drawn.width > 0 && drawn.height > 0 && frame.width > 0 && frame.height > 0)) return { ...NO_BARS };
  const sx = frame.width / drawn.width;
  const sy = frame.height / drawn.height;
  return {
    top: Math.round(bars.top * sy),
    right: Math.round(bars.right * sx),
    bottom: Math.round(bars.bottom * sy),
    left: Math.round(bars.left * sx),
  };
}

/** What measuring needs of the recording's element. */
export interface FrameGrabber {
  /** Whether a frame can be drawn now. */
  ready(): boolean;
  /** The recording's length in seconds (not finite while unknown). */
  durationS(): number;
  /** The frame size of the recording. */
  frameSize(): { width: number; height: number };
  /** Goes to a time; resolves at its "seeked" or after `limitMs`, whichever comes first. */
  seek(seconds: number, limitMs: number): Promise<void>;
  /** The frame shown now, drawn at that size; null when it cannot be read. */
  read(size: { width: number; height: number }): Pixels | null;
}

/**
 * Measures the recording's bars: waits for the first frame (every 200 ms, up to 10 s), reads it, then
 * the frames at 40 % and 75 % of the length; answers the smallest bar of each side in the recording's
 * pixels, or null when no frame could be read (nothing is measured then, and the next opening tries
 * again).
 */
export async function measureLetterbox(
  grabber: FrameGrabber,
  wait: (ms: number) => Promise<void>,
  alive: () => boolean = () => true,
): Promise<Bars | null> {
  for (let waited = 0; !grabber.ready(); waited += FIRST_FRAME_POLL_MS) {
    if (waited >= FIRST_FRAME_LIMIT_MS || !alive()) return null;
    await wait(FIRST_FRAME_POLL_MS);
  }
  const frame = grabber.frameSize();
  const size = measureSize(frame.width, frame.height);
  if (size.width === 0) return null;
  const first = grabber.read(size);
  if (first === null) return null;
  const samples = [findBars(first)];
  const duration = grabber.durationS();
  if (Number.isFinite(duration) && duration > 0) {
    for (const share of SAMPLE_POINTS) {
      if (!alive()) return null;
      await grabber.seek(duration * share, SAMPLE_SEEK_LIMIT_MS);
      const pixels = grabber.read(size);
      if (pixels !== null) samples.push(findBars(pixels));
    }
  }
  return scaleBars(combineBars(samples), size, frame);
}

/** Whether the bars are cut away by default: not for imported videos and camera-only captures. */
export const letterboxDefaultEnabled = (source: string | undefined) => source !== "import" && source !== "camera";
