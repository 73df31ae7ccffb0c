#pragma once
// Reading `index.json`: an object {"inline": {key: value}, "spilled": {key: length}}, or the same two
// maps as a two-element array.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json/raw_json.hpp"

namespace vx::store {

struct IndexFile {
    std::vector<json::raw::Member> inline_values;                 // raw texts point into the read text
    std::vector<std::pair<std::string, std::uint64_t>> spilled;     // key, byte length
};

// A later duplicate key inside one map wins when the caller applies the members in order.
std::expected<IndexFile, std::string> parse_index_file(std::string_view text);

}  // namespace vx::store
