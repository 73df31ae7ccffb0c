// One tile of home's Recents: open it, its hover actions, its context menu and the trash question.
import { Cloud, Download, Film, Image as ImageIcon, Link, Trash2 } from "lucide-preact";
import { useEffect, useRef, useState } from "preact/hooks";

import { copyRecent, notFound, revealRecent, saveRecent, trashQuestion, trashRecent } from "../capture/recentActions";
import { durationBadge, relativeTime, type RecentItem } from "../capture/recents";
import { useDisposables } from "../runtime/disposables";
import { errorText, windows } from "../runtime/os";
import { words } from "../runtime/words";

export interface RecentTileProps {
  item: RecentItem;
  now: number;
  onOpen: (item: RecentItem) => void;
  /** A failure line for the Recents section. */
  onError: (text: string) => void;
}

export function RecentTile({ item, now, onOpen, onError }: RecentTileProps) {
  const [busy, setBusy] = useState(false);
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const [asking, setAsking] = useState(false);
  const menuRef = useRef<HTMLDivElement>(null);

  useDisposables(
    (bag) => {
      if (!menu) return;
      menuRef.current?.querySelector<HTMLElement>("[role=menuitem]")?.focus();
      const close = (event: Event) => {
        if (event instanceof MouseEvent && menuRef.current?.contains(event.target as Node)) return;
        setMenu(null);
      };
      // Esc closes the menu and nothing else: heard first, on the way down, it goes no further, so the
      // window's own Esc (which closes home) never sees it.
      const escape = (event: KeyboardEvent) => {
        if (event.key !== "Escape") return;
        event.preventDefault();
        event.stopPropagation();
        setMenu(null);
      };
      bag.listen(window, "mousedown", close);
      bag.listen(window, "keydown", escape, true);
      bag.listen(window, "blur", close);
    },
    [menu],
  );

  const run = async (action: () => Promise<unknown>) => {
    if (busy) return;
    setBusy(true);
    setMenu(null);
    try {
      await action();
    } catch (failure) {
      onError(failure instanceof Error ? failure.message : errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  const studio = (act: string) => run(() => windows.open("studio", `act=${act}&item=${encodeURIComponent(item.id)}`));
  const reveal = () =>
    run(async () => {
      if (!(await revealRecent(item))) throw new Error(notFound(item));
    });

  const question = trashQuestion(item);
  const time = relativeTime(item.at, now);

  return (
    <li
      class="recent-item"
      onContextMenu={(event) => {
        event.preventDefault();
        setMenu({ x: event.clientX, y: event.clientY });
      }}
    >
      <button type="button" class="recent" onClick={() => onOpen(item)} aria-label={`${item.label}, ${time}`}>
        <span class="recent-thumb">
          {item.thumbnail ? (
            <img
              src={item.thumbnail}
              alt=""
              draggable={false}
              onError={(e) => (e.currentTarget.style.display = "none")}
            />
          ) : item.kind === "recording" ? (
            <Film size={18} aria-hidden="true" />
          ) : (
            <ImageIcon size={18} aria-hidden="true" />
          )}
          {item.kind === "recording" && <span class="recent-badge">{durationBadge(item.durationMs)}</span>}
        </span>
        <span class="recent-label truncate">{item.label}</span>
        <span class="recent-time">{time}</span>
      </button>
      <span class="recent-actions">
        <button
          type="button"
          class="recent-action"
          aria-label="Upload to the cloud"
          title="Upload to the cloud"
          disabled={busy}
          onClick={() => void studio("upload")}
        >
          <Cloud size={12} aria-hidden="true" />
        </button>
        <button
          type="button"
          class="recent-action"
          aria-label="Make a share link"
          title="Make a share link"
          disabled={busy}
          onClick={() => void studio("share")}
        >
          <Link size={12} aria-hidden="true" />
        </button>
        <button
          type="button"
          class="recent-action"
          aria-label="Save a Copy"
          title="Save a Copy"
          disabled={busy}
          onClick={() => void run(() => saveRecent(item))}
        >
          <Download size={12} aria-hidden="true" />
        </button>
        <button
          type="button"
          class="recent-action"
          aria-label="Delete"
          title="Delete"
          disabled={busy}
          onClick={() => setAsking(true)}
        >
          <Trash2 size={12} aria-hidden="true" />
        </button>
      </span>
      {menu && (
        <div ref={menuRef} class="context-menu" role="menu" style={{ left: `${menu.x}px`, top: `${menu.y}px` }}>
          <button type="button" role="menuitem" onClick={() => (setMenu(null), onOpen(item))}>
            Open
          </button>
          <hr role="separator" />
          <button type="button" role="menuitem" onClick={() => void reveal()}>
            {words.showInFileManager}
          </button>
          {item.kind === "screenshot" && (
            <button type="button" role="menuitem" onClick={() => void run(() => copyRecent(item))}>
              Copy
            </button>
          )}
        </div>
      )}
      {asking && (
        <TrashDialog
          title={question.title}
          detail={question.detail}
          confirm={question.confirm}
          onAnswer={(yes) => {
            setAsking(false);
            if (yes) void run(() => trashRecent(item));
          }}
        />
      )}
    </li>
  );
}

function TrashDialog(props: { title: string; detail: string; confirm: string; onAnswer(yes: boolean): void }) {
  const ref = useRef<HTMLDialogElement>(null);
  useEffect(() => {
    const dialog = ref.current;
    if (dialog && !dialog.open) dialog.showModal?.();
  }, []);
  return (
    <dialog
      ref={ref}
      class="dialog"
      aria-labelledby="trash-title"
      onCancel={(event) => {
        event.preventDefault();
        props.onAnswer(false);
      }}
    >
      <h2 id="trash-title" class="dialog-title">
        {props.title}
      </h2>
      <p class="note">{props.detail}</p>
      <div class="dialog-buttons">
        <button type="button" class="button" onClick={() => props.onAnswer(false)}>
          Cancel
        </button>
        <button type="button" class="button primary" onClick={() => props.onAnswer(true)}>
          {props.confirm}
        </button>
      </div>
    </dialog>
  );
}
