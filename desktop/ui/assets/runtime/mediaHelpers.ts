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
