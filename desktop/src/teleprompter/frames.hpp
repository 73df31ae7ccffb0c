#pragma once
// Where the teleprompter was left, one frame per monitor: measuring the window in logical pixels and
// putting a frame into the stored map under the name of the monitor it sits on.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/geometry/geometry.hpp"
#include "desktop/src/app_windows/monitors.hpp"
#include "platform/shell/shell.hpp"

namespace vx::teleprompter {

// The window's outer position and size divided by its scale factor.
Rect logical_frame(const platform::shell::WindowFrame& measured);

// The store batch (`{"vestrolux_teleprompter_frames": {...}}`) that keeps every saved frame and puts
// `frame` under the name of the first monitor holding its centre; none when no monitor holds it.
// `stored` is the store's answer for the key; an unreadable one counts as nothing saved.
std::optional<std::string> frames_batch(std::string_view stored, const std::vector<app_windows::MonitorInfo>& monitors,
                                        Rect frame);

}  // namespace vx::teleprompter
