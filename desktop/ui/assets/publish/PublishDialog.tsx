// The publish form for one chosen account: the platform's fields, its first failing check under the
// button, and Publish. An assistant may have filled it in; when the person allowed that, the publish
// starts by itself once the form is ready and passes, else it stays an ordinary dialog.
import "./publish.css";
import { useEffect, useRef, useState } from "preact/hooks";

import type { PublishAccount } from "../publishing-accounts/accounts";
import { assistantNote, assistantOutcome, AUTO_START_LIMIT_MS, buildOrder, isOrder } from "./dialog";
import { MoreSection } from "./MoreSection";
import type { PublishOrder } from "./stage";
import {
  AUDIENCE_CHOICES,
  formatFor,
  targetOf,
  type CheckContext,
  type CheckFailure,
  type PublishForm,
  type Visibility,
} from "./targets";

export interface AssistantFill {
  name: string;
  auto: boolean;
  values: Partial<PublishForm>;
}

export interface PublishDialogProps {
  account: PublishAccount;
  initial: PublishForm;
  context: Omit<CheckContext, "now">;
  /** False until the account's facts have arrived. */
  ready: boolean;
  source: string | null;
  assistant?: AssistantFill;
  now?: () => number;
  onFormat: (format: string) => void;
  /** The frame at a time as a 160×90 JPEG data URL, for the thumbnail's preview (none: no preview). */
  framePreview?: (atMs: number) => Promise<string>;
  /** The order to stage and start, with the form it was made from (for the remembered fields). */
  onPublish: (order: PublishOrder, form: PublishForm) => void;
  onClose: () => void;
}

const VISIBILITIES: { value: Visibility; label: string }[] = [
  { value: "private", label: "Private" },
  { value: "unlisted", label: "Unlisted" },
  { value: "public", label: "Public" },
  { value: "scheduled", label: "Scheduled" },
];

export function PublishDialog(props: PublishDialogProps) {
  const { account, context, ready, assistant } = props;
  const now = props.now ?? Date.now;
  const target = targetOf(account.target)!;
  const [form, setForm] = useState<PublishForm>({ ...props.initial, ...(assistant?.values ?? {}) });
  const [auto, setAuto] = useState(assistant?.auto === true);
  const opened = useRef(now());
  const started = useRef(false);

  // A Page takes MP4 only: a WebM chosen before switches as soon as the Page is.
  useEffect(() => {
    const format = formatFor(target, context.format);
    if (format !== context.format) props.onFormat(format);
  }, [target, context.format]);

  const checkContext: CheckContext = { ...context, format: formatFor(target, context.format), now: now() };
  const failure: CheckFailure | null = target.constraints.check(form, checkContext);

  const publish = () => {
    if (started.current) return;
    const order = buildOrder(target, account, form, { ...checkContext, now: now() }, props.source);
    if (!isOrder(order)) return;
    started.current = true;
    props.onPublish(order, form);
  };

  useEffect(() => {
    if (!auto) return;
    const outcome = assistantOutcome({ ready, failure }, now() - opened.current);
    if (outcome === "start") publish();
    else if (outcome === "ordinary") setAuto(false);
    else {
      const timer = setTimeout(() => setAuto(false), Math.max(0, opened.current + AUTO_START_LIMIT_MS - now()));
      return () => clearTimeout(timer);
    }
  }, [auto, ready, failure?.message]);

  const set = (change: Partial<PublishForm>) => setForm({ ...form, ...change });
  const input = (key: "title" | "description" | "tags" | "publishAt", label: string, placeholder?: string) => (
    <label class="publish-field">
      <span>{label}</span>
      {key === "description" ? (
        <textarea
          aria-label={label}
          value={form[key]}
          placeholder={placeholder}
          onInput={(e) => set({ [key]: (e.target as HTMLTextAreaElement).value })}
        />
      ) : (
        <input
          aria-label={label}
          type={key === "publishAt" ? "datetime-local" : "text"}
          value={form[key]}
          placeholder={placeholder}
          onInput={(e) => set({ [key]: (e.target as HTMLInputElement).value })}
        />
      )}
    </label>
  );

  return (
    <div class="publish-dialog" role="dialog" aria-label={`Publish to ${account.name}`}>
      <h2>
        {target.label} · {account.name}
      </h2>
      {assistant && (
        <p class="publish-note" role="status">
          {assistantNote(assistant.name, auto)}
        </p>
      )}
      {input("title", "Title")}
      {target.id === "youtube" ? (
        <>
          <fieldset class="publish-choices">
            <legend>Visibility</legend>
            {VISIBILITIES.map((v) => (
              <label key={v.value}>
                <input
                  type="radio"
                  aria-label={v.label}
                  name="visibility"
                  checked={form.visibility === v.value}
                  onChange={() => set({ visibility: v.value })}
                />
                {v.label}
              </label>
            ))}
          </fieldset>
          {form.visibility === "scheduled" && input("publishAt", "Publish at")}
          <fieldset class="publish-choices">
            <legend>Audience</legend>
            {AUDIENCE_CHOICES.map((choice) => (
              <label key={choice.value}>
                <input
                  type="radio"
                  aria-label={choice.label}
                  name="audience"
                  checked={form.audience === choice.value}
                  onChange={() => set({ audience: choice.value })}
                />
                {choice.label}
              </label>
            ))}
          </fieldset>
          {input("description", "Description", "Tell viewers about your video")}
          {input("tags", "Tags", "Separate tags with commas")}
          <MoreSection
            accountId={account.id}
            form={form}
            set={set}
            durationMs={context.durationMs}
            framePreview={props.framePreview}
          />
        </>
      ) : (
        <>
          {input("description", "Post text")}
          <fieldset class="publish-choices">
            <legend>When</legend>
            <label>
              <input type="radio" name="when" checked={form.when === "now"} onChange={() => set({ when: "now" })} />
              Now
            </label>
            <label>
              <input type="radio" name="when" checked={form.when === "later"} onChange={() => set({ when: "later" })} />
              Later
            </label>
          </fieldset>
          {form.when === "later" && input("publishAt", "Post at")}
        </>
      )}
      {failure && (
        <p class="publish-check" role="alert">
          {failure.message}
        </p>
      )}
      <div class="publish-buttons">
        <button type="button" class="button" onClick={props.onClose}>
          Cancel
        </button>
        <button type="button" class="button primary" disabled={failure !== null} onClick={publish}>
          Publish
        </button>
      </div>
    </div>
  );
}
