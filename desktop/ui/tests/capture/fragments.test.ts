import { describe, expect, it } from "vitest";

import { NO_FRAGMENTS, countFragments } from "../../assets/capture/fragments";

function box(type: string, payload: number): Uint8Array {
  const bytes = new Uint8Array(8 + payload);
  new DataView(bytes.buffer).setUint32(0, 8 + payload);
  for (let i = 0; i < 4; i += 1) bytes[4 + i] = type.charCodeAt(i);
  return bytes;
}

function join(...parts: Uint8Array[]): Uint8Array {
  const all = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    all.set(p, at);
    at += p.length;
  }
  return all;
}

/** The count after writing `file` in pieces of `piece` bytes. */
function counted(file: Uint8Array, piece: number): number {
  let state = NO_FRAGMENTS;
  for (let at = 0; at < file.length; at += piece) state = countFragments(state, file.subarray(at, at + piece));
  return state.complete;
}

describe("complete fragments of a written track", () => {
  const head = join(box("ftyp", 16), box("moov", 200));
  const fragment = join(box("moof", 90), box("mdat", 5000));
  it.each([
    ["only the header", head, 0],
    ["one fragment", join(head, fragment), 1],
    ["a fragment cut inside its mdat", join(head, fragment.subarray(0, 3000)), 0],
    ["two fragments and a cut third", join(head, fragment, fragment, fragment.subarray(0, 120)), 2],
    ["an mdat without a moof", join(head, box("mdat", 100)), 0],
    ["the closing index after the last fragment", join(head, fragment, box("mfra", 40)), 1],
  ])("%s", (_name, file, complete) => {
    for (const piece of [1, 7, 4096, file.length]) expect(counted(file, piece)).toBe(complete);
  });

  it("reads a 64-bit box size", () => {
    const large = new Uint8Array(16 + 10);
    const view = new DataView(large.buffer);
    view.setUint32(0, 1);
    large.set([0x6d, 0x64, 0x61, 0x74], 4);
    view.setUint32(12, 26);
    expect(counted(join(box("moof", 8), large), 3)).toBe(1);
  });
});
