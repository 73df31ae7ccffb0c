// The studio's export: the Export button, the dialog with its choices and destination (a file, or a
// connected channel or Page with the publish form), the progress ring, the close guard of a publish
// render, the banners, and "Save Current Frame" on Shift+E.
import "./export.css";

import { useEffect, useMemo, useRef, useState } from "preact/hooks";

import { autoUploadExport } from "../../cloud/uploads";
import { track } from "../../runtime/analytics";
import { writeLog, LogLevel } from "../../runtime/log";
import { mediaUrl } from "../../runtime/mediaDirectory";
import { errorText, notify, publish, windows } from "../../runtime/os";
import { words } from "../../runtime/words";
import { beginSave, mediaExists, revealSaved, saveBytes } from "../../save/save";
import type { VideoDocument } from "../../model/document";
import { ExportStop, exportedFrom, stillInTrim, type StudioExporter } from "../relay/exports";
import type { SheetFill, SheetOutcome, StudioPublisher } from "../relay/publish";
import { CloseGuard } from "../../publish/CloseGuard";
import { assistantNotice, remember } from "../../publish/dialog";
import { Destinations } from "../../publish/Destinations";
import { composeSize } from "../video/compose";
import { PUBLISH_PREFS_KEY } from "../../publish/prefs";
import { PublishDialog, type AssistantFill } from "../../publish/PublishDialog";
import { longUploadsOf, publishSetup, type PublishSetup } from "../../publish/setup";
import { publishVideo, type PublishCore, type PublishOrder } from "../../publish/stage";
import { formatFor, targetOf, type PublishForm } from "../../publish/targets";
import { listAccounts, type PublishAccount } from "../../publishing-accounts/accounts";
import { settingsStore } from "../../publishing-accounts/live";
import { openSettings } from "../../views/settings/section";
import {
  CANCEL_REASON,
  EXPORT_FAILED,
  exportedBanner,
  formatAvailability,
  formatOptionLabel,
  goneBanner,
  loadExportPrefs,
  qualityNote,
  readExportPrefs,
  resolutionChoices,
  ringNote,
  ringPercent,
  ringStatus,
  storeExportPrefs,
  youWillGet,
  type ExportPrefs,
  type FormatAvailability,
} from "./dialog";
import { withCompose } from "./composed";
import { h264CodecFor, pageExportMedia, webmCodecFor } from "./media";
import { ExportCancelledError, isCancelled, type ExportProgress } from "./progress";
import { renderExport, type ExportCompositor } from "./render";
import { projectFiles, requestFromDocument, runExport, type RunOutcome } from "./run";
import { EXPORT_FORMATS, EXPORT_QUALITIES, formatRow, type ExportFormat, type Size } from "./tables";

/** Until the studio hands in its compositor: the screen frame, fitted on black. */
const screenOnly: ExportCompositor = {
  size: (_request, content) => content,
  draw: (context, frame) => {
    context.fillStyle = "#000";
    context.fillRect(0, 0, frame.width, frame.height);
    if (frame.screen !== null) context.drawImage(frame.screen, 0, 0, frame.width, frame.height);
  },
};

type Banner = { kind: "saved"; path: string; fileName: string; gone: boolean } | { kind: "failed"; text: string };

/** The publishing engine as the export run stages into it. */
const publishCore: PublishCore = {
  stage: (id, ext, mode, body) => publish.stage(id, ext, mode, body),
  stageThumbnail: (id, ext, body) => publish.stageThumbnail(id, ext, body),
  start: (job) => publish.start(job),
  discard: (id) => publish.discard(id),
  rendering: (active) => publish.rendering(active),
};

/** The chosen account's form: what it starts from and, for a channel, whether its facts have arrived. */
interface PublishChoice extends PublishSetup {
  ready: boolean;
  longUploads: boolean | null;
}

/** A still as a JPEG that fits 1280×720 (quality 0.9), for a thumbnail taken from a frame. */
async function frameJpeg(png: Uint8Array): Promise<Uint8Array> {
  const bitmap = await createImageBitmap(new Blob([png as Uint8Array<ArrayBuffer>], { type: "image/png" }));
  const scale = Math.min(1, 1280 / bitmap.width, 720 / bitmap.height);
  const canvas = document.createElement("canvas");
  canvas.width = Math.max(1, Math.round(bitmap.width * scale));
  canvas.height = Math.max(1, Math.round(bitmap.height * scale));
  canvas.getContext("2d")?.drawImage(bitmap, 0, 0, canvas.width, canvas.height);
  bitmap.close();
  // A data URL, not a Blob: this web view cannot read a Blob back.
  const base64 = canvas.toDataURL("image/jpeg", 0.9).split(",")[1] ?? "";
  return Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
}

export interface ExportPanelProps {
  doc: VideoDocument;
  recordingId: string;
  label: string;
  videoName: string;
  playhead: number;
  compositor?: ExportCompositor;
  /** Pauses the preview before a video export. */
  pause?: () => void;
  /** Filled with this panel's export for an assistant's requests: the same run, ring and banners. */
  agent?: { current: StudioExporter | null };
  /** Filled with this panel's publish form for an assistant's publish requests. */
  agentPublish?: { current: StudioPublisher | null };
}

/** How a publish the panel started ended. */
type PublishEnd = { kind: "started" } | { kind: "cancelled" } | { kind: "failed"; text: string } | { kind: "refused" };

export function ExportPanel({
  doc,
  recordingId,
  label,
  videoName,
  playhead,
  compositor,
  pause,
  agent,
  agentPublish,
}: ExportPanelProps) {
  const [prefs, setPrefs] = useState<ExportPrefs>(readExportPrefs(undefined));
  const [open, setOpen] = useState(false);
  const [progress, setProgress] = useState<ExportProgress | null>(null);
  const [banner, setBanner] = useState<Banner | null>(null);
  const [availability, setAvailability] = useState<FormatAvailability[]>([]);
  const running = useRef<AbortController | null>(null);
  const [accounts, setAccounts] = useState<PublishAccount[]>([]);
  const [choice, setChoice] = useState<PublishChoice | null>(null);
  const chosenId = useRef<string | null>(null);
  /** The title of the publish whose render runs, for the close guard. */
  const publishing = useRef<string | null>(null);
  const [guard, setGuard] = useState(false);
  /** The assistant's filled-in form while it is open, and how to answer its request. */
  const [assistantFill, setAssistantFill] = useState<AssistantFill | null>(null);
  const assistantSheet = useRef<{ settle: (outcome: SheetOutcome) => void; sheet: number } | null>(null);
  const sheets = useRef(0);
  const closeAfter = useRef(false);
  // The size the renderer composes at (black edges trimmed, the styled canvas), so the dialog tells the
  // size of the file that will be written.
  const composition: Size = useMemo(() => composeSize(doc), [doc]);
  const durationMs = (doc.trimEndMs > 0 ? doc.trimEndMs : doc.durationMs) - doc.trimStartMs;
  const nothing = videoName === "" || durationMs <= 0;

  useEffect(() => {
    void loadExportPrefs().then(setPrefs);
  }, []);
  useEffect(() => {
    void formatAvailability(composition.width, composition.height, {
      h264CodecFor,
      webmCodec: webmCodecFor,
    }).then(setAvailability);
  }, [composition.width, composition.height]);

  useEffect(() => {
    if (!open) return;
    void listAccounts(settingsStore)
      .then(setAccounts)
      .catch(() => setAccounts([]));
  }, [open]);

  // The core holds the window open while a publish render runs and asks here what to do.
  useEffect(() => {
    const unlisten = publish.onCloseRequested(() => {
      if (publishing.current !== null) setGuard(true);
      else void windows.closeSelf();
    });
    return () => void unlisten.then((stop) => stop()).catch(() => undefined);
  }, []);

  /** Ends the assistant's sheet, answering its request once. */
  const settleSheet = (outcome: SheetOutcome) => {
    const pending = assistantSheet.current;
    assistantSheet.current = null;
    setAssistantFill(null);
    pending?.settle(outcome);
  };
  // The dialog closing in any way, with the assistant's sheet still waiting, sends nothing.
  useEffect(() => {
    if (!open && assistantSheet.current) settleSheet({ kind: "closed" });
  }, [open]);

  const chooseDestination = async (accountId: string | null) => {
    // Another destination replaces the assistant's form: its request is answered as not published.
    if (assistantSheet.current) settleSheet({ kind: "closed" });
    chosenId.current = accountId;
    const account = accountId === null ? undefined : accounts.find((a) => a.id === accountId);
    if (account === undefined) {
      setChoice(null);
      return;
    }
    const setup = await publishSetup(settingsStore, account, label || "Recording");
    if (chosenId.current !== account.id) return;
    const youtube = account.target === "youtube";
    setChoice({ ...setup, ready: !youtube, longUploads: null });
    if (!youtube) return;
    const longUploads = longUploadsOf(await publish.accountInfo(account.id).catch(() => null));
    if (chosenId.current === account.id)
      setChoice((now) => (now?.account.id === account.id ? { ...now, ready: true, longUploads } : now));
  };

  const choose = (change: Partial<ExportPrefs>) => {
    const next = { ...prefs, ...change };
    setPrefs(next);
    void storeExportPrefs(next);
  };

  const log = (line: string) => writeLog(LogLevel.Info, line);
  const projectRequest = async (chosen: ExportPrefs) =>
    requestFromDocument(
      doc,
      await projectFiles(doc, recordingId, videoName, { exists: mediaExists, url: mediaUrl, log }),
      chosen,
      composition.height,
    );

  /** Renders the project into the publishing engine for the order and starts its job. */
  const startPublish = async (order: PublishOrder, form: PublishForm, setup: PublishSetup): Promise<PublishEnd> => {
    if (nothing || running.current !== null) return { kind: "failed", text: EXPORT_FAILED };
    const target = targetOf(order.target);
    if (target === null) return { kind: "failed", text: EXPORT_FAILED };
    // The engine refusing the finished order is told apart from a render or staging that failed.
    let refused = false;
    const core: PublishCore = {
      ...publishCore,
      start: (job) =>
        publishCore.start(job).catch((failure: unknown) => {
          refused = true;
          throw failure;
        }),
    };
    void settingsStore
      .set({ [PUBLISH_PREFS_KEY]: remember(setup.prefs, order.accountId, form, target) })
      .catch(() => undefined);
    const controller = new AbortController();
    running.current = controller;
    publishing.current = order.title;
    closeAfter.current = false;
    setBanner(null);
    pause?.();
    setProgress({ framesDone: 0, framesTotal: 1, ratio: 0, etaSeconds: null, finishing: false });
    const format = formatFor(target, prefs.format) as ExportFormat;
    try {
      const request = await projectRequest({ ...prefs, format });
      await publishVideo(core, order, format, {
        frameJpeg: async (atMs) => {
          const still = await renderExport(
            { ...request, stillAtMs: atMs, signal: controller.signal },
            await pageExportMedia(null, log),
            compositor ?? screenOnly,
            words.thisComputer,
          );
          if (still.file === undefined) throw new Error(EXPORT_FAILED);
          return frameJpeg(still.file.bytes);
        },
        render: async (writer) => {
          await renderExport(
            {
              ...request,
              signal: controller.signal,
              onProgress: (progress) => {
                setProgress(progress);
                void windows.setProgress(Math.round(progress.ratio * 100));
              },
            },
            withCompose(await pageExportMedia(writer, log)),
            compositor ?? screenOnly,
            words.thisComputer,
          );
          if (controller.signal.aborted) throw new ExportCancelledError();
        },
      });
      log(`studio publish: started (${recordingId})`);
      return { kind: "started" };
    } catch (failure) {
      if (isCancelled(failure) || controller.signal.aborted) {
        log(`studio publish: cancelled (${recordingId})`);
        return { kind: "cancelled" };
      }
      const text = errorText(failure) || EXPORT_FAILED;
      log(`studio publish: failed (${recordingId}): ${text}`);
      setBanner({ kind: "failed", text });
      return refused ? { kind: "refused" } : { kind: "failed", text };
    } finally {
      running.current = null;
      publishing.current = null;
      setGuard(false);
      setProgress(null);
      void windows.setProgress(null);
      if (closeAfter.current) void windows.closeSelf();
    }
  };

  /** One export with the given settings; at most one runs at a time, the person's or an assistant's. */
  const start = async (
    still: boolean,
    chosen: ExportPrefs = prefs,
    stillAtMs = playhead,
    onProgress?: (progress: ExportProgress) => void,
  ): Promise<RunOutcome> => {
    if (nothing || running.current !== null) return { kind: "failed", text: "" };
    const controller = new AbortController();
    running.current = controller;
    setBanner(null);
    if (!still) {
      pause?.();
      setProgress({ framesDone: 0, framesTotal: 1, ratio: 0, etaSeconds: null, finishing: false });
    }
    const outcome = await runExport(
      {
        still,
        recordingId,
        label,
        request: async () => {
          const request = await projectRequest(chosen);
          return still ? { ...request, stillAtMs } : request;
        },
        format: chosen.format,
        onProgress: (made) => {
          setProgress(made);
          onProgress?.(made);
        },
        signal: controller.signal,
      },
      {
        render: async (req, writer) =>
          renderExport(req, withCompose(await pageExportMedia(writer, log)), compositor ?? screenOnly, words.thisComputer),
        save: (fileName, bytes, announce) => saveBytes(fileName, bytes, { announce }),
        beginSave: (fileName, announce) => beginSave(fileName, { announce }),
        notify: (args) => notify.post(args),
        track,
        log,
        setProgress: (percent) => void windows.setProgress(percent),
      },
    );
    running.current = null;
    setProgress(null);
    if (outcome.kind === "saved")
      setBanner({ kind: "saved", path: outcome.path, fileName: outcome.fileName, gone: false });
    if (outcome.kind === "saved" && !still) void autoUploadExport(outcome, chosen.format, log);
    if (outcome.kind === "failed") setBanner({ kind: "failed", text: outcome.text });
    return outcome;
  };

  if (agent) {
    agent.current = {
      running: () => running.current !== null,
      exportVideo: async (request, progress) => {
        const still = request.stillAtMs !== undefined;
        if (still && !stillInTrim(doc, request.stillAtMs ?? 0)) throw new ExportStop("stillTime");
        if (nothing) throw new ExportStop("failed");
        // The assistant's format and height for this export only; the person's choices stay as they were.
        const chosen = { ...prefs, format: request.format, height: request.height };
        const outcome = await start(still, chosen, request.stillAtMs, (made) => progress(made.ratio));
        return exportedFrom(outcome);
      },
    };
  }

  if (agentPublish) {
    agentPublish.current = {
      running: () => running.current !== null,
      dialogOpen: () => open,
      project: () => ({ label, durationMs: durationMs / (doc.speed ?? 1) }),
      openSheet: (fill: SheetFill) =>
        new Promise<SheetOutcome>((settle) => {
          sheets.current += 1;
          assistantSheet.current = { settle, sheet: sheets.current };
          chosenId.current = fill.setup.account.id;
          // The assistant's format and height for this publish; the person's stored choices stay.
          setPrefs((now) => ({ ...now, format: fill.format, height: fill.height }));
          setChoice({ ...fill.setup, initial: fill.form, ready: fill.ready, longUploads: fill.longUploads });
          setAssistantFill({ name: fill.assistant, auto: fill.auto, values: {} });
          setOpen(true);
        }),
      closeSheet: () => {
        if (assistantSheet.current) setOpen(false);
      },
    };
  }

  /** Publish pressed, by the person or by the form an assistant filled in when allowed to. */
  const onPublish = (order: PublishOrder, form: PublishForm, setup: PublishSetup) => {
    // Taken before the dialog closes, so closing it does not answer the assistant as not published.
    const pending = assistantSheet.current;
    const fill = assistantFill;
    assistantSheet.current = null;
    setAssistantFill(null);
    setOpen(false);
    void startPublish(order, form, setup).then((end) => {
      if (!pending) return;
      if (end.kind === "started") {
        if (fill?.auto) {
          const notice = assistantNotice(order.title, order.accountName, order.requestedPrivacy);
          void notify
            .post({ tone: "done", ...notice, target: "studio", query: `id=${encodeURIComponent(recordingId)}` })
            .catch(() => undefined);
        }
        pending.settle({ kind: "started", id: order.id, form });
      } else if (end.kind === "cancelled") pending.settle({ kind: "closed" });
      else pending.settle(end);
    });
  };

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "E" || !event.shiftKey || event.ctrlKey || event.altKey || event.metaKey) return;
      const target = event.target as HTMLElement | null;
      if (target && (target.tagName === "INPUT" || target.tagName === "TEXTAREA" || target.isContentEditable)) return;
      event.preventDefault();
      void start(true);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  });

  const reveal = async (saved: Extract<Banner, { kind: "saved" }>) => {
    if (!(await revealSaved(saved.path))) setBanner({ ...saved, gone: true });
  };

  const chosen = availability.find((entry) => entry.format === prefs.format);
  const unavailable = chosen !== undefined && !chosen.available;
  const exportLabel = `Export ${formatRow(prefs.format).label}`;

  return (
    <>
      <button
        type="button"
        class="export-button"
        disabled={nothing}
        // No tooltip while the dialog is open: the web view keeps a shown tooltip up until the title
        // changes, so it stood over the dialog the button opened.
        title={open ? undefined : nothing ? "There is nothing to export yet" : "Export this project"}
        onClick={() => setOpen(true)}
      >
        Export
      </button>
      {banner?.kind === "saved" && (
        <div class="export-banner" role="status">
          {banner.gone ? (
            <span>{goneBanner(banner.fileName)}</span>
          ) : (
            <span class="export-bar-line">
              {exportedBanner(banner.fileName)}
              <button type="button" onClick={() => void reveal(banner)}>
                Show in folder
              </button>
            </span>
          )}
          <button type="button" class="export-dismiss" onClick={() => setBanner(null)}>
            Dismiss this message
          </button>
        </div>
      )}
      {banner?.kind === "failed" && (
        <div class="export-banner failed" role="alert">
          <span>{banner.text}</span>
          <button type="button" class="export-dismiss" onClick={() => setBanner(null)}>
            Dismiss this message
          </button>
        </div>
      )}
      {open && (
        <div class="export-backdrop" onMouseDown={(event) => event.target === event.currentTarget && setOpen(false)}>
          <div class="export-dialog" role="dialog" aria-label="Export video">
            <h2>Export video</h2>
            <p class="export-muted">{`${label || "Recording"} — rendered on this device.`}</p>
            {/* Only with somewhere to publish to: a lone "Save to file" chooses nothing. */}
            {accounts.length > 0 && (
              <Destinations
                accounts={accounts}
                chosen={choice?.account.id ?? null}
                onChoose={(id) => void chooseDestination(id)}
                onManage={() => void openSettings("publishing")}
              />
            )}
            <label class="export-row">
              <span>Resolution</span>
              <select
                aria-label="Resolution"
                value={String(prefs.height)}
                onChange={(event) => choose({ height: Number((event.target as HTMLSelectElement).value) })}
              >
                {resolutionChoices(composition.height).map((choice) => (
                  <option key={choice.height} value={String(choice.height)}>
                    {choice.label}
                  </option>
                ))}
              </select>
            </label>
            <div class="export-row" role="group" aria-label="Format">
              <span>Format</span>
              <div class="export-choices">
                {EXPORT_FORMATS.map((row) => {
                  const entry = availability.find((a) => a.format === row.id);
                  return (
                    <button
                      key={row.id}
                      type="button"
                      aria-pressed={prefs.format === row.id}
                      disabled={entry !== undefined && !entry.available}
                      title={entry !== undefined && !entry.available ? entry.reason : row.description}
                      onClick={() => choose({ format: row.id })}
                    >
                      {formatOptionLabel(row.id, availability)}
                    </button>
                  );
                })}
              </div>
              <span class="export-muted">{formatRow(prefs.format).description}</span>
            </div>
            <div class="export-row" role="group" aria-label="Quality">
              <span>Quality</span>
              <div class="export-choices">
                {EXPORT_QUALITIES.map((row) => (
                  <button
                    key={row.id}
                    type="button"
                    aria-pressed={prefs.quality === row.id}
                    disabled={prefs.format === "gif"}
                    title={row.description}
                    onClick={() => choose({ quality: row.id })}
                  >
                    {row.label}
                  </button>
                ))}
              </div>
              <span class="export-muted">{qualityNote(prefs)}</span>
            </div>
            <div class="export-row">
              <span>You will get</span>
              <span aria-label="You will get">{youWillGet(composition, prefs, durationMs, doc.speed ?? 1)}</span>
            </div>
            {choice !== null && (
              <PublishDialog
                key={`${choice.account.id}:${assistantFill ? sheets.current : 0}`}
                account={choice.account}
                assistant={assistantFill ?? undefined}
                initial={choice.initial}
                context={{
                  format: prefs.format,
                  restricted: choice.restricted,
                  durationMs: durationMs / (doc.speed ?? 1),
                  longUploads: choice.longUploads,
                }}
                ready={choice.ready}
                source={recordingId}
                onFormat={(format) => choose({ format: format as ExportFormat })}
                onPublish={(order, form) => onPublish(order, form, choice)}
                onClose={() => setOpen(false)}
              />
            )}
            {choice === null && (
              <div class="export-actions">
                <button type="button" onClick={() => setOpen(false)}>
                  Cancel
                </button>
                <button
                  type="button"
                  class="export-primary"
                  disabled={nothing || unavailable}
                  title={unavailable ? chosen.reason : undefined}
                  onClick={() => {
                    setOpen(false);
                    void start(false);
                  }}
                >
                  {exportLabel}
                </button>
              </div>
            )}
          </div>
        </div>
      )}
      {guard && progress !== null && publishing.current !== null && (
        <div class="export-backdrop">
          <CloseGuard
            title={publishing.current}
            percent={ringPercent(progress)}
            leftMs={progress.etaSeconds === null ? null : progress.etaSeconds * 1000}
            onStop={(reason) => {
              closeAfter.current = true;
              running.current?.abort(reason);
            }}
            onKeep={() => setGuard(false)}
          />
        </div>
      )}
      {progress !== null && !guard && (
        <div class="export-backdrop">
          <div class="export-dialog export-ring" role="dialog" aria-label="Exporting">
            <h2>Exporting</h2>
            <svg
              viewBox="0 0 120 120"
              role="progressbar"
              aria-valuenow={ringPercent(progress)}
              aria-valuemin={0}
              aria-valuemax={100}
            >
              <circle class="export-track" cx="60" cy="60" r="50" />
              <circle
                class="export-bar"
                cx="60"
                cy="60"
                r="50"
                stroke-dasharray={`${2 * Math.PI * 50}`}
                stroke-dashoffset={`${2 * Math.PI * 50 * (1 - progress.ratio)}`}
              />
              <text x="60" y="68" text-anchor="middle">{`${ringPercent(progress)}%`}</text>
            </svg>
            <p role="status">{ringStatus(progress)}</p>
            <p class="export-muted">{ringNote(words.thisComputer)}</p>
            <div class="export-actions">
              <button type="button" onClick={() => running.current?.abort(CANCEL_REASON)}>
                Cancel export
              </button>
            </div>
          </div>
        </div>
      )}
    </>
  );
}
