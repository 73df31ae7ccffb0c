/*
 * Runs Auto-Scroll: it sends wheel units through a glide, learns from the stitcher's results how
 * many rows one unit moves, and slows, retargets or stops accordingly. `control` starts the input
 * guard and the glide and restarts the glide after a pause; `feedback` collects the units sent
 * into the row hint and the calibration window; `calibrate` turns added rows into samples;
 * `status_word` acts on a frame's result. The controller and the glide's thread share
 * `GlideCells`, while `shared_.auto_on` is the switch that others can turn off. All contact with
 * the desktop goes through `AutoScrollPorts`, which `DesktopPorts` implements at the end.
 */
#include "desktop/src/scroll/glide.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "common/log/log.hpp"
#include "desktop/src/capture/frame.hpp"
#include "desktop/src/scroll/session.hpp"
#include "platform/process/owned_thread.hpp"

namespace vx::scroll {

namespace {

constexpr std::string_view kLogTarget = "vestrolux_lib::scroll_capture";
constexpr double kDefaultFactor = 0.7;
// Applies when no speed was set; an explicit one may go beyond it.
constexpr double kDefaultCap = 1800;
constexpr double kLowestSpeed = 300;
// The share of the area's height that may pass between two frames, so that neighbouring frames
// keep about half their rows in common for matching.
constexpr double kShareAFrame = 0.5;
constexpr double kAssumedInterval = 0.3;
constexpr double kUnitsPerPoint = 1.2;
// `scroll_step` takes the third of the sorted samples, which is the median only while this is
// five.
constexpr std::size_t kSamples = 5;
constexpr auto kJudgeAfterGlide = std::chrono::milliseconds(400);
constexpr auto kMovedNothing = std::chrono::milliseconds(200);
constexpr auto kEndOfPage = std::chrono::milliseconds(500);
constexpr std::uint32_t kLossesThatStop = 3;
constexpr double kSlowDown = 0.7;
constexpr auto kPauseAfterLoss = std::chrono::milliseconds(300);
constexpr double kShareScrolledBack = 0.9;

// Converting NaN or a value outside the target range to an integer is undefined, so both are dealt
// with before the cast.
std::int32_t round_to_i32(double v) {
    if (std::isnan(v)) return 0;
    const double r = std::round(v);
    return static_cast<std::int32_t>(
        std::clamp<double>(r, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

// Falls back to the default for null, blank text, trailing characters, non-finite numbers and
// anything not above zero. " 1.5 " is accepted, "1.5x" is refused.
SpeedFactor scroll_speed_from_text(const char* text) {
    if (!text) return {};
    std::string_view view(text);
    const auto first = view.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return {};
    const auto last = view.find_last_not_of(" \t\r\n\f\v");
    const std::string trimmed(view.substr(first, last - first + 1));
    char* end = nullptr;
    const double value = std::strtod(trimmed.c_str(), &end);
    // `strtod` also accepts words such as "inf" and "nan", hence the finite check. Text without a
    // number leaves `end` at the start and fails the first test.
    if (end != trimmed.c_str() + trimmed.size() || !std::isfinite(value) || value <= 0) return {};
    return {value, "set when it ran"};
}

SpeedFactor scroll_speed_from_env() { return scroll_speed_from_text(std::getenv("VESTROLUX_SCROLL_SPEED")); }

// A set factor of 2 on an area 1200 points high gives 2400 points a second; the same factor
// without a source would end at 1800. An area height of 0 gives the lowest speed.
double wanted_glide_speed(double area_height, const SpeedFactor& factor) {
    const double speed = std::max(kLowestSpeed, area_height * factor.factor);
    return factor.source ? speed : std::min(speed, kDefaultCap);
}

// At a height of 900 and frames 0.3 seconds apart the limit is 900 × 0.5 / 0.3 = 1500 points a
// second. At 2 seconds it would be 225, but the lowest speed wins and 300 is allowed.
double held_glide_speed(double wanted, double area_height, double frame_interval) {
    const double interval = frame_interval > 0 ? frame_interval : kAssumedInterval;
    return std::min(wanted, std::max(kLowestSpeed, area_height * kShareAFrame / interval));
}

// Gives nothing until enough samples exist. The median ignores up to two stray samples, and the
// clamp keeps the result within a factor of four of the assumed step: at scale 1.2 that step is 1
// row, so the result lies between 0.25 and 4.
std::optional<double> scroll_step(const std::vector<double>& samples, double scale) {
    if (samples.size() < kSamples) return std::nullopt;
    std::vector<double> sorted(samples);
    // `std::strong_order` ranks every double, NaN included, so the comparison stays a valid
    // ordering for the sort.
    std::sort(sorted.begin(), sorted.end(), [](double a, double b) { return std::strong_order(a, b) < 0; });
    const double prior = scale / kUnitsPerPoint;
    return std::clamp(sorted[2], 0.25 * prior, 4 * prior);
}

std::string describe_target(const std::optional<WheelTarget>& target) {
    if (!target) return "None";
    if (target->kind == WheelTarget::Kind::pointer) return "Some(Pointer)";
    return fmt::format("Some(Direct {{ pid: {}, window: {} }})", target->pid, target->window);
}

// Takes the frontmost window under the area's centre, after passing over topmost windows, windows
// without a process id and our own. When none is left it returns the default target, the one
// `status_word` also falls back to.
WheelTarget choose_wheel_target(const std::vector<capture::ScreenWindow>& front_to_back, const Rect& area,
                                std::int32_t own_pid) {
    const Point centre{area.x + area.width * 0.5, area.y + area.height * 0.5};
    for (const auto& w : front_to_back) {
        if (w.topmost || w.pid <= 0 || w.pid == own_pid) continue;
        if (!w.frame.contains(centre)) continue;
        return {WheelTarget::Kind::direct, static_cast<std::uint32_t>(w.pid), w.id};
    }
    return {};
}

// Units to send for a point of travel: at scale 2 and 2.5 rows a unit, 0.8. Before calibration the
// assumed rate stands in.
double GlideControl::rate(double scale) const {
    if (auto step = rows_per_unit(scale)) return scale / *step;
    return kUnitsPerPoint;
}

void GlideControl::stop_glide() {
    if (!glide_) return;
    // The stop request goes first, because releasing the thread's handle may wait for the glide to
    // end. Units still in `sent` are lost with the cells, which is why the lost case of
    // `status_word` stops the glide itself.
    glide_->cells->stop_requested = true;
    glide_->thread.reset();
    glide_.reset();
}

void GlideControl::stop_guard() {
    guard_.reset();
    input_seen_.reset();
    guard_on_ = false;
}

// Unlike `stop_all`, this also clears the shared switch; otherwise the next `control` would set
// everything up again.
void GlideControl::switch_off() {
    shared_.auto_on = false;
    stop_guard();
    stop_glide();
}

void GlideControl::stop_all() {
    stop_guard();
    stop_glide();
}

// Returns true while the glide drives the page, false when switched off or pausing. The first call
// with the switch on sets up a run; later calls first look for input from the person, then at the
// switch.
bool GlideControl::control(Clock::time_point now, double scale) {
    auto log = log::get(kLogTarget);
    if (!guard_on_) {
        if (!shared_.auto_on) return false;
        input_seen_ = std::make_shared<std::atomic<bool>>(false);
        guard_ = ports_.start_guard(input_seen_);
        // Records that setup is done, not that the hook runs: `start_guard` may return null, and
        // setup must not repeat on each call.
        guard_on_ = true;
        {
            // The lock covers just the copy; the rest of the run works with this copy, even if the
            // shared area changes.
            std::lock_guard lock(shared_.area_mutex);
            area_ = shared_.area;
        }
        const SpeedFactor factor = scroll_speed_from_env();
        wanted_speed_ = wanted_glide_speed(area_ ? area_->height : 0, factor);
        moved_ = false;
        lost_in_a_row_ = 0;
        unchanged_since_.reset();
        target_ = area_ ? choose_wheel_target(ports_.windows(), *area_, ports_.own_pid()) : WheelTarget{};
        log->info("scroll capture: Auto-Scroll on, {} at {:.0f} points a second ({}× the area, {})",
                  describe_target(target_), wanted_speed_, factor.factor, factor.source.value_or("the default"));
    } else if (input_seen_ && input_seen_->load()) {
        switch_off();
        return false;
    } else if (!shared_.auto_on) {
        stop_guard();
        stop_glide();
        return false;
    }
    // Comes after the input check, so the person can still stop Auto-Scroll during the pause that
    // follows a loss.
    if (hold_until_ && now < *hold_until_) return false;
    // Also reached after a loss or a change of target, when `status_word` has ended the old glide
    // and left the new one to this call.
    if (!glide_ && target_ && area_) {
        const double held = held_glide_speed(wanted_speed_, area_->height, frame_interval_);
        if (wanted_speed_ > held)
            log->info("scroll capture: glide held to {:.0f} points a second — frames {:.0f} ms apart", held,
                      frame_interval_ * 1000);
        auto cells = std::make_shared<platform::input::GlideCells>();
        cells->rate = rate(scale);
        const bool at_pointer = target_->kind == WheelTarget::Kind::pointer;
        auto thread = ports_.start_glide({cells, *area_, held, 1.0, at_pointer, target_->window});
        glide_ = Glide{cells, std::move(thread)};
        glide_started_ = now;
        // The new glide is judged by its own first click, not by the standstill of the one before.
        first_click_.reset();
        unchanged_since_.reset();
    }
    return true;
}

void GlideControl::feedback(double scale, double& hint, bool& hint_void, Clock::time_point now) {
    if (!glide_) return;
    // Written while the glide runs, so a newly calibrated rate takes effect without a restart.
    glide_->cells->rate = rate(scale);
    // Reads and clears in one atomic step, so units sent meanwhile are neither lost nor counted
    // twice.
    const std::int64_t n = glide_->cells->sent.exchange(0);
    if (n != 0 && !first_click_) first_click_ = now;
    calibration_.units += n;
    if (!glide_->cells->steady) calibration_.unsteady = true;
    // With 2.5 rows a unit, 120 units raise the hint by 300 rows. While the step is unknown, any
    // units sent make the hint void, since the distance cannot be told.
    if (auto e = rows_per_unit(scale)) hint += *e * static_cast<double>(n);
    else if (n != 0) hint_void = true;
}

void GlideControl::frame_interval(double seconds) {
    // Zero means nothing measured yet, so the first value is taken whole. After that, 0.3 followed
    // by 0.5 gives 0.6 × 0.3 + 0.4 × 0.5 = 0.38.
    frame_interval_ = frame_interval_ == 0 ? seconds : 0.6 * frame_interval_ + 0.4 * seconds;
}

void GlideControl::calibrate(StitchStatus status, bool driving, double scale) {
    const bool before = rows_per_unit(scale).has_value();
    switch (status.kind) {
        case StitchKind::unchanged:
            // While driving, units already sent may show up only in a later frame, so the window
            // keeps them.
            if (driving) return;
            calibration_.reset_window();
            break;
        case StitchKind::started: calibration_.reset_window(); break;
        case StitchKind::added:
            // 300 rows for 120 units make a sample of 2.5. Windows in which the person turned the
            // wheel or the glide ran unsteadily say nothing reliable about the step and are
            // dropped.
            if (calibration_.samples.size() < kSamples && calibration_.units > 0 && !calibration_.person_turned &&
                !calibration_.unsteady)
                calibration_.samples.push_back(static_cast<double>(status.rows) /
                                               static_cast<double>(calibration_.units));
            calibration_.reset_window();
            break;
        // The window stays as it is, because `status_word` needs its units to scroll back after a
        // loss and resets it itself.
        case StitchKind::lost:
        case StitchKind::full: break;
    }
    if (!before)
        if (auto e = rows_per_unit(scale))
            log::get(kLogTarget)->info("scroll capture: a wheel unit moves {:.3f} rows", *e);
}

void GlideControl::full_reached() { switch_off(); }

std::string_view GlideControl::status_word(StitchStatus status, Clock::time_point now, double scale, double& hint,
                                           bool& hint_void) {
    auto log = log::get(kLogTarget);
    switch (status.kind) {
        case StitchKind::started: return "started";
        case StitchKind::added:
            moved_ = true;
            unchanged_since_.reset();
            lost_in_a_row_ = 0;
            return "added";
        case StitchKind::unchanged: {
            // Time spent while the glide's `away` cell is set counts neither towards changing the
            // target nor towards the end of the page.
            if (glide_ && glide_->cells->away) {
                unchanged_since_.reset();
                return "unchanged";
            }
            if (!unchanged_since_) unchanged_since_ = now;
            // Nothing can have moved before the first click went out.
            const auto unchanged_for =
                first_click_ ? now - std::max(*unchanged_since_, *first_click_) : Clock::duration::zero();
            // Once any rows were added the direct target has proved itself, and standing still is
            // judged as the end of the page instead.
            if (target_ && target_->kind == WheelTarget::Kind::direct && !moved_) {
                if (first_click_ && now - *first_click_ >= kJudgeAfterGlide && unchanged_for >= kMovedNothing) {
                    const WheelTarget pointer{};
                    log->info("scroll capture: {} moved nothing; trying {}", describe_target(target_),
                              describe_target(pointer));
                    target_ = pointer;
                    stop_glide();
                    // The units sent moved nothing, so their expected rows must not steer the next
                    // match.
                    hint = 0;
                    hint_void = false;
                    calibration_.reset_window();
                }
                return "unchanged";
            }
            // Before the first click `unchanged_for` is zero, so a glide that is slow to start is
            // not taken for the end of the page.
            if (unchanged_for >= kEndOfPage) {
                switch_off();
                return "end";
            }
            return "unchanged";
        }
        case StitchKind::lost: {
            unchanged_since_.reset();
            // Only added rows reset this count; unchanged frames between losses do not.
            if (++lost_in_a_row_ >= kLossesThatStop) {
                log->info("scroll capture: Auto-Scroll lost its place {} times in a row; stopped", lost_in_a_row_);
                switch_off();
                return "lost";
            }
            // From 1000 points a second, a first loss leads to 700 and a second to 490, never
            // below the lowest speed. The next glide picks this up.
            wanted_speed_ = std::max(kLowestSpeed, wanted_speed_ * kSlowDown);
            hold_until_ = now + kPauseAfterLoss;
            std::int64_t n = 0;
            if (glide_) {
                glide_->cells->stop_requested = true;
                // The handle is released before `sent` is read, so that the last units of a
                // stopping glide are included.
                glide_->thread.reset();
                n = glide_->cells->sent.exchange(0);
                glide_.reset();
            }
            double back = 0;
            if (auto e = rows_per_unit(scale)) {
                hint += *e * static_cast<double>(n);
                // The hint already holds the expected rows of earlier feedback, so dividing it by
                // the step gives all units since the last match, not just the last `n`.
                back = hint / *e;
            } else {
                if (n != 0) hint_void = true;
                // Without a known step, the units themselves are counted: those of the open window
                // and those just drained.
                back = static_cast<double>(calibration_.units + n);
            }
            // Whole clicks only: what goes back is cut toward zero.
            const auto units =
                static_cast<std::int32_t>(platform::input::whole_click_units(round_to_i32(back * kShareScrolledBack)));
            calibration_.reset_window();
            log->debug("scroll frame: back {} points by {}", units, describe_target(target_));
            // The sign is reversed to scroll back. When the result is less than a whole click
            // nothing is posted.
            if (target_ && area_ && units > 0)
                ports_.post_wheel(-units, *area_, target_->kind == WheelTarget::Kind::pointer, target_->window);
            // The page has been sent back, so the expected forward distance no longer holds.
            hint = 0;
            hint_void = false;
            return "lost";
        }
        case StitchKind::full: switch_off(); return "full";
    }
    return "unchanged";
}

// --- the desktop's ports ---------------------------------------------------------------------------------

namespace {

namespace input = platform::input;

// X has one scale for all monitors: the shell's (GDK_SCALE as GTK reads it).
double desktop_scale() {
    if (const char* value = std::getenv("GDK_SCALE")) {
        // `atoi` gives 0 for text that is not a number, which the range check turns into the
        // default of 1.
        const int scale = std::atoi(value);
        if (scale >= 1 && scale <= 8) return scale;
    }
    return 1.0;
}

// Ties the mouse watch to a `Running` handle, so resetting `guard_` destroys it.
class WatchHandle final : public Running {
public:
    explicit WatchHandle(std::unique_ptr<input::MouseWatch> watch) : watch_(std::move(watch)) {}

private:
    std::unique_ptr<input::MouseWatch> watch_;
};

class ThreadHandle final : public Running {
public:
    ThreadHandle(platform::process::OwnedThread thread, std::shared_ptr<input::GlideCells> cells)
        : thread_(std::move(thread)), cells_(std::move(cells)) {}
    ~ThreadHandle() override {
        // The glide reads its own stop cell between wheel steps, which the token alone would not reach.
        cells_->stop_requested = true;
        thread_.join();
    }

private:
    platform::process::OwnedThread thread_;
    std::shared_ptr<input::GlideCells> cells_;
};

class DesktopPorts final : public AutoScrollPorts {
public:
    std::unique_ptr<Running> start_guard(std::shared_ptr<std::atomic<bool>> seen) override {
        // The callback holds its own reference to the flag, which therefore outlives the reset of
        // `input_seen_` in `stop_guard`.
        auto watch = input::MouseWatch::start("auto-scroll-grd",
                                              [seen](input::MouseAct, std::uint32_t) { seen->exchange(true); });
        if (!watch) {
            log::get("vestrolux_lib::autoscroll::imp")->warn("auto-scroll: the stop-on-input hook could not start");
            return nullptr;
        }
        return std::make_unique<WatchHandle>(std::move(*watch));
    }
    std::unique_ptr<Running> start_glide(input::GlideParams params) override {
        // Replaces the scale of 1.0 that `control` passes in.
        params.scale = desktop_scale();
        // Copied before `params` is moved into the thread's function; the handle needs the cells
        // to request the stop.
        auto cells = params.cells;
        auto thread = platform::process::OwnedThread::start(
            "scroll-glide", [params = std::move(params)](const std::stop_token&) { input::run_glide(params); });
        if (!thread) return nullptr;
        return std::make_unique<ThreadHandle>(std::move(*thread), cells);
    }
    void post_wheel(std::int32_t units, const Rect& area, bool at_pointer, std::uint32_t window) override {
        auto wheel = input::Wheel::open();
        if (!wheel) return;
        const auto displays = (*wheel)->displays(desktop_scale());
        if (at_pointer) {
            const auto at = (*wheel)->pointer();
            const auto logical = at ? input::to_logical_point(displays, at->x, at->y) : std::nullopt;
            // Sends nothing when the pointer has left the area, since the wheel would then scroll
            // whatever lies beneath it. The position is converted first because the area is in
            // logical points.
            if (logical && area.contains(*logical)) (*wheel)->send_wheel(units);
            return;
        }
        const auto centre = area.centre();
        const auto point = input::to_physical_point(displays, centre.x, centre.y);
        if (!point) return;
        if (!(*wheel)->post_wheel(window, units, *point))
            log::get("vestrolux_lib::autoscroll::imp")
                ->debug("auto-scroll: the wheel could not be posted to window {}", window);
    }
    std::vector<capture::ScreenWindow> windows() override { return capture::list_screen_windows(); }
    std::int32_t own_pid() override { return static_cast<std::int32_t>(getpid()); }
};

}  // namespace

std::shared_ptr<AutoScrollPorts> desktop_ports() { return std::make_shared<DesktopPorts>(); }

// Does its best without reporting failure to the caller: if no wheel opens or the centre lies on
// no display, the pointer stays where it is.
void move_pointer_into_area(const Rect& area) {
    auto wheel = input::Wheel::open();
    if (!wheel) return;
    const auto displays = (*wheel)->displays(desktop_scale());
    const auto centre = area.centre();
    const auto point = input::to_physical_point(displays, centre.x, centre.y);
    if (!point) return;
    if (!(*wheel)->move_pointer(*point))
        log::get("vestrolux_lib::autoscroll::imp")->debug("auto-scroll: the pointer could not be moved to the area");
}

}  // namespace vx::scroll
