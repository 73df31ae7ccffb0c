// The picture editor's export buttons: Save (with the settings on its tooltip, "Saving…", then "Saved"
// and a button to show the file), Copy ("Copied") and Export all as one ZIP ("Making ZIP…"). One job
// at a time; a failure is said in the person's words and a closed save dialog says nothing.
import { useEffect, useRef, useState } from "preact/hooks";

import { saveLabel, settingsSummary, type ShotExport } from "../../save/picture";
import { revealSaved } from "../../save/save";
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

export const SHOW_SAVED = "Show in folder";
export const SAVED_GONE = "That file is no longer there. It was moved or deleted.";

type Job = "save" | "copy" | "zip";

export interface ExportBarProps {
  settings: ShotExport;
  /** The active frame's full size, for the tooltips. */
  size: { width: number; height: number } | null;
  active: number;
  /** Names of every frame, in order. */
  names: readonly string[];
  deps: ShotOutputDeps;
}

export function ExportBar({ settings, size, active, names, deps }: ExportBarProps) {
  const [running, setRunning] = useState<Job | null>(null);
  const [done, setDone] = useState<Job | null>(null);
  const [failed, setFailed] = useState<string | null>(null);
  const [saved, setSaved] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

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
    </div>
  );
}
