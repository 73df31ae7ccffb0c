// The library's cloud pieces: the foldable "Cloud Storage" section that holds the drives' panel, and
// the dialog that follows one capture's upload or share link to its end.
import { ChevronDown, ChevronRight } from "lucide-preact";
import type { ComponentChildren } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";

import { openProviderLink } from "../../cloud/uploads";
import type { ProviderId } from "../../cloud/providers";
import { kv, type StorageChanges } from "../../runtime/kv";
import { CloudPanel, copyLinkText, useCopyLink } from "../../views/settings/cloudPanel";
import "../../views/settings/settings.css";
import { CLOUD_COLLAPSED_KEY, CLOUD_TEXTS, readCollapsed, type CloudActKind, type CloudOutcome } from "./cloud";

/** The folded state, read from the store and followed there, so every studio window agrees. */
export function useCloudCollapsed(): [boolean, (collapsed: boolean) => void] {
  const [collapsed, setCollapsed] = useState(true);
  useEffect(() => {
    let live = true;
    void kv.local
      .get(CLOUD_COLLAPSED_KEY)
      .then((stored) => live && setCollapsed(readCollapsed(stored[CLOUD_COLLAPSED_KEY])))
      .catch(() => undefined);
    const follow = (changes: StorageChanges, area: string) => {
      if (area === "local" && CLOUD_COLLAPSED_KEY in changes)
        setCollapsed(readCollapsed(changes[CLOUD_COLLAPSED_KEY].newValue));
    };
    kv.onChanged.addListener(follow);
    return () => {
      live = false;
      kv.onChanged.removeListener(follow);
    };
  }, []);
  const change = (next: boolean) => {
    setCollapsed(next);
    // The fold still moves when the store cannot keep it; it is only not remembered.
    void kv.local.set({ [CLOUD_COLLAPSED_KEY]: next }).catch(() => undefined);
  };
  return [collapsed, change];
}

export function CloudSection(props: { collapsed: boolean; onToggle: (collapsed: boolean) => void }) {
  const Chevron = props.collapsed ? ChevronRight : ChevronDown;
  return (
    <section class="library-cloud" aria-labelledby="library-cloud-title">
      <button
        type="button"
        class="library-cloud-toggle"
        aria-expanded={!props.collapsed}
        aria-controls="library-cloud-body"
        aria-labelledby="library-cloud-title"
        aria-describedby="library-cloud-note"
        onClick={() => props.onToggle(!props.collapsed)}
      >
        <Chevron size={16} aria-hidden="true" />
        <span>
          <span id="library-cloud-title" class="library-cloud-title">
            Cloud Storage
          </span>
          <span id="library-cloud-note" class="library-cloud-note">
            Auto-upload recordings &amp; screenshots with shareable links
          </span>
        </span>
      </button>
      {!props.collapsed && (
        <div id="library-cloud-body" class="library-cloud-body">
          <CloudPanel />
        </div>
      )}
    </section>
  );
}

export type CloudProgress =
  | { status: "working"; provider: string | null }
  | { status: "done"; outcome: CloudOutcome }
  | { status: "failed"; text: string; connect: boolean };

/** A modal box: focus starts on `first`, Tab wraps round its buttons and Esc closes it. */
export function LibraryDialog(props: {
  title: string;
  detailId?: string;
  onClose: () => void;
  focus?: "first" | "last";
  children: ComponentChildren;
}) {
  const dialog = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const buttons = dialog.current?.querySelectorAll<HTMLElement>("button") ?? [];
    buttons[props.focus === "first" ? 0 : buttons.length - 1]?.focus();
  }, []);
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Escape") {
      event.preventDefault();
      props.onClose();
      return;
    }
    if (event.key !== "Tab") return;
    const buttons = [...(dialog.current?.querySelectorAll<HTMLElement>("button") ?? [])];
    const at = buttons.indexOf(document.activeElement as HTMLElement);
    const next = event.shiftKey ? (at <= 0 ? buttons.length - 1 : at - 1) : (at + 1) % buttons.length;
    event.preventDefault();
    buttons[next]?.focus();
  };
  return (
    <div class="library-dialog-backdrop">
      <div
        class="library-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="library-dialog-title"
        aria-describedby={props.detailId}
        ref={dialog}
        onKeyDown={onKeyDown}
      >
        <h2 id="library-dialog-title">{props.title}</h2>
        {props.children}
      </div>
    </div>
  );
}

function LinkButtons({ providerId, link }: { providerId: ProviderId; link: string }) {
  const [copy, copyLink] = useCopyLink(providerId);
  return (
    <>
      <button type="button" onClick={() => void copyLink(link)}>
        {copyLinkText(copy)}
      </button>
      <button type="button" onClick={() => void openProviderLink(providerId, link).catch(() => undefined)}>
        Open
      </button>
    </>
  );
}

export function CloudDialog(props: {
  kind: CloudActKind;
  label: string;
  progress: CloudProgress;
  onClose: () => void;
}) {
  const { progress } = props;
  const title = props.kind === "share" ? CLOUD_TEXTS.shareTitle(props.label) : CLOUD_TEXTS.uploadTitle(props.label);
  let body: ComponentChildren;
  if (progress.status === "working") {
    body = (
      <p id="library-dialog-detail" role="status">
        {progress.provider ? CLOUD_TEXTS.working(progress.provider) : "Uploading…"}
      </p>
    );
  } else if (progress.status === "failed") {
    body = (
      <div id="library-dialog-detail" role="alert">
        <p>{progress.text}</p>
        {progress.connect && <p>{CLOUD_TEXTS.connectFirst}</p>}
      </div>
    );
  } else {
    const { outcome } = progress;
    body = (
      <div id="library-dialog-detail" role="status">
        {props.kind === "upload" && <p>{CLOUD_TEXTS.uploaded(outcome.provider)}</p>}
        {outcome.link !== null ? (
          <input class="library-cloud-link" type="text" readOnly value={outcome.link} aria-label="Share link" />
        ) : (
          <p>{CLOUD_TEXTS.noLink(outcome.provider)}</p>
        )}
      </div>
    );
  }
  return (
    <LibraryDialog title={title} detailId="library-dialog-detail" onClose={props.onClose}>
      {body}
      <div class="library-dialog-actions">
        {progress.status === "done" && progress.outcome.link !== null && (
          <LinkButtons providerId={progress.outcome.providerId} link={progress.outcome.link} />
        )}
        <button type="button" onClick={props.onClose}>
          {progress.status === "working" ? "Close" : "Done"}
        </button>
      </div>
    </LibraryDialog>
  );
}
