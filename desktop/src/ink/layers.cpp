/*
 * Turns a list of monitors and the recorded surface into layer plans by plain arithmetic on
 * desktop coordinates, with no state kept. `plan_layers` calls the label and query helpers for
 * each overlapping monitor.
 */
#include "desktop/src/ink/layers.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace vx::ink {

std::string layer_label(std::size_t index) { return fmt::format("ink-{}", index); }

// fmt's default form of a double is the shortest that reads back the same, with no ".0" on whole
// numbers: 1920, -1080, 0.5.
std::string layer_query(const Rect& monitor, const Rect& surface) {
    // The offset is negative when the surface starts left of or above the monitor: a monitor at x
    // 1920 and a surface at x 1800 give sx=-120.
    return fmt::format("x={}&y={}&w={}&h={}&sx={}&sy={}&sw={}&sh={}", monitor.x, monitor.y, monitor.width,
                       monitor.height, surface.x - monitor.x, surface.y - monitor.y, surface.width, surface.height);
}

std::vector<LayerPlan> plan_layers(std::span<const Rect> monitors, const Rect& surface) {
    std::vector<LayerPlan> plans;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const Rect& m = monitors[i];
        const double left = std::max(m.x, surface.x);
        const double top = std::max(m.y, surface.y);
        const double right = std::min(m.x + m.width, surface.x + surface.width);
        const double bottom = std::min(m.y + m.height, surface.y + surface.height);
        // For a monitor spanning x 1920 to 3840 and a surface spanning 100 to 900, left is 1920
        // and right is 900, so it is skipped, yet the next monitor still gets its own index.
        if (right <= left || bottom <= top) continue;
        plans.push_back({layer_label(i), m, {left, top, right - left, bottom - top}, layer_query(m, surface)});
    }
    return plans;
}

std::string frame_text(const Rect& frame) {
    return fmt::format("Frame {{ x: {}, y: {}, width: {}, height: {} }}", frame.x, frame.y, frame.width, frame.height);
}

}  // namespace vx::ink
