#pragma once
// A JSON reader for lines that cross a trust boundary: it refuses what nlohmann's plain parse lets
// through (a member given twice, nesting past a limit, text after a NUL byte) and never throws.
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/json/limits.hpp"

namespace vx::wire {

// Reads exactly one JSON value, with JSON white space allowed around it. Nothing on a syntax error,
// trailing text, a NUL byte anywhere, invalid UTF-8, a member given twice in any object or nesting
// deeper than `max_depth`.
std::optional<nlohmann::json> parse_strict(std::string_view text, std::size_t max_depth = vx::json::kMaxNesting);

// One record of a line protocol, read like `parse_strict` except that a member given twice is
// refused only where the record itself is: in the top-level object and in the objects its members
// `record_members` hold. Other values belong to other readers (members the record skips, a tool's
// arguments or result); a key repeated there keeps its last value, as a plain parse does.
std::optional<nlohmann::json> parse_record(std::string_view text,
                                           std::initializer_list<std::string_view> record_members,
                                           std::size_t max_depth = vx::json::kMaxNesting);

// A plain parse (a key given twice keeps its last value) that still refuses trailing text, a NUL
// byte and nesting deeper than `max_depth`, for messages whose readers copy and write values by
// recursion.
std::optional<nlohmann::json> parse_bounded(std::string_view text, std::size_t max_depth = vx::json::kMaxNesting);

}  // namespace vx::wire
