#pragma once
// Auto-Scroll of a recording: while a take runs, the page under the pointer is scrolled downwards at
// a steady, eased speed by injected wheel clicks, until a stop request, Esc, or the person's own click
// or wheel turn. Each run is a thread "auto-scroll" with its own input guard.
//
// The shortcut, the tray and the ink layer reach it through the operations below; what a run needs of
// them (the take, Esc, the tray's check mark, the preferences) comes in `AutoScrollLinks`.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process/owned_thread.hpp"

namespace vx::scroll {

enum class HoldMode : std::uint8_t { hold = 0, toggle = 1 };
// "Hold" or "Toggle".
std::string_view hold_mode_text(HoldMode mode);

struct AutoScrollLinks {
    std::function<bool()> recording_running;  // a take is there and not paused
    // The stored capture preferences (raw JSON); nothing without a store or the key.
    std::function<std::optional<std::string>()> capture_prefs;
    std::function<void()> hold_escape;
    std::function<void()> release_escape;
    std::function<void(bool checked)> tray_check;
    // Starts the run's thread; false when it could not. Tests may run the body elsewhere.
    std::function<bool(std::function<void()> body)> start_thread;
    // The run's clock: how long the keys have been quiet and how far the wheel has turned are read
    // from it. The steady clock when unset; tests give one whose time they move.
    std::function<std::chrono::steady_clock::time_point()> now;
};

struct AutoScrollRun {
    std::shared_ptr<std::atomic<bool>> stop_requested;
    std::uint64_t generation = 0;
    HoldMode mode = HoldMode::toggle;
};

// The managed state: no run, or the current one.
class AutoScroll {
public:
    explicit AutoScroll(AutoScrollLinks links) : links(std::move(links)) {}
    const AutoScrollLinks links;
    std::mutex mutex;
    std::optional<AutoScrollRun> current;  // under mutex
    std::atomic<std::uint64_t> generations{0};
    // The runs' threads; a run asked to stop eases out within 250 ms.
    platform::process::ThreadYard runs{"vestrolux_lib::autoscroll", std::chrono::seconds(2)};
};

// Points a second by `autoScrollSpeed` of the capture preferences: slow 60, medium 120, fast 240;
// anything else (another word, a duplicate key, malformed JSON, nothing) 120.
double auto_scroll_speed(const std::optional<std::string>& prefs_json);

// The running run's mode; nothing when none runs or the current one is winding down.
std::optional<HoldMode> auto_scroll_state(AutoScroll& state);
void stop_auto_scroll(AutoScroll& state);
// The exit step: stops the run and waits for its thread (or gives up on it past the runs' limit).
void end_auto_scroll(AutoScroll& state);
void start_auto_scroll(const std::shared_ptr<AutoScroll>& state, HoldMode mode);

// The wheel output of one step of a run: the eased rate (points a second) at `since_start`
// seconds, ramped down over 250 ms from `since_stop` when a stop was asked for.
double auto_scroll_rate(double speed, double since_start, std::optional<double> since_stop);

}  // namespace vx::scroll
