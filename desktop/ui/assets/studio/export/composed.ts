// The program's compose session as the export's media reaches it: only beside the program's own
// encoder (then for MP4, WebM and GIF alike), and only for files in the captures folder, named there as
// the session opens them.
import { mediaNameOf } from "../../runtime/mediaDirectory";
import { compose } from "../../runtime/os";
import type { ComposeSessions, ExportMedia } from "./render";

export const programCompose: ComposeSessions = {
  open: (sessionId, config, sources, encoder, file) => compose.open(sessionId, config, sources, encoder, file),
  sound: (sessionId, seq, channels, firstSample, samples) =>
    compose.sound(sessionId, channels, firstSample, samples, seq),
  picture: (sessionId, seq, pictureId, width, height, pixels) =>
    compose.picture(sessionId, pictureId, width, height, pixels, seq),
  frames: (sessionId, seq, frames) => compose.frames(sessionId, frames, seq),
  flush: (sessionId, seq) => compose.flush(sessionId, seq),
  close: (sessionId) => compose.close(sessionId),
  nameOf: mediaNameOf,
};

/** The media with the compose session where the program encodes. */
export const withCompose = (media: ExportMedia, sessions: ComposeSessions = programCompose): ExportMedia => ({
  ...media,
  compose: media.native !== null ? sessions : null,
});
