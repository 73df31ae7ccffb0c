#pragma once
// Monitors in logical pixels, the pointer's position on them, and where the tray popup sits.
#include <optional>
#include <string>
#include <vector>

#include "platform/shell/shell.hpp"

namespace vx::app_windows {

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    // Left and top edges inside, right and bottom edges outside.
    bool contains(double px, double py) const { return x <= px && px < x + width && y <= py && py < y + height; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct MonitorInfo {
    std::string name;
    Rect rect;
    Rect work;
};

using Point = platform::shell::Point;

// The shell's physical monitors divided by their scale factors, in the shell's order. A monitor without
// a name is named by its logical size ("1536x864").
std::vector<MonitorInfo> enumerate_monitors(const std::vector<platform::shell::Monitor>& physical);

// The pointer in logical pixels of the monitor it is on: the first (primary first) monitor whose
// physical rectangle holds it, else the only one, else the nearest; absent without pointer or monitors.
std::optional<Point> pointer_monitor(const std::vector<platform::shell::Monitor>& physical, std::optional<Point> pointer);

// The first monitor holding `pointer`, else the first monitor; nullptr when there is none.
const MonitorInfo* target_monitor(const std::vector<MonitorInfo>& monitors, std::optional<Point> pointer);

// Bottom-left of the work area of the pointer's monitor, 24 pixels in, for the 248-high tray popup.
std::optional<Point> tray_position(const std::vector<MonitorInfo>& monitors, std::optional<Point> pointer);

// The display number at the end of a device name ("...DISPLAY12" → 12); none for no digits or 0.
std::optional<std::uint32_t> display_number(std::string_view device_name);

}  // namespace vx::app_windows
