// The settings window: the section list down the left, the chosen section on the right. The section
// shown lives in the store, so other windows open Settings at a section by writing it first, and an
// open window follows such a write.
import type { ComponentType } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";

import { kv, type StorageChanges } from "../../runtime/kv";
import { windows } from "../../runtime/os";
import { useTheme } from "../../runtime/useTheme";
import { words } from "../../runtime/words";
import { AboutSection } from "./about";
import { AssistantsSection } from "./assistants";
import { CaptureSection, RecordingSection } from "./capture";
import { CloudSection, PublishingSection } from "./cloud";
import { GeneralSection } from "./general";
import { ShortcutsSection } from "./shortcuts";
import { StorageSection } from "./storage";
import { SECTION_KEY } from "./section";

export { SECTION_KEY };

export type SectionId =
  "general" | "capture" | "recording" | "shortcuts" | "cloud" | "publishing" | "ai-assistants" | "advanced" | "about";

interface Section {
  id: SectionId;
  title: string;
  description: string | null;
  /** A separator line stands before it in the list. */
  separated?: boolean;
  view: ComponentType;
}

export const SECTIONS: readonly Section[] = [
  { id: "general", title: "General", description: "How Vestrolux looks.", view: GeneralSection },
  { id: "capture", title: "Capture", description: "What goes into a screenshot or recording.", view: CaptureSection },
  {
    id: "recording",
    title: "Recording",
    description: "Defaults for new recordings. The home window uses and changes the same choices.",
    view: RecordingSection,
  },
  {
    id: "shortcuts",
    title: "Shortcuts",
    description: "Work from any app, even with every Vestrolux window closed.",
    view: ShortcutsSection,
  },
  {
    id: "cloud",
    title: "Cloud",
    description: "Where recordings and screenshots can be sent.",
    separated: true,
    view: CloudSection,
  },
  {
    id: "publishing",
    title: "Publishing",
    description: "Send finished videos to your connected accounts.",
    view: PublishingSection,
  },
  {
    id: "ai-assistants",
    title: "AI Assistants",
    description: `Let assistants on ${words.thisComputer} take screenshots with Vestrolux.`,
    view: AssistantsSection,
  },
  {
    id: "advanced",
    title: "Advanced",
    description: "Where Vestrolux keeps what you capture.",
    separated: true,
    view: StorageSection,
  },
  { id: "about", title: "About", description: null, view: AboutSection },
];

/** Any stored value as a section id: unknown ids (and anything not a text) read as General. */
export function sectionOf(value: unknown): SectionId {
  return SECTIONS.find((section) => section.id === value)?.id ?? "general";
}

export function Settings() {
  useTheme();
  const [current, setCurrent] = useState<SectionId>("general");
  const tabs = useRef(new Map<SectionId, HTMLButtonElement>());

  useEffect(() => {
    let live = true;
    void kv.local
      .get(SECTION_KEY)
      .then((stored) => live && setCurrent(sectionOf(stored[SECTION_KEY])))
      .catch(() => undefined);
    const follow = (changes: StorageChanges, area: string) => {
      if (area === "local" && SECTION_KEY in changes) setCurrent(sectionOf(changes[SECTION_KEY]?.newValue));
    };
    kv.onChanged.addListener(follow);
    return () => {
      live = false;
      kv.onChanged.removeListener(follow);
    };
  }, []);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.ctrlKey || event.altKey || event.metaKey) return;
      if (event.defaultPrevented || document.querySelector("dialog[open]")) return;
      event.preventDefault();
      void windows.closeSelf().catch(() => undefined);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const choose = (id: SectionId, focus = false) => {
    setCurrent(id);
    void kv.local.set({ [SECTION_KEY]: id }).catch(() => undefined);
    if (focus) requestAnimationFrame(() => tabs.current.get(id)?.focus());
  };

  const onListKey = (event: KeyboardEvent) => {
    const at = SECTIONS.findIndex((section) => section.id === current);
    const last = SECTIONS.length - 1;
    const next =
      event.key === "ArrowDown"
        ? Math.min(last, at + 1)
        : event.key === "ArrowUp"
          ? Math.max(0, at - 1)
          : event.key === "Home"
            ? 0
            : event.key === "End"
              ? last
              : null;
    if (next === null) return;
    event.preventDefault();
    choose(SECTIONS[next].id, true);
  };

  const section = SECTIONS.find((s) => s.id === current) ?? SECTIONS[0];
  const View = section.view;
  return (
    <div class="settings select-none">
      <nav class="settings-nav">
        <div class="settings-nav-title">Settings</div>
        <div role="tablist" aria-orientation="vertical" aria-label="Sections" onKeyDown={onListKey}>
          {SECTIONS.map((s) => (
            <div key={s.id}>
              {s.separated && <hr class="settings-separator" />}
              <button
                type="button"
                role="tab"
                id={`tab-${s.id}`}
                aria-selected={s.id === current}
                aria-controls="settings-panel"
                tabIndex={s.id === current ? 0 : -1}
                class={s.id === current ? "settings-tab on" : "settings-tab"}
                ref={(element) => {
                  if (element) tabs.current.set(s.id, element);
                }}
                onClick={() => choose(s.id)}
              >
                {s.title}
              </button>
            </div>
          ))}
        </div>
      </nav>
      <main class="settings-main" id="settings-panel" role="tabpanel" aria-labelledby={`tab-${section.id}`}>
        <header class="settings-header">
          <h2>{section.title}</h2>
          {section.description && <p>{section.description}</p>}
        </header>
        <View key={section.id} />
      </main>
    </div>
  );
}
