/*
 * Scrolls the page during a recording by turning elapsed time into whole wheel clicks on a thread
 * of its own. start_auto_scroll puts a run with a fresh generation number under the state's mutex
 * and launches run_auto_scroll, which waits for released modifier keys and then steps until it has
 * eased out. Stopping is only a shared flag, set by the mouse guard, stop_auto_scroll or the
 * thread's stop token; the run itself clears the state afterwards. The generation keeps an old run
 * that is still easing out from clearing its successor.
 */
#include "desktop/src/scroll/autoscroll.hpp"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/log/log.hpp"
#include "platform/input/wheel.hpp"
#include "platform/process/process.hpp"

namespace vx::scroll {

namespace {

namespace input = platform::input;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kLog = "vestrolux_lib::autoscroll";
constexpr std::string_view kImpLog = "vestrolux_lib::autoscroll::imp";
constexpr auto kStep = std::chrono::nanoseconds(16'667'000);
constexpr auto kQuietKeys = std::chrono::milliseconds(250);
// At 120 points a second this gives 144 wheel units a second, or about 2.4 in one 16.667 ms step.
constexpr double kUnitsPerPoint = 1.2;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Removes the run when it is still the current one; then Esc and the tray check are let go.
void end_run(AutoScroll& state, std::uint64_t generation) {
    {
        std::lock_guard lock(state.mutex);
        // A newer run may have replaced this one while it eased out; Esc and the tray's check mark
        // then belong to that run and stay as they are.
        if (!state.current || state.current->generation != generation) return;
        state.current.reset();
    }
    // Called after the lock is released: a callback asking auto_scroll_state would otherwise lock
    // the same non-recursive mutex twice.
    if (state.links.release_escape) state.links.release_escape();
    if (state.links.tray_check) state.links.tray_check(false);
}

void run_auto_scroll(const std::shared_ptr<AutoScroll>& state, const std::shared_ptr<std::atomic<bool>>& stop,
                     double speed, std::uint64_t generation) {
    auto log = log::get(kLog);
    if (state->links.hold_escape) state->links.hold_escape();
    // A guard that fails to start does not end the run; it can then still be stopped through the
    // flag.
    auto started =
        input::MouseWatch::start("auto-scroll-grd", [stop](input::MouseAct, std::uint32_t) { stop->exchange(true); });
    if (!started) log::get(kImpLog)->warn("auto-scroll: the stop-on-input hook could not start");
    std::unique_ptr<input::MouseWatch> guard = started ? std::move(*started) : nullptr;
    auto wheel = input::Wheel::open();
    const auto now_of_run = [&state] { return state->links.now ? state->links.now() : Clock::now(); };

    // Modifier keys still held from the shortcut would turn the wheel into zoom or sideways scrolling.
    std::optional<Clock::time_point> quiet_since;
    bool begin = false;
    while (!stop->load()) {
        const auto at = now_of_run();
        if (wheel && (*wheel)->modifiers_down()) {
            quiet_since.reset();
        } else {
            // The quiet time must be unbroken. Keys released at 100 ms, pressed again at 200 and
            // released at 300 let the run begin at about 550 ms, not 350.
            if (!quiet_since) quiet_since = at;
            if (at - *quiet_since >= kQuietKeys) {
                begin = true;
                break;
            }
        }
        std::this_thread::sleep_for(kStep);
    }
    // A stop during the wait for the keys skips the scrolling altogether, but the clean-up at the
    // end still runs.
    if (begin) {
        input::reset_refused_wheels();
        const auto t0 = now_of_run();
        auto previous = t0, now = t0;
        std::optional<Clock::time_point> stopped_at;
        std::int64_t total = 0;
        double acc = 0;
        for (;;) {
            std::this_thread::sleep_for(kStep);
            now = now_of_run();
            // Keeps the moment the stop was first seen, so the ramp down has one fixed origin
            // however often a stop is asked for.
            if (!stopped_at && stop->load()) stopped_at = now;
            const double rate = auto_scroll_rate(speed, seconds(now - t0),
                                                 stopped_at ? std::optional(seconds(now - *stopped_at)) : std::nullopt);
            // The rate alone cannot end the loop, because it is also 0 at the very start of the
            // ramp up.
            if (stopped_at && rate <= 0) break;
            // Uses the time that really passed since the last step, so a late wake-up makes a
            // larger step instead of a slower scroll.
            acc += rate * seconds(now - previous) * kUnitsPerPoint;
            // X takes whole clicks; what is left of one waits for the next step.
            const std::int64_t n = input::whole_click_units(acc);
            // Taken off before sending, so clicks that do not go through are not tried again in a
            // later burst.
            acc -= static_cast<double>(n);
            if (n != 0 && wheel)
                total += std::int64_t{(*wheel)->send_wheel(static_cast<std::int32_t>(n))} * input::kUnitsPerClick;
            previous = now;
        }
        log->info("auto-scroll: off after {:.1f} s, {} units sent", seconds(now - t0), total);
        if (const auto refused = input::refused_wheels(); refused != 0)
            log::get(kImpLog)->warn("auto-scroll: XTest refused {} wheels (no XTEST on this display?)", refused);
    }
    guard.reset();  // the guard stops before the state is let go
    end_run(*state, generation);
}

}  // namespace

std::string_view hold_mode_text(HoldMode mode) { return mode == HoldMode::hold ? "Hold" : "Toggle"; }

double auto_scroll_speed(const std::optional<std::string>& prefs_json) {
    constexpr double kDefault = 120;
    if (!prefs_json) return kDefault;
    // A key given twice is refused, as a strict reader of the preferences would.
    bool twice = false;
    int seen = 0;
    const auto parsed = nlohmann::json::parse(
        *prefs_json,
        [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed_value) {
            // Depth 1 means keys of the outermost object, so the same name deeper down does not
            // count. The parser alone would silently keep the last of two values.
            if (depth == 1 && event == nlohmann::json::parse_event_t::key && parsed_value == "autoScrollSpeed")
                twice = ++seen > 1;
            return true;
        },
        false);
    if (parsed.is_discarded() || !parsed.is_object() || twice) return kDefault;
    const auto found = parsed.find("autoScrollSpeed");
    if (found == parsed.end() || found->is_null() || !found->is_string()) return kDefault;
    const auto word = found->get<std::string>();
    if (word == "slow") return 60;
    if (word == "fast") return 240;
    return kDefault;
}

double auto_scroll_rate(double speed, double since_start, std::optional<double> since_stop) {
    double down = 1;
    if (since_stop) {
        const double x = std::min(1.0, 4 * *since_stop);
        down = 1 - (3 - 2 * x) * x * x;
    }
    const double u = std::min(1.0, since_start / 0.35);
    return (3 - 2 * u) * u * u * speed * down;
}

std::optional<HoldMode> auto_scroll_state(AutoScroll& state) {
    std::lock_guard lock(state.mutex);
    if (!state.current || state.current->stop_requested->load()) return std::nullopt;
    return state.current->mode;
}

void stop_auto_scroll(AutoScroll& state) {
    std::lock_guard lock(state.mutex);
    if (state.current) state.current->stop_requested->exchange(true);
}

void end_auto_scroll(AutoScroll& state) {
    // The flag goes first, so the run is already easing out when the wait begins.
    stop_auto_scroll(state);
    state.runs.shutdown();
}

void start_auto_scroll(const std::shared_ptr<AutoScroll>& state, HoldMode mode) {
    auto log = log::get(kLog);
    if (!state->links.recording_running || !state->links.recording_running()) {
        log->info("auto-scroll: not started, no recording is running");
        return;
    }
    auto stop = std::make_shared<std::atomic<bool>>(false);
    const std::uint64_t generation = state->generations.fetch_add(1) + 1;
    {
        std::lock_guard lock(state->mutex);
        // An unstopped run stays and this start does nothing; one that is winding down is replaced
        // at once.
        if (state->current && !state->current->stop_requested->load()) return;
        state->current = AutoScrollRun{stop, generation, mode};
    }
    const double speed = auto_scroll_speed(state->links.capture_prefs ? state->links.capture_prefs() : std::nullopt);
    log->info("auto-scroll: on ({}), {} pt/s", hold_mode_text(mode), speed);
    // Set before the thread starts, so a very short run cannot clear the mark before it is set.
    if (state->links.tray_check) state->links.tray_check(true);
    auto body = [state, stop, speed, generation] { run_auto_scroll(state, stop, speed, generation); };
    bool started = false;
    std::string problem = "no thread";
    if (state->links.start_thread) {
        started = state->links.start_thread(body);
    } else {
        auto run = platform::process::OwnedThread::start("auto-scroll", [body, stop](const std::stop_token& token) {
            // Turns a stop request on the thread into the run's own flag, which is what the loop
            // looks at.
            std::stop_callback halt(token, [&stop] { stop->store(true); });
            body();
        });
        if (run) {
            state->runs.keep(std::move(*run));
            started = true;
        } else {
            problem = run.error();
        }
    }
    if (!started) {
        log->error("auto-scroll: could not start: {}", problem);
        // Nothing will end this run: it goes now, with its check mark.
        {
            std::lock_guard lock(state->mutex);
            // The lock was free in between, so the current run may already be another one.
            if (state->current && state->current->generation == generation) state->current.reset();
        }
        if (state->links.tray_check) state->links.tray_check(false);
    }
}

}  // namespace vx::scroll
