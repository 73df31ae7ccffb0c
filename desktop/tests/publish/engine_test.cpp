/*
 * Checks the publish engine's error handling, saving, announcing, passes and thread on a test
 * database, with a fake account store and a scripted platform standing in for the real ones. The
 * tests call the engine's functions directly and set both clocks by hand, so delays can be
 * compared exactly; the last two use wake_engine and wait for the engine's thread to act. Results
 * come back two ways: through Recorded, which the signal sink and both fakes fill, and through job
 * rows loaded again from the database. A job has to be seeded before a save can change its row.
 */
#include "desktop/src/publish/engine.hpp"

#include <condition_variable>
#include <future>

#include <gtest/gtest.h>

#include "desktop/src/publish/engine_steps.hpp"
#include "desktop/tests/publish/fixture.hpp"
#include "tests/support/files.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/wait.hpp"

namespace vx::publish {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using testing::kNow;

// Shared by the fakes, the sink and the test body. The mutex guards all three vectors, since the
// engine's thread may append while a test reads.
struct Recorded {
    std::mutex mutex;
    std::vector<PublishSignal> signals;
    std::vector<std::string> steps;  // "upload:<id>" or "poll:<id>"
    std::vector<std::string> marked;

    // Gives each usage event as "event/reason", with "-" for no reason, so a completed publish
    // reads "publish_completed/-". Like lists() and count_history(), it takes the mutex itself:
    // calling it with the mutex held would deadlock.
    std::vector<std::string> usage() {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (const auto& s : signals) {
            if (const auto* u = std::get_if<signal::Usage>(&s)) out.push_back(u->event + "/" + u->reason.value_or("-"));
        }
        return out;
    }
    std::vector<nlohmann::json> lists() {
        std::lock_guard lock(mutex);
        std::vector<nlohmann::json> out;
        for (const auto& s : signals) {
            if (const auto* j = std::get_if<signal::Jobs>(&s)) out.push_back(j->list);
        }
        return out;
    }
    std::size_t count_history() {
        std::lock_guard lock(mutex);
        return static_cast<std::size_t>(std::ranges::count_if(
            signals, [](const PublishSignal& s) { return std::holds_alternative<signal::History>(s); }));
    }
};

// Has no credentials or grants to offer; its use is to record which accounts the engine marks for
// reconnecting.
class FakeAccounts final : public PublishAccounts {
public:
    explicit FakeAccounts(std::shared_ptr<Recorded> seen) : seen_(std::move(seen)) {}
    std::optional<AccountCredentials> client_credentials(std::string_view) override { return std::nullopt; }
    std::optional<FacebookGrant> facebook_grant(std::string_view) override { return std::nullopt; }
    void mark_needs_reconnect(std::string_view account_id) override {
        std::lock_guard lock(seen_->mutex);
        seen_->marked.emplace_back(account_id);
    }

private:
    std::shared_ptr<Recorded> seen_;
};

// A platform whose steps the test scripts; with no script a step records itself and changes nothing.
class ScriptedTarget final : public PublishTarget {
public:
    using Step = std::function<void(PublishEngine&, PublishJob&)>;
    ScriptedTarget(std::shared_ptr<Recorded> seen, Step step) : seen_(std::move(seen)), step_(std::move(step)) {}
    // A job reaches this platform only if its target matches this name exactly, case included: a
    // later test has "YouTube" fail as an unknown platform.
    std::string_view name() const override { return "youtube"; }
    // The job arrives by value, so a script changes a copy. Nothing reaches the database unless
    // the script calls save_job, and without that the same job stays due on the next pass.
    void upload(PublishEngine& engine, PublishJob job) const override { run("upload:", engine, job); }
    void poll(PublishEngine& engine, PublishJob job) const override { run("poll:", engine, job); }
    std::string_view already_published_text() const override {
        return "it is on YouTube already; remove it in YouTube Studio";
    }
    notify::Notice success_notice(const PublishJob&) const override { return {}; }
    // Sets nothing but the title, which lets a test tell what the engine itself adds to a notice.
    std::optional<notify::Notice> failure_notice(const PublishJob& job) const override {
        return notify::Notice{.title = "failed " + job.id};
    }

private:
    void run(const std::string& what, PublishEngine& engine, PublishJob& job) const {
        {
            // The lock must end before the step runs: a script that calls save_job sends signals,
            // and the sink takes this same mutex, which is not recursive.
            std::lock_guard lock(seen_->mutex);
            seen_->steps.push_back(what + job.id);
        }
        if (step_) step_(engine, job);
    }
    std::shared_ptr<Recorded> seen_;
    Step step_;
};

class EngineTest : public testing::PublishDbTest {
protected:
    vx::test::LogCapture logs{temp.path()};
    std::shared_ptr<Recorded> seen = std::make_shared<Recorded>();
    // Ticks of the monotonic clock, starting at 0 and moved only by advance(). The wall clock is
    // set separately, so a test can move one without the other.
    std::shared_ptr<std::atomic<Monotonic::rep>> mono = std::make_shared<std::atomic<Monotonic::rep>>(0);
    ScriptedTarget::Step step;
    std::function<void(PublishSignal&)> on_signal;
    // Declared last on purpose: make() uses seen and mono, which must exist by then, and members
    // are destroyed in reverse order, so the engine goes before the step and on_signal that its
    // callbacks reach through this.
    std::unique_ptr<PublishEngine> engine = make();

    std::unique_ptr<PublishEngine> make() {
        EngineParts parts;
        // Looks up step at each call instead of copying it, so a test can set the script after the
        // engine has been built.
        parts.targets.push_back(std::make_unique<ScriptedTarget>(seen, [this](PublishEngine& e, PublishJob& j) {
            if (step) step(e, j);
        }));
        parts.db = db;
        parts.accounts = std::make_shared<FakeAccounts>(seen);
        parts.sink = [this](PublishSignal s) {
            // Runs before the lock is taken, so a callback that blocks does not keep others from
            // reading Recorded. It also means a signal is recorded only once its callback has
            // returned.
            if (on_signal) on_signal(s);
            std::lock_guard lock(seen->mutex);
            seen->signals.push_back(std::move(s));
        };
        parts.monotonic = [mono = mono] { return Monotonic(Monotonic::duration(mono->load())); };
        return std::make_unique<PublishEngine>(std::move(parts));
    }
    void advance(milliseconds by) { mono->fetch_add(std::chrono::duration_cast<Monotonic::duration>(by).count()); }
    std::optional<milliseconds> wait_of(const std::string& id) { return job_wait(*engine, id); }
    PublishJob stored(const std::string& id) { return load_job(*db, id).value().value(); }
};

// The wait is 2^n seconds for the failure with index n, capped at 60 s: the seventh would be 64 s
// and becomes 60 s. The clock stands still in the loop, so each wait is read back in full.
TEST_F(EngineTest, NetworkFailuresBackOffDoublingUpToTheMaximum) {
    auto j = job("a", JobState::uploading);
    j.session = "s";
    seed(j);
    const std::vector<milliseconds> expected = {1s, 2s, 4s, 8s, 16s, 32s, 60s, 60s};
    for (std::size_t n = 0; n < expected.size(); ++n) {
        SCOPED_TRACE(n);
        handle_step_error(*engine, j, step_error::Network{});
        EXPECT_EQ(wait_of("a"), expected[n]);
        // A single failure is treated as a hiccup and leaves the state alone; waiting_network
        // shows from the second failure in a row.
        EXPECT_EQ(stored("a").state, n == 0 ? JobState::uploading : JobState::waiting_network);
        EXPECT_TRUE(stored("a").needs_query);
    }
    // Once the wait has run out the job may go on, but the failure count stays. Only clear_backoff
    // brings the next failure back to 1 s.
    advance(60s);
    EXPECT_EQ(wait_of("a"), std::nullopt);
    clear_backoff(*engine, "a");
    handle_step_error(*engine, j, step_error::Network{});
    EXPECT_EQ(wait_of("a"), 1s);
}

TEST_F(EngineTest, AJobsWaitCountsDownOnTheMonotonicClock) {
    EXPECT_EQ(wait_of("never"), std::nullopt);
    // Asking for the wait of an unknown job leaves an entry for it in the map, so an entry alone
    // does not mean that a job is waiting.
    EXPECT_TRUE(engine->backoff.contains("never"));
    {
        std::lock_guard lock(engine->backoff_lock);
        engine->backoff["a"] = {.retry_at = Monotonic(30s), .failures = 3};
    }
    // The clock starts at 0, so a retry at 30 s is 30 s away. After 29.5 s there is 500 ms left,
    // and at exactly 30 s there is no wait at all.
    EXPECT_EQ(wait_of("a"), 30s);
    clock->store(kNow - 3'600'000);  // the wall clock set back changes nothing here
    advance(29'500ms);
    EXPECT_EQ(wait_of("a"), 500ms);
    advance(500ms);
    EXPECT_EQ(wait_of("a"), std::nullopt);
    // Running out does not reset the count; clearing drops the whole entry, and clearing twice
    // does no harm.
    EXPECT_EQ(engine->backoff["a"].failures, 3U);
    clear_backoff(*engine, "a");
    clear_backoff(*engine, "a");
    EXPECT_FALSE(engine->backoff.contains("a"));
}

// The first refusal neither fails the job nor delays it, which leaves room for another try at
// once. The second without a clear_backoff in between ends it.
TEST_F(EngineTest, TwoRefusedTokensInARowFailTheJobForReconnecting) {
    auto j = job("a", JobState::uploading);
    seed(j);
    handle_step_error(*engine, j, step_error::Unauthorised{});
    EXPECT_EQ(stored("a").state, JobState::uploading);
    EXPECT_EQ(wait_of("a"), std::nullopt);
    clear_backoff(*engine, "a");  // a successful step in between starts the count again
    handle_step_error(*engine, j, step_error::Unauthorised{});
    EXPECT_EQ(stored("a").state, JobState::uploading);
    handle_step_error(*engine, j, step_error::Unauthorised{});
    EXPECT_EQ(stored("a").state, JobState::failed);
    EXPECT_EQ(stored("a").error_kind, "reconnect");
    EXPECT_EQ(seen->usage(), std::vector<std::string>{"publish_failed/reconnect"});
    // Two refusals give the job the kind "reconnect" but leave the account unmarked, unlike a step
    // that reports Failed with that kind, as the next test shows.
    EXPECT_TRUE(seen->marked.empty());
}

// The whole kind is compared, not its beginning: "reconnect:later" fails the job just the same but
// marks no account.
TEST_F(EngineTest, AReconnectFailureMarksTheAccountOnlyForTheExactKind) {
    const std::vector<std::pair<std::string, std::size_t>> cases = {{"reconnect", 1}, {"reconnect:later", 0}};
    for (const auto& [kind, marks] : cases) {
        seen->marked.clear();
        auto j = job(kind, JobState::uploading);
        seed(j);
        handle_step_error(*engine, j, step_error::Failed{kind, "why"});
        EXPECT_EQ(stored(kind).state, JobState::failed);
        EXPECT_EQ(stored(kind).error_detail, "why");
        EXPECT_EQ(seen->marked.size(), marks) << kind;
    }
}

// A platform that loses every session would get the first piece again at once, forever.
TEST_F(EngineTest, LostSessionsFromTheSecondOnWaitAsTheNetworkDoes) {
    auto j = job("a", JobState::uploading);
    j.session = "s";
    j.bytes_done = 500;
    seed(j);
    handle_step_error(*engine, j, step_error::SessionLost{});
    // The first loss only starts the upload over: the session is dropped, the sent bytes go back
    // to 0 and there is no wait. The doubling begins with the second loss, at 1 s and then 2 s.
    EXPECT_EQ(wait_of("a"), std::nullopt);
    EXPECT_EQ(stored("a").session, std::nullopt);
    EXPECT_EQ(stored("a").bytes_done, 0U);
    handle_step_error(*engine, j, step_error::SessionLost{});
    EXPECT_EQ(wait_of("a"), 1s);
    handle_step_error(*engine, j, step_error::SessionLost{});
    EXPECT_EQ(wait_of("a"), 2s);
    clear_backoff(*engine, "a");
    handle_step_error(*engine, j, step_error::SessionLost{});
    EXPECT_EQ(wait_of("a"), std::nullopt);
}

// A full disk: every pass would send the same piece again at once and log each time.
TEST_F(EngineTest, AStoreThatKeepsFailingBacksTheJobOffAndLogsOnce) {
    auto j = job("a", JobState::uploading);
    seed(j);
    // The trigger makes every UPDATE of a job fail with this text while reads still work, so the
    // row can be checked as usual.
    exec("CREATE TRIGGER full BEFORE UPDATE ON jobs BEGIN SELECT RAISE(FAIL, 'database or disk is full'); END");
    EXPECT_FALSE(save_job(*engine, j));
    EXPECT_EQ(wait_of("a"), 1s);
    EXPECT_FALSE(save_job(*engine, j));
    EXPECT_EQ(wait_of("a"), 2s);
    const auto text = logs.text();
    EXPECT_NE(text.find("publish: job a not saved: database or disk is full"), std::string::npos) << text;
    // The first and last place of "not saved" are the same, so it was logged once for two failed
    // saves. The check above rules out that both searches found nothing.
    EXPECT_EQ(text.find("not saved"), text.rfind("not saved"));
    // A save that failed must not be announced, or the pages would show a state that the database
    // does not hold.
    EXPECT_TRUE(seen->lists().empty());
    exec("DROP TRIGGER full");
    EXPECT_TRUE(save_job(*engine, j));
}

// A cancel between a step's read and its save: the step's save must not bring the upload back.
TEST_F(EngineTest, AStepSavedAfterACancelLeavesTheJobCancelled) {
    auto j = job("a", JobState::uploading);
    seed(j);
    auto cancelled = j;
    cancelled.state = JobState::cancelled;
    // Only the row is cancelled here; j still says uploading, as a step's own copy would.
    ASSERT_TRUE(cancel_by_default(*db, cancelled, "already"));
    j.bytes_done = 600;
    EXPECT_FALSE(save_job(*engine, j));
    EXPECT_EQ(stored("a").state, JobState::cancelled);
    EXPECT_EQ(stored("a").bytes_done, 0U);

    // A job that is already processing cannot be cancelled. The refusal carries the text passed in
    // by the caller, and the row keeps its state.
    auto processing = job("p", JobState::processing);
    seed(processing);
    processing.state = JobState::cancelled;
    const auto refused = cancel_by_default(*db, processing, "it is on YouTube already; remove it in YouTube Studio");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), failure(FailureKind::invalid, "it is on YouTube already; remove it in YouTube Studio"));
    EXPECT_EQ(stored("p").state, JobState::processing);
}

TEST_F(EngineTest, SavingSendsUsageOnlyOnAChangeOfState) {
    auto j = job("a", JobState::processing);
    j.source = "clip.mp4";
    seed(j);
    j.state = JobState::done;
    j.video_id = "v";
    // The state is compared with the stored row: the first save goes from processing to done and
    // sends usage and history, the second finds done already and sends neither.
    save_job(*engine, j);
    save_job(*engine, j);
    EXPECT_EQ(seen->usage(), std::vector<std::string>{"publish_completed/-"});
    EXPECT_EQ(seen->count_history(), 1U);

    auto gone = job("gone", JobState::uploading);
    save_job(*engine, gone);  // no row: nothing to compare, the list is still announced
    EXPECT_EQ(seen->usage().size(), 1U);
}

TEST_F(EngineTest, FailureCategories) {
    // What follows a colon is cut off, so "rejected:too long" counts as "rejected". A missing or
    // empty kind and "failed:permission" all end up as "unknown", which keeps free text out of the
    // usage events.
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {"rejected:too long", "rejected"},
        {"failed:permission", "unknown"},
        {std::nullopt, "unknown"},
        {"quota_uploads", "quota_uploads"},
        {"finalization_unknown", "finalization_unknown"},
        {"", "unknown"},
    };
    for (const auto& [kind, category] : cases) EXPECT_EQ(failure_category(kind), category);
}

TEST_F(EngineTest, AFailedJobsNoticeIsNeverPostedQuietly) {
    seed(job("f", JobState::uploading));
    auto failing = stored("f");
    fail_job(*engine, failing, "refused", "no");
    // Held to the end because notice points into signals, and a signal added meanwhile could move
    // the elements.
    std::lock_guard lock(seen->mutex);
    const auto notice = std::ranges::find_if(
        seen->signals, [](const PublishSignal& s) { return std::holds_alternative<signal::Notice>(s); });
    ASSERT_NE(notice, seen->signals.end());
    EXPECT_EQ(std::get<signal::Notice>(*notice).notice.title, "failed f");
    EXPECT_TRUE(std::get<signal::Notice>(*notice).notice.never_quiet);
}

TEST_F(EngineTest, PollIntervalsAndScheduledPolls) {
    // The interval grows in steps at 120'000 and 600'000 ms, and each bound belongs to the longer
    // interval. A negative value gets the shortest one.
    EXPECT_EQ(poll_interval(*engine, -5), 15s);
    EXPECT_EQ(poll_interval(*engine, 119'999), 15s);
    EXPECT_EQ(poll_interval(*engine, 120'000), 30s);
    EXPECT_EQ(poll_interval(*engine, 600'000), 60s);
    auto j = job("a", JobState::processing);
    seed(j);
    schedule_poll(*engine, j);
    // The next poll is stored as a wall clock time, here 60 s from now, not as a delay.
    EXPECT_EQ(stored("a").next_poll, kNow + 60'000);
    finish_still_processing(*engine, j);
    EXPECT_EQ(stored("a").state, JobState::done);
    EXPECT_EQ(stored("a").note, "still_processing");
    // A finished job must lose its poll time along with its state.
    EXPECT_EQ(stored("a").next_poll, std::nullopt);
}

TEST_F(EngineTest, ProgressWithinOnePercentIsNotAnnounced) {
    auto j = job("a", JobState::uploading);
    j.bytes_total = 1'000'000'000;
    seed(j);
    announce_jobs(*engine);
    // Of a total of 1'000'000'000 these are 1% and 1.005%, so the second save has moved on by far
    // less than a percent.
    const std::vector<std::uint64_t> steps = {10'000'000, 10'050'000};
    for (auto done : steps) {
        j.bytes_done = done;
        save_job(*engine, j);
    }
    const auto lists = seen->lists();
    ASSERT_EQ(lists.size(), 2U);  // the first list, then the step from 0 to 1 percent
    EXPECT_EQ(lists[1][0]["bytesDone"], 10'000'000);
}

// Two announcements at once could send their lists in reverse order and leave the pages an old list.
TEST_F(EngineTest, AnAnnouncementDuringAnotherIsSentAfterItWithTheNewestList) {
    seed(job("a"));
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<int> calls{0};
    on_signal = [&](PublishSignal& s) {
        // Only the first list blocks. The test for Jobs comes first so that other signals are not
        // counted, and a second set_value on the promise would throw.
        if (std::holds_alternative<signal::Jobs>(s) && calls++ == 0) {
            entered.set_value();
            released.wait();
        }
    };
    std::thread first([&] { announce_jobs(*engine); });
    entered.get_future().wait();
    // Added while the first list, already built, is held in the callback. Only a second list can
    // contain both jobs.
    seed(job("b"));
    announce_jobs(*engine);  // returns at once: the running announcement sends again
    release.set_value();
    first.join();
    const auto lists = seen->lists();
    ASSERT_EQ(lists.size(), 2U);
    EXPECT_EQ(lists.back().size(), 2U);
}

TEST_F(EngineTest, APassRunsDuePollsFirstAndOneUploadAtATime) {
    auto later = job("later", JobState::processing, kNow - 10);
    later.next_poll = kNow + 90'000;
    seed(later);
    seed(job("q1", JobState::queued, kNow - 5));
    seed(job("q2", JobState::queued, kNow - 4));
    // The poll is 90 s away, so the older upload runs. Having run a step, the pass asks to be
    // called again at once.
    EXPECT_EQ(engine_pass(*engine).kind, PassKind::again);
    EXPECT_EQ(seen->steps, std::vector<std::string>{"upload:q1"});

    auto head = stored("q1");
    handle_step_error(*engine, head, step_error::Network{});
    handle_step_error(*engine, head, step_error::Network{});  // 2 s
    const auto waiting = engine_pass(*engine);
    EXPECT_EQ(waiting.kind, PassKind::wait);
    // The nearer of two times: q1's backoff of 2 s against the poll in 90 s.
    EXPECT_EQ(waiting.delay, 2s);
    EXPECT_EQ(seen->steps.size(), 1U);  // q2 waits behind its head

    exec("UPDATE jobs SET state = 'done' WHERE id LIKE 'q%'");
    const auto idle_polls = engine_pass(*engine);
    EXPECT_EQ(idle_polls.kind, PassKind::wait);
    EXPECT_EQ(idle_polls.delay, 90s);

    // A pending thumbnail makes the job due although its next_poll is still ahead; further down, a
    // processing job with no next_poll is due at once too.
    exec("UPDATE jobs SET thumb_state = 'pending' WHERE id = 'later'");
    EXPECT_EQ(engine_pass(*engine).kind, PassKind::again);
    EXPECT_EQ(seen->steps.back(), "poll:later");
    exec("UPDATE jobs SET thumb_state = NULL, next_poll = NULL WHERE id = 'later'");
    EXPECT_EQ(engine_pass(*engine).kind, PassKind::again);
    EXPECT_EQ(seen->steps.back(), "poll:later");
}

// Polls follow the wall clock, backoffs the monotonic one: a clock set back makes a poll wait
// longer and leaves a backoff as it was.
TEST_F(EngineTest, AWallClockSetBackDelaysPollsButNotBackoffs) {
    auto later = job("later", JobState::processing, kNow - 10);
    later.next_poll = kNow + 90'000;
    seed(later);
    EXPECT_EQ(engine_pass(*engine).delay, 90s);
    clock->store(kNow - 600'000);
    const auto set_back = engine_pass(*engine);
    EXPECT_EQ(set_back.kind, PassKind::wait);
    // The poll is due at kNow + 90 s and the clock now reads kNow - 600 s, which leaves 690 s.
    EXPECT_EQ(set_back.delay, 690s);

    auto queued = job("q", JobState::uploading, kNow - 5);
    seed(queued);
    handle_step_error(*engine, queued, step_error::Network{});
    clock->store(kNow - 7'200'000);
    EXPECT_EQ(wait_of("q"), 1s);
    // By the wall clock the poll is now 7290 s away, so the 1 s backoff decides the delay.
    EXPECT_EQ(engine_pass(*engine).delay, 1s);
    EXPECT_TRUE(seen->steps.empty());
}

TEST_F(EngineTest, APassFailsAJobOfAnUnknownPlatformAndPurgesCancelledOnes) {
    auto odd = job("odd");
    // Differs from the platform's name only in case, which is enough to make it unknown.
    odd.target = "YouTube";
    seed(odd);
    auto cancelled = job("c", JobState::cancelled);
    cancelled.thumb_file = "c.thumb.png";
    seed(cancelled);
    vx::test::write_file(folder / "c.mp4", "x");
    vx::test::write_file(folder / "c.thumb.png", "x");
    EXPECT_EQ(engine_pass(*engine).kind, PassKind::again);
    EXPECT_EQ(stored("odd").state, JobState::failed);
    EXPECT_EQ(stored("odd").error_kind, "refused");
    EXPECT_EQ(stored("odd").error_detail, "unknown platform");
    EXPECT_FALSE(std::filesystem::exists(folder / "c.mp4"));
    EXPECT_FALSE(std::filesystem::exists(folder / "c.thumb.png"));
    // Purging removes the row as well as both files. The failed job keeps its row but needs no
    // more work, so the next pass is idle.
    EXPECT_EQ(load_job(*db, "c").value(), std::nullopt);
    EXPECT_EQ(engine_pass(*engine).kind, PassKind::idle);
}

TEST_F(EngineTest, AWakeEndsALongSleepAtOnce) {
    auto later = job("later", JobState::processing, kNow - 10);
    later.next_poll = kNow + 3'000'000;
    seed(later);
    // Set before wake_engine, because the engine's thread reads step without a lock. Marking the
    // job done keeps it from being uploaded over and over.
    step = [](PublishEngine& e, PublishJob& job) {
        job.state = JobState::done;
        save_job(e, job);
    };
    wake_engine(*engine);
    ASSERT_TRUE(vx::test::eventually([&] {
        std::lock_guard lock(engine->control);
        return !engine->pending;  // the pass found nothing due and sleeps for 50 minutes
    }));
    seed(job("now"));
    wake_engine(*engine);
    EXPECT_TRUE(vx::test::eventually([&] { return stored("now").state == JobState::done; }));
    EXPECT_EQ(stored("later").state, JobState::processing);
}

TEST_F(EngineTest, TheThreadRunsWhileThereIsWorkAndStopsAtExit) {
    auto j = job("a");
    seed(j);
    step = [](PublishEngine& e, PublishJob& job) {
        job.state = JobState::done;
        save_job(e, job);
    };
    wake_engine(*engine);
    ASSERT_TRUE(vx::test::eventually([&] { return stored("a").state == JobState::done; }));
    // With nothing left to do the thread ends by itself instead of sleeping, and running says so
    // under the control lock.
    ASSERT_TRUE(vx::test::eventually([&] {
        std::lock_guard lock(engine->control);
        return !engine->running;
    }));
    seed(job("b"));
    wake_engine(*engine);  // a new thread after the first ended
    ASSERT_TRUE(vx::test::eventually([&] { return stored("b").state == JobState::done; }));

    // Stopping is final: the wake after it must not start a thread, even with job c queued.
    stop_engine(*engine);
    seed(job("c"));
    wake_engine(*engine);
    std::lock_guard lock(engine->control);
    EXPECT_FALSE(engine->running);
    EXPECT_FALSE(engine->thread.is_running());
}

}  // namespace
}  // namespace vx::publish
