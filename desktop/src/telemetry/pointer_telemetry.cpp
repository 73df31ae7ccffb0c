/*
 * Follows raw pointer and key input on one dedicated thread and turns it into timed events,
 * written as a side file when the take ends. `start` installs a shared log, launches the thread
 * and blocks until it reports readiness. The loop then hands raw input and periodic pointer
 * samples to a `Recorder`, which only that thread touches. Other threads leave hints and ink marks
 * in the log under its mutex, while the ink flag and the injected-event count are atomics. `stop`
 * wakes the loop through an eventfd; the thread takes the log out, merges the hints and writes the
 * file before it is joined.
 */
#include "desktop/src/telemetry/pointer_telemetry.hpp"

#include <bitset>
#include <cmath>
#include <future>
#include <mutex>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include "common/log/log.hpp"
#include "platform/input/raw_input.hpp"
#include "platform/process/owned_thread.hpp"

namespace vx::telemetry {

namespace {

using platform::input::RawInput;
using platform::input::RawKind;
using platform::input::ScreenPoint;

constexpr auto k_sample_period = std::chrono::milliseconds(20);
// Least spacing of recorded moves: after one at 100 ms, a move at 115 is dropped and one at 116 is
// kept.
constexpr std::uint64_t k_move_gap_ms = 16;
constexpr std::uint64_t k_hint_gap_ms = 50;

auto capture_log() { return log::get("vestrolux_lib::capture"); }

}  // namespace

struct TelemetryLog {
    std::vector<InkMark> marks;
    std::vector<PointerHint> hints;
    TelemetryClock clock;
    Area area;
};

// `lock` guards `log` alone. The two atomics are read while input is handled, so that path never
// waits for a thread holding the lock.
struct PointerTelemetry::Shared {
    mutable std::mutex lock;
    std::optional<TelemetryLog> log;  // until the thread takes it for writing
    std::atomic<bool> ink_armed{false};
    std::atomic<std::uint32_t> injected_pending{0};

    // Consumes one noted injected event, if any is waiting.
    bool take_injected() {
        // A failed exchange reloads `pending`, so zero is tested again before each attempt and the
        // unsigned count cannot wrap below it while other threads add to it.
        auto pending = injected_pending.load();
        while (pending > 0)
            if (injected_pending.compare_exchange_weak(pending, pending - 1)) return true;
        return false;
    }

    // Empties the log for good: later appends find none and drop their data, and a second call
    // returns nothing.
    std::optional<TelemetryLog> take_log() {
        std::lock_guard hold(lock);
        return std::exchange(log, std::nullopt);
    }
};

namespace {

using Shared = PointerTelemetry::Shared;

// Equality looks only at the area-relative floats. The logical doubles stay in screen coordinates,
// for the exact edge test on clicks.
struct RelativePoint {
    float x = 0, y = 0;
    double logical_x = 0, logical_y = 0;
    friend bool operator==(const RelativePoint& a, const RelativePoint& b) { return a.x == b.x && a.y == b.y; }
};

class Recorder {
public:
    Recorder(const TelemetryRequest& request, platform::input::RawInputWatch& watch, Shared& shared)
        : request_(request), watch_(watch), shared_(shared) {
        events_.reserve(4096);
    }

    // The time is read first, so it is as close as possible to the input's arrival. A noted
    // injected event uses up one raw event of whatever kind comes next, before any state changes.
    void on_input(const RawInput& input) {
        auto now = WallClock::now();
        if (shared_.take_injected()) return;
        switch (input.kind) {
            case RawKind::motion: return on_motion(now);
            case RawKind::button_press: return on_button(now, input.detail);
            case RawKind::key_press: return on_key(now, input.detail, true);
            case RawKind::key_release: return on_key(now, input.detail, false);
        }
    }

    // Catches pointer changes that no recorded motion covered. An unchanged position adds nothing,
    // and the gap is shared with `on_motion` through `last_time_`. If no position is known yet,
    // the event is marked `first_position`, which later keeps it from counting as real user
    // activity when hints are weighed.
    void sample() {
        auto point = watch_.pointer();
        if (!point) return;
        auto relative = relative_of(*point);
        if (!relative || (last_point_ && *last_point_ == *relative)) return;
        auto t = request_.clock.running(WallClock::now());
        if (!t || (last_time_ && *t < *last_time_ + k_move_gap_ms)) return;
        auto origin = last_point_ ? EventOrigin::observed : EventOrigin::first_position;
        last_time_ = t;
        last_point_ = relative;
        events_.push_back({*t, relative->x, relative->y, EventKind::move, origin, false});
    }

    // The span points into `events_`; the next recorded event may reallocate the vector, so a
    // progress callback must not keep it.
    std::span<const TelemetryEvent> events() const { return events_; }
    std::vector<TelemetryEvent> take_events() { return std::move(events_); }

private:
    // The cheap clock and gap tests come before the pointer query, so a burst of motion costs
    // little. Moves outside the area are recorded too, unlike clicks and wheel turns.
    void on_motion(WallClock::time_point now) {
        auto t = request_.clock.running(now);
        if (!t || (last_time_ && *t < *last_time_ + k_move_gap_ms)) return;
        auto point = watch_.pointer();
        if (!point) return;
        auto relative = relative_of(*point);
        if (!relative) return;
        last_time_ = t;
        last_point_ = relative;
        events_.push_back({*t, relative->x, relative->y, EventKind::move, EventOrigin::observed, false});
    }

    void on_button(WallClock::time_point now, std::uint32_t button) {
        // X numbers the wheel directions as buttons 4 to 7; 8 and 9 are the extra side buttons and
        // count as clicks.
        bool is_click = button <= 3 || button == 8 || button == 9;
        bool is_wheel = button >= 4 && button <= 7;
        if (!is_click && !is_wheel) return;
        auto point = watch_.pointer();
        if (!point) return;
        auto relative = relative_of(*point);
        if (!relative) return;
        auto t = request_.clock.running(now);
        if (!t) return;
        // Remembered even when the click falls outside the area, so the next sample does not add a
        // move for the same spot. `last_time_` stays as it was, so a click never delays a move.
        last_point_ = relative;
        const auto& area = request_.area;
        if (relative->logical_x < area.left || relative->logical_x >= area.left + area.width ||
            relative->logical_y < area.top || relative->logical_y >= area.top + area.height)
            return;
        events_.push_back({*t, relative->x, relative->y, is_click ? EventKind::click : EventKind::scroll,
                           EventOrigin::observed, is_click && shared_.ink_armed.load()});
    }

    void on_key(WallClock::time_point now, std::uint32_t code, bool pressed) {
        // Keys held across a pause are forgotten once the clock runs again, so a key pressed
        // during the pause and released after it cannot swallow the next press.
        bool available = request_.clock.frozen(now).has_value();
        // Runs before the press or release is handled, so the first key event after the clock
        // becomes available starts from an empty set.
        if (available && clock_was_unavailable_) held_.reset();
        clock_was_unavailable_ = !available;
        auto bit = code & 0xFF;
        if (!pressed) {
            held_.reset(bit);
            return;
        }
        if (held_.test(bit)) return;
        // Set before the clock is asked: a press without a take time still counts as held, and
        // further presses of that key are ignored until its release.
        held_.set(bit);
        auto t = request_.clock.running(now);
        if (!t) return;
        // Only the moment is stored; the key code goes no further than `held_`.
        events_.push_back({*t, 0, 0, EventKind::key, EventOrigin::observed, false});
    }

    // Picks the display that contains the point, or else the nearest, and divides by its scale.
    // With scale 1.5 and an area starting at 100, physical x 3000 is logical 2000 and relative
    // 1900. Without displays there is no answer and the caller records nothing.
    std::optional<RelativePoint> relative_of(ScreenPoint point) const {
        const DisplayScale* found = nullptr;
        double nearest = INFINITY;
        for (const auto& display : request_.displays) {
            // Zero while the point is within the display's columns. For x 0 and width 1920 the
            // last column is 1919, so a point at 1925 is 6 away.
            auto dx = std::max({0, display.x - point.x, point.x - (display.x + display.width - 1)});
            auto dy = std::max({0, display.y - point.y, point.y - (display.y + display.height - 1)});
            auto distance = std::hypot(static_cast<double>(dx), static_cast<double>(dy));
            // Strictly less, so the first listed display wins a tie.
            if (distance < nearest) {
                nearest = distance;
                found = &display;
            }
        }
        if (!found) return std::nullopt;
        auto scale = found->scale > 0 ? found->scale : 1.0;
        RelativePoint relative;
        relative.logical_x = point.x / scale;
        relative.logical_y = point.y / scale;
        relative.x = static_cast<float>(relative.logical_x - request_.area.left);
        relative.y = static_cast<float>(relative.logical_y - request_.area.top);
        return relative;
    }

    const TelemetryRequest& request_;
    platform::input::RawInputWatch& watch_;
    Shared& shared_;
    std::vector<TelemetryEvent> events_;
    std::optional<std::uint64_t> last_time_;
    std::optional<RelativePoint> last_point_;
    std::bitset<256> held_;
    bool clock_was_unavailable_ = false;
};

struct Ready {
    bool keyboard_captured = false;
};

// The thread's body. It must fulfil `ready` on every path, because `start` blocks on it. On
// refusal the log is taken out first, so by the time `start` returns nobody can still add to it.
Result<void> run_pointer_telemetry(const TelemetryRequest& request, int wake, Shared& shared,
                                   std::promise<Result<Ready>> ready) {
    auto watch = platform::input::RawInputWatch::open(request.keyboard_timing);
    if (!watch) {
        capture_log()->warn("capture: the pointer hook was refused: {}", watch.error().message);
        shared.take_log();
        auto refused = failure(FailureKind::capture, "the pointer could not be followed");
        ready.set_value(std::unexpected(refused));
        return std::unexpected(refused);
    }
    if (request.keyboard_timing) capture_log()->info("capture: keyboard hook installed for keypress timing");
    else capture_log()->info("capture: no keyboard hook (keypress timing off)");
    Recorder recorder(request, **watch, shared);
    ready.set_value(Ready{request.keyboard_timing});

    auto next_sample = WallClock::now() + k_sample_period;
    for (;;) {
        // Xlib may already hold events read off the socket, which poll would not see.
        (*watch)->read([&](const RawInput& input) {
            recorder.on_input(input);
            if (request.on_progress) request.on_progress({input, recorder.events()});
        });
        auto now = WallClock::now();
        if (now >= next_sample) {
            recorder.sample();
            if (request.on_progress) request.on_progress({std::nullopt, recorder.events()});
            // A late sample does not cause a burst of catch-up samples. Due at 100 and handled at
            // 105, the next is due at 120; handled at 150, it is due at 150 instead of 120.
            next_sample = std::max(next_sample + k_sample_period, now);
        }
        // Rounded up, since rounding 0.4 ms down to 0 would make the loop spin until the sample is
        // due.
        auto timeout = std::chrono::ceil<std::chrono::milliseconds>(next_sample - WallClock::now()).count();
        pollfd fds[2] = {{(*watch)->fd(), POLLIN, 0}, {wake, POLLIN, 0}};
        // After an interrupted call `revents` is still zero from the initialiser, so the loop goes
        // on. Another error ends the recording, and what was gathered is still written.
        if (::poll(fds, 2, static_cast<int>(std::max<std::int64_t>(timeout, 0))) < 0 && errno != EINTR) break;
        if (fds[1].revents & POLLIN) break;
    }

    // Taken before the file is built, so the lock is not held during the merge and the disk
    // writes.
    auto log = shared.take_log();
    shared.ink_armed.store(false);
    SideFile file;
    file.keyboard_captured = request.keyboard_timing;
    file.device_pixel_ratio = request.device_pixel_ratio;
    file.area = {request.area.width, request.area.height};
    std::vector<PointerHint> hints;
    if (log) {
        hints = std::move(log->hints);
        file.marks = std::move(log->marks);
    }
    file.events = assemble_events(recorder.take_events(), hints, file.area);
    return write_side_file(request.side_file, file);
}

}  // namespace

HintVerdict judge_pointer_hint(std::optional<std::uint64_t> take_ms, const Area& area,
                               const std::optional<PointerHint>& last, double x, double y, bool click,
                               PointerHint& hint) {
    if (!take_ms) return HintVerdict::not_recording;
    // Written as "inside" so that a NaN, which compares false, lands outside.
    bool inside = x >= area.left && x < area.left + area.width && y >= area.top && y < area.top + area.height;
    if (!inside) return HintVerdict::outside;
    // Only a move following a move is held back: after one at 1000, a move at 1049 is skipped and
    // one at 1050 kept. Clicks, and the first hint after a click, pass at once.
    bool spaced = click || !last || last->click || *take_ms >= last->t + k_hint_gap_ms;
    if (!spaced) return HintVerdict::skipped;
    hint = {*take_ms, static_cast<float>(x - area.left), static_cast<float>(y - area.top), click};
    return HintVerdict::kept;
}

// Stores the hint as given, with no area or spacing test; its point must already be relative to
// the area.
void PointerTelemetry::append_pointer_hint(const PointerHint& hint) {
    std::lock_guard hold(shared_->lock);
    if (shared_->log) shared_->log->hints.push_back(hint);
}

// Judging and appending share one lock, so two callers cannot both be measured against the same
// last hint.
HintVerdict PointerTelemetry::record_pointer_hint(double x, double y, bool click) {
    std::lock_guard hold(shared_->lock);
    if (!shared_->log) return HintVerdict::not_recording;
    auto& log = *shared_->log;
    std::optional<std::uint64_t> take_ms;
    if (log.clock.running) take_ms = log.clock.running(WallClock::now());
    std::optional<PointerHint> last;
    if (!log.hints.empty()) last = log.hints.back();
    PointerHint hint;
    auto verdict = judge_pointer_hint(take_ms, log.area, last, x, y, click, hint);
    if (verdict == HintVerdict::kept) log.hints.push_back(hint);
    return verdict;
}

void PointerTelemetry::append_ink_mark(const InkMark& mark) {
    std::lock_guard hold(shared_->lock);
    if (shared_->log) shared_->log->marks.push_back(mark);
}

// `build` runs with the non-recursive mutex held, so it must not call back into methods that take
// the lock, such as `recorded_area` or `append_ink_mark`.
void PointerTelemetry::append_ink_mark_from(const std::function<std::optional<InkMark>(const Area& area)>& build) {
    std::lock_guard hold(shared_->lock);
    if (!shared_->log) return;
    if (auto mark = build(shared_->log->area)) shared_->log->marks.push_back(std::move(*mark));
}

std::optional<Area> PointerTelemetry::recorded_area() const {
    std::lock_guard hold(shared_->lock);
    if (!shared_->log) return std::nullopt;
    return shared_->log->area;
}

std::optional<std::uint64_t> PointerTelemetry::take_time() const {
    std::lock_guard hold(shared_->lock);
    if (!shared_->log || !shared_->log->clock.running) return std::nullopt;
    return shared_->log->clock.running(WallClock::now());
}

void PointerTelemetry::set_ink_armed(bool armed) { shared_->ink_armed.store(armed); }

void PointerTelemetry::note_injected_input(std::uint32_t events) { shared_->injected_pending.fetch_add(events); }

Result<std::unique_ptr<PointerTelemetry>> PointerTelemetry::start(TelemetryRequest request) {
    std::unique_ptr<PointerTelemetry> telemetry(new PointerTelemetry());
    telemetry->shared_ = std::make_shared<Shared>();
    // Clock and area are copied here because the request itself is moved into the thread further
    // down.
    telemetry->shared_->log = TelemetryLog{{}, {}, request.clock, request.area};
    telemetry->wake_ = UniqueFd(::eventfd(0, EFD_CLOEXEC));
    if (!telemetry->wake_) {
        return std::unexpected(os_failure(errno, "the pointer could not be followed"));
    }
    telemetry->outcome_ = std::make_shared<Result<void>>();
    std::promise<Result<Ready>> ready;
    auto answer = ready.get_future();
    auto started = platform::process::OwnedThread::start(
        "pointer-telemetry",
        [request = std::move(request), wake = telemetry->wake_.get(), outcome = telemetry->outcome_,
         shared = telemetry->shared_, ready = std::move(ready)](const std::stop_token&) mutable {
            *outcome = run_pointer_telemetry(request, wake, *shared, std::move(ready));
        });
    if (!started) return std::unexpected(failure(FailureKind::capture, "the pointer could not be followed"));
    telemetry->thread_ = std::move(*started);
    auto reported = answer.get();
    if (!reported) {
        // The thread is already returning. Marking it stopped keeps the destructor from waking and
        // joining it again.
        telemetry->thread_.join();
        telemetry->stopped_ = true;
        return std::unexpected(reported.error());
    }
    telemetry->keyboard_captured_ = reported->keyboard_captured;
    return telemetry;
}

// The first call returns the writing's outcome and later ones plain success. `stopped_` is an
// ordinary bool, so calls must not overlap.
Result<void> PointerTelemetry::stop() {
    if (stopped_) return {};
    stopped_ = true;
    std::uint64_t one = 1;
    if (::write(wake_.get(), &one, sizeof one) < 0) {
        // An eventfd write only fails on overflow; the thread is already asked to end.
    }
    // The thread writes `*outcome_` without a lock; only the join makes reading it correct.
    thread_.join();
    return *outcome_;
}

// Dropping a running recorder still ends the thread and writes the side file, but the outcome is
// lost; call `stop` to learn it.
PointerTelemetry::~PointerTelemetry() {
    if (!stopped_ && thread_.is_running()) (void)stop();
}

}  // namespace vx::telemetry
