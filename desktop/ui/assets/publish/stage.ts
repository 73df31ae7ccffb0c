// From a pressed Publish to a started job: the thumbnail is staged first, then the video is rendered
// and staged with the publishing engine in 8 MiB pieces as the muxer hands its bytes over, and only a
// complete file starts a job. A render or staging that fails drops the staged order, so nothing
// half-made is left behind. The page never holds more than one piece of the video.
import { formatSize } from "./time";

export const PIECE_BYTES = 8_388_608;
export const PHOTO_LIMIT = 30_000_000;
export const PHOTO_TRIES = 3;
export const PHOTO_JPEG_QUALITY = 0.92;

export type StageMode = "create" | "append" | "commit";

/** The publishing engine's side, as the bridge offers it. */
export interface PublishCore {
  stage(id: string, ext: string, mode: StageMode, body: Uint8Array | Blob): Promise<unknown>;
  stageThumbnail(id: string, ext: string, body: Uint8Array | Blob): Promise<unknown>;
  start(job: unknown): Promise<unknown>;
  discard(id: string): Promise<unknown>;
  rendering(active: boolean): Promise<unknown>;
}

export type OrderThumbnail =
  { kind: "youtube" } | { kind: "frame"; atMs: number } | { kind: "file"; bytes: Uint8Array; ext: "png" | "jpg" };

export interface PublishOrder {
  id: string;
  target: string;
  accountId: string;
  title: string;
  request: string;
  requestedPrivacy: string;
  thumbnail: OrderThumbnail;
  playlistId: string | null;
  source: string | null;
  accountName: string;
}

/** Where the render hands the video's bytes, in whatever sizes the muxer writes them. */
export interface VideoWriter {
  write(bytes: Uint8Array): Promise<void>;
}

export interface RenderSteps {
  /** The chosen frame as a JPEG no larger than 1280×720. */
  frameJpeg(atMs: number): Promise<Uint8Array | Blob>;
  /** Renders the video into the writer; resolves when the last byte has been written. */
  render(writer: VideoWriter): Promise<void>;
}

const EMPTY = new Uint8Array(0);

/** Appends of exactly PIECE_BYTES each (the last one shorter), whatever sizes are written. */
export function pieceWriter(append: (piece: Uint8Array) => Promise<unknown>) {
  let piece = new Uint8Array(PIECE_BYTES);
  let filled = 0;
  return {
    write: async (bytes: Uint8Array) => {
      for (let at = 0; at < bytes.byteLength;) {
        const take = Math.min(PIECE_BYTES - filled, bytes.byteLength - at);
        piece.set(bytes.subarray(at, at + take), filled);
        filled += take;
        at += take;
        if (filled === PIECE_BYTES) {
          await append(piece);
          piece = new Uint8Array(PIECE_BYTES);
          filled = 0;
        }
      }
    },
    /** Sends what is left of the last piece. */
    flush: async () => {
      if (filled > 0) await append(piece.slice(0, filled));
      filled = 0;
    },
  };
}

export function startArgs(order: PublishOrder, ext: string, thumbExt: string | null) {
  return {
    id: order.id,
    target: order.target,
    accountId: order.accountId,
    title: order.title,
    request: order.request,
    ext,
    requestedPrivacy: order.requestedPrivacy,
    thumbExt,
    playlistId: order.playlistId,
    source: order.source,
    accountName: order.accountName,
  };
}

/** Renders, stages and starts one video order; a failure on the way discards the order and is thrown on. */
export async function publishVideo(core: PublishCore, order: PublishOrder, ext: string, steps: RenderSteps) {
  let thumbExt: string | null = null;
  await core.rendering(true);
  try {
    if (order.thumbnail.kind === "frame") {
      await core.stageThumbnail(order.id, "jpg", await steps.frameJpeg(order.thumbnail.atMs));
      thumbExt = "jpg";
    } else if (order.thumbnail.kind === "file") {
      await core.stageThumbnail(order.id, order.thumbnail.ext, order.thumbnail.bytes);
      thumbExt = order.thumbnail.ext;
    }
    await core.stage(order.id, ext, "create", EMPTY);
    const pieces = pieceWriter((piece) => core.stage(order.id, ext, "append", piece));
    await steps.render(pieces);
    await pieces.flush();
    await core.stage(order.id, ext, "commit", EMPTY);
    return await core.start(startArgs(order, ext, thumbExt));
  } catch (error) {
    await core.discard(order.id).catch(() => undefined);
    throw error;
  } finally {
    await core.rendering(false).catch(() => undefined);
  }
}

export class PhotoTooLarge extends Error {
  constructor(readonly bytes: number) {
    super(
      `This picture is ${formatSize(bytes)} even as a JPEG. Facebook takes photos up to ${formatSize(PHOTO_LIMIT)}.`,
    );
  }
}

/** A picture's bytes as the page has them: canvas output arrives as bytes, a test's as a Blob. */
export type PhotoBytes = Uint8Array | Blob;

export const photoSize = (bytes: PhotoBytes) => (bytes instanceof Blob ? bytes.size : bytes.byteLength);

export interface PreparedPhoto {
  body: PhotoBytes;
  ext: "png" | "jpg";
  converted: boolean;
}

/**
 * The picture as Facebook takes it: the PNG when it fits, else a JPEG at full size, made smaller by
 * the square root of the overshoot (and a margin) at most three more times.
 */
export async function preparePhoto(
  png: PhotoBytes,
  encodeJpeg: (scale: number, quality: number) => Promise<PhotoBytes>,
  limit = PHOTO_LIMIT,
): Promise<PreparedPhoto> {
  if (photoSize(png) <= limit) return { body: png, ext: "png", converted: false };
  let scale = 1;
  let jpeg = await encodeJpeg(scale, PHOTO_JPEG_QUALITY);
  for (let tries = 0; photoSize(jpeg) > limit && tries < PHOTO_TRIES; tries += 1) {
    scale *= Math.sqrt(limit / photoSize(jpeg)) * 0.95;
    jpeg = await encodeJpeg(scale, PHOTO_JPEG_QUALITY);
  }
  if (photoSize(jpeg) > limit) throw new PhotoTooLarge(photoSize(jpeg));
  return { body: jpeg, ext: "jpg", converted: true };
}

export const photoConvertedNote = (limit = PHOTO_LIMIT) =>
  `Facebook takes photos up to ${formatSize(limit)}, so this one goes as a high-quality JPEG.`;

/** The history source of a picture: only plain file names, as the engine keeps them. */
export function photoSource(fileName: string): string | null {
  const source = `shot:${fileName}`;
  return /^[A-Za-z0-9_-][A-Za-z0-9._-]*$/.test(fileName) && source.length <= 160 ? source : null;
}

/** Stages a whole photo in one commit and starts its job. */
export async function publishPhoto(core: PublishCore, order: PublishOrder, photo: PreparedPhoto) {
  try {
    await core.stage(order.id, photo.ext, "create", EMPTY);
    await core.stage(order.id, photo.ext, "commit", photo.body);
    return await core.start(startArgs(order, photo.ext, null));
  } catch (error) {
    await core.discard(order.id).catch(() => undefined);
    throw error;
  }
}
