#pragma once
// The assistant tool catalogue: the 41 tools an assistant can call, one definition for both
// programs. The tools are written as JSON data in schemas/ and compiled in as this table. The texts
// are stored in Mac wording; `vestrolux-mcp` rewords them for Windows when it serves them, and the
// desktop program never shows them.
#include <span>
#include <string_view>

namespace vx::catalogue {

struct ToolSpec {
    std::string_view name;
    std::string_view title;
    std::string_view description;
    std::string_view input_schema;   // JSON Schema text
    std::string_view output_schema;  // JSON Schema text
    bool read_only;
};

inline constexpr std::size_t kToolCount = 41;

// The tools in catalogue order (generated from schemas/*.json).
std::span<const ToolSpec> tools();

// Exact, byte-for-byte lookup; no case folding or trimming.
const ToolSpec* find_tool(std::string_view name);

}  // namespace vx::catalogue
