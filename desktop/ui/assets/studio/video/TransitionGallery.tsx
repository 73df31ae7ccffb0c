// The transition library for the selected clip: search and categories, a preview of the highlighted
// effect on a sample backdrop, and Apply for the clip's in edge, out edge or both (one undo step).
import { useEffect, useRef, useState } from "preact/hooks";

import { findClip, type VideoDocument } from "../../model/document";
import { drawBackdrop } from "../../picture/backdrop";
import { backdropConfig } from "../../picture/catalogue";
import { context2d, scratchCanvas } from "../../picture/surface";
import type { Action } from "./actions";
import { drawWithEffect, transitionEffect } from "./effects";
import {
  applyTransition,
  CATEGORIES,
  EDGE_CHOICES,
  filterTransitions,
  GALLERY_TEXTS,
  movedHighlight,
  type Edges,
} from "./transitionGallery";

const PREVIEW = { width: 240, height: 135, loopMs: 1_600, fps: 30, backdrop: "gradient:pink_aurora" };

/**
 * The highlighted effect playing in over the sample backdrop, again and again, while the preview is on
 * screen and the page is shown: scrolled out of the panels, behind another window's page or gone with
 * the gallery, it asks for no frames at all.
 */
function Preview({ id }: { id: string }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const target = canvas.current;
    const ctx = target?.getContext("2d");
    if (!target || !ctx) return;
    let sample: ReturnType<typeof scratchCanvas> | null = null;
    let frame = 0;
    let running = false;
    // Without an observer to ask, the preview counts as on screen whenever the page is.
    let onScreen = typeof IntersectionObserver !== "function";
    const started = performance.now();
    let drawnAt = -Infinity;
    const draw = (now: number) => {
      frame = requestAnimationFrame(draw);
      // Thirty pictures a second show a transition smoothly at a preview's size; the screen's rate
      // would draw twice as often for nothing a person sees.
      if (now - drawnAt < 1000 / PREVIEW.fps - 2) return;
      drawnAt = now;
      if (!sample) {
        sample = scratchCanvas(PREVIEW.width, PREVIEW.height);
        drawBackdrop(context2d(sample), PREVIEW.width, PREVIEW.height, backdropConfig(PREVIEW.backdrop) ?? {}, null);
      }
      const p = Math.min(1, ((now - started) % PREVIEW.loopMs) / (PREVIEW.loopMs * 0.8));
      ctx.clearRect(0, 0, PREVIEW.width, PREVIEW.height);
      drawWithEffect(
        ctx,
        sample,
        { x: 0, y: 0, width: PREVIEW.width, height: PREVIEW.height },
        transitionEffect(id, "in", p),
      );
    };
    const update = () => {
      const run = onScreen && document.visibilityState !== "hidden";
      if (run === running) return;
      running = run;
      if (run) frame = requestAnimationFrame(draw);
      else cancelAnimationFrame(frame);
    };
    const observer =
      typeof IntersectionObserver === "function"
        ? new IntersectionObserver((entries) => {
            const last = entries[entries.length - 1];
            if (!last) return;
            onScreen = last.isIntersecting;
            update();
          })
        : null;
    observer?.observe(target);
    document.addEventListener("visibilitychange", update);
    update();
    return () => {
      observer?.disconnect();
      document.removeEventListener("visibilitychange", update);
      running = false;
      cancelAnimationFrame(frame);
    };
  }, [id]);
  return (
    <canvas
      ref={canvas}
      class="video-gallery-preview"
      width={PREVIEW.width}
      height={PREVIEW.height}
      aria-hidden="true"
    />
  );
}

export function TransitionGallery({
  doc,
  dispatch,
  endGesture,
}: {
  doc: VideoDocument;
  dispatch: (action: Action) => void;
  endGesture: () => void;
}) {
  const [search, setSearch] = useState("");
  const [category, setCategory] = useState("");
  const [edges, setEdges] = useState<Edges>("both");
  const [at, setAt] = useState(0);
  const clip = doc.selectedClipId ? (findClip(doc.lanes, doc.selectedClipId)?.clip ?? null) : null;
  if (!clip) return null;
  const shown = filterTransitions(search, category);
  const highlighted = shown[Math.min(at, shown.length - 1)] ?? null;
  return (
    <section class="video-gallery" aria-label={GALLERY_TEXTS.title}>
      <h3>{GALLERY_TEXTS.title}</h3>
      <p class="video-gallery-note">{GALLERY_TEXTS.intro}</p>
      <div class="video-add-row">
        <input
          type="search"
          placeholder={GALLERY_TEXTS.search}
          aria-label={GALLERY_TEXTS.search}
          value={search}
          onInput={(event) => {
            setSearch(event.currentTarget.value);
            setAt(0);
          }}
        />
        <select
          aria-label={GALLERY_TEXTS.category}
          value={category}
          onChange={(event) => {
            setCategory(event.currentTarget.value);
            setAt(0);
          }}
        >
          <option value="">{GALLERY_TEXTS.all}</option>
          {CATEGORIES.map((name) => (
            <option key={name} value={name}>
              {name}
            </option>
          ))}
        </select>
      </div>
      {highlighted && <Preview id={highlighted.id} />}
      {shown.length === 0 ? (
        <p class="video-gallery-note">{GALLERY_TEXTS.none}</p>
      ) : (
        <ul
          class="video-gallery-list"
          role="listbox"
          tabIndex={0}
          aria-label={GALLERY_TEXTS.title}
          aria-description={GALLERY_TEXTS.hint}
          aria-activedescendant={highlighted ? `transition-${highlighted.id}` : undefined}
          onKeyDown={(event) => {
            const next = movedHighlight(event.key, at, shown.length);
            if (next === null) return;
            event.preventDefault();
            event.stopPropagation();
            setAt(next);
          }}
        >
          {shown.map((t, index) => (
            <li
              key={t.id}
              id={`transition-${t.id}`}
              role="option"
              aria-selected={highlighted?.id === t.id}
              class={highlighted?.id === t.id ? "video-gallery-on" : undefined}
              onClick={() => setAt(index)}
            >
              {t.label}
              <span>{t.category}</span>
            </li>
          ))}
        </ul>
      )}
      <div class="video-add-row">
        <label class="look-row">
          <span>{GALLERY_TEXTS.applyTo}</span>
          <select
            aria-label={GALLERY_TEXTS.applyTo}
            value={edges}
            onChange={(event) => setEdges(event.currentTarget.value as Edges)}
          >
            {EDGE_CHOICES.map(([id, name]) => (
              <option key={id} value={id}>
                {name}
              </option>
            ))}
          </select>
        </label>
        <button
          type="button"
          disabled={!highlighted}
          onClick={() => {
            if (!highlighted) return;
            dispatch(applyTransition(clip, highlighted.id, edges));
            endGesture();
          }}
        >
          {GALLERY_TEXTS.apply}
        </button>
      </div>
      <p class="video-gallery-note">{GALLERY_TEXTS.hint}</p>
    </section>
  );
}
