#pragma once
// A finished shape a drawing layer reports, how its argument is read (an object of four members, or
// the same four as an array in order), and the mark it leaves in the take's telemetry.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "common/geometry/geometry.hpp"
#include "desktop/src/core/dispatch.hpp"
#include "desktop/src/ink/pen.hpp"
#include "desktop/src/telemetry/side_file.hpp"

namespace vx::ink {

inline constexpr std::size_t kMaxStrokePoints = 4000;

struct Stroke {
    InkTool tool = InkTool::pen;
    std::vector<std::array<double, 2>> points;  // layer coordinates: (0, 0) is its monitor's corner
    std::string color;
    double thickness = 0;
};

// The reason the argument is not a stroke, worded as the dispatch words argument problems.
std::expected<Stroke, std::string> parse_stroke(const Json& value);

// 1 to 4000 points and a valid colour.
bool is_shape(const Stroke& stroke);

// The mark for `stroke` on the monitor at `origin`: its points moved onto the desktop, relative to the
// recorded surface and clamped into it, the thickness clamped into 0.001..0.05. None when no point
// lies inside the surface.
std::optional<telemetry::InkMark> stroke_mark(const Stroke& stroke, Point origin, const Rect& surface,
                                              std::uint64_t start_ms, std::uint64_t end_ms);

}  // namespace vx::ink
