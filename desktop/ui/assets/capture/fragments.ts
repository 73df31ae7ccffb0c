// Counting the complete fragments of a fragmented MP4 as its bytes are written, so that a track whose
// later writes failed is still kept when what reached the disk plays: a fragment is complete once the
// whole `mdat` after a `moof` is written.

export interface FragmentCount {
  /** Bytes seen so far. */
  offset: number;
  /** Where the next top-level box starts. */
  nextBox: number;
  /** The header bytes of a box not yet whole (at most 16). */
  header: number[];
  inFragment: boolean;
  /** The end of the `mdat` being written, when it closes a fragment. */
  mdatEnd: number | null;
  complete: number;
}

export const NO_FRAGMENTS: FragmentCount = {
  offset: 0,
  nextBox: 0,
  header: [],
  inFragment: false,
  mdatEnd: null,
  complete: 0,
};

function boxType(header: readonly number[]): string {
  return String.fromCharCode(header[4], header[5], header[6], header[7]);
}

/** The count after `bytes` were appended to the file. Never throws; an unreadable box stops counting. */
export function countFragments(state: FragmentCount, bytes: Uint8Array): FragmentCount {
  const next: FragmentCount = { ...state, header: [...state.header] };
  let at = 0;
  while (at < bytes.length) {
    const position = next.offset + at;
    if (next.mdatEnd !== null && position >= next.mdatEnd) {
      next.complete += 1;
      next.mdatEnd = null;
      next.inFragment = false;
    }
    if (position < next.nextBox) {
      at = Math.min(bytes.length, next.nextBox - next.offset);
      continue;
    }
    next.header.push(bytes[at]);
    at += 1;
    if (next.header.length < 8) continue;
    const size32 = ((next.header[0] << 24) >>> 0) + (next.header[1] << 16) + (next.header[2] << 8) + next.header[3];
    if (size32 === 1 && next.header.length < 16) continue;
    let size = size32;
    if (size32 === 1) {
      size = 0;
      for (let i = 8; i < 16; i += 1) size = size * 256 + next.header[i];
    }
    const start = next.nextBox;
    const type = boxType(next.header);
    if (size < next.header.length) {
      // A box running to the end of the file (0) or a broken size: nothing after it can be read.
      next.nextBox = Number.POSITIVE_INFINITY;
      next.header = [];
      break;
    }
    next.nextBox = start + size;
    next.header = [];
    if (type === "moof") next.inFragment = true;
    else if (type === "mdat" && next.inFragment) next.mdatEnd = start + size;
  }
  next.offset += bytes.length;
  if (next.mdatEnd !== null && next.offset >= next.mdatEnd) {
    next.complete += 1;
    next.mdatEnd = null;
    next.inFragment = false;
  }
  return next;
}
