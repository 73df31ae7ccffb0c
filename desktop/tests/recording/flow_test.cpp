/*
 * Runs whole recordings through the start, pause, resume and stop flow with a manual clock, a host
 * that logs each request and synthetic picture sources. The fixture's parts() ties these to one
 * shared CaptureState, so a test can drive the flow and read the state or the host's log beside
 * it. The flow's own waits cost no real time, while the length of a display take follows real
 * time, so such lengths are checked with bounds rather than exact values. The log's order is part
 * of what is tested.
 */
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "desktop/src/recording/flow.hpp"
#include "desktop/tests/recording/synthetic_source.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/wait.hpp"

namespace vx::recording {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Time that moves only when the flow sleeps on it or the test moves it on: the countdown takes no
// real seconds and every elapsed time is exact.
class ManualClock : public FlowClock {
public:
    time_point now() override { return start_ + std::chrono::nanoseconds(offset_ns_.load()); }
    // Raises the time to `until` and never lowers it. If another thread moves the time meanwhile,
    // the exchange fails and reloads `seen`, and the loop ends once that is far enough; an instant
    // already passed changes nothing.
    void sleep_until(time_point until) override {
        auto wanted = std::chrono::duration_cast<std::chrono::nanoseconds>(until - start_).count();
        auto seen = offset_ns_.load();
        while (seen < wanted && !offset_ns_.compare_exchange_weak(seen, wanted)) {
        }
    }
    void advance(std::chrono::milliseconds length) { offset_ns_ += std::chrono::nanoseconds(length).count(); }

private:
    const time_point start_ = std::chrono::steady_clock::now();
    std::atomic<std::int64_t> offset_ns_{0};
};

// Records what the recording asks of the program, in order.
class FakeHost : public RecordingHost {
public:
    explicit FakeHost(FlowClock& clock) : clock_(clock) {}

    std::vector<std::string> calls;
    std::vector<std::string> states;
    std::vector<FlowClock::time_point> tick_times;
    std::function<void(int)> on_tick;
    std::function<void()> escape;

    // Takes the lock itself, so a caller must not already hold it: std::mutex cannot be locked
    // twice by one thread.
    void log(std::string call) {
        std::lock_guard guard(lock_);
        calls.push_back(std::move(call));
    }
    // Hands out a copy made under the lock, so a test can look through the calls while the flow
    // may still be adding some.
    std::vector<std::string> snapshot() {
        std::lock_guard guard(lock_);
        return calls;
    }
    bool called(const std::string& call) {
        auto all = snapshot();
        return std::ranges::find(all, call) != all.end();
    }

    void emit_tick(int number) override {
        log("tick " + std::to_string(number));
        tick_times.push_back(clock_.now());
        // Called with the lock free, so the callback may press Esc or request a stop, which can
        // log further calls on this same host.
        if (on_tick) on_tick(number);
    }
    Visibility countdown_window() override { return Visibility::visible; }
    void emit_state(const RecordingStatus& status) override {
        auto text = recording_status_json(status).dump();
        log("state " + text);
        // Locked only after log() has returned, as log() takes the same mutex.
        std::lock_guard guard(lock_);
        states.push_back(text);
    }
    void tray(TrayPhase phase) override {
        // Indexed by the phase's numeric value, so the names must stay in the order of TrayPhase.
        static const char* names[] = {"recording", "paused", "saving", "idle"};
        log(std::string("tray ") + names[static_cast<int>(phase)]);
    }
    std::function<void(bool)> on_ink_layers;
    void ink_layers(bool open) override {
        log(open ? "ink on" : "ink off");
        if (on_ink_layers) on_ink_layers(open);
    }
    void hold_updates() override { log("hold updates"); }
    void run_deferred_update() override { log("deferred update"); }
    void sync_camera_bubble() override { log("sync bubble"); }
    void restore_camera_bubble() override { log("restore bubble"); }
    void move_bubble_to_display(const TakeTarget&) override { log("move bubble"); }
    Result<void> open_window(std::string_view label, const std::string& query) override {
        // A query is joined with "?" and left out when empty, which gives "open panel" but "open
        // countdown?n=3...".
        log("open " + std::string(label) + (query.empty() ? "" : "?" + query));
        return {};
    }
    void close_window(std::string_view label) override { log("close " + std::string(label)); }
    Result<void> hold_escape(std::function<void()> on_press) override {
        log("hold esc");
        // Kept rather than run, so that a test presses Esc by calling host.escape() once the flow
        // has registered its handler.
        escape = std::move(on_press);
        return {};
    }
    void release_escape() override { log("release esc"); }
    std::vector<Rect> displays() override { return {{0, 0, 1920, 1080}}; }
    // The same frame for every target, which makes window positions predictable: the 260 by 260
    // countdown is centred at x = (1920 - 260) / 2 = 830 and y = (1080 - 260) / 2 = 410.
    std::optional<Rect> target_frame(const TakeTarget&) override { return Rect{0, 0, 1920, 1080}; }
    std::optional<Point> camera_window_centre() override { return std::nullopt; }
    void post_notice(const std::string& title, const std::string& body, NoticeTone) override {
        log("notice " + title + ": " + body);
    }
    // Only logged: nothing stops by itself, so a test that needs the stop calls stop_recording.
    void request_recording_stop() override { log("stop requested"); }

private:
    FlowClock& clock_;
    std::mutex lock_;
};

// A factory whose sources open only when the test lets them, like a display that is slow to answer.
class GatedFactory : public testing::SyntheticFactory {
public:
    Result<std::unique_ptr<FrameSource>> open(const TakeTarget& target, bool pointer, std::uint32_t fps) override {
        // Set before the wait, so a test that sees it knows the flow is inside open() and held
        // there.
        opening = true;
        // Bounded, so a test that fails before letting it go still ends.
        (void)let_go_.get_future().wait_for(20s);
        return SyntheticFactory::open(target, pointer, fps);
    }
    // One use per factory: a promise gives out its future once and takes its value once, so a
    // second open() or let_go() would throw std::future_error.
    void let_go() { let_go_.set_value(); }

    std::atomic<bool> opening{false};

private:
    std::promise<void> let_go_;
};

class FlowTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(folder); }

    RecordingParts parts(FrameSourceFactory& with) {
        return {state,
                host,
                with,
                [this] { return media::MediaDir(folder, folder); },
                [this]() -> Result<void> {
                    // Looks at the disk on each call, so a test can remove or rename the folder
                    // between steps and have the next check fail with its path.
                    if (fs::is_directory(folder)) return {};
                    return std::unexpected(failure(FailureKind::folder, folder.string()));
                },
                {},
                clock};
    }
    TakeRequest request(std::string id, TargetKind kind = TargetKind::display) {
        TakeRequest r;
        r.id = std::move(id);
        r.target.kind = kind;
        return r;
    }

    vx::test::TempFolder temp{"vx-flow"};
    // Members are built in the order they are declared: temp must come before folder, and clock
    // before host, which keeps a reference to it.
    fs::path folder = temp.path() / "media";
    ManualClock clock;
    CaptureState state;
    FakeHost host{clock};
    testing::SyntheticFactory sources;
};

TEST_F(FlowTest, StartPauseResumeStopAnnouncesEveryState) {
    auto p = parts(sources);
    auto started = start_recording_flow(p, request("take"));
    ASSERT_TRUE(started) << started.error().message;
    EXPECT_EQ(recording_status_json(*started).dump(), R"({"state":"recording","id":"take","elapsedMs":0})");
    auto calls = host.snapshot();
    // The whole log is compared, so an added, missing or moved host call fails here. Esc is held
    // before the first tick and released before the countdown closes, and the recording state is
    // announced before the tray, the ink layers and the panel follow.
    const std::vector<std::string> start_order{"hold updates",
                                               "sync bubble",
                                               "move bubble",
                                               "open countdown?n=3&tickMs=1000&x=830&y=410&w=260&h=260",
                                               "hold esc",
                                               "tick 3",
                                               "tick 2",
                                               "tick 1",
                                               "release esc",
                                               "close countdown",
                                               R"(state {"state":"recording","id":"take","elapsedMs":0})",
                                               "tray recording",
                                               "ink on",
                                               "open panel"};
    EXPECT_EQ(calls, start_order);

    ASSERT_EQ(host.tick_times.size(), 3u);
    EXPECT_EQ(host.tick_times[1] - host.tick_times[0], 1000ms);
    EXPECT_EQ(host.tick_times[2] - host.tick_times[1], 1000ms);
    // 1000 ms for the last tick and 40 ms for the window's exit, exact because only the flow's own
    // sleeps moved the clock.
    EXPECT_EQ(clock.now() - host.tick_times[2], 1040ms) << "the last second, then the countdown window's exit";

    clock.advance(300ms);
    ASSERT_TRUE(pause_recording(p));
    clock.advance(5000ms);
    ASSERT_TRUE(pause_recording(p)) << "pausing twice announces again";
    clock.advance(300ms);
    ASSERT_TRUE(resume_recording(p));
    state.with_running([](std::optional<RunningTake>& running) {
        ASSERT_TRUE(running && running->session);
        auto& take_clock = running->session->context->clock;
        // The take's own threads use this clock too, so its pauses are read under its lock.
        std::lock_guard guard(take_clock.lock);
        // Two pause calls leave one span: the second is announced again but opens no new pause,
        // and the resume closes the first.
        ASSERT_EQ(take_clock.state.pauses.size(), 1u) << "the take's pictures pause with it";
        EXPECT_TRUE(take_clock.state.pauses[0].end.has_value());
    });
    clock.advance(300ms);
    auto result = stop_recording(p);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_TRUE(fs::exists(folder / "take.mp4"));

    // The take's time counts from its first picture, which came a moment before the start ended:
    // every running time is that moment more than the test's own steps.
    ASSERT_EQ(host.states.size(), 6u);
    // The first pause came 300 ms after the start, so whatever it reports beyond 300 is the lead.
    // The 5300 ms spent paused must not show, so the resume repeats lead + 300 and the stop gives
    // lead + 600.
    auto lead = Json::parse(host.states[1])["elapsedMs"].get<std::int64_t>() - 300;
    EXPECT_GE(lead, 0);
    auto at = [&](int ms) { return std::to_string(ms + lead); };
    EXPECT_EQ(host.states, (std::vector<std::string>{
                               R"({"state":"recording","id":"take","elapsedMs":0})",
                               R"({"state":"paused","id":"take","elapsedMs":)" + at(300) + "}",
                               R"({"state":"paused","id":"take","elapsedMs":)" + at(300) + "}",
                               R"({"state":"recording","id":"take","elapsedMs":)" + at(300) + "}",
                               R"({"state":"stopping","id":"take","elapsedMs":)" + at(600) + "}",
                               R"({"state":"idle","id":null,"elapsedMs":0})",
                           }));
    EXPECT_EQ(host.states.back(), R"({"state":"idle","id":null,"elapsedMs":0})");
    auto after = host.snapshot();
    const std::vector<std::string> stop_tail{"tray idle", "restore bubble", "sync bubble", "deferred update"};
    // Compared from the back, so these must be the last four calls in this order, whatever was
    // logged before them.
    EXPECT_TRUE(std::equal(stop_tail.rbegin(), stop_tail.rend(), after.rbegin()));
    EXPECT_EQ(stop_recording(p).error(), failure(FailureKind::invalid, "nothing is recording"));
    EXPECT_EQ(pause_recording(p).error().message, "no recording is running to pause or resume");
}

// A start that returns a while after the take's first picture (the sound and the pointer log start
// after it; a loaded machine slows them): the running time pages read counts from that picture, as
// the take's length does, not from the end of the start.
TEST_F(FlowTest, RunningTimeCountsFromTheFirstPictureLikeTheLength) {
    auto p = parts(sources);
    // Holds the source in real time after its first picture, which stretches the gap between that
    // picture and the end of the start to at least 300 ms.
    sources.controls.hold_after_next_grab_ms = 300;
    ASSERT_TRUE(start_recording_flow(p, request("late")));
    auto running = state.status(clock.now());
    EXPECT_GE(running.elapsed_ms, 300u) << "the take's first picture was 300 ms before the start ended";
    auto result = stop_recording(p);
    ASSERT_TRUE(result) << result.error().message;
    ASSERT_EQ(host.states.size(), 3u);
    auto stopping = Json::parse(host.states[1]);
    EXPECT_EQ(stopping["state"], "stopping");
    // The test's clock stood still from the start to the stop while the length kept real time, so
    // the running time at the stop is at most the length: both count from one instant.
    EXPECT_GE(stopping["elapsedMs"].get<std::uint64_t>(), 300u);
    EXPECT_LE(stopping["elapsedMs"].get<std::uint64_t>(), result->duration_ms);
}

// Closing the ink layers (or the tray) can take a while on a busy machine: the saved length and the
// pictures still end where the stop was asked, as the announced running time does, not after that work.
TEST_F(FlowTest, TheSavedLengthEndsWhereTheStopWasAskedNotAfterTheProgramsOwnWork) {
    auto p = parts(sources);
    // Real time, not the fixture's clock, as the saved length is measured in real time.
    auto before_start = std::chrono::steady_clock::now();
    ASSERT_TRUE(start_recording_flow(p, request("slow-stop")));
    std::optional<std::chrono::steady_clock::time_point> ink_closing;
    host.on_ink_layers = [&](bool open) {
        // The layers also open during the start; only their closing is timed and slowed.
        if (open) return;
        // Stamped before the sleep, so a length that took in the slow work would run past this
        // instant by about 1500 ms and break the bound below.
        ink_closing = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(1500ms);  // the slow work itself, not a wait for anything
    };
    auto result = stop_recording(p);
    ASSERT_TRUE(result) << result.error().message;
    ASSERT_TRUE(ink_closing);
    // The take's first picture came after `before_start`, and the stop was read before the layers closed.
    auto at_most = std::chrono::duration_cast<std::chrono::milliseconds>(*ink_closing - before_start).count();
    // The bound is wider than the take at both ends, so it holds on a slow machine too.
    EXPECT_LE(result->duration_ms, static_cast<std::uint64_t>(at_most));
}

TEST_F(FlowTest, EscOrAStopRequestCancelsTheCountdown) {
    for (bool by_escape : {true, false}) {
        SCOPED_TRACE(by_escape ? "Esc" : "stop request");
        // Both rounds share one fixture, so the log is emptied for the checks that a call did not
        // happen.
        host.calls.clear();
        auto p = parts(sources);
        host.on_tick = [&](int number) {
            // Cancelling at the first tick means "tick 2" must never be logged.
            if (number != 3) return;
            if (by_escape) host.escape();
            else request_stop(p);
        };
        auto started = start_recording_flow(p, request("cancelled"));
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error(), failure(FailureKind::invalid, "the recording was cancelled before it started"));
        EXPECT_FALSE(host.called("tick 2"));
        // During the countdown a stop request cancels the pending start directly; the host is not
        // asked to stop anything.
        EXPECT_FALSE(host.called("stop requested"));
        EXPECT_TRUE(host.called("close countdown"));
        auto calls = host.snapshot();
        // A cancelled start undoes its preparations as a stop does: the bubble comes back and the
        // held update may run.
        EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
                  (std::vector<std::string>{"restore bubble", "sync bubble", "deferred update"}));
        EXPECT_FALSE(fs::exists(folder / "cancelled.mp4"));
        // The claim must be released as well, or the second round would be refused as already
        // running.
        EXPECT_FALSE(state.capture_busy());
    }
}

TEST_F(FlowTest, MissingFolderFailsBeforeAnyCountdown) {
    fs::remove_all(folder);
    auto p = parts(sources);
    auto started = start_recording_flow(p, request("nowhere"));
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), failure(FailureKind::folder, folder.string()));
    // Not even "hold updates" is logged, so there is nothing to undo when the folder is missing.
    EXPECT_TRUE(host.snapshot().empty());
    EXPECT_FALSE(state.capture_busy());
}

TEST_F(FlowTest, StatusAnswersWhileTheTakeIsStartingAndASecondStartIsRefused) {
    GatedFactory gated;
    auto p = parts(gated);
    // On its own thread, as this start blocks inside the gated source.
    auto first = std::async(std::launch::async, [&] { return start_recording_flow(p, request("slow")); });
    ASSERT_TRUE(vx::test::eventually([&] { return gated.opening.load(); }));
    // The source is still opening: status must not wait for it.
    auto status = std::async(std::launch::async, [&] { return state.status(clock.now()); });
    if (status.wait_for(20s) != std::future_status::ready) {
        // Opened before failing: a future from std::async waits for its task when destroyed, so
        // leaving with the gate shut would hang on it until the gate's own limit.
        gated.let_go();
        FAIL() << "status waited for the take's source to open";
    }
    EXPECT_EQ(status.get(), idle_status());
    auto second = start_recording_flow(p, request("second"));
    // Let go before the checks on `second`, so that a failed assertion does not leave the first
    // start waiting.
    gated.let_go();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message, "a recording is already running");
    ASSERT_TRUE(first.get());
    ASSERT_TRUE(stop_recording(p));
}

TEST_F(FlowTest, CameraOnlyTakeHasNoFileAndNoPanel) {
    auto p = parts(sources);
    auto started = start_recording_flow(p, request("cam", TargetKind::camera));
    ASSERT_TRUE(started);
    EXPECT_TRUE(started->camera);
    EXPECT_FALSE(host.called("open panel"));
    EXPECT_FALSE(host.called("move bubble"));
    // With no pictures there is no lead from a first one, so the length is exactly these 1234 ms.
    clock.advance(1234ms);
    auto result = stop_recording(p);
    ASSERT_TRUE(result);
    // The result still names cam.mp4, but with zero bytes, a zero frame size and no telemetry.
    // Callers must not take the name as proof of a file.
    EXPECT_EQ(
        recording_result_json(*result).dump(),
        R"({"id":"cam","name":"cam.mp4","telemetryName":null,"bytes":0,"durationMs":1234,)" R"("geometry":{"surface":"camera","frameWidth":0,"frameHeight":0},"hasAudio":false})");
    EXPECT_FALSE(fs::exists(folder / "cam.mp4"));
    EXPECT_EQ(host.states[1], R"({"state":"stopping","id":"cam","elapsedMs":1234,"camera":true})");
}

TEST_F(FlowTest, ResumeIntoARemovedFolderStaysPaused) {
    auto p = parts(sources);
    // A camera take writes no file of its own, so the folder can be moved away while it is paused.
    ASSERT_TRUE(start_recording_flow(p, request("cam", TargetKind::camera)));
    ASSERT_TRUE(pause_recording(p));
    auto kept = folder;
    fs::rename(folder, folder.string() + "-away");
    auto resumed = resume_recording(p);
    ASSERT_FALSE(resumed);
    EXPECT_EQ(resumed.error().kind, FailureKind::folder);
    // The folder is checked before the take changes, so a failed resume leaves the pause in force
    // and can be tried again.
    EXPECT_EQ(state.status(clock.now()).state, "paused");
    // Put back so that the stop below finds its folder again.
    fs::rename(kept.string() + "-away", kept);
    ASSERT_TRUE(stop_recording(p));
}

TEST(RecordingNotices, StreamEndedShowsOneNoticeAndAsksForTheStop) {
    ManualClock clock;
    FakeHost host{clock};
    notify_recording_ended(host, "The window being recorded was closed.");
    // The given reason comes first and a fixed sentence about saving follows it; the notice is
    // posted before the stop is requested.
    EXPECT_EQ(host.calls,
              (std::vector<std::string>{
                  "notice Recording stopped: The window being recorded was closed. What was recorded is being saved.",
                  "stop requested"}));
}

}  // namespace
}  // namespace vx::recording
