#pragma once
// The saved frames of the camera bubble, the camera window and the teleprompter (one per monitor):
// reading the store's answers, and placing those windows from them or by default.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/src/app_windows/kinds.hpp"
#include "desktop/src/app_windows/monitors.hpp"

namespace vx::app_windows {

// Each reader takes the store's answer for its key (kinds.hpp: an object with that key as its only
// member) and never fails: anything unreadable is nothing saved.
std::optional<Point> camera_bubble_frame(std::string_view stored);
std::optional<Rect> camera_window_frame(std::string_view stored);
std::map<std::string, Rect> teleprompter_frames(std::string_view stored);

Point place_bubble(const std::vector<MonitorInfo>& monitors, std::optional<Point> saved);
Rect place_camera(const std::vector<MonitorInfo>& monitors, std::optional<Rect> saved);
Rect place_teleprompter(const std::vector<MonitorInfo>& monitors, std::optional<Point> pointer,
                        const std::map<std::string, Rect>& saved);

}  // namespace vx::app_windows
