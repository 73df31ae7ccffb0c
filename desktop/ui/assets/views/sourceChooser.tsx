// The page that lists displays or windows to capture (home and the recorder share it).
import { AppWindow, ArrowLeft, Monitor, MousePointerClick } from "lucide-preact";
import { useEffect, useMemo, useRef, useState } from "preact/hooks";

import { pictureDataUrl } from "../capture/pictureUrl";
import type { CaptureTarget } from "../capture/targets";
import { capture } from "../runtime/os";

export type ChooserKind = "display" | "window";
export type ListStatus = "loading" | "ready" | "failed" | "unavailable";

const TEXT = {
  display: {
    title: "Choose a display",
    search: "Find a display",
    list: "Displays",
    failed: "Displays can’t be listed without Screen Recording access.",
    empty: "No displays found.",
  },
  window: {
    title: "Choose a window",
    search: "Find a window",
    list: "Windows",
    failed: "Windows can’t be listed without Screen Recording access.",
    empty: "No open windows.",
  },
} as const;

export interface Card {
  target: CaptureTarget;
  name: string;
  detail: string;
}

export function cardOf(target: CaptureTarget): Card {
  if (target.kind === "display") {
    return {
      target,
      name: target.title,
      detail: `${Math.round(target.frame.width)} × ${Math.round(target.frame.height)}`,
    };
  }
  const name = target.appName || target.title;
  return { target, name, detail: target.title === name ? "" : target.title };
}

/** Every word of the query (lower case) must occur in the name, detail and title together. */
export function matches(card: Card, query: string): boolean {
  const words = query.toLowerCase().split(/\s+/).filter(Boolean);
  const haystack = `${card.name} ${card.detail} ${card.target.title}`.toLowerCase();
  return words.every((word) => haystack.includes(word));
}

const PREVIEW_PARALLEL = 4;
const previewQueue: Array<() => Promise<void>> = [];
let previewsRunning = 0;
function queuePreview(job: () => Promise<void>): void {
  previewQueue.push(job);
  const next = () => {
    while (previewsRunning < PREVIEW_PARALLEL && previewQueue.length > 0) {
      const run = previewQueue.shift()!;
      previewsRunning += 1;
      void run().finally(() => {
        previewsRunning -= 1;
        next();
      });
    }
  };
  next();
}

function usePictureOf(
  fetchBytes: () => Promise<unknown>,
  type: "image/jpeg" | "image/png",
  key: string,
): string | null {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    queuePreview(async () => {
      try {
        const bytes = await fetchBytes();
        if (!live || !(bytes instanceof ArrayBuffer) || bytes.byteLength === 0) return;
        setUrl(pictureDataUrl(bytes, type));
      } catch {
        // the icon stands in
      }
    });
    return () => {
      live = false;
    };
  }, [key]);
  return url;
}

function CardView(props: { card: Card; highlighted: boolean; onChoose: () => void; onHover: () => void }) {
  const { target } = props.card;
  const preview = usePictureOf(
    () => capture.preview({ kind: target.kind, id: target.id }, 480),
    "image/jpeg",
    `${target.kind}:${target.id}`,
  );
  const icon = usePictureOf(
    () => (target.kind === "window" && target.pid ? capture.appIcon(target.pid) : Promise.resolve(null)),
    "image/png",
    `icon:${target.kind}:${target.pid ?? ""}`,
  );
  const Fallback = target.kind === "display" ? Monitor : AppWindow;
  return (
    <button
      type="button"
      role="option"
      aria-selected={props.highlighted}
      class={props.highlighted ? "chooser-card highlighted" : "chooser-card"}
      onClick={props.onChoose}
      onMouseMove={props.onHover}
      tabIndex={-1}
    >
      <span class="chooser-picture">
        {preview ? <img src={preview} alt="" draggable={false} /> : <Fallback size={28} aria-hidden="true" />}
      </span>
      <span class="chooser-name">
        {icon && <img class="chooser-icon" src={icon} alt="" draggable={false} />}
        <span class="truncate">{props.card.name}</span>
      </span>
      {props.card.detail && <span class="chooser-detail truncate">{props.card.detail}</span>}
    </button>
  );
}

export interface SourceChooserProps {
  kind: ChooserKind;
  targets: readonly CaptureTarget[];
  status: ListStatus;
  onChoose: (target: CaptureTarget) => void;
  onBack: () => void;
  onPointAtWindow?: () => void;
}

export function SourceChooser(props: SourceChooserProps) {
  const text = TEXT[props.kind];
  const [query, setQuery] = useState("");
  const [highlight, setHighlight] = useState(0);
  const search = useRef<HTMLInputElement>(null);
  const columns = props.kind === "display" ? 2 : 3;

  const cards = useMemo(
    () => props.targets.filter((t) => t.kind === props.kind).map(cardOf),
    [props.targets, props.kind],
  );
  const shown = cards.filter((card) => matches(card, query));
  const at = Math.min(highlight, Math.max(0, shown.length - 1));

  useEffect(() => search.current?.focus(), []);

  const onKey = (event: KeyboardEvent) => {
    const move = (to: number) => {
      event.preventDefault();
      setHighlight(Math.max(0, Math.min(shown.length - 1, to)));
    };
    switch (event.key) {
      case "ArrowLeft":
        if (event.target === search.current && query !== "") return;
        return move(at - 1);
      case "ArrowRight":
        if (event.target === search.current && query !== "") return;
        return move(at + 1);
      case "ArrowUp":
        return move(at - columns);
      case "ArrowDown":
        return move(at + columns);
      case "Enter":
        event.preventDefault();
        event.stopPropagation();
        if (shown[at]) props.onChoose(shown[at].target);
        return;
      case "Escape":
        event.preventDefault();
        event.stopPropagation();
        props.onBack();
        return;
    }
  };

  let status: string | null = null;
  if (props.status === "loading") status = "Looking…";
  else if (props.status === "failed") status = text.failed;
  else if (props.status === "ready" && cards.length === 0) status = text.empty;
  else if (props.status === "ready" && shown.length === 0) status = "Nothing matches.";

  return (
    <section class="chooser" aria-label={text.title} onKeyDown={onKey}>
      <header class="chooser-head">
        <button type="button" class="icon-button" aria-label="Back" onClick={props.onBack}>
          <ArrowLeft size={16} aria-hidden="true" />
        </button>
        <h2 class="chooser-title">{text.title}</h2>
        {props.kind === "window" && props.onPointAtWindow && (
          <button
            type="button"
            class="button small"
            title="Click a window on screen to choose it"
            onClick={props.onPointAtWindow}
          >
            <MousePointerClick size={14} aria-hidden="true" />
            Point at a window
          </button>
        )}
      </header>
      <input
        ref={search}
        class="chooser-search"
        type="search"
        aria-label={text.search}
        placeholder={text.search}
        value={query}
        onInput={(event) => {
          setQuery(event.currentTarget.value);
          setHighlight(0);
        }}
      />
      {props.status !== "unavailable" &&
        (status ? (
          <p class="chooser-status" role="status">
            {status}
          </p>
        ) : (
          <div class={`chooser-list cols-${columns}`} role="listbox" aria-label={text.list}>
            {shown.map((card, index) => (
              <CardView
                key={`${card.target.kind}:${card.target.id}`}
                card={card}
                highlighted={index === at}
                onChoose={() => props.onChoose(card.target)}
                onHover={() => setHighlight(index)}
              />
            ))}
          </div>
        ))}
      <footer class="chooser-foot" aria-hidden="true">
        <span>←↑↓→ move</span>
        <span>↩ choose</span>
        <span>esc back</span>
      </footer>
    </section>
  );
}
