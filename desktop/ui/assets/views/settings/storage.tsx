// Advanced: where captures are kept, moving them to a new folder, the space used, clearing the
// library and the downloaded models.
import { useEffect, useRef, useState } from "preact/hooks";

import { kv } from "../../runtime/kv";
import { CAPTURE_FOLDER_KEY, errorText, media, models } from "../../runtime/os";
import { words } from "../../runtime/words";
import { chosenItems, loadLibrary, moveToTrash, nounFor, type ClearChoice, type LibraryItem } from "./clearLibrary";
import { ErrorLine, Group, Row, counted, sizeText } from "./controls";
import { ask, chooseFolder, revealPath } from "./shell";

export interface FolderInfo {
  path: string;
  isOwn: boolean;
  ownPath: string;
}

export function readFolder(value: unknown): FolderInfo | null {
  const v = value as Partial<FolderInfo> | null;
  if (!v || typeof v.path !== "string") return null;
  return { path: v.path, isOwn: v.isOwn === true, ownPath: typeof v.ownPath === "string" ? v.ownPath : "" };
}

/** Keeps the store's record of the chosen folder: none for the own folder, else its path. */
async function remember(folder: FolderInfo): Promise<void> {
  if (folder.isOwn) await kv.local.remove([CAPTURE_FOLDER_KEY]);
  else await kv.local.set({ [CAPTURE_FOLDER_KEY]: folder.path });
}

export function moveQuestion(files: number, bytes: number, from: string): string {
  return (
    `Move ${counted(files, "capture", "captures")} (${sizeText(bytes)}) from ${from}?\n\n` +
    "Left where they are, they stay in your library and Vestrolux keeps reading that folder."
  );
}

/**
 * How many captures a move carries: the folder also holds each capture's side files (its sound tracks,
 * pointer timings), so the library's items are counted, never more than the files; the files when the
 * library cannot say.
 */
export function capturesToMove(files: number, libraryItems: number | null): number {
  return libraryItems !== null && libraryItems > 0 ? Math.min(libraryItems, files) : files;
}

interface Progress {
  moved: number;
  total: number;
  cancelled: boolean;
}

function Moving({ progress, onStop }: { progress: Progress; onStop: () => void }) {
  const dialog = useRef<HTMLDialogElement>(null);
  useEffect(() => {
    if (dialog.current && !dialog.current.open) dialog.current.showModal?.();
  }, []);
  return (
    <dialog ref={dialog} class="settings-dialog" aria-labelledby="moving-title" onCancel={(e) => e.preventDefault()}>
      <h3 id="moving-title">Moving your captures</h3>
      <p role="status">
        {progress.moved} of {progress.total} moved{progress.cancelled ? " — stopped" : ""}
      </p>
      <progress max={Math.max(1, progress.total)} value={progress.moved} />
      <div class="settings-dialog-buttons">
        <button type="button" class="button" disabled={progress.cancelled} onClick={onStop}>
          Stop
        </button>
      </div>
    </dialog>
  );
}

const CHOICES: Array<{ value: ClearChoice; label: string }> = [
  { value: "screenshots", label: "Screenshots" },
  { value: "recordings", label: "Recordings" },
  { value: "everything", label: "Everything" },
];

function ClearDialog({
  items,
  now,
  onMove,
  onClose,
}: {
  items: LibraryItem[];
  now: number;
  onMove: (chosen: LibraryItem[], noun: string) => void;
  onClose: () => void;
}) {
  const dialog = useRef<HTMLDialogElement>(null);
  const [choice, setChoice] = useState<ClearChoice>("screenshots");
  const [olderOnly, setOlderOnly] = useState(false);
  useEffect(() => {
    if (dialog.current && !dialog.current.open) dialog.current.showModal?.();
  }, []);
  const chosen = chosenItems(items, choice, olderOnly, now);
  const noun = nounFor(choice, chosen.length);
  const move = () => {
    if (chosen.length > 0) onMove(chosen, noun);
  };
  return (
    <dialog
      ref={dialog}
      class="settings-dialog"
      aria-labelledby="clear-title"
      onCancel={onClose}
      onKeyDown={(event) => {
        if (event.key === "Enter" && !(event.target instanceof HTMLButtonElement)) {
          event.preventDefault();
          move();
        }
      }}
    >
      <h3 id="clear-title">Clear library</h3>
      <p>
        What you choose moves to the {words.trash}, files and all. Put anything back from the {words.trash} in File
        Explorer; empty it to get the space back.
      </p>
      <div role="radiogroup" aria-label="What to move" class="clear-choices">
        {CHOICES.map((option) => {
          const these = chosenItems(items, option.value, olderOnly, now);
          const bytes = these.reduce((sum, item) => sum + item.bytes, 0);
          return (
            <label key={option.value} class="clear-choice">
              <input
                type="radio"
                name="clear-choice"
                aria-label={option.label}
                checked={choice === option.value}
                onChange={() => setChoice(option.value)}
              />
              <span>{option.label}</span>
              <span class="text-muted">
                {these.length} · {sizeText(bytes)}
              </span>
            </label>
          );
        })}
      </div>
      <label class="clear-older">
        <input type="checkbox" checked={olderOnly} onChange={(event) => setOlderOnly(event.currentTarget.checked)} />
        Only those older than 30 days
      </label>
      <div class="settings-dialog-buttons">
        <button type="button" class="button" onClick={onClose}>
          Cancel
        </button>
        <button type="button" class="button danger" disabled={chosen.length === 0} onClick={move}>
          {chosen.length === 0 ? "Nothing to move" : `Move ${chosen.length} ${noun} to the ${words.trash}`}
        </button>
      </div>
    </dialog>
  );
}

export function StorageSection() {
  const now = Date.now;
  const [folder, setFolder] = useState<FolderInfo | null>(null);
  const [folderError, setFolderError] = useState<string | null>(null);
  const [usage, setUsage] = useState<{ usedBytes: number; availableBytes: number } | null>(null);
  const [progress, setProgress] = useState<Progress | null>(null);
  const [library, setLibrary] = useState<LibraryItem[] | null>(null);
  const [clearText, setClearText] = useState<{ text: string; failed: boolean } | null>(null);
  const [modelBytes, setModelBytes] = useState(0);
  const [modelError, setModelError] = useState<string | null>(null);
  const clearButton = useRef<HTMLButtonElement>(null);

  const refreshUsage = () =>
    void media
      .usage()
      .then(setUsage)
      .catch(() => undefined);
  const readModels = () =>
    void models
      .status()
      .then((answer) => {
        const onDisk = (answer as { onDisk?: unknown } | null)?.onDisk;
        setModelBytes(typeof onDisk === "number" ? onDisk : 0);
      })
      .catch(() => setModelBytes(0));

  useEffect(() => {
    void media
      .folder()
      .then((answer) => setFolder(readFolder(answer)))
      .catch(() => undefined);
    refreshUsage();
    readModels();
    let stops: Array<() => void> = [];
    let live = true;
    const keep = (stop: () => void) => (live ? stops.push(stop) : stop());
    void media
      .onMoveProgress((payload) => {
        const p = payload as Partial<Progress> | null;
        if (p && typeof p.moved === "number" && typeof p.total === "number")
          setProgress({ moved: p.moved, total: p.total, cancelled: p.cancelled === true });
      })
      .then(keep)
      .catch(() => undefined);
    void models
      .onProgress((payload) => {
        const p = payload as { received?: number; total?: number } | null;
        if (p && typeof p.total === "number" && p.received === p.total) readModels();
      })
      .then(keep)
      .catch(() => undefined);
    return () => {
      live = false;
      stops.forEach((stop) => stop());
      stops = [];
    };
  }, []);

  const offerMove = async (from: string) => {
    let contents: { files: number; bytes: number };
    try {
      const answer = (await media.folderContents(from)) as { files?: number; bytes?: number } | null;
      contents = { files: answer?.files ?? 0, bytes: answer?.bytes ?? 0 };
    } catch {
      contents = { files: 0, bytes: 0 };
    }
    if (contents.files === 0) {
      await media.forgetPreviousFolder().catch(() => undefined);
      return;
    }
    const items = await loadLibrary().then(
      (library) => library.length,
      () => null,
    );
    const move = await ask(moveQuestion(capturesToMove(contents.files, items), contents.bytes, from), {
      title: "Move your captures?",
      kind: "info",
      okLabel: "Move",
      cancelLabel: "Leave them",
    }).catch(() => false);
    if (!move) return;
    setProgress({ moved: 0, total: contents.files, cancelled: false });
    try {
      await media.moveFolder(from);
      await media.forgetPreviousFolder();
    } catch {
      setFolderError("Some captures could not be moved. They are still in the old folder, and still in your library.");
    } finally {
      setProgress(null);
      refreshUsage();
    }
  };

  const choose = async () => {
    setFolderError(null);
    let path: string | null;
    try {
      path = await chooseFolder("Choose where captures are kept");
    } catch {
      return setFolderError("The folder picker could not be opened.");
    }
    if (path === null) return;
    const old = folder?.path ?? null;
    let next: FolderInfo | null;
    try {
      next = readFolder(await media.useFolder(path));
    } catch {
      return setFolderError("That folder cannot be used. Pick another, or reset to Vestrolux's own.");
    }
    if (!next) return;
    setFolder(next);
    await remember(next).catch(() => undefined);
    refreshUsage();
    if (old !== null && old !== next.path) await offerMove(old);
  };

  const reset = async () => {
    setFolderError(null);
    const old = folder?.path ?? null;
    let next: FolderInfo | null;
    try {
      next = readFolder(await media.resetFolder());
    } catch {
      return setFolderError("Vestrolux's own folder could not be reached.");
    }
    if (!next) return;
    setFolder(next);
    await remember(next).catch(() => undefined);
    refreshUsage();
    if (old !== null && old !== next.path) await offerMove(old);
  };

  const show = () => {
    if (!folder) return;
    setFolderError(null);
    void revealPath(folder.path).catch(() => setFolderError(`The folder could not be shown in ${words.fileManager}.`));
  };

  const openClear = async () => {
    setClearText(null);
    try {
      setLibrary(await loadLibrary());
    } catch (failure) {
      setClearText({
        text: `Not everything could be moved to the ${words.trash}: ${errorText(failure)}`,
        failed: true,
      });
    }
  };

  const closeClear = () => {
    setLibrary(null);
    clearButton.current?.focus();
  };

  const clear = async (chosen: LibraryItem[], noun: string) => {
    setLibrary(null);
    try {
      await moveToTrash(chosen);
      setClearText({ text: `Moved ${chosen.length} ${noun} to the ${words.trash}.`, failed: false });
    } catch (failure) {
      setClearText({
        text: `Not everything could be moved to the ${words.trash}: ${errorText(failure)}`,
        failed: true,
      });
    }
    refreshUsage();
    clearButton.current?.focus();
  };

  const removeModels = async () => {
    setModelError(null);
    const size = sizeText(modelBytes);
    const sure = await ask(
      `Remove the downloaded models (${size})?\n\nCaptions and Behind subject download them again the next time you use them.`,
      { title: "Remove downloaded models?", kind: "warning", okLabel: "Remove", cancelLabel: "Cancel" },
    ).catch(() => false);
    if (!sure) return;
    try {
      await models.remove();
    } catch (failure) {
      const kind = (failure as { kind?: unknown } | null)?.kind;
      setModelError(
        kind === "busy"
          ? "A model is in use. Try again when the transcription or the subject search has finished."
          : "The models could not be removed. Try again.",
      );
    }
    readModels();
  };

  return (
    <div class="settings-section">
      <Group title="Storage">
        <Row label="Captures folder" description={folder?.path ?? "…"}>
          <button type="button" class="button" disabled={!folder} onClick={show}>
            {words.showInFileManager}
          </button>
          <button type="button" class="button" onClick={() => void choose()}>
            Choose folder…
          </button>
        </Row>
        {folder && !folder.isOwn && (
          <Row label="Using your own folder" description={`Vestrolux's own is ${folder.ownPath}`}>
            <button type="button" class="button" onClick={() => void reset()}>
              Reset to default
            </button>
          </Row>
        )}
        <Row
          label="Space used"
          description={usage ? `${sizeText(usage.usedBytes)} · ${sizeText(usage.availableBytes)} free` : "…"}
        />
      </Group>
      <ErrorLine text={folderError} />
      <Group>
        <Row
          label="Clear library"
          description={
            clearText && !clearText.failed ? clearText.text : `Move screenshots or recordings to the ${words.trash}`
          }
          error={clearText?.failed ? clearText.text : null}
        >
          <button type="button" class="button" ref={clearButton} onClick={() => void openClear()}>
            Clear…
          </button>
        </Row>
        {modelBytes > 0 && (
          <Row
            label="Downloaded models"
            description={`${sizeText(modelBytes)} · for Captions and Behind subject`}
            error={modelError}
          >
            <button type="button" class="button" onClick={() => void removeModels()}>
              Remove…
            </button>
          </Row>
        )}
      </Group>
      {progress && <Moving progress={progress} onStop={() => void media.cancelMove().catch(() => undefined)} />}
      {library && (
        <ClearDialog
          items={library}
          now={now()}
          onClose={closeClear}
          onMove={(chosen, noun) => void clear(chosen, noun)}
        />
      )}
    </div>
  );
}
