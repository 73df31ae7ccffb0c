// The picture editor's export buttons: Save (with the settings on its tooltip, "Saving…", then "Saved"
// and a button to show the file), Copy ("Copied"), Export all as one ZIP ("Making ZIP…") and
// Publish…, which opens the photo post sheet for the frame on show. "Size and format" beside them
// changes the settings they use, kept where the editor reads them the next time. One job at a time; a failure is
// said in the person's words and a closed save dialog says nothing.
import { useEffect, useRef, useState } from "preact/hooks";

import { openFrameFile } from "../../publish/photo";
import type { PublishCore } from "../../publish/stage";
import type { Store } from "../../publishing-accounts/accounts";
import { settingsStore } from "../../publishing-accounts/live";
import { publish } from "../../runtime/os";
import { encodePicture, saveLabel, settingsSummary, storeShotExport, type ShotExport } from "../../save/picture";
import { revealSaved } from "../../save/save";
import { openSettings } from "../../views/settings/section";
import {
  COPIED,
  COPIED_MS,
  copyShot,
  EXPORT_ALL,
  exportAllShots,
  exportAllTitle,
  MAKING_ZIP,
  SAVED,
  SAVED_MS,
  saveShot,
  SAVING,
  type ShotOutcome,
  type ShotOutputDeps,
} from "./exports";
import { SizePopover } from "./sizePopover";
import { PhotoSheet, type PhotoAssistant, type PhotoEnd, type SheetPicture } from "./photoSheet";

export const SHOW_SAVED = "Show in folder";
export const SAVED_GONE = "That file is no longer there. It was moved or deleted.";
export const PUBLISH_PHOTO = "Publish…";

/** The publishing engine as a photo post stages into it. */
const publishCore: PublishCore = {
  stage: (id, ext, mode, body) => publish.stage(id, ext, mode, body),
  stageThumbnail: (id, ext, body) => publish.stageThumbnail(id, ext, body),
  start: (job) => publish.start(job),
  discard: (id) => publish.discard(id),
  rendering: (active) => publish.rendering(active),
};

/** The frame at `index` for the photo sheet: a full-size PNG, or a JPEG at a scale. */
export function sheetPicture(deps: ShotOutputDeps, index: number): SheetPicture {
  let frame: ReturnType<ShotOutputDeps["render"]> | null = null;
  const drawn = () => (frame ??= deps.render(index));
  return {
    png: async () => encodePicture(await drawn(), { scale: 1, format: "png", quality: "high" }, deps.output),
    // The editor's "high" JPEG quality is the photo post's.
    jpeg: async (scale) => encodePicture(await drawn(), { scale, format: "jpeg", quality: "high" }, deps.output),
  };
}

/** An assistant's photo post waiting for the sheet, and how it ended. */
export interface SheetRequest {
  index: number;
  /** The screenshot's own file, for its publish history. */
  fileName: string | null;
  assistant: PhotoAssistant;
  settle: (end: PhotoEnd) => void;
}

/**
 * Where the relay opens the sheet for an assistant, filled while an export bar is shown: it answers
 * how to close that sheet, or null when a sheet is already open or there is no such frame.
 */
export const photoSheetOpener: { current: ((request: SheetRequest) => (() => void) | null) | null } = {
  current: null,
};

type Job = "save" | "copy" | "zip";

export interface ExportBarProps {
  settings: ShotExport;
  /** The active frame's full size, for the tooltips. */
  size: { width: number; height: number } | null;
  active: number;
  /** Names of every frame, in order. */
  names: readonly string[];
  deps: ShotOutputDeps;
  /** The frames' own picture files, when known, for the photo post's history. */
  fileNames?: readonly (string | null)[];
  /** The photo post's engine and store; the program's unless a test gives its own. */
  publishing?: { core: PublishCore; store: Store };
}

export function ExportBar({ settings: given, size, active, names, deps, fileNames, publishing }: ExportBarProps) {
  // The person's choices win over the settings given until the editor gives others (its stored ones,
  // read once they load).
  const [settings, setSettings] = useState(given);
  useEffect(() => setSettings(given), [given]);
  const choose = (next: ShotExport) => {
    setSettings(next);
    void storeShotExport(next).catch((failure: unknown) =>
      deps.log(`picture export settings not kept: ${failure instanceof Error ? failure.message : String(failure)}`),
    );
  };
  const [running, setRunning] = useState<Job | null>(null);
  const [done, setDone] = useState<Job | null>(null);
  const [failed, setFailed] = useState<string | null>(null);
  const [saved, setSaved] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const [sheet, setSheet] = useState<{
    index: number;
    request: SheetRequest | null;
    fileName: string | null;
  } | null>(null);
  const sheetOpen = useRef(false);
  sheetOpen.current = sheet !== null;
  const endSheet = (end: PhotoEnd) => {
    sheet?.request?.settle(end);
    setSheet(null);
  };
  useEffect(() => {
    const opener = (request: SheetRequest) => {
      if (sheetOpen.current || request.index < 0 || request.index >= names.length) return null;
      sheetOpen.current = true;
      setSheet({ index: request.index, request, fileName: request.fileName });
      let settled = false;
      const settle = request.settle;
      request.settle = (end) => {
        if (settled) return;
        settled = true;
        settle(end);
      };
      return () => {
        request.settle({ kind: "closed" });
        setSheet((now) => (now?.request === request ? null : now));
      };
    };
    photoSheetOpener.current = opener;
    return () => {
      if (photoSheetOpener.current === opener) photoSheetOpener.current = null;
    };
  }, [names.length]);

  const run = async (job: Job, work: () => Promise<ShotOutcome>) => {
    if (running) return;
    setRunning(job);
    setFailed(null);
    setDone(null);
    clearTimeout(timer.current);
    const outcome = await work();
    setRunning(null);
    if (outcome.kind === "failed") return setFailed(outcome.text);
    if (outcome.kind === "cancelled") return;
    if (outcome.kind === "saved") setSaved(outcome.path);
    setDone(job);
    timer.current = setTimeout(() => setDone(null), job === "copy" ? COPIED_MS : SAVED_MS);
  };

  const summary = size ? settingsSummary(settings, size.width, size.height) : undefined;
  const label = (job: Job, idle: string, busy: string, finished: string) =>
    running === job ? busy : done === job ? finished : idle;
  return (
    <div class="picture-export" role="group" aria-label="Export">
      <SizePopover
        settings={settings}
        frame={active}
        size={size}
        onChange={choose}
        measure={async (chosen) => {
          const frame = await deps.render(active);
          return { bytes: encodePicture(frame, chosen, deps.output).length, width: frame.width, height: frame.height };
        }}
        makeCanvas={(width, height) => deps.output.makeCanvas(width, height)}
      />
      <button
        type="button"
        title={summary}
        aria-busy={running === "save"}
        disabled={running !== null || names.length === 0}
        onClick={() => void run("save", () => saveShot(deps, active, names[active] ?? "", settings))}
      >
        {label("save", saveLabel(settings.format), SAVING, SAVED)}
      </button>
      <button
        type="button"
        aria-busy={running === "copy"}
        disabled={running !== null || names.length === 0}
        onClick={() => void run("copy", () => copyShot(deps, active, settings))}
      >
        {label("copy", "Copy", "Copy", COPIED)}
      </button>
      <button
        type="button"
        title={summary ? exportAllTitle(summary) : undefined}
        aria-busy={running === "zip"}
        disabled={running !== null}
        onClick={() => void run("zip", () => exportAllShots(deps, names, settings))}
      >
        {label("zip", EXPORT_ALL, MAKING_ZIP, EXPORT_ALL)}
      </button>
      <button
        type="button"
        disabled={names.length === 0 || sheet !== null}
        onClick={() => {
          // The picture's own file, which its publish history is kept under, when the page knows it.
          const known = fileNames?.[active];
          const file = known !== undefined ? Promise.resolve(known) : openFrameFile(active, names[active] ?? "");
          void file
            .catch(() => null)
            .then((fileName) => !sheetOpen.current && setSheet({ index: active, request: null, fileName }));
        }}
      >
        {PUBLISH_PHOTO}
      </button>
      {saved !== null && (
        <button
          type="button"
          onClick={() =>
            void revealSaved(saved).then((shown) => {
              if (!shown) setFailed(SAVED_GONE);
            })
          }
        >
          {SHOW_SAVED}
        </button>
      )}
      {failed !== null && <p role="alert">{failed}</p>}
      {sheet !== null && (
        <PhotoSheet
          key={sheet.request === null ? `person-${sheet.index}` : `assistant-${sheet.index}`}
          name={names[sheet.index] ?? ""}
          fileName={sheet.fileName}
          picture={sheetPicture(deps, sheet.index)}
          core={publishing?.core ?? publishCore}
          store={publishing?.store ?? settingsStore}
          assistant={sheet.request?.assistant}
          onManage={() => void openSettings("publishing")}
          onEnd={endSheet}
        />
      )}
    </div>
  );
}
