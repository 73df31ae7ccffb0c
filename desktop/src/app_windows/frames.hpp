#pragma once
// The saved frames of the camera bubble, the camera window and the teleprompter (one per monitor):
// reading the store's answers, and placing those windows from them or by default.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/src/app_windows/monitors.hpp"

namespace vx::app_windows {

inline constexpr std::string_view kBubbleKey = "vestrolux_camera_bubble";
inline constexpr std::string_view kCameraKey = "vestrolux_camera_window";
inline constexpr std::string_view kTeleprompterKey = "vestrolux_teleprompter_frames";

struct SavedPosition {
    double x = 0, y = 0;
    friend bool operator==(const SavedPosition&, const SavedPosition&) = default;
};

struct SavedFrame {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const SavedFrame&, const SavedFrame&) = default;
};

// Each reader takes the store's answer for its key (an object with that key as its only member) and
// never fails: anything unreadable is nothing saved.
std::optional<SavedPosition> camera_bubble_frame(std::string_view stored);
std::optional<SavedFrame> camera_window_frame(std::string_view stored);
std::map<std::string, SavedFrame> teleprompter_frames(std::string_view stored);

Point place_bubble(const std::vector<MonitorInfo>& monitors, std::optional<SavedPosition> saved);
SavedFrame place_camera(const std::vector<MonitorInfo>& monitors, std::optional<SavedFrame> saved);
SavedFrame place_teleprompter(const std::vector<MonitorInfo>& monitors, std::optional<Point> pointer,
                              const std::map<std::string, SavedFrame>& saved);

}  // namespace vx::app_windows
