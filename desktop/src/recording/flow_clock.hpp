#pragma once
// The time the recording flow reads and waits on: the countdown's schedule and the elapsed time a
// take shows and reports. The program runs on the steady clock; a test hands in a clock of its own,
// so the countdown needs no real seconds and a take lasts exactly as long as the test says.
//
// The take session's own clocks (frame stamps, the file's duration) stay on the steady clock: they
// are compared with the times the pictures were taken.
#include <chrono>

namespace vx::recording {

class FlowClock {
public:
    using time_point = std::chrono::steady_clock::time_point;
    virtual ~FlowClock() = default;
    // May be called from any thread.
    virtual time_point now() = 0;
    // Returns once `now()` has reached `until`.
    virtual void sleep_until(time_point until) = 0;

    void sleep_for(std::chrono::steady_clock::duration length) { sleep_until(now() + length); }
};

// The steady clock and a real sleep; one for the whole process.
FlowClock& steady_flow_clock();

}  // namespace vx::recording
