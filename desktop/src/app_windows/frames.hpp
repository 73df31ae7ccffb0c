#pragma once
// The saved frames of the camera bubble, the camera window and the teleprompter (one per monitor):
// measuring and writing them, reading the store's answers, and placing those windows from them or by
// default.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/src/app_windows/kinds.hpp"
#include "desktop/src/app_windows/monitors.hpp"
#include "platform/shell/shell.hpp"

namespace vx::app_windows {

// Each reader takes the store's answer for its key (kinds.hpp: an object with that key as its only
// member) and never fails: anything unreadable is nothing saved.
std::optional<Point> camera_bubble_frame(std::string_view stored);
std::optional<Rect> camera_window_frame(std::string_view stored);
std::map<std::string, Rect> teleprompter_frames(std::string_view stored);

// What is kept of a measured window, in logical pixels (divided by its scale factor): the outer
// position with the outer size, or with the inner size (the camera window is reopened by its content).
Rect logical_outer_frame(const platform::shell::WindowFrame& measured);
Rect logical_inner_frame(const platform::shell::WindowFrame& measured);

// The store batches (`{"<key>": value}`) that keep a frame; none when there is nothing worth keeping.
// The bubble keeps its position only, the camera window its frame when every number is finite; the
// teleprompter's map keeps every saved frame and puts `frame` under the name of the first monitor
// holding its centre (none when no monitor holds it). `stored` is the store's answer for the key; an
// unreadable one counts as nothing saved.
std::optional<std::string> camera_bubble_batch(Rect frame);
std::optional<std::string> camera_window_batch(Rect frame);
std::optional<std::string> teleprompter_frames_batch(std::string_view stored, const std::vector<MonitorInfo>& monitors,
                                                     Rect frame);

Point place_bubble(const std::vector<MonitorInfo>& monitors, std::optional<Point> saved);
Rect place_camera(const std::vector<MonitorInfo>& monitors, std::optional<Rect> saved);
Rect place_teleprompter(const std::vector<MonitorInfo>& monitors, std::optional<Point> pointer,
                        const std::map<std::string, Rect>& saved);

}  // namespace vx::app_windows
