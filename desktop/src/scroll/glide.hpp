#pragma once
// Auto-Scroll of a scrolling capture: the worker's control of the glide that scrolls the page by
// itself, the calibration of how many frame rows one wheel unit moves, and what the control makes of
// each frame while it drives (moved nothing, end of the page, lost its place).
//
// Everything here runs on the worker's thread; the glide and the input guard are threads of their own
// reached through `AutoScrollPorts`, so tests can stand in for the display.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/geometry/geometry.hpp"
#include "desktop/src/capture/geometry.hpp"
#include "desktop/src/scroll/stitcher.hpp"
#include "platform/input/wheel.hpp"

namespace vx::scroll {

struct ScrollShared;

using Clock = std::chrono::steady_clock;

// The glide speed as a share of the area's height a second: `VESTROLUX_SCROLL_SPEED` when it holds a
// number above 0, else 0.7 (and then no source).
struct SpeedFactor {
    double factor = 0.7;
    std::optional<std::string> source;  // "set when it ran"
};
SpeedFactor scroll_speed_from_text(const char* text);
SpeedFactor scroll_speed_from_env();

// Wanted speed for an area: max(300, height × factor), at most 1800 with the default factor.
double wanted_glide_speed(double area_height, const SpeedFactor& factor);
// The glide may move half the area a frame interval (0.3 s before one is measured), never under 300.
double held_glide_speed(double wanted, double area_height, double frame_interval);

// Frame rows a wheel unit moves: the median of the first five samples, kept within 0.25 to 4 times
// scale / 1.2; nothing with fewer than five.
std::optional<double> scroll_step(const std::vector<double>& samples, double scale);

struct WheelCalibration {
    std::vector<double> samples;  // at most five, never removed
    std::int64_t units = 0;       // sent since the window began
    bool person_turned = false;
    bool unsteady = false;
    void reset_window() {
        units = 0;
        person_turned = false;
        unsteady = false;
    }
};

struct WheelTarget {
    enum class Kind : std::uint8_t { direct, pointer } kind = Kind::pointer;
    std::uint32_t pid = 0, window = 0;
    friend bool operator==(const WheelTarget&, const WheelTarget&) = default;
};
// "None", "Some(Pointer)" or "Some(Direct { pid: 7, window: 9 })".
std::string describe_target(const std::optional<WheelTarget>& target);
// The first window front to back, not always on top and of another live process, whose frame holds
// the area's centre; else the pointer.
WheelTarget choose_wheel_target(const std::vector<capture::ScreenWindow>& front_to_back, const Rect& area,
                                std::int32_t own_pid);

// A thread that ends when its handle goes.
class Running {
public:
    virtual ~Running() = default;
};

// What the control needs of the desktop.
class AutoScrollPorts {
public:
    virtual ~AutoScrollPorts() = default;
    // Sets `seen` on the person's click or wheel turn; nothing when the watcher could not start.
    virtual std::unique_ptr<Running> start_guard(std::shared_ptr<std::atomic<bool>> seen) = 0;
    // Runs the glide until its cells ask it to stop; nothing when the thread could not start.
    virtual std::unique_ptr<Running> start_glide(platform::input::GlideParams params) = 0;
    virtual void post_wheel(std::int32_t units, const Rect& area, bool at_pointer, std::uint32_t window) = 0;
    virtual std::vector<capture::ScreenWindow> windows() = 0;
    virtual std::int32_t own_pid() = 0;
};
// The real thing: XTest, XInput2 and the screen's window list.
std::shared_ptr<AutoScrollPorts> desktop_ports();
// Puts the pointer at the area's centre (logical units); leaves it where it is without a display.
void move_pointer_into_area(const Rect& area);

class GlideControl {
public:
    GlideControl(AutoScrollPorts& ports, ScrollShared& shared) : ports_(ports), shared_(shared) {}
    ~GlideControl() { stop_all(); }
    GlideControl(const GlideControl&) = delete;
    GlideControl& operator=(const GlideControl&) = delete;

    // Whether Auto-Scroll drives this pass; switches on and off, starts the glide.
    bool control(Clock::time_point now, double scale);
    // What the glide sent since the last pass raises the hint (or voids it without an estimate).
    void feedback(double scale, double& hint, bool& hint_void, Clock::time_point now);
    // The person turned the wheel during this pass.
    void person_turned() { calibration_.person_turned = true; }
    void frame_interval(double seconds);
    // After each frame, by its status (before the status word).
    void calibrate(StitchStatus status, bool driving, double scale);
    // The progress word while driving; it may switch Auto-Scroll off.
    std::string_view status_word(StitchStatus status, Clock::time_point now, double scale, double& hint,
                                 bool& hint_void);
    // The frame's progress word when not driving (`full` also switches Auto-Scroll off).
    void full_reached();
    void stop_all();

    std::optional<double> rows_per_unit(double scale) const { return scroll_step(calibration_.samples, scale); }
    bool away() const { return glide_ && glide_->cells->away.load(); }
    bool glide_runs() const { return glide_.has_value(); }
    const std::optional<WheelTarget>& target() const { return target_; }
    double wanted_speed() const { return wanted_speed_; }
    const WheelCalibration& calibration() const { return calibration_; }

private:
    struct Glide {
        std::shared_ptr<platform::input::GlideCells> cells;
        std::unique_ptr<Running> thread;
    };
    double rate(double scale) const;
    void stop_glide();
    void stop_guard();
    void switch_off();

    AutoScrollPorts& ports_;
    ScrollShared& shared_;
    std::shared_ptr<std::atomic<bool>> input_seen_;
    std::unique_ptr<Running> guard_;
    bool guard_on_ = false;  // a guard was asked for (it may have failed to start)
    std::optional<Glide> glide_;
    std::optional<Rect> area_;
    std::optional<Clock::time_point> glide_started_, hold_until_, unchanged_since_;
    // X sends whole clicks, so a slow glide's first click comes a while after it starts: the page is
    // judged by the time since the glide's first click, not since its start.
    std::optional<Clock::time_point> first_click_;
    double wanted_speed_ = 0;
    double frame_interval_ = 0;
    std::optional<WheelTarget> target_;
    std::uint32_t lost_in_a_row_ = 0;
    bool moved_ = false;
    WheelCalibration calibration_;
};

}  // namespace vx::scroll
