#pragma once
// Monitors in logical pixels, the pointer's position on them, and where the tray popup sits.
#include <optional>
#include <string>
#include <vector>

#include "common/geometry/geometry.hpp"
#include "platform/shell/shell.hpp"

namespace vx::app_windows {

struct MonitorInfo {
    std::string name;
    Rect rect;
    Rect work;
};

// The shell's physical monitors divided by their scale factors, in the shell's order. A monitor without
// a name is named by its logical size ("1536x864").
std::vector<MonitorInfo> enumerate_monitors(const std::vector<platform::shell::Monitor>& physical);

// The pointer in logical pixels of the monitor it is on: the first (primary first) monitor whose
// physical rectangle holds it, else the only one, else the nearest; absent without pointer or monitors.
std::optional<Point> pointer_monitor(const std::vector<platform::shell::Monitor>& physical,
                                     std::optional<Point> pointer);

// The position in the list of the first monitor whose rectangle holds `point`.
std::optional<std::size_t> monitor_holding(const std::vector<MonitorInfo>& monitors, Point point);

// The first monitor holding `pointer`, else the first monitor; nullptr when there is none.
const MonitorInfo* target_monitor(const std::vector<MonitorInfo>& monitors, std::optional<Point> pointer);

// Bottom-left of the work area of the pointer's monitor, 24 pixels in, for the tray popup (as high as
// its kind's size).
std::optional<Point> tray_position(const std::vector<MonitorInfo>& monitors, std::optional<Point> pointer);

// The display number at the end of a device name ("...DISPLAY12" → 12); none for no digits or 0.
std::optional<std::uint32_t> display_number(std::string_view device_name);

}  // namespace vx::app_windows
