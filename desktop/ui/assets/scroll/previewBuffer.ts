// The preview's copy of the picture: the rows `scroll_preview` hands over, checked and put in place,
// and the pacing of the requests.

export interface PreviewAnswer {
  width: number;
  first: number;
  written: number;
  tail: number;
  pictureHeight: number;
  pictureWidth: number;
  rows: Uint8Array;
  tailRows: Uint8Array;
}

export const HEADER_BYTES = 24;

/** The answer's parts, or null when it does not add up. */
export function readPreviewAnswer(bytes: ArrayBuffer | Uint8Array): PreviewAnswer | null {
  const data = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  if (data.byteLength < HEADER_BYTES) return null;
  const view = new DataView(data.buffer, data.byteOffset, data.byteLength);
  const [width, first, written, tail, pictureHeight, pictureWidth] = [0, 1, 2, 3, 4, 5].map((i) =>
    view.getUint32(i * 4, true),
  );
  if (width === 0 || first > written) return null;
  const rowBytes = width * 4;
  const rowsBytes = (written - first) * rowBytes;
  if (data.byteLength !== HEADER_BYTES + rowsBytes + tail * rowBytes) return null;
  return {
    width,
    first,
    written,
    tail,
    pictureHeight,
    pictureWidth,
    rows: data.subarray(HEADER_BYTES, HEADER_BYTES + rowsBytes),
    tailRows: data.subarray(HEADER_BYTES + rowsBytes),
  };
}

export interface PreviewBuffer {
  width: number;
  held: number;
  rows: Uint8Array;
  tail: Uint8Array;
  tailRows: number;
  pictureWidth: number;
  pictureHeight: number;
}

export const emptyBuffer = (): PreviewBuffer => ({
  width: 0,
  held: 0,
  rows: new Uint8Array(0),
  tail: new Uint8Array(0),
  tailRows: 0,
  pictureWidth: 0,
  pictureHeight: 0,
});

/** Puts an answer in place; a new width starts the buffer over. Mutates and returns `buffer`. */
export function applyPreviewAnswer(buffer: PreviewBuffer, answer: PreviewAnswer): PreviewBuffer {
  if (answer.width !== buffer.width) {
    buffer.width = answer.width;
    buffer.held = 0;
    buffer.rows = new Uint8Array(0);
  }
  const rowBytes = answer.width * 4;
  const at = Math.min(answer.first, buffer.held) * rowBytes;
  const needed = at + answer.rows.byteLength;
  if (needed > buffer.rows.byteLength) {
    const grown = new Uint8Array(Math.max(needed, buffer.rows.byteLength * 2));
    grown.set(buffer.rows.subarray(0, Math.min(buffer.rows.byteLength, buffer.held * rowBytes)));
    buffer.rows = grown;
  }
  buffer.rows.set(answer.rows, at);
  buffer.held = answer.written;
  buffer.tail = answer.tailRows.slice();
  buffer.tailRows = answer.tail;
  buffer.pictureWidth = answer.pictureWidth;
  buffer.pictureHeight = answer.pictureHeight;
  return buffer;
}

export const REFRESH_GAP_MS = 300;

/**
 * Runs `refresh` one at a time and at most once every `gapMs` counted from the end of the previous
 * one; a request while one runs (or waits) is served right after.
 */
export function refreshPacer(refresh: () => Promise<void>, gapMs = REFRESH_GAP_MS, now = () => Date.now()) {
  let running = false;
  let wanted = false;
  let lastEnd = Number.NEGATIVE_INFINITY;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let stopped = false;

  const run = async () => {
    timer = null;
    if (stopped) return;
    running = true;
    wanted = false;
    try {
      await refresh();
    } catch {
      // a failed refresh is dropped; the next progress asks again
    } finally {
      running = false;
      lastEnd = now();
    }
    if (wanted) schedule();
  };

  const schedule = () => {
    if (timer !== null || running || stopped) return;
    const wait = lastEnd + gapMs - now();
    if (wait <= 0) void run();
    else timer = setTimeout(() => void run(), wait);
  };

  return {
    request() {
      wanted = true;
      schedule();
    },
    stop() {
      stopped = true;
      if (timer !== null) clearTimeout(timer);
      timer = null;
    },
  };
}

export interface PreviewPlace {
  /** The box's height; the box is always 150 wide. */
  box: number;
  /** The picture's drawn size inside it. */
  width: number;
  height: number;
}

/**
 * Where the picture goes: a column 150 wide, with the picture as tall as its own shape asks within the
 * window, or narrower when even the window's height is too little. The shape comes from the picture's
 * size in pixels, never from the preview rows: those sample the picture at a coarser step down than
 * across, so a long capture still fits in a few thousand rows.
 */
export function previewPlace(
  pictureWidth: number,
  pictureHeight: number,
  windowHeight: number,
  statusHeight: number,
): PreviewPlace {
  const room = Math.max(0, windowHeight - 12 - (statusHeight > 0 ? statusHeight + 6 : 0) - 14 - 6);
  if (pictureWidth <= 0 || pictureHeight <= 0) return { box: 40, width: 0, height: 0 };
  const natural = (150 * pictureHeight) / pictureWidth;
  const height = Math.min(natural, room);
  const width = natural > room ? (room * pictureWidth) / pictureHeight : 150;
  return { box: Math.max(40, height), width, height };
}
