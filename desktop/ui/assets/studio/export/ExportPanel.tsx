// The studio's export: the Export button, the dialog with its choices and destination (a file, or a
// connected channel or Page with the publish form), the progress ring, the close guard of a publish
// render, the banners, and "Save Current Frame" on Shift+E.
import "./export.css";

import { useCallback, useEffect, useMemo, useRef, useState } from "preact/hooks";

import { errorText, notify, publish, windows } from "../../runtime/os";
import { words } from "../../runtime/words";
import { revealSaved } from "../../save/save";
import type { StudioExporter } from "../relay/exports";
import type { SheetFill, SheetOutcome, StudioPublisher } from "../relay/publish";
import { CloseGuard } from "../../publish/CloseGuard";
import { assistantNotice, storeRemembered } from "../../publish/dialog";
import { Destinations } from "../../publish/Destinations";
import { composeSize } from "../video/compose";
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
import {
  isStillKey,
  lengthOf,
  nothingToExport,
  type ExportBanner,
  type ExportController,
  type ExportProject,
  type ExportState,
} from "./controller";
import { h264CodecFor, pageExportMedia, webmCodecFor } from "./media";
import { ExportCancelledError, isCancelled, TaskbarProgress } from "./progress";
import { projectTimeOf } from "./frames";
import { renderExport } from "./render";
import { exportLog as log, projectRequest, screenOnly, studioExportController } from "./studio";
import { EXPORT_FORMATS, EXPORT_QUALITIES, formatRow, type ExportFormat, type Size } from "./tables";

type Banner = ExportBanner;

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

/**
 * A still as a JPEG data URL that fits `width`×`height`: the thumbnail taken from a frame fits 1280×720
 * (quality 0.9, never enlarged), the form's preview of it is 160×90 (quality 0.8).
 */
async function stillJpeg(png: Uint8Array, width: number, height: number, quality: number, enlarge: boolean) {
  // Decoded from a data URL: this web view cannot read a Blob, so createImageBitmap of one fails.
  let binary = "";
  for (let at = 0; at < png.length; at += 0x8000) binary += String.fromCharCode(...png.subarray(at, at + 0x8000));
  const picture = new Image();
  picture.src = `data:image/png;base64,${btoa(binary)}`;
  await picture.decode();
  const fit = Math.min(width / picture.width, height / picture.height);
  const scale = enlarge ? fit : Math.min(1, fit);
  const canvas = document.createElement("canvas");
  canvas.width = Math.max(1, Math.round(picture.width * scale));
  canvas.height = Math.max(1, Math.round(picture.height * scale));
  canvas.getContext("2d")?.drawImage(picture, 0, 0, canvas.width, canvas.height);
  // A data URL, not a Blob: this web view cannot read a Blob back.
  return canvas.toDataURL("image/jpeg", quality);
}

async function frameJpeg(png: Uint8Array): Promise<Uint8Array> {
  const base64 = (await stillJpeg(png, 1280, 720, 0.9, false)).split(",")[1] ?? "";
  return Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
}

export interface ExportPanelProps extends ExportProject {
  /**
   * The studio's export runs, whoever starts them (this panel, Shift+E, an assistant): the panel draws
   * their ring and banners. Without one the panel runs its own over its props.
   */
  controller?: ExportController;
  /** Pauses the preview before a video export. */
  pause?: () => void;
  /** Filled with the controller's export for an assistant's requests: the same run, ring and banners. */
  agent?: { current: StudioExporter | null };
  /** Filled with this panel's publish form for an assistant's publish requests. */
  agentPublish?: { current: StudioPublisher | null };
}

/** How a publish the panel started ended. */
type PublishEnd = { kind: "started" } | { kind: "cancelled" } | { kind: "failed"; text: string } | { kind: "refused" };

export function ExportPanel(props: ExportPanelProps) {
  const { doc, label, pause, agent, agentPublish } = props;
  const latest = useRef<ExportProject & Pick<ExportPanelProps, "pause">>(props);
  latest.current = props;
  const controller = useMemo(
    () =>
      props.controller ??
      studioExportController(
        () => latest.current,
        () => latest.current.pause?.(),
      ),
    [props.controller],
  );
  if (agent) agent.current = controller.exporter;
  const [prefs, setPrefs] = useState<ExportPrefs>(readExportPrefs(undefined));
  const prefsRef = useRef(prefs);
  prefsRef.current = prefs;
  const [open, setOpen] = useState(false);
  const [{ progress, banner }, setState] = useState<ExportState>(controller.state);
  useEffect(() => {
    setState(controller.state);
    return controller.subscribe(setState);
  }, [controller]);
  const setProgress = (made: ExportState["progress"]) => controller.setProgress(made);
  const setBanner = (next: Banner | null) => controller.setBanner(next);
  const [availability, setAvailability] = useState<FormatAvailability[]>([]);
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
  const durationMs = lengthOf(doc);
  const nothing = nothingToExport(latest.current);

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

  /** The frame at a time, drawn as the export draws it, for the publish form's thumbnail preview. */
  const framePreview = useCallback(async (atMs: number): Promise<string> => {
    const project = latest.current;
    const request = await projectRequest(project, { ...prefsRef.current, format: "mp4" });
    const still = await renderExport(
      { ...request, stillAtMs: projectTimeOf(request, atMs), signal: new AbortController().signal },
      await pageExportMedia(null, log),
      project.compositor ?? screenOnly,
      words.thisComputer,
    );
    if (still.file === undefined) throw new Error(EXPORT_FAILED);
    return stillJpeg(still.file.bytes, 160, 90, 0.8, true);
  }, []);

  /** Renders the project into the publishing engine for the order and starts its job. */
  const startPublish = async (order: PublishOrder, form: PublishForm): Promise<PublishEnd> => {
    const target = targetOf(order.target);
    if (nothing || controller.running() || target === null) return { kind: "failed", text: EXPORT_FAILED };
    const running = controller.claim();
    if (running === null) return { kind: "failed", text: EXPORT_FAILED };
    const project = latest.current;
    const compositor = project.compositor ?? screenOnly;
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
    void storeRemembered(settingsStore, order.accountId, form, target).catch(() => undefined);
    publishing.current = order.title;
    closeAfter.current = false;
    setBanner(null);
    pause?.();
    setProgress({ framesDone: 0, framesTotal: 1, ratio: 0, etaSeconds: null, finishing: false });
    const format = formatFor(target, prefs.format) as ExportFormat;
    const taskbar = new TaskbarProgress((percent) => void windows.setProgress(percent));
    try {
      const request = await projectRequest(project, { ...prefs, format });
      await publishVideo(core, order, format, {
        frameJpeg: async (atMs) => {
          const still = await renderExport(
            { ...request, stillAtMs: projectTimeOf(request, atMs), signal: running.signal },
            await pageExportMedia(null, log),
            compositor,
            words.thisComputer,
          );
          if (still.file === undefined) throw new Error(EXPORT_FAILED);
          return frameJpeg(still.file.bytes);
        },
        render: async (writer) => {
          await renderExport(
            {
              ...request,
              signal: running.signal,
              onProgress: (progress) => {
                setProgress(progress);
                taskbar.tell(progress.ratio);
              },
            },
            withCompose(await pageExportMedia(writer, log)),
            compositor,
            words.thisComputer,
          );
          if (running.signal.aborted) throw new ExportCancelledError();
        },
      });
      log(`studio publish: started (${project.recordingId})`);
      return { kind: "started" };
    } catch (failure) {
      if (isCancelled(failure) || running.signal.aborted) {
        log(`studio publish: cancelled (${project.recordingId})`);
        return { kind: "cancelled" };
      }
      const text = errorText(failure) || EXPORT_FAILED;
      log(`studio publish: failed (${project.recordingId}): ${text}`);
      setBanner({ kind: "failed", text });
      return refused ? { kind: "refused" } : { kind: "failed", text };
    } finally {
      controller.release(running);
      publishing.current = null;
      setGuard(false);
      setProgress(null);
      taskbar.end();
      if (closeAfter.current) void windows.closeSelf();
    }
  };

  if (agentPublish) {
    agentPublish.current = {
      running: () => controller.running(),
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
  const onPublish = (order: PublishOrder, form: PublishForm) => {
    // Taken before the dialog closes, so closing it does not answer the assistant as not published.
    const pending = assistantSheet.current;
    const fill = assistantFill;
    assistantSheet.current = null;
    setAssistantFill(null);
    setOpen(false);
    void startPublish(order, form).then((end) => {
      if (!pending) return;
      if (end.kind === "started") {
        if (fill?.auto) {
          const notice = assistantNotice(order.title, order.accountName, order.requestedPrivacy);
          const id = props.recordingId;
          void notify
            .post({ tone: "done", ...notice, target: "studio", query: `id=${encodeURIComponent(id)}` })
            .catch(() => undefined);
        }
        pending.settle({ kind: "started", id: order.id, form });
      } else if (end.kind === "cancelled") pending.settle({ kind: "closed" });
      else pending.settle(end);
    });
  };

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!isStillKey(event)) return;
      event.preventDefault();
      void controller.start(true, prefs);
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
                source={props.recordingId}
                framePreview={framePreview}
                onFormat={(format) => choose({ format: format as ExportFormat })}
                onPublish={onPublish}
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
                    void controller.start(false, prefs);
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
              controller.cancel(reason);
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
              <button type="button" onClick={() => controller.cancel(CANCEL_REASON)}>
                Cancel export
              </button>
            </div>
          </div>
        </div>
      )}
    </>
  );
}
