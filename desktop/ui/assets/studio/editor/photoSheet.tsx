// The picture editor's photo post: the frame goes to a connected Facebook Page as a photo, with a post
// text, now or at a later time. The picture is rendered when the sheet opens, so the person sees
// before pressing Publish whether it has to go as a JPEG, or cannot go at all. An assistant may have
// filled the sheet in; when the person allowed that, it posts by itself once ready, else it waits.
import "../../publish/publish.css";
import { useEffect, useRef, useState } from "preact/hooks";

import { AUTO_START_LIMIT_MS, assistantOutcome, isOrder } from "../../publish/dialog";
import { MANAGE_ACCOUNTS, RECONNECT_NEEDED } from "../../publish/Destinations";
import { checkPhoto, firstUsable, PHOTO_TEXTS, photoAccounts, photoOrder, type PhotoForm } from "../../publish/photo";
import {
  photoConvertedNote,
  preparePhoto,
  publishPhoto,
  type PhotoBytes,
  type PreparedPhoto,
  type PublishCore,
  type PublishOrder,
} from "../../publish/stage";
import { listAccounts, type PublishAccount, type Store } from "../../publishing-accounts/accounts";

/** The frame as the sheet needs it: a PNG at full size, and a JPEG at a scale. */
export interface SheetPicture {
  png(): Promise<PhotoBytes>;
  jpeg(scale: number, quality: number): Promise<PhotoBytes>;
}

/** What an assistant filled in, and whether the person lets it post without pressing Publish. */
export interface PhotoAssistant {
  name: string;
  auto: boolean;
  accountId: string;
  form: PhotoForm;
}

export type PhotoEnd = { kind: "closed" } | { kind: "posted"; order: PublishOrder; form: PhotoForm };

export interface PhotoSheetProps {
  /** The frame's name: the post's title in the Uploads list. */
  name: string;
  /** The picture's own file name, when known, for its publish history. */
  fileName?: string | null;
  picture: SheetPicture;
  core: PublishCore;
  store: Store;
  assistant?: PhotoAssistant;
  now?: () => number;
  zone?: string;
  onManage: () => void;
  /** Posting failed; the sheet stays open with the reason. */
  onFailure?: (text: string) => void;
  onEnd: (end: PhotoEnd) => void;
}

const messageOf = (failure: unknown, fallback: string) =>
  failure instanceof Error && failure.message !== ""
    ? failure.message
    : typeof failure === "object" && failure !== null && typeof (failure as { message?: unknown }).message === "string"
      ? (failure as { message: string }).message || fallback
      : fallback;

export function PhotoSheet(props: PhotoSheetProps) {
  const { assistant } = props;
  const now = props.now ?? Date.now;
  const [accounts, setAccounts] = useState<PublishAccount[] | null>(null);
  const [chosen, setChosen] = useState<string | null>(assistant?.accountId ?? null);
  const [form, setForm] = useState<PhotoForm>(assistant?.form ?? { caption: "", when: "now", publishAt: "" });
  const [photo, setPhoto] = useState<PreparedPhoto | null>(null);
  const [refusal, setRefusal] = useState<string | null>(null);
  const [posting, setPosting] = useState(false);
  const [auto, setAuto] = useState(assistant?.auto === true);
  const opened = useRef(now());
  const started = useRef(false);
  const live = useRef(true);
  useEffect(
    () => () => {
      live.current = false;
    },
    [],
  );

  useEffect(() => {
    void listAccounts(props.store)
      .catch((): PublishAccount[] => [])
      .then((all) => {
        if (!live.current) return;
        setAccounts(photoAccounts(all));
        // An assistant's Page stays chosen, gone or not: its post never goes to another Page.
        if (assistant === undefined) setChosen(firstUsable(all)?.id ?? null);
      });
    void props.picture
      .png()
      .then((png) => preparePhoto(png, (scale, quality) => props.picture.jpeg(scale, quality)))
      .then(
        (prepared) => live.current && setPhoto(prepared),
        (failure: unknown) => live.current && setRefusal(messageOf(failure, PHOTO_TEXTS.postFailed)),
      );
  }, []);

  const account = accounts?.find((a) => a.id === chosen && a.needsReconnect !== true) ?? null;
  const failure = checkPhoto(form, now(), props.zone);
  const ready = accounts !== null && photo !== null;
  // A post that failed may be tried again; a picture that could not be prepared cannot be sent.
  const blocked = account === null || photo === null || failure !== null || posting;

  const post = async () => {
    if (started.current || account === null || photo === null) return;
    const order = photoOrder(account, form, props.name, props.fileName ?? null, now(), props.zone);
    if (!isOrder(order)) return;
    started.current = true;
    setPosting(true);
    try {
      await publishPhoto(props.core, order, photo);
      props.onEnd({ kind: "posted", order, form });
    } catch (failed) {
      const text = messageOf(failed, PHOTO_TEXTS.postFailed);
      started.current = false;
      if (!live.current) return;
      setPosting(false);
      setAuto(false);
      setRefusal(text);
      props.onFailure?.(text);
    }
  };

  // Posting by itself: once ready and passing; a failing check, or not ready in time, waits for the person.
  useEffect(() => {
    if (!auto) return;
    const blocking =
      refusal !== null ? { message: refusal } : account === null ? { message: PHOTO_TEXTS.noPages } : failure;
    const outcome = assistantOutcome({ ready, failure: blocking }, now() - opened.current);
    if (outcome === "start") void post();
    else if (outcome === "ordinary") setAuto(false);
    else {
      const timer = setTimeout(() => setAuto(false), Math.max(0, opened.current + AUTO_START_LIMIT_MS - now()));
      return () => clearTimeout(timer);
    }
  }, [auto, ready, account?.id, failure?.message, refusal]);

  const set = (change: Partial<PhotoForm>) => {
    setRefusal((text) => (photo === null ? text : null));
    setForm({ ...form, ...change });
  };
  const pages = accounts ?? [];
  return (
    <div class="publish-dialog photo-sheet" role="dialog" aria-label={PHOTO_TEXTS.title}>
      <h2>{PHOTO_TEXTS.title}</h2>
      {assistant && (
        <p class="publish-note" role="status">
          {auto
            ? `${assistant.name} is posting this, as you allowed in Settings → Publishing.`
            : `${assistant.name} filled this in. Nothing is sent until you press Publish.`}
        </p>
      )}
      {accounts !== null && pages.length === 0 ? (
        <p class="publish-note">{PHOTO_TEXTS.noPages}</p>
      ) : (
        <fieldset class="publish-choices">
          <legend>Page</legend>
          {pages.map((a) => (
            <label key={a.id}>
              <input
                type="radio"
                name="photo-page"
                aria-label={a.needsReconnect === true ? `${a.name} (${RECONNECT_NEEDED})` : a.name}
                disabled={a.needsReconnect === true}
                checked={chosen === a.id}
                onChange={() => setChosen(a.id)}
              />
              {a.name}
              {a.needsReconnect === true && <span class="publish-menu-why"> {RECONNECT_NEEDED}</span>}
            </label>
          ))}
        </fieldset>
      )}
      <button type="button" class="button" onClick={props.onManage}>
        {MANAGE_ACCOUNTS}
      </button>
      <label class="publish-field">
        <span>Post text</span>
        <textarea
          aria-label="Post text"
          value={form.caption}
          onInput={(e) => set({ caption: (e.target as HTMLTextAreaElement).value })}
        />
      </label>
      <fieldset class="publish-choices">
        <legend>When</legend>
        <label>
          <input type="radio" name="photo-when" checked={form.when === "now"} onChange={() => set({ when: "now" })} />
          Now
        </label>
        <label>
          <input
            type="radio"
            name="photo-when"
            checked={form.when === "later"}
            onChange={() => set({ when: "later" })}
          />
          Later
        </label>
      </fieldset>
      {form.when === "later" && (
        <label class="publish-field">
          <span>Post at</span>
          <input
            aria-label="Post at"
            type="datetime-local"
            value={form.publishAt}
            onInput={(e) => set({ publishAt: (e.target as HTMLInputElement).value })}
          />
        </label>
      )}
      {photo === null && refusal === null && (
        <p class="publish-note" role="status">
          {PHOTO_TEXTS.preparing}
        </p>
      )}
      {photo?.converted === true && <p class="publish-note">{photoConvertedNote()}</p>}
      {(refusal ?? failure?.message) && (
        <p class="publish-check" role="alert">
          {refusal ?? failure?.message}
        </p>
      )}
      <div class="publish-buttons">
        <button type="button" class="button" onClick={() => props.onEnd({ kind: "closed" })}>
          Cancel
        </button>
        <button type="button" class="button primary" disabled={blocked} aria-busy={posting} onClick={() => void post()}>
          {posting ? PHOTO_TEXTS.posting : "Publish"}
        </button>
      </div>
    </div>
  );
}
