#pragma once
// The camera bubble's rules, without windows: whether the bubble is wanted from the capture
// preferences and the facts about open windows and the take, and where it goes while a display is
// recorded.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/geometry/geometry.hpp"
#include "desktop/src/app_windows/monitors.hpp"

namespace vx::bubble {

inline constexpr std::string_view kPrefsKey = "vestrolux_capture_prefs";

// What the bubble reads of the capture preferences. `camera_on` is true only for `camera.on` true.
struct CapturePrefs {
    bool camera_on = false;
    std::optional<std::string> kind;
    std::optional<std::string> mode;
};

// The store's answer for the key (`{"vestrolux_capture_prefs": …}`). A member the bubble reads that
// has the wrong JSON type makes the whole reading fail (none), which the rule counts as camera off;
// members it does not read are never looked at.
std::optional<CapturePrefs> read_capture_prefs(std::string_view stored);

// Whether a page address's query gives some "flow" the value "record" or "choose" (form-encoded;
// every "flow" counts, not only the first).
bool address_wants_bubble(std::string_view address);

struct WantedFacts {
    bool recording = false;         // a take runs or is paused, or a start counts down
    bool camera_recording = false;  // the pending, running or saving take records the camera
    bool camera_open = false;       // a `camera` window
    bool recorder_open = false;
    bool home_open = false;
    bool studio_open = false;
    bool region_flow = false;  // a `region-*` window recording or choosing
    bool setting_up = false;   // a page that asked for the bubble while it sets up is open
};

// The verdict; `stored` none means the store gave nothing.
bool bubble_wanted(const std::optional<std::string>& stored, const WantedFacts& facts);

inline constexpr double kBubbleSide = 200;
inline constexpr double kBubbleMargin = 24;

// Where the bubble goes for a take of `target`: the bottom-right of the work area of the first monitor
// holding the target's centre, 224 pixels in. None when no monitor holds it, or when the bubble is
// already there (its point 100 pixels right of and below its corner lies on that monitor).
std::optional<Point> spot_on_recorded_display(const std::vector<app_windows::MonitorInfo>& monitors, Rect target,
                                              Point bubble);

}  // namespace vx::bubble
