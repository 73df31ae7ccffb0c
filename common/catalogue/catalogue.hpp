#pragma once
// The assistant tool catalogue: the 41 tools an assistant can call, one definition for both
// programs. Each tool is a JSON file in tools/ (shared schema pieces in defs.json), compiled in as
// this table; the worker page reads the same files. The texts are stored in Mac wording;
// `vestrolux-mcp` rewords them for Windows when it serves them, and the desktop program never shows
// them.
#include <span>
#include <string_view>

namespace vx::catalogue {

struct ToolSpec {
    std::string_view name;
    std::string_view title;
    std::string_view description;
    std::string_view input_schema;   // JSON Schema text
    std::string_view output_schema;  // JSON Schema text
    struct Hints {  // the MCP annotations
        bool read_only;
        bool destructive;
        bool idempotent;
        bool open_world;
    } hints;
    bool preview;             // its answer may carry a preview picture
    bool answers_exports;     // its answer may name files it exported outside the captures folders
    bool takes_arguments;     // false: the worker page refuses any argument
    bool answered_by_program; // the desktop program answers it; the worker page never sees it
    std::string_view operation;  // the worker page's "<module>.<function>"; empty when there is none
};

inline constexpr std::size_t kToolCount = 41;

// The tools in catalogue order (generated from tools/*.json in the order CMakeLists.txt gives).
std::span<const ToolSpec> tools();

// Exact, byte-for-byte lookup; no case folding or trimming.
const ToolSpec* find_tool(std::string_view name);

}  // namespace vx::catalogue
