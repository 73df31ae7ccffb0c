// The picture editor's Save, Copy and Export all: each frame drawn at full size, then scaled and encoded
// with the person's export settings and handed to the one save module (files, the clipboard, the ZIP).
// The page gives the drawing and the program's calls; what happens on success and failure is here.
import { pictureFileName } from "../../save/names";
import {
  encodePicture,
  NO_SCREENSHOTS,
  pictureExtension,
  zipFileName,
  zipPictures,
  type PictureCanvas,
  type PictureOutput,
  type ShotExport,
} from "../../save/picture";
import type { Announce } from "../../save/save";
import { isSaveCanceled } from "../../save/save";
import type { Look } from "../document/look";

export const SAVE_FAILED = "The screenshot could not be saved.";
export const COPY_FAILED = "The picture could not be copied.";
export const ZIP_FAILED = "The ZIP could not be made.";
export const SAVING = "Saving…";
export const SAVED = "Saved";
export const COPIED = "Copied";
export const EXPORT_ALL = "Export all (ZIP)";
export const MAKING_ZIP = "Making ZIP…";
/** How long "Saved" and "Copied" stay on their buttons. */
export const SAVED_MS = 2_500;
export const COPIED_MS = 2_000;

export const exportAllTitle = (summary: string) => `Every frame, styled, in one ZIP — ${summary}`;

/** A frame's picture that cannot be had: such a frame is left out of the ZIP. */
export class PictureUnavailable extends Error {}

export interface ShotOutputDeps {
  /** The frame at `index` drawn at full size; rejects with `PictureUnavailable` when its picture fails. */
  render(index: number): Promise<PictureCanvas>;
  /** Scaling, JPEG's ground, and a new canvas of the page's. */
  output: PictureOutput;
  save(fileName: string, bytes: Uint8Array, announce: Announce): Promise<string>;
  copyPng(png: Uint8Array): Promise<unknown>;
  /** The saved file to the connected drives that take uploads. */
  upload(bytes: Uint8Array, fileName: string, type: string): Promise<unknown>;
  track(event: string, properties: Record<string, unknown>): void;
  notify(args: unknown): Promise<unknown>;
  log(line: string): void;
  now(): Date;
}

export type ShotOutcome =
  | { kind: "saved"; path: string; fileName: string }
  | { kind: "copied" }
  | { kind: "failed"; text: string }
  | { kind: "cancelled" };

/** JPEG's ground: the backdrop's colour when it is on and solid, else white (left to the encoder). */
export function solidBackdrop(look: Look): string | null {
  if (look.backdropEnabled === false) return null;
  if (look.type !== "solid" && look.type !== "custom_solid") return null;
  return typeof look.solidColor === "string" ? look.solidColor : null;
}

const messageOf = (failure: unknown, fallback: string) =>
  failure instanceof Error && failure.message !== "" ? failure.message : fallback;

const MIME: Record<ShotExport["format"], string> = { png: "image/png", jpeg: "image/jpeg", webp: "image/webp" };

/** The notice a failed save posts, leading back to the picture editor. */
export const failedNotice = (text: string) => ({
  tone: "failed",
  title: "Export failed",
  body: text.slice(0, 240),
  target: "studio",
  query: "shots=1",
});

/** Save: the frame rendered with the settings, saved under the picture file-name rule. */
export async function saveShot(
  deps: ShotOutputDeps,
  index: number,
  name: string,
  settings: ShotExport,
): Promise<ShotOutcome> {
  try {
    const bytes = encodePicture(await deps.render(index), settings, deps.output);
    const fileName = pictureFileName(name, pictureExtension(settings.format));
    const path = await deps.save(fileName, bytes, "screenshot");
    deps.track("export_completed", { kind: "picture", format: settings.format, destination: "download" });
    void deps
      .upload(bytes, path.split("/").pop() || fileName, MIME[settings.format])
      .catch((failure: unknown) => deps.log(`Cloud auto-upload failed: ${messageOf(failure, String(failure))}`));
    return { kind: "saved", path, fileName: path.split("/").pop() || fileName };
  } catch (failure) {
    if (isSaveCanceled(failure)) return { kind: "cancelled" };
    const text = messageOf(failure, SAVE_FAILED);
    deps.log(`picture save failed: ${text}`);
    await deps.notify(failedNotice(text)).catch(() => undefined);
    deps.track("export_failed", { kind: "picture", format: settings.format, reason: "render_error" });
    return { kind: "failed", text };
  }
}

/** Copy: the frame as PNG at the chosen scale, on the clipboard as a picture. */
export async function copyShot(deps: ShotOutputDeps, index: number, settings: ShotExport): Promise<ShotOutcome> {
  try {
    const png = encodePicture(await deps.render(index), { ...settings, format: "png" }, deps.output);
    await deps.copyPng(png);
    deps.track("export_completed", { kind: "picture", format: "png", destination: "clipboard" });
    return { kind: "copied" };
  } catch (failure) {
    const text = messageOf(failure, COPY_FAILED);
    deps.log(`picture copy failed: ${text}`);
    return { kind: "failed", text };
  }
}

/**
 * Export all: every frame whose picture can be had, rendered with the settings, in one ZIP as
 * "{NN}-{file name}" in the frames' order, saved as "vestrolux-backdrops-{date}.zip".
 */
export async function exportAllShots(
  deps: ShotOutputDeps,
  names: readonly string[],
  settings: ShotExport,
): Promise<ShotOutcome> {
  try {
    const files: { name: string; bytes: Uint8Array }[] = [];
    for (let index = 0; index < names.length; index++) {
      let frame: PictureCanvas;
      try {
        frame = await deps.render(index);
      } catch (failure) {
        if (failure instanceof PictureUnavailable) continue;
        throw failure;
      }
      files.push({
        name: pictureFileName(names[index], pictureExtension(settings.format)),
        bytes: encodePicture(frame, settings, deps.output),
      });
    }
    if (files.length === 0) return { kind: "failed", text: NO_SCREENSHOTS };
    const fileName = zipFileName(deps.now());
    const path = await deps.save(fileName, zipPictures(files), "screenshots");
    deps.track("export_completed", { kind: "picture", format: "zip", destination: "download" });
    return { kind: "saved", path, fileName: path.split("/").pop() || fileName };
  } catch (failure) {
    if (isSaveCanceled(failure)) return { kind: "cancelled" };
    const text = messageOf(failure, ZIP_FAILED);
    deps.log(`picture ZIP failed: ${text}`);
    await deps.notify(failedNotice(text)).catch(() => undefined);
    deps.track("export_failed", { kind: "picture", format: "zip", reason: "zip_error" });
    return { kind: "failed", text };
  }
}
