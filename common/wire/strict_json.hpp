#pragma once
// A JSON reader for lines that cross a trust boundary: it refuses what nlohmann's plain parse lets
// through (a member given twice, nesting past a limit) and never throws.
#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vx::wire {

inline constexpr std::size_t kDefaultMaxDepth = 128;

// Reads exactly one JSON value, with JSON white space allowed around it. Nothing on a syntax error,
// trailing text, invalid UTF-8, a duplicate member or nesting deeper than `max_depth`.
std::optional<nlohmann::json> parse_strict(std::string_view text, std::size_t max_depth = kDefaultMaxDepth);

}  // namespace vx::wire
