#pragma once
// What a platform step may use of the engine to record its outcome. Each step ends through one of
// these: progress or success by `save_job` (and `clear_backoff` once a step succeeded), a move to
// processing by `schedule_poll` or a `next_poll` from `poll_interval`, failures by
// `handle_step_error` or `fail_job`. All run on the engine thread; `announce_jobs` and
// `send_failure_usage` also on command workers.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/src/publish/engine.hpp"
#include "desktop/src/publish/step_error.hpp"
#include "platform/http/session.hpp"

namespace vx::publish {

// Stores the job as the engine (a row cancelled meanwhile stays cancelled), then sends the usage
// event of a job that just finished or failed and announces the list. A store that fails is logged
// once per run of failures and backs the job off as a network failure does, so a full disk does not
// make every pass send the same piece again at once.
// Answers whether the job was stored: a step clears its backoff only after a save that answered true.
bool save_job(PublishEngine& engine, PublishJob& job);

// Ends the job as failed and sends the target's failure notice.
void fail_job(PublishEngine& engine, PublishJob& job, std::string kind, std::optional<std::string> detail);

void handle_step_error(PublishEngine& engine, PublishJob& job, const StepError& error);

// The job as stored now when it is still in the upload states (`uploading` true) or processing;
// nothing when it is gone, unreadable or has moved on (a cancel landed while the step waited).
std::optional<PublishJob> reload_job(PublishEngine& engine, const std::string& id, bool uploading);

// Whether a send ended because the engine is stopping at exit: such a step records nothing, and the
// next start's sweep resumes the job.
bool stopped_at_exit(const PublishEngine& engine,
                     const std::expected<platform::http::Answer, platform::http::SendError>& answer);

// A step moved the upload on (a new session, an accepted piece): the job's retry instant and its
// failure and refusal counts start again, and a queued or waiting job is uploading. Lost sessions
// stay counted. Does not save.
void note_progress(PublishEngine& engine, PublishJob& job);

// Hands a signal to the sink; nothing once the engine stopped at exit (the main thread is the one
// waiting, and the tray is going).
void send(PublishEngine& engine, PublishSignal signal);

// Sends the job list when what it shows changed, and `History` when the history moved.
void announce_jobs(PublishEngine& engine);

// `event` with the job's target; "publish_failed" carries the category of the job's `error_kind`.
void send_failure_usage(PublishEngine& engine, std::string_view event, const PublishJob& job);
// The category word of an error kind: the part before ":" when it is one of the known words.
std::string failure_category(const std::optional<std::string>& error_kind);

// The gap between processing polls: 15, 30 or 60 poll units as processing goes on.
std::chrono::milliseconds poll_interval(const PublishEngine& engine, std::int64_t elapsed_ms);
// Next poll one `retry_max` ahead, then saved.
void schedule_poll(PublishEngine& engine, PublishJob& job);
void finish_still_processing(PublishEngine& engine, PublishJob& job);

// The backoff delay after `n` failures: retry_base × 2^(n−1), at most retry_max.
std::chrono::milliseconds backoff_delay(const EngineSettings& settings, std::uint32_t failures);

// The tokens of the engine as the token functions take them.
TokenContext token_context(PublishEngine& engine);

}  // namespace vx::publish
