/*
 * Works the publish queue on a background thread, at most one platform step per pass. Each pass
 * reads the active jobs afresh, clears away cancelled ones and prefers a due poll to an upload;
 * its outcome tells the loop to go again, sleep or end the thread. Wakers and the loop talk
 * through `running`, `pending` and `stopping`, all under `control`, so work announced during a
 * pass isn't missed. Stopping is final and waits for the thread.
 */
#include "desktop/src/publish/engine.hpp"

#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "common/log/log.hpp"
#include "desktop/src/publish/engine_steps.hpp"
#include "platform/process/owned_thread.hpp"

namespace vx::publish {
namespace {

using std::chrono::milliseconds;

// Upper limit of one sleep, one hour; after that a pass runs even without a wake.
constexpr milliseconds kLongestSleep{3'600'000};

bool is_pending(const std::optional<std::string>& state) { return state == "pending"; }

void purge_cancelled(PublishEngine& engine) {
    // The lock ends with this lambda; `delete_job` below takes the same mutex and would deadlock
    // otherwise.
    auto cancelled = [&]() -> Result<std::vector<PublishJob>> {
        std::lock_guard guard(engine.db->lock);
        auto select = VX_TRY(engine.db->connection.prepare("SELECT * FROM jobs WHERE state = 'cancelled'"));
        return query_jobs(select);
    }();
    if (!cancelled) return;
    for (const auto& job : *cancelled) {
        // Files go before the row: if the program ends in between, the row still names them for a
        // later purge.
        remove_publish_file(*engine.db, job.file);
        remove_publish_file(*engine.db, job.thumb_file);
        (void)delete_job(*engine.db, job.id);
        clear_backoff(engine, job.id);
    }
}

enum class Operation { upload, poll };

// Answers `again` in every case, since the next pass re-reads jobs and backoff to decide what
// follows.
PassOutcome run_step(PublishEngine& engine, PublishJob job, Operation operation) {
    const auto* target = find_target(engine.targets, job.target);
    if (!target) {
        fail_job(engine, job, "refused", "unknown platform");
        return {PassKind::again};
    }
    if (operation == Operation::upload) target->upload(engine, std::move(job));
    else target->poll(engine, std::move(job));
    return {PassKind::again};
}

void run_engine(PublishEngine& engine) {
    while (true) {
        const auto outcome = engine_pass(engine);
        std::unique_lock lock(engine.control);
        if (engine.stopping) break;
        if (outcome.kind == PassKind::again) {
            engine.pending = false;
            continue;
        }
        // A wake came during the pass, perhaps after it had read the jobs, so sleeping or ending
        // now could miss that work.
        if (engine.pending) {
            engine.pending = false;
            continue;
        }
        if (outcome.kind == PassKind::idle) {
            // Cleared in the same locked section that found `pending` false. A later waker
            // therefore sees no running thread and starts one.
            engine.running = false;
            engine.wake.notify_all();
            return;
        }
        // The predicate covers spurious wake-ups.
        engine.wake.wait_for(lock, outcome.delay, [&] { return engine.pending || engine.stopping; });
        engine.pending = false;
        if (engine.stopping) break;
    }
    // Leaving the loop released its own lock, so locking again here is no deadlock.
    std::lock_guard lock(engine.control);
    engine.running = false;
}

}  // namespace

// The percentage rounds down, so 1999 of 2000 bytes gives 99, and changes within one percent
// compare as equal.
AnnouncedJob announced_of(const JobSummary& s) {
    std::uint8_t percent = 0;
    // 128 bits: bytes times 100 does not fit 64 bits for the largest sizes.
    if (s.bytes_total != 0)
        percent = static_cast<std::uint8_t>(static_cast<unsigned __int128>(std::min(s.bytes_done, s.bytes_total)) *
                                            100 / s.bytes_total);
    return {s.id, s.state, percent, s.processing_percent, s.thumb_state, s.playlist_state, s.note};
}

PublishEngine::PublishEngine(EngineParts parts)
    : targets(std::move(parts.targets)),
      settings(parts.settings),
      db(std::move(parts.db)),
      accounts(std::move(parts.accounts)),
      sink(std::move(parts.sink)),
      client(std::move(parts.client)),
      monotonic(std::move(parts.monotonic)) {}

// The thread holds a reference to this object, so it has to end before the members go.
PublishEngine::~PublishEngine() { stop_engine(*this); }

std::optional<milliseconds> job_wait(PublishEngine& engine, std::string_view job_id) {
    const auto now = engine.monotonic();
    std::lock_guard guard(engine.backoff_lock);
    auto found = engine.backoff.find(job_id);
    if (found == engine.backoff.end()) found = engine.backoff.emplace(std::string(job_id), BackoffEntry{}).first;
    const auto& retry_at = found->second.retry_at;
    if (!retry_at || *retry_at <= now) return std::nullopt;
    // Rounded up: 0.3 ms left becomes 1 ms, not a zero wait that would make the loop spin.
    const auto left = std::chrono::ceil<milliseconds>(*retry_at - now);
    return left > milliseconds::zero() ? std::optional(left) : std::nullopt;
}

void clear_backoff(PublishEngine& engine, std::string_view job_id) {
    std::lock_guard guard(engine.backoff_lock);
    if (auto found = engine.backoff.find(job_id); found != engine.backoff.end()) engine.backoff.erase(found);
}

void wake_engine(PublishEngine& engine) {
    std::lock_guard lock(engine.control);
    if (engine.stopping) return;
    engine.pending = true;
    if (!engine.running) {
        // The thread of an earlier run has returned (it cleared `running` under this lock); join it
        // before its successor takes its place.
        engine.thread.join();
        engine.running = true;
        // `control` is held throughout, so the new thread can't touch the flags or finish before
        // its handle is stored.
        auto thread = platform::process::OwnedThread::start("publish-engine",
                                                            [&engine](const std::stop_token&) { run_engine(engine); });
        if (thread) {
            engine.thread = std::move(*thread);
        } else {
            log::get(kEngineLogTarget)->error("publish: the engine thread did not start: {}", thread.error());
            // Lets the next wake try again; the jobs remain in the database.
            engine.running = false;
        }
    }
    engine.wake.notify_all();
}

PassOutcome engine_pass(PublishEngine& engine) {
    auto active = active_jobs(*engine.db);
    if (!active) {
        log::get(kEngineLogTarget)->error("publish: jobs unreadable: {}", active.error().message);
        return {PassKind::idle};
    }
    // Comes before the empty check, so cancelled jobs are removed even when no other work exists.
    purge_cancelled(engine);
    if (active->empty()) return {PassKind::idle};

    const std::int64_t now = engine.db->wall();
    milliseconds shortest = kLongestSleep;
    for (const auto& job : *active) {
        if (job.state != JobState::processing) continue;
        // A backoff outranks the poll time, even for a poll that is due.
        if (auto wait = job_wait(engine, job.id)) {
            shortest = std::min(shortest, *wait);
            continue;
        }
        if (is_pending(job.thumb_state) || is_pending(job.playlist_state) || !job.next_poll || *job.next_poll <= now)
            return run_step(engine, job, Operation::poll);
        // `next_poll` is later than `now` here, so the wait is positive.
        shortest = std::min(shortest, milliseconds(*job.next_poll - now));
    }
    // Only the first uploading job counts: while it backs off, those behind it wait too.
    const auto head =
        std::ranges::find_if(*active, [](const PublishJob& job) { return is_uploading_state(job.state); });
    if (head == active->end()) return {PassKind::wait, shortest};
    if (auto wait = job_wait(engine, head->id)) return {PassKind::wait, std::min(shortest, *wait)};
    return run_step(engine, *head, Operation::upload);
}

void stop_engine(PublishEngine& engine) {
    platform::process::OwnedThread thread;
    {
        std::lock_guard lock(engine.control);
        engine.stopping = true;
        engine.stopped_.store(true, std::memory_order_release);
        engine.abort_transfers.store(true);
        engine.wake.notify_all();
        // Moved out so the join happens without `control`, which the thread needs in order to
        // finish.
        thread = std::move(engine.thread);
    }
    thread.join();
}

void remove_publish_file(const PublishDb& db, const std::optional<std::string>& name) {
    // The check comes before the path is built, because joining an absolute name would drop the
    // folder.
    if (!name || !check_publish_file_name(*name)) return;
    (void)::unlink((db.folder / *name).c_str());
}

}  // namespace vx::publish
