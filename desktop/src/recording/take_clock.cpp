/*
 * Turns monotonic ticks into take times with the pauses cut out, and carries pauses, resumes and
 * the first failure between the threads of a take. The first frame that accept_frame sees outside
 * a pause fixes the clock's start; take times are then counted from it, less the pause spans.
 * TakeContext changes the tick clock and the wall-clock timing together under their locks.
 * ClockState, TimingState and accept_frame lock nothing themselves, so their callers must hold the
 * matching lock.
 */
#include "desktop/src/recording/take_clock.hpp"

#include <algorithm>
#include <ctime>
#include <utility>

namespace vx::recording {

Tick current_tick() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The cast comes first so that the product is 64-bit. What is left under 100 ns is dropped: 2
    // s and 350 ns give 20,000,003.
    return static_cast<Tick>(now.tv_sec) * k_ticks_per_second + now.tv_nsec / 100;
}

std::chrono::steady_clock::time_point instant_of(Tick tick) {
    static_assert(std::chrono::steady_clock::is_steady);  // libstdc++ reads CLOCK_MONOTONIC for it
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::nanoseconds(tick * 100)));
}

namespace {

class SteadyTimebase final : public Timebase {
public:
    Tick now() const override { return current_tick(); }
    bool wait(std::unique_lock<std::mutex>& guard, std::condition_variable& signal, Tick limit,
              const std::function<bool()>& done) const override {
        // A negative limit counts as 0, so an overdue wait comes back at once with what `done`
        // says.
        return signal.wait_for(guard, std::chrono::nanoseconds(std::max<Tick>(limit, 0) * 100), done);
    }
};

}  // namespace

std::shared_ptr<const Timebase> steady_timebase() {
    static const auto steady = std::make_shared<const SteadyTimebase>();
    return steady;
}

Tick ClockState::take_time(Tick tick) const {
    if (!start) return 0;
    // Cuts both ends of a pause to the range from the start to `tick`. With start 100 and a pause
    // from 150 to 180, tick 200 gives 70. An open pause ends at `tick`, so the take time stands at
    // 50 until the resume; a pause that begins after `tick` adds 0.
    auto clamp = [&](Tick x) { return std::min(std::max(x, *start), tick); };
    Tick paused = 0;
    for (const auto& span : pauses) paused += clamp(span.end.value_or(tick)) - clamp(span.start);
    return std::max<Tick>(tick - *start - paused, 0);
}

bool ClockState::pause(Tick now) {
    if (is_paused()) return false;
    pauses.push_back({now, std::nullopt});
    return true;
}

bool ClockState::resume(Tick now) {
    if (!is_paused()) return false;
    auto& span = pauses.back();
    // A resume stamped before its pause leaves an empty span, where a negative one would lengthen
    // the take time.
    span.end = std::max(span.start, now);
    return true;
}

FrameAcceptance accept_frame(ClockState& clock, Tick tick) {
    FrameAcceptance result;
    if (!clock.start) {
        if (clock.is_paused()) return result;
        clock.start = tick;
        result.started_clock = true;
    }
    if (tick < *clock.start) return result;
    Tick paused = 0;
    for (const auto& span : clock.pauses) {
        Tick clamped_start = std::max(span.start, *clock.start);
        // Relies on the spans being in time order: once one begins after the frame, the later ones
        // do too.
        if (clamped_start > tick) break;
        // A pause's end already belongs to the running take, so a frame stamped exactly there is
        // accepted.
        if (!span.end || *span.end > tick) return result;
        paused += std::max(*span.end, clamped_start) - clamped_start;
    }
    result.take_time = tick - *clock.start - paused;
    return result;
}

void TimingState::pause(WallClock::time_point now) {
    if (started && !paused_since) paused_since = now;
}

void TimingState::resume(WallClock::time_point now) {
    auto since = std::exchange(paused_since, std::nullopt);
    if (!started) {
        started = now;
        return;
    }
    if (since && now > *since) paused_total += now - *since;
}

std::optional<std::uint64_t> TimingState::duration_ms(WallClock::time_point end) const {
    if (!started) return std::nullopt;
    // The duration stands still during a pause: started at 0 s, with 2 s of earlier pauses and
    // paused since 10 s, it is 8 s whatever `end` is.
    auto until = paused_since.value_or(end);
    auto length = until > *started ? until - *started : WallClock::duration{};
    length = length > paused_total ? length - paused_total : WallClock::duration{};
    return whole_ms(length);
}

std::uint64_t whole_ms(WallClock::duration duration) {
    if (duration.count() <= 0) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
}

bool TakeContext::pause(Tick now, WallClock::time_point wall_now) {
    std::lock_guard clock_guard(clock.lock);
    // The clock's answer decides for both, so a repeated pause leaves the timing untouched.
    if (!clock.state.pause(now)) return false;
    std::lock_guard timing_guard(timing.lock);
    timing.state.pause(wall_now);
    return true;
}

bool TakeContext::resume(Tick now, WallClock::time_point wall_now) {
    {
        std::lock_guard clock_guard(clock.lock);
        if (!clock.state.resume(now)) return false;
        std::lock_guard timing_guard(timing.lock);
        timing.state.resume(wall_now);
    }
    if (on_resume_) on_resume_();
    return true;
}

void TakeContext::fail_take(const std::string& text) {
    if (is_stopping()) return;
    {
        // Released before timing.lock is taken below: wait_started calls failure() while holding
        // timing.lock, so nesting the two the other way round here could deadlock.
        std::lock_guard guard(failure_lock_);
        if (failure_) return;
        failure_ = Failure{text, instant_of(time->now())};
    }
    {
        // Taken and let go before the signal, so a start waiting for the first picture cannot miss it.
        std::lock_guard timing_guard(timing.lock);
    }
    timing.changed.notify_all();
    if (on_stream_ended_) on_stream_ended_(text);
}

std::optional<WallClock::time_point> TakeContext::wait_started(WallClock::time_point deadline) {
    std::unique_lock guard(timing.lock);
    timing.changed.wait_until(guard, deadline, [&] { return timing.state.started || failure(); });
    // A start that is set wins over a failure, so a take that failed after its first picture still
    // answers with the instant.
    return timing.state.started;
}

std::optional<TakeContext::Failure> TakeContext::failure() const {
    std::lock_guard guard(failure_lock_);
    return failure_;
}

}  // namespace vx::recording
