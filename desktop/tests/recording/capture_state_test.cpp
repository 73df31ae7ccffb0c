/*
 * Drives the capture state directly, with made-up takes and instants, through its slots: a pending
 * start, a running take and a take being saved. While one of them is filled, a new start is
 * refused. Elapsed times are checked by passing chosen instants to status, and the last two tests
 * race real threads to show that claiming and stopping are each one indivisible step.
 */
#include <gtest/gtest.h>

#include <barrier>
#include <thread>

#include "desktop/src/recording/capture_state.hpp"

namespace vx::recording {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

PendingStart pending(bool camera = false) { return {std::make_shared<std::atomic<bool>>(false), camera}; }

RunningTake take(std::string name, Instant at) {
    RunningTake t;
    t.name = std::move(name);
    // With both instants equal the running time starts from zero at `at`.
    t.started_at = at;
    t.counting_since = at;
    return t;
}

TEST(RecordingStatus, JsonFormsAreExact) {
    EXPECT_EQ(recording_status_json(idle_status()).dump(), R"({"state":"idle","id":null,"elapsedMs":0})");
    EXPECT_EQ(recording_status_json({"a", "recording", 1500, false}).dump(),
              R"({"state":"recording","id":"a","elapsedMs":1500})");
    EXPECT_EQ(recording_status_json({"a", "stopping", 7, true}).dump(),
              R"({"state":"stopping","id":"a","elapsedMs":7,"camera":true})");
}

TEST(CaptureState, SlotsGoStartingRecordingStoppingIdle) {
    CaptureState state;
    auto t0 = Clock::now();
    ASSERT_TRUE(state.claim_start(pending()));
    // A claimed start keeps capture busy although its status is idle, so idle alone does not mean
    // a start would be accepted.
    EXPECT_EQ(state.status(t0), idle_status()) << "the countdown answers idle";
    EXPECT_TRUE(state.capture_busy());
    EXPECT_EQ(state.claim_start(pending()).error(), failure(FailureKind::invalid, "a recording is already running"));

    state.store_take(take("t", t0));
    EXPECT_EQ(state.status(t0 + 1500ms).state, "recording");
    EXPECT_EQ(state.status(t0 + 1500ms).elapsed_ms, 1500u);
    EXPECT_EQ(state.claim_start(pending()).error().message, "a recording is already running");
    ASSERT_TRUE(state.claim_start(pending()).error().kind == FailureKind::invalid);

    state.with_running([&](auto& running) { running->pause(t0 + 2s); });
    // Paused at 2 s, so the time asked at 10 s is still 2000 ms.
    EXPECT_EQ(state.status(t0 + 10s), (RecordingStatus{"t", "paused", 2000, true}));
    state.with_running([&](auto& running) { running->resume(t0 + 5s); });
    // 2000 ms from before the pause plus the second since the resume at 5 s; the 3 s between do
    // not count.
    EXPECT_EQ(state.status(t0 + 6s).elapsed_ms, 3000u);

    auto stopped = state.take_for_stop(t0 + 7s);
    ASSERT_TRUE(stopped);
    // The stop at 7 s fixes the time at 2000 + 2000 = 4000 ms, so asking at 9 s adds nothing.
    EXPECT_EQ(state.status(t0 + 9s), (RecordingStatus{"t", "stopping", 4000, true}));
    EXPECT_EQ(state.claim_start(pending()).error().message, "the last recording is still being saved");
    EXPECT_FALSE(state.take_for_stop(t0 + 8s)) << "a second stop finds nothing";
    state.clear_saving();
    EXPECT_EQ(state.status(t0 + 9s), idle_status());
    EXPECT_FALSE(state.capture_busy());
}

TEST(CaptureState, CameraOnlyTakeIsKnownFromItsCountdown) {
    CaptureState state;
    ASSERT_TRUE(state.claim_start(pending(true)));
    EXPECT_TRUE(state.camera_only_take());
    EXPECT_TRUE(state.cancel_pending_start());
    state.release_start();
    EXPECT_FALSE(state.camera_only_take());
    EXPECT_FALSE(state.cancel_pending_start());
}

TEST(CaptureState, ParallelStartsClaimOnce) {
    for (int round = 0; round < 50; ++round) {
        CaptureState state;
        std::atomic<int> claimed{0};
        std::barrier line(8);
        std::vector<std::thread> starts;
        starts.reserve(8);
        for (int i = 0; i < 8; ++i)
            starts.emplace_back([&] {
                // Holds the threads until all eight are ready, so that their claims truly compete.
                line.arrive_and_wait();
                if (state.claim_start(pending())) ++claimed;
            });
        for (auto& t : starts) t.join();
        ASSERT_EQ(claimed.load(), 1);
    }
}

TEST(CaptureState, NoStartSlipsBetweenAStopsTwoSlots) {
    for (int round = 0; round < 200; ++round) {
        CaptureState state;
        state.store_take(take("t", Clock::now()));
        // Whichever side goes first, the claim must fail: before the stop the take is running,
        // after it the take is being saved. A gap between emptying one slot and filling the other
        // would let the claim through.
        std::thread stop([&] { state.take_for_stop(Clock::now()); });
        auto claimed = state.claim_start(pending());
        stop.join();
        ASSERT_FALSE(claimed) << "a start passed while the take moved to saving";
    }
}

}  // namespace
}  // namespace vx::recording
