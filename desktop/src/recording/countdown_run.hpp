#pragma once
// The countdown's three numbers, one second apart, each announced to the pages and heard as a
// tick. All three ticks come from one sound stream opened before the first number, so their
// spacing does not depend on opening a device three times.
#include <atomic>

#include "desktop/src/recording/flow_clock.hpp"

namespace vx::recording {

// What the countdown needs of the program: its events and its window.
class CountdownHost {
public:
    virtual ~CountdownHost() = default;
    // "countdown://tick" with the number to every window.
    virtual void emit_tick(int number) = 0;
    enum class Visibility { missing, hidden, visible, unknown };
    // The window labelled "countdown"; `unknown` when asking failed.
    virtual Visibility countdown_window() = 0;
};

// Runs to the end of the countdown: true when all three numbers were given and the last second ran
// out, false when `cancel` was set (Esc, or a stop request). Never fails: without sound the numbers
// still come, after one warning. The numbers' schedule runs on `clock`; the tick's sound device is
// waited for in real time.
bool run_countdown_ticks(CountdownHost& host, const std::atomic<bool>& cancel, FlowClock& clock = steady_flow_clock());

// The body of the tick thread: opens the sound, says so (or that it failed) through `ready`, plays
// silence until `play`, then the three ticks, then silence until `stop`.
void render_countdown_tick(std::atomic<int>& ready, const std::atomic<bool>& play, const std::atomic<bool>& stop);

}  // namespace vx::recording
