// The Uploads ring and its list: the engine's jobs as they change, each with its line, time left while
// uploading, and what can be done with it.
import "./publish.css";
import { useEffect, useRef, useState } from "preact/hooks";

import { publish } from "../runtime/os";
import { shellOp } from "../runtime/transport";
import { canRetry, targetOf, type PublishJob } from "./targets";
import { listedJobs, readJobs, ringOf, seenWhenOpen, TimeLeft } from "./uploads";

export interface UploadsProps {
  /** Open at start (the page query `uploads=1`). */
  open?: boolean;
  now?: () => number;
  /** Checks the account before a retry; a refusal's text, or null. */
  refusal?: (job: PublishJob) => Promise<string | null>;
}

export function Uploads({ open: openAtStart = false, now = Date.now, refusal }: UploadsProps) {
  const [jobs, setJobs] = useState<PublishJob[]>([]);
  const [open, setOpen] = useState(openAtStart);
  const [seen, setSeen] = useState<ReadonlySet<string>>(new Set());
  const [problem, setProblem] = useState<string | null>(null);
  const left = useRef(new TimeLeft());

  useEffect(() => {
    let live = true;
    const take = (value: unknown) => {
      const list = readJobs(value);
      left.current.record(list, now());
      if (live) setJobs(list);
    };
    void publish
      .jobs()
      .then(take)
      .catch(() => undefined);
    const stop = publish.onJobs(take);
    return () => {
      live = false;
      void stop.then((unlisten) => unlisten());
    };
  }, []);

  useEffect(() => {
    if (open) setSeen((before) => seenWhenOpen(jobs, before));
  }, [open, jobs]);

  const ring = ringOf(jobs, open ? new Set() : seen);
  const act = (work: Promise<unknown>) => void work.catch((error: unknown) => setProblem(String(error)));
  const retry = async (job: PublishJob) => {
    const refused = refusal ? await refusal(job) : null;
    if (refused !== null) setProblem(refused);
    else act(publish.retry(job.id));
  };
  const finished = jobs.filter((job) => job.state === "done");

  return (
    <div class="uploads">
      <button
        type="button"
        class={`button uploads-ring${ring?.failed ? " failed" : ""}`}
        aria-expanded={open}
        aria-label={ring ? `Uploads: ${ring.label}` : "Uploads"}
        onClick={() => setOpen(!open)}
      >
        {ring?.label ?? "Uploads"}
        {ring?.failed && <span class="uploads-dot" aria-hidden="true" />}
      </button>
      {open && (
        <div class="uploads-list" role="list" aria-label="Uploads">
          {listedJobs(jobs).map((job) => {
            const target = targetOf(job.target);
            const links = target?.links(job) ?? { manage: null, share: null };
            const time = job.state === "uploading" ? left.current.text(job, now()) : null;
            return (
              <div class="uploads-row" role="listitem" key={job.id}>
                <div class="uploads-title">{job.title}</div>
                <div class="uploads-line">
                  {target?.describe(job, { now: now() }) ?? job.state}
                  {time && ` · ${time}`}
                </div>
                <div class="uploads-actions">
                  {(job.state === "queued" || job.state === "uploading" || job.state === "waiting_network") && (
                    <button type="button" class="button small" onClick={() => act(publish.cancel(job.id))}>
                      Cancel
                    </button>
                  )}
                  {canRetry(job) && (
                    <button type="button" class="button small" onClick={() => void retry(job)}>
                      Retry
                    </button>
                  )}
                  {(job.state === "failed" || job.state === "done") && (
                    <button type="button" class="button small" onClick={() => act(publish.discard(job.id))}>
                      Discard
                    </button>
                  )}
                  {links.manage && target && (
                    <button
                      type="button"
                      class="button small"
                      onClick={() => act(shellOp("opener:open_url", { url: links.manage }))}
                    >
                      {target.managementLabel}
                    </button>
                  )}
                  {links.share && (
                    <button
                      type="button"
                      class="button small"
                      onClick={() => act(shellOp("clipboard:write_text", { text: links.share }))}
                    >
                      Copy link
                    </button>
                  )}
                </div>
              </div>
            );
          })}
          {finished.length > 0 && (
            <button
              type="button"
              class="button small"
              onClick={() => act(Promise.all(finished.map((job) => publish.discard(job.id))))}
            >
              Clear finished
            </button>
          )}
          {problem && (
            <div class="uploads-problem" role="alert">
              <strong>Can't publish this</strong>
              <p>{problem}</p>
            </div>
          )}
        </div>
      )}
    </div>
  );
}
