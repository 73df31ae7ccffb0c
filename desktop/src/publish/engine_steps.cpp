/*
 * Turns the outcome of a job step into a stored job state, a retry instant and signals for the
 * sink. Failures enter at `handle_step_error`, which retries, restarts the upload or calls
 * `fail_job`; each branch ends in `save_job`, which writes the row and then announces the list.
 * Counts and retry instants live in `engine.backoff` under `backoff_lock`, which is released
 * before `save_job` because that may back the job off itself. Announcing has its own lock, so one
 * thread at a time sends the list.
 */
#include "desktop/src/publish/engine_steps.hpp"

#include <array>
#include <limits>

#include "common/log/log.hpp"

namespace vx::publish {
namespace {

using std::chrono::milliseconds;

// Bounds the shift in `backoff_delay` at 2^16 = 65536 times the base, so a high failure count
// cannot shift past 64 bits.
constexpr std::uint32_t kLargestExponent = 16;

// The closed list of words a usage event may carry. A new error kind needs an entry here, or it is
// counted as "unknown".
constexpr std::array<std::string_view, 10> kFailureCategories = {
    "refused",    "rejected",   "reconnect",   "quota_api",     "file_gone",
    "processing", "permission", "bad_session", "quota_uploads", "finalization_unknown"};

// `factor` times `unit`, the largest duration when that does not fit.
milliseconds times(milliseconds unit, std::int64_t factor) {
    // Divides instead of multiplying, since the product itself could overflow. `factor` must be
    // above zero.
    if (unit.count() > std::numeric_limits<milliseconds::rep>::max() / factor) return milliseconds::max();
    return unit * factor;
}

// Counts one more failure of the kind `counter` picks and moves `retry_at` by the backoff delay.
std::uint32_t back_off(PublishEngine& engine, std::string_view job_id, std::uint32_t BackoffEntry::* counter) {
    const auto now = engine.monotonic();
    std::lock_guard guard(engine.backoff_lock);
    auto& entry = engine.backoff[std::string(job_id)];
    // Incremented before use, so the first failure gives 1 and waits one `retry_base`.
    const auto n = ++(entry.*counter);
    const auto delay = backoff_delay(engine.settings, n);
    // Compares the delay with the room left on the clock, because adding first could overflow the
    // time point.
    entry.retry_at =
        delay >= std::chrono::duration_cast<milliseconds>(Monotonic::max() - now) ? Monotonic::max() : now + delay;
    return n;
}

// Leaves `retry_at` alone: after a first refusal the job may go again without a wait.
std::uint32_t count_refusal(PublishEngine& engine, std::string_view job_id) {
    std::lock_guard guard(engine.backoff_lock);
    return ++engine.backoff[std::string(job_id)].auth_failures;
}

}  // namespace

void send(PublishEngine& engine, PublishSignal signal) {
    if (engine.stopped() || !engine.sink) return;
    engine.sink(std::move(signal));
}

milliseconds backoff_delay(const EngineSettings& settings, std::uint32_t failures) {
    // Zero failures count as one, since 0 - 1 would wrap. With a base of 5 s and a maximum of 60
    // s, counts 1 to 5 give 5, 10, 20, 40 and 60 s.
    const auto exponent = std::min(failures == 0 ? 0U : failures - 1, kLargestExponent);
    return std::min(times(settings.retry_base, std::int64_t{1} << exponent), settings.retry_max);
}

bool save_job(PublishEngine& engine, PublishJob& job) {
    if (engine.stopped()) return false;
    auto& db = *engine.db;
    // Read before the store overwrites it, so that a change of state can be told from a repeated
    // save.
    const auto before = load_job(db, job.id);
    const auto stored = store_job(db, job, StoreBy::engine);
    if (!stored) {
        // `exchange` gives the earlier value, so only the first failure of a run is logged.
        if (!engine.saves_failing.exchange(true))
            log::get(kEngineLogTarget)->error("publish: job {} not saved: {}", job.id, stored.error().message);
        back_off(engine, job.id, &BackoffEntry::failures);
        return false;
    }
    // Cleared for a refused store as well, since the database did answer.
    engine.saves_failing.store(false);
    // A job cancelled meanwhile is the cancel's: it has told the world already.
    if (*stored == Stored::refused) return false;
    // Saving an already finished job again sends no second usage event. If the earlier row could
    // not be read, none is sent either.
    if (before && *before && (*before)->state != job.state) {
        if (job.state == JobState::done) send(engine, signal::Usage{"publish_completed", job.target, std::nullopt});
        else if (job.state == JobState::failed) send_failure_usage(engine, "publish_failed", job);
    }
    announce_jobs(engine);
    return true;
}

void fail_job(PublishEngine& engine, PublishJob& job, std::string kind, std::optional<std::string> detail) {
    job.state = JobState::failed;
    job.error_kind = std::move(kind);
    job.error_detail = std::move(detail);
    // Must come before the save: a save that fails starts a new backoff, which clearing afterwards
    // would erase.
    clear_backoff(engine, job.id);
    save_job(engine, job);
    const auto* target = find_target(engine.targets, job.target);
    if (!target) return;
    if (auto notice = target->failure_notice(job)) {
        // A failed publish is news even while the studio is in front.
        notice->never_quiet = true;
        send(engine, signal::Notice{std::move(*notice)});
    }
}

void handle_step_error(PublishEngine& engine, PublishJob& job, const StepError& error) {
    if (std::holds_alternative<step_error::Network>(error)) {
        const auto n = back_off(engine, job.id, &BackoffEntry::failures);
        if (job.session) job.needs_query = true;
        // One network failure leaves the state as it is; the second shows the job as waiting. A
        // processing job keeps its state.
        if (n >= 2 && is_uploading_state(job.state)) job.state = JobState::waiting_network;
        save_job(engine, job);
        return;
    }
    if (std::holds_alternative<step_error::Unauthorised>(error)) {
        forget_token(engine.tokens, job.account_id);
        // The token was dropped above, so a second refusal before the count restarts means that
        // did not help.
        if (count_refusal(engine, job.id) >= 2) {
            fail_job(engine, job, "reconnect", std::nullopt);
            return;
        }
        if (job.session) job.needs_query = true;
        save_job(engine, job);
        return;
    }
    if (std::holds_alternative<step_error::SessionLost>(error)) {
        // A platform that loses every session would otherwise get the first piece again at once,
        // forever: from the second loss since the last good step the job waits as for the network.
        std::uint32_t losses = 0;
        {
            std::lock_guard guard(engine.backoff_lock);
            losses = ++engine.backoff[job.id].session_losses;
        }
        if (losses >= 2) {
            const auto now = engine.monotonic();
            std::lock_guard guard(engine.backoff_lock);
            // The second loss waits `backoff_delay(1)`, one `retry_base`, and the third waits
            // twice that.
            engine.backoff[job.id].retry_at = now + backoff_delay(engine.settings, losses - 1);
        }
        // These three change together: without a session there are no accepted bytes and nothing
        // to query.
        job.session.reset();
        job.bytes_done = 0;
        job.needs_query = false;
        save_job(engine, job);
        return;
    }
    // Whatever is left is read as `Failed`. A new kind of `StepError` needs its own branch above,
    // or `std::get` throws.
    const auto& failed = std::get<step_error::Failed>(error);
    if (failed.kind == "reconnect" && engine.accounts) engine.accounts->mark_needs_reconnect(job.account_id);
    fail_job(engine, job, failed.kind, failed.detail);
}

std::optional<PublishJob> reload_job(PublishEngine& engine, const std::string& id, bool uploading) {
    auto loaded = load_job(*engine.db, id);
    // The outer test is a failed read, the inner one a missing row.
    if (!loaded || !*loaded) return std::nullopt;
    const auto state = (**loaded).state;
    if (uploading ? !is_uploading_state(state) : state != JobState::processing) return std::nullopt;
    return std::move(*loaded);
}

bool stopped_at_exit(const PublishEngine& engine,
                     const std::expected<platform::http::Answer, platform::http::SendError>& answer) {
    // A cancelled send alone is not enough, as only `abort_transfers` tells that the engine is
    // stopping.
    return !answer && answer.error().kind == platform::http::SendErrorKind::cancelled && engine.abort_transfers.load();
}

void note_progress(PublishEngine& engine, PublishJob& job) {
    {
        // Clearing `session_losses` here too would restart the count with every new session, and
        // the wait after two losses would never come.
        std::lock_guard guard(engine.backoff_lock);
        auto& entry = engine.backoff[job.id];
        entry.retry_at.reset();
        entry.failures = 0;
        entry.auth_failures = 0;
    }
    if (is_uploading_state(job.state)) job.state = JobState::uploading;
}

void announce_jobs(PublishEngine& engine) {
    if (engine.stopped()) return;
    {
        std::lock_guard guard(engine.announce_lock);
        // Another thread is already sending. It is told to look again, which keeps the lists in
        // order.
        if (engine.announcing) {
            engine.announce_stale = true;
            return;
        }
        engine.announcing = true;
    }
    while (true) {
        {
            std::lock_guard guard(engine.announce_lock);
            // Cleared before the database is read, so a change landing during the read causes
            // another round.
            engine.announce_stale = false;
        }
        const auto version = engine.db->history_version.load();
        if (engine.announced_history.exchange(version) != version) send(engine, signal::History{});
        if (auto list = list_jobs(*engine.db)) {
            std::vector<AnnouncedJob> derived;
            derived.reserve(list->size());
            for (const auto& summary : *list) derived.push_back(announced_of(summary));
            bool changed = false;
            {
                std::lock_guard guard(engine.announce_lock);
                changed = derived != engine.announced;
                if (changed) engine.announced = std::move(derived);
            }
            if (changed) send(engine, signal::Jobs{summaries_json(*list)});
        }
        std::lock_guard guard(engine.announce_lock);
        // Tested and ended under one lock: a caller either marks the list stale before this or
        // finds `announcing` false and sends itself.
        if (!engine.announce_stale) {
            engine.announcing = false;
            return;
        }
    }
}

std::string failure_category(const std::optional<std::string>& error_kind) {
    if (!error_kind) return "unknown";
    const std::string_view kind = *error_kind;
    // Without a colon `find` gives `npos` and the whole text is the word. "rejected:too long"
    // gives "rejected".
    const auto word = kind.substr(0, kind.find(':'));
    return std::ranges::find(kFailureCategories, word) != kFailureCategories.end() ? std::string(word) : "unknown";
}

void send_failure_usage(PublishEngine& engine, std::string_view event, const PublishJob& job) {
    std::optional<std::string> reason;
    if (event == "publish_failed") reason = failure_category(job.error_kind);
    send(engine, signal::Usage{std::string(event), job.target, std::move(reason)});
}

milliseconds poll_interval(const PublishEngine& engine, std::int64_t elapsed_ms) {
    // The limits belong to the longer gap: 119,999 ms gives 15 units, 120,000 gives 30 and 600,000
    // gives 60.
    const std::int64_t factor = elapsed_ms < 120'000 ? 15 : elapsed_ms < 600'000 ? 30 : 60;
    return times(engine.settings.poll_unit, factor);
}

void schedule_poll(PublishEngine& engine, PublishJob& job) {
    // Wall time in milliseconds, unlike the monotonic `retry_at`.
    job.next_poll = engine.db->wall() + engine.settings.retry_max.count();
    save_job(engine, job);
}

void finish_still_processing(PublishEngine& engine, PublishJob& job) {
    // Counts as completed, so `save_job` sends "publish_completed" on this change.
    job.state = JobState::done;
    job.note = "still_processing";
    job.next_poll.reset();
    save_job(engine, job);
}

TokenContext token_context(PublishEngine& engine) {
    const YouTubeApi* youtube = nullptr;
    for (const auto& target : engine.targets) {
        youtube = target->youtube_api();
        if (youtube) break;
    }
    // `client` and `accounts` must be set; `youtube` stays null when no target offers that API.
    return TokenContext{*engine.client, *engine.accounts, youtube, engine.tokens, engine.monotonic};
}

}  // namespace vx::publish
