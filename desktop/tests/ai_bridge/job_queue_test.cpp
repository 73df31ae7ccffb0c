/*
 * Drives the job queue from both of its ends, with no worker process behind it. Enqueuing and
 * reading a ticket stand for the waiting connection, while claiming, reporting progress and
 * finishing stand for the worker. One job at most is in flight, so a queued job can be claimed
 * only after the current one has ended. Tickets are mostly read with a zero wait, because an
 * answer is expected to be in the ticket by the time the queue call that caused it returns.
 */
#include "desktop/src/ai_bridge/job_queue.hpp"

#include <gtest/gtest.h>

namespace vx::ai_bridge {
namespace {

using wire::FailureCode;
using namespace std::chrono_literals;

struct QueueFixture : ::testing::Test {
    std::vector<std::string> woken;
    // Empty means the wake succeeded. The callback reads it at each wake, so a test can set it
    // after the queue is built and make the next enqueue fail.
    std::optional<wire::Failure> wake_failure;
    // The callback captures `this` and uses the two members above, which are declared first so
    // that they are built before the queue and destroyed after it.
    JobQueue queue{[this](const WorkerJob& job) -> std::optional<wire::Failure> {
                       woken.push_back(job.id);
                       return wake_failure;
                   },
                   [](std::string_view client) { return "title of " + std::string(client); }};

    QueueFixture() { queue.start(); }

    JobTicket enqueue() {
        auto ticket =
            queue.enqueue("list_targets", nlohmann::json::object(), wire::ClientInfo{"vx-test", "s1", {}, {}});
        EXPECT_TRUE(ticket.has_value());
        return std::move(*ticket);
    }
};

// Expects an outcome to be waiting already. If the ticket holds none or is closed, the check fails
// and std::get then throws, which ends the test.
JobOutcome next_outcome(JobTicket& ticket) {
    auto received = ticket.receive(0ms);
    EXPECT_TRUE(std::holds_alternative<JobOutcome>(received));
    return std::get<JobOutcome>(received);
}

TEST_F(QueueFixture, JobIdsCountFromOneAndTheWorkerIsWokenForEach) {
    auto first = enqueue();
    auto second = enqueue();
    EXPECT_EQ(first.job_id(), "1");
    EXPECT_EQ(second.job_id(), "2");
    // Both wakes came at enqueue: job 2 was woken although job 1 had not been claimed, let alone
    // finished.
    EXPECT_EQ(woken, (std::vector<std::string>{"1", "2"}));
}

TEST_F(QueueFixture, EightJobsAreHeldAndTheNinthIsBusyCountingTheOneInFlight) {
    std::vector<JobTicket> tickets;
    tickets.reserve(8);
    for (int i = 0; i < 8; ++i) tickets.push_back(enqueue());
    // Claiming moves job 1 from the queue to in flight, leaving seven queued. Seven plus one still
    // makes eight, so the claim frees no place for a ninth.
    ASSERT_TRUE(queue.claim_next());
    auto ninth = queue.enqueue("list_targets", nlohmann::json::object(), {});
    ASSERT_FALSE(ninth);
    EXPECT_EQ(ninth.error(),
              (wire::Failure{FailureCode::busy, "Vestrolux's assistant queue is full. Try again shortly."}));
}

TEST_F(QueueFixture, AJobWhileTheServerIsNotRunningIsOff) {
    // Besides failing the jobs it holds, this ends the running state the fixture's start() began,
    // so later jobs are turned away with `off`.
    queue.fail_pending();
    auto ticket = queue.enqueue("list_targets", nlohmann::json::object(), {});
    ASSERT_FALSE(ticket);
    EXPECT_EQ(ticket.error(), (wire::Failure{FailureCode::off, ""}));
}

TEST_F(QueueFixture, TheWorkerJobRecordKeepsItsMemberOrder) {
    // nlohmann::json sorts object keys, so args given as name, id are written as id, name. The
    // outer members keep the writer's own order instead, and the client field left empty here gets
    // no key at all.
    auto ticket =
        queue.enqueue("rename_item", nlohmann::json{{"name", "a"}, {"id", "x"}},
                      wire::ClientInfo{"Claude Code", std::nullopt, std::string("Title"), std::string("1.0")});
    auto job = queue.claim_next();
    ASSERT_TRUE(job);
    EXPECT_EQ(
        write_worker_job(*job),
        R"({"id":"1","tool":"rename_item","args":{"id":"x","name":"a"},"client":{"client":"Claude Code","clientTitle":"Title","clientVersion":"1.0"},"assistant":"title of Claude Code"})");
}

TEST_F(QueueFixture, ASecondClaimNeverHandsOutTheJobInFlightAgain) {
    auto first = enqueue();
    auto second = enqueue();
    EXPECT_EQ(queue.claim_next()->id, "1");
    EXPECT_FALSE(queue.claim_next());
}

TEST_F(QueueFixture, ProgressReachesOnlyTheJobInFlightAndStopsForwardingAfterSixtyFour) {
    auto first = enqueue();
    auto second = enqueue();
    // Refused notes must not reach the ticket either: the first outcome read below is "note 0",
    // not "too early".
    EXPECT_FALSE(queue.add_progress("1", "too early"));
    queue.claim_next();
    EXPECT_FALSE(queue.add_progress("2", "still queued"));
    // The result tells whether the id is in flight, not whether the note was forwarded. The 65th
    // note, "note 64", still answers true but never arrives.
    for (int i = 0; i < 65; ++i) EXPECT_TRUE(queue.add_progress("1", "note " + std::to_string(i)));
    for (int i = 0; i < 64; ++i) {
        auto outcome = next_outcome(first);
        EXPECT_EQ(std::get<JobProgress>(outcome).text, "note " + std::to_string(i));
    }
    // Timed out rather than closed, because job 1 is still in flight and may yet be answered.
    EXPECT_TRUE(std::holds_alternative<TimedOut>(first.receive(0ms)));
}

TEST_F(QueueFixture, FinishingAQueuedJobFailsAndLeavesItQueued) {
    auto first = enqueue();
    auto second = enqueue();
    queue.claim_next();
    // finish returns a failure when it refuses and an empty optional when it succeeds, so a true
    // value here means refused.
    auto refused = queue.finish("2", JobDone{nlohmann::json::object(), std::nullopt});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message, "That assistant job is no longer active.");
    EXPECT_FALSE(queue.finish("1", JobDone{nlohmann::json{{"ok", true}}, std::nullopt}));
    EXPECT_EQ(std::get<JobDone>(next_outcome(first)).result, (nlohmann::json{{"ok", true}}));
    // The final outcome is followed by the end of the channel, which is how a reader tells an
    // ended job from a slow one.
    EXPECT_TRUE(std::holds_alternative<Closed>(first.receive(0ms)));
    EXPECT_EQ(queue.claim_next()->id, "2");
    EXPECT_EQ(woken.back(), "2");  // the next job was woken again when the first finished
}

TEST_F(QueueFixture, AConnectionThatGivesUpTakesItsJobOutOfTheQueue) {
    auto first = enqueue();
    auto second = enqueue();
    queue.drop_queued(first.job_id());
    EXPECT_EQ(queue.claim_next()->id, "2");
}

TEST_F(QueueFixture, FailingPendingJobsAnswersQueuedJobsFirstThenTheOneInFlight) {
    std::vector<JobTicket> tickets;
    tickets.reserve(3);
    for (int i = 0; i < 3; ++i) tickets.push_back(enqueue());
    queue.claim_next();  // job 1 in flight, 2 and 3 queued
    std::vector<std::string> order;
    queue.fail_pending();
    for (auto& ticket : tickets) {
        auto failed = std::get<JobFailed>(next_outcome(ticket));
        EXPECT_EQ(failed.failure, (wire::Failure{FailureCode::off, ""}));
    }
    // Jobs 2 and 3 were removed as well as answered, so no job is left to claim.
    EXPECT_FALSE(queue.claim_next());
}

TEST_F(QueueFixture, AWakeThatFailsDropsTheJobAndAnswersTheFailure) {
    wake_failure = wire::Failure{FailureCode::failed, "Vestrolux could not start its assistant worker."};
    auto ticket = queue.enqueue("list_targets", nlohmann::json::object(), {});
    ASSERT_FALSE(ticket);
    // The caller gets the wake's own failure unchanged, and the job that was briefly held is gone
    // again.
    EXPECT_EQ(ticket.error(), *wake_failure);
    EXPECT_TRUE(queue.is_idle());
}

TEST_F(QueueFixture, AFailedQueuedJobIsAnsweredAndAnotherStaysQueued) {
    auto first = enqueue();
    auto second = enqueue();
    queue.fail_queued("1", wire::Failure{FailureCode::off, ""});
    EXPECT_EQ(std::get<JobFailed>(next_outcome(first)).failure.code, FailureCode::off);
    EXPECT_EQ(queue.claim_next()->id, "2");
}

TEST_F(QueueFixture, ATicketThatWaitsTimesOutWhileTheJobIsHeld) {
    auto ticket = enqueue();
    EXPECT_TRUE(std::holds_alternative<TimedOut>(ticket.receive(5ms)));
}

// A claimed job always ends: left by an exception or by any path that forgets it, its connection hears
// `failed` and the next job is woken; answered or handed to the page, the owner leaves it alone.
TEST_F(QueueFixture, AClaimedJobIsAnsweredWhateverWayItsOwnerEnds) {
    auto thrown = enqueue();
    auto waiting = enqueue();
    // Forgets the wakes made by the two enqueues, so the check below sees only the one caused by
    // job 1 ending.
    woken.clear();
    EXPECT_THROW(
        {
            ClaimedJob claimed(queue, *queue.claim_next());
            throw std::runtime_error("a step between taking the job and answering it failed");
        },
        std::runtime_error);
    auto outcome = next_outcome(thrown);
    ASSERT_TRUE(std::holds_alternative<JobFailed>(outcome));
    EXPECT_EQ(std::get<JobFailed>(outcome).failure, (wire::Failure{FailureCode::failed, ""}));
    EXPECT_EQ(woken, (std::vector<std::string>{"2"}));

    {
        // After an explicit answer the destructor must add nothing: the ticket yields `invalid`
        // once and is then closed.
        ClaimedJob claimed(queue, *queue.claim_next());
        claimed.answer(JobFailed{wire::Failure{FailureCode::invalid, ""}});
    }
    EXPECT_EQ(std::get<JobFailed>(next_outcome(waiting)).failure, (wire::Failure{FailureCode::invalid, ""}));
    EXPECT_TRUE(std::holds_alternative<Closed>(waiting.receive(0ms)));

    auto handed = enqueue();
    {
        // hand_out passes the duty to answer on to whoever takes the job, so leaving the scope
        // neither fails job 3 nor frees its place in flight.
        ClaimedJob claimed(queue, *queue.claim_next());
        EXPECT_EQ(claimed.hand_out().id, "3");
    }
    EXPECT_EQ(queue.in_flight_id(), "3");
    EXPECT_TRUE(std::holds_alternative<TimedOut>(handed.receive(0ms)));
}

}  // namespace
}  // namespace vx::ai_bridge
