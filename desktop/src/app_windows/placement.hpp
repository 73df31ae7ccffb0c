#pragma once
// What a new window of each kind looks like: size, place and attributes, decided from its row of the
// kind table, its query, the monitors, the pointer and the saved frame. Pure, so every kind's entry is
// tested.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/src/app_windows/frames.hpp"
#include "desktop/src/app_windows/kinds.hpp"
#include "desktop/src/app_windows/monitors.hpp"
#include "platform/shell/shell.hpp"

namespace vx::app_windows {

struct PlacementInputs {
    std::vector<MonitorInfo> monitors;  // logical
    std::optional<Point> pointer;       // logical, from `pointer_monitor`; read for `on_pointer_monitor` kinds
    // The store's answer for the kind's `saved_frame_key`; absent when there is no store, the read
    // failed, or there is no monitor to place it on.
    std::optional<std::string> saved_frame;
};

platform::shell::WindowSpec window_spec(WindowKind kind, std::string_view label,
                                        const std::optional<std::string>& query, const PlacementInputs& inputs);

}  // namespace vx::app_windows
