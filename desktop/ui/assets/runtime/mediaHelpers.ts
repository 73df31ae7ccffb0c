// Helpers around WebCodecs objects that work around the web view's faults.

/** The part of `AudioData` these helpers use. */
export interface AudioDataLike {
  allocationSize(options: AudioDataCopyToOptions): number;
  copyTo(destination: AllowSharedBufferSource, options: AudioDataCopyToOptions): void;
}

/**
 * Copies audio samples into `destination`. WebKit's `AudioData.copyTo` crashes the web process when
 * the destination view starts at a non-zero byte offset, so the samples always land in a fresh buffer
 * first and are then copied into place.
 */
export function copyAudioData(
  audio: AudioDataLike,
  destination: ArrayBuffer | ArrayBufferView,
  options: AudioDataCopyToOptions,
): void {
  const size = audio.allocationSize(options);
  const fresh = new ArrayBuffer(size);
  audio.copyTo(fresh, options);
  const target =
    destination instanceof ArrayBuffer
      ? new Uint8Array(destination)
      : new Uint8Array(destination.buffer, destination.byteOffset, destination.byteLength);
  if (target.byteLength < size) throw new RangeError("destination is too small for the audio data");
  target.set(new Uint8Array(fresh));
}

/** The samples of one plane as a new Float32Array. */
export function audioPlane(audio: AudioDataLike & { numberOfFrames: number }, planeIndex: number): Float32Array {
  const options: AudioDataCopyToOptions = { planeIndex, format: "f32-planar" };
  const fresh = new ArrayBuffer(audio.allocationSize(options));
  audio.copyTo(fresh, options);
  return new Float32Array(fresh);
}

type CopyTo = (this: AudioData, destination: AllowSharedBufferSource, options: AudioDataCopyToOptions) => void;

const FLOAT_THROUGH_INT: Partial<Record<AudioSampleFormat, AudioSampleFormat>> = {
  f32: "s32",
  "f32-planar": "s32-planar",
};

/**
 * A `copyTo` for `AudioData` that never asks the web view for 32-bit float samples. This WebKit
 * corrupts its heap (and the web process aborts a moment later) on every copy whose destination format
 * is `f32` or `f32-planar`, the decoders' own format; copies that convert to integers work. So a float
 * copy reads 32-bit integers of the same layout into a fresh buffer and scales them to floats, which
 * keeps 24 bits of each sample: all a float holds.
 */
export function floatSafeCopyTo(native: CopyTo): CopyTo {
  return function copyTo(this: AudioData, destination, options) {
    const wanted = options.format ?? this.format ?? undefined;
    const through = wanted === undefined ? undefined : FLOAT_THROUGH_INT[wanted];
    if (through === undefined || this.format === through) {
      native.call(this, destination, options);
      return;
    }
    const intOptions: AudioDataCopyToOptions = { ...options, format: through };
    const size = this.allocationSize(intOptions);
    // SharedArrayBuffer is not defined in pages without cross-origin isolation.
    const target = ArrayBuffer.isView(destination)
      ? new Uint8Array(destination.buffer, destination.byteOffset, destination.byteLength)
      : new Uint8Array(destination);
    if (target.byteLength < size) throw new RangeError("destination is too small for the audio data");
    const fresh = new ArrayBuffer(size);
    native.call(this, fresh, intOptions);
    const ints = new Int32Array(fresh);
    const floats = new Float32Array(ints.length);
    for (let i = 0; i < ints.length; i++) floats[i] = ints[i] / 2147483648;
    target.set(new Uint8Array(floats.buffer));
  };
}

const SHIMMED = Symbol.for("vestrolux.audioCopyShim");

/** Puts `floatSafeCopyTo` in place of `AudioData.prototype.copyTo`, once; mediabunny copies through it too. */
export function installAudioCopyShim(): void {
  if (typeof AudioData === "undefined") return;
  const prototype = AudioData.prototype as AudioData & { [SHIMMED]?: true };
  if (prototype[SHIMMED]) return;
  const native = Object.getOwnPropertyDescriptor(prototype, "copyTo")?.value as CopyTo | undefined;
  if (native === undefined) return;
  Object.defineProperty(prototype, "copyTo", {
    value: floatSafeCopyTo(native),
    writable: true,
    configurable: true,
  });
  Object.defineProperty(prototype, SHIMMED, { value: true });
}
