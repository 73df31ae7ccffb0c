#pragma once
// How deep JSON from outside may nest, for every reader of it. Parsing, copying, writing and freeing a
// value all recurse, so deeper text is refused where it is read rather than let exhaust the stack later.
#include <cstddef>

namespace vx::json {

inline constexpr std::size_t kMaxNesting = 128;

}  // namespace vx::json
