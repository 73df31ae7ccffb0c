// What the capture and recording tools need from outside the core's commands: the clock, waiting, and
// decoding and drawing pictures. Tests pass their own.
import { pictureThumbnail } from "../library/thumbnails";
import { loadPicture, previewJpeg, type Picture } from "./preview";
import { pageLoader, renderStyledWith, type RenderStyled } from "./styled";

export interface AgentIo {
  now: () => number;
  sleep: (ms: number) => Promise<void>;
  /** The library's thumbnail of a new screenshot. */
  thumbnail: (url: string) => Promise<string | null>;
  loadPicture: (url: string) => Promise<Picture>;
  previewJpeg: (picture: Picture) => Promise<Uint8Array>;
  /** The styled copy of a screenshot, drawn by the picture renderer. */
  renderStyled: RenderStyled;
}

export const defaultIo = (): AgentIo => ({
  now: () => Date.now(),
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  thumbnail: pictureThumbnail,
  loadPicture,
  previewJpeg,
  renderStyled: renderStyledWith(pageLoader(loadPicture)),
});
