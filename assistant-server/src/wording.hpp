#pragma once
// What the server says in its own words: the Windows wording swap over the catalogue's Mac texts,
// the tools as `tools/list` serves them, the instructions and the guide resource.
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vx::mcp {

std::string swap_platform_words(std::string_view text);

// The instructions of the server information, already in Windows wording.
std::string instructions();

// The guide served as "vestrolux://guide", unchanged (it names both platforms' words itself).
std::string_view guide();

struct ListError {
    int code;
    std::string message;
};

// The 41 tools, in catalogue order, with their behaviour hints.
std::expected<nlohmann::json, ListError> build_tool_list();

}  // namespace vx::mcp
