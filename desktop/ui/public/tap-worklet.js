// The microphone's samples on their way to the camera track's sound encoder: each block of 128 frames
// is posted to the page as copies of its channels. Served from the page's own origin, since the
// pages' script policy admits worklet modules from there and nowhere else.
registerProcessor(
  "vx-tap",
  class extends AudioWorkletProcessor {
    process(inputs) {
      const input = inputs[0];
      if (input && input.length) this.port.postMessage(input.map((channel) => channel.slice()));
      return true;
    }
  },
);
