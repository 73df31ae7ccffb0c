#pragma once
// The one timeline every thread of a take shares: ticks, the take clock with its pause spans and
// the rule that turns a tick into a take time, the wall-clock timing the take's duration comes from,
// and the take context with its failure slot.
//
// Locks: the clock before the timing when both are needed; the clock is never held while a picture
// is written.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vx::recording {

// CLOCK_MONOTONIC in 100-ns units; frame stamps and stop messages are on the same scale.
using Tick = std::int64_t;
inline constexpr Tick k_ticks_per_second = 10'000'000;
Tick current_tick();
// The steady-clock instant of a tick: both count CLOCK_MONOTONIC.
std::chrono::steady_clock::time_point instant_of(Tick tick);

// The time a take runs on: the ticks its pictures, sound and stop are stamped with, and the waits of
// the threads that pace themselves by it. The program's is the monotonic clock; a test steps one by
// hand, so a take of seconds runs as fast as its work and every picture falls where the test says.
class Timebase {
public:
    virtual ~Timebase() = default;
    virtual Tick now() const = 0;
    // Waits on `signal`, whose mutex `guard` holds, until `done` answers true or `limit` ticks of this
    // time have passed; answers `done`.
    virtual bool wait(std::unique_lock<std::mutex>& guard, std::condition_variable& signal, Tick limit,
                      const std::function<bool()>& done) const = 0;
};
// The monotonic clock, shared by every take of the program.
std::shared_ptr<const Timebase> steady_timebase();

struct PauseSpan {
    Tick start = 0;
    std::optional<Tick> end;  // absent while the pause lasts
    friend bool operator==(const PauseSpan&, const PauseSpan&) = default;
};

// The clock's data; guarded by TakeClock::lock.
struct ClockState {
    std::optional<Tick> start;  // set by the video thread at the first accepted frame
    std::vector<PauseSpan> pauses;

    bool is_paused() const { return !pauses.empty() && !pauses.back().end; }
    // Take time of a tick: 0 before the clock starts; pauses up to `tick` left out; never below 0.
    Tick take_time(Tick tick) const;
    // Appends an open span unless one is open already; false when it was.
    bool pause(Tick now);
    // Closes the open span at the later of its start and `now`; false when none was open.
    bool resume(Tick now);
};

// What the video thread does with a frame stamped `tick`: the take time it goes at, or nothing when
// it falls before the clock's start or into a pause. The first frame outside a pause starts the clock.
struct FrameAcceptance {
    std::optional<Tick> take_time;
    bool started_clock = false;
};
FrameAcceptance accept_frame(ClockState& clock, Tick tick);

struct TakeClock {
    std::mutex lock;
    ClockState state;
};

using WallClock = std::chrono::steady_clock;

// Guarded by its own lock; the take's duration and the telemetry log read it.
struct TimingState {
    std::optional<WallClock::time_point> started;
    std::optional<WallClock::time_point> paused_since;
    WallClock::duration paused_total{};

    void pause(WallClock::time_point now);
    void resume(WallClock::time_point now);
    // Nothing when the take never started; the end is the pause's start while paused.
    std::optional<std::uint64_t> duration_ms(WallClock::time_point end) const;
};

struct TakeTiming {
    mutable std::mutex lock;
    // Told when `state.started` is set and when the take fails.
    std::condition_variable changed;
    TimingState state;
};

// Handed to every thread of a take; shared, released with its last holder.
class TakeContext {
public:
    using StreamEnded = std::function<void(const std::string& reason)>;
    explicit TakeContext(StreamEnded on_stream_ended, std::shared_ptr<const Timebase> time = steady_timebase())
        : time(std::move(time)), on_stream_ended_(std::move(on_stream_ended)) {}

    const std::shared_ptr<const Timebase> time;
    TakeTiming timing;
    TakeClock clock;

    // Pause and resume on both clocks at once: the media time that stamps pictures and sound, and
    // the wall time the duration counts. False when the take already was paused (or running).
    bool pause(Tick now, WallClock::time_point wall_now);
    bool resume(Tick now, WallClock::time_point wall_now);
    // Called after every resume, outside the clock's locks: the video thread naps while paused and
    // must take its next picture at once, not at the end of its nap. Set once, before the context
    // is handed to anyone who pauses or resumes the take.
    void set_resume_listener(std::function<void()> listener) { on_resume_ = std::move(listener); }

    // Records the first failure of a running take and reports it once; silent once stopping.
    void fail_take(const std::string& text);
    // The instant of the take's first picture, once the video thread has taken it: nothing when the
    // take failed first or `deadline` came.
    std::optional<WallClock::time_point> wait_started(WallClock::time_point deadline);
    // Set once the take is being stopped or its start undone: later failures are not the
    // recording ending by itself, and must not show the notice that says so.
    void set_stopping() { stopping_.store(true); }
    bool is_stopping() const { return stopping_.load(); }

    struct Failure {
        std::string text;
        WallClock::time_point at;
    };
    std::optional<Failure> failure() const;

private:
    StreamEnded on_stream_ended_;
    std::function<void()> on_resume_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex failure_lock_;
    std::optional<Failure> failure_;
};

// Milliseconds of a duration, whole seconds × 1000 + nanoseconds ÷ 1,000,000, rounded down.
std::uint64_t whole_ms(WallClock::duration duration);

}  // namespace vx::recording
