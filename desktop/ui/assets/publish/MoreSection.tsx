// The YouTube form's "more" section: Category, Thumbnail and Playlist. It opens as the person left it;
// the channel's categories and playlists are asked for once it is open, once per channel.
import { useEffect, useRef, useState } from "preact/hooks";

import { LogLevel, writeLog } from "../runtime/log";
import { files, publish } from "../runtime/os";
import { pictureThumbnail } from "./assistant";
import {
  categoryLocale,
  lastFrameMs,
  listKey,
  MORE_TEXTS,
  namedItems,
  readMoreOpen,
  readPlaylists,
  rememberMoreOpen,
  thumbnailFrameMs,
  type MoreList,
} from "./more";
import type { PublishForm, Thumbnail } from "./targets";

export interface MoreSectionProps {
  accountId: string;
  form: PublishForm;
  set: (change: Partial<PublishForm>) => void;
  /** The video's length: a thumbnail's frame is its last one at the latest. */
  durationMs: number;
  /** The frame at a time as a small JPEG (a data URL) for the form's preview, where the video can be drawn. */
  framePreview?: (atMs: number) => Promise<string>;
}

/** Draws the chosen frame once the person has stopped changing its time for a moment. */
function useFramePreview(atMs: number | null, draw: MoreSectionProps["framePreview"]): string | null {
  const [shown, setShown] = useState<{ atMs: number; url: string } | null>(null);
  useEffect(() => {
    if (atMs === null || draw === undefined) return;
    let live = true;
    const timer = setTimeout(() => {
      void draw(atMs)
        .then((url) => live && setShown({ atMs, url }))
        .catch((error: unknown) => {
          writeLog(LogLevel.Warn, `publish: the chosen frame could not be drawn: ${String(error)}`);
          if (live) setShown(null);
        });
    }, 250);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [atMs, draw]);
  return shown !== null && shown.atMs === atMs ? shown.url : null;
}

async function pickPicture(): Promise<Thumbnail | null> {
  const answer: unknown = await files.pick("image", false);
  const first: unknown = Array.isArray(answer) ? answer[0] : null;
  const path = typeof first === "object" && first !== null ? (first as { path?: unknown }).path : null;
  return typeof path === "string" ? pictureThumbnail(path) : null;
}

export function MoreSection({ accountId, form, set, durationMs, framePreview }: MoreSectionProps) {
  const [open, setOpen] = useState(false);
  const [categories, setCategories] = useState<MoreList>({ kind: "loading" });
  const [playlists, setPlaylists] = useState<MoreList>({ kind: "loading" });
  const asked = useRef<string | null>(null);
  const [typedTime, setTypedTime] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    void readMoreOpen().then((remembered) => live && remembered && setOpen(true));
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    if (!open || asked.current === accountId) return;
    asked.current = accountId;
    const { region, lang } = categoryLocale(navigator.language);
    void publish
      .categories(accountId, region, lang)
      .then((answer) => setCategories({ kind: "list", items: namedItems(answer) }))
      .catch(() => setCategories({ kind: "offline" }));
    void publish
      .playlists(accountId)
      .then((answer) => setPlaylists(readPlaylists(answer)))
      .catch(() => setPlaylists({ kind: "offline" }));
  }, [open, accountId]);

  const toggle = () => {
    setOpen(!open);
    void rememberMoreOpen(!open).catch(() => undefined);
  };
  const thumbnail = form.thumbnail;
  const preview = useFramePreview(open && thumbnail.kind === "frame" ? thumbnail.atMs : null, framePreview);
  const choose = (list: MoreList, label: string, value: string, none: string, pick: (id: string) => void) => (
    <label class="publish-field">
      <span>{label}</span>
      {list.kind === "list" || list.kind === "loading" ? (
        <select
          key={listKey(list)}
          aria-label={label}
          value={value}
          onChange={(e) => pick((e.target as HTMLSelectElement).value)}
        >
          <option value="">{none}</option>
          {(list.kind === "list" ? list.items : []).map((item) => (
            <option key={item.id} value={item.id}>
              {item.title}
            </option>
          ))}
        </select>
      ) : (
        <span class="publish-note">
          {list.kind === "offline" ? MORE_TEXTS.offline : MORE_TEXTS.playlistsPermission}
        </span>
      )}
    </label>
  );

  return (
    <div class="publish-more">
      <button type="button" class="button small" aria-expanded={open} onClick={toggle}>
        {MORE_TEXTS.more}
      </button>
      {open && (
        <>
          {choose(categories, "Category", form.category, MORE_TEXTS.categoryDefault, (category) => set({ category }))}
          <fieldset class="publish-choices">
            <legend>Thumbnail</legend>
            <label>
              <input
                type="radio"
                name="thumbnail"
                checked={thumbnail.kind === "youtube"}
                onChange={() => set({ thumbnail: { kind: "youtube" } })}
              />
              {MORE_TEXTS.thumbnailYouTube}
            </label>
            <label>
              <input
                type="radio"
                name="thumbnail"
                checked={thumbnail.kind === "frame"}
                onChange={() => set({ thumbnail: { kind: "frame", atMs: 0 } })}
              />
              {MORE_TEXTS.thumbnailFrame}
            </label>
            <label>
              <input
                type="radio"
                name="thumbnail"
                checked={thumbnail.kind === "file"}
                onChange={() =>
                  void pickPicture()
                    .then((picked) => picked && set({ thumbnail: picked }))
                    .catch(() => undefined)
                }
              />
              {MORE_TEXTS.thumbnailFile}
            </label>
          </fieldset>
          {thumbnail.kind === "frame" && (
            <label class="publish-field">
              <span>{MORE_TEXTS.frameAt}</span>
              <input
                aria-label={MORE_TEXTS.frameAt}
                type="number"
                min={0}
                max={lastFrameMs(durationMs) / 1000}
                step={0.1}
                value={typedTime ?? thumbnail.atMs / 1000}
                onInput={(e) => {
                  // The text stays as typed while the person edits it ("1." on the way to "1.5").
                  const text = (e.target as HTMLInputElement).value;
                  setTypedTime(text);
                  const seconds = Number(text);
                  if (text !== "" && Number.isFinite(seconds))
                    set({ thumbnail: { kind: "frame", atMs: thumbnailFrameMs(seconds, durationMs) } });
                }}
                onBlur={() => setTypedTime(null)}
              />
            </label>
          )}
          {thumbnail.kind === "frame" && preview !== null && (
            <img class="publish-frame-preview" src={preview} alt="The chosen frame" />
          )}
          {choose(playlists, "Playlist", form.playlist, MORE_TEXTS.noPlaylist, (playlist) => set({ playlist }))}
        </>
      )}
    </div>
  );
}
