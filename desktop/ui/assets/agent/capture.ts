// The capture tools: what can be captured, and screenshots taken through the same routine as the
// person's own, with copies saved where the assistant asks.
import { loadCapturePrefs } from "../capture/capturePrefs";
import type { CaptureOutcome } from "../capture/outcomes";
import { startCapture, type CaptureDeps, type CaptureStep } from "../capture/startCapture";
import { displaysOf, windowsOf } from "../capture/targets";
import { input } from "../../../../common/catalogue/tools/capture_screenshot.json";
import { mediaUrl } from "../runtime/mediaDirectory";
import { ai, capture, isNativeError, media } from "../runtime/os";
import { allowedKeys, captureTarget, oneOf, optionalBoolean, optionalText, optionalWhole } from "./checks";
import { BackdropUnavailable } from "../picture/assets";
import { BACKDROP_IDS } from "../picture/catalogue";
import { writePieces } from "../library/pieces";
import { withPieces } from "./catalogue";
import { fail, TEXTS } from "./failure";
import { captureIntent, readTargets } from "./intent";
import { defaultIo, type AgentIo } from "./io";
import type { Picture } from "./preview";
import type { Look } from "../picture/look";
import type { Job, ToolContext, ToolOutcome } from "./job";
import { permissionStates } from "./status";
import { styleLook, type StyleArgument } from "./styled";

export async function needScreenRecording(): Promise<void> {
  if ((await permissionStates()).screen !== "granted") fail("permission");
}

export async function listTargets(): Promise<ToolOutcome> {
  await needScreenRecording();
  const prefs = await loadCapturePrefs();
  const targets = await readTargets(prefs.includeOwnWindows);
  const displays = displaysOf(targets).map((d) => ({
    id: d.id,
    name: d.title,
    width: Math.round(d.frame.width * d.scale),
    height: Math.round(d.frame.height * d.scale),
    main: d.frame.x === 0 && d.frame.y === 0,
    x: Math.round(d.frame.x),
    y: Math.round(d.frame.y),
    pointWidth: Math.round(d.frame.width),
    pointHeight: Math.round(d.frame.height),
  }));
  const windows = windowsOf(targets).map((w) => ({
    id: w.id,
    app: w.appName ?? "",
    title: w.title,
    width: Math.round(w.frame.width),
    height: Math.round(w.frame.height),
    x: Math.round(w.frame.x),
    y: Math.round(w.frame.y),
    onScreen: w.onScreen !== false,
  }));
  return { result: { displays, windows } };
}

// The argument rules are the catalogue's schema for the tool, so the frames, shadows and ranges an
// assistant is told of are the ones checked here.
const INPUT = withPieces(input);
const STYLE_RULES = INPUT.properties?.style?.properties ?? {};

/** Checks a style against the schema; the backdrop's id must be one of the backdrop list's. */
function checkStyle(value: unknown): StyleArgument {
  const style = allowedKeys(value, Object.keys(STYLE_RULES));
  for (const [key, rule] of Object.entries(STYLE_RULES)) {
    if (style[key] === undefined) continue;
    if (rule.enum) oneOf(style[key], rule.enum as readonly string[]);
    else if (rule.type === "integer") optionalWhole(style, key, rule.minimum ?? -Infinity, rule.maximum ?? Infinity);
    else if (rule.type !== "string" || optionalText(style, key) === "") fail("invalid");
  }
  if (style.backdrop !== undefined && !BACKDROP_IDS.includes(style.backdrop as string)) fail("invalid");
  return style;
}

/** Pieces of the styled picture as it is written into the captures folder. */
export const STYLED_PIECE_BYTES = 1_048_576;

export const styledName = (file: string) => file.replace(/\.png$/i, "") + "-styled.png";

export const COPY_NAME_LIMIT = 150;

/**
 * The base name of saved copies: what the library calls the screenshot, made safe as a file name.
 * The cut never leaves half of a surrogate pair, which no file name can hold.
 */
export function copyBaseName(label: string): string {
  let name = label
    .replace(/[/\\:\p{Cc}]+/gu, "-")
    .replace(/^[.\s-]+/u, "")
    .trim();
  if (name.length > COPY_NAME_LIMIT) {
    const last = name.charCodeAt(COPY_NAME_LIMIT - 1);
    name = name.slice(0, last >= 0xd800 && last <= 0xdbff ? COPY_NAME_LIMIT - 1 : COPY_NAME_LIMIT);
  }
  return name === "" ? "Vestrolux" : name;
}

interface Observed {
  file?: string;
  size?: { width: number; height: number };
  failure?: unknown;
  kept?: { id: string; label: string };
}

/** The routine's own steps, with the window steps doing nothing: this page is never shown. */
function flowDeps(io: AgentIo, observed: Observed): CaptureDeps {
  const nothing = async () => undefined;
  return {
    hideSelf: nothing,
    showSelf: nothing,
    closeSelf: nothing,
    now: io.now,
    sleep: io.sleep,
    thumbnail: io.thumbnail,
    observe(step: CaptureStep) {
      if (step.step === "written") {
        observed.file = step.file;
        if (step.width !== undefined && step.height !== undefined) {
          observed.size = { width: step.width, height: step.height };
        }
      } else if (step.step === "failed") observed.failure = step.failure;
      else observed.kept = { id: step.id, label: step.label };
    },
  };
}

async function windowStillKnown(id: number, includeOwnWindows: boolean): Promise<boolean> {
  try {
    return (await capture.info("window", id, includeOwnWindows)) != null;
  } catch {
    return false;
  }
}

async function failScreenshot(
  outcome: CaptureOutcome,
  observed: Observed,
  window: { id: number; includeOwnWindows: boolean } | null,
): Promise<never> {
  if (outcome.outcome === "failed" && window && !(await windowStillKnown(window.id, window.includeOwnWindows))) {
    fail("not_found");
  }
  if (outcome.outcome === "busy") fail("busy");
  if (outcome.outcome === "folder") fail("failed", TEXTS.folder);
  const failure = observed.failure;
  if (isNativeError(failure) && failure.kind === "permission") fail("permission");
  if (window && isNativeError(failure) && failure.kind === "capture") fail("failed", TEXTS.windowPicture);
  fail("failed");
}

export interface ShotFile {
  path: string;
  width: number;
  height: number;
  styled: boolean;
  savedTo?: string;
}

/** Draws and writes the styled copy and answers its entry of `files`. */
async function styledCopy(job: Job, io: AgentIo, file: string, picture: Picture, look: Look, label: string) {
  await ai.progress(job.id, "Preparing the backdrop").catch(() => undefined);
  const drawn = await io
    .renderStyled(picture, look, label)
    .catch((failure: unknown) =>
      failure instanceof BackdropUnavailable ? fail("failed", TEXTS.backdrop) : fail("failed"),
    );
  const name = styledName(file);
  await writePieces(name, drawn.bytes, STYLED_PIECE_BYTES);
  const path = await media.locate(name);
  if (typeof path !== "string" || path === "") fail("failed");
  const entry: ShotFile = { path, width: drawn.width, height: drawn.height, styled: true };
  return { entry, name, picture: drawn.picture };
}

export async function captureScreenshot(job: Job, context: ToolContext, io = defaultIo()): Promise<ToolOutcome> {
  const args = allowedKeys(job.args, Object.keys(INPUT.properties ?? {}));
  const target = captureTarget(args.target);
  const style = args.style !== undefined ? checkStyle(args.style) : null;
  const wantsPreview = optionalBoolean(args, "preview") ?? true;
  const saveTo = optionalText(args, "save_to");

  if ((await ai.captureBusy("screenshot")) === true) fail("busy");
  await needScreenRecording();
  const prefs = await loadCapturePrefs();
  const intent = captureIntent(
    "screenshot",
    target,
    await readTargets(prefs.includeOwnWindows),
    prefs.includeOwnWindows,
  );

  const observed: Observed = {};
  const outcome = await startCapture(intent, flowDeps(io, observed));
  const window = target.kind === "window" ? { id: target.id, includeOwnWindows: prefs.includeOwnWindows } : null;
  if (outcome.outcome !== "done" || !observed.file) return failScreenshot(outcome, observed, window);

  try {
    const file = observed.file;
    // The picture is decoded only when it is styled, a preview is drawn from it, or the size was not answered.
    const wantsPicture = style !== null || (wantsPreview && context.showPreviews) || observed.size === undefined;
    const picture = wantsPicture ? await io.loadPicture(mediaUrl(file)).catch(() => fail("failed")) : null;
    const { width, height } = observed.size ?? picture ?? { width: 0, height: 0 };
    if (width <= 0 || height <= 0) fail("failed");
    const path = await media.locate(file);
    if (typeof path !== "string" || path === "") fail("failed");
    const files: ShotFile[] = [{ path, width, height, styled: false }];
    const label = observed.kept?.label ?? intent.label ?? "";
    const styled =
      style && picture ? await styledCopy(job, io, file, picture, styleLook(style, label, file), label) : null;
    if (styled) files.push(styled.entry);

    if (saveTo !== undefined) {
      await ai.progress(job.id, "Saving a copy").catch(() => undefined);
      const base = copyBaseName(label);
      const copies = [
        { entry: files[0], name: file, as: `${base}.png` },
        ...(styled ? [{ entry: styled.entry, name: styled.name, as: `${base} styled.png` }] : []),
      ];
      for (const copy of copies) {
        const saved = await ai.saveCopy(job.id, copy.name, copy.as, false);
        if (typeof saved === "string") copy.entry.savedTo = saved;
      }
    }

    const shown = styled?.picture ?? picture;
    const preview = shown && wantsPreview && context.showPreviews ? await io.previewJpeg(shown) : null;
    if (!observed.kept?.id) fail("failed");
    return { result: { id: observed.kept.id, files }, preview };
  } catch (failure) {
    if (isNativeError(failure) && failure.kind === "folder") fail("failed", TEXTS.folder);
    throw failure;
  }
}
