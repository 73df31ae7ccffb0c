/*
 * Takes a stroke from JSON argument to telemetry mark in three steps. `parse_stroke` checks only
 * types and names, `is_shape` checks the point count and colour, and `stroke_mark` moves the
 * points onto the recorded surface. Parsing stops at the first problem and answers its text.
 */
#include "desktop/src/ink/stroke.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "desktop/src/core/dispatch.hpp"

namespace vx::ink {
namespace {

// The order matters: the array form is read by position, and `parse_stroke` unpacks the result in
// this same order.
constexpr std::array<std::string_view, 4> kMembers = {"tool", "points", "color", "thickness"};

std::string problem_of(const Json& value, Arg expected) { return shape_problem(value, expected); }

std::expected<std::array<double, 2>, std::string> parse_point(const Json& point) {
    if (auto problem = problem_of(point, Arg::list); !problem.empty()) return std::unexpected(problem);
    if (point.size() != 2)
        return std::unexpected(fmt::format("invalid length {}, expected an array of length 2", point.size()));
    for (const auto& number : point)
        if (auto problem = problem_of(number, Arg::number); !problem.empty()) return std::unexpected(problem);
    return std::array<double, 2>{point[0].get<double>(), point[1].get<double>()};
}

// The four members in declared order, from either form.
std::expected<std::array<const Json*, 4>, std::string> members_of(const Json& value) {
    // These point into `value` and are not copies, so they hold only as long as `value` does.
    std::array<const Json*, 4> members{};
    if (value.is_array()) {
        // The array form needs exactly four elements, whereas the object form ignores members it
        // doesn't know.
        if (value.size() != kMembers.size())
            return std::unexpected(
                fmt::format("invalid length {}, expected struct Stroke with 4 elements", value.size()));
        for (std::size_t i = 0; i < kMembers.size(); ++i) members[i] = &value[i];
        return members;
    }
    if (!value.is_object()) return std::unexpected(problem_of(value, Arg::record));
    for (std::size_t i = 0; i < kMembers.size(); ++i) {
        auto found = value.find(kMembers[i]);
        if (found == value.end()) return std::unexpected(fmt::format("missing field `{}`", kMembers[i]));
        members[i] = &*found;
    }
    return members;
}

}  // namespace

std::expected<Stroke, std::string> parse_stroke(const Json& value) {
    auto members = members_of(value);
    if (!members) return std::unexpected(members.error());
    const auto& [tool, points, color, thickness] = *members;
    Stroke stroke;

    // Members are checked in declared order, so with a bad tool and a bad colour only the tool is
    // reported. Each type check has to come before the matching `get`, which throws on a wrong
    // type.
    if (auto problem = problem_of(*tool, Arg::text); !problem.empty()) return std::unexpected(problem);
    auto known = tool_of_word(tool->get<std::string>());
    if (!known)
        return std::unexpected(
            fmt::format("unknown variant `{}`, expected one of `pen`, `ellipse` or `rect`", tool->get<std::string>()));
    stroke.tool = *known;

    if (auto problem = problem_of(*points, Arg::list); !problem.empty()) return std::unexpected(problem);
    stroke.points.reserve(points->size());
    for (const auto& point : *points) {
        auto pair = parse_point(point);
        if (!pair) return std::unexpected(pair.error());
        stroke.points.push_back(*pair);
    }

    if (auto problem = problem_of(*color, Arg::text); !problem.empty()) return std::unexpected(problem);
    stroke.color = color->get<std::string>();
    if (auto problem = problem_of(*thickness, Arg::number); !problem.empty()) return std::unexpected(problem);
    stroke.thickness = thickness->get<double>();
    return stroke;
}

// Thickness is not judged here, since `stroke_mark` clamps it.
bool is_shape(const Stroke& stroke) {
    return !stroke.points.empty() && stroke.points.size() <= kMaxStrokePoints && valid_color(stroke.color);
}

std::optional<telemetry::InkMark> stroke_mark(const Stroke& stroke, Point origin, const Rect& surface,
                                              std::uint64_t start_ms, std::uint64_t end_ms) {
    // Only the points themselves count: a line that crosses the surface with all its points
    // outside leaves no mark. This has to be settled before clamping, which would pull every point
    // onto the surface.
    const bool touches = std::ranges::any_of(
        stroke.points, [&](const auto& p) { return surface.contains(p[0] + origin.x, p[1] + origin.y); });
    if (!touches) return std::nullopt;
    telemetry::InkMark mark;
    mark.points.reserve(stroke.points.size());
    for (const auto& p : stroke.points) {
        // With the monitor at x 1920 and a surface at x 2000 that is 800 wide, a point at 50
        // becomes -30 and is clamped to 0, while a point at 300 becomes 220.
        const double x = std::clamp(p[0] + origin.x - surface.x, 0.0, surface.width);
        const double y = std::clamp(p[1] + origin.y - surface.y, 0.0, surface.height);
        mark.points.push_back({static_cast<float>(x), static_cast<float>(y)});
    }
    mark.color = stroke.color;
    mark.tool = tool_word(stroke.tool);
    mark.start_ms = start_ms;
    // Keeps the mark from ending before it starts: start 500 and end 480 are stored as 500 and
    // 500.
    mark.end_ms = std::max(start_ms, end_ms);
    mark.thickness = std::clamp(stroke.thickness, 0.001, 0.05);
    return mark;
}

}  // namespace vx::ink
