#pragma once
// The arithmetic of wheel injection and mouse watching, free of any display server: display scales,
// whole wheel clicks, which raw presses are our own injected clicks, and one glide step.
//
// Wheel amounts are in units of 120 a click; a positive amount scrolls towards the end of a page.
// X injects whole clicks only, so every amount handed to the injector is a whole number of clicks.
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "common/geometry/geometry.hpp"

namespace vx::platform::input {

inline constexpr std::int32_t kUnitsPerClick = 120;

// One display: its physical rectangle and its scale (logical point = physical pixel / scale).
struct DisplayRect {
    double scale = 1.0;
    std::uint32_t number = 0;
    std::int32_t left = 0, top = 0, width = 0, height = 0;
};

struct PhysicalPoint {
    std::int32_t x = 0, y = 0;
    friend bool operator==(const PhysicalPoint&, const PhysicalPoint&) = default;
};

// The display whose logical rectangle holds the point (the first in list order), else the nearest one
// (the earlier wins a tie), translates it; nothing without displays.
std::optional<PhysicalPoint> to_physical_point(const std::vector<DisplayRect>& displays, double x, double y);
// The reverse for the pointer: a physical point in the logical units of the display that holds it.
std::optional<Point> to_logical_point(const std::vector<DisplayRect>& displays, std::int32_t x, std::int32_t y);

// `units` as whole clicks, cut toward zero.
std::int64_t whole_click_units(double units);
// The X button and click count of an injected wheel: button 5 scrolls down, 4 up.
struct WheelClicks {
    unsigned button = 5;
    std::uint32_t clicks = 0;
    friend bool operator==(const WheelClicks&, const WheelClicks&) = default;
};
WheelClicks wheel_clicks(std::int32_t units);

// What a raw button press means for the watchers.
enum class MouseAct : std::uint8_t { other, down, wheel };
// 1, 2, 3, 8, 9 are buttons going down; 4, 5 (vertical) and 6, 7 (horizontal) are wheel turns.
MouseAct classify_button(std::uint32_t button);

// One scroll valuator of a pointer device, as the device's scroll class describes it. A device that
// scrolls smoothly (a touchpad, a mouse under libinput) reports its wheel as motion of such a valuator;
// the server makes legacy presses of buttons 4–7 from it for older clients, but those come with no raw
// event, so a watcher of raw events has to read the valuators itself.
struct ScrollAxis {
    int valuator = 0;
    bool horizontal = false;
    double increment = 1;  // one click's worth of the valuator, down or right; negative when inverted
    friend bool operator==(const ScrollAxis&, const ScrollAxis&) = default;
};
// The wheel button a raw motion's scroll valuators amount to (4 up, 5 down, 6 left, 7 right), nothing
// when no scroll valuator of `axes` moved. `mask` is the event's valuator bit mask and `values` holds
// one value for each set bit, in bit order, as XInput 2 packs them.
std::optional<std::uint32_t> scroll_turn(std::span<const ScrollAxis> axes, std::span<const unsigned char> mask,
                                         std::span<const double> values);

// Our injected clicks as one watcher sees them: each is noted before it is sent; a raw press from an
// XTEST device that matches the oldest noted click younger than a second takes that note and is ours.
// Everything else is the person's (xdotool and VNC inject through XTEST too).
class InjectedClicks {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kMaxAge = std::chrono::seconds(1);
    void note(std::uint32_t button, Clock::time_point at);
    bool claim(std::uint32_t button, Clock::time_point at);

private:
    struct Entry {
        std::uint32_t button;
        Clock::time_point at;
    };
    std::mutex mutex_;
    std::deque<Entry> entries_;  // under mutex_, oldest first
};
// Every watcher of the process hears every click, so each has its own notes: a click one watcher
// took for ours is still ours for the next.
class ClickNotes {
public:
    std::shared_ptr<InjectedClicks> subscribe();
    void unsubscribe(const std::shared_ptr<InjectedClicks>& notes);
    void note(std::uint32_t button, InjectedClicks::Clock::time_point at);

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<InjectedClicks>> watchers_;  // under mutex_
};
ClickNotes& click_notes();

// One step of a glide: the units to send now out of the carried remainder, whole clicks only.
// `ramp` is the share of full speed reached (a smoothstep over 350 ms from the glide's start).
struct GlideStep {
    double carried = 0;  // units below a click, kept for the next step
    std::int64_t send = 0;
};
double glide_ramp(double seconds_since_start);
GlideStep glide_step(double carried, double rate, double ramp, double speed, double seconds);

}  // namespace vx::platform::input
