#pragma once
// What a new window of each kind looks like: size, place and attributes, decided from the kind, its
// query, the monitors, the pointer and the saved frames. Pure, so every kind's entry is tested.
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
    std::optional<Point> pointer;       // logical, from `pointer_monitor`
    // The store's answers for the saved-frame keys; absent when there is no store or the read failed.
    std::optional<std::string> bubble;
    std::optional<std::string> camera;
    std::optional<std::string> teleprompter;
};

platform::shell::WindowSpec window_spec(WindowKind kind, std::string_view label, const std::optional<std::string>& query,
                              const PlacementInputs& inputs);

// Kinds that never appear in captures, whatever the capture options.
bool always_excluded(WindowKind kind);

}  // namespace vx::app_windows
