/*
 * Checks how a stream of window moves becomes few writes: the newest frame is saved once the moves
 * pause for 300 ms, or at once when the channel closes. The first half runs save_frames on the
 * test's own thread against a scripted clock, so exact times can be compared without waiting. The
 * second half runs FrameSaver with its real thread and checks when threads start and end, and that
 * stopping writes what is pending.
 */
#include "desktop/src/app_windows/frame_saver.hpp"

#include <gtest/gtest.h>

#include "tests/support/wait.hpp"

namespace vx::app_windows {
namespace {

using namespace std::chrono_literals;

// Frames and the channel's close at given times, on a clock of its own that waits cost nothing on.
class ScriptedSource final : public FrameSource {
public:
    struct Step {
        // Time since the start of the run, not a delay after the previous step, so steps are
        // listed in rising order.
        std::chrono::milliseconds at;
        std::optional<Rect> frame;  // none: the channel closes
    };
    explicit ScriptedSource(std::vector<Step> steps) : steps_(std::move(steps)) {}

    // Waits without a limit, so the clock jumps straight to the next step. The end of the script
    // reads as a closed channel, which lets save_frames return.
    std::optional<Rect> next() override {
        if (index_ == steps_.size()) return std::nullopt;
        const auto& step = steps_[index_++];
        now = step.at;
        return step.frame;
    }
    Wait next_within(std::chrono::milliseconds quiet) override {
        // A step due exactly at the limit still counts as in time. At 200 ms with 300 ms of quiet,
        // a step at 600 is too late: the clock moves to 500 and an empty Wait reports the pause. A
        // finished script also reports a pause here, so a pending frame is written after its full
        // quiet time.
        if (index_ == steps_.size() || steps_[index_].at > now + quiet) {
            now += quiet;
            return {};
        }
        const auto& step = steps_[index_++];
        now = step.at;
        return {step.frame, !step.frame};
    }

    std::chrono::milliseconds now{0};

private:
    std::vector<Step> steps_;
    std::size_t index_ = 0;
};

Rect at(double x) { return {x, 10, 400, 300}; }

struct Saved {
    std::chrono::milliseconds at;
    Rect frame;
    friend bool operator==(const Saved&, const Saved&) = default;
};

// The save callback reads the source's clock at the moment of writing, which gives each saved
// frame its time.
std::vector<Saved> run(std::vector<ScriptedSource::Step> steps) {
    ScriptedSource source(std::move(steps));
    std::vector<Saved> saved;
    save_frames(source, 300ms, [&](Rect frame) { saved.push_back({source.now, frame}); });
    return saved;
}

TEST(FrameDebounce, WritesTheNewestFrameOncePerPause) {
    struct Case {
        const char* name;
        std::vector<ScriptedSource::Step> steps;
        std::vector<Saved> saved;
    };
    std::vector<ScriptedSource::Step> drag;
    // 41 moves, 50 ms apart. No gap reaches 300 ms, so only the last one is written, at 2000 + 300
    // = 2300 ms.
    for (int ms = 0; ms <= 2000; ms += 50) drag.push_back({std::chrono::milliseconds(ms), at(ms)});
    auto dragged_then_closed = drag;
    dragged_then_closed.push_back({5000ms, std::nullopt});
    const Case cases[] = {
        {"a two-second drag: once, the quiet time after the last move", drag, {{2300ms, at(2000)}}},
        {"two pauses: twice", {{0ms, at(1)}, {200ms, at(2)}, {600ms, at(3)}}, {{500ms, at(2)}, {900ms, at(3)}}},
        {"a frame 299 ms later still joins the wait", {{0ms, at(1)}, {299ms, at(2)}}, {{599ms, at(2)}}},
        {"closed 100 ms after a move: saved at once", {{0ms, at(1)}, {100ms, std::nullopt}}, {{100ms, at(1)}}},
        {"closed with nothing waiting: nothing written", {{0ms, std::nullopt}}, {}},
        {"closed long after the last save: nothing more", dragged_then_closed, {{2300ms, at(2000)}}},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.steps), c.saved) << c.name;
}

// The saver with its real channel and thread; what it writes is kept.
struct Writes {
    // The saver writes from its own thread while the test reads, so both sides take this lock.
    std::mutex mutex;
    std::vector<Rect> frames;
    // The returned function keeps a pointer to this object, so a Writes must be declared before
    // the saver that uses it and so outlive it.
    FrameSaver::Save save() {
        return [this](Rect frame) {
            std::lock_guard lock(mutex);
            frames.push_back(frame);
        };
    }
    std::vector<Rect> seen() {
        std::lock_guard lock(mutex);
        return frames;
    }
};

TEST(FrameSaver, AStopRightAfterAMoveWritesThatFrameBeforeReturning) {
    Writes writes;
    FrameSaver saver({"test-frame", "vestrolux_lib::app_windows", "test window"}, 300ms, writes.save());
    saver.frame_changed(at(1));
    saver.frame_changed(at(2));
    // Stop must not wait out the pause, but it returns only after the pending frame is written, so
    // the next line can check without polling.
    saver.stop();
    EXPECT_EQ(writes.seen(), std::vector<Rect>{at(2)}) << "written before the store's exit step runs";
    saver.frame_changed(at(3));
    EXPECT_EQ(saver.running_threads(), 0u) << "no saver starts once the program is exiting";
    EXPECT_EQ(writes.seen().size(), 1u);
}

TEST(FrameSaver, OneThreadPerWindowAndAFreshOneAfterItCloses) {
    Writes writes;
    FrameSaver saver({"test-frame", "vestrolux_lib::app_windows", "test window"}, 300ms, writes.save());
    saver.frame_changed(at(1));
    saver.frame_changed(at(2));
    EXPECT_EQ(saver.running_threads(), 1u);
    // Closing ends the thread in the background, hence the polling below. The pending frame is
    // written on the way out.
    saver.window_gone();
    ASSERT_TRUE(vx::test::eventually([&] { return saver.running_threads() == 0; }));
    EXPECT_EQ(writes.seen(), std::vector<Rect>{at(2)});
    saver.window_gone();  // a second close finds nothing to close
    saver.frame_changed(at(3));
    EXPECT_EQ(saver.running_threads(), 1u);
    ASSERT_TRUE(vx::test::eventually([&] { return writes.seen().size() == 2; }));
    EXPECT_EQ(writes.seen().back(), at(3)) << "the new window's saver writes after its own pause";
    saver.stop();
}

}  // namespace
}  // namespace vx::app_windows
