// The level of a web-view microphone, for a window whose sound is the page's own (the camera-only
// window): the stream's samples through an analyser, read as the native meter reads its device.
import { useEffect, useState } from "preact/hooks";

import { METER_POLL_MS, METER_START, meterStep, type MeterState } from "./homeNotices";

/** About the native meter's 50 ms window at 48 kHz. */
export const METER_WINDOW = 2048;

/** The root mean square of a block of samples, 0..1: what the native meter calls a level. */
export function blockLevel(samples: ArrayLike<number>): number {
  if (samples.length === 0) return 0;
  let sum = 0;
  for (let i = 0; i < samples.length; i++) sum += samples[i] * samples[i];
  return Math.min(1, Math.sqrt(sum / samples.length));
}

/** Meters the stream's first sound track while `on`; null while there is none to meter. */
export function useStreamMeter(stream: MediaStream | null, on: boolean): MeterState | null {
  const [state, setState] = useState<MeterState | null>(null);
  useEffect(() => {
    const track = on ? stream?.getAudioTracks()[0] : undefined;
    if (!track || typeof AudioContext === "undefined") return;
    const context = new AudioContext();
    const analyser = context.createAnalyser();
    analyser.fftSize = METER_WINDOW;
    context.createMediaStreamSource(new MediaStream([track])).connect(analyser);
    const samples = new Float32Array(analyser.fftSize);
    let current = METER_START(performance.now());
    const timer = setInterval(() => {
      analyser.getFloatTimeDomainData(samples);
      current = meterStep(current, blockLevel(samples), performance.now());
      setState(current);
    }, METER_POLL_MS);
    return () => {
      clearInterval(timer);
      setState(null);
      void context.close().catch(() => undefined);
    };
  }, [stream, on]);
  return state;
}
