// The studio's library view: the heading, the open set, the grid of captures with its filters, and the
// card actions. Cards take focus and show their toolbar then; Menu or Shift+F10 opens a card's menu.
import { Film, Image as ImageIcon } from "lucide-preact";
import type { ComponentChild } from "preact";
import { useEffect, useMemo, useRef, useState } from "preact/hooks";

import {
  PAGE_SIZE,
  capturesText,
  detailText,
  durationText,
  emptyText,
  filterItems,
  libraryItems,
  loadMoreText,
  openSetText,
  type LibraryFilter,
  type LibraryItem,
} from "../../library/view";
import { shortcuts } from "../../runtime/os";
import { words } from "../../runtime/words";
import { keysText } from "../../views/keyNames";
import { TEXTS, openScreenshot, removalQuestion, removeItem, revealItem, saveItem, type Question } from "./actions";
import type { LibraryData } from "../shell/libraryData";
import { makeRecordingThumbnails } from "./thumbnails";
import { CLOUD_TEXTS, NotConnected, runCloudAct, type CloudActKind, type CloudParts } from "./cloud";
import { CloudDialog, CloudSection, LibraryDialog, useCloudCollapsed, type CloudProgress } from "./cloudViews";
import type { CloudAct } from "../shell/query";
import "../../styles/library.css";
import { nameEnds } from "../../library/names";

/** What the shell has loaded and keeps current. */
export type LibraryViewData = LibraryData;

export interface LibraryViewProps {
  data: LibraryViewData;
  headerExtras: ComponentChild;
  busy: boolean;
  onChooseFile: () => void;
  onOpenRecording: (id: string) => void;
  onOpenShots: () => void;
  /** Makes missing recording thumbnails; replaced in tests, where no video decodes. */
  makeThumbnails?: () => Promise<unknown>;
  /** A cloud action another window asked for on one capture, run once the library shows. */
  act?: CloudAct | null;
  /** How the cloud actions reach the drives; replaced in tests. */
  cloud?: CloudParts;
  now?: () => number;
}

const FILTERS: { id: LibraryFilter; name: string }[] = [
  { id: "all", name: "All" },
  { id: "recordings", name: "Recordings" },
  { id: "screenshots", name: "Screenshots" },
];

type ActionId = "open" | "reveal" | "save" | "upload" | "share" | "remove";
interface Action {
  id: ActionId;
  name: string;
  /** In the card's menu only: the hover toolbar keeps to what fits on one card. */
  menuOnly?: boolean;
}

const actionsFor = (gone: boolean): Action[] =>
  gone
    ? [{ id: "remove", name: TEXTS.remove }]
    : [
        { id: "open", name: "Open" },
        { id: "reveal", name: words.showInFileManager },
        { id: "save", name: "Save a Copy" },
        { id: "share", name: "Share…", menuOnly: true },
        { id: "upload", name: "Upload to the cloud", menuOnly: true },
        { id: "remove", name: `Move to ${words.trash}` },
      ];

interface ShortcutKeys {
  record: string | null;
  screenshot: string | null;
}

function useShortcutKeys(): ShortcutKeys {
  const [keys, setKeys] = useState<ShortcutKeys>({ record: null, screenshot: null });
  useEffect(() => {
    let live = true;
    void shortcuts
      .list()
      .catch(() => [])
      .then((answer) => {
        if (!live || !Array.isArray(answer)) return;
        const find = (action: string) => {
          const entry = (answer as { action?: unknown; keys?: unknown }[]).find((e) => e?.action === action);
          return Array.isArray(entry?.keys) && entry.keys.length > 0 ? keysText(entry.keys as string[]) : null;
        };
        setKeys({ record: find("record"), screenshot: find("screen") });
      });
    return () => {
      live = false;
    };
  }, []);
  return keys;
}

function CardMenu(props: { actions: Action[]; label: string; onPick: (id: ActionId) => void; onClose: () => void }) {
  const menu = useRef<HTMLDivElement>(null);
  useEffect(() => {
    menu.current?.querySelector<HTMLElement>("[role=menuitem]")?.focus();
  }, []);
  const onKeyDown = (event: KeyboardEvent) => {
    const items = [...(menu.current?.querySelectorAll<HTMLElement>("[role=menuitem]") ?? [])];
    const at = items.indexOf(document.activeElement as HTMLElement);
    const step = event.key === "ArrowDown" ? 1 : event.key === "ArrowUp" ? -1 : 0;
    if (step !== 0) items[(at + step + items.length) % items.length]?.focus();
    else if (event.key === "Home") items[0]?.focus();
    else if (event.key === "End") items[items.length - 1]?.focus();
    else if (event.key === "Escape" || event.key === "Tab") props.onClose();
    else return;
    event.preventDefault();
    event.stopPropagation();
  };
  return (
    <div class="library-menu" role="menu" aria-label={props.label} ref={menu} onKeyDown={onKeyDown}>
      {props.actions.map((action) => (
        <button type="button" role="menuitem" tabIndex={-1} key={action.id} onClick={() => props.onPick(action.id)}>
          {action.name}
        </button>
      ))}
    </div>
  );
}

function ConfirmDialog(props: { question: Question; onConfirm: () => void; onCancel: () => void }) {
  return (
    <LibraryDialog title={props.question.title} detailId="library-dialog-detail" onClose={props.onCancel}>
      <p id="library-dialog-detail">{props.question.detail}</p>
      <div class="library-dialog-actions">
        <button type="button" onClick={props.onCancel}>
          Cancel
        </button>
        <button type="button" class="danger" onClick={props.onConfirm}>
          {props.question.confirm}
        </button>
      </div>
    </LibraryDialog>
  );
}

function Card(props: {
  item: LibraryItem;
  gone: boolean;
  busy: boolean;
  now: number;
  menuOpen: boolean;
  onMenu: (open: boolean) => void;
  onAction: (id: ActionId, card: HTMLElement) => void;
}) {
  const { item, gone } = props;
  const card = useRef<HTMLDivElement>(null);
  const [thumbFailed, setThumbFailed] = useState(false);
  const thumbnail = item.record.thumbnail;
  const actions = actionsFor(gone);
  const act = (id: ActionId) => {
    props.onMenu(false);
    if (!card.current) return;
    // The menu is going: focus goes back to its card before the action (a question then takes it).
    if (card.current.contains(document.activeElement) && document.activeElement?.getAttribute("role") === "menuitem")
      card.current.focus();
    props.onAction(id, card.current);
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.target !== card.current) return;
    if (event.key === "ContextMenu" || (event.key === "F10" && event.shiftKey)) {
      event.preventDefault();
      props.onMenu(true);
    } else if (event.key === "Enter" && !gone) {
      event.preventDefault();
      act("open");
    }
  };
  const closeMenu = () => {
    props.onMenu(false);
    card.current?.focus();
  };
  const title = nameEnds(item.label);
  return (
    <div
      class={`library-card${gone ? " gone" : ""}`}
      role="group"
      tabIndex={0}
      aria-label={item.label}
      aria-busy={props.busy}
      ref={card}
      data-id={item.id}
      onKeyDown={onKeyDown}
      onContextMenu={(event) => {
        event.preventDefault();
        props.onMenu(true);
      }}
    >
      <div class="library-thumb">
        {thumbnail && !thumbFailed ? (
          <img src={thumbnail} alt={item.label} onError={() => setThumbFailed(true)} />
        ) : (
          <span class="library-icon" role="img" aria-label={item.label}>
            {item.kind === "recording" ? (
              <Film size={28} aria-hidden="true" />
            ) : (
              <ImageIcon size={28} aria-hidden="true" />
            )}
          </span>
        )}
        <span class="library-badge">{item.kind === "recording" ? "Recording" : "Screenshot"}</span>
        {item.kind === "recording" && <span class="library-duration">{durationText(item.record.durationMs)}</span>}
      </div>
      <p class="library-title" title={item.label}>
        <span class="library-title-head">{title.head}</span>
        {title.end !== "" && <span class="library-title-end">{title.end}</span>}
      </p>
      {gone ? (
        <p class="library-detail">
          <strong>{TEXTS.goneTitle}</strong> {TEXTS.goneDetail}
        </p>
      ) : (
        <p class="library-detail">{detailText(item, props.now)}</p>
      )}
      <div class="library-toolbar" role="toolbar" aria-label={item.label}>
        {actions
          .filter((action) => !action.menuOnly)
          .map((action) => (
            <button type="button" key={action.id} disabled={props.busy} onClick={() => act(action.id)}>
              {action.name}
            </button>
          ))}
      </div>
      {props.menuOpen && !props.busy && (
        <CardMenu actions={actions} label={item.label} onPick={act} onClose={closeMenu} />
      )}
    </div>
  );
}

export function LibraryView(props: LibraryViewProps) {
  const { data } = props;
  const now = (props.now ?? Date.now)();
  const [filter, setFilter] = useState<LibraryFilter>("all");
  const [shown, setShown] = useState(PAGE_SIZE);
  const [busyId, setBusyId] = useState<string | null>(null);
  const [menuId, setMenuId] = useState<string | null>(null);
  const [asking, setAsking] = useState<{ item: LibraryItem; card: HTMLElement } | null>(null);
  const [error, setError] = useState("");
  const [cloud, setCloud] = useState<{ kind: CloudActKind; label: string; progress: CloudProgress } | null>(null);
  const [cloudCollapsed, setCloudCollapsed] = useCloudCollapsed();
  const keys = useShortcutKeys();
  const tabs = useRef<HTMLDivElement>(null);
  const grid = useRef<HTMLDivElement>(null);
  const refocusAt = useRef(-1);

  const items = useMemo(
    () => libraryItems(data.recordings, data.history, data.pinned),
    [data.recordings, data.history, data.pinned],
  );
  const counts = useMemo(() => {
    let recordings = 0;
    for (const item of items) if (item.kind === "recording") recordings++;
    return { all: items.length, recordings, screenshots: items.length - recordings };
  }, [items]);
  const filtered = useMemo(() => filterItems(items, filter), [items, filter]);
  const page = filtered.slice(0, shown);

  const makeThumbnails = props.makeThumbnails ?? makeRecordingThumbnails;
  useEffect(() => {
    void makeThumbnails().catch(() => undefined);
  }, [data.recordings]);

  // Uploads and share links run one at a time; the dialog follows the one running.
  const cloudRunning = useRef(false);
  const startCloud = (kind: CloudActKind, id: string) => {
    if (cloudRunning.current) return;
    const item = items.find((i) => i.id === id);
    if (!item) {
      setError(CLOUD_TEXTS.missing(id));
      return;
    }
    cloudRunning.current = true;
    setError("");
    setBusyId(item.id);
    const show = (progress: CloudProgress) => setCloud({ kind, label: item.label, progress });
    show({ status: "working", provider: null });
    void runCloudAct(kind, item.id, props.cloud, (provider) => show({ status: "working", provider }))
      .then(
        (outcome) => show({ status: "done", outcome }),
        (failure: unknown) => {
          const connect = failure instanceof NotConnected;
          // The drive's Connect is in the cloud section: it opens, so the next step is in view.
          if (connect) setCloudCollapsed(false);
          show({ status: "failed", text: failure instanceof Error ? failure.message : String(failure), connect });
        },
      )
      .finally(() => {
        cloudRunning.current = false;
        setBusyId(null);
      });
  };

  // Home's tile actions hand one capture over: it is acted on once, as soon as the library shows.
  useEffect(() => {
    if (props.act) startCloud(props.act.kind, props.act.item);
  }, []);

  const choose = (next: LibraryFilter) => {
    setFilter(next);
    setShown(PAGE_SIZE);
  };

  const onTabKey = (event: KeyboardEvent) => {
    const at = FILTERS.findIndex((f) => f.id === filter);
    const step = event.key === "ArrowRight" ? 1 : event.key === "ArrowLeft" ? -1 : 0;
    if (step === 0) return;
    event.preventDefault();
    const next = FILTERS[(at + step + FILTERS.length) % FILTERS.length];
    choose(next.id);
    queueMicrotask(() => tabs.current?.querySelector<HTMLElement>(`[data-filter=${next.id}]`)?.focus());
  };

  const run = async (item: LibraryItem, work: () => Promise<string | null>) => {
    setBusyId(item.id);
    setError("");
    try {
      const failure = await work();
      if (failure) setError(failure);
    } catch (failure) {
      setError(failure instanceof Error ? failure.message : String(failure));
    } finally {
      setBusyId(null);
    }
  };

  const remove = (item: LibraryItem) =>
    run(item, async () => {
      await removeItem(item, data.gone.has(item.id));
      return null;
    });

  const onAction = (item: LibraryItem, id: ActionId, card: HTMLElement) => {
    if (busyId !== null) return;
    if (id === "open") {
      if (item.kind === "recording") props.onOpenRecording(item.id);
      else
        void run(item, async () => {
          if (!(await openScreenshot(item, data.gone))) return TEXTS.pictureMissing;
          props.onOpenShots();
          return null;
        });
    } else if (id === "reveal") void run(item, () => revealItem(item));
    else if (id === "upload" || id === "share") startCloud(id, item.id);
    else if (id === "save")
      void run(item, async () => {
        await saveItem(item);
        return null;
      });
    else if (data.gone.has(item.id)) void remove(item);
    else setAsking({ item, card });
  };

  const answer = (confirmed: boolean) => {
    const asked = asking;
    setAsking(null);
    if (!asked) return;
    if (confirmed) {
      const cards = [...(grid.current?.querySelectorAll<HTMLElement>(".library-card") ?? [])];
      refocusAt.current = cards.indexOf(asked.card);
      void remove(asked.item);
    }
    if (asked.card.isConnected) asked.card.focus();
  };

  // A removed card takes focus with it: the card that moves into its place gets it.
  useEffect(() => {
    const at = refocusAt.current;
    if (at < 0 || (document.activeElement && document.activeElement !== document.body)) return;
    const cards = [...(grid.current?.querySelectorAll<HTMLElement>(".library-card") ?? [])];
    refocusAt.current = -1;
    (
      cards[Math.min(at, cards.length - 1)] ?? tabs.current?.querySelector<HTMLElement>("[aria-selected=true]")
    )?.focus();
  }, [items]);

  const empty = emptyText(filter, counts.all, keys, words.trayHome);
  const remaining = filtered.length - page.length;

  return (
    <section class="library-view" aria-labelledby="library-studio-title">
      <header class="library-header">
        <div>
          <h1 id="library-studio-title">Studio</h1>
          <p>Open something you made, or a video or picture from your computer.</p>
        </div>
        <div class="library-header-extras">{props.headerExtras}</div>
      </header>
      {data.openCount > 0 && (
        <button type="button" class="library-open-set" onClick={props.onOpenShots}>
          <span>{openSetText(data.openCount)}</span> <span class="library-open-action">Open</span>
        </button>
      )}
      <button type="button" class="library-choose" disabled={props.busy} onClick={props.onChooseFile}>
        Drop a file here, or choose one
      </button>
      <CloudSection collapsed={cloudCollapsed} onToggle={setCloudCollapsed} />
      <div class="library-heading">
        <h2 id="library-title">Library</h2>
        <span class="library-count">{capturesText(counts.all)}</span>
      </div>
      <div class="library-filters" role="tablist" aria-labelledby="library-title" ref={tabs} onKeyDown={onTabKey}>
        {FILTERS.map((f) => (
          <button
            type="button"
            role="tab"
            key={f.id}
            data-filter={f.id}
            aria-selected={filter === f.id}
            aria-controls="library-grid"
            tabIndex={filter === f.id ? 0 : -1}
            onClick={() => choose(f.id)}
          >
            {f.id === "all" ? f.name : `${f.name} · ${counts[f.id]}`}
          </button>
        ))}
      </div>
      <div id="library-grid" class="library-grid" role="tabpanel" aria-labelledby="library-title" ref={grid}>
        {page.length === 0 && empty !== "" && <p class="library-empty">{empty}</p>}
        {page.map((item) => (
          <Card
            key={`${item.kind}:${item.id}`}
            item={item}
            gone={data.gone.has(item.id)}
            busy={busyId === item.id}
            now={now}
            menuOpen={menuId === item.id}
            onMenu={(open) => setMenuId(open ? item.id : null)}
            onAction={(id, card) => onAction(item, id, card)}
          />
        ))}
      </div>
      {remaining > 0 && (
        <button type="button" class="library-more" onClick={() => setShown((n) => n + PAGE_SIZE)}>
          {loadMoreText(filter, remaining)}
        </button>
      )}
      {error !== "" && (
        <div class="library-error" role="alert">
          <p>{error}</p>
        </div>
      )}
      {cloud && (
        <CloudDialog kind={cloud.kind} label={cloud.label} progress={cloud.progress} onClose={() => setCloud(null)} />
      )}
      {asking && (
        <ConfirmDialog
          question={removalQuestion(asking.item)}
          onConfirm={() => answer(true)}
          onCancel={() => answer(false)}
        />
      )}
    </section>
  );
}
